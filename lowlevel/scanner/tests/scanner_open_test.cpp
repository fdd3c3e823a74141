/*
 * Runs the scanner object over the real scanner list, with scripted transports in place of the
 * device connections, and checks how scanners are listed, opened, counted and closed. Where a
 * network scanner is needed, a test first writes the settings and provides a listening port, then
 * builds OpenRig, which creates the list and the scanner object together. Calls then go through
 * the scanner to the transport of the record's type, and the transport's call log shows which
 * opens and closes reached the device. Record numbers follow the list order: still-image devices,
 * then the USB service scanner, then network scanners.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "emulator/scanner_emulator.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_results.h"
#include "scanner_list_support.h"
#include "scripted_transport.h"

namespace qln::lowlevel::testing {
namespace {

namespace devices = plat::devices;

// A scanner object over the real scanner list, with scripted transports (or
// none: the build without transports).
struct OpenRig {
    OpenRig(std::vector<devices::StillImageDevice> stillImage, bool transports, bool serviceHasScanner = false) {
        *sti.devices = std::move(stillImage);
        BasicSTIScannerConfig cfg;
        if (transports) {
            // The raw pointer is taken before ownership moves into the configuration, so a test
            // can still script and inspect a transport that the scanner owns.
            auto make = [](std::unique_ptr<IScannerTransport>& slot, ScriptedTransport*& raw, const char* name) {
                auto t = std::make_unique<ScriptedTransport>(name);
                raw = t.get();
                slot = std::move(t);
            };
            make(cfg.usbSti, usb, "UsbSTIScanner");
            make(cfg.usbService, service, "CYUsbScanner");
            make(cfg.scsiSti, scsi, "ScsiSTIScanner");
            make(cfg.ethernet, ethernet, "CEthernetScanner");
            // The list probes the service while the rig is being built, so a failing answer has to
            // be in place before the scanner is constructed. Setting it afterwards would be too
            // late to keep the service scanner off the list.
            if (!serviceHasScanner)
                service->openResult = kScanInternalError;
        }
        auto d = std::make_unique<FakeDiscovery>();
        discovery = d.get();
        auto l = std::make_unique<CScannerList>(ScannerListSettings{}, std::move(d), sti.Lister());
        list = l.get();
        cfg.listSource = std::move(l);
        // The configuration keeps the address of this rig's member, which ties the scanner to the
        // rig's lifetime.
        cfg.ownerSlot = &slot;
        scanner = std::make_unique<BasicSTIScanner>(std::move(cfg));
    }

    StiDevices sti;
    uint32_t ownerField = 0;
    CMemoryOwnerSlot slot{&ownerField};
    // These pointers do not own anything and are valid as long as scanner exists. The four
    // transport pointers stay null when the rig is built without transports.
    ScriptedTransport* usb = nullptr;
    ScriptedTransport* service = nullptr;
    ScriptedTransport* scsi = nullptr;
    ScriptedTransport* ethernet = nullptr;
    FakeDiscovery* discovery = nullptr;
    CScannerList* list = nullptr;
    // Declared last and so destroyed first, while the slot and the device list it relies on are
    // still alive.
    std::unique_ptr<BasicSTIScanner> scanner;
};

// Produces the settings text for one registered network scanner. The number selects the section,
// so 3 gives Use=3 and [Scanner3]; it does not set the scanner's position in the list.
std::string RegisteredScanner(int number, uint16_t port, const std::string& ip = "127.0.0.1") {
    return "[RemoteScanners]\nUse=" + std::to_string(number) + "\n[Scanner" + std::to_string(number) + "]\nIP=" + ip +
           "\nHostName=emulated\nPort=" + std::to_string(port) + "\n";
}

TEST(ScannerOpen, RegisteredScannerIsListedOpenedAndClosed) {
    ListTestRoot root;
    qlnemu::EmulatorSettings es;
    // With discovery off, the emulator can be found through the registered address alone.
    es.discovery = false;
    qlnemu::CScannerEmulator emulator(es);
    ASSERT_EQ(emulator.Start(), 0);
    root.WriteSettings(RegisteredScanner(3, emulator.CommandPort(0)));

    OpenRig rig({}, true);
    ASSERT_EQ(rig.scanner->scanOpenLib(), kScanOk);
    int index = 0;
    int isOpen = -1;
    ASSERT_EQ(rig.scanner->scanGetNextScanner(&index, &isOpen, 1), kScanOk);
    // The scanner is registered as number 3 but is the first in the list, so its index is 1.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(isOpen, 0);
    EXPECT_EQ(rig.scanner->scanGetHardwareType(1), kRecordNetwork);
    char name[64] = {};
    ASSERT_EQ(rig.scanner->scanGetHostName(1, name, sizeof name), 0);
    EXPECT_STREQ(name, "emulated");
    EXPECT_GE(ScannerHandleTable().ConvertToApiScannerHandle(1), 100);
    // The emulator notes the connection on its own thread.
    bool probed = false;
    // Polls up to 200 times with pauses of 10 ms, about two seconds at most, and stops at the
    // first logged connection.
    for (int i = 0; i < 200 && !probed; ++i) {
        for (const auto& e : emulator.CommandLog())
            probed = probed || e.kind == qlnemu::LogKind::Connected;
        if (!probed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(probed) << "the list checked that the scanner accepts connections";

    ASSERT_EQ(rig.scanner->scanOpenScanner(1), kScanOk);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), kScanOk);
    EXPECT_EQ(rig.ethernet->CallCount("OpenDevice"), 1) << "a further open keeps the connection";
    // Commands go to the scripted Ethernet transport, not to the emulator, and succeed here
    // without a scripted step.
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanOk);
    uint8_t inquiry[36] = {};
    EXPECT_EQ(rig.scanner->scanInquiry(1, inquiry, sizeof inquiry), kScanOk);
    ASSERT_EQ(rig.scanner->scanGetNextScanner(&index, &isOpen, 1), kScanOk);
    EXPECT_EQ(isOpen, 1);

    // Two opens need two closes: the first leaves the device connected and the flag set, and the
    // second reaches CloseDevice.
    EXPECT_EQ(rig.scanner->scanCloseScanner(1), kScanOk);
    EXPECT_EQ(rig.ethernet->CallCount("CloseDevice"), 0);
    EXPECT_TRUE(rig.scanner->Table()[1].openFlag.load());
    EXPECT_EQ(rig.scanner->scanCloseScanner(1), kScanOk);
    EXPECT_EQ(rig.ethernet->CallCount("CloseDevice"), 1);
    EXPECT_FALSE(rig.scanner->Table()[1].openFlag.load());
    emulator.Stop();
}

// A build without the transport of a record type lists its scanners; opening
// one fails with what that type's open answers when it finds no device.
TEST(ScannerOpen, MissingTransportFailsWithTheTypesResult) {
    ListTestRoot root;
    // The list checks that a registered scanner accepts connections, so a listening port is needed
    // for the network record to appear.
    Listener network;
    root.WriteSettings(RegisteredScanner(1, network.Port()));
    // The third device has the same hardware configuration value as the SCSI one but is expected
    // as its own record type, kRecordIeee1394.
    OpenRig rig({StiDevice("usb:1-1", devices::kHwConfigUsb, "USB"),
                 StiDevice("scsi:0:0:2:0", devices::kHwConfigScsi, "SCSI"),
                 StiDevice("1394:0:0:0:0", devices::kHwConfigScsi, "1394")},
                false);
    const struct {
        int index;
        int type;
        int result;
    } cases[] = {
        {1, kRecordUsbSti, kScanInternalError},
        {2, kRecordScsiSti, kHresultNotImplemented & 0xFFFF},
        {3, kRecordIeee1394, kHresultNotImplemented & 0xFFFF},
        {4, kRecordNetwork, kScanInternalError},
        {5, kRecordEmpty, kScanUnknownHandle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(rig.scanner->scanGetHardwareType(c.index), c.type);
        EXPECT_EQ(rig.scanner->scanOpenScanner(c.index), c.result);
        const ScannerRecord& r = rig.scanner->Table()[c.index];
        EXPECT_FALSE(r.openFlag.load());
        EXPECT_EQ(r.openCount.load(), 0);
        // A failed open marks a real record as lost. Index 5 has no scanner, so its open is
        // refused without touching the mark.
        EXPECT_EQ(r.deviceLost.load(), c.type != kRecordEmpty);
    }
}

TEST(ScannerOpen, FurtherOpensReuseTheDeviceAndTheLastCloseGivesItBack) {
    ListTestRoot root;
    Listener network;
    root.WriteSettings(RegisteredScanner(1, network.Port()));
    // Since the service has a scanner in this rig, its record takes index 4 and the network
    // scanner moves to 5.
    OpenRig rig({StiDevice("usb:1-1", devices::kHwConfigUsb, "USB"),
                 StiDevice("scsi:0:0:2:0", devices::kHwConfigScsi, "SCSI"),
                 StiDevice("1394:0:0:0:0", devices::kHwConfigScsi, "1394")},
                true, true);
    const struct {
        int index;
        int type;
        ScriptedTransport* transport;
        int devicesOpenedByTwoOpens;  // the USB scanner service is asked on every open
    } cases[] = {
        {1, kRecordUsbSti, rig.usb, 1},
        {2, kRecordScsiSti, rig.scsi, 1},
        {3, kRecordIeee1394, rig.scsi, 1},
        {4, kRecordUsbService, rig.service, 2},
        {5, kRecordNetwork, rig.ethernet, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_EQ(rig.scanner->scanGetHardwareType(c.index), c.type);
        // Counts by operation and index together, because records 2 and 3 share the SCSI transport
        // and would otherwise see each other's calls.
        auto count = [&](const char* op) {
            int n = 0;
            for (const CallLog& call : c.transport->Calls())
                n += call.op == op && call.index == c.index;
            return n;
        };
        const int probes = count("OpenDevice");  // the list's probe of the service
        ASSERT_EQ(rig.scanner->scanOpenScanner(c.index), kScanOk);
        ASSERT_EQ(rig.scanner->scanOpenScanner(c.index), kScanOk);
        // The probe's opens are subtracted, so a service scanner's two opens count as 2 even
        // though the list has already opened the service once.
        EXPECT_EQ(count("OpenDevice") - probes, c.devicesOpenedByTwoOpens);
        const ScannerRecord& r = rig.scanner->Table()[c.index];
        EXPECT_EQ(r.openCount.load(), 2);
        EXPECT_EQ(rig.scanner->scanCloseScanner(c.index), kScanOk);
        // One open is still outstanding after the first close, so the device must not be given
        // back yet.
        EXPECT_EQ(count("CloseDevice"), 0);
        EXPECT_TRUE(r.openFlag.load());
        EXPECT_EQ(rig.scanner->scanCloseScanner(c.index), kScanOk);
        EXPECT_EQ(count("CloseDevice"), 1);
        EXPECT_FALSE(r.openFlag.load());
        EXPECT_FALSE(r.HoldsDevice());
        // A close of a closed scanner touches nothing.
        EXPECT_EQ(rig.scanner->scanCloseScanner(c.index), kScanOk);
        EXPECT_EQ(count("CloseDevice"), 1);
        EXPECT_EQ(r.openCount.load(), 0);
    }
}

TEST(ScannerOpen, UsbServiceScannerIsListedWhenTheServiceHasOne) {
    for (bool hasScanner : {true, false}) {
        SCOPED_TRACE(hasScanner);
        ListTestRoot root;
        OpenRig rig({StiDevice("usb:1-1", devices::kHwConfigUsb, "USB")}, true, hasScanner);
        // The probe runs during construction and happens in both cases; its result decides whether
        // a record is added.
        EXPECT_EQ(rig.service->CallCount("OpenDevice"), 1);
        EXPECT_EQ(rig.scanner->scanGetHardwareType(2), hasScanner ? kRecordUsbService : kRecordEmpty);
        EXPECT_EQ(rig.list->Totals().usbService, hasScanner ? 1u : 0u);
        if (hasScanner) {
            // The API handle belongs to a stored name, and the service scanner uses a fixed key
            // for it. Looking up that key again must return the same handle.
            EXPECT_EQ(ScannerHandleTable().ConvertToApiScannerHandle(2),
                      root.Storage().FindOrAddScannerName(kUsbServiceScannerKey));
        }
        EXPECT_FALSE(rig.scanner->Table()[2].HoldsDevice()) << "the probe's device was given back";
    }
}

TEST(ScannerOpen, NetworkOpenLoadsTheReservationKeyOfGigabitScanners) {
    ListTestRoot root;
    Listener network;
    root.WriteSettings(RegisteredScanner(1, network.Port()));
    OpenRig rig({}, true);
    ASSERT_EQ(rig.scanner->scanGetHardwareType(1), kRecordNetwork);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), kScanOk);
    EXPECT_EQ(rig.ethernet->CallCount("LoadReservationKey"), 0);
    // The second open follows without a close, so the device is already connected. The key must be
    // loaded all the same, since the properties were set after the first open.
    rig.scanner->SetGigabitProperties(1, 0x04);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), kScanOk);
    EXPECT_EQ(rig.ethernet->CallCount("LoadReservationKey"), 1);
}

TEST(ScannerOpen, RescanReplacesTheListAndClosesWhatOldRecordsHeld) {
    ListTestRoot root;
    Listener network;
    root.WriteSettings(RegisteredScanner(1, network.Port()));
    OpenRig rig({StiDevice("usb:1-1", devices::kHwConfigUsb, "USB")}, true);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), kScanOk);
    ASSERT_EQ(rig.scanner->scanGetHardwareType(2), kRecordNetwork);
    // Taken before the rescan, because the network scanner then moves from index 2 to index 1 and
    // the index can no longer identify it.
    const int handle = ScannerHandleTable().ConvertToApiScannerHandle(2);

    // The list reads its still-image devices from this container, so emptying it makes the USB
    // scanner disappear at the next rescan while record 1 is still open.
    rig.sti.devices->clear();
    EXPECT_EQ(rig.scanner->scanRescanScsiBus(), kScanOk);
    EXPECT_EQ(rig.usb->CallCount("CloseDevice"), 1) << "the USB device file is not left open";
    EXPECT_EQ(rig.scanner->scanGetHardwareType(1), kRecordNetwork);
    // With one scanner left, the old second entry must be emptied, or the network scanner would be
    // listed twice.
    EXPECT_EQ(rig.scanner->scanGetHardwareType(2), kRecordEmpty);
    EXPECT_EQ(ScannerHandleTable().ConvertToApiScannerHandle(1), handle) << "same scanner, same API handle";
}

}  // namespace
}  // namespace qln::lowlevel::testing
