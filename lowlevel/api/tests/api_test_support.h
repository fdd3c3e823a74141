// Test rig of the library's entries: its own root folder and ini file, and a
// scanner object over scripted transports whose scanner list registers the
// scanners' handles as the real list does.
#pragma once
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/library_startup.h"
#include "qln_test_root.h"
#include "scanner/basic_sti_scanner.h"
#include "scripted_transport.h"

namespace qln::lowlevel::apitest {

struct ScannerSpec {
    std::string name;
    int index = 1;
    int type = kRecordUsbSti;
};

class RegisteringListSource final : public IScannerListSource {
public:
    explicit RegisteringListSource(std::vector<ScannerSpec> specs) : m_specs(std::move(specs)) {}
    int RebuildScannerList(CScannerTable& table) override;
    int RecoverScannerList(CScannerTable&, int) override { return -1005; }
    int GetNextScanner(CScannerTable& t, int& i, int& o, int f) override { return m_walk.GetNextScanner(t, i, o, f); }
    int GetScannerInfo(CScannerTable& t, int i, int& a, int& b, int& o) override {
        return m_walk.GetScannerInfo(t, i, a, b, o);
    }
    bool HasNoOfStiScannersChanged(CScannerTable&) override { return false; }

private:
    std::vector<ScannerSpec> m_specs;
    CNullScannerListSource m_walk;
};

class ApiRig {
public:
    // iniText: the library ini file's content ("" : no file).
    explicit ApiRig(std::vector<ScannerSpec> scanners = {{"SCANNER-1", 1, kRecordUsbSti}}, const std::string& iniText = "");
    ~ApiRig();
    ApiRig(const ApiRig&) = delete;
    ApiRig& operator=(const ApiRig&) = delete;

    // Scanners of the next library open.
    void SetScanners(std::vector<ScannerSpec> scanners) { m_scanners = std::move(scanners); }
    void WriteIni(const std::string& text);
    // The next scanner objects are wrapped as the library's own are.
    void UseWrapper(bool on) { m_wrap = on; }

    // Transports of the current scanner object (null before the first open).
    testing::ScriptedTransport* usb() { return m_usb; }
    testing::ScriptedTransport* ethernet() { return m_ethernet; }
    int ObjectsMade() const { return m_made.load(); }

    // The trace file's content.
    std::string Trace() const;
    const plat::testing::TempRoot& root() const { return m_root; }
    std::string iniPath() const { return m_iniPath; }

private:
    plat::testing::TempRoot m_root;
    std::string m_iniPath;
    std::vector<ScannerSpec> m_scanners;
    testing::ScriptedTransport* m_usb = nullptr;
    testing::ScriptedTransport* m_ethernet = nullptr;
    std::atomic<int> m_made{0};
    bool m_wrap = false;
};

// 255-byte inquiry page 0xC1 of a scanner: byte 124 (software scanner flag)
// and byte 128 (family code).
std::vector<uint8_t> PageC1(uint8_t softwareFlag, uint8_t family, uint8_t gigabit = 0);

// Scripts a first open: status "ready" (10), then pages 0xC1, 0xC0, 0xC7 (and
// 0xC0, 0xC1 again for the pipeline driver's recognition).
void ScriptPreparation(testing::ScriptedTransport& t, uint8_t softwareFlag, uint8_t family);

std::vector<std::string> Lines(const std::string& text);
bool HasLine(const std::string& text, const std::string& lineEnd);

}  // namespace qln::lowlevel::apitest
