// Scopel6 started on a file as a user starts it: a kind-19 noise file and a
// "[G3 Light Profile]" check file reach their dialogs through the
// light-profile viewer's hand-on (the dialogs' load lines in the log say
// which), and the end of the session ends the program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ViewerProgramRun.h"
#include "environment/ConHeader.h"
#include "qln_test_root.h"
#include "viewer/NoiseFile.h"

using namespace viewerprogram;

namespace {
bool LogHas(const std::string& root, const std::string& text) {
    const fs::path log = LogFile(root);
    return !log.empty() && Read(log).find(text) != std::string::npos;
}
}  // namespace

TEST(CheckAndNoiseProgram, KindNineteenOpensTheNoiseCheckDialog) {
    plat::testing::TempRoot root;
    fs::create_directories(root.path() + "/data");
    const std::string path = root.path() + "/data/noise.con";
    qln::viewer::NoiseData d;
    d.count = 300;
    d.planes[1].assign(300, 200);
    ASSERT_TRUE(qln::viewer::SaveNoiseFile(path, d));
    Program program(root.path(), {path});
    ASSERT_TRUE(WaitFor([&] { return LogHas(root.path(), "CNCTest_Dialog: " + path + " (300 samples)"); }))
        << program.Output();
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Close(), 0) << program.Output();
}

TEST(CheckAndNoiseProgram, G3LightProfileOpensTheCheckDialog) {
    plat::testing::TempRoot root;
    fs::create_directories(root.path() + "/data");
    std::string rows;
    rows += static_cast<char>(0x80 | 100);
    rows += static_cast<char>(0x80 | 100);
    rows += '\0';
    rows += std::string("\x0a\x00", 2);
    CConHeader h;
    h.AddG3LightProfileSection();
    h.AddDataPointerLine();
    h.AddLength(static_cast<int>(rows.size()));
    ASSERT_TRUE(h.SetDataPointer());
    const std::string path = root.path() + "/data/check.con";
    std::ofstream(path, std::ios::binary) << h.Header() << rows;
    Program program(root.path(), {path});
    ASSERT_TRUE(WaitFor([&] {
        return LogHas(root.path(), "CKelvor_x200_Check_Camera_Adjustment_Test_Dialog: " + path + " (width 200)");
    })) << program.Output();
    EXPECT_EQ(program.Close(), 0) << program.Output();
}
