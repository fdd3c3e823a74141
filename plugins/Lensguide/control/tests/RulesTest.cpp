// The evaluation rules on measurement records the tests fill, with the log
// read back: each rule's first failing test and its text.
#include "ControlRig.h"

namespace controltest {
namespace {

// The three focus arguments default to 0.8, above the 0.65 and 0.75 limits quoted in the focus
// rule's texts, so a row about widths or positions can leave them out.
CameraMeasurement Record(double swu0, double swu1, double vpu0, double vpu1, double focus = 0.8,
                         double stitch = 0.8, double next = 0.8)
{
    CameraMeasurement m;
    std::snprintf(m.name, sizeof m.name, "Camera B");
    m.m_dSWU[0] = swu0;
    m.m_dSWU[1] = swu1;
    m.m_dVPU[0] = vpu0;
    m.m_dVPU[1] = vpu1;
    m.m_dFocus = focus;
    m.m_dFocus_StitchArea = stitch;
    m.m_dFocus_NextStitchArea = next;
    return m;
}

// The last line of the log that is a rule's text ("if( ...").
std::string LastRuleText(const std::vector<std::string>& lines)
{
    // The search runs from the end because a rule may dump its values before the failing test's
    // text. Cutting at "if( " drops whatever the log writes in front of it, and a log without such
    // a line gives the empty text that the passing rows expect.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t at = it->find("if( ");
        if (at != std::string::npos)
            return it->substr(at);
    }
    return {};
}

using RuleFn = bool (*)(const CameraMeasurement&);
// The text is compared whole with the tail of the log line, so spacing and brackets must follow
// the rule's own wording letter for letter.
struct RuleCase {
    const char* what;
    RuleFn rule;
    CameraMeasurement m;
    bool pass;
    const char* text;  // the failing test's text
};

// These wrappers give the member rules, and both settings of IsFocusOk's last-camera argument, one
// signature that fits RuleFn.
bool Fine(const CameraMeasurement& m) { return m.IsScanWidthFine(); }
bool Vertical(const CameraMeasurement& m) { return m.IsVerticalPositionOk(); }
bool Usable(const CameraMeasurement& m) { return m.IsCameraUsable(); }
bool Balanced(const CameraMeasurement& m) { return m.IsScanWidthBalanced(); }
bool FocusLast(const CameraMeasurement& m) { return m.IsFocusOk(true); }
bool FocusMiddle(const CameraMeasurement& m) { return m.IsFocusOk(false); }

TEST_F(ControlTest, RulesStopAtTheirFirstFailingTestWithItsText)
{
    // Differences are right minus left: 3.6 and 2.5 give -1.1, below -1.0. The sums 5.75 and 6.25
    // are exact in binary and pass, so the limits themselves are inside the range. The positions
    // 6.0 and 7.5 differ by 1.5, which fails the vertical rule (limit 1.0) but passes the usable
    // rule (limit 3.0). For a middle camera the missing stitch value counts once the next camera's
    // value exceeds 0.65: 0.65 passes, 0.66 fails.
    const RuleCase cases[] = {
        {"sum 5.75", Fine, Record(2.875, 2.875, 8, 8), true, ""},
        {"sum 6.25", Fine, Record(3.0, 3.25, 8, 8), true, ""},
        {"sum 5.7499", Fine, Record(2.8749, 2.875, 8, 8), false, "if( (m_dSWU[0]+m_dSWU[1]) < 5.75 )"},
        {"sum 6.2501", Fine, Record(3.0, 3.2501, 8, 8), false, "if( (m_dSWU[0]+m_dSWU[1]) > 6.25 )"},
        {"unmeasured left", Fine, Record(-1, 7, 8, 8), false, "if( m_dSWU[0] < 0.0 )"},
        {"unmeasured right", Fine, Record(3, -1, 8, 8), false, "if( m_dSWU[1] < 0.0 )"},
        {"vpu 6.0 7.5", Vertical, Record(3, 3, 6.0, 7.5), false, "if( dDiff_VPU > 1.0 )"},
        {"vpu limits equal", Vertical, Record(3, 3, 10.0, 10.0), true, ""},
        {"vpu unmeasured", Vertical, Record(3, 3, -1, -1), false, "if( m_dVPU[0] < 0.0 )"},
        {"vpu right low", Vertical, Record(3, 3, 6.5, 5.9), false, "if( m_dVPU[1] < 6.0 )"},
        {"vpu left high", Vertical, Record(3, 3, 10.1, 10), false, "if( m_dVPU[0] > 10.0 )"},
        {"vpu tilt down", Vertical, Record(3, 3, 8, 6.9), false, "if( dDiff_VPU < -1.0 )"},
        {"usable vpu 6.0 7.5", Usable, Record(3, 3, 6.0, 7.5), true, ""},
        {"usable unmeasured", Usable, Record(-1, -1, -1, -1), false, "if( m_dSWU[0] < 0.0 )"},
        {"usable sum 4.9", Usable, Record(2.4, 2.5, 8, 8), false, "if( (m_dSWU[0]+m_dSWU[1]) < 5.0"},
        {"usable sum 7.1", Usable, Record(3.5, 3.6, 8, 8), false, "if( (m_dSWU[0]+m_dSWU[1]) > 7.0 )"},
        {"usable centring", Usable, Record(3.6, 2.5, 8, 8), false, "if( dDiff_SWU < -1.0 )"},
        {"usable vpu unmeasured", Usable, Record(3, 3, 8, -1), false, "if( m_dVPU[1] < 0.0 )"},
        {"usable vpu 3.9", Usable, Record(3, 3, 3.9, 4), false, "if( m_dVPU[0] < 4.0 )"},
        {"usable vpu 12.1", Usable, Record(3, 3, 11, 12.1), false, "if( m_dVPU[1] > 12.0 )"},
        {"usable tilt 3.1", Usable, Record(3, 3, 5, 8.1), false, "if( dDiff_VPU > 3.0 )"},
        {"balanced +1.0", Balanced, Record(2.5, 3.5, -1, -1), true, ""},
        {"balanced -1.01", Balanced, Record(3.51, 2.5, -1, -1), false, "if( dDiff_SWU < -1.0 )"},
        {"balanced +1.01", Balanced, Record(2.5, 3.51, -1, -1), false, "if( dDiff_SWU > 1.0 )"},
        {"last camera, no stitch area", FocusLast, Record(3, 3, 8, 8, 0.7, -1.0, 0.9), true, ""},
        {"middle camera, next 0.65", FocusMiddle, Record(3, 3, 8, 8, 0.7, -1.0, 0.65), true, ""},
        {"middle camera, next 0.66", FocusMiddle, Record(3, 3, 8, 8, 0.7, -1.0, 0.66), false,
         "if( m_dFocus_StitchArea  < 0.75 )"},
        {"focus unmeasured", FocusLast, Record(3, 3, 8, 8, -1.0), false, "if( m_dFocus < 0.65 )"},
    };
    // The log is removed between the two SetLogFile calls, so each row reads back just the lines
    // its own rule wrote. Without this a passing row would find the text of the failing row before
    // it.
    for (const RuleCase& c : cases) {
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log.string());
        EXPECT_EQ(c.rule(c.m), c.pass) << c.what;
        EXPECT_EQ(LastRuleText(LogLines()), c.text) << c.what;
    }
}

TEST_F(ControlTest, LogValuesWritesTheNameAndSixLinesInOrder)
{
    // The seventh argument, 0.9, is the next camera's stitch value. It has no line in the dump:
    // the name and six values make seven lines, and the size check would catch an eighth.
    Record(1, 2, 3, 4, 0.5, 0.25, 0.9).LogValues();
    const std::vector<std::string> want = {"Camera B",
                                           "m_dSWU[left] =   1.00",
                                           "m_dSWU[right] =   2.00",
                                           "m_dVPU[left] =   3.00",
                                           "m_dVPU[right] =   4.00",
                                           "m_dFocus =   0.50",
                                           "m_dFocus_StitchArea =   0.25"};
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NE(lines[i].find(want[i]), std::string::npos) << lines[i];
    // The dump comes first in the rules that make it.
    SetLogFile("");
    // A fresh file is needed for the count below, or the seven lines of the first dump would be
    // added to it.
    std::filesystem::remove(m_log);
    SetLogFile(m_log.string());
    // The left position of -1 fails the rule's first test, which leaves the seven dump lines
    // followed by one rule text, eight in all.
    EXPECT_FALSE(Record(1, 2, -1, 4).IsVerticalPositionOk());
    const std::vector<std::string> after = LogLines();
    ASSERT_EQ(after.size(), 8u);
    EXPECT_NE(after.back().find("if( m_dVPU[0] < 0.0 )"), std::string::npos);
}

TEST_F(ControlTest, TheControlNamesItsEightRecords)
{
    // The names run from "Camera A" for record 0 to "Camera H" for record 7.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::string(m_control->m_CameraMeasurement[i].name), std::string("Camera ") + char('A' + i));
    // A record starts with -1.0 as its mark for "not measured", the value that the rules' tests
    // against 0.0 catch.
    EXPECT_EQ(m_control->m_CameraMeasurement[3].m_dFocus_NextStitchArea, -1.0);
}

}  // namespace
}  // namespace controltest
