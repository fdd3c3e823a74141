// The main window over the supervision, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "emulator_client.h"
#include "fake_scan_library.h"
#include "main_window.h"
#include "child_output_lines.h"
#include "child_process_support.h"
#include "planted_module.h"
#include "platform/profile_ini.h"
#include "remote/display.h"
#include "remote/server_app.h"
#include "qln_test_root.h"

namespace {

using namespace qln::remote;

// The application of the tests, ended after the last test and before the
// process's exit handlers (Qt's own clean-up of icons and fonts runs in it).
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QApplication& App() {
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

struct WindowRig {
    explicit WindowRig(const std::string& iniText, int oem = 0, const std::string& name = "FAKE SCANNER") {
        App();
        remotetest::ResetFake();
        ini = root.sub("Settings.ini");
        std::ofstream(ini) << iniText;
        shared = std::make_unique<ScanServerShared>(remotetest::FakeEntries());
        CBroadCastThread::Options o;
        o.iniPath = ini;
        o.bindAddress = "127.0.0.2";
        o.hostName = [] { return std::string("H"); };
        responder = std::make_unique<CBroadCastThread>(o);
        supervisor = std::make_unique<CServerSupervisor>(*shared, *responder, ini, oem, name,
                                                         std::vector<AccessList::Adapter>{});
        window = std::make_unique<CRemoteScanServerDlg>(*supervisor, [this](const QString&) { return answer; });
    }
    void TickUntilRunning() {
        for (int i = 0; i < 2000; ++i) {
            window->Tick();
            if (supervisor->Listener() && supervisor->Listener()->GetState() == ThreadState::Running) {
                window->Tick();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "listener did not run";
    }
    plat::testing::TempRoot root;
    std::string ini;
    bool answer = false;
    std::unique_ptr<ScanServerShared> shared;
    std::unique_ptr<CBroadCastThread> responder;
    std::unique_ptr<CServerSupervisor> supervisor;
    std::unique_ptr<CRemoteScanServerDlg> window;
};

const char kSharing[] = "[SharedScanner]\nName=FAKE SCANNER\nPort=0\nEnabled=1\nDetectionEnabled=0\nDetectionPort=0\n";

TEST(RemoteWindow, ShowsStatusClientsAndTheHolder) {
    WindowRig rig(kSharing);
    EXPECT_FALSE(rig.window->applyButton()->isEnabled());
    EXPECT_FALSE(rig.window->detectionCheck()->isChecked());
    EXPECT_FALSE(rig.window->detectionPortSpin()->isEnabled());
    rig.window->Tick();
    EXPECT_EQ(rig.window->statusEdit()->text(), "No shared scanner");
    rig.TickUntilRunning();
    EXPECT_EQ(rig.window->statusEdit()->text(), "Running");
    EXPECT_EQ(rig.window->nameEdit()->text(), "FAKE SCANNER");
    EXPECT_TRUE(rig.window->stopButton()->isEnabled());  // Stop ends the sharing that runs
    emutest::TestClient a(rig.supervisor->Listener()->BoundPort());
    ASSERT_EQ(a.Exchange(emutest::Reserve()).result, 0);
    for (int i = 0; i < 2000 && rig.window->clientList()->count() == 0; ++i) {
        rig.window->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(rig.window->clientList()->count(), 1);
    EXPECT_TRUE(rig.window->clientList()->item(0)->text().endsWith(" *"));
    EXPECT_EQ(rig.window->timer().interval(), 1000);
}

// Shared as "*" (the first scanner found), the window names the scanner the
// listener found; on a plain installation (OEM type 0, what a package install
// is) the port and detection controls are enabled, and Stop while sharing.
// A screenshot of the window at the running scale (QT_SCALE_FACTOR; ctest
// runs this test at 1 and at 2) lands in the build folder, checked for the
// icon, the name and the enabled Stop.
TEST(RemoteWindow, SharedScannerNamedStopEnabledScreenshot) {
    const char ini[] = "[SharedScanner]\nName=*\nPort=0\nEnabled=1\nDetectionEnabled=1\nDetectionPort=0\n";
    WindowRig rig(ini, 0, "*");
    remotetest::Fake().displayName = "WIDE SCANNER 44";
    rig.TickUntilRunning();
    EXPECT_EQ(rig.window->nameEdit()->text(), "WIDE SCANNER 44");
    EXPECT_TRUE(rig.window->stopButton()->isEnabled());
    EXPECT_TRUE(rig.window->portSpin()->isEnabled());
    EXPECT_TRUE(rig.window->detectionCheck()->isEnabled());
    EXPECT_FALSE(rig.window->windowIcon().isNull());
    rig.window->show();
    QApplication::processEvents();
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
    const QPixmap shot = rig.window->grab();
    EXPECT_DOUBLE_EQ(shot.devicePixelRatio(), scale);
    EXPECT_GE(shot.width(), static_cast<int>(rig.window->width() * scale));
    // The name is shown whole: its edit is wide enough for its text.
    EXPECT_GE(rig.window->nameEdit()->width(),
              rig.window->nameEdit()->fontMetrics().horizontalAdvance(rig.window->nameEdit()->text()));
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString folder = QString::fromUtf8(bin) + "/screenshots";
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/spanlar-remote@" + QString::number(scale) + ".png"));
    }
    rig.window->hide();
}

// Started with a translated catalogue, the window shows the translated
// labels, status texts and client entries.
TEST(RemoteWindow, TextsComeFromTheLanguageCatalogue) {
    plat::testing::TempRoot langRoot;
    const std::filesystem::path folder = langRoot.sub("prog");
    std::filesystem::create_directories(folder / "Language");
    std::ofstream(folder / "Language" / "SpanlarRemoteRes.de.lng")
        << kLanguageCatalogueMagic << "\t" << kProgramFileVersion << "\tde\n"
        << "105\tLäuft\n107\tKein freigegebener Scanner\n134\t%1!s! (reserviert)\n"
        << "10201\tFreigegebener Scanner:\n10202\tZustand:\n10204\tAutomatische Erkennung\n"
        << "10205\tErkennung einschalten\n10207\tVerbindungen\n10208\tAnhalten\n10211\tÜbernehmen\n";
    ASSERT_TRUE(LoadProgramLanguage(folder, "de-DE").inUse);
    struct Reset {
        ~Reset() { ResetProgramLanguage(); }
    } reset;
    WindowRig rig(kSharing);
    QStringList texts;
    for (const QLabel* l : rig.window->findChildren<QLabel*>())
        texts << l->text();
    for (const QGroupBox* g : rig.window->findChildren<QGroupBox*>())
        texts << g->title();
    for (const QAbstractButton* b : rig.window->findChildren<QAbstractButton*>())
        texts << b->text();
    for (const char* t : {"Freigegebener Scanner:", "Zustand:", "Automatische Erkennung", "Erkennung einschalten",
                          "Verbindungen", "Anhalten", "Übernehmen"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t << " in " << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Scanning network port:")) << "untranslated: English";
    EXPECT_FALSE(texts.contains("Shared scanner:"));
    EXPECT_EQ(rig.window->stopButton()->text(), QString::fromUtf8("Anhalten"));
    rig.window->Tick();
    EXPECT_EQ(rig.window->statusEdit()->text(), QString::fromUtf8("Kein freigegebener Scanner"));
    rig.TickUntilRunning();
    EXPECT_EQ(rig.window->statusEdit()->text(), QString::fromUtf8("Läuft"));
    emutest::TestClient a(rig.supervisor->Listener()->BoundPort());
    ASSERT_EQ(a.Exchange(emutest::Reserve()).result, 0);
    for (int i = 0; i < 2000 && rig.window->clientList()->count() == 0; ++i) {
        rig.window->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(rig.window->clientList()->count(), 1);
    EXPECT_TRUE(rig.window->clientList()->item(0)->text().endsWith(" (reserviert)"))
        << rig.window->clientList()->item(0)->text().toStdString();
}

// The program itself, started without a display and without a shared scanner
// in Settings.ini: the message goes to the log and the program ends with a
// non-zero code instead of waiting on a box nobody can answer.
TEST(RemoteProgram, HeadlessStartWithoutASharedScannerEndsInsteadOfWaiting) {
    const ServerPaths paths = ServerPaths::Installed();
    std::filesystem::create_directories(paths.settingsIni.parent_path());
    std::ofstream(paths.settingsIni) << "[SharedScanner]\nEnabled=1\nPort=0\n";
    std::ofstream(paths.logFile).flush();  // logging on
    for (const char* platform : {"offscreen", ""}) {
        SCOPED_TRACE(*platform ? "offscreen platform" : "no display at all");
        int done[2];
        ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(done[1], 3);  // held open until the program ends
            if (*platform)
                ::setenv("QT_QPA_PLATFORM", platform, 1);
            else
                ::unsetenv("QT_QPA_PLATFORM");
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execl(QLN_REMOTE_PROGRAM, QLN_REMOTE_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(done[1]);
        // The end of the program closes the pipe; a program that waits on a box
        // never does (the bound is far beyond a start, also under ASan on a
        // loaded machine).
        char c = 0;
        const bool ended = !plat::testing::ReadByte(done[0], c, 240000);
        ::close(done[0]);
        if (!ended)
            ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(ended) << "the program waited for an answer";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kExitNobodyToAsk);
    }
    std::ifstream in(paths.logFile);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("No shared scanners found. Please share one first. Exiting..."), std::string::npos) << log;
}

// The program loads the scanner library from its own folder only where
// nobody but root and the user can have put it: a library planted in a
// program folder that others may write is refused and none of its code runs
// (the start fails: there is no library); from the same folder with safe
// rights the same file is loaded, so the program does reach the load.
TEST(RemoteProgram, APlantedScannerLibraryInAnOpenProgramFolderIsRefused) {
    namespace fs = std::filesystem;
    // The program's data folder as this test program sees it (kept for the
    // process), so a scratch folder of its own must leave QLN_ROOT alone.
    const char* given = std::getenv("QLN_ROOT");
    const std::string keptRoot = given ? given : "";
    plat::testing::TempRoot root;
    if (given)
        ::setenv("QLN_ROOT", keptRoot.c_str(), 1);
    else
        ::unsetenv("QLN_ROOT");
    const ServerPaths paths = ServerPaths::Installed();
    fs::create_directories(paths.settingsIni.parent_path());
    std::string before;
    if (std::ifstream in(paths.settingsIni); in)
        before.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(paths.settingsIni) << "[SharedScanner]\nEnabled=1\nPort=0\nName=PLANTED\n";
    plat::testing::CPlantedModule planted(root.sub("mark"));
    const std::string folder = root.sub("program") + "/";
    fs::create_directories(folder);
    std::error_code ec;
    fs::create_hard_link(QLN_REMOTE_PROGRAM, folder + "SpanlarRemote", ec);
    if (ec)
        fs::copy_file(QLN_REMOTE_PROGRAM, folder + "SpanlarRemote");
    plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, folder + "libQlnLowLevel64.so");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const mode_t mode : {0777, 0755}) {
        ::chmod(folder.c_str(), mode);
        std::vector<std::string> lines;
        const int status = plat::testing::RunReadingLines({folder + "SpanlarRemote"}, 240000,
                                                          [&](const std::string& text) { lines.push_back(text); });
        EXPECT_NE(status, 0) << mode;
        EXPECT_EQ(planted.Ran(), mode == 0755) << mode << ::testing::PrintToString(lines);
    }
    ::chmod(folder.c_str(), 0755);
    std::ofstream(paths.settingsIni, std::ios::trunc) << before;
}

TEST(RemoteDisplay, HeadlessOnlyWithoutAnyDisplayOrChosenPlatform) {
    const struct {
        const char *qpa, *display, *wayland, *expected;
    } cases[] = {{"", "", "", "offscreen"},     {"", ":0", "", ""},        {"", "", "wayland-0", ""},
                 {"xcb", "", "", ""},           {"offscreen", "", "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(HeadlessPlatform(c.qpa, c.display, c.wayland), c.expected) << c.qpa << "|" << c.display;
    for (const char* p : {"offscreen", "minimal", "minimalegl", ""})
        EXPECT_FALSE(PlatformCanAskUser(p)) << p;
    for (const char* p : {"xcb", "wayland", "eglfs"})
        EXPECT_TRUE(PlatformCanAskUser(p)) << p;
}

TEST(RemoteWindow, OemEditionDisablesThePortsAndDetection) {
    WindowRig rig(kSharing, 2);
    EXPECT_FALSE(rig.window->portSpin()->isEnabled());
    EXPECT_FALSE(rig.window->detectionPortSpin()->isEnabled());
    EXPECT_FALSE(rig.window->detectionCheck()->isEnabled());
}

TEST(RemoteWindow, ChangesEnableApplyWhichSavesThem) {
    WindowRig rig(kSharing);
    rig.window->detectionCheck()->click();
    EXPECT_TRUE(rig.window->detectionPortSpin()->isEnabled());
    EXPECT_TRUE(rig.window->applyButton()->isEnabled());
    rig.window->detectionPortSpin()->setValue(50123);
    rig.window->applyButton()->click();
    EXPECT_FALSE(rig.window->applyButton()->isEnabled());
    EXPECT_EQ(plat::ini::GetInt("SharedScanner", "DetectionPort", 0, rig.ini), 50123);
    EXPECT_EQ(plat::ini::GetInt("SharedScanner", "DetectionEnabled", 0, rig.ini), 1);
}

TEST(RemoteWindow, StopAsksAndEndsSharingOnlyOnYes) {
    WindowRig rig(kSharing);
    rig.TickUntilRunning();
    rig.answer = false;
    rig.window->stopButton()->setEnabled(true);
    rig.window->stopButton()->click();
    EXPECT_FALSE(rig.window->ShutDown());
    rig.answer = true;
    rig.window->stopButton()->click();
    EXPECT_TRUE(rig.window->ShutDown());
    EXPECT_EQ(plat::ini::GetInt("SharedScanner", "Enabled", 1, rig.ini), 0);
}

TEST(RemoteWindow, AboutBoxShowsProductVersionAndFileVersion) {
    App();
    const AboutTexts texts = MakeAboutTexts("Spanlar Remote", "5.1.2", "1.0.0.9");
    CAboutDlg about(texts);
    EXPECT_EQ(about.windowTitle().toStdString(), "About Spanlar Remote");
    EXPECT_EQ(about.productLabel()->text().toStdString(), "Spanlar Remote Version 5.1.2");
    EXPECT_EQ(about.fileVersionLabel()->text().toStdString(), "1.0.0.9");
}

}  // namespace
