// The gray test's picture analysis on drawn strips: the areas, the wires,
// the measuring windows and their means, the marks drawn into the picture
// and the failures of each step.
#include <gtest/gtest.h>

#include <string>

#include "GrayTestRig.h"
#include "colourstitchlens/GrayTest.h"

namespace graytesttest {
namespace {

class GrayTestAnalysisTest : public GrayTestRig {
protected:
    void SetUp() override
    {
        GrayTestRig::SetUp();
        OneBlock();
    }
    bool Analyse(const Strip& strip, bool calibrate, int k = 0)
    {
        Draw(strip, m_test.m_Pic);
        m_test.m_bCalibrate = calibrate;
        m_test.m_iError = QLN_GRAY_TEST_NO_ERROR;
        return m_test.AnalyzePicture(k);
    }
    const AreaColorValues& Cell(int side, int area, int k = 0) { return m_test.m_pModeResults[0].At(side, area, k); }
};

// Both analyses on gray and RGB strips: every drawn area is found and
// measured on both sides at its own level; the gray-only analysis leaves
// white and black unmeasured.
TEST_F(GrayTestAnalysisTest, MeasuresEveryAreaOnBothSides)
{
    struct Case {
        bool calibrate;
        bool rgb;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "calibrate " << c.calibrate << " rgb " << c.rgb);
        OneBlock();
        ASSERT_TRUE(Analyse(SheetStrip(c.rgb), c.calibrate));
        EXPECT_EQ(m_test.m_iError, QLN_GRAY_TEST_NO_ERROR);
        const int levels[5] = {210, 20, 120, 130, 140};
        for (int area = 0; area < 5; ++area)
            for (int side = 0; side < 2; ++side) {
                SCOPED_TRACE(testing::Message() << "area " << area << " side " << side);
                const AreaColorValues& v = Cell(side, area);
                const bool measured = area >= 2 || !c.calibrate;
                const double want = measured ? levels[area] : -1.0;
                if (c.rgb) {
                    EXPECT_DOUBLE_EQ(v.red, want);
                    EXPECT_DOUBLE_EQ(v.green, want);
                    EXPECT_DOUBLE_EQ(v.blue, want);
                    EXPECT_EQ(v.gray, -1.0);
                } else {
                    EXPECT_DOUBLE_EQ(v.gray, want);
                    EXPECT_EQ(v.red, -1.0);
                }
            }
        // Other stitch areas stay unmeasured.
        EXPECT_EQ(Cell(0, 2, 1).gray, -1.0);
        EXPECT_EQ(Cell(0, 2, 1).red, -1.0);
    }
}

TEST_F(GrayTestAnalysisTest, AMissingGrayArea3RaisesTheThresholdAndStaysUnmeasured)
{
    Strip s = SheetStrip(false, false);
    // The strip ends shortly after gray 2: no room for another area.
    s.height = 512;
    ASSERT_TRUE(Analyse(s, true));
    EXPECT_EQ(Cell(0, GRAY_TEST_AREA_GRAY_3).gray, -1.0);
    EXPECT_EQ(Cell(1, GRAY_TEST_AREA_GRAY_3).gray, -1.0);
    EXPECT_DOUBLE_EQ(Cell(0, GRAY_TEST_AREA_GRAY_2).gray, 130.0);
    EXPECT_TRUE(Logged("Found : iGrayArea_3_Start = -1"));
}

// The windows: margin 25, half the stitch value on both sides, an odd value
// moving the right centre one pixel towards the wire (positive) or away
// from it (negative); the left centre does not move by the odd part.
TEST_F(GrayTestAnalysisTest, StitchValuesPlaceTheWindows)
{
    struct Case {
        int stitch;
        int left, right, width;
    };
    // Wires at 270.5 and 330.5: gray-only rounds to 271 and 331.
    const Case cases[] = {
        {0, 245, 355, 28},  {2, 244, 356, 30},  {3, 244, 355, 28},
        {-2, 246, 354, 26}, {-3, 246, 355, 28}, {-40, 265, 335, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stitch);
        SetStitchValues(c.stitch);
        int lc = 0, rc = 0, w = 0;
        m_test.PlaceMeasuringWindows(0, 270.5, 330.5, true, lc, rc, w);
        EXPECT_EQ(lc, c.left);
        EXPECT_EQ(rc, c.right);
        EXPECT_EQ(w, c.width);
    }
    // An odd value against the even one below it: only the right centre moves.
    int lc2, rc2, w2, lc3, rc3, w3;
    SetStitchValues(2);
    m_test.PlaceMeasuringWindows(0, 270, 330, false, lc2, rc2, w2);
    SetStitchValues(3);
    m_test.PlaceMeasuringWindows(0, 270, 330, false, lc3, rc3, w3);
    EXPECT_EQ(lc3, lc2);
    EXPECT_EQ(rc3, rc2 - 1);
    SetStitchValues(-2);
    m_test.PlaceMeasuringWindows(0, 270, 330, false, lc2, rc2, w2);
    SetStitchValues(-3);
    m_test.PlaceMeasuringWindows(0, 270, 330, false, lc3, rc3, w3);
    EXPECT_EQ(lc3, lc2);
    EXPECT_EQ(rc3, rc2 + 1);
    // A stitch value that leaves no width gives 50.
    SetStitchValues(-60);
    m_test.PlaceMeasuringWindows(0, 270, 330, false, lc2, rc2, w2);
    EXPECT_EQ(w2, 50);
}

TEST_F(GrayTestAnalysisTest, Type78HasNoMarginAndAlwaysTheWidth50)
{
    SetType(7, 2);
    SetStitchValues(9);
    int lc, rc, w;
    m_test.PlaceMeasuringWindows(0, 284, 316, true, lc, rc, w);
    EXPECT_EQ(lc, 283);
    EXPECT_EQ(rc, 315);
    EXPECT_EQ(w, 50);
}

// A wire at x.5: the full analysis truncates and the gray-only analysis
// rounds, so their windows lie one pixel apart.
TEST_F(GrayTestAnalysisTest, FullAndGrayOnlyWindowsLieOnePixelApartForAHalfPixelWire)
{
    int lcFull = 0, lcGray = 0;
    for (bool calibrate : {false, true}) {
        ClearLog();
        OneBlock();
        ASSERT_TRUE(Analyse(SheetStrip(), calibrate));
        int found = -1;
        for (const std::string& line : LogLines())
            if (line.rfind("iLeftCenter = ", 0) == 0)
                found = std::stoi(line.substr(14));
        (calibrate ? lcGray : lcFull) = found;
    }
    // The two-pixel wire at 270 and 271 has its centre at 270.5.
    EXPECT_TRUE(Logged("dStitchLineLeft = 270.50"));
    EXPECT_EQ(lcGray - lcFull, 1);
}

TEST_F(GrayTestAnalysisTest, AWindowOutsideThePictureKeepsUnmeasured)
{
    Strip s = SheetStrip();
    s.width = 360;
    s.cameras = {300, 60};
    ASSERT_TRUE(Analyse(s, true));
    EXPECT_TRUE(Logged("m_Pic.GetAreaAverage() failed"));
    EXPECT_EQ(Cell(1, GRAY_TEST_AREA_GRAY_1).gray, -1.0);
    EXPECT_DOUBLE_EQ(Cell(0, GRAY_TEST_AREA_GRAY_1).gray, 120.0);
}

TEST_F(GrayTestAnalysisTest, FailuresGiveTheirCodes)
{
    struct Case {
        const char* what;
        bool calibrate;
        Strip strip;
        int code;
        const char* line;
    };
    // Gray areas lighter than the pivot, and a blank sheet for the full
    // analysis (whose threshold would take gray 1 for black).
    Strip noBlack = SheetStrip();
    noBlack.bands.erase(noBlack.bands.begin());
    Strip blank = SheetStrip();
    blank.bands.clear();
    Strip shortStrip = SheetStrip();
    shortStrip.height = 100;
    Strip noWires = SheetStrip();
    noWires.wireWidth = 0;
    Strip edgeWires = SheetStrip();
    edgeWires.leftWire = 0;
    edgeWires.rightWire = 598;
    Strip noCamera = SheetStrip();
    noCamera.cameras = {0, 600};
    Strip bigCamera = SheetStrip();
    bigCamera.cameras = {900, 300};
    const Case cases[] = {
        {"no black area", true, noBlack, QLN_GRAY_TEST_ERROR_ANALYSIS, "Error : iBlackAreaStart = -1"},
        {"no black area (full)", false, blank, QLN_GRAY_TEST_ERROR_ANALYSIS, "Error : iBlackAreaStart = -1"},
        {"100 rows", true, shortStrip, QLN_GRAY_TEST_ERROR_ANALYSIS, "Error : iBlackAreaStart = -1"},
        {"100 rows (full)", false, shortStrip, QLN_GRAY_TEST_ERROR_ANALYSIS, "Error : iBlackAreaStart = -1"},
        {"no wires", true, noWires, QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES, "Error: Failed to find stitch wires."},
        {"wires at the edges", false, edgeWires, QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES,
         "Error: Failed to find stitch wires."},
        {"camera of 0 pixels", true, noCamera, QLN_GRAY_TEST_ERROR_ANALYSIS, "Error : iLeft = -10"},
        {"camera beyond the width", true, bigCamera, QLN_GRAY_TEST_ERROR_ANALYSIS, "Error : iLeft = 890"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        OneBlock();
        EXPECT_FALSE(Analyse(c.strip, c.calibrate));
        EXPECT_EQ(m_test.m_iError, c.code);
        EXPECT_TRUE(Logged(c.line));
        for (int area = 0; area < 5; ++area)
            EXPECT_EQ(Cell(0, area).gray, -1.0);
    }
}

TEST_F(GrayTestAnalysisTest, NoWireLogsBothSides)
{
    Strip s = SheetStrip();
    s.wireWidth = 0;
    EXPECT_FALSE(Analyse(s, true));
    EXPECT_TRUE(Logged("Could not find stitch line camera AB left"));
    EXPECT_TRUE(Logged("Could not find stitch line camera AB Right"));
}

// The marks: the row above the seek row holds 100 alternating bytes, and
// each measured window is outlined.
TEST_F(GrayTestAnalysisTest, DrawsTheRowMarkerAndTheWindows)
{
    ASSERT_TRUE(Analyse(SheetStrip(), true));
    int seek = -1;
    for (const std::string& line : LogLines())
        if (line.rfind("iSeekRow = ", 0) == 0)
            seek = std::stoi(line.substr(11));
    ASSERT_GT(seek, 0);
    const CPicture& pic = m_test.m_Pic;
    const uint8_t* row = pic.m_Buffer + static_cast<size_t>(seek - 1) * pic.m_iWidth;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(row[i], i % 2 ? 0 : 255) << i;
    // The row above the seek row lies in gray 1.
    EXPECT_EQ(row[100], 120);
    // Left window of gray 1 around 245 +- 14 over rows 328..392: its outline
    // at column 230 is dotted.
    uint8_t r, g, b;
    int dots = 0;
    for (int y = 330; y < 390; ++y) {
        pic.GetPixel(230, y, r, g, b);
        dots += r == 0 || r == 255;
    }
    EXPECT_EQ(dots, 60);
}

TEST_F(GrayTestAnalysisTest, ABrightColumnBesideTheWireWarns)
{
    Strip s = SheetStrip();
    Draw(s, m_test.m_Pic);
    // 31 levels above the gray 2 reference, 25 columns right of the
    // profile's start (250).
    for (int y = 420; y < 500; ++y)
        m_test.m_Pic.SetPixel(275, y, 161, 161, 161);
    m_test.m_bCalibrate = true;
    ASSERT_TRUE(m_test.AnalyzePicture(0));
    EXPECT_TRUE(Logged("LPF Displacement Warning StitchWireArea AB Left 25 Gray  161"));
    EXPECT_TRUE(Logged("StitchWireArea AB Left 0  130"));
    EXPECT_EQ(LineIndex("LPF Displacement Warning StitchWireArea AB Right 25 Gray  161"), -1);
}

TEST_F(GrayTestAnalysisTest, AWireNearTheEdgeMeasuresFewerColumnsAndIgnoresTheRest)
{
    Draw(SheetStrip(), m_test.m_Pic);
    m_test.CheckStitchWireProfile(0, 590, 1, 420, 499);
    // Columns 570 to 598 (the last column is not taken): 29 entries.
    EXPECT_TRUE(Logged("StitchWireArea AB Right 28  130"));
    EXPECT_TRUE(Logged("StitchWireArea AB Right 29   -1"));
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("LPF Displacement Warning"), std::string::npos) << line;
}

// Type 7/8 strips have no wires: the camera edge gives them, and dust is
// removed from the window before its mean.
TEST_F(GrayTestAnalysisTest, Type78RemovesDustBeforeEachMean)
{
    SetType(7, 2, false);
    Strip s = SheetStrip();
    s.wireWidth = 0;
    Draw(s, m_test.m_Pic);
    // A speck in the left window of gray 1 (centre 300 - 16 - 1 = 283).
    m_test.m_Pic.SetPixel(283, 360, 255, 255, 255);
    m_test.m_bCalibrate = true;
    ASSERT_TRUE(m_test.AnalyzePicture(0));
    EXPECT_DOUBLE_EQ(Cell(0, GRAY_TEST_AREA_GRAY_1).gray, 120.0);
    const int dust = LineIndex("Dust Removal (Left)Limit =   2.50");
    ASSERT_GE(dust, 0);
    const int done = LineIndex("Dust Removal Done", dust);
    ASSERT_GT(done, dust);
    const auto lines = LogLines();
    EXPECT_EQ(lines[static_cast<size_t>(done + 1)].rfind("Gray 1 Area Left Gray", 0), 0u);
    EXPECT_GE(LineIndex("Dust Removal (Right) Limit =   2.50"), 0);
}

TEST_F(GrayTestAnalysisTest, FindAreaKeepsAStartFoundEarlierAndRefusesAStartAtTheTop)
{
    Draw(SheetStrip(), m_test.m_Pic);
    int start = 330, end = -1;
    ASSERT_TRUE(m_test.FindArea(310, start, end, 150, 10));
    EXPECT_EQ(start, 330);
    EXPECT_GT(end, 390);
    EXPECT_LT(end, 410);
    int s2 = -1, e2 = -1;
    EXPECT_FALSE(m_test.FindArea(0, s2, e2, 150, 10));
    EXPECT_TRUE(Logged("Error : iLastEnd = 0"));
}

}  // namespace
}  // namespace graytesttest
