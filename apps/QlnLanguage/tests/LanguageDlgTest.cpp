// The list dialog on the offscreen platform, and the program as an installer
// starts it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QFile>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Faultlex/CatalogueLocation.h"
#include "platform/profile_ini.h"
#include "platform/run_program.h"
#include "qln_reference_image.h"
#include "qlnlanguage/LanguageDlg.h"

namespace fs = std::filesystem;
using namespace qln::language;

namespace {

// The one application object is made on the first call and shared by the whole test process, since
// Qt allows a single QApplication at a time. Tests reach it through SetUp, before they build a
// dialog.
QApplication& App() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so all three
    // must outlive this call; as locals on the stack they would dangle.
    static int argc = 1;
    static char name[] = "qlnlanguage_dialog_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable must be set before this constructor runs, which is when Qt picks its
    // platform plugin. The object is never deleted, so no widget code runs while statics are being
    // destroyed.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// can be read back as soon as this returns.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that is missing reads as an empty string, so comparing with a non-empty text also proves
// that the file exists.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string pattern = (fs::temp_directory_path() / "qlnlanguagedlg.XXXXXX").string();
        // mkdtemp overwrites the six X's in place, which is why it gets the string's own buffer
        // and why root is taken from pattern only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Each pack's file holds the pack's own name, so a copied Faultlex.lng tells which pack it
        // came from. The names are written out of order, so a sorted list cannot come from this
        // order.
        for (const char* pack : {"German", "English", "Portuguese", "French"})
            WriteFile(root / "LanguagePacks" / pack / "Faultlex.lng", pack);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw when something cannot be removed, so cleaning up
        // cannot fail a test.
        fs::remove_all(root, ec);
    }
    // Goes through the program's own parser, so the tests give arguments in the form a user types
    // them.
    LanguageOptions Options(std::vector<std::string> args) {
        CLanguageCommandLineInfo info;
        info.ParseArguments(args);
        return info.options;
    }
    fs::path root;
};

}  // namespace

TEST_F(Dialog, NoPathShowsTheDefaultFoldersPacksSortedAndTheProgramsName) {
    CLanguageDlg dlg(Options({}));
    dlg.OnInitDialog("/usr/bin/QlnLanguage", root);
    EXPECT_FALSE(dlg.Applied());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("QlnLanguage"));
    ASSERT_EQ(dlg.List()->count(), 4);
    // Sorted, the four packs are English, French, German, Portuguese, so rows 0 and 3 are the two
    // ends of the list.
    EXPECT_EQ(dlg.List()->item(0)->text(), QStringLiteral("English"));
    EXPECT_EQ(dlg.List()->item(3)->text(), QStringLiteral("Portuguese"));
}

TEST_F(Dialog, OkWithoutSelectionStaysOpen) {
    CLanguageDlg dlg(Options({root.string()}));
    dlg.OnInitDialog("/usr/bin/QlnLanguage", root);
    dlg.show();
    dlg.OkButton()->click();
    // With no row selected there is nothing to apply: OK must neither close the dialog nor write
    // the ini.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.Applied());
    EXPECT_FALSE(fs::exists(root / "Language.ini"));
}

TEST_F(Dialog, SelectingPortugueseAndOkGivesTheFirstRowsCode) {
    CLanguageDlg dlg(Options({root.string()}));
    dlg.OnInitDialog("/usr/bin/QlnLanguage", root);
    dlg.show();
    const auto found = dlg.List()->findItems(QStringLiteral("Portuguese"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    dlg.List()->setCurrentItem(found.front());
    dlg.OkButton()->click();
    EXPECT_TRUE(dlg.Applied());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The dialog must be usable again and the override cursor taken back. That cursor belongs to
    // the whole application, so one left behind would last into the tests that follow.
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Two rows are named Portuguese, pt-BR and pt-PT; a choice by name gives the first, pt-BR.
    EXPECT_EQ(plat::ini::GetString("Main", "Code", "", (root / "Language.ini").string()), "pt-BR");
    EXPECT_EQ(ReadAll(root / "Language" / "Faultlex.lng"), "Portuguese");
}

TEST_F(Dialog, CancelChangesNothing) {
    CLanguageDlg dlg(Options({root.string()}));
    dlg.OnInitDialog("/usr/bin/QlnLanguage", root);
    dlg.show();
    // A row is selected first, so it is Cancel and not a missing choice that keeps the Language
    // folder from being made.
    dlg.List()->setCurrentRow(0);
    dlg.CancelButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(root / "Language"));
}

TEST_F(Dialog, LanguageOnTheCommandLineClosesWithoutWaiting) {
    CLanguageDlg dlg(Options({"/l:German", root.string()}));
    // There is no show and no click here: OnInitDialog itself applies the language and accepts the
    // dialog.
    dlg.OnInitDialog("/usr/bin/QlnLanguage", root);
    EXPECT_TRUE(dlg.Applied());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ReadAll(root / "Language" / "Faultlex.lng"), "German");
}

TEST_F(Dialog, ButtonsShowTheirStatesPictures) {
    CLanguageDlg dlg(Options({root.string()}));
    EXPECT_EQ(dlg.OkButton()->CurrentResource(), QStringLiteral("OKU"));
    dlg.OkButton()->setDown(true);
    EXPECT_EQ(dlg.OkButton()->CurrentResource(), QStringLiteral("OKD"));
    dlg.CancelButton()->setEnabled(false);
    EXPECT_EQ(dlg.CancelButton()->CurrentResource(), QStringLiteral("CANCELX"));
    // The states above reach only three of the six pictures, so the presence of all of them in the
    // compiled-in resources is checked by name.
    for (const char* name : {"OKU", "OKD", "OKX", "CANCELU", "CANCELD", "CANCELX"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/qlnlanguage/%1.svg").arg(QLatin1String(name)))) << name;
}

TEST_F(Dialog, LooksLikeItsReference) {
    CLanguageDlg dlg(Options({root.string()}));
    dlg.OnInitDialog("/usr/bin/QlnLanguage", root);
    dlg.List()->setCurrentRow(1);
    dlg.show();
    // Pending layout and paint events are handled before the grab, so the picture shows the
    // finished dialog.
    QApplication::processEvents();
    qlntest::ExpectLooksLikeReference(dlg.grab().toImage(), QLNLANGUAGE_REFERENCE_DIR, "language_dialog",
                                      "QLN_WRITE_QLNLANGUAGE_REFERENCES");
}

// Started as an installer starts it: the German pack lands where the
// programs read their texts, and Faultlex's rule picks its catalogue there.
TEST_F(Dialog, ProgramAppliesAGermanPackTheCatalogueRuleFinds) {
    WriteFile(root / "LanguagePacks" / "German" / "Faultlex.de-DE.lng",
              "FAULTLEX-CATALOGUE\t1.0.0.0\tde-DE\n7785\tDeckel offen\n");
    // This catalogue is already in the target folder and the copy leaves it there, so the rule has
    // to choose the German one among several files.
    WriteFile(root / "Language" / "Faultlex.en-US.lng", "FAULTLEX-CATALOGUE\t1.0.0.0\ten-US\n7785\tCover open\n");
    const plat::RunResult r = plat::RunProgram({QLNLANGUAGE_PROGRAM, "/l:German", root.string()});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 0);
    const std::string catalogue = faultlex::FindCatalogueFile((root / "Language").string());
    EXPECT_EQ(fs::path(catalogue).filename(), "Faultlex.de-DE.lng");
    EXPECT_NE(ReadAll(catalogue).find("7785\tDeckel offen"), std::string::npos);
}

TEST_F(Dialog, ProgramAnswersHelpAndVersionFirst) {
    // The help option comes after a language here and must still win over it.
    const plat::RunResult help = plat::RunProgram({QLNLANGUAGE_PROGRAM, "/l:German", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_FALSE(fs::exists(root / "Language"));
    const plat::RunResult version = plat::RunProgram({QLNLANGUAGE_PROGRAM, "--version"});
    EXPECT_EQ(version.exitStatus, 0);
}

// Fontconfig keeps a cache of the fonts the offscreen platform asked for to
// the process's end; the tests' own allocations are still checked.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer looks this hook up by its plain C name, so it needs C linkage; under a mangled
// name the suppression would not be found.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
