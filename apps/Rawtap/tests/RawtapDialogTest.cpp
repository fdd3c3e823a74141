// The two dialogs as a person sees them at their start, against the reviewed
// pictures in reference/ (QLN_UPDATE_REFERENCE_IMAGES=1 writes them anew).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <cstdlib>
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

struct DialogCase {
    const char* name;
    CRawtapRun::Family family;
    const char* line;
};

class RawtapDialogTest : public ::testing::TestWithParam<DialogCase> {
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

TEST_P(RawtapDialogTest, AtStartLooksLikeItsReference) {
    const DialogCase& c = GetParam();
    RawtapDialog dialog(c.family, /*canAsk=*/false);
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

INSTANTIATE_TEST_SUITE_P(
    Dialogs, RawtapDialogTest,
    ::testing::Values(DialogCase{"rawtap-main-start", CRawtapRun::Family::Main, ""},
                      // "593 /NOGUI": the smaller dialog is shown all the same.
                      DialogCase{"rawtap-593-start", CRawtapRun::Family::F593, "/NOGUI"}),
    [](const auto& info) { return info.param.family == CRawtapRun::Family::Main ? "Main" : "Family593"; });

}  // namespace
}  // namespace qln::rawtap
