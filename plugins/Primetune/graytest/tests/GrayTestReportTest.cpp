// The gray test's log at the end of a run, the difference texts and the
// report file, compared with texts built here from the rules of each form.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "GrayTestRig.h"

namespace graytesttest {
namespace {

// The tests skip the picture analysis: they write into m_test's results directly, run one of the
// writers and compare its text line by line or as a whole. Padding, tabs and empty lines are
// therefore part of what is checked.
class GrayTestReportTest : public GrayTestRig {
protected:
    void SetUp() override
    {
        GrayTestRig::SetUp();
        OneBlock();
    }
    // Pads to six characters, as the log does: 55.5 becomes " 55.50", the unmeasured -1 becomes "
    // -1.00" and 100 just fills the width.
    static std::string F(double v)
    {
        char t[32];
        std::snprintf(t, sizeof t, "%6.2f", v);
        return t;
    }
    std::string ReadFile(const std::string& path)
    {
        // Binary mode keeps the line ends as written. A file that did not open gives an empty
        // string, so a missing report shows up as a mismatch with the expected text.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The lines after the first `marker` line.
    std::vector<std::string> After(const std::string& marker, size_t count)
    {
        const auto lines = LogLines();
        const int at = LineIndex(marker);
        std::vector<std::string> out;
        for (size_t i = static_cast<size_t>(at + 1); at >= 0 && i < lines.size() && out.size() < count; ++i)
            out.push_back(lines[i]);
        return out;
    }
};

TEST_F(GrayTestReportTest, TheLogNamesEveryResultCode)
{
    const char* names[] = {"QLN_GRAY_TEST_NOT_RUNNED", "QLN_GRAY_TEST_NO_ERROR", "QLN_GRAY_TEST_SCANNER_ERROR_NO",
                           "QLN_GRAY_TEST_ERROR_NO_PAPER", "QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES",
                           "Gray Test Unknown Error : 5"};
    // The code is the index into `names`. Code 5 has no name of its own and is logged by its
    // number.
    for (int code = 0; code <= 5; ++code) {
        SCOPED_TRACE(code);
        // After() looks from the first marker, so without clearing, every pass would read the line
        // of code 0.
        ClearLog();
        m_test.m_iError = code;
        m_test.WriteGrayTestLog();
        const auto next = After("Gray Test Log Error::", 1);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0], names[code]);
    }
}

TEST_F(GrayTestReportTest, FixedFormLogsFourCamerasOfTwoGrayAreas)
{
    GrayTestModeResults& r = m_test.m_pModeResults[0];
    // Gray 3 is filled as well, so that its absence from the log, checked at the end, comes from
    // the form and not from missing values.
    for (int g = 0; g < 3; ++g)
        for (int side = 0; side < 2; ++side) {
            AreaColorValues& v = r.At(side, GRAY_TEST_AREA_GRAY_1 + g, 0);
            v.red = 100 + g * 10 + side;
            v.green = 101 + g * 10 + side;
            v.blue = 102 + g * 10 + side;
            v.gray = 103 + g * 10 + side;
        }
    m_test.m_iError = QLN_GRAY_TEST_NO_ERROR;
    m_test.WriteGrayTestLog();
    const char* colours[4] = {"red    ", "green  ", "blue   ", "gray   "};
    for (int g = 0; g < 2; ++g) {
        // Four colours by four cameras by two ends make 32 lines, with the colour changing slowest
        // and the end fastest.
        const auto lines = After("Gray Area " + std::to_string(g + 1), 32);
        ASSERT_EQ(lines.size(), 32u);
        size_t i = 0;
        for (int c = 0; c < 4; ++c)
            for (int j = 0; j < 4; ++j)
                for (const char* side : {"left ", "right"}) {
                    // Cameras A and B from AB (A both ends left of it, B both
                    // right of it); C and D do not exist.
                    const double v = j == 0 ? 100 + g * 10 + c : j == 1 ? 101 + g * 10 + c : -1.0;
                    // For gray 2, blue and camera B the value is 101 + 10 + 2 = 113, which is what
                    // the right side was given above: 102 + 10 + 1.
                    const std::string want = std::string("Camera ") + static_cast<char>('A' + j) + " " + side + " " +
                                             colours[c] + " " + F(v);
                    EXPECT_EQ(lines[i++], want);
                }
    }
    EXPECT_EQ(LineIndex("Gray Area 3"), -1);
}

TEST_F(GrayTestReportTest, PerModeFormHasOneLinePairPerBlockOnTwoCameras)
{
    Page(0xC1, 125) = 0x03;
    SetType(7, 2);
    m_test.Reset();
    // Stops the test here unless there are two modes, because the next lines index the second
    // mode's results.
    ASSERT_EQ(m_test.m_iModeCount, 2);
    // Only green is set, with a different value on each side, so a swapped colour or side shows.
    // Side 0 is logged as camera A's right end, side 1 as camera B's left end.
    m_test.m_pModeResults[1].At(0, GRAY_TEST_AREA_GRAY_1, 0).green = 55.5;
    m_test.m_pModeResults[1].At(1, GRAY_TEST_AREA_GRAY_1, 0).green = 66.25;
    ClearLog();
    m_test.WriteGrayTestLog();
    EXPECT_TRUE(Logged("Mode Index = 1"));
    EXPECT_TRUE(Logged("Mode DPI = 600"));
    const int mode1 = LineIndex("Mode Index = 1");
    // The search starts at the heading of mode 1; from the top it would find the same area heading
    // under mode 0.
    const int area = LineIndex("Gray Area 1", mode1);
    const auto lines = LogLines();
    ASSERT_GT(area, 0);
    // The list runs on to the next area's heading, so an extra line after the gray pair would fail
    // too.
    const std::vector<std::string> want = {
        "Gray Area 1", "", "Camera A right Red     " + F(-1), "Camera B left  Red     " + F(-1), "",
        "Camera A right Green     " + F(55.5), "Camera B left  Green     " + F(66.25), "",
        "Camera A right Blue     " + F(-1), "Camera B left  Blue     " + F(-1), "",
        "Camera A right Gray     " + F(-1), "Camera B left  Gray     " + F(-1), "", "Gray Area 2"};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(lines[static_cast<size_t>(area) + i], want[i]) << i;
}

TEST_F(GrayTestReportTest, AreaDiffText)
{
    GrayTestModeResults& r = m_test.m_pModeResults[0];
    r.At(0, GRAY_TEST_AREA_WHITE, 1).red = 200;
    r.At(1, GRAY_TEST_AREA_WHITE, 1).red = 190.5;
    const std::string colour = m_test.FormatAreaDiff("White Area", m_test.Row(0, 0), m_test.Row(1, 0), 1);
    // Index 1 names the stitch area BC. The lines are red, green and blue; two unmeasured sides
    // differ by -1 - (-1) = 0, so they show no difference.
    EXPECT_EQ(colour, "White Area\nStitchArea BC\nLeft\tRight\tDiff\n200.00\t190.50\t  9.50\n -1.00\t -1.00\t  0.00\n"
                      " -1.00\t -1.00\t  0.00\n");
    SetType(2, 3, false);
    const std::string gray = m_test.FormatAreaDiff("White Area", m_test.Row(0, 0), m_test.Row(1, 0), 1);
    // A gray-only scanner gets a single line, taken from the gray value, which this test leaves
    // unmeasured.
    EXPECT_EQ(gray, "White Area\nStitchArea BC\nLeft\tRight\tDiff\n -1.00\t -1.00\t  0.00\n");
}

// The report file as the rules build it: three header lines, three column
// header lines and the data line without a line end.
std::string ExpectedReport(const std::string& name, int stitchAreas, int count, bool grayColumns,
                           const GrayTestModeResults& r, bool three, bool gray2)
{
    std::string t = "ScannerType:\t\t" + name + "\nChassis Number:\t\tSN 42\nDate:\t\t1/2-2026\n";
    const std::string t12(12, '\t');
    for (int k = 0; k < stitchAreas; ++k) {
        t += std::string("StitchArea ") + static_cast<char>('A' + k) + static_cast<char>('B' + k) +
             std::string(24, '\t');
        for (int i = 0; i < count; ++i)
            t += grayColumns ? std::string(4 + 12 + 4, '\t') : std::string(4, '\t');
    }
    t += "\n";
    for (int k = 0; k < stitchAreas; ++k) {
        // Each heading is followed by 12 + 3 = 15 tabs, the number in one column group below, so
        // it stands above its group's first column.
        t += "White Area" + t12 + "\t\t\t" + "Black Area" + t12 + "\t\t\t";
        for (int i = 1; grayColumns && i <= count; ++i)
            t += "Gray Area " + std::to_string(i) + t12 + "\t\t\t";
    }
    t += "\n";
    const std::string group = "Red\tGreen\tBlue\tGray\t\tRed\tGreen\tBlue\tGray\t\tR-diff\tG-diff\tB-diff\tG-diff\t\t";
    for (int k = 0; k < stitchAreas; ++k)
        for (int i = 0; i < 2 + (grayColumns ? count : 0); ++i)
            t += group;
    t += "\n";
    auto row = [&](int area, int k) {
        const AreaColorValues& l = r.At(0, area, k);
        const AreaColorValues& rr = r.At(1, area, k);
        char b[256];
        // Four left values, four right values and four differences, left minus right.
        std::snprintf(b, sizeof b, "%6.2f\t%6.2f\t%6.2f\t%6.2f\t\t%6.2f\t%6.2f\t%6.2f\t%6.2f\t\t%6.2f\t%6.2f\t%6.2f\t%6.2f\t\t",
                      l.red, l.green, l.blue, l.gray, rr.red, rr.green, rr.blue, rr.gray, l.red - rr.red,
                      l.green - rr.green, l.blue - rr.blue, l.gray - rr.gray);
        t += b;
    };
    for (int k = 0; k < stitchAreas; ++k) {
        row(GRAY_TEST_AREA_WHITE, k);
        row(GRAY_TEST_AREA_BLACK, k);
        // Three tones are decided first, without regard to grayColumns, so a gray-only scanner
        // gets the three gray rows as well.
        if (three) {
            row(GRAY_TEST_AREA_GRAY_1, k);
            row(GRAY_TEST_AREA_GRAY_2, k);
            row(GRAY_TEST_AREA_GRAY_3, k);
        } else if (grayColumns) {
            // With one tone a single gray row is written: gray 2 if it was measured, otherwise
            // gray 1. The column heading reads "Gray Area 1" in both cases.
            row(gray2 ? GRAY_TEST_AREA_GRAY_2 : GRAY_TEST_AREA_GRAY_1, k);
        }
    }
    return t;
}

TEST_F(GrayTestReportTest, ReportFileFollowsItsRules)
{
    struct Case {
        const char* what;
        int cameras;
        bool colour;
        uint8_t byte94;
        bool gray2;
    };
    const Case cases[] = {
        {"colour, one tone, gray 2", 3, true, 1, true},
        {"colour, one tone, gray 1", 2, true, 1, false},
        {"colour, three tones", 2, true, 3, true},
        {"gray only", 3, false, 1, true},
        {"gray only, three tones", 2, false, 3, true},
    };
    std::snprintf(m_test.m_szChassisNumber, sizeof m_test.m_szChassisNumber, "SN 42");
    std::snprintf(m_test.m_szDate, sizeof m_test.m_szDate, "1/2-2026");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page(0xC1, 94) = c.byte94;
        SetType(2, c.cameras, c.colour);
        // Each case sets up its results anew after its scanner type, and the reference is taken
        // only after that.
        OneBlock();
        GrayTestModeResults& r = m_test.m_pModeResults[0];
        for (int side = 0; side < 2; ++side)
            for (int area = 0; area < 5; ++area)
                for (int k = 0; k < c.cameras - 1; ++k) {
                    // Leaving gray 2 unfilled is what makes the report fall back to gray 1.
                    if (area == GRAY_TEST_AREA_GRAY_2 && !c.gray2)
                        continue;
                    AreaColorValues& v = r.At(side, area, k);
                    if (c.colour) {
                        // Red of gray 2 (area 3), left side, second stitch area is 30 + 0 + 0.5 +
                        // 1 = 31.5. Steps of a half and a quarter are exact in binary, so two
                        // decimals print without rounding.
                        v.red = 10 * area + side + k * 0.5 + 1;
                        v.green = v.red + 1;
                        v.blue = v.red + 2;
                    }
                    v.gray = 10 * area + side + k * 0.25 + 3;
                }
        const std::string path = m_folder + "report.txt";
        m_test.WriteGrayTestReport(path.c_str());
        const bool three = c.byte94 > 2;
        const std::string want = ExpectedReport(m_s.GetScannerNameWithConnection(), c.cameras - 1, three ? 3 : 1,
                                                c.colour, r, three, c.gray2);
        // All cases write to the same path, so the comparison of the whole text also catches
        // remains of a longer earlier report.
        EXPECT_EQ(ReadFile(path), want);
    }
}

TEST_F(GrayTestReportTest, AnUnopenablePathWritesNothing)
{
    const std::string path = m_folder + "missing/folder/report.txt";
    m_test.WriteGrayTestReport(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));
    // A null path has no result to compare; the test passes if the call returns.
    m_test.WriteGrayTestReport(nullptr);
}

}  // namespace
}  // namespace graytesttest
