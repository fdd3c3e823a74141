// The menus' commands with a scanner: one network scanner of the stand-in
// library, number 100, and stand-ins copied in as the companion programs
// (the service program, the raw dump and support-package programs, a
// one-touch application).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/registry_layout.h"
#include "operator/OperatorPrompt.h"
#include "platform/registry.h"
#include "settings_test_support.h"
#include "tray_test_support.h"
#include "spanlar/PowerState.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/TrayDlg.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;
namespace fs = std::filesystem;
namespace reg = plat::registry;

QApplication& App() { return traytest::TestApp("menu_scanner_test"); }

// Enumeration gives scanner 100, reported as not open, on the call with first set, and -117 on
// each later call, so a full listing holds exactly one scanner.
class OneScanner : public InquiringFakeScanner {
public:
    int GetNextScanner(int* id, int* isOpen, int first) override {
        if (!first)
            return -117;
        *id = 100;
        *isOpen = 0;
        return 0;
    }
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override {
        // Counts just the reads with data type 0x80 and qualifier 0, then passes every read on
        // unchanged. The counter is atomic so that a test can load it while another thread reads.
        if (dataType == 0x80 && qualifier == 0)
            ++statusReads;
        return InquiringFakeScanner::Read(h, buffer, length, dataType, qualifier, received);
    }
    std::atomic<int> statusReads{0};
};


class MenuScanner : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        traytest::ResetPowerState();
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        appFolder = root.path("opt/qln");
        records = root.path("records");
        fs::create_directories(appFolder);
        fs::create_directories(records);
        ::setenv("QLN_COMPANION_RECORDS", records.c_str(), 1);
        // The unnamed value of the application key points to a file in appFolder, the same folder
        // Install() copies the companions into. The file itself needs no real content, so one byte
        // is written.
        reg::SetString(settings_test::kHklm, settings_test::kTestAppKey, settings_test::kView32, "",
                       (appFolder / "Spanlar").string());
        std::ofstream(appFolder / "Spanlar") << "x";
    }
    void TearDown() override {
        // The window goes first, while the fake scanner is still installed. The fake is
        // uninstalled next, before the scanner member it points to is destroyed.
        window.reset();
        InstallFakeScanner(nullptr);
        // A companion can outlive its test, as the 60 s Rawtap does. PidOf() gives -1 when there
        // is no pid, and the check for a positive number matters: kill() with -1 would signal
        // every process the user may signal, and with 0 the test's own process group.
        for (const char* name : {"Rawtap", "Pellam", "FidelloServiceGui", "OneTouchApp"})
            if (const int pid = PidOf(name); pid > 0)
                ::kill(pid, SIGKILL);
        qln::op::SetOperatorPrompt(nullptr);
        power::SetSystemSuspended(false);
    }
    void Install(const std::string& name, int runMs) {
        fs::copy_file(QLN_COMPANION_STANDIN, appFolder / name, fs::copy_options::overwrite_existing);
        std::ofstream(records / (name + ".ms")) << runMs;
    }
    CTrayDlg& Make() {
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = 1;
        s.detectUsbScanner = [] { return 0; };
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", 1, true), std::move(s));
        window->SetStartIconic(true);
        EXPECT_TRUE(window->Create());
        EXPECT_TRUE(Eventually([&] { return window->Reader()->GetScannerList(false) != nullptr; }));
        // The waits above may have queued more rescans: the selection is
        // taken from the list that stays.
        CScannerList* last = nullptr;
        // Succeeds only when two looks 200 ms apart find the same list and no rebuild is running.
        // The first look can't pass, because last is still null.
        EXPECT_TRUE(Eventually([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            CScannerList* now = window->Reader()->GetScannerList(false);
            const bool same = now && now == last && !window->Reader()->IsRebuilding();
            last = now;
            return same;
        }));
        // Background polls could rebuild the list under the selection (the
        // poll cycle refills the selector then): the commands here run with
        // the reads paused.
        window->Reader()->Pause();
        window->FillScannerSelector(-1, true);
        EXPECT_NE(window->SelectedScanner(), nullptr);
        window->Apps().Refresh();
        return *window;
    }
    std::string Record(const std::string& name) { return settings_test::ReadFile(records / (name + ".args")); }
    // A record starting with "pid 4242" gives 4242: the first four characters are skipped and stoi
    // stops at the line end. Any other start gives -1.
    int PidOf(const std::string& name) {
        const std::string a = Record(name);
        return a.rfind("pid ", 0) == 0 ? std::stoi(a.substr(4)) : -1;
    }
    // Waits up to 10 s for the companion's record, then returns its lines without the pid line,
    // one argument per line. "pid 4242", "Spanlar", "100" becomes {"Spanlar", "100"}.
    std::vector<std::string> ArgsOf(const std::string& name) {
        EXPECT_TRUE(Eventually([&] { return fs::exists(records / (name + ".args")); }, 10000)) << name;
        std::vector<std::string> lines;
        std::istringstream in(Record(name));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("pid ", 0) != 0)
                lines.push_back(l);
        return lines;
    }
    // Drives the export by calling its tick directly until it ends or the time is up. The outcome
    // isn't reported, so a test that depends on the end checks IsExporting() itself.
    void RunExport(int ms = 20000) {
        Eventually(
            [&] {
                if (window->IsExporting())
                    window->OnExportTick();
                return !window->IsExporting();
            },
            ms);
    }

    settings_test::FreshRoot root;
    OneScanner scanner;
    fs::path appFolder, records;
    std::unique_ptr<CTrayDlg> window;
};

TEST_F(MenuScanner, ServiceTwicePassesTheScannerNumberOnceEachTime) {
    Install("FidelloServiceGui", 300);
    CTrayDlg& w = Make();
    for (int round = 0; round < 2; ++round) {
        // Without this, ArgsOf() in the second round would find the first round's record and
        // return before the new program had written its own.
        fs::remove(records / "FidelloServiceGui.args");
        w.StartServiceProgram();
        EXPECT_EQ(ArgsOf("FidelloServiceGui"), (std::vector<std::string>{"Spanlar", "100"}));
        EXPECT_FALSE(w.isEnabled());
        EXPECT_TRUE(w.IsTimerRunning(kTimerService));
        // The window stays disabled until the watch notices that the 300 ms program has ended; the
        // watch then stops its own timer.
        ASSERT_TRUE(Eventually([&] {
            w.OnServiceWatch();
            return !w.IsTimerRunning(kTimerService);
        }));
        EXPECT_TRUE(w.isEnabled());
    }
}

TEST_F(MenuScanner, ExportRunsTheRawDumpThenTheSupportPackage) {
    Install("Rawtap", 300);
    Install("Pellam", 300);
    CTrayDlg& w = Make();
    // The space in the folder name tests the quoting: the path is quoted in the parameter string,
    // yet must reach the program as a single argument without quotes.
    const fs::path out = root.path("my export");
    fs::create_directories(out);
    w.browseFolder = [&] { return out.string(); };
    w.ExportServicePackage();
    EXPECT_EQ(ArgsOf("Rawtap"), (std::vector<std::string>{"100", "/EXPORT", "/SAVEPATH", out.string()}));
    EXPECT_EQ(w.Apps()[CQlnAppInfo::kRawtap].parameters, " \"100\" /EXPORT /SAVEPATH \"" + out.string() + "\"");
    RunExport();
    EXPECT_EQ(ArgsOf("Pellam"), (std::vector<std::string>{(appFolder / "Pellam.xml").string(),
                                                          (out / "Support.zip").string()}));
    EXPECT_TRUE(w.Apps()[CQlnAppInfo::kRawtap].parameters.empty());
    EXPECT_FALSE(w.IsExporting());
    EXPECT_EQ(w.ExportDialog(), nullptr);
    // Polling may come back a little after the export ends, so this waits for it.
    EXPECT_TRUE(Eventually([&] { return w.PollingEnabled(); }));
}

TEST_F(MenuScanner, ARawDumpStillRunningAfter120sIsLoggedAndTheExportGoesOn) {
    Install("Rawtap", 60000);
    Install("Pellam", 100);
    CTrayDlg& w = Make();
    uint64_t now = 1000;
    // The export's clock is moved by hand, so the 120 s limit is tested without waiting.
    w.exportClockMs = [&] { return now; };
    w.browseFolder = [&] { return root.path("out").string(); };
    w.ExportServicePackage();
    ASSERT_GT(ArgsOf("Rawtap").size(), 0u);
    // The clock goes from 1000 to 120000, which is 119 s after the start and still inside the
    // limit, so Pellam must not have started.
    now += 119000;
    w.OnExportTick();
    EXPECT_FALSE(fs::exists(records / "Pellam.args"));
    // Now 130 s have passed. Rawtap is still running, and the tick must go on to Pellam anyway.
    now += 11000;
    w.OnExportTick();
    EXPECT_EQ(ArgsOf("Pellam").size(), 2u);
    const std::string log = settings_test::ReadFile(
        qln::lowlevel::GetErrorLogFilePath(qln::lowlevel::GetInstalledProductInfo().oemType));
    EXPECT_NE(log.find("without a finished raw dump"), std::string::npos) << log;
    // Ends the export while the local now, which the clock refers to, still exists; the window
    // lives on until TearDown().
    RunExport();
}

TEST_F(MenuScanner, AButtonPressStartsTheChosenApplication) {
    // An application with a window: it answers on the instance socket the
    // start looks for (named as the one-touch records name their programs),
    // which ends the start's wait; it runs until the test ends it.
    Install("OneTouchApp", 10000);
    std::ofstream(records / "OneTouchApp.answers") << "OneTouchApp.EXE\n";
    const std::string sub = std::string(qln::lowlevel::kAppsKey) + "studio";
    reg::CreateKey(settings_test::kHklm, sub);
    reg::SetString(settings_test::kHklm, sub, settings_test::kView32, "fullpath", (appFolder / "OneTouchApp").string());
    reg::SetDword(settings_test::kHklm, sub, settings_test::kView32, "msgid", 0);
    reg::SetString(settings_test::kHklm, sub, settings_test::kView32, "title", "Scan Studio");
    reg::SetString(settings_test::kHklm, sub, settings_test::kView32, "ScanCommand", "-scan \"to file\"");
    CTrayDlg& w = Make();
    // The user's choice for the scan event, as the One-Touch page keeps it.
    qln::lowlevel::ButtonEventCommands choice = qln::lowlevel::ReadButtonEventCommands();
    // The choice names the application by its "title" value. The other events keep what was read.
    choice.scanEvent = "Scan Studio";
    qln::lowlevel::WriteButtonEventCommands(choice);
    w.Reader()->QueueButtonEvent(100, 35);
    // The scanner number comes first as its own argument, followed by ScanCommand split with its
    // quotes respected, so "to file" stays whole.
    EXPECT_EQ(ArgsOf("OneTouchApp"), (std::vector<std::string>{"/SPANLAR:100", "-scan", "to file"}));
}

TEST_F(MenuScanner, TheScannerCheckReadsTheDeviceTheReaderListsNowUnderTheSelectedNumber) {
    Make();
    CScannerList* before = window->Reader()->GetScannerList(false);
    ASSERT_NE(before, nullptr);
    // A rescan of the reader frees the list and the device the selection
    // took 15 s before the check.
    window->Reader()->GetScannerList(true);
    // A different list pointer with one entry shows that the rescan has replaced the list the
    // selection came from.
    ASSERT_TRUE(Eventually([&] {
        CScannerList* now = window->Reader()->GetScannerList(false);
        return now && now != before && now->Count() == 1;
    }));
    CScannerDevice* listed = window->ListedScanner(100);
    ASSERT_NE(listed, nullptr);
    listed->SetNumericProperty(naGeneration, 7);  // a scanner whose status is read
    // Listing may already have read the status, so the check is measured from this count. Make()
    // paused the reader, which keeps background polls out of it.
    const int reads = scanner.statusReads.load();
    window->RunScannerCheck();
    EXPECT_EQ(scanner.statusReads.load(), reads + 1);
}

TEST_F(MenuScanner, TheListedScannerIsFoundByItsNumberOnly) {
    Make();
    EXPECT_NE(window->ListedScanner(100), nullptr);
    // An unknown number or 0 must give null, with no falling back to the only scanner listed.
    EXPECT_EQ(window->ListedScanner(101), nullptr);
    EXPECT_EQ(window->ListedScanner(0), nullptr);
}

}  // namespace
