// The menus' commands offscreen: the texts behind them (inventory file,
// arguments, button codes, global table rows), the small dialogs, the help
// and release note windows, and the commands of the window with stand-ins
// copied in as the companion programs.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <fstream>
#include <thread>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "operator/OperatorPrompt.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"
#include "platform/run_program.h"
#include "settings_test_support.h"
#include "spanlar/windows/HelpDlg.h"
#include "spanlar/windows/SecondaryDialogs.h"
#include "spanlar/windows/TrayCommandText.h"
#include "spanlar/windows/TrayDlg.h"
#include "tray_test_support.h"

namespace {

using namespace qln::spanlar;
namespace fs = std::filesystem;
namespace reg = plat::registry;
using settings_test::kHklm;
using settings_test::kView32;

QApplication& App() { return traytest::TestApp("menu_commands_test"); }

std::string ReadAll(const fs::path& p) { return settings_test::ReadFile(p); }

// ---- texts without windows ----

TEST(InventoryFile, ExactBytesWithCrLfAndEscapedValues) {
    // "A&B1234" and "A&B1999" share the prefix "A&B1" and give one entry. The cut to four comes
    // before the escaping, otherwise it would run through "&amp;". The build text starts at the
    // first blank and keeps it, hence the blank before the bracket.
    const std::string xml =
        BuildInventoryXml("2.3", BuildTextOf("2.3.0.7 (build 77)"), {"A&B1234", "ZX990", "A&B1999"}, "2026-12-31 10:00:00");
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<Software>\r\n"
              "<section name=\"Spanlar\">\r\n"
              "  <entry name=\"CurrentVersion\">2.3</entry>\r\n"
              "  <entry name=\"CurrentBuild\"> (build 77)</entry>\r\n"
              "</section>\r\n"
              "<section name=\"SCANNERS\">\r\n"
              "  <entry name=\"A&amp;B1\">2026-12-31 10:00:00</entry>\r\n"
              "  <entry name=\"ZX99\">2026-12-31 10:00:00</entry>\r\n"
              "</section>\r\n"
              "</Software>\r\n");
}

TEST(InventoryFile, PrefixesAreDistinctAndInByteOrder) {
    // Prefixes are four bytes, not four characters: the a-umlaut takes two of them. Order is by
    // unsigned byte, so capitals precede small letters and 0xC3 comes last. The literal is split
    // because "bc" would otherwise be read as part of the hex escape. A serial shorter than four
    // stays whole.
    EXPECT_EQ(SerialPrefixes({"WXYZ1", "abcd9", "WXYZ2", "\xC3\xA4" "bc", "AB"}),
              (std::vector<std::string>{"AB", "WXYZ", "abcd", "\xC3\xA4" "bc"}));
}

struct BuildCase {
    const char* fileVersion;
    const char* build;
};
class BuildText : public ::testing::TestWithParam<BuildCase> {};
// Without any blank the whole text is the build. A blank in the first place also returns
// everything.
TEST_P(BuildText, FromTheFirstBlankOn) { EXPECT_EQ(BuildTextOf(GetParam().fileVersion), GetParam().build); }
INSTANTIATE_TEST_SUITE_P(Versions, BuildText,
                         ::testing::Values(BuildCase{"1.0.0.0", "1.0.0.0"}, BuildCase{"1.2 rc 3", " rc 3"},
                                           BuildCase{" 1.2", " 1.2"}, BuildCase{"", ""}));

TEST(InventoryFile, PathFromTheUpdatersIni) {
    settings_test::FreshRoot root;
    // The capital extension is deliberate: the settings are looked up beside the program as
    // Norvik.ini, so ".EXE" has to be replaced and not extended. A name without an extension
    // simply gets ".ini".
    const fs::path updater = root.path("opt/Norvik.EXE");
    fs::create_directories(updater.parent_path());
    ::setenv("QLN_MENU_TEST_FOLDER", root.path("inv").c_str(), 1);
    // The folder may contain an environment variable, which is expanded when it is read. The
    // stored text stays literal, so the variable must be set before the path is asked for.
    plat::ini::WriteString("General", "LocalFolder", "${QLN_MENU_TEST_FOLDER}/x", root.path("opt/Norvik.ini").string());
    EXPECT_EQ(InventoryFilePath(updater.string()), root.path("inv").string() + "/x/Spanlar.xml");
    // No ini file beside the program means no folder and so an empty path. A folder made only of
    // an unset variable gives the same result.
    EXPECT_EQ(InventoryFilePath(root.path("opt/none").string()), "");
    EXPECT_EQ(InventoryFileFromLocalFolder("%QLN_MENU_TEST_UNSET%"), "");
    EXPECT_EQ(UpdaterIniPath("/a/Norvik"), "/a/Norvik.ini");
}

struct CodeCase {
    int code, type;
};
class ButtonCodes : public ::testing::TestWithParam<CodeCase> {};
// Only the low byte decides: 0x123 is 256 + 35 and gives the same button as 35. Codes outside the
// table give 0, meaning no button; 132 and 36 check this just beyond known codes.
TEST_P(ButtonCodes, ChooseTheButton) { EXPECT_EQ(ButtonTypeOfCode(GetParam().code), GetParam().type); }
INSTANTIATE_TEST_SUITE_P(Table, ButtonCodes,
                         ::testing::Values(CodeCase{35, 2}, CodeCase{50, 2}, CodeCase{128, 2}, CodeCase{34, 1},
                                           CodeCase{49, 1}, CodeCase{129, 1}, CodeCase{33, 3}, CodeCase{51, 3},
                                           CodeCase{64, 3}, CodeCase{130, 3}, CodeCase{131, 4}, CodeCase{0x123, 2},
                                           CodeCase{36, 0}, CodeCase{0, 0}, CodeCase{132, 0}));

TEST(CompanionArguments, ExactTexts) {
    // The leading blank belongs to the text, so that it can be appended directly to a program
    // name. The quotes keep a folder with blanks as one argument.
    EXPECT_EQ(RawtapExportArguments(3, "/home/u/My Export"), " \"3\" /EXPORT /SAVEPATH \"/home/u/My Export\"");
    EXPECT_EQ(PellamArguments("/opt/qln", "/tmp/e/Support.zip"), "\"/opt/qln/Pellam.xml\" \"/tmp/e/Support.zip\"");
    EXPECT_EQ(JoinPath("/tmp/e/", "Support.zip"), "/tmp/e/Support.zip");
    // The program path stays one element despite its blank, and the quotes keep "a b" together.
    // The semicolon and "$(rm" are ordinary words here, because the command is split into
    // arguments and not given to a shell. The last line checks that the joined command line splits
    // back into the same list.
    const std::vector<std::string> argv{"/opt/My App/app", "/SPANLAR:2", "-scan", "a b", ";", "$(rm", "-rf)"};
    EXPECT_EQ(OneTouchArgv("/opt/My App/app", 2, "-scan \"a b\" ; $(rm -rf)"), argv);
    EXPECT_EQ(plat::SplitCommandLine(OneTouchCommandLine("/opt/My App/app", 2, "-scan \"a b\" ; $(rm -rf)")), argv);
}

// Builds rows of six fields separated by tabs, each ending in a blank and a newline. For i = 1 it
// gives "1", "101", "0000001a", "yes", "3" and "scanner 1 ", which is 32 bytes in all.
std::string TableText(int rows) {
    std::string t;
    for (int i = 1; i <= rows; ++i)
        t += std::to_string(i) + "\t10" + std::to_string(i) + "\t0000001a\tyes\t3\tscanner " + std::to_string(i) + " \n";
    return t;
}

TEST(GlobalTableRows, AtMostTenAndOnlyWithinTheFilledBytes) {
    const std::string twelve = TableText(12);
    EXPECT_EQ(SplitGlobalTable(twelve.data(), twelve.size()).size(), 10u);
    const std::string two = TableText(2);
    auto rows = SplitGlobalTable(two.data(), two.size());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "2");
    EXPECT_EQ(rows[1][2], "0000001a");
    // Without a NUL the text ends at the buffer's end; a row cut short ends the list.
    std::vector<char> buf(two.begin(), two.end());
    // Two rows are 64 bytes. Without the last 20 there are 44, so 12 bytes of the second row
    // remain and end within its third field. Only the first row may be returned, and nothing may
    // be read past the given size.
    EXPECT_EQ(SplitGlobalTable(buf.data(), buf.size() - 20).size(), 1u);
}

// ---- the small dialogs ----

class Dialogs : public ::testing::Test {
protected:
    // The application object must exist before any widget is constructed, and the tests create
    // their dialogs as locals in the body.
    void SetUp() override { App(); }
    void TearDown() override { qln::op::SetOperatorPrompt(nullptr); }
    settings_test::FreshRoot root;
};

void AddScanners(int n) {
    qln::lowlevel::CSettingsIni ini;
    for (int i = 1; i <= n; ++i)
        ASSERT_TRUE(ini.AddRemoteScanner("10.0.0." + std::to_string(i), "58170", "host" + std::to_string(i), "HD",
                                         "S" + std::to_string(i), "scanner" + std::to_string(i)));
}
// Reads the list directly from the file, so the tests check what was saved and not what a dialog
// or an ini object holds in memory.
std::string UseList() {
    return plat::ini::GetString("RemoteScanners", "Use", "", qln::lowlevel::CSettingsIni::FilePath(), 256);
}

TEST_F(Dialogs, RemovingTheFirstAndThirdLeavesTheSecond) {
    AddScanners(3);
    CRemoveNetworkScannerDlg dlg;
    ASSERT_EQ(dlg.List()->count(), 3);
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    // List rows count from 0 and scanners from 1: rows 0 and 2 are scanners 1 and 3. What remains
    // is "2,", in which the comma follows each number, also the last.
    dlg.List()->item(0)->setSelected(true);
    dlg.List()->item(2)->setSelected(true);
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    dlg.accept();
    EXPECT_EQ(UseList(), "2,");
    // A new object reads the file again. The index 1 is now the place in the shortened list, at
    // which the former second scanner stands.
    qln::lowlevel::CSettingsIni after;
    ASSERT_EQ(after.LoadRemoteScannerList(), 1);
    EXPECT_EQ(after.GetRemoteScannerIp(1), "10.0.0.2");
}

TEST_F(Dialogs, ASingleScannerIsPreselectedAndOkRemovesIt) {
    AddScanners(1);
    CRemoveNetworkScannerDlg dlg;
    EXPECT_TRUE(dlg.List()->item(0)->isSelected());
    EXPECT_EQ(dlg.RememberedSelection(), 0);
    // The double click acts as OK because the only scanner is both selected and remembered; no
    // click on the list has to come before it.
    dlg.OnDoubleClick();  // one selected and remembered: OK
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(UseList(), "");
}

TEST_F(Dialogs, GlobalTableShowsTenRowsAndMarksUsb3) {
    const std::string text = TableText(12);
    CGlobalTableDlg dlg(
        nullptr,
        [&](char* b, int n) {
            std::memcpy(b, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(n)));
            return true;
        },
        [](int h) { return h == 2; });
    EXPECT_EQ(dlg.Table()->rowCount(), 10);
    EXPECT_EQ(dlg.Table()->item(0, 0)->text(), "1");
    // The second callback is asked with the number in the first column. It says yes for 2 only,
    // and just that row gets the plus sign.
    EXPECT_EQ(dlg.Table()->item(1, 0)->text(), "2+");
    EXPECT_EQ(dlg.Table()->horizontalHeaderItem(5)->text(), "Name");
    EXPECT_EQ(dlg.RefreshTimer()->interval(), 200);
    // A fetch that reports failure leaves the table empty, whatever the buffer contains.
    CGlobalTableDlg failed(nullptr, [](char*, int) { return false; }, [](int) { return false; });
    EXPECT_EQ(failed.Table()->rowCount(), 0);
}

TEST_F(Dialogs, PasswordMismatchKeepsTheDialogWithString27) {
    // Takes the place of the message box, which would otherwise block accept() until someone
    // closed it. It also records the text for the check below.
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CScannerPasswordChangeDlg dlg(nullptr, false);
    EXPECT_EQ(dlg.NewEdit()->maxLength(), 16);
    dlg.OldEdit()->setText("old");
    dlg.NewEdit()->setText("abc");
    dlg.ConfirmEdit()->setText("abd");
    dlg.show();
    dlg.accept();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "The passwords typed do not match. Type the new password in both fields.");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // After a mismatch both new fields are emptied, but the old password stays: it is not typed
    // again below and still comes back as "old".
    EXPECT_TRUE(dlg.NewEdit()->text().isEmpty());
    EXPECT_TRUE(dlg.ConfirmEdit()->text().isEmpty());
    // On the offscreen platform the dialog may never become the active window. In that case no
    // widget has the focus, which is accepted too.
    EXPECT_TRUE(dlg.NewEdit()->hasFocus() || QApplication::focusWidget() == nullptr);
    dlg.NewEdit()->setText("abc");
    dlg.ConfirmEdit()->setText("abc");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.OldPassword(), "old");
    EXPECT_EQ(dlg.NewPassword(), "abc");
}

TEST_F(Dialogs, SetPasswordModeDisablesTheOldField) {
    // The true stands for setting a first password, where there is no old one to type. The field
    // is disabled together with its label.
    CScannerPasswordChangeDlg dlg(nullptr, true);
    EXPECT_FALSE(dlg.OldEdit()->isEnabled());
    EXPECT_FALSE(dlg.OldLabel()->isEnabled());
    CScannerPasswordEnterDlg enter;
    enter.Edit()->setText(QString(20, 'x'));
    enter.accept();
    // Twenty characters go in and sixteen come out, the same limit as for the new password above.
    EXPECT_EQ(enter.Password(), std::string(16, 'x'));
}

struct SurveyCase {
    int choice;
    int daysAhead;  // -1: never
    bool opened;
};
class SurveyChoices : public Dialogs, public ::testing::WithParamInterface<SurveyCase> {};
TEST_P(SurveyChoices, WriteTheNextDate) {
    std::string opened;
    // The callback receives the address in place of a browser, so the test shows whether the
    // survey would have been opened and starts nothing.
    CDlgSurvey dlg(nullptr, [&](const std::string& url) { opened = url; });
    EXPECT_EQ(dlg.Choice(), 1);
    dlg.SetChoice(GetParam().choice);
    dlg.accept();
    const std::string date =
        plat::ini::GetString("General", "SurveyDate", "", qln::lowlevel::CSettingsIni::FilePath(), 64);
    if (GetParam().daysAhead < 0) {
        // Choices 1 and 3 both store this far date, which puts off the question for good. They
        // differ only in whether the survey page is opened.
        EXPECT_EQ(date, "2099-12-31");
    } else {
        // Choice 2 moves the question four days ahead. The expected day is worked out in local
        // time, like the stored one; around midnight UTC would give another date.
        const std::time_t t = std::time(nullptr) + GetParam().daysAhead * 86400;
        std::tm local{};
        localtime_r(&t, &local);
        char want[16];
        std::strftime(want, sizeof want, "%Y-%m-%d", &local);
        EXPECT_EQ(date, want);
    }
    EXPECT_EQ(opened, GetParam().opened ? std::string(kDefaultSurveyUrl) : std::string());
}
INSTANTIATE_TEST_SUITE_P(Three, SurveyChoices,
                         ::testing::Values(SurveyCase{1, -1, true}, SurveyCase{2, 4, false}, SurveyCase{3, -1, false}));

TEST_F(Dialogs, AboutAndSharingTexts) {
    CAboutDlg about(nullptr, "Spanlar", "5.1", "5.1.0.12 beta");
    EXPECT_EQ(about.windowTitle(), "About Spanlar");
    EXPECT_EQ(about.VersionLine()->text(), "Spanlar Version 5.1");
    EXPECT_EQ(about.BuildLine()->text(), "5.1.0.12 beta");
    CConfirmShareDlg share(nullptr, "HD-A", "HD-B");
    // The current scanner is named first and the proposed one second, in the order of the
    // constructor's arguments. Swapped, the question would invite the opposite choice.
    EXPECT_EQ(share.Text(), "The scanner HD-A is currently selected as the shared scanner. Press Cancel to keep this "
                            "setting or OK to select HD-B as the shared scanner.");
    ESP_Dialog esp;
    // One step moves the bar by 5, starting from 0.
    esp.StepIt();
    EXPECT_EQ(esp.Progress()->value(), 5);
    esp.show();
    esp.reject();
    EXPECT_FALSE(esp.isVisible());
}

TEST_F(Dialogs, ReleaseNoteShowsTheReadMeOrSaysItIsMissing) {
    CReleaseNoteDialog note(nullptr, QLN_SPANLAR_DATA_SOURCE);
    EXPECT_EQ(note.windowTitle(), "Release Note");
    EXPECT_TRUE(note.Browser()->toPlainText().contains("release note"));
    // A missing file is reported within the window itself, so the dialog can still be opened and
    // needs no message box.
    CReleaseNoteDialog missing(nullptr, root.path("nothing").string());
    EXPECT_TRUE(missing.Browser()->toPlainText().contains("is missing"));
}

// Pictures of the dialogs and windows (offscreen here, on the xcb platform
// of a virtual display in spanlar_menu_screenshots_xcb).
using DialogMaker = std::function<std::unique_ptr<QWidget>()>;
struct ShotCase {
    const char* file;
    DialogMaker make;
};
class Screenshot : public Dialogs, public ::testing::WithParamInterface<ShotCase> {};
TEST_P(Screenshot, OfTheWindow) {
    // Must precede make(): the dialog for removing scanners fills its list while it is constructed
    // and would otherwise be pictured empty.
    AddScanners(2);
    std::unique_ptr<QWidget> w = GetParam().make();
    w->show();
    QCoreApplication::processEvents();
    const QPixmap shot = w->grab();
    EXPECT_FALSE(shot.toImage().isNull());
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString folder = QString::fromUtf8(bin) + "/screenshots";
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + "/" + GetParam().file + "-" + QGuiApplication::platformName() + ".png"));
    }
}
INSTANTIATE_TEST_SUITE_P(
    Dialogs, Screenshot,
    ::testing::Values(
        ShotCase{"spanlar-about", [] { return std::make_unique<CAboutDlg>(nullptr, "Spanlar", "5.1", "5.1.0.12"); }},
        ShotCase{"spanlar-survey", [] { return std::make_unique<CDlgSurvey>(nullptr, [](const std::string&) {}); }},
        ShotCase{"spanlar-export-progress",
                 [] {
                     auto d = std::make_unique<ESP_Dialog>();
                     // Several steps, so that the picture shows a partly filled bar.
                     for (int i = 0; i < 7; ++i)
                         d->StepIt();
                     return d;
                 }},
        ShotCase{"spanlar-confirm-share", [] { return std::make_unique<CConfirmShareDlg>(nullptr, "HD-A", "HD-B"); }},
        ShotCase{"spanlar-remove-network-scanner", [] { return std::make_unique<CRemoveNetworkScannerDlg>(); }},
        ShotCase{"spanlar-global-table",
                 [] {
                     return std::make_unique<CGlobalTableDlg>(
                         nullptr,
                         [](char* b, int n) {
                             // The text is built inside the callback because the dialog outlives
                             // this maker function. A reference to a local of the maker would
                             // dangle at the next refresh.
                             const std::string t = TableText(3);
                             std::memcpy(b, t.data(), std::min<size_t>(t.size(), static_cast<size_t>(n)));
                             return true;
                         },
                         [](int h) { return h == 1; });
                 }},
        ShotCase{"spanlar-scanner-password", [] { return std::make_unique<CScannerPasswordEnterDlg>(); }},
        ShotCase{"spanlar-change-password", [] { return std::make_unique<CScannerPasswordChangeDlg>(nullptr, false); }},
        ShotCase{"spanlar-scanner-clock", [] { return std::make_unique<CSyncScannerTimeDlg>(); }},
        ShotCase{"spanlar-help-status",
                 [] {
                     auto d = std::make_unique<CHelpDlg>(nullptr,
                                                         std::string(QLN_SPANLAR_DATA_SOURCE) + "/Help/SpanlarHelp.htm");
                     // Jumps to the section before the window is shown, so that the picture shows
                     // this topic and not the top of the help.
                     d->SetTopic("#Status");
                     return d;
                 }},
        ShotCase{"spanlar-release-note",
                 [] { return std::make_unique<CReleaseNoteDialog>(nullptr, QLN_SPANLAR_DATA_SOURCE); }}),
    [](const ::testing::TestParamInfo<ShotCase>& i) {
        // gtest allows only letters, digits and underscores in a parameter's name, so the dashes
        // are removed: "spanlar-about" becomes "spanlarabout". The names must stay distinct after
        // that.
        std::string n = i.param.file;
        n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
        return n;
    });

// ---- the window's commands ----

class Commands : public ::testing::Test {
protected:
    // Lays out an installation in the fresh root: a library file, a program folder registered
    // under the application's key, and a folder in which the companion programs leave their
    // records. All of it must exist before Make creates the window.
    void SetUp() override {
        App();
        library = root.path("lib/libQlnLowLevel64.so");
        fs::create_directories(library.parent_path());
        std::ofstream(library) << "x";
        appFolder = root.path("opt/qln");
        records = root.path("records");
        fs::create_directories(appFolder);
        fs::create_directories(records);
        ::setenv("QLN_COMPANION_RECORDS", records.c_str(), 1);
        reg::SetString(kHklm, settings_test::kTestAppKey, kView32, "", (appFolder / "Spanlar").string());
        std::ofstream(appFolder / "Spanlar") << "x";
        helpFile = std::string(QLN_SPANLAR_DATA_SOURCE) + "/Help/SpanlarHelp.htm";
    }
    void TearDown() override {
        // The window goes first, while the folders and programs it refers to are still there. The
        // companions are ended only afterwards.
        window.reset();
        for (const char* name : {"Rawtap", "Pellam", "FidelloServiceGui", "OneTouchApp"}) {
            const std::string a = ReadAll(records / (std::string(name) + ".args"));
            // Each companion notes "pid " and its number on the first line. stoi stops at the line
            // end, so the arguments after it do no harm. Without the kill, a long-running
            // companion would outlive the test.
            if (a.rfind("pid ", 0) == 0)
                ::kill(std::stoi(a.substr(4)), SIGKILL);
        }
        qln::op::SetOperatorPrompt(nullptr);
    }
    // Places a copy of the same small program under the wanted name and records how many
    // milliseconds it is to run. The window finds programs by name, so call Apps().Refresh() if it
    // already exists.
    void Install(const std::string& name, int runMs = 300) {
        fs::copy_file(QLN_COMPANION_STANDIN, appFolder / name, fs::copy_options::overwrite_existing);
        std::ofstream(records / (name + ".ms")) << runMs;
    }
    // Creates the window without its outside connections: shell, messages and power are silent, no
    // reader is started and no USB scanner is found. The reference is valid until the next Make or
    // TearDown, which replace or destroy the window.
    CTrayDlg& Make(int oem = 1, std::string help = {}) {
        TrayDlgSeams s;
        s.shell = std::make_unique<traytest::NoShell>();
        s.messages = std::make_unique<traytest::Silent>();
        s.power = std::make_unique<traytest::SilentPower>();
        s.oemType = oem;
        s.libraryPath = library.string();
        s.startReader = false;
        s.helpFile = std::move(help);
        s.detectUsbScanner = [] { return 0; };
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", BrandIndexOf(oem), false), std::move(s));
        EXPECT_TRUE(window->Create());
        QCoreApplication::processEvents();
        return *window;
    }
    // The stand-in's arguments once it wrote them (real time: it runs by itself).
    std::vector<std::string> ArgsOf(const std::string& name, int ms = 10000) {
        const fs::path f = records / (name + ".args");
        // The companion is a separate process, so its file appears some time after the launch. If
        // it has not come within the limit, the result is an empty list, and the caller's
        // comparison fails instead of hanging.
        for (int waited = 0; waited < ms && !fs::exists(f); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(f));
        for (std::string l; std::getline(in, l);)
            if (l.rfind("pid ", 0) != 0)
                lines.push_back(l);
        return lines;
    }
    // Runs the export's steps until it ends.
    void RunExport(int ms = 20000) {
        // Calls the export's tick by hand and lets the window handle its events in between. After
        // 400 rounds it gives up, so callers must check IsExporting() afterwards.
        for (int waited = 0; waited < ms && window->IsExporting(); waited += 50) {
            window->OnExportTick();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QCoreApplication::processEvents();
    }

    settings_test::FreshRoot root;
    fs::path library, appFolder, records;
    std::string helpFile;
    std::unique_ptr<CTrayDlg> window;
};

TEST_F(Commands, F1FollowsThePageAndIsClosedWhileSuspended) {
    CTrayDlg& w = Make(1, helpFile);
    w.ShowMainWindow(false);
    w.Sheet()->setCurrentWidget(w.NetworkPage());
    w.OpenHelp(false);
    ASSERT_NE(w.HelpWindow(), nullptr);
    EXPECT_TRUE(w.HelpWindow()->isVisible());
    EXPECT_EQ(w.HelpWindow()->Topic(), "#Network");
    EXPECT_EQ(w.HelpWindow()->windowTitle(), "Spanlar - Help");
    // Kept to prove that a second request reuses the open window and only changes its topic.
    CHelpDlg* first = w.HelpWindow();
    w.Sheet()->setCurrentWidget(w.StatusPage());
    w.OpenHelp(false);
    EXPECT_EQ(w.HelpWindow(), first);
    EXPECT_EQ(w.HelpWindow()->Topic(), "#Status");
    EXPECT_EQ(w.HelpWindow()->Browser()->source().fragment(), "Status");
    // Switching polling off closes the help and also blocks it: the next request must not bring
    // the window back.
    w.SetPolling(false, false);
    EXPECT_FALSE(w.HelpWindow()->isVisible());
    w.OpenHelp(false);
    EXPECT_FALSE(w.HelpWindow()->isVisible());
}

TEST_F(Commands, NoHelpFileNoHelpItems) {
    CTrayDlg& w = Make(1, {});
    // Both menus are checked, since the window's menu and the tray's menu are built separately and
    // each has its own help command.
    for (QAction* a : w.SystemMenu()->actions())
        EXPECT_NE(a->data().toInt(), kSysHelp);
    auto menu = w.Tray().BuildMenu();
    for (QAction* a : menu->actions())
        EXPECT_NE(a->data().toInt(), kCmdMenuHelp);
    w.OpenHelp(true);
    // Not creating the window and creating it hidden are equally acceptable; only a visible one is
    // wrong.
    EXPECT_TRUE(w.HelpWindow() == nullptr || !w.HelpWindow()->isVisible());
}

TEST_F(Commands, RestoreIsDisabledWhileTheWindowIsVisible) {
    CTrayDlg& w = Make();
    w.HideMainWindow();
    auto menu = w.Tray().BuildMenu();
    QAction* restore = nullptr;
    for (QAction* a : menu->actions())
        if (a->data().toInt() == kCmdRestore)
            restore = a;
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_EQ(restore->text(), "&Restore Spanlar ...");
    w.ShowMainWindow(false);
    // The menu is built again because its entries take their state when they are built. The
    // earlier one would still show Restore as enabled.
    menu = w.Tray().BuildMenu();
    for (QAction* a : menu->actions())
        if (a->data().toInt() == kCmdRestore)
            EXPECT_FALSE(a->isEnabled());
}

TEST_F(Commands, ACancelledBrowserSendsNoBusyMessage) {
    CTrayDlg& w = Make();
    // An empty path is how the folder dialog reports a cancel. The export must then end before it
    // reports busy or stops polling.
    w.browseFolder = [] { return std::string(); };
    w.ExportServicePackage();
    // A busy message would be delivered through the event loop. Without this call the checks could
    // pass only because it had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.IsExporting());
    EXPECT_FALSE(w.Tray().IsOwnBusy());
    EXPECT_TRUE(w.PollingEnabled());
}

TEST_F(Commands, ExportWithoutAScannerMakesThePackageAndResumesPolling) {
    Install("Pellam", 400);
    CTrayDlg& w = Make();
    w.Apps().Refresh();
    const fs::path out = root.path("export");
    fs::create_directories(out);
    // An older package of the same name lies in the folder. It must be deleted before the program
    // starts, or it could be taken for the new one.
    std::ofstream(out / "Support.zip") << "old";
    w.browseFolder = [&] { return out.string(); };
    w.ExportServicePackage();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.Tray().IsOwnBusy());
    EXPECT_FALSE(w.PollingEnabled());
    ASSERT_NE(w.ExportDialog(), nullptr);
    EXPECT_TRUE(w.ExportDialog()->isVisible());
    // Waits for the program's start, so the checks above see the export in progress and the one
    // below comes after the old file should have gone.
    EXPECT_EQ(ArgsOf("Pellam"), (std::vector<std::string>{(appFolder / "Pellam.xml").string(),
                                                          (out / "Support.zip").string()}));
    EXPECT_FALSE(fs::exists(out / "Support.zip"));
    RunExport();
    EXPECT_FALSE(w.IsExporting());
    EXPECT_EQ(w.ExportDialog(), nullptr);
    // Polling was switched off when the export began. If it stayed off after the end, the window
    // would no longer follow the scanner.
    EXPECT_TRUE(w.PollingEnabled());
}

TEST_F(Commands, AMissingSupportProgramLetsTheExportEnd) {
    // No answers are scripted; the prompt is there so that a possible message cannot block the
    // test. The point is that the export ends and polling resumes although there is nothing to
    // start.
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    CTrayDlg& w = Make();
    w.Apps().Refresh();
    w.browseFolder = [&] { return root.path("export").string(); };
    w.ExportServicePackage();
    RunExport();
    EXPECT_FALSE(w.IsExporting());
    EXPECT_TRUE(w.PollingEnabled());
}

TEST_F(Commands, ASupportProgramThatCannotStartIsShownAndTheExportEnds) {
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    Install("Pellam");
    // Without the execute permission the file is still found as installed, but starting it fails.
    // This reaches the error path that a missing program does not.
    fs::permissions(appFolder / "Pellam", fs::perms::owner_read | fs::perms::owner_write);
    CTrayDlg& w = Make();
    w.Apps().Refresh();
    w.browseFolder = [&] { return root.path("export").string(); };
    w.ExportServicePackage();
    RunExport();
    // Exactly one message: the ticks that follow must not try again and repeat it.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Error starting " + (appFolder / "Pellam").string());
    EXPECT_FALSE(w.IsExporting());
    EXPECT_TRUE(w.PollingEnabled());
}

TEST_F(Commands, ServiceNeedsAScannerAndAboutNamesTheProduct) {
    CTrayDlg& w = Make();
    QMenu* menu = w.SystemMenu();
    // Called by hand because the menu is never opened here. Exporting stays possible without a
    // scanner, but the service command needs one.
    w.UpdateMenu(menu);
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == kSysService)
            EXPECT_FALSE(a->isEnabled());
        if (a->data().toInt() == kSysAbout)
            EXPECT_EQ(a->text(), "&About Spanlar");
        if (a->data().toInt() == kSysExportService)
            EXPECT_TRUE(a->isEnabled());
    }
}

TEST_F(Commands, InventoryIsWrittenOnlyWithTheUpdater) {
    CTrayDlg& w = Make();
    w.Apps().Refresh();
    // The inventory goes to the folder named by the updater's settings, so without the updater
    // there is no destination and the result is false.
    EXPECT_FALSE(w.WriteSoftwareInventory(nullptr));  // no updater installed
    Install("Norvik");
    // The window keeps its own list of installed programs, and the newly copied updater counts
    // only after this refresh.
    w.Apps().Refresh();
    plat::ini::WriteString("General", "LocalFolder", root.path("inventory").c_str(),
                           (appFolder / "Norvik.ini").c_str());
    fs::create_directories(root.path("inventory"));
    EXPECT_TRUE(w.WriteSoftwareInventory(nullptr));
    const std::string xml = ReadAll(root.path("inventory/Spanlar.xml"));
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Software>\r\n", 0), 0u);
    // The text already contains CR LF. Writing it in a mode that translates line ends would double
    // the CR, which this search would find.
    EXPECT_EQ(xml.find("\r\r"), std::string::npos);
    // An unwritable place: nothing written, nothing shown.
    plat::ini::WriteString("General", "LocalFolder", "/proc/qln-none", (appFolder / "Norvik.ini").c_str());
    EXPECT_FALSE(w.WriteSoftwareInventory(nullptr));
}

// Registers a one-touch application under its own key. The scan command contains a quoted argument
// with a blank, so that the launch has to show it arrives as one word.
void RegisterApp(const std::string& key, const std::string& path, const std::string& title) {
    const std::string sub = std::string(qln::lowlevel::kAppsKey) + key;
    reg::CreateKey(kHklm, sub);
    reg::SetString(kHklm, sub, kView32, "fullpath", path);
    reg::SetDword(kHklm, sub, kView32, "msgid", 0);
    reg::SetString(kHklm, sub, kView32, "title", title);
    reg::SetString(kHklm, sub, kView32, "ScanCommand", "-scan \"to file\"");
    reg::SetString(kHklm, sub, kView32, "PrintCommand", "-print");
}

TEST_F(Commands, OneTouchRecordsSkipMissingProgramsAndLaunchByExactTitle) {
    // An application with a window: it answers on the instance socket the
    // start looks for (named as the one-touch records name their programs),
    // which ends the start's wait; it runs until the test ends it.
    Install("OneTouchApp", 10000);
    std::ofstream(records / "OneTouchApp.answers") << "OneTouchApp.EXE\n";
    RegisterApp("a", (appFolder / "OneTouchApp").string(), "Scan Studio");
    // The path leads nowhere, so this record is left out when the list is loaded. Only one program
    // remains, after the fixed entry "<None>".
    RegisterApp("b", root.path("none/app").string(), "Gone");
    CTrayDlg& w = Make();
    w.LoadVedEruruApplications();
    ASSERT_EQ(w.VedEruruApps().size(), 1u);
    EXPECT_EQ(w.OneTouchPage()->Applications(), (std::vector<std::string>{"<None>", "Scan Studio"}));
    // The title is compared exactly, and small letters do not match "Scan Studio". The pause then
    // gives a wrongly started program time to leave its record, as an immediate check would prove
    // little.
    w.LaunchVedEruruApplication("scan studio", 2, 3, 35);  // no record: nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(records / "OneTouchApp.args"));
    // The user's choice for the scan event, as the One-Touch page keeps it.
    qln::lowlevel::ButtonEventCommands choice = qln::lowlevel::ReadButtonEventCommands();
    choice.scanEvent = "Scan Studio";
    qln::lowlevel::WriteButtonEventCommands(choice);
    // Code 50 belongs to the scan button, so the chosen title is looked up and its scan command is
    // used. The 3 is the scanner's number and appears in "/SPANLAR:3".
    w.HandleScannerButton(3, 50);
    EXPECT_EQ(ArgsOf("OneTouchApp"), (std::vector<std::string>{"/SPANLAR:3", "-scan", "to file"}));
    // The start waited for its window and brought it forward.
    EXPECT_TRUE(fs::exists(records / "OneTouchApp.activations"));
}

TEST_F(Commands, ANoneChoiceShowsTheOneTouchPageWithTheCode) {
    CTrayDlg& w = Make();
    // Nothing has been chosen for code 129, so no program can be started. The window opens at the
    // page where the choice is made instead.
    w.HandleScannerButton(1, 129);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Sheet()->currentWidget(), w.OneTouchPage());
    // The One-Touch page's activation takes the pending code (its marker).
    EXPECT_EQ(w.OneTouchPage()->PendingButtonCode(), 0);
    // Hidden again first, otherwise the last check could not tell an ignored code from one that
    // shows the window.
    w.HideMainWindow();
    w.HandleScannerButton(1, 77);  // no button: nothing
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
