// Test host of the remote scan server: a process of its own (own root folder,
// own scanner library state) that shares an emulated scanner through the
// scanner library with the server's listener, as the program does. The
// emulator is a network scanner, which the listener admits only through the
// test-only setting TestOnlyAdmitNetworkScanners.
//
// Prints "port <n>" once the listener runs, then serves until its standard
// input ends. Options: --delay-ms N (the emulator waits N ms before each status
// reply), --port P (the listener's port, default 0: the system's choice).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--delay-ms"))
            delayMs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--port"))
            port = std::atoi(argv[i + 1]);
    }
    apitest::ApiRig rig({}, "[LOG]\nTRACELEVEL=0\n");
    namespace reg = plat::registry;
    reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "OEM", 0);

    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    qlnemu::ScannerSettings scanner;
    scanner.hostName = "QLNEMU-HOST";
    scanner.serial = "EMUHOST00001";
    settings.scanners = {scanner};
    qlnemu::CScannerEmulator emulator(settings);
    if (emulator.Start() != 0) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    if (delayMs > 0) {
        qlnemu::Faults faults;
        faults.replyDelayMs = static_cast<uint32_t>(delayMs);
        emulator.SetFaults(0, faults);
    }
    std::filesystem::create_directories(GetSettingsIniPath().parent_path());
    {
        std::ofstream ini(GetSettingsIniPath());
        ini << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << emulator.HostName(0)
            << "\nPort=" << emulator.CommandPort(0) << "\nSerial=EMUHOST00001\n";
    }
    api::SetScannerObjectFactory([] {
        BasicSTIScannerConfig cfg;
        cfg.ethernet = std::make_unique<CEthernetScanner>();
        cfg.listSource = std::make_unique<CScannerList>(
            ScannerListSettings{}, nullptr, [](std::vector<plat::devices::StillImageDevice>&) { return true; });
        return std::unique_ptr<QlnLowLevelScannerInterface>(std::make_unique<BasicSTIScanner>(std::move(cfg)));
    });
    const std::string serverIni = rig.root().sub("ServerSettings.ini");
    std::ofstream(serverIni) << "[SharedScanner]\nName=*\nPort=" << port
                             << "\nEnabled=1\nTestOnlyAdmitNetworkScanners=1\n";

    if (scanOpenLib() != 0 || scanApplyDataProcessing(0) != 0) {
        std::fprintf(stderr, "library did not open\n");
        return 1;
    }
    int rc = 0;
    {
        qln::remote::ScanServerShared shared(LinkedEntries());
        qln::remote::CPortServerThread listener(shared, "*", serverIni);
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
    emulator.Stop();
    return rc;
}
