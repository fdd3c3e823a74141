// Shared pieces of the scanner object's tests: a scanner list that the test
// dictates and a scanner object built over scripted transports.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qln_test_root.h"
#include "scanner/basic_sti_scanner.h"
#include "scripted_transport.h"

namespace qln::lowlevel::testing {

// Gives a test a full scanner object with no hardware behind it. The rig builds four scripted
// transports and a list source, keeps a raw pointer to each for the test to script, then moves
// ownership through the config into the scanner. The list source writes the dictated records into
// the scanner's table at a rebuild and leaves the walking of that table to the null list source.
// The raw pointers are therefore of use only while the scanner lives.
class TestListSource final : public IScannerListSource {
public:
    explicit TestListSource(std::vector<std::pair<int, int>> records) : m_records(std::move(records)) {}
    int RebuildScannerList(CScannerTable& table) override {
        ++rebuilds;
        if (!keepRecords)
            table.Reset();
        // Without keepRecords the table was just reset and a repeated index takes its last type;
        // with it only empty slots are filled, so the first type stays.
        for (auto [index, type] : m_records)
            if (!keepRecords || table[index].type.load() == kRecordEmpty)
                table[index].type = type;
        return static_cast<int>(m_records.size());
    }
    int RecoverScannerList(CScannerTable& table, int index) override {
        ++recoveries;
        // The default result of -1005 leaves the recovering flag as it was; a test sets 0 to let
        // recovery succeed.
        if (recoverResult == 0)
            table[index].recovering = false;
        return recoverResult;
    }
    int GetNextScanner(CScannerTable& table, int& index, int& isOpen, int first) override {
        return m_walk.GetNextScanner(table, index, isOpen, first);
    }
    int GetScannerInfo(CScannerTable& table, int index, int& a, int& b, int& open) override {
        return m_walk.GetScannerInfo(table, index, a, b, open);
    }
    bool HasNoOfStiScannersChanged(CScannerTable&) override { return false; }

    std::atomic<int> rebuilds{0};
    std::atomic<int> recoveries{0};
    int recoverResult = -1005;
    // Keep records (and their open devices) across a rebuild.
    bool keepRecords = false;

private:
    std::vector<std::pair<int, int>> m_records;
    CNullScannerListSource m_walk;
};

// A scanner object whose transports are all scripted; records are given as
// (index, type). The device-lock owner slot is a plain field of the fixture.
struct ScannerRig {
    explicit ScannerRig(std::vector<std::pair<int, int>> records, uint32_t commandWaitMs = kDefaultCommandWaitMs,
                        std::unique_ptr<IScanSpeedTests> speedTests = nullptr,
                        uint32_t deviceLockMs = kDeviceLockTimeoutMs) {
        BasicSTIScannerConfig cfg;
        auto make = [&](std::unique_ptr<IScannerTransport>& slot, ScriptedTransport*& raw, const char* name) {
            auto t = std::make_unique<ScriptedTransport>(name);
            // Taken before the move, which hands over ownership but leaves the transport at the
            // same address.
            raw = t.get();
            slot = std::move(t);
        };
        make(cfg.usbSti, usb, "UsbSTIScanner");
        make(cfg.usbService, service, "CYUsbScanner");
        make(cfg.scsiSti, scsi, "ScsiSTIScanner");
        make(cfg.ethernet, ethernet, "CEthernetScanner");
        auto ls = std::make_unique<TestListSource>(std::move(records));
        list = ls.get();
        cfg.listSource = std::move(ls);
        cfg.speedTests = std::move(speedTests);
        // The config points into this rig, so the rig must stay where it was built.
        cfg.ownerSlot = &slot;
        cfg.commandWaitMs = commandWaitMs;
        cfg.deviceLockTimeoutMs = deviceLockMs;
        scanner = std::make_unique<BasicSTIScanner>(std::move(cfg));
    }

    uint32_t ownerField = 0;
    // Declared after the field it points to and before the scanner: members are destroyed in
    // reverse, so the scanner goes first.
    CMemoryOwnerSlot slot{&ownerField};
    ScriptedTransport* usb = nullptr;
    ScriptedTransport* service = nullptr;
    ScriptedTransport* scsi = nullptr;
    ScriptedTransport* ethernet = nullptr;
    TestListSource* list = nullptr;
    std::unique_ptr<BasicSTIScanner> scanner;
};

}  // namespace qln::lowlevel::testing
