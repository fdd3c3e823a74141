// Test host of the remote scan server: a process of its own (own root folder,
// own scanner library state) that shares a scanner through the scanner library
// with the server's listener, as the program does. The scanner is either
//  - the emulator, a network scanner, which the listener admits only through
//    the test-only setting TestOnlyAdmitNetworkScanners, or (--usb)
//  - a locally attached USB scanner, as in an installation: the USB scanner
//    service runs in this process on the fake USB scanner, which answers from
//    the emulator's scanner model and completes its bulk-IN transfers on a
//    thread of its own as a host controller does; the library reaches it
//    through its USB-service transport and the shared request block.
//
// Prints "port <n>" once the listener runs, then serves until its standard
// input ends. Options: --delay-ms N (the emulator waits N ms before each status
// reply), --port P (the listener's port, default 0: the system's choice),
// --usb (share the local USB scanner), --usb-image W (with --usb, for the
// benchmark: the scan of window W, given in hexadecimal, is taken from the
// emulator's scanner model once at start-up and the fake USB scanner streams
// those bytes as its image data at every SCAN, as a scanner's DMA does,
// instead of making each piece and its check sum while the service waits; it
// keeps them as the emulator keeps its chart, each distinct line once, so
// that the device's copy reads the same few lines in its cache as the
// emulator's send does on the direct side).
// Environment: QLN_REMOTE_COMMAND_WATCH_US (microseconds) replaces the
// sessions' watch for the next command after an image read.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api_test_support.h"
#include "emulator/scanner_emulator.h"
#include "ethernet/ethernet_scanner.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/registry.h"
#include "remote/port_server.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_list.h"
#include "fake_usb_scanner.h"
#include "loopback_names.h"
#include "spanlar_service.h"
#include "usbservice_client/cy_usb_scanner.h"

using namespace qln::lowlevel;

namespace {

qln::remote::ScanEntries LinkedEntries() {
    qln::remote::ScanEntries e;
    e.OpenLib = scanOpenLib;
    e.CloseLib = scanCloseLib;
    e.ApplyDataProcessing = scanApplyDataProcessing;
    e.GetNextScanner = scanGetNextScanner;
    e.GetHardwareType = scanGetHardwareType;
    e.GetScannerNameToDisplay = nullptr;  // not in this library: page 0xC7
    e.OpenScanner = scanOpenScanner;
    e.CloseScanner = scanCloseScanner;
    e.GetLastAsc = scanGetLastAsc;
    e.TestUnitReady = scanTestUnitReady;
    e.Inquiry = scanInquiry;
    e.InquiryPage = scanInquiryPage;
    e.ReserveUnit = scanReserveUnit;
    e.ReleaseUnit = scanReleaseUnit;
    e.Scan = scanScan;
    e.ReceiveDiagnostic = scanReceiveDiagnostic;
    e.SendDiagnostic = scanSendDiagnostic;
    e.SetWindow = scanSetWindow;
    e.Read = scanRead;
    e.Send = scanSend;
    e.ObjectPosition = scanObjectPosition;
    e.GetBufferStatus = scanGetBufferStatus;
    e.WriteBuffer = scanWriteBuffer;
    e.ReadBuffer = scanReadBuffer;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    int delayMs = 0, port = 0;
    bool usb = false;
    std::vector<uint8_t> imageWindow;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--usb"))
            usb = true;
        else if (!std::strcmp(argv[i], "--usb-image") && i + 1 < argc)
            for (const char* h = argv[++i]; h[0] && h[1]; h += 2)
                imageWindow.push_back(static_cast<uint8_t>(std::strtoul(std::string(h, 2).c_str(), nullptr, 16)));
        else if (!std::strcmp(argv[i], "--delay-ms") && i + 1 < argc)
            delayMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
            port = std::atoi(argv[++i]);
    }
    apitest::ApiRig rig({}, "[LOG]\nTRACELEVEL=0\n");
    namespace reg = plat::registry;
    reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "OEM", 0);
    std::filesystem::create_directories(GetSettingsIniPath().parent_path());

    // Either the network emulator or the USB scanner service on the fake USB scanner.
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    qlnemu::ScannerSettings usbScanner;
    usbScanner.displayName = "Emulated USB Scanner";  // the name the listener shares
    usbScanner.serial = "EMUUSB000001";
    auto usbCore = std::make_shared<usbservice::testing::FakeScannerCore>(usbScanner);
    usbCore->controllerThread = true;
    if (usb && !imageWindow.empty()) {
        usbCore->cannedImage = usbservice::testing::EmulatedScanImage(usbScanner, imageWindow, 1u << 20);
        // Sent from its few distinct lines, as the emulator sends its chart.
        usbCore->KeepCannedLines(usbservice::testing::EmulatedScanLineBytes(imageWindow));
    }
    usbservice::testing::FakeUsbBackend usbBackend(usbCore);
    std::unique_ptr<usbservice::CSpanlarservice> service;
    if (usb) {
        usbservice::ServiceEnvironment env;
        env.group = ::getegid();
        env.backend = &usbBackend;
        env.logPath = rig.root().sub("Spanlar Service.log");
        env.backupPath = rig.root().sub("Spanlar Service.bck");
        service = std::make_unique<usbservice::CSpanlarservice>(env);
        if (!service->OnStart({"Spanlar Service", "-t:0"}) || !service->WaitServing(20000)) {
            std::fprintf(stderr, "USB scanner service did not start\n");
            return 1;
        }
        std::ofstream(GetSettingsIniPath()) << "[RemoteScanners]\nUse=\n";
    } else {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        qlnemu::ScannerSettings scanner;
        scanner.hostName = "QLNEMU-HOST";
        scanner.serial = "EMUHOST00001";
        settings.scanners = {scanner};
        emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        if (emulator->Start() != 0) {
            std::fprintf(stderr, "emulator did not start\n");
            return 1;
        }
        if (delayMs > 0) {
            qlnemu::Faults faults;
            faults.replyDelayMs = static_cast<uint32_t>(delayMs);
            emulator->SetFaults(0, faults);
        }
        std::ofstream(GetSettingsIniPath())
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << emulator->HostName(0)
            << "\nPort=" << emulator->CommandPort(0) << "\nSerial=EMUHOST00001\n";
    }
    api::SetScannerObjectFactory([usb] {
        BasicSTIScannerConfig cfg;
        cfg.ethernet = std::make_unique<CEthernetScanner>();
        if (usb)
            cfg.usbService = std::make_unique<CYUsbScanner>();
        cfg.listSource = std::make_unique<CScannerList>(
            ScannerListSettings{}, nullptr, [](std::vector<plat::devices::StillImageDevice>&) { return true; });
        return std::unique_ptr<QlnLowLevelScannerInterface>(std::make_unique<BasicSTIScanner>(std::move(cfg)));
    });
    const std::string serverIni = rig.root().sub("ServerSettings.ini");
    std::ofstream(serverIni) << "[SharedScanner]\nName=*\nPort=" << port << "\nEnabled=1\n"
                             << (usb ? "" : "TestOnlyAdmitNetworkScanners=1\n");

    if (scanOpenLib() != 0 || scanApplyDataProcessing(0) != 0) {
        std::fprintf(stderr, "library did not open\n");
        return 1;
    }
    int rc = 0;
    {
        qln::remote::ScanServerShared shared(LinkedEntries());
        // For the benchmark's comparisons in the same rounds: the sessions'
        // watch for the next command after an image read (0: none).
        if (const char* watch = std::getenv("QLN_REMOTE_COMMAND_WATCH_US"))
            shared.SetCommandWatchUs(static_cast<uint32_t>(std::strtoul(watch, nullptr, 10)));
        qln::remote::CPortServerThread listener(shared, "*", serverIni);
        listener.SetPeerNameResolver(LoopbackPeerName);
        listener.Start();
        for (int i = 0; i < 20000 && listener.GetState() == qln::remote::ThreadState::Starting; ++i)
            ::usleep(1000);
        if (listener.GetState() != qln::remote::ThreadState::Running) {
            std::fprintf(stderr, "listener: %s\n", listener.GetStatusText().c_str());
            rc = 1;
        } else {
            std::printf("port %u\n", static_cast<unsigned>(listener.BoundPort()));
            std::fflush(stdout);
            char buffer[64];
            while (::read(0, buffer, sizeof buffer) > 0) {
            }
        }
        listener.Stop();
        listener.Stop();
    }
    scanCloseLib();
    if (emulator)
        emulator->Stop();
    if (service)
        service->OnStop();
    return rc;
}
