// The stitch wire record on lines the tests draw: dark areas at both ends of
// a camera's field with stitch wires beside them.
#include "optotune/SCA.h"

#include <cstdio>

#include "MeasureRig.h"

namespace optotunetest {
namespace {

using qln::optotune::SCA;

constexpr int kDpi = 600;
constexpr int kCamera = 3000;  // pixels per camera
constexpr uint8_t kBright = 200, kDark = 20, kWire = 10;

// Camera `camera` of three: bright, a wire of 8 pixels at start + 100, the
// left dark area from start + 400 (`left` wide), the right dark area ending
// at start + 2600 (`right` wide) and a wire at start + 2800.
class SCATest : public MeasureTest {
protected:
    void Draw(CContScan& scan, int camera, int left, int right)
    {
        MakeLine(scan, kDpi, {kCamera, kCamera, kCamera}, kBright);
        const int s = camera * kCamera;
        Paint(scan, s + 100, s + 108, kWire);
        Paint(scan, s + 400, s + 400 + left, kDark);
        Paint(scan, s + 2600 - right, s + 2600, kDark);
        Paint(scan, s + 2800, s + 2808, kWire);
        scan.m_iSelectedCamera = camera;
    }
    SCA m_sca;
};

struct WidthCase {
    int width;
    bool accepted;
};

TEST_F(SCATest, ADarkAreaIsAcceptedOnlyStrictlyBetweenAThirdOfAnInchAndAnInch)
{
    // 200 and 600 pixels are a third of an inch and an inch at 600 dpi.
    const WidthCase cases[] = {{200, false}, {201, true}, {400, true}, {599, true}, {600, false}};
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.width);
        CContScan scan(&m_s);
        SCA sca;
        sca.m_iStitchWire_Dist = 180;
        // The right area is always acceptable, so that the pass is measured.
        Draw(scan, 1, c.width, 300);
        ASSERT_TRUE(sca.Measure(scan));
        for (int colour = 0; colour < 3; ++colour) {
            EXPECT_EQ(sca.m_iRightWidth[colour], 300);
            // A rejected area lets the search go on: the next dark area, the
            // right one, is then taken for the left one.
            EXPECT_EQ(sca.m_iLeftWidth[colour], c.accepted ? c.width : 300);
            EXPECT_EQ(sca.m_iLeftStart[colour], c.accepted ? 3400 : 5300);
            // The threshold (about a sixth of the way up from the dark)
            // crosses each sharp step less than half a pixel inside the
            // area's first (last) dark column, and each edge lies a pixel
            // outside its crossing: the area's width and 1 to 1.5 pixels.
            const double px = 25.4 / kDpi;
            const double left = (c.accepted ? c.width : 300) * px;
            EXPECT_GT(sca.m_maWidth[colour].GetMean(), left + px);
            EXPECT_LT(sca.m_maWidth[colour].GetMean(), left + 1.5 * px);
            EXPECT_GT(sca.m_maWidth[3 + colour].GetMean(), 301 * px);
            EXPECT_LT(sca.m_maWidth[3 + colour].GetMean(), 301.5 * px);
        }
        // The same bound on the right side, searching inwards from the end.
        CContScan right(&m_s);
        SCA r;
        r.m_iStitchWire_Dist = 180;
        Draw(right, 1, 300, c.width);
        ASSERT_TRUE(r.Measure(right));
        EXPECT_EQ(r.m_iRightWidth[0], c.accepted ? c.width : 300);
        EXPECT_EQ(r.m_iRightInnerEnd[0], c.accepted ? 5600 - c.width : 3400);
    }
}

TEST_F(SCATest, AMiddleCameraGivesItsDarkAreasAndBothWires)
{
    CContScan scan(&m_s);
    m_sca.m_iStitchWire_Dist = 180;
    Draw(scan, 1, 300, 250);
    // Ten lines replace the -1 values the wire averages start with.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_sca.Measure(scan));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m_sca.m_iLeftStart[c], 3400);
        EXPECT_EQ(m_sca.m_iLeftEnd[c], 3700);
        EXPECT_EQ(m_sca.m_iRightInnerEnd[c], 5350);
        EXPECT_EQ(m_sca.m_iRightOuterEnd[c], 5600);
        EXPECT_EQ(m_sca.m_iLeftWire[c], 3100);
        EXPECT_EQ(m_sca.m_iRightWire[c], 5800);
        // The wire centres: the middle of the eight dark pixels.
        EXPECT_NEAR(m_sca.m_maWire[c].GetMean(), 3103.5, 1.0);
        EXPECT_NEAR(m_sca.m_maWire[3 + c].GetMean(), 5803.5, 1.0);
    }
    EXPECT_EQ(m_sca.m_iLeftWireSearchStart, 3010 + 180);
    EXPECT_EQ(m_sca.m_iRightWireSearchStart, 5989 - 180);
    char expected[200];
    std::snprintf(expected, sizeof(expected), "iStartFound = %6d  iEndFound = %6d  dLeftWidth = ", 5350, 5600);
    EXPECT_TRUE(LoggedContaining(expected));
}

TEST_F(SCATest, TheFirstCameraHasNoLeftWireAndTheLastNoRightWire)
{
    struct Case {
        int camera;
        bool leftWire, rightWire;
    };
    for (const Case c : {Case{0, false, true}, Case{2, true, false}}) {
        SCOPED_TRACE(c.camera);
        CContScan scan(&m_s);
        SCA sca;
        sca.m_iStitchWire_Dist = 180;
        Draw(scan, c.camera, 300, 300);
        ASSERT_TRUE(sca.Measure(scan));
        const int s = c.camera * kCamera;
        for (int colour = 0; colour < 3; ++colour) {
            EXPECT_EQ(sca.m_iLeftWire[colour], c.leftWire ? s + 100 : -1);
            EXPECT_EQ(sca.m_iRightWire[colour], c.rightWire ? s + 2800 : -1);
            // The -1 entered stands for the whole window.
            if (!c.leftWire)
                EXPECT_EQ(sca.m_maWire[colour].GetMean(), -1.0);
            if (!c.rightWire)
                EXPECT_EQ(sca.m_maWire[3 + colour].GetMean(), -1.0);
        }
        EXPECT_EQ(c.leftWire ? sca.m_iLeftWireSearchStart != -1 : sca.m_iLeftWireSearchStart == -1, true);
        EXPECT_EQ(c.rightWire ? sca.m_iRightWireSearchStart != -1 : sca.m_iRightWireSearchStart == -1, true);
    }
}

TEST_F(SCATest, ALineWithoutValuesAboveFourFindsNoArea)
{
    CContScan scan(&m_s);
    m_sca.m_iStitchWire_Dist = 180;
    MakeLine(scan, kDpi, {kCamera, kCamera, kCamera}, 4);
    scan.m_iSelectedCamera = 1;
    EXPECT_TRUE(m_sca.Measure(scan));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m_sca.m_iLeftStart[c], -1);
        EXPECT_EQ(m_sca.m_iRightInnerEnd[c], -1);
        EXPECT_EQ(m_sca.m_iLeftWidth[c], -1);
        EXPECT_EQ(m_sca.m_maWidth[c].GetNextSlot(), -1);
        EXPECT_EQ(m_sca.m_maWidth[3 + c].GetNextSlot(), -1);
    }
}

TEST_F(SCATest, InputThatCannotBeMeasuredIsRefusedWithoutReadingOutside)
{
    struct Case {
        const char* what;
        std::vector<int> pixels;
        int camera;
        int dpi;
    };
    const Case cases[] = {
        {"a camera beyond the count", {kCamera, kCamera, kCamera}, 3, kDpi},
        {"a camera index beyond eight", {kCamera, kCamera, kCamera}, 8, kDpi},
        {"a negative camera", {kCamera, kCamera, kCamera}, -1, kDpi},
        {"a resolution of 0", {kCamera, kCamera, kCamera}, 1, 0},
        {"a line of one value", {1}, 0, kDpi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CContScan scan(&m_s);
        SCA sca;
        sca.m_iStitchWire_Dist = 180;
        MakeLine(scan, kDpi, c.pixels, kBright);
        scan.m_Pic.m_iResolution = c.dpi;
        scan.m_iSelectedCamera = c.camera;
        EXPECT_FALSE(sca.Measure(scan));
        EXPECT_EQ(sca.m_maWidth[0].GetNextSlot(), -1);
    }
    // Eight cameras: the last one is measured up to the line's end.
    SetCameras(8);
    CContScan scan(&m_s);
    SCA sca;
    sca.m_iStitchWire_Dist = 180;
    MakeLine(scan, kDpi, std::vector<int>(8, 1000), kBright);
    Paint(scan, 7000 + 100, 7000 + 400, kDark);
    Paint(scan, 7000 + 600, 7000 + 900, kDark);
    scan.m_iSelectedCamera = 7;
    EXPECT_TRUE(sca.Measure(scan));
    EXPECT_EQ(sca.m_iRightOuterEnd[0], 7900);
    EXPECT_EQ(sca.m_iRightWire[0], -1);
}

TEST_F(SCATest, TheTwelveTextLines)
{
    for (int c = 0; c < 3; ++c) {
        m_sca.m_maWidth[c].Add(1.5 + c);
        m_sca.m_maWidth[3 + c].Add(-1.0);
        m_sca.m_iLeftStart[c] = 10 + c;
        m_sca.m_iLeftEnd[c] = 20 + c;
        m_sca.m_iRightInnerEnd[c] = 300 + c;
        m_sca.m_iRightOuterEnd[c] = 400 + c;
        m_sca.m_iLeftWire[c] = -1;
        m_sca.m_iRightWire[c] = 5000 + c;
    }
    m_sca.m_iTextLines = 40;
    m_sca.ComposeText();
    const char* expected[] = {
        "Width(mm)",
        "R     1.50    -1.00",
        "G     2.50    -1.00",
        "B     3.50    -1.00",
        "Position(Pix)",
        "R   10   20     300   400",
        "G   11   21     301   401",
        "B   12   22     302   402",
        "Position Wire(Pix)",
        "R   -1   5000",
        "G   -1   5001",
        "B   -1   5002",
    };
    ASSERT_EQ(m_sca.m_iTextLines, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(m_sca.m_szText[i], expected[i]) << i;
}

TEST_F(SCATest, TheWireDistanceComesFromTheModelsSectionElse180WithABox)
{
    EXPECT_FALSE(m_sca.InitStitchWireDist(&m_s));
    EXPECT_EQ(m_sca.m_iStitchWire_Dist, 180);
    EXPECT_TRUE(Logged("SCA::m_iStitchWire_Dist init failed"));
    ASSERT_EQ(m_notices.shown().size(), 1u);
    EXPECT_EQ(m_notices.shown()[0].text, "SCA::m_iStitchWire_Dist init failed");
    // The scale values follow the scanner's resolution.
    EXPECT_DOUBLE_EQ(m_sca.m_dScale76, 76.2 / 600);
    EXPECT_DOUBLE_EQ(m_sca.m_dPixelsPer07mm, 600 * 0.7 / 25.4);
    // A measurement after the failed read keeps 180 and asks no more.
    CContScan scan(&m_s);
    MakeLine(scan, kDpi, {kCamera, kCamera, kCamera}, kBright);
    scan.m_iSelectedCamera = 1;
    m_sca.Measure(scan);
    EXPECT_EQ(m_notices.shown().size(), 1u);

    struct Case {
        const char* what;
        const char* ini;
        bool found;
        int distance;
    };
    const Case cases[] = {
        {"the model code's section", "[0x24]\r\nSCA_StitchWireDist=150\r\n", true, 150},
        {"the display name's section", "[Scanner X]\r\nSCA_StitchWireDist=120\r\n", true, 120},
        {"another model's section", "[0x25]\r\nSCA_StitchWireDist=150\r\n", false, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteKaldor(c.ini);
        SCA sca;
        EXPECT_EQ(sca.InitStitchWireDist(&m_s), c.found);
        EXPECT_EQ(sca.m_iStitchWire_Dist, c.distance);
        if (c.found)
            EXPECT_TRUE(Logged("m_iStitchWire_Dist = " + std::to_string(c.distance)));
    }
}

TEST_F(SCATest, AMeasurementReadsTheDistanceFirst)
{
    WriteKaldor("[0x24]\r\nSCA_StitchWireDist=90\r\n");
    CContScan scan(&m_s);
    Draw(scan, 1, 300, 300);
    ASSERT_TRUE(m_sca.Measure(scan));
    EXPECT_EQ(m_sca.m_iStitchWire_Dist, 90);
    EXPECT_EQ(m_sca.m_iLeftWireSearchStart, 3010 + 90);
    EXPECT_TRUE(m_notices.shown().empty());
}

}  // namespace
}  // namespace optotunetest
