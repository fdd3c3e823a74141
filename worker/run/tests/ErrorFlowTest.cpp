#include "run/ErrorFlow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "qln_notify_recorder.h"

namespace qln::worker {
namespace {

using plat::testing::NotifyRecorder;
using testing::LogCapture;

struct ParseCase {
    std::string text;
    bool ok;
    int32_t action;
    uint32_t remedies;
    bool ask;
    // On failure: the first notice, the second one (the token or the
    // sanitized input) and the log line.
    std::string box;
    std::string subject;
    std::string logLine;
};

class ErrorFlowParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ErrorFlowParseTest, ParsesOrReportsTheCase) {
    const ParseCase& c = GetParam();
    plat::testing::TempRoot root;
    LogCapture log(root.sub("worker.log"));
    NotifyRecorder notices;
    CErrorFlow flow;
    EXPECT_EQ(flow.Parse(c.text), c.ok) << c.text;
    EXPECT_EQ(flow.Action(), c.action);
    EXPECT_EQ(flow.AllowedRemedies(), c.remedies);
    EXPECT_EQ(flow.IsAsk(), c.ask);
    const auto shown = notices.shown();
    if (c.ok) {
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(log.Text(), "");
        return;
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, c.box);
    EXPECT_EQ(shown[1].text, c.subject);
    EXPECT_EQ(log.Text(), c.logLine + " = " + c.subject + "\r\n");
}

const std::string kCase5Box =
    "ERROR: CErrorFlow::ParseToken 'Must contain exactly one of [Stop; Continue]' (5) sSanitizedInput";

INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorFlowParseTest,
    ::testing::Values(
        ParseCase{"Stop", true, 1, 0, false, "", "", ""},
        ParseCase{"continue;tryauto, TRYMANUAL ask", true, 2, 3, true, "", "", ""},
        ParseCase{"\tContinue\r\n", true, 2, 0, false, "", "", ""},
        ParseCase{"Stop,Continue", false, 1, 0, false, "ERROR: CErrorFlow::ParseToken (2) sToken", "Continue",
                  "ERROR: CErrorFlow::ParseToken (2) sToken="},
        ParseCase{"Continue Stop", false, 2, 0, false, "ERROR: CErrorFlow::ParseToken (1) sToken=", "Stop",
                  "ERROR: CErrorFlow::ParseToken (1) sToken="},
        ParseCase{"TryAuto", false, 0, 1, false, kCase5Box, "TryAuto", kCase5Box + "="},
        ParseCase{"Stop Retry", false, 1, 0, false, "ERROR: CErrorFlow::ParseToken 'Unknown token' (3) sToken=",
                  "Retry", "ERROR: CErrorFlow::ParseToken 'Unknown token' (3) sToken="},
        ParseCase{"", false, 0, 0, false, kCase5Box, "", kCase5Box + "="},
        ParseCase{"ask;;tryManual", false, 0, 2, true, kCase5Box, "ask  tryManual", kCase5Box + "="}));

TEST(ErrorFlowTest, ATriedRemedyCannotBeTriedAgain) {
    CErrorFlow flow;
    ASSERT_TRUE(flow.Parse("Stop TryAuto TryManual"));
    EXPECT_TRUE(flow.CanTry(CErrorFlow::kTryAuto));
    flow.MarkTried(CErrorFlow::kTryAuto);
    EXPECT_FALSE(flow.CanTry(CErrorFlow::kTryAuto));
    EXPECT_TRUE(flow.CanTry(CErrorFlow::kTryManual));
    // Both together: one of them is still untried.
    EXPECT_TRUE(flow.CanTry(3));
    flow.MarkTried(CErrorFlow::kTryManual);
    EXPECT_FALSE(flow.CanTry(3));
    flow.ResetTries();
    EXPECT_TRUE(flow.CanTry(3));
}

struct CanTryCase {
    std::string text;
    uint32_t tried;
    uint32_t asked;
    bool can;
};

class ErrorFlowCanTryTest : public ::testing::TestWithParam<CanTryCase> {};

TEST_P(ErrorFlowCanTryTest, AllowedAndNotAllTried) {
    const CanTryCase& c = GetParam();
    CErrorFlow flow;
    ASSERT_TRUE(flow.Parse(c.text));
    flow.MarkTried(c.tried);
    EXPECT_EQ(flow.CanTry(c.asked), c.can) << c.text << " tried " << c.tried << " asked " << c.asked;
}

INSTANTIATE_TEST_SUITE_P(
    Remedies, ErrorFlowCanTryTest,
    ::testing::Values(CanTryCase{"Stop TryAuto", 1, 1, false}, CanTryCase{"Stop TryAuto", 1, 2, false},
                      CanTryCase{"Stop TryAuto TryManual", 1, 2, true}, CanTryCase{"Stop TryManual", 0, 2, true},
                      CanTryCase{"Stop TryAuto TryManual", 0, 3, true}, CanTryCase{"Stop TryAuto", 0, 3, false},
                      CanTryCase{"Stop TryManual", 0, 3, false}, CanTryCase{"Stop TryAuto TryManual", 2, 3, true},
                      CanTryCase{"Stop TryAuto TryManual", 3, 3, false}));

TEST(ErrorFlowTest, IsActionAndAParseStartsAfresh) {
    CErrorFlow flow;
    ASSERT_TRUE(flow.Parse("Continue Ask TryAuto"));
    EXPECT_TRUE(flow.IsAction(CErrorFlow::kContinue));
    EXPECT_FALSE(flow.IsAction(CErrorFlow::kStop));
    flow.MarkTried(1);
    ASSERT_TRUE(flow.Parse("stop"));
    EXPECT_TRUE(flow.IsAction(CErrorFlow::kStop));
    EXPECT_FALSE(flow.IsAsk());
    EXPECT_EQ(flow.AllowedRemedies(), 0u);
    EXPECT_EQ(flow.TriedRemedies(), 0u);
}

}  // namespace
}  // namespace qln::worker
