// The item in a process without a Qt application: Run logs the reason and
// returns error 1276, RunDirect logs it and returns 0; neither moves the
// paper.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "errors/ErrorTables.h"
#include "optotune/plugin/CCD_Adjustment.h"
#include "qln_test_root.h"

namespace {

TEST(OptotuneItemWithoutApplication, RunRefusesAndRunDirectReturnsZero)
{
    plat::testing::TempRoot root;
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    qlntest::ScriptedScanner scanner;
    scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3})
        scanner.pages[page] = qlntest::MakePage(page, 255);
    ASSERT_TRUE(InstallFakeScanner(&scanner));
    bool ran = false;
    qln::optotune::SetOscilloscopeDialogRunner([&](qln::optotune::OscilloscopeRun&) {
        ran = true;
        return QlnResult{0};
    });
    qln::optotune::CCD_Adjustment item;
    EXPECT_EQ(item.Run(100), ToQlnResult(1276));
    auto moves = [&] { return scanner.Count("send") + scanner.Count("objpos") + scanner.Count("senddiag"); };
    const size_t before = moves();
    EXPECT_EQ(item.RunDirect(100), 0u);
    EXPECT_EQ(moves(), before);
    EXPECT_FALSE(ran);
    qln::optotune::SetOscilloscopeDialogRunner(nullptr);
    InstallFakeScanner(nullptr);
}

}  // namespace
