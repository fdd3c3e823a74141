/*
 * Checks the offset analysis on synthetic pictures whose shift is known, without a scanner. Each
 * test fills the scan object's pictures directly, calls AnalyseOffsets and then reads the row
 * count, the offset arrays or the marks drawn into the picture. Expected row counts follow from
 * the 12 rows left out at the top and 13 at the bottom: height minus 25. The remaining tests cover
 * short and missing pictures, ties, logging and release.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "LiveStitchTestPicture.h"
#include "Sharedstate/Logger.h"
#include "livestitch/LiveStitchAnalysis.h"
#include "qln_test_root.h"

using namespace livestitchtest;

namespace {

// The marking columns worked out again from the test picture's measures: g = 400 - 200 - 51 = 149
// and u = 159. They must follow any change of the formula in AnalyseOffsets.
constexpr int g = kCameraPixels - kResolution / 3 - 51;
constexpr int u = g + 10;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb PixelAt(const CPicture& p, int x, int y)
{
    Rgb c{};
    p.GetPixel(x, y, c.r, c.g, c.b);
    return c;
}
constexpr Rgb kWhite{255, 255, 255}, kGreen{0, 255, 0}, kBlack{0, 0, 0};

struct ShiftCase {
    double x, y;
    bool noise;
};

TEST(LiveStitchAnalysis, FindsKnownOffsetsWithinHalfAPixel)
{
    // Whole shifts use noise, where only the exact position matches; fractional ones need the
    // smooth texture, whose costs change gradually. The shift (7, -7) lies at the ends of the
    // search range, where no refinement takes place.
    const ShiftCase cases[] = {{0, 0, true},   {3, -2, true},    {-5, 4, true},   {7, -7, true},
                               {2.5, 0, false}, {-1, 1.5, false}, {0.5, -3.5, false}};
    for (const ShiftCase& c : cases) {
        CLiveStitchAnalysis analysis;
        // Picture 0 has no shift, so reading the wrong pair would fail in every case but the
        // first.
        MakeStitchPicture(*analysis.m_pStitchAreaScan->GetPicture(0), 60, 0, 0, Noise);
        MakeStitchPicture(*analysis.m_pStitchAreaScan->GetPicture(1), 60, c.x, c.y,
                          c.noise ? Texture(Noise) : Texture(Smooth));
        analysis.AnalyseOffsets();
        ASSERT_EQ(analysis.m_iRowCount, 60 - 25);
        for (int row = 0; row < analysis.m_iRowCount; ++row) {
            // The tolerance also admits an unrefined result: for 2.5 both 2 and 3 are within 0.5.
            EXPECT_NEAR(analysis.m_pOffsetX[row], c.x, 0.5) << c.x << "," << c.y << " row " << row;
            EXPECT_NEAR(analysis.m_pOffsetY[row], c.y, 0.5) << c.x << "," << c.y << " row " << row;
        }
    }
}

TEST(LiveStitchAnalysis, MarksBandsCentreLinesAndOffsets)
{
    CLiveStitchAnalysis analysis;
    CPicture& picture = *analysis.m_pStitchAreaScan->GetPicture(1);
    MakeStitchPicture(picture, 40, 3, -2, Noise);
    analysis.AnalyseOffsets();
    // Rows outside the analysis: bands and green centre lines only.
    for (int y : {0, 11, 27, 39}) {
        // With 40 rows the analysis covers 12..26, so 11 and 27 are the rows directly outside it.
        EXPECT_EQ(PixelAt(picture, g, y), kWhite);
        EXPECT_EQ(PixelAt(picture, g + 20, y), kWhite);
        EXPECT_EQ(PixelAt(picture, g - 30, y), kWhite);
        EXPECT_EQ(PixelAt(picture, g - 10, y), kWhite);
        EXPECT_EQ(PixelAt(picture, u, y), kGreen);
        EXPECT_EQ(PixelAt(picture, u - 30, y), kGreen);
    }
    for (int y = 12; y < 27; ++y) {
        EXPECT_EQ(PixelAt(picture, u - 2, y), kBlack) << y;       // vertical offset in the first band
        EXPECT_EQ(PixelAt(picture, u - 30 + 3, y), kBlack) << y;  // horizontal offset in the second
        // The centres stay green only because both shifts differ from 0; a zero shift would put
        // its black pixel there.
        EXPECT_EQ(PixelAt(picture, u, y), kGreen) << y;
        EXPECT_EQ(PixelAt(picture, u - 30, y), kGreen) << y;
    }
}

TEST(LiveStitchAnalysis, ShortPicturesAnalyseNoRow)
{
    // At height 25 the upper limit is 25 - 13 = 12, equal to the first row, so the loop does not
    // run. Height 26 below is the smallest that gives a row.
    for (int height : {1, 20, 25}) {
        CLiveStitchAnalysis analysis;
        MakeStitchPicture(*analysis.m_pStitchAreaScan->GetPicture(1), height, 1, 1, Noise);
        analysis.AnalyseOffsets();
        EXPECT_EQ(analysis.m_iRowCount, 0) << height;
        ASSERT_NE(analysis.m_pOffsetX, nullptr);
    }
    CLiveStitchAnalysis analysis;
    MakeStitchPicture(*analysis.m_pStitchAreaScan->GetPicture(1), 26, 1, 1, Noise);
    analysis.AnalyseOffsets();
    EXPECT_EQ(analysis.m_iRowCount, 1);
    // No picture at all: nothing analysed, arrays of one entry.
    CLiveStitchAnalysis empty;
    empty.AnalyseOffsets();
    EXPECT_EQ(empty.m_iRowCount, 0);
    EXPECT_NE(empty.m_pOffsetX, nullptr);
}

TEST(LiveStitchAnalysis, EqualCostsTakeTheSmallerJThenLAndStayWhole)
{
    // A flat picture matches everywhere equally: (-7, -7) is met first, lies
    // at the ends of both ranges and is therefore not refined.
    CLiveStitchAnalysis analysis;
    CPicture& picture = *analysis.m_pStitchAreaScan->GetPicture(1);
    // Thirty rows leave 12..16 for the analysis, hence the five entries expected below.
    picture.CreateFilled(kResolution, kWidth, 30, PIC_RGB, 90, 90, 90);
    // The analysis derives all its columns from this border, so a picture made without
    // MakeStitchPicture has to set it as well.
    picture.SetCameraPixels(1, kCameraPixels);
    analysis.AnalyseOffsets();
    ASSERT_EQ(analysis.m_iRowCount, 5);
    // Rows 12 and 13 reach above the picture at l = -7, where the block
    // difference reads black; from row 14 on the whole search area is inside.
    for (int row = 2; row < 5; ++row) {
        // Exact comparison is fine here: the unrefined offset is a small whole number stored in a
        // double.
        EXPECT_EQ(analysis.m_pOffsetX[row], -7.0);
        EXPECT_EQ(analysis.m_pOffsetY[row], -7.0);
    }
}

TEST(LiveStitchAnalysis, PictureTallerThanTheFirstPairFitsItsArrays)
{
    CLiveStitchAnalysis analysis;
    MakeStitchPicture(*analysis.m_pStitchAreaScan->GetPicture(0), 30, 0, 0, Noise);
    // Sized by the 30 rows of picture 0, the arrays would be far too short for the 175 entries
    // written here. The last one, index 174, is picture row 186.
    MakeStitchPicture(*analysis.m_pStitchAreaScan->GetPicture(1), 200, 2, 1, Noise);
    analysis.AnalyseOffsets();  // the sanitizer reports any write past the arrays
    ASSERT_EQ(analysis.m_iRowCount, 175);
    EXPECT_NEAR(analysis.m_pOffsetX[174], 2.0, 0.5);
    EXPECT_NEAR(analysis.m_pOffsetY[174], 1.0, 0.5);
}

TEST(LiveStitchAnalysis, RefinementsAreLogged)
{
    plat::testing::TempRoot root;
    const std::string log = root.sub("live.log");
    // Set before the analysis, because the refinements are logged while AnalyseOffsets runs.
    SetLogFile(log);
    CLiveStitchAnalysis analysis;
    // Height 26 gives a single row with index 0, which is why the log is searched for "0 , ".
    // Either direction's refinement satisfies the check.
    MakeStitchPicture(*analysis.m_pStitchAreaScan->GetPicture(1), 26, 2.5, 0, Smooth);
    analysis.AnalyseOffsets();
    SetLogFile("");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("0 , "), std::string::npos) << text.str();
}

TEST(LiveStitchAnalysis, RefusedScanAnalysesNothingAndReleaseFreesAll)
{
    CLiveStitchAnalysis analysis;
    EXPECT_NE(analysis.ScanAndAnalyse(), 0u);
    // AnalyseOffsets allocates arrays even without a picture, so a null pointer proves that it was
    // not reached after the refused scan.
    EXPECT_EQ(analysis.m_pOffsetX, nullptr);
    // Gives Release() arrays to free; without this call the null checks below would hold anyway.
    analysis.AnalyseOffsets();
    analysis.Release();
    EXPECT_EQ(analysis.m_pStitchAreaScan, nullptr);
    EXPECT_EQ(analysis.m_pOffsetX, nullptr);
    EXPECT_EQ(analysis.m_pOffsetY, nullptr);
    analysis.AnalyseOffsets();  // without a scan object: nothing to analyse
    EXPECT_EQ(analysis.m_iRowCount, 0);
}

}  // namespace
