/*
 * Checks how questions and beeps are routed: to the log when no prompt is installed, and to a
 * scripted prompt while a scope object has it installed. Each scope must end before its test does,
 * since the installed prompt is shared by the whole process and would otherwise reach the next
 * test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "Sharedstate/Logger.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"

using namespace qln::op;

namespace {

// Flushes first, so that lines the logger still holds are in the file before it is read.
std::string ReadAll(const std::string& path)
{
    TheLog().Flush();
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(OperatorPrompt, WithoutPromptTheTextIsLoggedAndTheDefaultTaken)
{
    plat::testing::TempRoot root;
    const std::string log = root.sub("op.log");
    SetLogFile(log);
    const Answer a = Ask(Prompt{"Caption", "Remove the original", Buttons::YesNo, Answer::No});
    SetLogFile("");
    EXPECT_EQ(a, Answer::No);
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("Remove the original"), std::string::npos);
    EXPECT_NE(text.find("No"), std::string::npos);
}

// The first beep comes before the scope and must reach the log with the default 1000 Hz and 100
// ms. The 440 Hz beep inside the scope must reach the script alone.
TEST(OperatorPrompt, BellWithoutPromptIsALogLineAndScriptedItIsRecorded)
{
    plat::testing::TempRoot root;
    const std::string log = root.sub("op.log");
    SetLogFile(log);
    Beep();
    ScriptedPrompt scripted;
    {
        ScopedOperatorPrompt scope(scripted);
        Beep(440, 250);
        Beep();
    }
    SetLogFile("");
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("Beep 1000 Hz 100 ms"), std::string::npos);
    EXPECT_EQ(text.find("Beep 440"), std::string::npos);
    const auto beeps = scripted.Beeps();
    ASSERT_EQ(beeps.size(), 2u);
    EXPECT_EQ(beeps[0].frequencyHz, 440);
    EXPECT_EQ(beeps[0].durationMs, 250);
    EXPECT_EQ(beeps[1].frequencyHz, 1000);
    EXPECT_EQ(beeps[1].durationMs, 100);
}

// Two answers are queued for four questions: the first two get Cancel and Retry, the third falls
// back to its own default Yes, and ShowOk is recorded as a question with just an OK button.
TEST(OperatorPrompt, ScriptedAnswersInOrderThenTheDefault)
{
    ScriptedPrompt script({Answer::Cancel, Answer::Retry});
    ScopedOperatorPrompt scope(script);
    EXPECT_EQ(Ask({"c", "one", Buttons::OkCancel, Answer::Ok}), Answer::Cancel);
    EXPECT_EQ(Ask({"c", "two", Buttons::RetryCancel, Answer::Cancel}), Answer::Retry);
    EXPECT_EQ(Ask({"c", "three", Buttons::YesNo, Answer::Yes}), Answer::Yes);
    ShowOk("c", "four");
    const auto asked = script.Asked();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].text, "one");
    EXPECT_EQ(asked[3].text, "four");
    EXPECT_EQ(asked[3].buttons, Buttons::Ok);
}

TEST(OperatorPrompt, ScopeRestoresThePreviousPrompt)
{
    ScriptedPrompt outer({Answer::Yes});
    ScopedOperatorPrompt a(outer);
    {
        ScriptedPrompt inner;
        ScopedOperatorPrompt b(inner);
        Ask({"c", "inner", Buttons::Ok, Answer::Ok});
        EXPECT_EQ(inner.Asked().size(), 1u);
    }
    // The outer script still holds its Yes, because the inner prompt took the inner question.
    // Getting Yes rather than the default No proves that the outer prompt is back.
    EXPECT_EQ(Ask({"c", "outer", Buttons::YesNo, Answer::No}), Answer::Yes);
    EXPECT_EQ(outer.Asked().size(), 1u);
}

TEST(OperatorPrompt, ScriptedPromptAnswersFromSeveralThreads)
{
    ScriptedPrompt script;
    ScopedOperatorPrompt scope(script);
    std::thread t1([] { for (int i = 0; i < 100; ++i) Ask({"c", "t1", Buttons::Ok, Answer::Ok}); });
    std::thread t2([] { for (int i = 0; i < 100; ++i) Ask({"c", "t2", Buttons::Ok, Answer::Ok}); });
    t1.join();
    t2.join();
    // Two threads with 100 questions each must give exactly 200 records; a smaller count would
    // mean that a concurrent append was lost.
    EXPECT_EQ(script.Asked().size(), 200u);
}
