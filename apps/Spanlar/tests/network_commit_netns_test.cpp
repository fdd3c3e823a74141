// The subnet question with real adapters: this computer in a network
// namespace of the test's own with one veth adapter (10.77.3.1/24), the
// emulated network scanner behind it in another (10.77.3.2). Moving the
// scanner out of the computer's subnet asks first; No leaves the pages
// written and the scanner where it is. The namespaces end with the processes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ScannerTestFiles.h"
#include "netns_support.h"
#include "emulator/scanner_emulator.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/NetworkSettings.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/TrayWindowPort.h"

namespace qln::spanlar {
namespace {

using plat::testing::FarEndPipes;
using plat::testing::FarNamespace;
using plat::testing::kNamespaceSkip;

constexpr uint16_t kCommandPort = 58170;
constexpr char kNearDevice[] = "qna";
constexpr char kFarDevice[] = "qnb";
constexpr char kNear[] = "10.77.3.1";
constexpr char kFar[] = "10.77.3.2";

class NoWindow : public ITrayWindow {
public:
    void RunCommand(int) override {}
    void ShowFromNotificationArea() override {}
    void SetStartIconic(bool) override {}
    void Destroy() override {}
};

int ServeScanner(const FarEndPipes& pipes) {
    qlnemu::EmulatorSettings s;
    s.address = kFar;
    s.discovery = false;
    s.scanners[0].hostName = "NSNET";
    s.scanners[0].serial = "NSSERIAL0212";
    s.scanners[0].generation = 7;
    s.scanners[0].port = kCommandPort;
    s.scanners[0].inquiryBytes.push_back({0xC1, 93, {16}});
    qlnemu::CScannerEmulator emu(s);
    if (emu.Start() != 0)
        return 4;
    pipes.Serving();
    pipes.WaitUntilReleased();
    emu.Stop();
    return 0;
}

int NearEnd(int report) {
    if (!plat::testing::EnterOwnNetworkNamespace(report))
        return kNamespaceSkip;
    FarNamespace far;
    if (far.Start({kNearDevice, kFarDevice, kNear, kFar, 24}, ServeScanner, report, "the emulator") !=
        FarNamespace::Outcome::Serving)
        return kNamespaceSkip;
    plat::testing::ReportedChecks check(report);
    {
        qlntest::LibraryTestRoot testRoot;
        const std::string root = qlntest::LibraryTestRoot::root();
        qlntest::WriteRemoteScannerFiles(root, "NSNET", kCommandPort, "NSSERIAL0212");
        std::ofstream(root + "/common/Qln/Settings.ini")
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=" << kFar << "\nHostName=NSNET\nPort=" << kCommandPort
            << "\nSerial=NSSERIAL0212\n";
        op::ScriptedPrompt prompt;
        op::ScopedOperatorPrompt scope(prompt);
        {
            CScannerList list(true);
            check(list.Count() == 1, "the scanner listed, got " + std::to_string(list.Count()));
            if (list.Count() == 1) {
                CScannerDevice* device = list.Item(0);
                check(device->Open() == 0, "the scanner opens");
                NoWindow window;
                CScannerSettingsModel model(&window);
                model.SetScannerDevice(device);
                check(model.ReadSettings(), "the settings read");
                uint32_t moved = 0;
                ParseDottedAddress("10.77.9.2", &moved);
                // The emulated scanner's mask is 255.0.0.0; the user gives the new one too.
                model.Edited().address = moved;
                model.Edited().mask = 0xFFFFFF00u;
                prompt.Push(op::Answer::No);
                std::string message;
                check(model.Apply(&message) == 1 && message == kTextUpdateFailed, "No fails the change: " + message);
                const auto asked = prompt.Asked();
                check(asked.size() == 1 && asked[0].text == kTextSubnetQuestion &&
                          asked[0].defaultAnswer == op::Answer::No,
                      "the subnet question asked once");
                // The address page written before the question stays; the
                // scanner was not told to move and still answers where it was.
                settings::AddressPage page;
                check(device->ReadAddressPage(&page) == 0 && page.address == moved, "the address page kept");
                check(device->GetHostAddress() == kFar, "the scanner still at " + device->GetHostAddress());
                device->Close();
            }
        }
    }
    return check.ExitCode();
}

TEST(NetworkCommitNamespaces, LeavingTheComputersSubnetAsksFirst) { plat::testing::RunNamespaceTest(NearEnd); }

}  // namespace
}  // namespace qln::spanlar
