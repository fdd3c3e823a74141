// Camproof started as a user starts it: a child process on the offscreen
// platform with a private root, the built camera adjustment plug-in beside
// it, its output in a file of the test root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CamproofProgramRun.h"
#include "qln_test_root.h"

namespace {

namespace fs = std::filesystem;
using camprooftest::Program;

// The scanner library the plug-in's binding loads goes with the plug-in at
// the end; what it still held would read as leaks in the leak check at exit,
// so a child that runs the item keeps it mapped, as the in-process tests do.
const std::vector<std::string> kKeepScannerLibrary = {"LD_PRELOAD=" QLN_SCANNER_LIBRARY};

class CamproofProgram : public ::testing::Test {
protected:
    plat::testing::TempRoot m_root;
};

TEST_F(CamproofProgram, VersionAndHelpAnswerAndEnd)
{
    {
        Program p(CAMPROOF_PROGRAM, m_root.path(), {"--version"});
        EXPECT_EQ(p.Wait(), 0);
        EXPECT_NE(p.Output().find("Camproof"), std::string::npos) << p.Output();
    }
    Program p(CAMPROOF_PROGRAM, m_root.path(), {"--help"});
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_NE(p.Output().find("camera adjustment"), std::string::npos) << p.Output();
}

TEST_F(CamproofProgram, AnyOtherArgumentIsRefusedWithTheUsage)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--scanner=1"}, {"extra"}}) {
        Program p(CAMPROOF_PROGRAM, m_root.path(), args);
        EXPECT_EQ(p.Wait(), 2) << args[0];
        const std::string out = p.Output();
        EXPECT_NE(out.find("Usage"), std::string::npos) << out;
        EXPECT_EQ(out.find("No Vardo/VardoX scanner found"), std::string::npos) << out;
    }
}

// Without a scanner the item's own box reaches the operator (standard error
// on the offscreen platform) and nobody has to answer it.
TEST_F(CamproofProgram, WithoutAScannerTheItemSaysSoAndTheProgramEndsWithZero)
{
    Program p(CAMPROOF_PROGRAM, m_root.path(), {}, "program.out", kKeepScannerLibrary);
    EXPECT_EQ(p.Wait(), 0) << p.Output();
    EXPECT_NE(p.Output().find("Camproof: 9. Camera Adjustment: No Vardo/VardoX scanner found"), std::string::npos)
        << p.Output();
}

// No single-instance guard: two starts at once both run and both end.
TEST_F(CamproofProgram, ASecondStartWhileOneRunsEndsAsTheFirst)
{
    Program first(CAMPROOF_PROGRAM, m_root.path(), {}, "first.out", kKeepScannerLibrary);
    Program second(CAMPROOF_PROGRAM, m_root.path(), {}, "second.out", kKeepScannerLibrary);
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    for (const Program* p : {&first, &second})
        EXPECT_NE(p->Output().find("No Vardo/VardoX scanner found"), std::string::npos) << p->Output();
}

// A copy of the program in a folder without the plug-in (and no installed
// one): nothing runs, nothing is said, 0.
TEST_F(CamproofProgram, WithoutThePlugInFolderItEndsSilentlyWithZero)
{
    const fs::path folder = m_root.sub("alone");
    fs::create_directories(folder);
    const fs::path copy = folder / "Camproof";
    fs::copy_file(CAMPROOF_PROGRAM, copy);
    fs::permissions(copy, fs::perms::owner_all);
    // The libraries it links, found beside it as in the build; not the plug-in.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(CAMPROOF_PROGRAM).parent_path()))
        if (const std::string name = e.path().filename().string();
            name.starts_with("lib") && name.ends_with(".so") && name != "libOptotune.so")
            fs::create_symlink(e.path(), folder / name);
    if (fs::exists(QLN_CAMPROOF_PLUGIN_FOLDER "/libOptotune.so"))
        GTEST_SKIP() << "the package is installed here";
    Program p(copy.string(), m_root.path(), {});
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_EQ(p.Output().find("Camproof:"), std::string::npos) << p.Output();
}

}  // namespace
