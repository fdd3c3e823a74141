// The gray test's log at the end of a run, the difference text of one area
// and the tab-separated report file.
#include <algorithm>
#include <cstdio>
#include <string>

#include "GrayTestLog.h"
#include "Sharedstate/Logger.h"
#include "colourstitchlens/GrayTest.h"
#include "primetune/GrayTestThread.h"
#include "scanner/CScanner.h"

using graytest::Left;
using graytest::Log;
using graytest::LogF;
using graytest::Right;

namespace {

// The longest difference text.
constexpr size_t kDiffTextSize = 2000;

// Gives the spelling of the five codes listed here; a code outside them yields nullptr, on which
// WriteGrayTestLog logs the bare number instead.
const char* ErrorName(int code)
{
    switch (code) {
    case QLN_GRAY_TEST_NOT_RUNNED: return "QLN_GRAY_TEST_NOT_RUNNED";
    case QLN_GRAY_TEST_NO_ERROR: return "QLN_GRAY_TEST_NO_ERROR";
    case QLN_GRAY_TEST_SCANNER_ERROR_NO: return "QLN_GRAY_TEST_SCANNER_ERROR_NO";
    case QLN_GRAY_TEST_ERROR_NO_PAPER: return "QLN_GRAY_TEST_ERROR_NO_PAPER";
    case QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES: return "QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES";
    default: return nullptr;
    }
}

// Index 0 to 2 selects red, green and blue; the default branch hands out gray, so index 3 needs no
// case of its own.
double Channel(const AreaColorValues& v, int c)
{
    switch (c) {
    case 0: return v.red;
    case 1: return v.green;
    case 2: return v.blue;
    default: return v.gray;
    }
}

// The format has to consume three doubles, as the rows in FormatAreaDiff do. A longer line is cut
// to 127 characters before it joins the text.
void Append(std::string& text, const char* format, double a, double b, double c)
{
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c);
    text += line;
}

}  // namespace

// Builds one message of several lines: the name, the two camera letters, the column titles and
// then three rows for a colour scanner or one gray row otherwise. A null name becomes an empty
// first line. Left 120.50 against right 118.25 shows a difference of 2.25, so a positive value
// means the left side is brighter.
std::string CGrayTest::FormatAreaDiff(const char* name, const AreaColorValues* leftRow,
                                      const AreaColorValues* rightRow, int k)
{
    std::string text;
    text += name ? name : "";
    text += "\n";
    char line[64];
    std::snprintf(line, sizeof line, "StitchArea %c%c\n", Left(k), Right(k));
    text += line;
    text += "Left\tRight\tDiff\n";
    // Without both rows, or with an area index out of range, the text ends after its column
    // titles. This test has to come before the rows are indexed.
    if (leftRow && rightRow && k >= 0 && k < GrayTestModeResults::kStitchAreas) {
        const AreaColorValues& l = leftRow[k];
        const AreaColorValues& r = rightRow[k];
        if (m_pScanner && m_pScanner->IsColorScanner()) {
            Append(text, "%6.2f\t%6.2f\t%6.2f\n", l.red, r.red, l.red - r.red);
            Append(text, "%6.2f\t%6.2f\t%6.2f\n", l.green, r.green, l.green - r.green);
            Append(text, "%6.2f\t%6.2f\t%6.2f\n", l.blue, r.blue, l.blue - r.blue);
        } else {
            Append(text, "%6.2f\t%6.2f\t%6.2f\n", l.gray, r.gray, l.gray - r.gray);
        }
    }
    // The rows are bounded by their line buffer, so it takes a very long name to reach this limit.
    // The cut is made at the end, which drops the difference rows first.
    if (text.size() > kDiffTextSize)
        text.resize(kDiffTextSize);
    return text;
}

// Hands the text straight to Log and not through m_szLogLine, so the size of that buffer does not
// limit it. The result is a constant true and says nothing about the limits.
bool CGrayTest::LogAreaDiff(const char* name, const AreaColorValues* leftRow, const AreaColorValues* rightRow, int k)
{
    Log(FormatAreaDiff(name, leftRow, rightRow, k).c_str());
    return true;
}

// DoTest_Impl calls this after saving, so the error logged first also covers a failure while the
// values were stored. Two layouts follow: every use mode with three gray areas, or a fixed table
// of two gray areas and four cameras.
void CGrayTest::WriteGrayTestLog()
{
    Log("Gray Test Log Error::");
    if (const char* name = ErrorName(m_iError))
        Log(name);
    else
        LogF(*this, "Gray Test Unknown Error : %d", m_iError);
    CScanner* s = m_pScanner;
    // The error name is already logged here; the tables below need both the scanner and the result
    // blocks.
    if (!s || !m_pModeResults)
        return;
    const int n = s->GetCameraCount();
    // A stitch area lies between two neighbouring cameras: five cameras give four areas, and a
    // count of 0 or 1 gives none.
    const int stitchAreas = std::clamp(n - 1, 0, GrayTestModeResults::kStitchAreas);
    static const char* const kColour[4] = {"Red", "Green", "Blue", "Gray"};
    if (s->IsType7Or8() || n > 4) {
        const int modes = m_bUseMode_OnlyScanPhysicalDPI ? 1 : s->GetDpiModeCount();
        if (modes < 1)
            return;
        // The reset allocated one block per use mode it counted.
        const int blocks = std::min(modes, std::max(1, m_iModeCount));
        // The blocks are indexed directly and not through Row, so m_iModeIndex stays as it is.
        // With four modes reported now but two counted at the reset, the loop ends after block 1.
        for (int G = 0; G < blocks; ++G) {
            if (m_bUseMode_OnlyScanPhysicalDPI) {
                Log("m_bUseMode_OnlyScanPhysicalDPI == TRUE  ( Set by program )");
                Log_Msg_Int("Mode DPI", s->GetResolution());
            } else {
                Log_Msg_Int("Mode Index", G);
                Log_Msg_Int("Mode DPI", s->GetDpiOfMode(G));
            }
            const GrayTestModeResults& block = m_pModeResults[G];
            for (int g = 0; g < 3; ++g) {
                LogF(*this, "Gray Area %d", g + 1);
                Log("");
                for (int c = 0; c < 4; ++c) {
                    for (int j = 0; j < stitchAreas; ++j) {
                        // Side 0 of an area is the right end of its first camera and side 1 the
                        // left end of the next one. For j = 1 the two lines are camera B right and
                        // camera C left.
                        LogF(*this, "Camera %c right %s     %6.2f", static_cast<char>('A' + j), kColour[c],
                             Channel(block.At(0, GRAY_TEST_AREA_GRAY_1 + g, j), c));
                        LogF(*this, "Camera %c left  %s     %6.2f", static_cast<char>('B' + j), kColour[c],
                             Channel(block.At(1, GRAY_TEST_AREA_GRAY_1 + g, j), c));
                    }
                    Log("");
                }
            }
        }
        return;
    }
    static const char* const kFixed[4] = {"red    ", "green  ", "blue   ", "gray   "};
    // This table keeps its size whatever the camera count is: 2 gray areas, 4 colours and 4
    // cameras with two lines each make 64 value lines.
    for (int g = 0; g < 2; ++g) {
        LogF(*this, "Gray Area %d", g + 1);
        for (int c = 0; c < 4; ++c)
            for (int j = 0; j < 4; ++j) {
                // Cameras beyond the scanner's show as unmeasured.
                const bool exists = j < n && n >= 2;
                // GetGrayToneValue answers 0.0 for a camera that does not exist, which would read
                // like a measured black, so the -1.0 has to be chosen here.
                const double l = exists ? GetGrayToneValue(0, g, c, j, 0) : -1.0;
                const double r = exists ? GetGrayToneValue(0, g, c, j, 1) : -1.0;
                LogF(*this, "Camera %c left  %s %6.2f", static_cast<char>('A' + j), kFixed[c], l);
                LogF(*this, "Camera %c right %s %6.2f", static_cast<char>('A' + j), kFixed[c], r);
            }
    }
}

// Writes left, right and difference as three groups of four values, each group closed by an empty
// column. No line break is written, because the areas of all stitch positions stand side by side
// on one line.
bool CGrayTest::WriteReportRow(FILE* file, const char* /*name*/, const AreaColorValues* leftRow,
                               const AreaColorValues* rightRow, int k)
{
    if (!file || !leftRow || !rightRow || k < 0 || k >= GrayTestModeResults::kStitchAreas)
        return true;
    const AreaColorValues& l = leftRow[k];
    const AreaColorValues& r = rightRow[k];
    std::fprintf(file, "%6.2f\t%6.2f\t%6.2f\t%6.2f\t\t", l.red, l.green, l.blue, l.gray);
    std::fprintf(file, "%6.2f\t%6.2f\t%6.2f\t%6.2f\t\t", r.red, r.green, r.blue, r.gray);
    std::fprintf(file, "%6.2f\t%6.2f\t%6.2f\t%6.2f\t\t", l.red - r.red, l.green - r.green, l.blue - r.blue,
                 l.gray - r.gray);
    return true;
}

// The rows come through Row, so the report shows the use mode that m_iModeIndex selects at the
// time of the call. A null path or a file that cannot be opened ends the call without a message.
void CGrayTest::WriteGrayTestReport(const char* path)
{
    if (!path)
        return;
    // Binary mode keeps each line break a single byte on Windows too.
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return;
    CScanner* s = m_pScanner;
    const bool three = s && s->InquiryPages().GetFlag(PageC1, 87, 1, false) &&
                       s->InquiryPages().GetUInt8(PageC1, 94, 0) > 2;
    const int count = three ? 3 : 1;
    const AreaColorValues* g1Left = Row(0, GRAY_TEST_AREA_GRAY_1);
    // The left red value of gray area 1 at the first stitch position decides about the gray
    // columns of the whole table.
    const bool grayColumns = g1Left && g1Left[0].red > 0;
    const int stitchAreas = s ? std::clamp(s->GetCameraCount() - 1, 0, GrayTestModeResults::kStitchAreas) : 0;
    const std::string name = s ? s->GetScannerNameWithConnection() : std::string();

    std::fprintf(file, "ScannerType:\t\t%s\n", name.c_str());
    std::fprintf(file, "Chassis Number:\t\t%s\n", m_szChassisNumber);
    std::fprintf(file, "Date:\t\t%s\n", m_szDate);
    const std::string tabs12(12, '\t');
    for (int k = 0; k < stitchAreas; ++k) {
        std::fprintf(file, "StitchArea %c%c%s", Left(k), Right(k), std::string(24, '\t').c_str());
        for (int i = 0; i < count; ++i) {
            std::fputs("\t\t\t\t", file);
            if (grayColumns)
                std::fputs((tabs12 + "\t\t\t\t").c_str(), file);
        }
    }
    std::fputs("\n", file);
    for (int k = 0; k < stitchAreas; ++k) {
        // Twelve tabs and three more make 15, the same number that kGroup and one WriteReportRow
        // call use (three groups of five), which keeps a title above its columns. A change to one
        // of them has to be made in all three.
        std::fprintf(file, "White Area%s\t\t\tBlack Area%s\t\t\t", tabs12.c_str(), tabs12.c_str());
        if (grayColumns)
            for (int i = 1; i <= count; ++i)
                std::fprintf(file, "Gray Area %d%s\t\t\t", i, tabs12.c_str());
    }
    std::fputs("\n", file);
    static const char* const kGroup = "Red\tGreen\tBlue\tGray\t\tRed\tGreen\tBlue\tGray\t\tR-diff\tG-diff\tB-diff\tG-diff\t\t";
    for (int k = 0; k < stitchAreas; ++k) {
        std::fputs(kGroup, file);
        std::fputs(kGroup, file);
        if (grayColumns)
            for (int i = 0; i < count; ++i)
                std::fputs(kGroup, file);
    }
    std::fputs("\n", file);
    for (int k = 0; k < stitchAreas; ++k) {
        // The order white, black, gray has to follow the titles written above, since the rows
        // themselves carry no name.
        WriteReportRow(file, "White Area", Row(0, GRAY_TEST_AREA_WHITE), Row(1, GRAY_TEST_AREA_WHITE), k);
        WriteReportRow(file, "Black Area", Row(0, GRAY_TEST_AREA_BLACK), Row(1, GRAY_TEST_AREA_BLACK), k);
        if (three) {
            WriteReportRow(file, "Gray 1 Area", Row(0, GRAY_TEST_AREA_GRAY_1), Row(1, GRAY_TEST_AREA_GRAY_1), k);
            WriteReportRow(file, "Gray 2 Area", Row(0, GRAY_TEST_AREA_GRAY_2), Row(1, GRAY_TEST_AREA_GRAY_2), k);
            WriteReportRow(file, "Gray 3 Area", Row(0, GRAY_TEST_AREA_GRAY_3), Row(1, GRAY_TEST_AREA_GRAY_3), k);
        } else if (grayColumns) {
            // With a single gray group, gray 2 is shown when it was measured and gray 1 otherwise.
            const int area = HasGray2Values() ? GRAY_TEST_AREA_GRAY_2 : GRAY_TEST_AREA_GRAY_1;
            WriteReportRow(file, area == GRAY_TEST_AREA_GRAY_2 ? "Gray 2 Area" : "Gray 1 Area", Row(0, area),
                           Row(1, area), k);
        }
    }
    std::fclose(file);
}
