// The clean-scanner item in a process without a Qt application and without a
// display: it logs why and returns error 1276, shows nothing and reads no
// sensor.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "checkbench/plugin/CleanScanner.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"

namespace {

TEST(CheckbenchItemWithoutApplication, RunAndRunDirectLogAndReturn1276)
{
    // Nowhere to show a window: no application and no display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    plat::testing::TempRoot root;
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    qlntest::ScriptedScanner scanner;
    ASSERT_TRUE(InstallFakeScanner(&scanner));
    const std::string log = root.path() + "/noapp.log";
    SetLogFile(log);
    qln::checkbench::CTestItemCleanScanner item;
    EXPECT_EQ(item.Run(100), ToQlnResult(1276));
    EXPECT_EQ(item.RunDirect(100), ToQlnResult(1276));
    SetLogFile("");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("52. Clean Scanner: no display to show the window"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("52. Clean Scanner: Failed to initialize variables"), std::string::npos) << text.str();
    EXPECT_EQ(scanner.Count("read"), 0u);
    EXPECT_EQ(scanner.Count("close"), 0u);
    InstallFakeScanner(nullptr);
}

}  // namespace
