// The item in a process without a Qt application and without a display: Run
// logs "no display to show the window" and returns error 1276, RunDirect
// logs it and returns 0; no dialog is made.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "operator/QtOperatorPrompt.h"
#include "qln_test_root.h"
#include "stitch/plugin/StitchTest.h"

namespace {

// Runs the item against a scripted scanner and a log file under a temporary root, so that a test
// can count exact log lines afterwards. SetUp installs process-wide hooks that point into the
// fixture, and TearDown withdraws them before its members are destroyed.
class StitchItemWithoutApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        // These stay unset for the rest of the process; TearDown does not restore them.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        m_log = m_root.path() + "/run.log";
        SetLogFile(m_log);
    }
    void TearDown() override
    {
        // The runner captures a local of the test body by reference, so it must not outlive the
        // test.
        stitch::SetDialogRunnerForTesting({});
        qln::op::EndGuiThread();
        InstallFakeScanner(nullptr);
        SetLogFile("");
    }
    int Logged(const std::string& line) const
    {
        // Flushed first, so that lines still buffered are counted.
        TheLog().Flush();
        int n = 0;
        // The whole line must match; one that merely contains the text adds 0.
        for (const std::string& l : qlntest::ReadLogLines(m_log))
            n += l == line ? 1 : 0;
        return n;
    }

    plat::testing::TempRoot m_root;
    qlntest::ScriptedScanner m_scanner;
    std::string m_log;
};

TEST_F(StitchItemWithoutApplication, RunEndsWithTheErrorAndRunDirectReturnsZero)
{
    bool ran = false;
    stitch::SetDialogRunnerForTesting([&](QDialog&) {
        ran = true;
        return 0;
    });
    stitch::Stitch_Test item;
    EXPECT_EQ(item.Run(100), ToQlnResult(1276));
    EXPECT_EQ(item.RunDirect(100), 0u);
    EXPECT_FALSE(ran);
    // One line from Run plus one from RunDirect gives 2.
    EXPECT_EQ(Logged("11. Stitching and Vertical Alignment: no display to show the window"), 2);
}

}  // namespace
