// The Network page: sharing through a stand-in remote scan server copied in
// beside the registered scanning application (started, asked to quit, ended
// by its id when it does not), the confirmation for a second scanner, the
// autostart entry, Apply and Cancel, the controls by scanner and sleep, the
// scanner settings dialog's results, "Remove..." and the wizard's lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/scanner_messages.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "network_page_support.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "settings_test_support.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/TrayPages.h"
#include "tray_test_support.h"

namespace qln::spanlar {
namespace {

namespace fs = std::filesystem;
namespace reg = plat::registry;

QApplication& App() { return traytest::TestApp("network_page_test"); }

class NetworkPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        CTrayPage5::ResetLastSleepStateShown();
        appFolder = root.path("opt/qln");
        records = root.path("records");
        fs::create_directories(appFolder);
        fs::create_directories(records);
        ::setenv("QLN_COMPANION_RECORDS", records.c_str(), 1);
        ::setenv("HOME", root.path("home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", root.path("home/.config").c_str(), 1);
        reg::SetString(settings_test::kHklm, settings_test::kTestAppKey, settings_test::kView32, "",
                       (appFolder / "Spanlar").string());
        std::ofstream(appFolder / "Spanlar") << "x";
        a.SetNumericProperty(naConnectionType, 2);
        b.SetNumericProperty(naConnectionType, 2);
        net.SetNumericProperty(naConnectionType, 4);
        for (CScannerDevice* d : {&a, &b, &net}) {
            d->SetNumericProperty(naSoftwareScannerFamily, 9);
            d->SetNumericProperty(naDataTransferSupport, 0x10);
        }
        page = std::make_unique<CTrayPage5>();
        page->SetPorts(Ports());
    }
    void TearDown() override {
        page.reset();
        for (const int pid : started)
            if (pid > 0 && plat::ProcessAlive(static_cast<uint32_t>(pid)))
                ::kill(pid, SIGKILL);
        if (const int pid = ServerPid(); pid > 0 && plat::ProcessAlive(static_cast<uint32_t>(pid)))
            ::kill(pid, SIGKILL);
        qln::op::SetOperatorPrompt(nullptr);
        CTrayPage5::ResetLastSleepStateShown();
    }
    NetworkPagePorts Ports() {
        NetworkPagePorts p;
        p.post = [this](const char* m) { posted.push_back(m); };
        p.command = [this](int c) { commands.push_back(c); };
        p.sleeping = [this] { return asleep; };
        p.confirmShare = [this](const std::string& current, const std::string& wanted) {
            confirmations.emplace_back(current, wanted);
            return confirm;
        };
        p.scannerSettings = [this](CScannerDevice*) { return settingsResult; };
        p.removeScanners = [this] { return removeOk; };
        p.wizard = [this](bool local, int number, bool* doNotRun) {
            wizards.emplace_back(local, number);
            if (insideWizard)
                insideWizard();
            *doNotRun = wizardDoNotRun;
            return wizardInstalled;
        };
        p.factoryStation = [this] { return factory; };
        // The page's pause for the server it started or asked to quit, over
        // as soon as the server has come up or gone (the page then looks on
        // as after the whole pause; one that stays as it was gets it all).
        p.wait = [this](int ms) {
            const bool wasAlive = ServerAlive();
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (std::chrono::steady_clock::now() < end && ServerAlive() == wasAlive)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        p.displayName = [](CScannerDevice* d) {
            return d->ScannerNumber() == 1 ? std::string("HD Scanner A") : d->ScannerNumber() == 2 ? "HD Scanner B" : "NET C";
        };
        return p;
    }
    void InstallServer() {
        fs::copy_file(QLN_REMOTE_STANDIN, appFolder / "SpanlarRemote", fs::copy_options::overwrite_existing);
    }
    void Share(const std::string& name, bool enabled) {
        lowlevel::CSettingsIni ini;
        ini.SetSharedScannerName(name);
        ini.SetSharedScannerEnabled(enabled);
    }
    void Open(CScannerDevice* scanner) {
        page->SetScanner(scanner);
        page->resize(420, 380);
        page->show();
        page->EnsureCreated();
        page->OnSetActive();
        QCoreApplication::processEvents();
    }
    std::string Record() { return settings_test::ReadFile(records / "SpanlarRemote.args"); }
    int ServerPid() {
        const std::string r = Record();
        return r.rfind("pid ", 0) == 0 ? std::stoi(r.substr(4)) : -1;
    }
    bool ServerAlive() {
        const int pid = ServerPid();
        return pid > 0 && plat::ProcessAlive(static_cast<uint32_t>(pid));
    }
    // Waits for the server's record (the page waited its 500 ms already).
    bool ServerStarted() {
        return traytest::Eventually([&] { return ServerAlive(); }, 5000);
    }
    std::vector<std::string> ServerArgs() {
        std::vector<std::string> lines;
        std::istringstream in(Record());
        for (std::string l; std::getline(in, l);)
            if (l.rfind("pid ", 0) != 0)
                lines.push_back(l);
        return lines;
    }
    // Starts the stand-in as the user would (not through the page).
    int StartServerByHand() {
        const plat::RunResult r = plat::StartDetached({(appFolder / "SpanlarRemote").string()});
        EXPECT_TRUE(r.started);
        EXPECT_TRUE(ServerStarted());
        started.push_back(ServerPid());
        return ServerPid();
    }

    settings_test::FreshRoot root;
    fs::path appFolder, records;
    CScannerDevice a{1}, b{2}, net{3};
    std::unique_ptr<CTrayPage5> page;
    std::vector<std::string> posted;
    std::vector<int> commands;
    std::vector<std::pair<std::string, std::string>> confirmations;
    std::vector<std::pair<bool, int>> wizards;
    std::function<void()> insideWizard;
    std::vector<int> started;
    bool asleep = false, confirm = false, removeOk = false, factory = false;
    bool wizardInstalled = false, wizardDoNotRun = false;
    int settingsResult = 2;
};

TEST_F(NetworkPageTest, SharingAnotherScannerAsksAndCancelKeepsTheSharedOne) {
    InstallServer();
    Share("HD Scanner A", true);
    Open(&a);
    ASSERT_TRUE(ServerStarted());
    const int first = ServerPid();
    EXPECT_TRUE(page->ShareBox()->isChecked());
    EXPECT_EQ(page->StartedServer(), first);
    EXPECT_EQ(ServerArgs(), std::vector<std::string>{"/Minimized"});

    page->SetScanner(&b);
    EXPECT_FALSE(page->ShareBox()->isChecked());
    confirm = false;
    page->ShareBox()->click();
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0], std::make_pair(std::string("HD Scanner A"), std::string("HD Scanner B")));
    EXPECT_FALSE(page->ShareBox()->isChecked());
    EXPECT_EQ(networktest::SharingKey("Name"), "HD Scanner A");
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
    EXPECT_EQ(ServerPid(), first);
    EXPECT_TRUE(ServerAlive());

    confirm = true;
    page->ShareBox()->click();
    EXPECT_TRUE(page->ShareBox()->isChecked());
    EXPECT_EQ(networktest::SharingKey("Name"), "HD Scanner B");
    EXPECT_FALSE(plat::ProcessAlive(static_cast<uint32_t>(first))) << "the server was asked to quit";
    ASSERT_TRUE(ServerStarted());
    EXPECT_NE(ServerPid(), first);
    EXPECT_EQ(ServerArgs(), std::vector<std::string>{"/Minimized"});
    EXPECT_TRUE(page->IsModified());
}

TEST_F(NetworkPageTest, SharingTheSameScannerAgainAsksNothing) {
    Share("HD Scanner A", false);
    Open(&a);
    page->ShareBox()->click();
    EXPECT_TRUE(confirmations.empty());
    EXPECT_EQ(networktest::SharingKey("Name"), "HD Scanner A");
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
}

TEST_F(NetworkPageTest, TheSharedScannersBoxIsCheckedAfterSwitchingPagesAndScanners) {
    Share("HD Scanner A", true);
    Open(&a);
    EXPECT_TRUE(page->ShareBox()->isChecked());
    page->OnKillActive();
    page->hide();
    page->SetScanner(&b);
    page->show();
    page->OnSetActive();
    EXPECT_FALSE(page->ShareBox()->isChecked());
    page->OnKillActive();
    page->SetScanner(&a);
    page->OnSetActive();
    EXPECT_TRUE(page->ShareBox()->isChecked());
    EXPECT_NE(page->TimerHandle(), 0u) << "the page timer runs while the page is active";
    page->OnKillActive();
    EXPECT_EQ(page->TimerHandle(), 0u);
}

struct ShareableCase {
    int connectionType;
    int suIdentifier;
    bool enabled;
};
class ShareBoxByScanner : public NetworkPageTest, public ::testing::WithParamInterface<ShareableCase> {};

TEST_P(ShareBoxByScanner, OnlyALocalScannerCanBeShared) {
    a.SetNumericProperty(naConnectionType, GetParam().connectionType);
    a.SetNumericProperty(naSUidentifier, GetParam().suIdentifier);
    Open(&a);
    EXPECT_EQ(page->ShareBox()->isEnabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Table, ShareBoxByScanner,
                         ::testing::Values(ShareableCase{2, 0, true}, ShareableCase{4, 0, false},
                                           ShareableCase{2, 71, false}, ShareableCase{1, 70, true}));

TEST_F(NetworkPageTest, WithoutAScannerTheBoxIsOffAndSetupHidden) {
    Open(nullptr);
    page->SetScanner(&a);
    page->SetScanner(nullptr);
    EXPECT_FALSE(page->ShareBox()->isEnabled());
    EXPECT_FALSE(page->ShareBox()->isChecked());
    EXPECT_FALSE(page->SetupButton()->isVisible());
}

TEST_F(NetworkPageTest, AsleepOnlyTheSleepLabelReplacesShareAndSetup) {
    Open(&a);
    EXPECT_TRUE(page->SetupButton()->isVisible());
    EXPECT_FALSE(page->SleepLabel()->isVisible());
    asleep = true;
    page->Refresh();
    EXPECT_TRUE(page->SleepLabel()->isVisible());
    EXPECT_FALSE(page->ShareBox()->isVisible());
    EXPECT_FALSE(page->SetupButton()->isVisible());
    EXPECT_FALSE(page->AdvancedButton()->isVisible());
    EXPECT_TRUE(page->AddButton()->isVisible());
    EXPECT_TRUE(page->RemoveButton()->isVisible());
    EXPECT_TRUE(CTrayPage5::LastSleepStateShown());
    asleep = false;
    page->OnTimer(6543);
    EXPECT_FALSE(page->SleepLabel()->isVisible());
    EXPECT_TRUE(page->ShareBox()->isVisible());
    EXPECT_TRUE(page->SetupButton()->isVisible());
}

struct SetupShownCase {
    int family, transfer, features;
    bool shown;
};
class SetupButtonByScanner : public NetworkPageTest, public ::testing::WithParamInterface<SetupShownCase> {};

TEST_P(SetupButtonByScanner, FamilyAndFeaturesDecide) {
    a.SetNumericProperty(naSoftwareScannerFamily, GetParam().family);
    a.SetNumericProperty(naDataTransferSupport, GetParam().transfer);
    a.SetNumericProperty(naAdvancedScannerFeatures, GetParam().features);
    Open(&a);
    EXPECT_EQ(page->SetupButton()->isVisible(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, SetupButtonByScanner,
                         ::testing::Values(SetupShownCase{9, 0x10, 0, true}, SetupShownCase{9, 0, 0x02, true},
                                           SetupShownCase{9, 0x0F, 0x01, false}, SetupShownCase{18, 0x10, 0, false},
                                           SetupShownCase{0x118, 0x10, 0x02, false},
                                           SetupShownCase{24, 0x10, 0, false}, SetupShownCase{26, 0, 2, false},
                                           SetupShownCase{0x109, 0x10, 0, true}));

TEST_F(NetworkPageTest, AddWhileThePollCyclesWizardIsOpenDoesNothing) {
    Open(&a);
    bool addDisabledMeanwhile = false;
    insideWizard = [this, &addDisabledMeanwhile] {
        addDisabledMeanwhile = !page->AddButton()->isEnabled();
        insideWizard = nullptr;
        page->OnAdd();
        page->RunInstallationWizard(true, 0);
    };
    EXPECT_EQ(page->RunInstallationWizard(true, 5), 0);
    ASSERT_EQ(wizards.size(), 1u);
    EXPECT_EQ(wizards[0], std::make_pair(true, 5));
    EXPECT_TRUE(addDisabledMeanwhile);
    EXPECT_TRUE(page->AddButton()->isEnabled());
    EXPECT_EQ(posted, (std::vector<std::string>{frontend::kScannerBusyMessage, frontend::kScannerFreeMessage}));
    // Over: the next one runs, in the network mode for scanner 0.
    page->OnAdd();
    ASSERT_EQ(wizards.size(), 2u);
    EXPECT_EQ(wizards[1], std::make_pair(false, 0));
}

TEST_F(NetworkPageTest, TheWizardsCheckBoxIsWrittenBackAndAnInstallRescans) {
    Open(&a);
    wizardDoNotRun = true;
    wizardInstalled = true;
    page->OnAdd();
    EXPECT_TRUE(page->IsAutoInstallDisabled());
    EXPECT_EQ(posted.back(), frontend::kScannerFreeRescanMessage);
    wizardDoNotRun = false;
    page->RunInstallationWizard(true, 0);
    EXPECT_FALSE(page->IsAutoInstallDisabled());
}

TEST_F(NetworkPageTest, TheFactoryStationQuestionsNoStopsAdd) {
    factory = true;
    Open(&a);
    qln::op::ScriptedPrompt prompt({qln::op::Answer::No});
    qln::op::ScopedOperatorPrompt scope(prompt);
    page->OnAdd();
    EXPECT_TRUE(wizards.empty());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].buttons, qln::op::Buttons::YesNo);
    EXPECT_EQ(prompt.Asked()[0].defaultAnswer, qln::op::Answer::No);
    EXPECT_NE(prompt.Asked()[0].text.find("factory station"), std::string::npos);
    prompt.Push(qln::op::Answer::Yes);
    page->OnAdd();
    EXPECT_EQ(wizards.size(), 1u);
    // The poll cycle's wizard does not run on a factory station at all.
    page->RunInstallationWizard(true, 0);
    EXPECT_EQ(wizards.size(), 1u);
}

TEST_F(NetworkPageTest, OemTypeTwoAddsNothing) {
    page->SetOemType(2);
    Open(&a);
    page->OnAdd();
    page->RunInstallationWizard(true, 0);
    EXPECT_TRUE(wizards.empty());
}

struct SetupResultCase {
    int result;
    std::vector<std::string> posted;
    std::vector<int> commands;
};
class ScannerSetupResults : public NetworkPageTest, public ::testing::WithParamInterface<SetupResultCase> {};

TEST_P(ScannerSetupResults, EachResultPostsItsMessage) {
    Open(&a);
    settingsResult = GetParam().result;
    page->SetupButton()->click();
    EXPECT_EQ(posted, GetParam().posted);
    EXPECT_EQ(commands, GetParam().commands);
}

const std::string kBusy = frontend::kScannerBusyMessage;
const std::string kFree = frontend::kScannerFreeMessage;
const std::string kRescan = frontend::kScannerFreeRescanMessage;
INSTANTIATE_TEST_SUITE_P(Table, ScannerSetupResults,
                         ::testing::Values(SetupResultCase{1, {kBusy, kRescan}, {}},      // OK, changed
                                           SetupResultCase{5, {kBusy, kFree}, {}},        // OK, nothing changed
                                           SetupResultCase{32769, {kBusy, kRescan}, {}},  // host name changed
                                           SetupResultCase{3, {kBusy}, {32800}},          // passwords: Exit
                                           SetupResultCase{2, {kBusy, kFree}, {}}));      // Cancel

TEST_F(NetworkPageTest, RemoveThenOkRunsTheFullRescan) {
    Open(&a);
    removeOk = false;
    page->RemoveButton()->click();
    EXPECT_TRUE(commands.empty());
    removeOk = true;
    page->RemoveButton()->click();
    EXPECT_EQ(commands, std::vector<int>{32811});
}

TEST_F(NetworkPageTest, StoreSharingWritesTheDefaultsAndTheAutostartEntry) {
    InstallServer();
    EXPECT_FALSE(page->StoreSharing("", true)) << "an empty name is refused";
    EXPECT_EQ(networktest::SharingKey("Name"), "<missing>");
    ASSERT_TRUE(page->StoreSharing("HD Scanner A", true));
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
    EXPECT_EQ(networktest::SharingKey("Name"), "HD Scanner A");
    EXPECT_EQ(networktest::SharingKey("Port"), "58170");
    EXPECT_EQ(networktest::SharingKey("DetectionPort"), "58169");
    EXPECT_EQ(networktest::SharingKey("DetectionEnabled"), "1");
    EXPECT_TRUE(lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_EQ(lowlevel::ReadRemoteScanServerAutoStartCommand(), "\"" + (appFolder / "SpanlarRemote").string() + "\"");
    ASSERT_TRUE(page->StoreSharing("HD Scanner A", false));
    EXPECT_EQ(networktest::SharingKey("Enabled"), "0");
    EXPECT_FALSE(lowlevel::IsRemoteScanServerAutoStart());
}

struct PortCase {
    std::string written, kept;
};
class SharingPortWriteBack : public NetworkPageTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SharingPortWriteBack, APortThatIsNoPortBecomesTheDefault) {
    settings_test::WriteFile(lowlevel::GetSettingsIniPath(),
                             "[SharedScanner]\nPort=" + GetParam().written + "\nDetectionPort=6000\nDetectionEnabled=0\n");
    ASSERT_TRUE(page->StoreSharing("HD Scanner A", true));
    EXPECT_EQ(networktest::SharingKey("Port"), GetParam().kept);
    EXPECT_EQ(networktest::SharingKey("DetectionPort"), "6000");
    EXPECT_EQ(networktest::SharingKey("DetectionEnabled"), "0");
}

INSTANTIATE_TEST_SUITE_P(Table, SharingPortWriteBack,
                         ::testing::Values(PortCase{"1234", "1234"}, PortCase{"abc", "58170"},
                                           PortCase{"70000", "58170"}, PortCase{"0", "58170"},
                                           PortCase{" 4711", "4711"}));

TEST_F(NetworkPageTest, SharingAndUnsharingThroughTheBox) {
    InstallServer();
    Open(&a);
    EXPECT_FALSE(page->AdvancedButton()->isEnabled());
    page->ShareBox()->click();
    ASSERT_TRUE(ServerStarted());
    const int pid = ServerPid();
    EXPECT_TRUE(lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_TRUE(page->AdvancedButton()->isEnabled());
    // "Advanced..." starts it again: the running one takes it over.
    page->AdvancedButton()->click();
    EXPECT_TRUE(traytest::Eventually([&] { return fs::exists(records / "SpanlarRemote.handovers"); }, 5000));
    EXPECT_EQ(ServerPid(), pid);
    page->ShareBox()->click();
    EXPECT_TRUE(fs::exists(records / "SpanlarRemote.quits")) << "asked to quit";
    EXPECT_FALSE(plat::ProcessAlive(static_cast<uint32_t>(pid)));
    EXPECT_FALSE(lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_EQ(networktest::SharingKey("Enabled"), "0");
    EXPECT_FALSE(page->AdvancedButton()->isEnabled());
}

TEST_F(NetworkPageTest, CancelAfterAChangeRestoresTheSavedSharing) {
    InstallServer();
    Share("HD Scanner A", true);
    Open(&a);
    ASSERT_TRUE(ServerStarted());
    page->ShareBox()->click();  // unshared
    EXPECT_EQ(networktest::SharingKey("Enabled"), "0");
    EXPECT_FALSE(ServerAlive());
    page->OnCancel();
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
    EXPECT_EQ(networktest::SharingKey("Name"), "HD Scanner A");
    EXPECT_TRUE(page->ShareBox()->isChecked());
    EXPECT_TRUE(ServerStarted());
    EXPECT_TRUE(lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_FALSE(page->IsModified());
}

TEST_F(NetworkPageTest, ApplyMakesTheNewSharingTheOneCancelReturnsTo) {
    Open(&a);
    page->ShareBox()->click();
    page->OnApply();
    EXPECT_EQ(page->SavedSharing().name, "HD Scanner A");
    EXPECT_TRUE(page->SavedSharing().shared);
    page->OnCancel();
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
}

TEST_F(NetworkPageTest, CancelWithoutASavedNameTurnsTheSharingOff) {
    Open(&b);
    page->ShareBox()->click();
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
    page->OnCancel();
    EXPECT_EQ(networktest::SharingKey("Enabled"), "0");
    EXPECT_FALSE(page->ShareBox()->isChecked());
}

TEST_F(NetworkPageTest, AMissingServerStillWritesTheSharingAndStartsNothing) {
    Open(&a);
    page->ShareBox()->click();
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
    EXPECT_EQ(networktest::SharingKey("Name"), "HD Scanner A");
    EXPECT_EQ(page->StartedServer(), 0);
    EXPECT_FALSE(fs::exists(records / "SpanlarRemote.args"));
    EXPECT_FALSE(page->AdvancedButton()->isEnabled());
    page->AdvancedButton()->setEnabled(true);
    page->AdvancedButton()->click();  // nothing to start
    EXPECT_FALSE(fs::exists(records / "SpanlarRemote.args"));
}

TEST_F(NetworkPageTest, AServerThisPageStartedIsEndedByItsIdWhenItDoesNotQuit) {
    InstallServer();
    std::ofstream(records / "SpanlarRemote.stubborn") << "";
    Open(&a);
    page->ShareBox()->click();
    ASSERT_TRUE(ServerStarted());
    const int pid = ServerPid();
    EXPECT_EQ(page->StartedServer(), pid);
    const uint64_t before = plat::TickCount64();
    page->ShareBox()->click();
    EXPECT_GE(plat::TickCount64() - before, 500u) << "the quit request's wait";
    EXPECT_TRUE(fs::exists(records / "SpanlarRemote.quits")) << "asked first";
    EXPECT_TRUE(traytest::Eventually([&] { return !plat::ProcessAlive(static_cast<uint32_t>(pid)); }, 2000));
    EXPECT_EQ(page->StartedServer(), 0);
}

TEST_F(NetworkPageTest, AServerStartedElsewhereThatDoesNotQuitIsLeftRunning) {
    InstallServer();
    std::ofstream(records / "SpanlarRemote.stubborn") << "";
    Share("HD Scanner A", true);
    const int pid = StartServerByHand();
    Open(&a);
    EXPECT_EQ(page->StartedServer(), 0);
    page->ShareBox()->click();
    EXPECT_TRUE(plat::ProcessAlive(static_cast<uint32_t>(pid)));
    EXPECT_EQ(networktest::SharingKey("Enabled"), "0");
}

TEST_F(NetworkPageTest, AnAutostartFolderThatCannotBeWrittenLeavesTheSharingWritten) {
    // The autostart folder's place is taken by a file.
    const fs::path folder = lowlevel::GetRemoteScanServerAutoStartPath().parent_path();
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder";
    Open(&a);
    page->ShareBox()->click();
    EXPECT_EQ(networktest::SharingKey("Enabled"), "1");
    EXPECT_FALSE(lowlevel::IsRemoteScanServerAutoStart());
    EXPECT_TRUE(page->ShareBox()->isChecked());
}

// The page as the user sees it; saved under the build's "screenshots" folder.
struct ShotCase {
    const char* name;
    int scanner;  // 1 local, 3 network
    bool shared, asleep;
};
class NetworkPageScreenshot : public NetworkPageTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(NetworkPageScreenshot, Screenshot) {
    if (GetParam().shared)
        Share("HD Scanner A", true);
    asleep = GetParam().asleep;
    Open(GetParam().scanner == 1 ? &a : &net);
    page->Refresh();
    QCoreApplication::processEvents();
    const QPixmap shot = page->grab();
    EXPECT_FALSE(shot.toImage().isNull());
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString folder = QString::fromUtf8(bin) + "/screenshots";
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/spanlar-network-" + GetParam().name + "-" + QGuiApplication::platformName() +
                              ".png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, NetworkPageScreenshot,
                         ::testing::Values(ShotCase{"local-shared", 1, true, false},
                                           ShotCase{"local-not-shared", 1, false, false},
                                           ShotCase{"network-scanner", 3, false, false},
                                           ShotCase{"asleep", 1, false, true}),
                         [](const ::testing::TestParamInfo<ShotCase>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

}  // namespace
}  // namespace qln::spanlar
