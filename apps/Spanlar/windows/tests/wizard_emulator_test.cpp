// The add-scanner wizard end to end: "Add..." on the tray window's Network
// page starts it, emulated network scanners answer discovery on loopback
// (one installed already), and the test drives the pages as a person would,
// through the real scanner library to the emulated Energy Star scanner; the
// tray window's reader then lists the added scanner in the selector.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "free_port.h"
#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "ethernet/network_helpers.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/NetworkScannerSearch.h"
#include "spanlar/windows/NetworkPage.h"
#include "spanlar/windows/TrayDlg.h"
#include "tray_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;
namespace net = qln::lowlevel::net;

QApplication& App() { return traytest::TestApp("wizard_emulator_test"); }

qlnemu::EmulatorSettings Emulator(const char* address, uint16_t port, const char* serial, const char* host,
                                  const char* name) {
    qlnemu::EmulatorSettings s;
    s.address = address;
    s.discoveryAddress = address;
    s.discoveryPort = port;
    qlnemu::ScannerSettings& u = s.scanners.at(0);
    u.serial = serial;
    u.hostName = host;
    u.displayName = name;
    return s;
}

CAddScannerWizard* ShownWizard() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<CAddScannerWizard*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

// The library's files naming the installed scanner, the loopback adapter
// the search uses, the tray window that starts the wizard, and a driver that
// presses the pages' buttons as they come.
class WizardEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ResetProcessAutoAddressSettings();
        detection = qlntest::FreeUdpPort();
    }
    void TearDown() override {
        window.reset();
        ResetProcessAutoAddressSettings();
    }
    // `installedPort` is the command port of the scanner Settings.ini holds;
    // `reader`: the tray window's reader thread lists the library's scanners
    // (its selector shows them), as in the program.
    void Prepare(int installedPort, bool reader = false) {
        const std::string top = qlntest::LibraryTestRoot::root();
        qlntest::WriteRemoteScannerFiles(top, "QLNEMU-OLD", installedPort, "EMU000000001");
        std::ofstream(top + "/common/Qln/Settings.ini")
            << "[SharedScanner]\nDetectionPort=" << detection << "\n[RemoteScanners]\nUse=1,\n[Scanner1]\nIP=127.0.0.2\nPort="
            << installedPort << "\nHostName=QLNEMU-OLD\nModel=Model\nSerial=EMU000000001\nName=Old Scanner\n";
        SetLogFile(root.sub("library.log"));
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        net::NetworkHelperOptions o;
        o.adapters = [] {
            return std::vector<net::AdapterItem>{{"127.0.0.1", "255.0.0.0", "lo-test", net::kAdapterTypeEthernet, true}};
        };
        o.discoveryTargets = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
        o.discoveryWindowMs = 300;
        o.hostName = "OWNHOST";
        helpers = std::make_unique<net::ScopedNetworkHelpers>(o);
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = 0;
        s.startReader = reader;
        s.detectUsbScanner = [] { return 0; };
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", BrandIndexOf(0), true), std::move(s));
        ASSERT_TRUE(window->Create());
        QCoreApplication::processEvents();
        if (reader) {
            ASSERT_TRUE(Eventually([&] { return SelectorHas("QLNEMU-OLD"); }, 60000))
                << "the installed scanner is not listed: " << SelectorTexts();
        }
    }
    std::string SelectorTexts() const {
        std::string t;
        for (int i = 0; i < window->Selector()->count(); ++i)
            t += window->Selector()->itemText(i).toStdString() + "|";
        return t;
    }
    bool SelectorHas(const std::string& part) const { return SelectorTexts().find(part) != std::string::npos; }
    // Runs the wizard from the tray window's Network page, choosing the line
    // of `address` once the search lists every address of `listed` (the
    // search goes on while some are missing); true when it reached its
    // completion page.
    bool Run(const std::string& address, const std::vector<std::string>& listed = {}) {
        QTimer look;
        look.setInterval(20);
        // The safety net of a wizard that never gets on, not a measured time.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        QObject::connect(&look, &QTimer::timeout, [&] {
            CAddScannerWizard* w = ShownWizard();
            if (std::chrono::steady_clock::now() > giveUp) {
                look.stop();
                std::string asked;
                for (const qln::op::Prompt& p : prompt.Asked())
                    asked += p.text + "|";
                ADD_FAILURE() << "the wizard stopped at page " << (w ? w->currentId() : -1) << " after "
                              << steps.size() << " steps; next "
                              << (w && w->button(QWizard::NextButton)->isEnabled() ? "enabled" : "disabled")
                              << (w && w->button(QWizard::NextButton)->isVisible() ? " visible" : " hidden")
                              << "; asked " << asked;
                if (w)
                    w->reject();
                return;
            }
            if (!w)
                return;
            switch (w->currentId()) {
            case kPageWelcome:
            case kPageConnection:
                steps.push_back(w->currentId() == kPageWelcome ? "welcome" : "connection");
                w->button(QWizard::NextButton)->click();
                break;
            case kPageSelection: {
                auto* page = static_cast<CWizardPage3*>(w->currentPage());
                const ScannerLines& lines = page->List()->Lines();
                int chosen = -1;
                std::vector<std::string> seen;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    if (lines[i].IP == "127.0.0.2")
                        installedGreyed = !lines[i].Selectable;
                    if (lines[i].IP == address)
                        chosen = static_cast<int>(i);
                    seen.push_back(lines[i].IP);
                }
                const bool all = std::all_of(listed.begin(), listed.end(), [&](const std::string& a) {
                    return std::find(seen.begin(), seen.end(), a) != seen.end();
                });
                if (chosen < 0 || !all)
                    return;  // the search goes on every 2 s
                listedLines = seen;
                steps.push_back("selection");
                page->List()->setCurrentRow(chosen);
                w->button(QWizard::CommitButton)->click();
                break;
            }
            case kPageSleep:
                steps.push_back("sleep");
                static_cast<CWizardPage4*>(w->currentPage())->Minutes()->setValue(30);
                w->button(QWizard::NextButton)->click();
                break;
            case kPageCompletion:
                steps.push_back("completion");
                completion = static_cast<CWizardPage10*>(w->currentPage())->Text()->text().toStdString();
                look.stop();
                w->button(QWizard::FinishButton)->click();
                break;
            default:
                break;
            }
        });
        look.start();
        // As a user adds a scanner: "Add..." on the Network page.
        CTrayPage5* network = window->NetworkPage();
        if (!network) {
            ADD_FAILURE() << "the window has no Network page";
            return false;
        }
        network->EnsureCreated();
        if (!network->AddButton()->isEnabled()) {
            ADD_FAILURE() << "\"Add...\" is disabled";
            return false;
        }
        network->AddButton()->click();
        return !completion.empty();
    }

    qlntest::LibraryTestRoot root;
    uint16_t detection = 0;
    std::unique_ptr<net::ScopedNetworkHelpers> helpers;
    std::unique_ptr<CTrayDlg> window;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped{prompt};
    std::vector<std::string> steps;
    bool installedGreyed = false;
    std::vector<std::string> listedLines;  // the selection page's addresses when the choice was made
    std::string completion;
};

TEST_F(WizardEndToEnd, OfThreeAnsweringScannersTheChosenOneIsAddedSetToSleepReservedAndListedByTheWindow) {
    qlnemu::CScannerEmulator installed(Emulator("127.0.0.2", detection, "EMU000000001", "QLNEMU-OLD", "Old Scanner"));
    qlnemu::EmulatorSettings fresh = Emulator("127.0.0.3", detection, "EMU000000002", "QLNEMU-NEW", "New Scanner");
    qlnemu::ScannerSettings& star = fresh.scanners.at(0);
    star.powerFeatures = 0x81;                   // energy-saver timer, Energy Star
    star.parameterBlockSetting = {0x80, 0x0F};   // sleep after 15 minutes
    star.usage.bornOnDate = "SRV02-0000-1111";   // the service identification
    star.gigabitProperties = 0x18;               // One-Touch owner and record
    qlnemu::CScannerEmulator added(fresh);
    qlnemu::CScannerEmulator other(Emulator("127.0.0.4", detection, "EMU000000004", "QLNEMU-OTHER", "Other Scanner"));
    ASSERT_EQ(installed.Start(), 0);
    ASSERT_EQ(added.Start(), 0);
    ASSERT_EQ(other.Start(), 0);
    ASSERT_NO_FATAL_FAILURE(Prepare(installed.CommandPort(0), true));
    qln::lowlevel::WriteServiceID("SRV02");

    EXPECT_TRUE(Run("127.0.0.3", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}));

    EXPECT_EQ(steps, (std::vector<std::string>{"welcome", "connection", "selection", "sleep", "completion"}));
    EXPECT_TRUE(installedGreyed);
    EXPECT_EQ(std::count(listedLines.begin(), listedLines.end(), "127.0.0.4"), 1) << "each answer listed once";
    EXPECT_EQ(added.SentData(0, 0x81, 4), (std::vector<uint8_t>{0x80, 0x1E}));
    EXPECT_TRUE(installed.SentData(0, 0x81, 4).empty());
    EXPECT_TRUE(other.SentData(0, 0x81, 4).empty());
    EXPECT_EQ(qln::lowlevel::ReadServiceID(), "") << "the EnergyStarInfo key is gone";
    EXPECT_EQ(completion.rfind("The scanner:\n", 0), 0u) << completion;
    EXPECT_NE(completion.find("has been installed successfully."), std::string::npos) << completion;
    EXPECT_FALSE(added.SentData(0, 0x88, 0).empty()) << "the One-Touch buttons reserved for this computer";
    EXPECT_TRUE(other.SentData(0, 0x88, 0).empty());
    qln::lowlevel::CSettingsIni reread;
    ASSERT_EQ(reread.GetRemoteScannerCount(), 2) << "the scanner chosen, not every one that answered";
    EXPECT_EQ(reread.GetRemoteScannerIp(2), "127.0.0.3");
    EXPECT_EQ(reread.GetRemoteScannerSerial(2), "EMU000000002");
    EXPECT_EQ(reread.GetRemoteScannerHostName(2), "QLNEMU-NEW");
    // The free-rescan after the wizard: the window's reader opens the library
    // anew, which finds the added scanner through Settings.ini, and the
    // selector shows it beside the installed one.
    EXPECT_TRUE(Eventually([&] { return SelectorHas("QLNEMU-NEW") && SelectorHas("QLNEMU-OLD"); }, 60000))
        << SelectorTexts();
    EXPECT_FALSE(SelectorHas("QLNEMU-OTHER")) << SelectorTexts();
    EXPECT_NE(window->Selector()->findText("< Add... >"), -1) << SelectorTexts();
    for (const qln::op::Prompt& p : prompt.Asked())
        ADD_FAILURE() << "asked: " << p.text;
    window.reset();
    installed.Stop();
    added.Stop();
    other.Stop();
}

TEST_F(WizardEndToEnd, AScannerThatAnswersDiscoveryButRefusesConnectionsIsInstalledWithoutConnection) {
    qlnemu::CScannerEmulator installed(Emulator("127.0.0.2", detection, "EMU000000001", "QLNEMU-OLD", "Old Scanner"));
    qlnemu::CScannerEmulator refusing(Emulator("127.0.0.3", detection, "EMU000000003", "QLNEMU-REF", "Refusing"));
    ASSERT_EQ(installed.Start(), 0);
    ASSERT_EQ(refusing.Start(), 0);
    qlnemu::Faults faults;
    faults.refuseConnections = true;
    refusing.SetFaults(0, faults);
    ASSERT_NO_FATAL_FAILURE(Prepare(installed.CommandPort(0)));

    EXPECT_TRUE(Run("127.0.0.3"));

    EXPECT_EQ(steps, (std::vector<std::string>{"welcome", "connection", "selection", "completion"}));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    // With the ICMP echo allowed, the answering address adds 57710.
    EXPECT_EQ(prompt.Asked()[0].text.rfind(
                  "Sorry, the scanner installation wizard is unable to continue.\nConnection to scanner '", 0),
              0u)
        << prompt.Asked()[0].text;
    EXPECT_EQ(prompt.Asked()[0].icon, qln::op::Icon::Warning);
    EXPECT_NE(completion.find("has been installed."), std::string::npos) << completion;
    EXPECT_EQ(completion.find("successfully"), std::string::npos) << completion;
    qln::lowlevel::CSettingsIni reread;
    ASSERT_EQ(reread.GetRemoteScannerCount(), 2) << "stored as the user chose";
    EXPECT_EQ(reread.GetRemoteScannerIp(2), "127.0.0.3");
    installed.Stop();
    refusing.Stop();
}

}  // namespace
