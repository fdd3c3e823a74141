// The application object in this process: the command-line rule, the tray
// window's style by brand, the language step and "/CreateLink".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "lowlevel/settings/data_folders.h"
#include "operator/OperatorPrompt.h"
#include "platform/folders.h"
#include "qln_version.h"
#include "frontend/single_instance.h"
#include "spanlar/AppConstants.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/SpanlarApp.h"
#include "spanlar_test_support.h"

using namespace qln::spanlar;
using spanlar_test::fs::path;
namespace fs = std::filesystem;

namespace {

struct NoWindows : ITrayWindowFactory {
    std::unique_ptr<ITrayWindow> CreateTrayWindow(const TrayWindowStart&) override {
        ++created;
        return nullptr;
    }
    int RunEventLoop() override { return 0; }
    void QuitEventLoop() override {}
    int created = 0;
};

TEST(StartSwitches, OnlyTheVeryStartOfTheCommandLineCounts) {
    struct Case {
        const char* line;
        StartSwitch sw;
        bool iconic;
    } cases[] = {
        {"/errorlist", StartSwitch::ErrorList, false},  {"/ERRORLISTX", StartSwitch::ErrorList, false},
        {"/Kill", StartSwitch::Kill, false},            {"/kill now", StartSwitch::Kill, false},
        {"/Restart", StartSwitch::Restart, false},      {"/createLINK", StartSwitch::CreateLink, false},
        {"-i", StartSwitch::Normal, true},              {"-Ixyz", StartSwitch::Normal, true},
        {"/Iconic", StartSwitch::Normal, true},         {"/iconicx", StartSwitch::Normal, true},
        {"x /Kill", StartSwitch::Normal, false},        {" /Kill", StartSwitch::Normal, false},
        {"", StartSwitch::Normal, false},               {"/Kil", StartSwitch::Normal, false},
        {"-", StartSwitch::Normal, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStartSwitch(c.line), c.sw) << c.line;
        EXPECT_EQ(IsIconicStart(c.line), c.iconic) << c.line;
    }
}

TEST(StartSwitches, TheArgumentsAreJoinedByBlanks) {
    const char* argv[] = {"/usr/bin/Spanlar", "/kill", "now"};
    EXPECT_EQ(CommandLineText(3, argv), "/kill now");
    EXPECT_EQ(CommandLineText(1, argv), "");
}

TEST(TrayWindowStyle, BrandsTwoAndFiveStayOnTopAndStartHiddenWhenIconic) {
    struct Case {
        int oem;
        bool iconic;
        int brand;
        bool hidden, top;
    } cases[] = {
        {0, true, 0, false, false}, {1, true, 1, false, false}, {3, true, 3, false, false},
        {4, true, 4, false, false}, {2, true, 2, true, true},   {5, true, 5, true, true},
        {2, false, 2, false, true}, {5, false, 5, false, true}, {9, true, 2, true, true},
        {-1, false, 2, false, true}, {0, false, 0, false, false},
    };
    for (const Case& c : cases) {
        const TrayWindowStart s = MakeTrayWindowStart("Spanlar", BrandIndexOf(c.oem), c.iconic);
        EXPECT_EQ(s.brandIndex, c.brand) << c.oem;
        EXPECT_EQ(s.createdHidden, c.hidden) << c.oem << " " << c.iconic;
        EXPECT_EQ(s.staysOnTop, c.top) << c.oem;
        EXPECT_TRUE(s.inTaskBar);
        EXPECT_EQ(s.startIconic, c.iconic);
        EXPECT_EQ(s.title, "Spanlar");
    }
}

class StartUp : public ::testing::Test {
protected:
    StartUp() : scoped(prompt) {
        program = fs::path(plat::CommonAppDataFolder()).parent_path() / "program";
        fs::create_directories(program / "Language");
    }
    void WriteCatalogue(const std::string& version, const std::string& text) {
        std::ofstream(program / "Language" / "SpanlarRes.de.lng")
            << "SPANLARRES-CATALOGUE\t" << version << "\tde\n13\tDie Sprachdatei passt nicht.\n" << text;
    }
    // Runs the language step and ends at "/CreateLink".
    CSpanlarApp& Start(const char* line = "/CreateLink") {
        SpanlarStartOptions o;
        o.programFolder = program;
        o.libraryFolder = program;
        o.languageCode = "de-DE";
        o.instanceFolder = program / "run";
        app = std::make_unique<CSpanlarApp>(windows, o);
        EXPECT_FALSE(app->InitInstance(line));
        return *app;
    }
    // Blocks of the error log with that error ("57-13").
    int ErrorLogBlocks(const std::string& error) {
        const std::string text = spanlar_test::ReadAll(qln::lowlevel::GetErrorLogFilePath(0));
        const std::string line = "Error       : " + error + "\n";
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    spanlar_test::InstalledRoot root;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped;
    fs::path program;
    NoWindows windows;
    std::unique_ptr<CSpanlarApp> app;
};

TEST_F(StartUp, ACatalogueOfTheOwnFileVersionIsTaken) {
    WriteCatalogue(QLN_FILE_VERSION, "");
    Start();
    EXPECT_EQ(app->Language().outcome, qln::frontend::CatalogueOutcome::InUse);
    EXPECT_EQ(app->FileVersion(), QLN_FILE_VERSION);
    EXPECT_EQ(AppString(13), "Die Sprachdatei passt nicht.");
    EXPECT_TRUE(prompt.Asked().empty());
    app->ExitInstance();
    SetAppLanguageCatalogue(nullptr);
}

TEST_F(StartUp, AnotherFileVersionWarnsOnceLogsMessage13AndKeepsTheBuiltInTexts) {
    WriteCatalogue("0.0.0.1", "");
    Start();
    EXPECT_EQ(app->Language().outcome, qln::frontend::CatalogueOutcome::OtherVersion);
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find("The language file is not the correct version. Please reinstall the software to "
                                 "correct the issue."),
              std::string::npos)
        << asked[0].text;
    EXPECT_EQ(asked[0].icon, qln::op::Icon::Warning);
    EXPECT_EQ(AppString(13), "The language file is not the correct version. Please reinstall the software to "
                             "correct the issue.");
    EXPECT_EQ(MakeResultCode(13), 0x0639000Du);
    EXPECT_EQ(ErrorLogBlocks("57-13"), 1);
}

TEST_F(StartUp, NoCatalogueOrADamagedOneGivesNoBox) {
    Start();
    EXPECT_EQ(app->Language().outcome, qln::frontend::CatalogueOutcome::None);
    std::ofstream(program / "Language" / "SpanlarRes.de.lng") << "SPANLARRES";  // truncated
    Start();
    EXPECT_EQ(app->Language().outcome, qln::frontend::CatalogueOutcome::NotACatalogue);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(StartUp, CreateLinkWritesTheNotificationDesktopEntry) {
    Start();
    const fs::path entry = fs::path(plat::UserAppDataFolder()) / "applications" / "Spanlar.desktop";
    const std::string text = spanlar_test::ReadAll(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Spanlar\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"" + plat::ProgramPath() + "\"\n"), std::string::npos) << text;
    // It stands in for the package's menu entry of the same id: shown, with
    // its icon and categories.
    EXPECT_EQ(text.find("NoDisplay"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=spanlar\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCategories=Graphics;Scanning;\n"), std::string::npos) << text;
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0)
        EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0) << text;
    EXPECT_EQ(windows.created, 0);
    EXPECT_EQ(ErrorLogBlocks("57-23"), 0);
}

TEST_F(StartUp, AnUnwritableApplicationsFolderIsLoggedWithoutABox) {
    // A file where the folder should be: no right of any user makes it one.
    const fs::path apps = fs::path(plat::UserAppDataFolder()) / "applications";
    fs::create_directories(apps.parent_path());
    std::ofstream(apps) << "not a folder";
    Start();
    EXPECT_EQ(spanlar_test::ReadAll(apps), "not a folder");
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_EQ(ErrorLogBlocks("57-23"), 1);
}

TEST_F(StartUp, AMissingLibraryIsNamedAndNoWindowIsMade) {
    Start("");
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Unable to locate the file QlnLowLevel.dll");
    EXPECT_EQ(asked[0].caption, "Spanlar");
    EXPECT_EQ(asked[0].icon, qln::op::Icon::Error);
    EXPECT_EQ(windows.created, 0);
    EXPECT_EQ(app->ExitInstance(), 0);
}

// A normal start in this process over the stand-in library.
class NormalStart : public StartUp {
protected:
    struct Window : ITrayWindow {
        explicit Window(std::vector<std::string>& calls) : calls(calls) {}
        void RunCommand(int c) override { calls.push_back("command " + std::to_string(c)); }
        void ShowFromNotificationArea() override { calls.push_back("show"); }
        void SetStartIconic(bool i) override { calls.push_back(std::string("iconic ") + (i ? "1" : "0")); }
        void Destroy() override { calls.push_back("destroy"); }
        std::vector<std::string>& calls;
    };
    struct Factory : ITrayWindowFactory {
        std::unique_ptr<ITrayWindow> CreateTrayWindow(const TrayWindowStart& s) override {
            start = s;
            if (whileCreating)
                whileCreating();
            calls.push_back("created");
            return std::make_unique<Window>(calls);
        }
        int RunEventLoop() override { return 0; }
        void QuitEventLoop() override {}
        std::function<void()> whileCreating;
        TrayWindowStart start;
        std::vector<std::string> calls;
    };
    bool Run(const std::string& line) {
        SpanlarStartOptions o;
        o.programFolder = program;
        o.libraryFolder = QLN_SPANLAR_FULL_FOLDER;
        o.languageCode = "en";
        o.instanceFolder = instances;
        app = std::make_unique<CSpanlarApp>(factory, o);
        return app->InitInstance(line);
    }
    fs::path instances = program / "run";
    Factory factory;
};

TEST_F(NormalStart, TheWindowIsMadeWithTheTitleAndToldToStartIconic) {
    ASSERT_TRUE(Run("-iconic"));
    EXPECT_EQ(factory.start.title, "Spanlar");
    EXPECT_EQ(factory.start.brandIndex, 0);
    EXPECT_TRUE(factory.start.startIconic);
    EXPECT_FALSE(factory.start.createdHidden);
    EXPECT_TRUE(app->HoldsInstanceGuard());
    EXPECT_EQ(app->InstanceName(), "Spanlar");
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_EQ(factory.calls, (std::vector<std::string>{"created", "iconic 1", "destroy"}));
    EXPECT_FALSE(app->HoldsInstanceGuard());
    EXPECT_EQ(app->TrayWindow(), nullptr);
}

TEST_F(NormalStart, AHandOverDuringStartUpShowsTheWindowOnceItIsThere) {
    factory.whileCreating = [&] {
        // A second start while this one is still making its window.
        EXPECT_TRUE(qln::frontend::RequestActivate("Spanlar", instances, kHandOverMessage, kHandOverWParam,
                                                   kHandOverLParam));
    };
    ASSERT_TRUE(Run(""));
    EXPECT_EQ(factory.calls, (std::vector<std::string>{"created", "iconic 0", "show"}));
    // Once the window is there, the request reaches it at once, once.
    EXPECT_TRUE(qln::frontend::RequestActivate("Spanlar", instances, kHandOverMessage, kHandOverWParam,
                                               kHandOverLParam));
    EXPECT_EQ(factory.calls, (std::vector<std::string>{"created", "iconic 0", "show", "show"}));
    app->ExitInstance();
}

TEST_F(NormalStart, AnUnwritableInstanceFolderIsLoggedAndTheStartGoesOn) {
    std::vector<std::string> lines;
    CoreLogSink previous = SetCoreLogSink([&](const std::string& l) { lines.push_back(l); });
    std::ofstream(instances) << "a file, not a folder";
    const bool started = Run("");
    SetCoreLogSink(previous);
    EXPECT_TRUE(started);
    EXPECT_FALSE(app->HoldsInstanceGuard());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("without the single-instance guard"), std::string::npos) << lines[0];
    app->ExitInstance();
}

TEST_F(NormalStart, ATextThrownWhileStartingIsShownAndTheExitStatusIs1) {
    factory.whileCreating = [] { throw std::string("The tray window cannot be made."); };
    EXPECT_FALSE(Run(""));
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The tray window cannot be made.");
    EXPECT_EQ(app->ExitInstance(), 1);
}

}  // namespace
