// Scopel6 started on a "[Noise Test]" file as a user starts it: the file
// reaches the noise test view straight from the dispatch (the view's load
// line in the log says so), and the end of the session ends the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "NoiseTestFixtures.h"
#include "ViewerProgramRun.h"
#include "qln_test_root.h"

using namespace viewerprogram;

TEST(NoiseTestProgram, ANoiseTestFileOpensTheNoiseTestView) {
    plat::testing::TempRoot root;
    fs::create_directories(root.path() + "/data");
    const std::string path = noisetestfixture::Write(
        root.path() + "/data/noise.con",
        noisetestfixture::ConNoise(true, {noisetestfixture::Flat(300), noisetestfixture::Flat(300),
                                          noisetestfixture::Flat(300)}));
    Program program(root.path(), {path});
    ASSERT_TRUE(WaitFor([&] {
        const fs::path log = LogFile(root.path());
        return !log.empty() && Read(log).find("CNoiseTest_SM_Dialog: " + path + " (300 samples)") != std::string::npos;
    })) << program.Output();
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Close(), 0) << program.Output();
}
