// The item in a process without a Qt application. With a display the item
// starts the GUI thread its prompts use and shows its dialog there; without
// one Run logs "no display to show the window" and returns error 1276,
// RunDirect logs it and returns 0; neither moves the paper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <QCoreApplication>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "operator/QtOperatorPrompt.h"
#include "optotune/plugin/CCD_Adjustment.h"
#include "qln_test_root.h"

namespace {

class OptotuneItemWithoutApplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        m_log = m_root.path() + "/run.log";
        SetLogFile(m_log);
    }
    void TearDown() override
    {
        qln::optotune::SetOscilloscopeDialogRunner(nullptr);
        qln::op::EndGuiThread();
        InstallFakeScanner(nullptr);
        ::unsetenv("QT_QPA_PLATFORM");
        SetLogFile("");
    }
    bool Logged(const std::string& line) const
    {
        TheLog().Flush();
        for (const std::string& l : qlntest::ReadLogLines(m_log))
            if (l == line)
                return true;
        return false;
    }
    size_t Moves() { return m_scanner.Count("send") + m_scanner.Count("objpos") + m_scanner.Count("senddiag"); }

    plat::testing::TempRoot m_root;
    qlntest::ScriptedScanner m_scanner;
    std::string m_log;
};

TEST_F(OptotuneItemWithoutApplication, WithoutADisplayRunEndsWithTheErrorAndRunDirectReturnsZero)
{
    bool ran = false;
    qln::optotune::SetOscilloscopeDialogRunner([&](qln::optotune::OscilloscopeRun&) {
        ran = true;
        return QlnResult{0};
    });
    qln::optotune::CCD_Adjustment item;
    EXPECT_EQ(item.Run(100), ToQlnResult(1276));
    const size_t before = Moves();
    EXPECT_EQ(item.RunDirect(100), 0u);
    EXPECT_EQ(Moves(), before);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Logged("9. Camera Adjustment: no display to show the window"));
}

TEST_F(OptotuneItemWithoutApplication, WithADisplayTheDialogRunsOnTheGuiThreadTheItemStarts)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::thread::id dialogThread;
    bool application = false;
    qln::optotune::SetOscilloscopeDialogRunner([&](qln::optotune::OscilloscopeRun&) {
        dialogThread = std::this_thread::get_id();
        application = QCoreApplication::instance() != nullptr;
        return QlnResult{0};
    });
    // Run from a thread of the host's that ends (Qt keeps a record of every
    // thread that asked it something until that thread is gone).
    QlnResult result = 1;
    std::thread host([&] {
        qln::optotune::CCD_Adjustment item;
        result = item.Run(100);
    });
    host.join();
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(application);
    EXPECT_NE(dialogThread, std::thread::id{});
    EXPECT_NE(dialogThread, std::this_thread::get_id());
    EXPECT_EQ(dialogThread, qln::op::OwnGuiThread());
}

}  // namespace
