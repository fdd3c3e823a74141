// The A2 light path analysis on strips the tests draw: no scanner library,
// only a scanner object that answers the generation and the CIS stop.
#include "camera/SidetrimCCD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "fidello/TaskParamRecords.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kR = 0, kG = 1, kB = 2;

class GenerationScanner : public CScanner {
public:
    int generation = 9;
    int cisStop = 90;
    int GetGeneration() override { return generation; }
    int GetResolution() override { return 400; }
    int GetCameraCount() override { return 2; }
    int ReadCisStartStop(int* starts, int* stops) override
    {
        starts[0] = 0;
        stops[0] = cisStop;
        starts[1] = cisStop;
        stops[1] = 2 * cisStop;
        return 0;
    }
};

// A bright RGB strip of the given size.
void MakeStrip(CPicture& p, int width, int lines, int resolution, uint8_t level = 214)
{
    ASSERT_TRUE(p.CreateFilled(resolution, width, lines, PIC_RGB, level, level, level));
    p.m_iHeight = lines;
}

// Columns [from, from + width) of one line in one channel (-1: all three).
void Dark(CPicture& p, int line, int from, int width, int channel, uint8_t value = 0)
{
    for (int x = std::max(from, 0); x < std::min(from + width, p.m_iWidth); ++x)
        for (int c = 0; c < 3; ++c)
            if (channel < 0 || channel == c)
                p.m_Buffer[(static_cast<int64_t>(line) * p.m_iWidth + x) * 3 + c] = value;
}

void DarkAllLines(CPicture& p, int from, int width, int channel, uint8_t value = 0)
{
    for (int y = 0; y < p.m_iHeight; ++y)
        Dark(p, y, from, width, channel, value);
}

class SidetrimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLogFile(m_log);
        CSidetrimCCD::ResetKPlateRangeLogForTesting();
        m_s.m_sDataFolder = std::string(m_root.path()) + "/";
        m_s.m_pScanner = &m_scanner;
        m_s.m_ptrResults = &m_results;
    }
    void TearDown() override { SetLogFile(""); }
    std::vector<std::string> Log() const { return qlntest::ReadLogLines(m_log); }
    size_t LogCount(const std::string& text) const
    {
        const auto lines = Log();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }

    plat::testing::TempRoot m_root;
    std::string m_log = std::string(m_root.path()) + "/sidetrim.log";
    GenerationScanner m_scanner;
    A2LightPathResults m_results;
    CSidetrimCCD m_s;
};

// ---------------------------------------------------------------- edge data

TEST(A2EdgeData, AllocGrowsOnlyAndResets)
{
    struct Case {
        int first, second, expected;
        bool reset;
    } cases[] = {{0, 0, 0, false}, {5, 0, 5, false}, {5, 3, 5, false}, {5, 8, 8, true}, {5, -2, 5, false}};
    for (const Case& c : cases) {
        CA2EdgeData d;
        d.Alloc(c.first);
        if (c.first > 0) {
            d.m_dFirstLeft[0] = 7.0;
            d.m_ptrDataValid[0] = 1;
        }
        d.Alloc(c.second);
        EXPECT_EQ(d.m_iCount, c.expected) << c.first << " then " << c.second;
        EXPECT_EQ(d.m_dSecondCentre.size(), static_cast<size_t>(c.expected));
        if (c.expected > 0) {
            EXPECT_EQ(d.m_dFirstLeft[0], c.reset ? -1.0 : 7.0);
            EXPECT_EQ(d.m_ptrDataValid[0], c.reset ? 0 : 1);
            EXPECT_EQ(d.m_dSecondCentre.back(), -1.0);
            EXPECT_EQ(d.m_Doubtful.back(), 0);
        }
    }
    CA2EdgeData d;
    d.Alloc(3);
    d.m_dFirstRight[1] = 10.0;
    d.m_dSecondLeft[1] = 14.0;
    EXPECT_TRUE(d.IsWiderThan(1, 3.9));
    EXPECT_FALSE(d.IsWiderThan(1, 4.0));
    EXPECT_FALSE(d.IsWiderThan(3, 0.0));
    d.Free();
    EXPECT_EQ(d.m_iCount, 0);
    EXPECT_TRUE(d.m_ptrDataValid.empty());
}

// ---------------------------------------------------------------- readers

TEST_F(SidetrimTest, LimitsAndCentring)
{
    EXPECT_EQ(m_s.IsWithinLimits(), 1) << "no offsets yet";
    struct Case {
        double set0, set1;
        int expected;
    } cases[] = {{10.0, 5.0, 1}, {10.0, 4.9, 0}, {-10.5, -9.0, 0}, {-10.0, -10.0, 1}, {3.0, 10.01, 0}};
    for (const Case& c : cases) {
        m_s.m_OffsetSet[0].m_dOffset[kB] = {c.set0};
        m_s.m_OffsetSet[1].m_dOffset[kB] = {c.set1};
        EXPECT_EQ(m_s.IsWithinLimits(), c.expected) << c.set0 << " " << c.set1;
    }
    struct Centre {
        double offset;
        bool centred;
    } centres[] = {{5.0, false}, {-5.0, false}, {4.999, true}, {-4.999, true}, {0.0, true}, {-10000000, false}};
    for (const Centre& c : centres) {
        m_s.m_dCentreOffset = c.offset;
        EXPECT_EQ(m_s.IsCentred(), c.centred) << c.offset;
    }
    EXPECT_EQ(m_s.GetCentreLimit(), 5.0);
    int speed = 0;
    EXPECT_EQ(m_s.GetMaxScanSpeed(speed), 100);
    EXPECT_EQ(speed, 100);
    double v = 3.0;
    CSidetrimCCD::MakeNegative(v);
    EXPECT_EQ(v, -3.0);
    CSidetrimCCD::MakeNegative(v);
    EXPECT_EQ(v, -3.0);
    CSidetrimCCD::MakePositive(v);
    EXPECT_EQ(v, 3.0);
    EXPECT_TRUE(CSidetrimCCD::IsMarked(127));
    EXPECT_FALSE(CSidetrimCCD::IsMarked(126));
}

TEST_F(SidetrimTest, AnalysisOfAnEmptyPictureChangesNothing)
{
    CContScan scan(nullptr);
    m_s.m_dCentreOffset = 3.5;
    m_s.m_OffsetSet[0].m_dOffset[kB] = {4.0};
    m_results.FrontTilt = 1.25;
    EXPECT_EQ(m_s.AnalysePicture(scan), 0);
    ASSERT_TRUE(scan.m_Pic.CreateFilled(400, 1200, 3, PIC_RGB, 214, 214, 214));
    scan.m_Pic.m_iReceived = 0;
    EXPECT_EQ(m_s.AnalysePicture(scan), 0);
    EXPECT_EQ(m_s.m_dCentreOffset, 3.5);
    EXPECT_EQ(m_s.m_OffsetSet[0].m_dOffset[kB][0], 4.0);
    EXPECT_EQ(m_results.FrontTilt, 1.25);
    EXPECT_EQ(m_s.m_FrontStrip.m_Buffer, nullptr);
    EXPECT_EQ(m_s.m_DifferenceAverage.GetNextSlot(), -1);
}

// ---------------------------------------------------------------- strips

TEST_F(SidetrimTest, StripCutsStayInsideTheLine)
{
    struct Case {
        int generation, inputWidth, cisStop;
        int frontFirstDark, rearFirstDark;  // strip columns the marks land in, -1 none
        bool filled;
    } cases[] = {
        // The input marks column W-400 (front strip column 0) and column cisStop+10.
        {10, 1200, 90, 0, 0, false},
        {9, 1200, 90, 0, 100, false},  // older: rear from column 0
        {10, 300, 90, -1, -1, true},   // narrower than a strip: both cuts clipped
        {10, 1200, 1195, 0, -1, true}, // rear start beyond the line
    };
    for (const Case& c : cases) {
        m_scanner.generation = c.generation;
        m_scanner.cisStop = c.cisStop;
        CSidetrimCCD s;
        s.m_sDataFolder = std::string(m_root.path()) + "/";
        s.m_pScanner = &m_scanner;
        CPicture in;
        ASSERT_TRUE(in.CreateFilled(400, c.inputWidth, 2, PIC_RGB, 214, 214, 214));
        in.m_iHeight = 2;
        if (c.inputWidth >= 400)
            DarkAllLines(in, c.inputWidth - 400, 1, -1, 5);
        if (c.cisStop + 10 < c.inputWidth)
            DarkAllLines(in, c.cisStop + 10, 1, -1, 6);
        s.AddLines(in);
        ASSERT_EQ(s.m_FrontStrip.m_iHeight, 2);
        ASSERT_EQ(s.m_RearStrip.m_iHeight, 2);
        EXPECT_EQ(s.m_FrontStrip.m_iWidth, 400);
        EXPECT_EQ(s.m_iFrontStartColumn, c.inputWidth - 400);
        const auto firstDark = [](const CPicture& p) {
            for (int x = 0; x < p.m_iWidth; ++x)
                if (p.m_Buffer[x * 3] < 10)
                    return x;
            return -1;
        };
        if (c.frontFirstDark >= 0)
            EXPECT_EQ(firstDark(s.m_FrontStrip), c.frontFirstDark);
        if (c.rearFirstDark >= 0)
            EXPECT_EQ(firstDark(s.m_RearStrip), c.rearFirstDark);
        // The bytes outside the line are the bright fill.
        if (c.filled && c.inputWidth < 400)
            EXPECT_EQ(s.m_FrontStrip.m_Buffer[(399) * 3], 214);
        EXPECT_EQ(s.m_RearStrip.m_Buffer[399 * 3 + 2], 214);
    }
}

TEST_F(SidetrimTest, StripOverflowDropsTheBlockAndRestarts)
{
    m_scanner.generation = 10;
    CPicture in;
    ASSERT_TRUE(in.CreateFilled(40, 400, 100, PIC_RGB, 214, 214, 214));
    in.m_iHeight = 100;
    m_s.AddLines(in);
    ASSERT_EQ(m_s.m_FrontStrip.m_iWidth, 40);
    const int capacity = m_s.m_FrontStrip.m_iLength / (40 * 3);
    int lines = 100;
    while (lines + 100 <= capacity) {
        in.m_iHeight = 100;
        m_s.AddLines(in);
        lines += 100;
        ASSERT_EQ(m_s.m_FrontStrip.m_iHeight, lines);
    }
    in.m_iHeight = 100;
    m_s.AddLines(in);
    EXPECT_EQ(in.m_iHeight, 0);
    EXPECT_EQ(m_s.m_FrontStrip.m_iHeight, 0);
    EXPECT_EQ(m_s.m_FrontStrip.m_iReceived, 0);
    in.m_iHeight = 100;
    m_s.AddLines(in);
    EXPECT_EQ(m_s.m_FrontStrip.m_iHeight, 100);
}

// ---------------------------------------------------------------- normalisation

TEST_F(SidetrimTest, NormalisationOfEachStripKind)
{
    // One line of 5 pixels, the three channels alike.
    struct Case {
        int generation, side;
        std::vector<int> in;        // red values from column 0
        std::vector<int> expected;  // after
    };
    std::vector<Case> cases = {
        // New, front: walked from the last column: the maximum runs 50, 100, 200, 200, 200 from the right.
        {10, CSidetrimCCD::kFront, {50, 100, 200, 100, 50}, {53, 107, 214, 214, 214}},
        // New, rear: walked from column 0.
        {10, CSidetrimCCD::kRear, {50, 100, 200, 100, 50}, {214, 214, 214, 107, 53}},
        // Older, front: threshold = first pixel (50); below it bright.
        {9, CSidetrimCCD::kFront, {50, 100, 200, 100, 50}, {214, 214, 214, 107, 53}},
        {9, CSidetrimCCD::kFront, {10, 15, 200, 100, 50}, {214, 214, 214, 107, 53}},
    };
    for (const Case& c : cases) {
        m_scanner.generation = c.generation;
        CPicture p;
        MakeStrip(p, 5, 1, 400);
        for (int x = 0; x < 5; ++x)
            for (int ch = 0; ch < 3; ++ch)
                p.m_Buffer[x * 3 + ch] = static_cast<uint8_t>(c.in[static_cast<size_t>(x)]);
        m_s.NormalizeLines(p, c.side);
        for (int x = 0; x < 5; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(p.m_Buffer[x * 3 + ch], c.expected[static_cast<size_t>(x)])
                    << "generation " << c.generation << " side " << c.side << " column " << x;
    }
}

TEST_F(SidetrimTest, OlderRearNormalisationFillsBehindTheDarkestEndPixel)
{
    m_scanner.generation = 9;
    CPicture p;
    MakeStrip(p, 60, 1, 400, 200);
    // Among the last 30 columns the darkest red below 100 is 40 at column 45
    // (the one nearer the end wins among equals); 90 at 50 is brighter.
    p.m_Buffer[45 * 3] = 40;
    p.m_Buffer[40 * 3] = 40;
    p.m_Buffer[50 * 3] = 90;
    p.m_Buffer[20 * 3] = 10;  // outside the last 30 columns
    m_s.NormalizeLines(p, CSidetrimCCD::kRear);
    // Columns 46-59 took 40; walked from 59 the first 5 are bright, then
    // the running maximum is 40: 40 * 214 / 40.
    for (int x = 55; x < 60; ++x)
        EXPECT_EQ(p.m_Buffer[x * 3], 214) << x;
    for (int x = 46; x < 55; ++x)
        EXPECT_EQ(p.m_Buffer[x * 3], 214) << x;
    EXPECT_EQ(p.m_Buffer[44 * 3], 214) << "200 with maximum 200";
    EXPECT_EQ(p.m_Buffer[40 * 3], 40 * 214 / 200);
    EXPECT_EQ(p.m_Buffer[20 * 3], 10 * 214 / 200);
    // Green had no pixel below 100: only the end 5 change.
    EXPECT_EQ(p.m_Buffer[50 * 3 + 1], 214);
}

// ---------------------------------------------------------------- older scanners' search

class OlderSearchTest : public SidetrimTest {
protected:
    // Front strip, 400 dpi, 400 wide: first line at [first, first+5) and the
    // second one at [second, second+5), in every channel unless moved.
    void DrawFront(int lines, int first, int second)
    {
        MakeStrip(m_s.m_FrontStrip, 400, lines, 400);
        MakeStrip(m_s.m_RearStrip, 400, lines, 400);
        DarkAllLines(m_s.m_FrontStrip, first, 5, -1);
        DarkAllLines(m_s.m_FrontStrip, second, 5, -1);
    }
};

TEST_F(OlderSearchTest, FindsBothLinesAndTheOffsets)
{
    m_scanner.generation = 9;
    DrawFront(3, 200, 270);
    m_s.SetSearchLimits();
    m_s.FindLineEdges();
    m_s.CalcLineCentres();
    // The three colours' second lines at one place: red minus blue is below
    // 14, so blue turns negative, and the spacing follows blue.
    EXPECT_NEAR(m_s.m_OffsetSet[0].m_dOffset[kB][0], -67.0, 1e-9);
    EXPECT_NEAR(m_s.m_OffsetSet[0].m_dOffset[kR][0], -39.0, 1e-9);
    EXPECT_EQ(m_s.m_dSign[0][kB][0], -1.0);
    // The colour planes 7 pixels apart (red minus blue 14): positive, the
    // spacing follows red (the larger).
    DrawFront(3, 190, 262);
    DarkAllLines(m_s.m_FrontStrip, 262, 5, kB, 214);
    DarkAllLines(m_s.m_FrontStrip, 262, 5, kG, 214);
    DarkAllLines(m_s.m_FrontStrip, 255, 5, kG);
    DarkAllLines(m_s.m_FrontStrip, 248, 5, kB);
    m_s.SetSearchLimits();
    m_s.FindLineEdges();
    m_s.CalcLineCentres();
    // Red: 264 - 192 - 3 = 69; blue 55, kept smaller: blue = 69 - 28.
    EXPECT_NEAR(m_s.m_OffsetSet[0].m_dOffset[kR][0], 69.0, 1e-9);
    EXPECT_NEAR(m_s.m_OffsetSet[0].m_dOffset[kG][0], 55.0, 1e-9);
    EXPECT_NEAR(m_s.m_OffsetSet[0].m_dOffset[kB][0], 41.0, 1e-9);
    EXPECT_EQ(m_s.m_A2_Data__Right[kB].m_DerivedFrom[0], kR);
    // The earlier line's recorded negative sign and no order flag now: the
    // valid offsets turn to agree with it.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(m_s.m_dSign[0][kB][static_cast<size_t>(y)], -1.0);
}

TEST_F(OlderSearchTest, FindsBothLines)
{
    m_scanner.generation = 9;
    DrawFront(3, 200, 270);
    m_s.SetSearchLimits();
    m_s.FindLineEdges();
    const CA2EdgeData& red = m_s.m_A2_Data__Right[kR];
    ASSERT_EQ(red.m_iCount, 3);
    // Level 127 between 214 and 0: 87/214 of a pixel before the line, 127/214 after it.
    const double in = 87.0 / 214, out = 127.0 / 214;
    EXPECT_NEAR(red.m_dFirstLeft[0], 199 + in, 1e-9);
    EXPECT_NEAR(red.m_dFirstRight[0], 204 + out, 1e-9);
    EXPECT_NEAR(red.m_dSecondLeft[0], 269 + in, 1e-9);
    EXPECT_NEAR(red.m_dSecondRight[0], 274 + out, 1e-9);
    EXPECT_EQ(red.m_ptrDataValid[0], 1);
}

TEST_F(OlderSearchTest, SecondLineSearchStartsNoFurtherRightThan390)
{
    m_scanner.generation = 9;
    struct Case {
        int second;
        bool valid;
    } cases[] = {{384, true}, {391, false}};  // 390 is bright in the second, dark in neither
    for (const Case& c : cases) {
        // F + D would lie at about 399: the search starts at 390.
        DrawFront(1, 317, c.second);
        m_s.SetSearchLimits();
        m_s.FindLineEdges();
        const CA2EdgeData& red = m_s.m_A2_Data__Right[kR];
        if (c.valid) {
            EXPECT_NEAR(red.m_dSecondRight[0], c.second + 4 + 127.0 / 214, 1e-9);
        } else {
            // Walking left from 390 the first falling edge is the first line's right edge.
            EXPECT_NEAR(red.m_dSecondRight[0], 321 + 127.0 / 214, 1e-9);
            EXPECT_NEAR(red.m_dSecondLeft[0], 316 + 87.0 / 214, 1e-9);
        }
    }
}

TEST_F(OlderSearchTest, GreenWithoutItsSecondLineTakesBluesLines)
{
    m_scanner.generation = 9;
    DrawFront(2, 200, 270);
    // Line 0: green's second line is missing; line 1 also blue's, so green
    // takes over from red (blue not separated).
    for (int y = 0; y < 2; ++y)
        for (int x = 270; x < 275; ++x)
            m_s.m_FrontStrip.m_Buffer[(y * 400 + x) * 3 + kG] = 214;
    for (int x = 270; x < 275; ++x)
        m_s.m_FrontStrip.m_Buffer[(400 + x) * 3 + kB] = 214;
    // Blue's second line in line 0 lies 2 pixels further right.
    for (int x = 270; x < 277; ++x)
        m_s.m_FrontStrip.m_Buffer[x * 3 + kB] = x >= 272 ? 0 : 214;
    m_s.SetSearchLimits();
    m_s.FindLineEdges();
    const CA2EdgeData* d = m_s.m_A2_Data__Right;
    // Green's second search found its first line again.
    const double x = d[kB].m_dSecondRight[0] - d[kG].m_dSecondRight[0];
    EXPECT_EQ(d[kG].m_ptrDataValid[0], 1);
    EXPECT_EQ(d[kG].m_DerivedFrom[0], kB);
    EXPECT_NEAR(d[kG].m_dSecondLeft[0], d[kB].m_dSecondLeft[0] - x, 1e-9);
    EXPECT_NEAR(d[kG].m_dFirstRight[0], d[kB].m_dFirstRight[0] - d[kB].m_dFirstLeft[0] + d[kG].m_dFirstLeft[0], 1e-9);
    // The first left edge lies right of the new second left edge: doubtful.
    EXPECT_EQ(d[kG].m_Doubtful[0], d[kG].m_dFirstLeft[0] > d[kG].m_dSecondLeft[0] ? 127 : 0);
    EXPECT_EQ(d[kG].m_DerivedFrom[1], kR);
    EXPECT_EQ(d[kB].m_DerivedFrom[1], kR);
}

TEST_F(OlderSearchTest, TakeOverNeedsAValidDonor)
{
    m_scanner.generation = 9;
    DrawFront(1, 200, 270);
    m_s.SetSearchLimits();
    m_s.FindLineEdges();
    CA2EdgeData* d = m_s.m_A2_Data__Right;
    const double before = d[kG].m_dSecondLeft[0];
    d[kB].m_ptrDataValid[0] = 0;
    m_s.RepairFrontColour(0, kG, kB);
    EXPECT_EQ(d[kG].m_dSecondLeft[0], before);
    d[kB].m_ptrDataValid[0] = 1;
    d[kB].m_dSecondRight[0] += 10;
    d[kB].m_dSecondLeft[0] += 10;
    m_s.RepairFrontColour(0, kG, kB);
    EXPECT_NEAR(d[kG].m_dSecondLeft[0], before, 1e-9) << "the spacing of blue's second line carries over";
    // Rear: k's second left edge must be above 0.
    m_s.m_A2_Data__Left[kG].Alloc(1);
    m_s.m_A2_Data__Left[kB].Alloc(1);
    m_s.m_A2_Data__Left[kB].m_ptrDataValid[0] = 1;
    m_s.RepairRearColour(0, kG, kB);
    EXPECT_EQ(m_s.m_A2_Data__Left[kG].m_ptrDataValid[0], 0);
}

// The rear strip mirrors the front one: its second lines lie left of the
// first, so its colour order compares the second left edges the other way
// round. Each case draws the first line at 250-254 in every colour and each
// colour's second line (5 wide) with its centre 3 + offset[c] pixels left of
// the first line's centre; the offsets come back with their signs.
TEST_F(OlderSearchTest, RearColourOrderGivesTheSigns)
{
    m_scanner.generation = 9;
    struct Case {
        const char* name;
        int measured[3];  // red, green, blue: distance - 3 as drawn
        double expected[3];
        int flags;
    } cases[] = {
        // Red furthest from the first line: the usual order, no flag, all positive.
        {"usual order", {38, 24, 10}, {38, 24, 10}, 0},
        // Blue furthest: every pair is reversed, all three turn negative and
        // the spacing follows blue (the larger).
        {"reversed order", {10, 24, 38}, {-10, -24, -38}, 7},
    };
    for (const Case& c : cases) {
        MakeStrip(m_s.m_FrontStrip, 400, 1, 400);
        MakeStrip(m_s.m_RearStrip, 400, 1, 400);
        DarkAllLines(m_s.m_RearStrip, 250, 5, -1);
        for (int k = 0; k < 3; ++k)
            DarkAllLines(m_s.m_RearStrip, 250 - 3 - c.measured[k], 5, k);
        m_s.SetSearchLimits();
        m_s.FindLineEdges();
        EXPECT_EQ(m_s.CompareRearColours(0), c.flags) << c.name;
        m_s.CalcLineCentres();
        const CA2OffsetSet& rear = m_s.m_OffsetSet[1];  // the rear strip's on older scanners
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(rear.m_Valid[k][0], 1) << c.name << " colour " << k;
            EXPECT_NEAR(rear.m_dOffset[k][0], c.expected[k], 1e-9) << c.name << " colour " << k;
            EXPECT_EQ(m_s.m_dSign[1][k][0], c.flags ? -1.0 : 1.0) << c.name << " colour " << k;
        }
        // The front strip (no lines) gives none of its own.
        EXPECT_EQ(m_s.CompareFrontColours(0), 0) << c.name;
    }
}

// ---------------------------------------------------------------- K-plate edge

TEST_F(SidetrimTest, KPlateEdge)
{
    qln::worker::A2LightPathParamRecord settings;
    struct Case {
        const char* name;
        int side;
        int darkFrom, darkWidth;
        uint32_t range;
        int expected;
    } cases[] = {
        {"bright", CSidetrimCCD::kRear, 0, 0, 0, -1},
        // Rear: dark 0-5, the profile dark 0-4: remembered 0, 1 and 2 dark,
        // jump of 8 to bright 8 and 9: stop 8, moved inwards by the range.
        {"rear run", CSidetrimCCD::kRear, 0, 6, 0, 8},
        {"rear run, range", CSidetrimCCD::kRear, 0, 6, 5, 13},
        // Front mirrored: dark 394-399, the profile (its mid level higher as
        // the end columns share the last mean) dark 392-399: stop 8 left of 399.
        {"front run, range", CSidetrimCCD::kFront, 394, 6, 5, 399 - 8 - 5},
        // A wide plate, its profile dark from 150: the later dark column 16
        // past it is returned unchanged, without the range.
        {"rear plate", CSidetrimCCD::kRear, 150, 250, 7, 150 + 16},
    };
    for (const Case& c : cases) {
        CPicture p;
        MakeStrip(p, 400, 2, 400);
        Dark(p, 0, c.darkFrom, c.darkWidth, -1, 20);
        settings.KPlateRangePixels = c.range;
        m_s.m_ptrLightPathSettings = &settings;
        EXPECT_EQ(m_s.FindKPlateEdge(c.side, p), c.expected) << c.name;
    }
    EXPECT_EQ(LogCount("KPlateRangePixels is "), 1u);
}

TEST_F(SidetrimTest, UniformlyBrightStripsSkipEveryLine)
{
    m_scanner.generation = 10;
    MakeStrip(m_s.m_FrontStrip, 400, 4, 400);
    MakeStrip(m_s.m_RearStrip, 400, 4, 400);
    // Lines below the first would be found if the edge allowed a search.
    for (int y = 1; y < 4; ++y)
        Dark(m_s.m_FrontStrip, y, 300, 5, -1);
    m_s.FindLineEdges();
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(m_s.m_A2_Data__Right[c].m_ptrDataValid[static_cast<size_t>(y)], 0);
            EXPECT_EQ(m_s.m_A2_Data__Right[c].m_dFirstLeft[static_cast<size_t>(y)], -1.0);
        }
}

// ---------------------------------------------------------------- new scanners' search

// A new scanner's strips at the resolution: the front K-plate covers
// columns 0-199 (lines right of it), the rear one from 250 on (lines left of
// it). First line 5 px wide; the second line of colour c lies d[c] px
// (centre to centre) right of the first on the front strip, left on the rear.
class NewSearchTest : public SidetrimTest {
protected:
    void SetUp() override
    {
        SidetrimTest::SetUp();
        m_scanner.generation = 10;
    }
    void Draw(int lines, int resolution, const int d[3], int firstWidth = 5, int secondWidth = 5)
    {
        MakeStrip(m_s.m_FrontStrip, resolution, lines, resolution);
        MakeStrip(m_s.m_RearStrip, resolution, lines, resolution);
        DarkAllLines(m_s.m_FrontStrip, 0, 200, -1, 20);
        DarkAllLines(m_s.m_RearStrip, 250, resolution - 250, -1, 20);
        DarkAllLines(m_s.m_FrontStrip, 230, firstWidth, -1);
        DarkAllLines(m_s.m_RearStrip, 200, firstWidth, -1);
        for (int c = 0; c < 3; ++c) {
            DarkAllLines(m_s.m_FrontStrip, 230 + d[c] + (firstWidth - secondWidth) / 2, secondWidth, c);
            DarkAllLines(m_s.m_RearStrip, 200 - d[c] + (firstWidth - secondWidth) / 2, secondWidth, c);
        }
    }
};

TEST_F(NewSearchTest, LineWidthWindowIsExclusive)
{
    // At 508 dpi a millimetre is 20 pixels: the window is (3, 9) pixels.
    struct Case {
        int width;
        bool found;
    } cases[] = {{3, false}, {4, true}, {8, true}, {9, false}};
    const int d[3] = {40, 40, 40};
    for (const Case& c : cases) {
        Draw(1, 508, d, c.width, c.width);
        m_s.FindKPlateLines();
        EXPECT_EQ(m_s.m_A2_Data__Right[kR].m_dFirstLeft[0] >= 0, c.found) << c.width;
        EXPECT_EQ(m_s.m_A2_Data__Left[kR].m_dFirstLeft[0] >= 0, c.found) << c.width;
    }
}

TEST_F(NewSearchTest, OffsetsFromTheSecondCentres)
{
    const double perMm = 400 / 25.4;
    // All three d below P + 24: green = (red second - blue second) / 2.
    const int near[3] = {30, 22, 18};
    Draw(1, 400, near);
    m_s.FindKPlateLines();
    ASSERT_EQ(m_s.m_A2_Data__Right[kR].m_ptrDataValid[0], 1);
    ASSERT_EQ(m_s.m_A2_Data__Right[kB].m_ptrDataValid[0], 1);
    EXPECT_NEAR(m_s.m_A2_Data__Right[kR].m_dSecondCentre[0] - m_s.m_A2_Data__Right[kR].m_dFirstCentre[0], 30, 0.05);
    m_s.CalcLineCentres();
    const auto& set1 = m_s.m_OffsetSet[1];  // the front strip's on new scanners
    const double green = (30.0 - 18.0) / 2;
    // |red| = |green + 12| > |blue| = |green - 12|: green = red - 12, blue = red - 24.
    EXPECT_NEAR(set1.m_dOffset[kR][0], green + 12, 0.05);
    EXPECT_NEAR(set1.m_dOffset[kG][0], green, 0.05);
    EXPECT_NEAR(set1.m_dOffset[kB][0], green - 12, 0.05);
    EXPECT_EQ(set1.m_Valid[kB][0], 1);
    // Some d beyond P + 24: offsets d - P.
    const int far[3] = {60, 48, 36};
    Draw(1, 400, far);
    m_s.FindKPlateLines();
    m_s.CalcLineCentres();
    EXPECT_NEAR(set1.m_dOffset[kR][0], 60 - perMm, 0.05);
    EXPECT_NEAR(set1.m_dOffset[kG][0], 60 - perMm - 12, 0.05);
    EXPECT_NEAR(set1.m_dOffset[kB][0], 60 - perMm - 24, 0.05);
    // The rear strip's set 0 likewise.
    EXPECT_NEAR(m_s.m_OffsetSet[0].m_dOffset[kR][0], 60 - perMm, 0.05);
    // Blue further than red: negated, then blue kept (|blue| > |red|).
    const int reversed[3] = {36, 48, 60};
    Draw(1, 400, reversed);
    m_s.FindKPlateLines();
    m_s.CalcLineCentres();
    EXPECT_NEAR(set1.m_dOffset[kB][0], -(60 - perMm), 0.05);
    EXPECT_NEAR(set1.m_dOffset[kR][0], -(60 - perMm) + 24, 0.05);
}

TEST_F(NewSearchTest, TiltIsFittedOnlyAboveOneHundredLines)
{
    const int d[3] = {60, 48, 36};
    struct Case {
        int lines;
        bool fitted, blueMean;
    } cases[] = {{101, true, false}, {100, false, false}, {99, false, true}};
    for (const Case& c : cases) {
        m_results = {};
        m_results.FrontTilt = 77.0;
        m_results.BlueMean = 77.0;
        Draw(c.lines, 400, d);
        m_s.FindKPlateLines();
        m_s.CalcLineCentres();
        EXPECT_EQ(m_results.FrontTilt != 77.0, c.fitted) << c.lines;
        EXPECT_EQ(m_results.BlueMean != 77.0, c.blueMean) << c.lines;
        if (c.fitted) {
            EXPECT_NEAR(m_results.FrontTilt, 0.0, 1e-6);
            EXPECT_NEAR(m_results.FrontMiddleOffset, 60 - 400 / 25.4 - 12 - 12, 0.05);
        }
        if (c.blueMean) {
            EXPECT_NEAR(m_results.BlueDifference, 0.0, 1e-9);
            EXPECT_NEAR(m_results.BlueMean, 60 - 400 / 25.4 - 24, 0.05);
        }
    }
    EXPECT_GE(LogCount("iCountMax left"), 1u);
}

TEST_F(NewSearchTest, WithoutBlueDataTheEvaluationStops)
{
    m_s.m_dCentreOffset = 2.0;
    EXPECT_EQ(m_s.CalcLineCentres(), 0.0);
    EXPECT_EQ(LogCount("ERROR::m_A2_Data__Right[QLN_COLOR_BLUE].m_ptrDataValid==NULL"), 1u);
    EXPECT_EQ(m_s.m_dCentreOffset, 2.0);
}

TEST_F(NewSearchTest, CentreOffsetOfTheMiddleLine)
{
    const int d[3] = {60, 48, 36};
    Draw(3, 400, d);
    m_s.m_iFrontStartColumn = 800;
    m_s.m_iRearStartColumn = 100;
    m_s.m_iLastInputWidth = 1200;
    m_s.FindKPlateLines();
    m_s.CalcLineCentres();
    const double front = m_s.m_A2_Data__Right[kB].m_dFirstCentre[1], rear = m_s.m_A2_Data__Left[kB].m_dFirstCentre[1];
    EXPECT_NEAR(m_s.m_dCentreOffset, ((800 + front) + (100 + rear)) / 2 - ((1200 - 100) / 2.0 + 100), 1e-9);
    // Without blue in the rear's middle line: -10000000.
    m_s.m_A2_Data__Left[kB].m_ptrDataValid[1] = 0;
    m_s.CalcLineOffsets();
    EXPECT_EQ(m_s.m_dCentreOffset, -10000000);
}

// ---------------------------------------------------------------- bad input

TEST_F(SidetrimTest, BadStripsGiveNoLinesAndReadNothingOutside)
{
    struct Case {
        int generation, width, lines, resolution;
        uint8_t level;
        int lineChannel = -2;  // dark lines at 200 and 270 in this channel only
    } cases[] = {
        {10, 1, 3, 400, 214},         {9, 1, 3, 400, 214},          {10, 400, 3, 400, 0},
        {9, 400, 3, 400, 0},          {10, 400, 3, 0, 214},         {9, 400, 3, 0, 0},
        {10, 400, 0, 400, 214},       {10, 40, 26 * 40, 40, 214},   {9, 40, 26 * 40, 40, 214},
        {9, 400, 3, 400, 214, kG},    {10, 400, 3, 400, 214, kB},
    };
    for (const Case& c : cases) {
        m_scanner.generation = c.generation;
        CSidetrimCCD s;
        s.m_sDataFolder = std::string(m_root.path()) + "/";
        s.m_pScanner = &m_scanner;
        if (c.lines > 0) {
            // 26 inches at 40 dpi: as long as at any resolution, in fewer bytes.
            MakeStrip(s.m_FrontStrip, c.width, c.lines, 400, c.level);
            MakeStrip(s.m_RearStrip, c.width, c.lines, 400, c.level);
            s.m_FrontStrip.m_iResolution = s.m_RearStrip.m_iResolution = c.resolution;
            if (c.lineChannel >= 0)
                for (CPicture* p : {&s.m_FrontStrip, &s.m_RearStrip}) {
                    // Dark before the sheet: the older front normalisation
                    // scales from there.
                    DarkAllLines(*p, 0, 1, -1, 10);
                    DarkAllLines(*p, 200, 5, c.lineChannel);
                    DarkAllLines(*p, 270, 5, c.lineChannel);
                }
        }
        s.SetSearchLimits();
        s.NormalizeLines(s.m_FrontStrip, CSidetrimCCD::kFront);
        s.NormalizeLines(s.m_RearStrip, CSidetrimCCD::kRear);
        s.FindLineEdges();
        s.CalcLineCentres();
        // Only the channel that shows the lines is found; older scanners
        // derive the other colours' offsets from it, new ones need all three.
        for (int ch = 0; ch < 3; ++ch)
            for (uint8_t v : s.m_A2_Data__Right[ch].m_ptrDataValid)
                EXPECT_EQ(v, c.lineChannel == ch && c.generation < 10 ? 1 : 0) << ch;
        if (c.lineChannel >= 0 && c.generation < 10) {
            const auto& set0 = s.m_OffsetSet[0];
            EXPECT_EQ(set0.m_Valid[kR][0], 1);
            EXPECT_NEAR(set0.m_dOffset[kG][0], 67.0, 1e-9);
            EXPECT_NEAR(set0.m_dOffset[kR][0], 81.0, 1e-9);
            EXPECT_NEAR(set0.m_dOffset[kB][0], 53.0, 1e-9);
            EXPECT_EQ(s.m_A2_Data__Right[kR].m_DerivedFrom[0], kG);
        }
    }
    // A block longer than a strip's buffer (25 inches and its margin) is dropped.
    m_scanner.generation = 10;
    CPicture in;
    ASSERT_TRUE(in.CreateFilled(400, 800, 28 * 400, PIC_RGB, 214, 214, 214));
    in.m_iHeight = 28 * 400;
    m_s.AddLines(in);
    EXPECT_EQ(m_s.m_FrontStrip.m_iHeight, 0);
    EXPECT_EQ(m_s.m_RearStrip.m_iHeight, 0);
    EXPECT_EQ(in.m_iHeight, 0);
}

// The mirror carriage verdict: no fit on either strip is the failed
// measurement (1100), a tilt beyond the limit on either strip 1101.
TEST(SidetrimMirrorCarriage, VerdictOfTheTiltsAgainstTheLimit)
{
    struct Case {
        bool frontFitted, rearFitted;
        double front, rear, limit;
        int32_t code;
    } cases[] = {
        {true, true, 3.0, -2.0, 10.0, 0},
        {true, true, 10.0, -10.0, 10.0, 0},
        {true, true, 10.01, 0.0, 10.0, CSidetrimCCD::kNotWithinLimits},
        {true, true, 0.0, -12.0, 10.0, CSidetrimCCD::kNotWithinLimits},
        {false, true, 0.0, 0.0, 10.0, CSidetrimCCD::kPresetError},
        {true, false, 0.0, 0.0, 10.0, CSidetrimCCD::kPresetError},
        {true, true, std::nan(""), 0.0, 10.0, CSidetrimCCD::kPresetError},
    };
    for (const Case& c : cases) {
        CSidetrimCCD s;
        s.m_bTiltFitted[0] = c.frontFitted;
        s.m_bTiltFitted[1] = c.rearFitted;
        s.m_dTiltFit[5] = c.front;
        s.m_dTiltFit[4] = c.rear;
        s.m_dUnused = c.limit;
        EXPECT_EQ(s.EvaluateMirrorCarriage(), c.code) << c.front << " " << c.rear;
    }
    EXPECT_EQ(CSidetrimCCD::kPresetError & 0xFFFF, 1100);
    EXPECT_EQ(CSidetrimCCD::kNotWithinLimits & 0xFFFF, 1101);
}

TEST(SidetrimMirrorCarriage, HandOverSetsTheMarkersAndTheShownMark)
{
    CSidetrimCCD carriage, scanLine;
    carriage.m_bTiltFitted[0] = carriage.m_bTiltFitted[1] = 1;
    carriage.m_dTiltFit[5] = 2.5;
    carriage.m_dTiltFit[4] = -1.25;
    scanLine.m_Set0BlueAverage.Add(4.0);
    scanLine.m_Set1BlueAverage.Add(-3.0);
    scanLine.TakeMirrorCarriageResult(carriage);
    EXPECT_TRUE(scanLine.m_bMirrorCarriageShown);
    EXPECT_DOUBLE_EQ(scanLine.m_dMirrorCarriageMarker[0], 2.0);
    EXPECT_DOUBLE_EQ(scanLine.m_dMirrorCarriageMarker[1], -1.0);
    EXPECT_DOUBLE_EQ(scanLine.m_dMirrorCarriageTilt[0], 2.5);
    EXPECT_DOUBLE_EQ(scanLine.m_dMirrorCarriageTilt[1], -1.25);
    EXPECT_DOUBLE_EQ(scanLine.m_dSet0Mean, 4.0);
    EXPECT_DOUBLE_EQ(scanLine.m_dSet1Mean, -3.0);
    // A measurement without fits gives no markers.
    CSidetrimCCD failed;
    scanLine.TakeMirrorCarriageResult(failed);
    EXPECT_DOUBLE_EQ(scanLine.m_dMirrorCarriageMarker[0], 0.0);
    EXPECT_DOUBLE_EQ(scanLine.m_dMirrorCarriageTilt[0], -1e9);
}

}  // namespace
