// The two dialogs as a person sees them at their start, against the reviewed
// pictures in reference/ (QLN_UPDATE_REFERENCE_IMAGES=1 writes them anew).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <cstdlib>
#include <memory>
#include <string>

#include "ReferenceImage.h"
#include "qln_test_root.h"
#include "rawtap/RawtapDialogs.h"

namespace qln::rawtap {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "rawtap_dialog_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

bool NotFactory() { return false; }

// The program's choice: each family has its own dialog class.
std::unique_ptr<RawtapDialog> MakeDialog(CRawtapRun::Family family) {
    if (family == CRawtapRun::Family::F593)
        return std::make_unique<C593_RawtapDlg>(/*canAsk=*/false);
    return std::make_unique<CRawtapDlg>(/*canAsk=*/false);
}

struct DialogCase {
    const char* name;
    CRawtapRun::Family family;
    const char* line;
};

class RawtapDialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The packed file folder without a save path lies in the temporary
        // folder: the test's own root, not the machine's /tmp.
        const char* before = std::getenv("TMPDIR");
        m_hadTmpdir = before != nullptr;
        if (before) m_tmpdir = before;
        ::setenv("TMPDIR", m_root.path().c_str(), 1);
        CRawtapRun::SetFactoryCheckForTesting(&NotFactory);
    }
    void TearDown() override {
        CRawtapRun::SetFactoryCheckForTesting(nullptr);
        if (m_hadTmpdir)
            ::setenv("TMPDIR", m_tmpdir.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    bool m_hadTmpdir = false;
    std::string m_tmpdir;
    plat::testing::TempRoot m_root;
};

class RawtapDialogTest : public RawtapDialogFixture, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(RawtapDialogTest, AtStartLooksLikeItsReference) {
    const DialogCase& c = GetParam();
    const std::unique_ptr<RawtapDialog> made = MakeDialog(c.family);
    RawtapDialog& dialog = *made;
    dialog.Run().ReadCommandLine(c.line);
    dialog.Start();
    ASSERT_TRUE(dialog.isVisible());
    // Until the dump is done nobody leaves by Exit.
    EXPECT_FALSE(dialog.ExitButton()->isEnabled());
    EXPECT_EQ(dialog.AboutButton()->text(), QStringLiteral("About Rawtap..."));
    EXPECT_EQ(dialog.font().pointSize() == 12, c.family == CRawtapRun::Family::F593);
    ExpectLooksLikeReference(dialog, c.name);
    dialog.EndDialog(false);
}

// The OEM type of the installed system: type 2 makes Exit twice as tall in
// both dialogs and hides the main dialog's result text (its dump goes to a
// fixed folder the user is not sent to).
struct OemCase {
    CRawtapRun::Family family;
    int oem;
    bool resultShown;
    int exitHeightFactor;
};

class RawtapOemFormTest : public RawtapDialogFixture, public ::testing::WithParamInterface<OemCase> {};

TEST_P(RawtapOemFormTest, TypeTwoDoublesExitAndHidesTheMainResult) {
    const OemCase& c = GetParam();
    const std::unique_ptr<RawtapDialog> dialog = MakeDialog(c.family);
    dialog->Start(c.oem);
    ASSERT_TRUE(dialog->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(dialog->ResultLabel()->isVisible(), c.resultShown);
    EXPECT_EQ(dialog->ExitButton()->height(), c.exitHeightFactor * dialog->ExitButton()->sizeHint().height());
    dialog->EndDialog(false);
}

INSTANTIATE_TEST_SUITE_P(
    Oem, RawtapOemFormTest,
    ::testing::Values(OemCase{CRawtapRun::Family::Main, 2, false, 2}, OemCase{CRawtapRun::Family::F593, 2, true, 2},
                      OemCase{CRawtapRun::Family::Main, 1, true, 1}, OemCase{CRawtapRun::Family::Main, 0, true, 1},
                      OemCase{CRawtapRun::Family::F593, 0, true, 1}));

INSTANTIATE_TEST_SUITE_P(
    Dialogs, RawtapDialogTest,
    ::testing::Values(DialogCase{"rawtap-main-start", CRawtapRun::Family::Main, ""},
                      // "593 /NOGUI": the smaller dialog is shown all the same.
                      DialogCase{"rawtap-593-start", CRawtapRun::Family::F593, "/NOGUI"}),
    [](const auto& info) { return info.param.family == CRawtapRun::Family::Main ? "Main" : "Family593"; });

}  // namespace
}  // namespace qln::rawtap
