// CAutoStitch searches on drawn stitching sheets: the horizontal line's run
// length rules, the vertical alignment from both sides of a boundary, the
// diagonal line, the centimetre marks and the gray pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ColourCalibrationRig.h"
#include "colourstitchlens/AutoStitch.h"

namespace mcctest {
namespace {

constexpr int kR = 300;       // dpi
constexpr int kCamera = 600;  // pixels per camera
constexpr int kLineRow = 300; // top of the horizontal line
constexpr uint8_t kDark = 20, kBright = 230;

class AutoStitchSearchTest : public ColourCalibrationTest {
protected:
    void SetUp() override
    {
        ColourCalibrationTest::SetUp();
        ResetAutoStitchSharedValues();
        Attach(2);
    }
    void TearDown() override
    {
        ResetAutoStitchSharedValues();
        ColourCalibrationTest::TearDown();
    }
    void Attach(int cameras)
    {
        SetCameras(cameras);
        m_as.AttachScanner(100);
        m_as.m_iGrayPivot = 100;
        ASSERT_TRUE(m_as.m_Pic.CreateFilled(kR, kCamera * cameras, 700, PIC_GRAY, kBright, kBright, kBright));
        for (int i = 0; i < cameras; ++i)
            m_as.m_Pic.SetCameraPixels(i, kCamera);
    }
    uint8_t& At(int x, int y) { return m_as.m_Pic.m_Buffer[y * m_as.m_Pic.m_iWidth + x]; }
    // Dark rows [top, top + thickness) over the columns [from, to).
    void HorizontalLine(int from, int to, int top, int thickness)
    {
        for (int x = from; x < to; ++x)
            for (int y = top; y < top + thickness; ++y)
                At(x, y) = kDark;
    }
    // A vertical mark 4 columns wide over rows [top, bottom).
    void Mark(int x, int top, int bottom)
    {
        for (int c = x; c < x + 4; ++c)
            for (int y = top; y < bottom; ++y)
                At(c, y) = kDark;
    }
    CAutoStitch m_as;
};

TEST_F(AutoStitchSearchTest, HorizontalLineRunLengthRules)
{
    // At 300 dpi a run counts when it is longer than 3 (r / 100) and shorter
    // than 9 (r / 33) rows.
    struct Case {
        int thickness;
        double row;  // -1: not found
        const char* logged;
    } cases[] = {
        {6, kLineRow + 2.5, nullptr},
        {4, kLineRow + 1.5, nullptr},
        {9, -1.0, nullptr},  // exactly r / 33: dropped silently
        {3, -1.0, nullptr},  // exactly r / 100: dropped silently
        {2, -1.0, "Fail Min Horizontal line pixel width"},
        {10, -1.0, "Fail Max Horizontal line pixel width"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thickness);
        Attach(2);
        HorizontalLine(0, 2 * kCamera, kLineRow, c.thickness);
        const double left = m_as.FindHorizontalLine(0, 0, 0);
        const double right = m_as.FindHorizontalLine(0, 1, 3);
        EXPECT_NEAR(left, c.row, 1e-9);
        EXPECT_NEAR(right, c.row, 1e-9);
        const auto lines = LogLines();
        for (const char* text : {"Fail Min Horizontal line pixel width", "Fail Max Horizontal line pixel width"}) {
            const bool want = c.logged && std::string(c.logged) == text;
            EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(text)) > 0, want) << text;
        }
        if (c.row > 0)
            EXPECT_NEAR(m_as.m_dHorizontalLineWidthLeft[0], c.thickness + (80.0 - 130.0) / 210.0, 1e-9);
        SetLogFile(m_root.sub("mcc" + std::to_string(c.thickness) + ".log"));
        m_log = m_root.sub("mcc" + std::to_string(c.thickness) + ".log");
    }
}

TEST_F(AutoStitchSearchTest, HorizontalLineRowsBeyondTheReceivedDataAreSkipped)
{
    HorizontalLine(0, 2 * kCamera, kLineRow, 6);
    m_as.m_Pic.m_iReceived = (kLineRow + 4) * m_as.m_Pic.m_iWidth;  // the line's bottom has not arrived
    EXPECT_DOUBLE_EQ(m_as.FindHorizontalLine(0, 1, 0), -1.0);
    EXPECT_DOUBLE_EQ(m_as.FindHorizontalLine(6, 1, 0), -1.0);  // an area without cameras
    EXPECT_DOUBLE_EQ(m_as.FindHorizontalLine(7, 1, 0), -1.0);
}

TEST_F(AutoStitchSearchTest, VerticalAlignmentFromBothSidesOfTheBoundary)
{
    struct Case {
        int shift;  // rows the right camera's line lies lower
        int result;
        double alignment;
    } cases[] = {{0, 0, 0.0}, {-1, 0, 1.0}, {2, 1, -2.0}, {-3, 1, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        Attach(2);
        const int b = m_as.BoundaryColumn(0);
        HorizontalLine(0, b, kLineRow, 6);
        HorizontalLine(b, 2 * kCamera, kLineRow + c.shift, 6);
        EXPECT_EQ(m_as.MeasureVerticalAlignment(0), c.result);
        EXPECT_NEAR(m_as.m_dHorizontalLineSlope, 0.0, 1e-9);
        EXPECT_NEAR(m_as.m_dVerticalAlignment[0], c.alignment, 1e-9);
        EXPECT_NEAR(m_as.m_dHorizontalLineLeft[0], kLineRow + 2.5, 1e-9);
        EXPECT_TRUE(m_as.m_bVerticalAlignmentValid);
    }
}

TEST_F(AutoStitchSearchTest, MissingLeftSampleReturnsTwoWithTheLeftMessage)
{
    const int b = m_as.BoundaryColumn(0);
    HorizontalLine(b, 2 * kCamera, kLineRow, 6);  // right of the boundary only
    EXPECT_EQ(m_as.MeasureVerticalAlignment(0), 2);
    EXPECT_FALSE(m_as.m_bVerticalAlignmentValid);
    EXPECT_GT(m_as.m_dHorizontalLineRight[0], 0.0);
    EXPECT_TRUE(Logged("AB Left Horizontal Line not found"));
    EXPECT_FALSE(Logged("AB Right Horizontal Line not found"));
    EXPECT_TRUE(Logged("ERROR:: IDS_COULD_NOT_RECOGNIZE_STITCHING_SHEET (VA2)"));
}

TEST_F(AutoStitchSearchTest, WhileScanningTheSheetErrorIsNotLogged)
{
    const int b = m_as.BoundaryColumn(0);
    HorizontalLine(0, b, kLineRow, 6);
    m_as.m_bScanning = true;
    EXPECT_EQ(m_as.MeasureVerticalAlignment(0), 2);
    EXPECT_TRUE(Logged("AB Right Horizontal Line not found"));
    EXPECT_FALSE(Logged("ERROR:: IDS_COULD_NOT_RECOGNIZE_STITCHING_SHEET (VA2)"));
}

TEST_F(AutoStitchSearchTest, VerticalAlignmentOnFourCamerasChecksAbAndBcOnly)
{
    struct Case {
        int shifts[3];
        bool ok;
        const char* error;
    } cases[] = {
        {{5, 5, -4}, true, "No Error"},  // -5 on AB and BC passes; CD is not checked
        {{0, 0, -9}, true, "No Error"},
        {{0, -2, 0}, false, "Cameras B and C are not aligned."},
        {{-2, 0, 0}, false, "Cameras A and B are not aligned."},
    };
    for (const auto& c : cases) {
        Attach(4);
        std::snprintf(m_as.m_szError, sizeof m_as.m_szError, "No Error");
        int top = kLineRow + 20;
        int from = 0;
        for (int area = 0; area < 3; ++area) {
            const int b = m_as.BoundaryColumn(area);
            HorizontalLine(from, b, top, 6);
            top += c.shifts[area];
            from = b;
        }
        HorizontalLine(from, 4 * kCamera, top, 6);
        EXPECT_EQ(m_as.VerticalAlignment(), c.ok);
        EXPECT_STREQ(m_as.m_szError, c.error);
        EXPECT_NEAR(m_as.m_dVerticalAlignment[0], -c.shifts[0], 1e-9);
    }
    Attach(4);  // no sheet at all
    EXPECT_FALSE(m_as.VerticalAlignment());
    EXPECT_STREQ(m_as.m_szError, "Could not recognize the stitching sheet. (VA)");
}

TEST_F(AutoStitchSearchTest, DiagonalLineBothSidesAndTheSharedRow)
{
    HorizontalLine(0, 2 * kCamera, kLineRow, 6);
    const int b = m_as.BoundaryColumn(0);
    // 45 degrees, 5 rows thick, falling one row per column to the right.
    const int row0 = kLineRow + 80;
    auto diagonalTop = [&](int x) { return row0 + (x - b); };
    for (int x = b - 100; x < b + 100; ++x)
        for (int y = diagonalTop(x); y < diagonalTop(x) + 5; ++y)
            At(x, y) = kDark;
    const double left = m_as.FindDiagonalLinePosition(0, 0);
    EXPECT_NEAR(left, diagonalTop(b - 1) + 2.0, 1e-9);
    EXPECT_EQ(s_iLeftDiagonalRow, static_cast<int>(left));
    const double right = m_as.FindDiagonalLinePosition(0, 1);
    EXPECT_NEAR(right, diagonalTop(b) + 2.0, 1e-9);
    EXPECT_EQ(s_iLeftDiagonalRow, -1);
    EXPECT_EQ(m_as.m_iAutoStitchError, 0);
    // A shared row too high for the window: error 7.
    s_iLeftDiagonalRow = 5;
    EXPECT_DOUBLE_EQ(m_as.FindDiagonalLinePosition(0, 1), -1.0);
    EXPECT_EQ(m_as.m_iAutoStitchError, 7);
}

TEST_F(AutoStitchSearchTest, DiagonalLineMissingBelowTheHorizontalLine)
{
    HorizontalLine(0, 2 * kCamera, kLineRow, 6);
    EXPECT_DOUBLE_EQ(m_as.FindDiagonalLinePosition(0, 0), -1.0);
    EXPECT_DOUBLE_EQ(m_as.FindDiagonalLinePosition(0, 1), -1.0);
    Attach(2);  // no sheet
    EXPECT_DOUBLE_EQ(m_as.FindDiagonalLinePosition(0, 1), -1.0);
}

TEST_F(AutoStitchSearchTest, CentimetreMarksOnBothSides)
{
    HorizontalLine(0, 2 * kCamera, kLineRow, 6);
    const int b = m_as.BoundaryColumn(0);
    const int y = kLineRow - kR / 5;
    const double cm = kR / 2.54;
    std::vector<int> marks;
    for (int i = -2; i <= 2; ++i)
        marks.push_back(b + static_cast<int>(std::lround(i * cm)) + (i == 0 ? 40 : 0));
    for (int x : marks)
        Mark(x, y - 30, y + 30);
    EXPECT_FALSE(m_as.FindVerticalLines(0, 0));
    EXPECT_FALSE(m_as.FindVerticalLines(0, 1));
    ASSERT_EQ(m_as.m_iCountVerticalLinesLeft, 2);
    ASSERT_EQ(m_as.m_iCountVerticalLinesRight, 3);
    // The row is read before the mark's band is set to the pivot: sharp
    // edges either side give the centre of the four columns.
    EXPECT_NEAR(m_as.m_dVerticalLinesLeft[0], marks[0] + 1.5, 1e-9);
    EXPECT_NEAR(m_as.m_dVerticalLinesLeft[1], marks[1] + 1.5, 1e-9);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(m_as.m_dVerticalLinesRight[i], marks[2 + i] + 1.5, 1e-9);
    EXPECT_TRUE(Logged("m_dVerticalLinesRight[0] = " + std::string(std::to_string(marks[2] + 1.5)).substr(0, 6)));
    // The marks' bands now hold the pivot.
    EXPECT_EQ(At(marks[0], y), 100);
}

TEST_F(AutoStitchSearchTest, ShortMarksAndMoreThanTenLines)
{
    HorizontalLine(0, 2 * kCamera, kLineRow, 6);
    const int b = m_as.BoundaryColumn(0);
    const int y = kLineRow - kR / 5;
    for (int i = 0; i < 14; ++i)
        Mark(b + 20 + 20 * i, y - 30, y + 30);
    Mark(b - 200, y - 10, y + 10);  // 20 rows: not more than r / 6 dark pixels
    m_as.FindVerticalLines(0, 1);
    EXPECT_EQ(m_as.m_iCountVerticalLinesRight, 14);
    EXPECT_GT(m_as.m_dVerticalLinesRight[9], m_as.m_dVerticalLinesRight[8]);
    m_as.FindVerticalLines(0, 0);
    EXPECT_EQ(m_as.m_iCountVerticalLinesLeft, 0);
    EXPECT_FALSE(m_as.StitchFromVerticalLines(0));
    EXPECT_TRUE(Logged("m_iCountVerticalLinesRight > 10"));
}

TEST_F(AutoStitchSearchTest, DarkLinePositionsOverTheWholeWidthLeaveThePicture)
{
    HorizontalLine(0, 2 * kCamera, kLineRow, 6);
    const int y = kLineRow - kR / 5;
    for (int i = 0; i < 9; ++i)
        Mark(30 + 118 * i, y - 30, y + 30);
    m_as.FindDarkLinePositions();
    ASSERT_EQ(m_as.m_iDarkLineCount, 9);
    // Sharp edges either side: the centre of the four columns.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m_as.m_dDarkLines[i], 30 + 118 * i + 1.5, 1e-9);
    EXPECT_EQ(At(30, y), kDark);
    Attach(2);  // no line: nothing found
    m_as.FindDarkLinePositions();
    EXPECT_EQ(m_as.m_iDarkLineCount, 0);
}

TEST_F(AutoStitchSearchTest, GrayPivotColumnsFollowCameraA)
{
    // Columns 750 to 850 (camera A + 250) darker than 350 to 450 (width / 3 + 50).
    for (int x = 0; x < 2 * kCamera; ++x)
        for (int y = 0; y < 700; ++y)
            At(x, y) = static_cast<uint8_t>(x >= 700 ? 60 + (y % 2) * 40 : 140 + (y % 2) * 80);
    ASSERT_TRUE(m_as.DetermineGrayPivot());
    const int withCameras = m_as.GetGrayPivot();
    EXPECT_EQ(withCameras, m_as.m_Pic.GetThresholdOfColumns(750, 850, 75, 5));
    m_as.m_Pic.m_BiC[1] = 200;  // camera B too narrow: the third of the width
    m_as.DetermineGrayPivot();
    EXPECT_EQ(m_as.GetGrayPivot(), m_as.m_Pic.GetThresholdOfColumns(350, 450, 75, 5));
    EXPECT_NE(m_as.GetGrayPivot(), withCameras);
    EXPECT_TRUE(Logged("m_iGrayPivot = " + std::to_string(withCameras)));
}

}  // namespace
}  // namespace mcctest

namespace mcctest {
namespace {

// A whole sheet as two cameras see it: camera B starts `stitch` sheet columns
// later than the join (negative: earlier) and lies `offset` rows lower.
class AutoStitchSheetTest : public AutoStitchSearchTest {
protected:
    void Draw(int stitch, int offset, bool diagonal = true, bool marks = true)
    {
        Attach(2);
        const int b = m_as.BoundaryColumn(0);
        const int width = m_as.m_Pic.m_iWidth;
        for (int x = 0; x < width; ++x) {
            const int sx = x < b ? x : x + stitch;
            const int dy = x < b ? 0 : offset;
            for (int y = 0; y < m_as.m_Pic.m_iHeight; ++y) {
                const int sy = y - dy;
                bool dark = sy >= kLineRow && sy < kLineRow + 6;
                if (marks && sy >= kLineRow - 90 && sy < kLineRow - 30 && (sx - (b + 40)) % 118 >= 0 &&
                    (sx - (b + 40)) % 118 < 4 && sx >= 0)
                    dark = true;
                if (marks && sx >= 0 && sx < b + 40 && (b + 40 - sx) % 118 > 114)
                    dark = dark || (sy >= kLineRow - 90 && sy < kLineRow - 30);
                if (diagonal && sx > b - 200 && sx < b + 200 && sy >= kLineRow + 80 + (sx - b) &&
                    sy < kLineRow + 85 + (sx - b))
                    dark = true;
                if (dark)
                    At(x, y) = kDark;
            }
        }
    }
};

TEST_F(AutoStitchSheetTest, DiagonalStitchDifferenceBoundedByTheFirstRangePair)
{
    struct Case {
        int stitch;
        int rangeFirst, rangeLast;
        double d;
        int change;
    } cases[] = {
        {0, -5, 5, 0.0, 0},
        {2, -5, 5, -2.0, -2},
        {-3, -5, 5, 3.0, 3},
        {-3, -5, 2, 3.0, 2},
        {-3, 0, 0, 3.0, 0},  // ranges not read yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stitch);
        Draw(c.stitch, 0, true, false);
        ResetAutoStitchSharedValues();
        m_as.m_iStitchRangeFirst[0] = c.rangeFirst;
        m_as.m_iStitchRangeLast[0] = c.rangeLast;
        m_as.m_iStitchValues[0] = 10;
        m_as.m_dStitchValueExact[0] = 10.0;
        EXPECT_NEAR(m_as.MeasureDiagonal(0), c.d, 1e-9);
        EXPECT_EQ(m_as.m_iStitchValues[0], 10);  // measuring changes nothing
        ASSERT_TRUE(m_as.StitchWithDiagonalLines());
        EXPECT_NEAR(m_as.m_dStitch[0], c.d, 1e-9);
        EXPECT_EQ(m_as.m_iStitchDeltaD[0], c.change);
        EXPECT_EQ(m_as.m_iStitchValues[0], 10 + c.change);
        EXPECT_NEAR(m_as.m_dStitchValueExact[0], 10.0 + c.d, 1e-9);
    }
    Draw(0, 0, false, false);  // no diagonal
    EXPECT_FALSE(m_as.StitchWithDiagonalLines());
    EXPECT_EQ(m_as.m_iAutoStitchError, 7);
    EXPECT_DOUBLE_EQ(m_as.MeasureDiagonal(0), 0.0);
}

TEST_F(AutoStitchSheetTest, VerticalLinesGiveTheStitchDifference)
{
    for (int stitch : {0, 3, -2}) {
        SCOPED_TRACE(stitch);
        Draw(stitch, 0, false, true);
        m_as.m_iStitchValues[0] = 4;
        ASSERT_TRUE(m_as.Stitching_FromVerticalLines());
        EXPECT_NEAR(m_as.m_dStitch[0], -stitch, 1e-9);
        EXPECT_EQ(m_as.m_iStitchValues[0], 4 - stitch);
        EXPECT_TRUE(Logged("AB : " + std::to_string(4 - stitch) + " ( V:" + std::to_string(-stitch) + " )"));
    }
    Draw(0, 0, false, false);  // no marks: fewer than two left lines
    EXPECT_FALSE(m_as.Stitching_FromVerticalLines());
}

TEST_F(AutoStitchSheetTest, AnalysePictureMeasuresAlignmentAndFollowsCameraB)
{
    Draw(0, 2);
    m_as.m_dVerticalAlignmentLimit = 5.0;
    ASSERT_TRUE(m_as.AnalysePicture());
    EXPECT_NEAR(m_as.m_dVerticalAlignment[0], -2.0, 1e-9);
    const double lineB = kLineRow + 2 + 2.5;
    EXPECT_NEAR(m_as.m_dCameraB_Reference, lineB, 1e-9);
    EXPECT_NEAR(m_as.m_dCameraB_HorizontalLine_Correction_Inch, 0.0, 1e-12);
    // The line seen 3 rows lower next time: the window follows by 3 / r inch.
    Draw(0, 5);
    ASSERT_TRUE(m_as.AnalysePicture());
    EXPECT_NEAR(m_as.m_dCameraB_Reference, lineB, 1e-9);
    EXPECT_NEAR(m_as.m_dCameraB_HorizontalLine_Correction_Inch, 3.0 / kR, 1e-12);
}

TEST_F(AutoStitchSheetTest, HorizontalLineRangeFromBothBands)
{
    Draw(0, 4, false, false);
    EXPECT_TRUE(m_as.FindHorizontalLineRange());
    EXPECT_EQ(m_as.m_iHorizontalLineStart, kLineRow);
    EXPECT_EQ(m_as.m_iHorizontalLineEnd, kLineRow + 4);
    EXPECT_EQ(m_as.m_iRightBandColumn, 2 * kCamera - kR / 8 - 20);
    EXPECT_TRUE(m_as.m_bHorizontalLineFound);
    m_as.m_Pic.m_iReceived = kLineRow * m_as.m_Pic.m_iWidth;  // the line has not arrived
    EXPECT_FALSE(m_as.FindHorizontalLineRange());
    EXPECT_EQ(m_as.m_iHorizontalLineStart, kR);
    m_as.m_Pic.m_iReceived = 99;
    EXPECT_FALSE(m_as.FindHorizontalLineRange());
}

TEST_F(AutoStitchSheetTest, AlignAndStitchFailsWithoutWritingWhenALineIsMissing)
{
    Draw(0, 0, false, false);
    m_as.m_iStitchValues[0] = 7;
    EXPECT_FALSE(m_as.AlignAndStitchWithVerticalLines());
    EXPECT_FALSE(m_as.AlignAndStitchWithDiagonalLines());
    EXPECT_EQ(m_as.m_iStitchValues[0], 7);
    Attach(2);
    EXPECT_FALSE(m_as.AlignAndStitchWithVerticalLines());
    EXPECT_STREQ(m_as.m_szError, "Could not recognize the stitching sheet. (VA)");
}

TEST_F(AutoStitchSheetTest, EdgeLinesOnBothOuterCameras)
{
    Draw(0, 3, false, false);
    ASSERT_TRUE(m_as.MeasureEdgeLines());
    EXPECT_NEAR(m_as.m_dEdgeLineRowLeft, kLineRow + 2.5, 1e-9);
    EXPECT_NEAR(m_as.m_dEdgeLineRowRight, kLineRow + 3 + 2.5, 1e-9);
    Attach(2);  // no line: both stay as they were
    m_as.m_dEdgeLineRowLeft = m_as.m_dEdgeLineRowRight = 9.0;
    m_as.MeasureEdgeLines();
    EXPECT_EQ(m_as.m_dEdgeLineRowLeft, 9.0);
    EXPECT_EQ(m_as.m_dEdgeLineRowRight, 9.0);
}

TEST_F(AutoStitchSheetTest, StitchLinesAreCutAroundEachBoundary)
{
    Page(0xC3, 10) = 0x01;  // the scanner at 300 dpi: lines two inches wide
    Page(0xC3, 11) = 0x2C;
    Attach(2);
    for (int y = 0; y < m_as.m_Pic.m_iHeight; ++y)
        for (int x = 0; x < m_as.m_Pic.m_iWidth; ++x)
            At(x, y) = static_cast<uint8_t>((x * 7 + y) % 251);
    m_as.m_Pic.m_iReceived = 50 * m_as.m_Pic.m_iWidth;  // 50 rows arrived
    m_as.CopyStitchLines();
    const int width = m_as.m_iStitchLineWidth;
    ASSERT_EQ(width, 600);
    EXPECT_EQ(m_as.m_iStitchLineCount, m_as.m_Pic.m_iHeight);  // no horizontal line found
    const int e = m_as.BoundaryColumn(0);
    ASSERT_GT(e, width / 3);
    ASSERT_NE(m_as.m_pStitchLine[0], nullptr);
    const int first = e - width / 2;
    for (int j : {0, 49}) {
        for (int k = 0; k < width; ++k) {
            const int x = first + k;
            const int want = x >= 0 && x < m_as.m_Pic.m_iWidth ? (x * 7 + j) % 251 : 0;
            ASSERT_EQ(m_as.m_pStitchLine[0][j * width + k], want) << j << "/" << k;
        }
    }
    EXPECT_EQ(m_as.m_pStitchLine[0][50 * width], 0);  // not arrived: left as it was
}

}  // namespace
}  // namespace mcctest

namespace mcctest {
namespace {

using qlntest::Bytes;

// On a CIS scanner the analysis after the sheet scan keeps the picture as
// CIS_Stitch.tif in the data folder and adds the measured alignment to the
// scanner's own (buffer 34), unless the caller switched that off.
TEST_F(AutoStitchSheetTest, AnalyzeStitchPictureOnACisScanner)
{
    for (const bool apply : {true, false}) {
        SCOPED_TRACE(apply);
        Page(0xC1, 4) = 0;
        Page(0xC1, 5) = 0;
        Page(0xC1, 6) = 0;
        Page(0xC1, 7) = 7;  // CIS
        m_scanner.commands.clear();
        Draw(0, 2);
        m_as.m_Scanner.ClearInquiryPages();
        m_as.m_bApplyCisAlignment = apply;
        const std::string path = std::string(m_as.m_szProgramFolder) + "CIS_Stitch.tif";
        std::filesystem::create_directories(m_as.m_szProgramFolder);
        std::filesystem::remove(path);
        m_as.AnalyzeStitchPicture();
        EXPECT_NEAR(m_as.m_dVerticalAlignment[0], -2.0, 1e-9);
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_TRUE(Logged(path));
        // The measured values go to the scanner's alignment (which the stand-in's
        // line delay limits then refuse), added to what buffer 34 holds.
        EXPECT_EQ(Logged("StitchArea AB  -2.00"), apply);
        const auto reads = m_scanner.Of("readbuffer");
        EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const auto& c) { return c.b == 34; }) > 0, apply);
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
    }
    // Not CIS: no picture and no alignment written.
    Page(0xC1, 7) = 0;
    m_as.m_Scanner.ClearInquiryPages();
    m_scanner.commands.clear();
    const std::string path = std::string(m_as.m_szProgramFolder) + "CIS_Stitch.tif";
    std::filesystem::remove(path);
    Draw(0, 2);
    m_as.AnalyzeStitchPicture();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(m_scanner.Of("writebuffer").empty());
}

// A sub-CIS joint that gains columns shifts the diagonal line to its right:
// the error of each joint is minus the columns gained.
class AutoStitchSubSegmentTest : public AutoStitchSearchTest {
protected:
    // Joints of camera A at 300 and 500 that gain e1 and e2 columns, each with
    // a 45-degree diagonal across it below the horizontal line.
    void DrawJoints(int e1, int e2)
    {
        Attach(2);
        HorizontalLine(0, 2 * kCamera, kLineRow, 6);
        const int j2 = 500 + e1;  // the second joint on the sheet
        for (int x = 0; x < kCamera; ++x) {
            const int sx = x + (x >= 300 ? e1 : 0) + (x >= 500 ? e2 : 0);
            auto line = [&](int joint, int from, int to) {
                if (sx < from || sx >= to)
                    return;
                for (int y = kLineRow + 80 + (sx - joint); y < kLineRow + 85 + (sx - joint); ++y)
                    At(x, y) = kDark;
            };
            line(300, 250, 350);
            line(j2, 450, 560);
        }
    }
    // Buffer 146 (camera starts) and the sub-CIS record of buffer 231.
    void Layout(const std::vector<std::vector<int>>& cameras, int startA = 0)
    {
        Bytes starts(6 * cameras.size() + 6, 0);
        starts[0] = static_cast<uint8_t>(startA >> 8);
        starts[1] = static_cast<uint8_t>(startA);
        m_scanner.buffers[146] = starts;
        const int per = static_cast<int>(cameras[0].size());
        Bytes record = {0, static_cast<uint8_t>(cameras.size()), 0, static_cast<uint8_t>(per), 0, 1};
        for (const auto& block : cameras) {
            record.push_back(0);
            record.push_back(0);
            for (int v : block) {
                record.push_back(static_cast<uint8_t>(v >> 8));
                record.push_back(static_cast<uint8_t>(v));
            }
        }
        m_scanner.buffers[231] = record;
    }
    std::vector<std::string> SubSegmentLines() const
    {
        std::vector<std::string> out;
        for (const auto& l : LogLines())
            if (l.rfind("Camera ", 0) == 0 && l.find("SubSegment") != std::string::npos)
                out.push_back(l);
        return out;
    }
};

TEST_F(AutoStitchSubSegmentTest, JointErrorsAndTheirRunningSum)
{
    struct Case {
        int e1, e2;
        int startA;
        std::vector<std::string> lines;
    } cases[] = {
        {2, -1, 0,
         {"Camera A SubSegment  0   Error  -2.00    ( Sum  -2.00 )  ( Pix 300 )",
          "Camera A SubSegment  1   Error   1.00    ( Sum  -1.00 )  ( Pix 500 )"}},
        {0, 3, 0,
         {"Camera A SubSegment  0   Error   0.00    ( Sum   0.00 )  ( Pix 300 )",
          "Camera A SubSegment  1   Error  -3.00    ( Sum  -3.00 )  ( Pix 500 )"}},
        // Camera A's start 20 columns further in moves both joints 20 columns
        // left, where the diagonals run straight: no error.
        {2, -1, 20,
         {"Camera A SubSegment  0   Error   0.00    ( Sum   0.00 )  ( Pix 280 )",
          "Camera A SubSegment  1   Error   0.00    ( Sum   0.00 )  ( Pix 480 )"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.e1) + " " + std::to_string(c.e2) + " " + std::to_string(c.startA));
        DrawJoints(c.e1, c.e2);
        // Camera A: joints at 300 and 500 (the last value is no joint); camera
        // B's joints lie beyond its end and are skipped.
        Layout({{300, 200, 100}, {700, 10, 10}}, c.startA);
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
        ResetAutoStitchSharedValues();
        EXPECT_EQ(m_as.MeasureSubSegmentErrors(), 0);
        EXPECT_EQ(SubSegmentLines(), c.lines);
    }
}

TEST_F(AutoStitchSubSegmentTest, FailedSubCisReadIsReturnedWithoutMeasuring)
{
    DrawJoints(2, -1);
    Layout({{300, 200, 100}, {700, 10, 10}});
    m_scanner.failBuffer[231] = -9;
    EXPECT_EQ(m_as.MeasureSubSegmentErrors(), -9);
    EXPECT_TRUE(SubSegmentLines().empty());
    // A record of more values than the table holds is refused as well (its
    // count of values per camera arrives, the values do not).
    m_scanner.failBuffer.erase(231);
    m_scanner.buffers[231] = Bytes{0, 2, 0, 60, 0, 1};
    EXPECT_EQ(m_as.MeasureSubSegmentErrors(), -115);
    EXPECT_TRUE(SubSegmentLines().empty());
}

}  // namespace
}  // namespace mcctest
