// The application object with stand-in plug-ins built by the tests: which
// items it deletes, when, which one it runs, and that the library goes last.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "camproof/CamproofApp.h"
#include "operator/OperatorPrompt.h"
#include "planted_module.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"
#include "qln_test_root.h"

namespace {

using qln::camproof::CCamproofApp;

// A file that does not exist gives an empty list, so a run that recorded nothing needs no special
// case.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CamproofApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("CAMPROOF_TEST_RECORD", m_record.c_str(), 1);
        ::unsetenv("CAMPROOF_TEST_THROW");
    }
    void TearDown() override
    {
        // The environment belongs to the whole process and would otherwise reach the next test.
        for (const char* name : {"CAMPROOF_TEST_RECORD", "CAMPROOF_TEST_ITEMS", "CAMPROOF_TEST_THROW"})
            ::unsetenv(name);
    }
    // Runs the application object on `plugin`; its return and the record.
    std::vector<std::string> Run(const std::string& plugin)
    {
        // In place for this call only; a box shown during the run would turn up in
        // m_prompt.Asked().
        qln::op::ScopedOperatorPrompt scope(m_prompt);
        EXPECT_FALSE(CCamproofApp(plugin).InitInstance());
        // Read only after InitInstance has returned, because the library writes its "unload" line
        // as it goes.
        return Lines(m_record);
    }
    plat::testing::TempRoot m_root;
    // Initialised from m_root, so it has to stay declared after it.
    std::string m_record = m_root.sub("record.txt");
    qln::op::ScriptedPrompt m_prompt;
};

TEST_F(CamproofApp, TheWantedItemInTheMiddleRunsAloneWithoutAScannerAndTheLibraryGoesLast)
{
    ::setenv("CAMPROOF_TEST_ITEMS", "1. Before|9. Camera Adjustment|3. After", 1);
    // The -1 is kNoScannerHandle as it reaches the item. The line says "run" and not "rundirect",
    // so RunItem went through the item's Run.
    const std::vector<std::string> expected = {
        "new 1. Before",
        "new 9. Camera Adjustment",
        "new 3. After",
        "name 1. Before",
        "delete 1. Before",  // before the wanted one's name is even read
        "name 9. Camera Adjustment",
        "delete 3. After",  // after the walk, before the run
        "run 9. Camera Adjustment -1",
        "delete 9. Camera Adjustment",
        "unload",
    };
    EXPECT_EQ(Run(CAMPROOF_STANDIN), expected);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(CamproofApp, OnlyTheFirstOfTwoItemsOfTheNameIsKept)
{
    ::setenv("CAMPROOF_TEST_ITEMS", "9. Camera Adjustment|9. Camera Adjustment", 1);
    // There is one "name" line for two items: once the first matches, the second is deleted
    // without being asked its name, and that happens before the run.
    const std::vector<std::string> record = Run(CAMPROOF_STANDIN);
    const std::vector<std::string> expected = {
        "new 9. Camera Adjustment", "new 9. Camera Adjustment", "name 9. Camera Adjustment",
        "delete 9. Camera Adjustment", "run 9. Camera Adjustment -1", "delete 9. Camera Adjustment", "unload",
    };
    EXPECT_EQ(record, expected);
}

TEST_F(CamproofApp, WithoutAnItemOfThatExactNameEveryItemIsDeletedAndNoneRuns)
{
    // The name must match exactly: a lower-case spelling and a trailing space both count as other
    // names. Each item is then named and deleted in turn, with no "run" line, and the library is
    // still unloaded.
    const struct {
        const char* items;
        std::vector<std::string> record;
    } cases[] = {
        {"1. Before|9. camera adjustment|3. After",
         {"new 1. Before", "new 9. camera adjustment", "new 3. After", "name 1. Before", "delete 1. Before",
          "name 9. camera adjustment", "delete 9. camera adjustment", "name 3. After", "delete 3. After",
          "unload"}},
        {"9. Camera Adjustment ", {"new 9. Camera Adjustment ", "name 9. Camera Adjustment ",
                                   "delete 9. Camera Adjustment ", "unload"}},
        {"", {"unload"}},
    };
    for (const auto& c : cases) {
        std::remove(m_record.c_str());
        ::setenv("CAMPROOF_TEST_ITEMS", c.items, 1);
        EXPECT_EQ(Run(CAMPROOF_STANDIN), c.record) << c.items;
    }
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(CamproofApp, APlugInThatCannotBeHadRunsNothingAndSaysNothing)
{
    ::setenv("CAMPROOF_TEST_ITEMS", "9. Camera Adjustment", 1);
    const std::string loose =
        plat::testing::CPlantedModule::Plant(CAMPROOF_STANDIN, m_root.sub("loose/libOptotune.so"), 0666);
    for (const std::string& path : {std::string(CAMPROOF_NOENTRY), std::string(CAMPROOF_NULLENTRY),
                                    m_root.sub("missing/libOptotune.so"), std::string("libOptotune.so"), loose}) {
        EXPECT_TRUE(Run(path).empty()) << path;  // not even loaded: no item made
    }
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(CamproofApp, AnItemWhoseRunThrowsIsStillFreedBeforeTheLibrary)
{
    ::setenv("CAMPROOF_TEST_ITEMS", "9. Camera Adjustment|2. After", 1);
    ::setenv("CAMPROOF_TEST_THROW", "9. Camera Adjustment", 1);
    // The same order as for an item that returns: "delete" and "unload" still follow "run", since
    // InitInstance catches the exception and goes on to unload.
    const std::vector<std::string> expected = {
        "new 9. Camera Adjustment", "new 2. After", "name 9. Camera Adjustment", "delete 2. After",
        "run 9. Camera Adjustment -1", "delete 9. Camera Adjustment", "unload",
    };
    // Declared outside the macro, which puts its statement in a block of its own.
    std::vector<std::string> record;
    EXPECT_NO_THROW(record = Run(CAMPROOF_STANDIN));
    EXPECT_EQ(record, expected);
}

TEST(CamproofPlugin, IsLookedForBesideTheProgramThenInThePackagesFolder)
{
    const std::vector<std::string> candidates = qln::camproof::CamproofPluginCandidates("/usr/lib/x/qln");
    // Stops the test here on a wrong count, as the lines below index both entries.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], PluginFilePath("Optotune.dll"));
    EXPECT_EQ(candidates[1], "/usr/lib/x/qln/libOptotune.so");
    // A folder that is not absolute is never looked in.
    EXPECT_EQ(qln::camproof::CamproofPluginCandidates("lib/qln").size(), 1u);
    // Neither there: the program's folder's, whose load then fails quietly.
    EXPECT_EQ(qln::camproof::CamproofPluginPath("/nonexistent/qln"), candidates[0]);
}

TEST(CamproofPlugin, TheStandardErrorPromptTakesTheDefaultAtOnce)
{
    qln::camproof::CStandardErrorPrompt prompt;
    testing::internal::CaptureStderr();
    // The default is No, so a prompt that simply agreed to everything would fail here.
    const qln::op::Prompt question{"9. Camera Adjustment", "Continue?", qln::op::Buttons::YesNo,
                                   qln::op::Answer::No};
    EXPECT_EQ(prompt.Ask(question), qln::op::Answer::No);
    EXPECT_EQ(prompt.AskForAnswer(question), std::nullopt);
    // Both calls write the same line, so it appears twice. The comparison is exact: anything the
    // log sent to standard error in between would break it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Camproof: 9. Camera Adjustment: Continue?\nCamproof: 9. Camera Adjustment: Continue?\n");
}

}  // namespace
