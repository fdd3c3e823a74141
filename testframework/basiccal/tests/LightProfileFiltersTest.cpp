// The area-scan filters on small drawn pictures: the simulated bad pixel
// pattern, the black and white scratch removal, the dust reduction and the
// picture column fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LightProfileRig.h"

namespace basiccaltest {
namespace {

// The literal has its top bit set and so is an unsigned int; the cast turns it into the negative
// int that the filter calls return for an empty picture.
constexpr int kMissing = static_cast<int>(0x84370132);

using FiltersTest = LightProfileTest;

// Collects one byte per line at element e. An element counts bytes, not pixels: channel c of pixel
// x in a colour picture is element 3 * x + c. Lines are taken to follow each other without
// padding, and e is not checked, so it must lie in 0..n-1.
std::vector<uint8_t> Column(CPicture& p, int e)
{
    std::vector<uint8_t> c;
    const int n = p.m_iWidth * (p.IsRGB() ? 3 : 1);
    for (int y = 0; y < p.m_iHeight; ++y)
        c.push_back(p.m_Buffer[y * n + e]);
    return c;
}

// ---- Simulated bad pixels ----

TEST_F(FiltersTest, SimulatedBadPixelsOnlyWhenSwitchedOn)
{
    CPicture p;
    Make(p, false, 6000, 2, 40);
    struct Case {
        bool disable;
        bool add;
    } cases[] = {{false, false}, {true, true}, {true, false}};
    // With these three settings the switches decide before the picture is looked at, so an empty
    // picture also returns 0. The fourth combination, filtering on and painting on, follows the
    // loop, and there the empty picture is an error.
    for (const auto& c : cases) {
        m_settings.DisableLightProfileScansFiltering = c.disable;
        m_settings.AddSimulatedBadPixels = c.add;
        EXPECT_EQ(m_cal->AddSimulatedBadPixels(p), 0);
        CPicture empty;
        EXPECT_EQ(m_cal->AddSimulatedBadPixels(empty), 0);
    }
    for (int e = 0; e < 6000; ++e)
        ASSERT_EQ(p.m_Buffer[e], 40);
    EXPECT_FALSE(LoggedContaining("AddSimulatedBadPixels"));
    m_settings.DisableLightProfileScansFiltering = false;
    m_settings.AddSimulatedBadPixels = true;
    CPicture empty;
    EXPECT_EQ(m_cal->AddSimulatedBadPixels(empty), kMissing);
    EXPECT_TRUE(Logged("ERROR: CPCAidedBasicCalibration::AddSimulatedBadPixels missing picture"));
}

TEST_F(FiltersTest, SimulatedBadPixelPattern)
{
    m_settings.AddSimulatedBadPixels = true;
    // Where one mark of the pattern paints, counted from its start. A mark of width w also paints
    // the w - 1 elements after each offset; that is the index i in the cases below, so a mark of
    // width 5 reaches 182 + 4 = 186 elements past its start.
    const int offsets[] = {0, 31, 62, 90, 91, 92, 120, 121, 151, 152, 180, 182};
    // Expected bytes: element -> value, everything else keeps the fill.
    struct Case {
        const char* name;
        int cameras;
        int width;
        std::vector<std::pair<int, int>> painted;
    };
    // The numbers in the cases fit a start at a third of the camera's elements and an advance of a
    // sixtieth, both in whole numbers: 6000 gives 2000 and 100, 3000 gives 1000 and 50, 50 gives
    // 16 and 0. The painted value grows by 5 with each advance.
    std::vector<Case> cases;
    {
        // One camera of 6000: start 2000, advance 100; width 1 runs off the
        // line at v = 200 and hands the start on, so all widths paint there
        // and width 5 is seen last.
        Case c{"one camera", 1, 6000, {}};
        // Step 39 starts at 2000 + 3900 = 5900 with value 200; one more would start at 6000, past
        // the line. Marks that begin inside may still reach beyond it, and those elements are
        // dropped when the expected line is built.
        for (int k = 0; k < 40; ++k)
            for (int i = 0; i < 5; ++i)
                for (int o : offsets)
                    c.painted.push_back({2000 + 100 * k + i + o, 5 * (k + 1)});
        cases.push_back(c);
    }
    {
        // Fewer than 60 elements per camera: advance 0, every width ends
        // with 255 at the start.
        Case c{"advance 0", 1, 50, {}};
        // Without an advance each value overwrites the one before on the same elements, up to 5 *
        // 51 = 255.
        for (int i = 0; i < 5; ++i)
            for (int o : offsets)
                if (16 + i + o < 50)
                    c.painted.push_back({16 + i + o, 255});
        cases.push_back(c);
    }
    {
        // Two cameras of 3000: start 1000, advance 50; width 1 reaches 255 at
        // 3500 and hands 3550 on; width 2 runs off the line there, so widths
        // 2-5 paint from 3550.
        Case c{"two cameras", 2, 6000, {}};
        // The last of the 51 steps starts at 1000 + 2500 = 3500 with value 5 * 51 = 255.
        for (int k = 0; k < 51; ++k)
            for (int o : offsets)
                c.painted.push_back({1000 + 50 * k + o, 5 * (k + 1)});
        // The last of the 49 steps starts at 3550 + 2400 = 5950 with value 245. These entries must
        // come after those of the loop above, whose marks reach up to 3682 and are painted over
        // here.
        for (int k = 0; k < 49; ++k)
            for (int i = 0; i < 5; ++i)
                for (int o : offsets)
                    if (3550 + 50 * k + i + o < 6000)
                        c.painted.push_back({3550 + 50 * k + i + o, 5 * (k + 1)});
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_g.cameras = c.cameras;
        CPicture p;
        Make(p, false, c.width, 3, 1);
        ASSERT_EQ(m_cal->AddSimulatedBadPixels(p), 0);
        // The fill of 1 is no multiple of 5, so an untouched element cannot pass for a painted
        // one.
        std::vector<int> expected(static_cast<size_t>(c.width), 1);
        // Later entries win, so the order of the list is part of the expectation. With two
        // cameras, element 3701 first gets 5 (k = 0, offset 151) and then 20 (k = 3, i = 1, offset
        // 0).
        for (const auto& [e, v] : c.painted)
            if (e < c.width)
                expected[static_cast<size_t>(e)] = v;
        for (int y = 0; y < 3; ++y)
            for (int e = 0; e < c.width; ++e)
                ASSERT_EQ(At(p, y, e), expected[static_cast<size_t>(e)]) << "element " << e << " line " << y;
    }
}

// ---- Black scratch removal ----

struct ScratchCase {
    const char* name;
    // Goes into m_g.type and decides how bright the dark band may be: up to 30 for type 2, up to
    // 50 for type 7.
    int type;
    std::vector<uint8_t> column;
    std::vector<uint8_t> expected;
    // The count the log must show. A column with too few bytes in the band counts as missing: its
    // first byte becomes 255 and the others stay. Otherwise the bytes outside the band become 255
    // and nothing is counted.
    int missing;
};

TEST_F(FiltersTest, BlackScratchRemovalKeepsTheDensestDarkBand)
{
    const ScratchCase cases[] = {
        {"band around 10", 2, {10, 10, 10, 11, 12, 200, 255, 9}, {10, 10, 10, 11, 12, 255, 255, 9}, 0},
        {"level 40 beyond the limit of 30", 2, {40, 40, 40, 40, 40, 40, 40, 40}, {255, 40, 40, 40, 40, 40, 40, 40}, 1},
        {"level 40 inside the CIS limit of 50", 7, {40, 40, 40, 40, 40, 40, 40, 40}, {40, 40, 40, 40, 40, 40, 40, 40}, 0},
        {"equal windows: the lower wins", 2, {3, 3, 3, 3, 20, 20, 20, 20}, {3, 3, 3, 3, 255, 255, 255, 255}, 0},
        {"too few in the band", 2, {5, 90, 90, 90, 90, 90, 90, 90}, {255, 90, 90, 90, 90, 90, 90, 90}, 1},
        {"three lines never missing", 2, {40, 40, 40}, {255, 255, 255}, 0},
        {"zero is outside bins 1..L-1", 2, {0, 0, 0, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_g.type = c.type;
        CPicture p;
        // Column 0 holds 20 throughout, which is inside the limit for both types. It is neither
        // changed nor counted, so the logged count belongs to column 1 alone.
        Make(p, false, 2, static_cast<int>(c.column.size()), 20);
        SetColumn(p, 1, c.column);
        ASSERT_EQ(m_cal->BlackLightProfileScanRemoveScratches(p), 0);
        EXPECT_EQ(Column(p, 1), c.expected);
        EXPECT_EQ(Column(p, 0), std::vector<uint8_t>(c.column.size(), 20));
        EXPECT_TRUE(Logged("Black MissingValueCount: " + std::to_string(c.missing)));
    }
    CPicture empty;
    EXPECT_EQ(m_cal->BlackLightProfileScanRemoveScratches(empty), kMissing);
    // The switch is tested before the picture, so the same empty picture is no longer an error.
    m_settings.DisableLightProfileScansFiltering = true;
    EXPECT_EQ(m_cal->BlackLightProfileScanRemoveScratches(empty), 0);
}

// ---- White scratch removal ----

struct WhiteCase {
    const char* name;
    // Passed to the removal as the width of the bright band in gray levels.
    int width;
    std::vector<uint8_t> column;
    std::vector<uint8_t> expected;
    int missing;
};

TEST_F(FiltersTest, WhiteScratchRemovalKeepsTheDensestBrightBand)
{
    // Here the mark is 0 instead of 255. In the second case 200..204, 205..209 and 206..210 each
    // hold two bytes; the higher window wins, so 209 and 210 stay while 205 and both 200s become
    // 0.
    const WhiteCase cases[] = {
        {"w 10 keeps L..L+10", 10, {200, 200, 205, 209, 210, 150, 0, 255}, {200, 200, 205, 209, 210, 0, 0, 0}, 0},
        {"w 5 keeps L..L+4", 5, {200, 200, 205, 209, 210, 150, 0, 255}, {0, 0, 0, 209, 210, 0, 0, 0}, 0},
        {"equal windows: the higher wins", 5, {100, 100, 220, 220}, {0, 0, 220, 220}, 0},
        {"all 255 is missing", 10, {255, 255, 255, 255}, {0, 255, 255, 255}, 1},
        {"fewer than four lines never missing", 10, {30, 48, 50}, {0, 48, 50}, 0},
        {"too few bright bytes", 5, {230, 10, 10, 10, 10, 10, 10, 10}, {0, 10, 10, 10, 10, 10, 10, 10}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPicture p;
        Make(p, true, 1, static_cast<int>(c.column.size()), 240);
        // Element 2 is the third channel of the single colour pixel; the other two stay at 240,
        // and the check of column 0 shows that the channels are filtered separately.
        SetColumn(p, 2, c.column);
        ASSERT_EQ(m_cal->WhiteLightProfileScanRemoveScratches(p, static_cast<uint8_t>(c.width)), 0);
        EXPECT_EQ(Column(p, 2), c.expected);
        EXPECT_EQ(Column(p, 0), std::vector<uint8_t>(c.column.size(), 240));
        // The prefix is the profile name held by the calibration object, not the name of the
        // method. This test leaves it as the fixture has it, so white columns are logged under
        // "Black" too.
        EXPECT_TRUE(Logged("Black MissingValueCount: " + std::to_string(c.missing)));
    }
    CPicture empty;
    EXPECT_EQ(m_cal->WhiteLightProfileScanRemoveScratches(empty, 10), kMissing);
    EXPECT_TRUE(Logged("ERROR: CPCAidedBasicCalibration::WhiteLightProfileScanRemoveScratches missing picture"));
}

// Painted columns (as the simulated bad pixels paint them) through the
// chains of a CIS scanner, where both stripe steps are skipped: only a column
// of 255 has no value for the profile and is filled by the missing-value
// step. A column that the scratch removal counts missing gets only its first
// byte marked, so the profile takes its painted value from the other lines;
// a column inside the band the removal looks for keeps its value as well.
TEST_F(FiltersTest, PaintedColumnsReachTheProfileAsTheStepsSay)
{
    struct Case {
        const char* name;
        bool white;
        uint8_t fill;
        std::vector<std::pair<int, uint8_t>> painted;   // column, value
        std::vector<std::pair<int, int32_t>> expected;  // element, profile value
        int counted;                                    // by the scratch removal
    } cases[] = {
        {"white", true, 200, {{100, 255}, {120, 120}, {140, 30}},
         {{100, 20000}, {120, 12000}, {140, 3000}, {99, 20000}}, 2},
        {"black", false, 10, {{100, 255}, {120, 30}, {140, 60}},
         {{100, 1000}, {120, 3000}, {140, 6000}, {99, 1000}}, 2},
    };
    // Type 7 also sets the black limit to 50: in the black case the columns of 255 and 60 are
    // counted missing and the column of 30 is not.
    m_g.type = 7;
    m_g.cameras = 1;
    m_settings.LimitLightProfileCalcedFromNeighborMaxWidth_inch = 0.05;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the neighbour counter, so that the check at the end of the loop sees this case
        // alone.
        m_results.Reset();
        m_cal->m_bWhiteProfile = c.white;
        m_cal->m_sProfileName = c.name;
        m_cal->m_iAreaBufferLength = 300;
        CPicture p;
        Make(p, false, 300, 8, c.fill, 100);
        // m_BiC holds bytes per camera; for a gray picture with one camera that is the whole line.
        p.m_BiC[0] = 300;
        for (const auto& [column, v] : c.painted)
            m_cal->FillPictureColumn(p, column, v);
        ASSERT_EQ(c.white ? m_cal->WhiteLightProfileScanRemoveScratches(p, 5)
                          : m_cal->BlackLightProfileScanRemoveScratches(p),
                  0);
        EXPECT_TRUE(Logged(std::string(c.name) + " MissingValueCount: " + std::to_string(c.counted)));
        std::vector<int32_t> profile(300);
        int32_t scale = 0;
        // A profile value is 100 times the mean byte, with marked bytes left out. The white column
        // of 30 is now one 0 and seven 30s and gives 3000; with the 0 counted it would be 2625.
        ASSERT_EQ(m_cal->CalcLightProfile(c.white, p, profile.data(), &scale), 0);
        // -1 stands for an element without a value. Checking it here shows that the value found at
        // the end comes from a later step.
        EXPECT_EQ(profile[100], -1);
        ASSERT_EQ(m_cal->LightProfileRemoveColoredStribes(p, profile.data(), &scale), 0);
        ASSERT_EQ(m_cal->LightProfileRemoveLevelStribes(p, profile.data(), &scale), 0);
        // Has to run last, as it fills the -1 left by the steps before: element 100 takes the
        // level of its neighbours, 20000 in the white case and 1000 in the black one.
        ASSERT_EQ(m_cal->LightProfileAddMissingValues(p, profile.data(), &scale), 0);
        for (const auto& [e, v] : c.expected)
            EXPECT_EQ(profile[static_cast<size_t>(e)], v) << e;
        EXPECT_EQ(m_results.m_iLightProfileCalcedFromNeighbor_gray[0][c.white ? 1 : 0], 1);
    }
}

TEST_F(FiltersTest, WhiteScratchRemovalSwitchedOffChangesAndLogsNothing)
{
    m_settings.DisableLightProfileScansFiltering = true;
    CPicture p;
    // With the filter on, a column of 255 would count as missing and get a 0 as its first byte, so
    // unchanged bytes show that nothing ran.
    Make(p, false, 3, 8, 255);
    CPicture empty;
    EXPECT_EQ(m_cal->WhiteLightProfileScanRemoveScratches(p, 10), 0);
    EXPECT_EQ(m_cal->WhiteLightProfileScanRemoveScratches(empty, 10), 0);
    EXPECT_EQ(Column(p, 0), std::vector<uint8_t>(8, 255));
    EXPECT_FALSE(LoggedContaining("WhiteLightProfileScanRemoveScratches"));
}

TEST_F(FiltersTest, ColumnFillStaysInsideLineAndBuffer)
{
    CPicture p;
    Make(p, true, 2, 4, 9);
    // Two colour pixels make a line of 6 bytes, so 5 is the last valid element.
    m_cal->FillPictureColumn(p, 5, 77);
    EXPECT_EQ(Column(p, 5), std::vector<uint8_t>(4, 77));
    // Without a check against the line, element 6 would land in column 0 of the next line, which
    // the comparison below would show.
    for (int e : {6, 100, -1})
        m_cal->FillPictureColumn(p, e, 1);  // beyond the line of 6 bytes, or before it
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ(Column(p, e), std::vector<uint8_t>(4, 9)) << e;
    // Column 3 has its bytes at 3, 9, 15 and 21. A length of 15 ends just before the third, so two
    // lines are filled and two keep their 9.
    p.m_iLength = 6 * 2 + 3;  // lines 2 and 3 lie beyond the buffer for column 3
    m_cal->FillPictureColumn(p, 3, 50);
    EXPECT_EQ(Column(p, 3), (std::vector<uint8_t>{50, 50, 9, 9}));
}

// ---- Dust reduction ----

class DustTest : public LightProfileTest {
protected:
    // The sub-CIS record of buffer 231: one block per camera.
    void SetSubCis(const std::vector<std::vector<int>>& cameras)
    {
        // The record has one count for all cameras, taken from the first, so the blocks must be
        // equally long.
        const int per = static_cast<int>(cameras[0].size());
        // The record is made of 16-bit words, high byte first: cameras, sub-CIS per camera, and a
        // 1. Each block then starts with a zero word, followed by the pixel counts. Both counts go
        // into a single low byte here and must not exceed 255.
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
    size_t SubCisReads() const
    {
        size_t n = 0;
        for (const auto& c : m_scanner.Of("readbuffer"))
            n += c.b == 231;
        return n;
    }
    // The parameter is the number of calls, not of picture lines: each call adds all lines of
    // m_Pic to the same sums, one sum per byte of a line.
    std::vector<int32_t> Run(int lines = 1)
    {
        std::vector<int32_t> sums(static_cast<size_t>(m_cal->m_Pic.m_iWidth * m_cal->m_Pic.GetBytesPerPixel()), 0);
        for (int i = 0; i < lines; ++i)
            m_cal->DustReduction_AddBuffer(sums.data());
        return sums;
    }
};

struct DustCase {
    const char* name;
    std::vector<std::pair<int, uint8_t>> bytes;  // element, value in line 0
    std::vector<std::pair<int, int>> sums;       // element, expected sum
};

TEST_F(DustTest, SpecksAreReplacedByTheirNeighbours)
{
    m_g.cameras = 1;
    SetSubCis({{60, 60}});
    // The segments cover elements 0..59 and 60..119, and D is 6. In the wide speck, element 34
    // sees 200 at 28 and 40, so it passes at D, but it sees 20 at 22 and 46 and is replaced at 2D.
    // Element 28 has 200 at 34 and again at 40, so it keeps its value.
    const DustCase cases[] = {
        {"speck at D", {{30, 200}}, {{30, 20}, {29, 20}, {31, 20}}},
        {"wide speck seen at 2D",
         {{28, 200}, {29, 200}, {30, 200}, {31, 200}, {32, 200}, {33, 200}, {34, 200}, {35, 200}, {36, 200}, {37, 200},
          {38, 200}, {39, 200}, {40, 200}},
         {{34, 20}, {31, 20}, {29, 20}, {39, 20}, {28, 200}, {40, 200}}},
        {"too close to the segment start", {{3, 200}}, {{3, 200}}},
        {"too close to the segment end", {{57, 200}}, {{57, 200}}},
        {"at t + D both neighbours come from the right", {{6, 200}, {0, 250}}, {{6, 20}, {0, 250}}},
        {"second segment starts afresh", {{63, 200}, {66, 200}}, {{63, 200}, {66, 20}}},
        {"dark dust is not dust", {{30, 0}}, {{30, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(m_cal->m_Pic, false, 120, 1, 20);
        for (const auto& [e, v] : c.bytes)
            m_cal->m_Pic.m_Buffer[e] = v;
        const auto sums = Run();
        for (const auto& [e, v] : c.sums)
            EXPECT_EQ(sums[static_cast<size_t>(e)], v) << e;
        // Elements named in neither list must keep the fill, so a replacement that spills over is
        // noticed. Those painted but without an expected sum are passed over.
        for (int e = 0; e < 120; ++e) {
            bool listed = false;
            for (const auto& s : c.sums)
                listed = listed || s.first == e;
            for (const auto& b : c.bytes)
                listed = listed || b.first == e;
            if (!listed)
                ASSERT_EQ(sums[static_cast<size_t>(e)], 20) << e;
        }
    }
    // The layout is kept after the first call, although each case has a new picture.
    EXPECT_EQ(SubCisReads(), 2u);  // header and record, once
}

TEST_F(DustTest, ColourSpeckReplacesTheWholePixel)
{
    m_g.cameras = 1;
    SetSubCis({{40}});
    Make(m_cal->m_Pic, true, 40, 2, 30);
    // One dusty channel is enough to replace all three. Both lines then add 30 everywhere, which
    // makes 60.
    m_cal->m_Pic.m_Buffer[3 * 20 + 1] = 220;  // green of pixel 20, line 0
    const auto sums = Run();
    for (int e = 0; e < 120; ++e)
        ASSERT_EQ(sums[static_cast<size_t>(e)], 60) << e;
}

TEST_F(DustTest, LayoutThatDoesNotFitIsUsedAsFarAsItFits)
{
    // Two cameras of 50 pixels; the layout claims 3 x 40 pixels per camera.
    m_g.cameras = 2;
    // 120 pixels are claimed where a camera has 50. A sum of exactly 3 * 20 = 60 shows that no
    // element is left out or added twice where the claimed segments would run into the next
    // camera.
    SetSubCis({{40, 40, 40}, {40, 40, 40}});
    Make(m_cal->m_Pic, false, 100, 3, 20);
    m_cal->m_Pic.m_BiC[0] = 50;
    m_cal->m_Pic.m_BiC[1] = 50;
    const auto sums = Run();
    for (int e = 0; e < 100; ++e)
        ASSERT_EQ(sums[static_cast<size_t>(e)], 60) << e;
}

TEST_F(DustTest, ScannerAnsweringArrayTooSmallIsAskedFiveTimes)
{
    m_g.cameras = 1;
    m_scanner.buffers[231] = Bytes{0, 255, 0, 255, 0, 1};
    Make(m_cal->m_Pic, false, 60, 2, 20);
    // The second call must not ask the scanner again: the five reads are the total for both.
    const auto sums = Run(2);
    EXPECT_EQ(SubCisReads(), 5u);
    EXPECT_EQ(m_cal->m_iSubCisCount, 255);
    EXPECT_EQ(m_cal->m_SubCisPixels.size(), 1536u);
    EXPECT_EQ(sums, std::vector<int32_t>(60, 0));  // zero pixels per sub-CIS: nothing added
}

// The reduction as its steps say it, pixel by pixel in doubles, with the
// neighbours kept inside the sub-CIS: the reference for every form.
std::vector<int32_t> StraightforwardDust(const CPicture& pic, const std::vector<std::vector<int>>& layout, int distance,
                                         double T)
{
    // Positions and distances are in bytes from here on, so a step of b moves one pixel and stays
    // in the same channel.
    const int64_t b = pic.GetBytesPerPixel();
    const int64_t lineLength = b * pic.m_iWidth;
    const int64_t D = b * distance;
    const uint8_t* data = pic.m_Buffer;
    std::vector<int32_t> sums(static_cast<size_t>(lineLength), 0);
    for (int y = 0; y < pic.m_iHeight; ++y) {
        int64_t cameraStart = 0;
        for (size_t j = 0; j < layout.size(); ++j) {
            int64_t t = y * lineLength + cameraStart;
            for (int pixels : layout[j]) {
                const int64_t u = t + b * pixels;
                for (int64_t x = t; x < u; x += b) {
                    // Finds the two bytes to compare with channel c of the pixel at x. At the left
                    // end l moves to one pixel beyond r; at the right end r moves to one pixel
                    // before l. With t = 0, u = 60, d = 6, x = 6 gives 13 and 12, and x = 54 gives
                    // 48 and 47.
                    auto neighbours = [&](int64_t c, int64_t d, int64_t& l, int64_t& r) {
                        l = x + c - d;
                        // The comparison is in bytes and includes c. At x = t + d in a colour
                        // picture channel 0 therefore switches to the right, while channels 1 and
                        // 2 still use the first pixel on the left.
                        if (l <= t)
                            l = x + c + d + b;
                        r = x + c + d;
                        if (r >= u - b)
                            r = l - b;
                        // In a short sub-CIS the moved neighbour can fall outside: with 13 gray
                        // pixels and d = 6, x = 6 gives l = 13, which is pulled back to 12. Both
                        // bounds include c, so the channel is kept.
                        l = std::clamp(l, t + c, u - b + c);
                        r = std::clamp(r, t + c, u - b + c);
                    };
                    auto dusty = [&](int64_t d) {
                        for (int64_t c = 0; c < b; ++c) {
                            int64_t l, r;
                            neighbours(c, d, l, r);
                            const double vl = data[l], vr = data[r];
                            // The difference of the neighbours is subtracted as well, so an edge
                            // is not taken for dust: 200 between 20 and 200 gives 200 - 110 - 180
                            // = -90. Darker pixels give negative values too.
                            if (data[x + c] - (vl + vr) / 2.0 - std::fabs(vl - vr) > T)
                                return true;
                        }
                        return false;
                    };
                    const bool atD = !(x < t + D || x > u - D) && dusty(D);
                    // The double distance is tried only when the single one found nothing, and it
                    // needs 2D of room on both sides.
                    const bool at2D = !atD && !(x < t + 2 * D || x > u - 2 * D) && dusty(2 * D);
                    for (int64_t c = 0; c < b; ++c) {
                        int32_t add = data[x + c];
                        if (atD || at2D) {
                            int64_t l, r;
                            neighbours(c, atD ? D : 2 * D, l, r);
                            // The mean is cut to a whole number, 20 and 21 giving 20. Neighbours
                            // are read from the picture, which is never changed, so a replaced
                            // pixel does not influence the next one.
                            add = (data[l] + data[r]) / 2;
                        }
                        sums[static_cast<size_t>(x - y * lineLength + c)] += add;
                    }
                }
                t = u;
            }
            // Cameras start where m_BiC says, not where the sub-CIS of the previous camera end.
            cameraStart += pic.m_BiC[j];
        }
    }
    return sums;
}

TEST_F(DustTest, EveryFormAddsWhatTheStepsSay)
{
    // Random pictures with specks of all heights. The layouts fill the line,
    // so the last sub-CIS of the last line ends at the end of the buffer; a
    // gray sub-CIS of 4D + 3 pixels has a middle of no pixels; the bright
    // picture has more lines than a 16-bit sum of bytes holds.
    struct Case {
        const char* name;
        bool rgb;
        int distance;
        int lines, base, speck;
        std::vector<std::vector<int>> layout;
    } cases[] = {
        {"gray", false, 6, 6, 40, 120, {{70, 90, 40}, {100, 37, 63}}},
        {"colour", true, 6, 6, 40, 120, {{70, 90, 40}, {100, 37, 63}}},
        {"gray middles of 0 and 1 pixels", false, 6, 3, 30, 90, {{27, 28, 26, 13}, {1, 2, 200, 3}}},
        {"colour short sub-CIS", true, 6, 3, 30, 90, {{38, 39, 40, 41}, {1, 2, 150, 3}}},
        {"distance 1", true, 1, 4, 60, 60, {{5, 6, 7, 300}, {318}}},
        {"distance 11", false, 11, 4, 60, 60, {{47, 48, 49, 500}, {90}}},
        {"long sub-CIS", true, 6, 5, 20, 200, {{1000}, {700, 300}}},
        {"bright, 300 lines", true, 6, 300, 220, 16, {{130, 70}, {200}}},
        {"bright gray, 300 lines", false, 6, 300, 220, 16, {{130, 70}, {200}}},
    };
    // The value compared with the limit is a multiple of 0.5, so 0.5 and 0.2 differ in whether
    // exactly 0.5 is dust. At -2.0 even a flat area is replaced, and with NaN the comparison is
    // false, so the plain sum is expected.
    const double limits[] = {0.5, 0.2, 0.0, 3.0, 127.9, 128.0, -2.0, std::nan("")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_g.cameras = static_cast<int>(c.layout.size());
        int width = 0;
        std::vector<int> cameraPixels;
        for (const auto& camera : c.layout) {
            int pixels = 0;
            for (int v : camera)
                pixels += v;
            cameraPixels.push_back(pixels);
            width += pixels;
        }
        // Every camera has as many sub-CIS as the first.
        std::vector<std::vector<int>> layout = c.layout;
        // Width and camera sizes were summed before this and stay as they are. {318} becomes {318,
        // 0, 0, 0} and {700, 300} becomes {700}; the reference gets the same adjusted layout as
        // the scanner record.
        for (auto& camera : layout)
            camera.resize(c.layout[0].size(), 0);
        SetSubCis(layout);
        Make(m_cal->m_Pic, c.rgb, width, c.lines, 0);
        const int b = c.rgb ? 3 : 1;
        for (size_t j = 0; j < cameraPixels.size(); ++j)
            m_cal->m_Pic.m_BiC[j] = cameraPixels[j] * b;
        m_cal->m_iDustDistance = c.distance;
        // A fixed seed gives the same pictures on every run, so a mismatch can be repeated.
        uint32_t seed = 12345;
        for (int i = 0; i < m_cal->m_Pic.m_iLength; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int speck = (seed >> 24) % 23 == 0 ? c.speck : 0;
            // About one byte in 23 gets the speck height added. The bright cases reach at most 220
            // + 19 + 16 = 255.
            m_cal->m_Pic.m_Buffer[i] = static_cast<uint8_t>(std::min(255u, c.base + (seed >> 16) % 20 + speck));
        }
        for (double limit : limits) {
            m_cal->m_dDustLimit = limit;
            const auto expected = StraightforwardDust(m_cal->m_Pic, layout, c.distance, limit);
            for (int form = 0; form <= 3; ++form) {
                // Returns false for a form that this processor cannot run, which is then skipped.
                if (!SetDustReductionForm(form))
                    continue;
                // Emptying the kept layout makes the next call read it from the scanner again;
                // otherwise a case would run with the layout of the one before.
                m_cal->m_SubCisPixels.clear();
                EXPECT_EQ(Run(), expected) << "limit " << limit << ", form " << form;
            }
            // Ends the forced form before the next limit. The check above is an EXPECT, so this
            // line is reached after a mismatch too.
            SetDustReductionSimd(true);
        }
    }
}

TEST_F(DustTest, FormsTheProcessorLacksAreRefused)
{
    // Form 0 has to be available everywhere, while 4 and -1 lie outside the forms 0..3 and are
    // refused on any processor.
    EXPECT_TRUE(SetDustReductionForm(0));
    EXPECT_FALSE(SetDustReductionForm(4));
    EXPECT_FALSE(SetDustReductionForm(-1));
    SetDustReductionSimd(true);
}

TEST_F(DustTest, NoLayoutAddsNothing)
{
    m_g.cameras = 1;
    // The second word, the number of sub-CIS per camera, is 0; without segments there are no
    // pixels to add.
    m_scanner.buffers[231] = Bytes{0, 1, 0, 0, 0, 0, 0, 0};
    Make(m_cal->m_Pic, false, 60, 2, 20);
    EXPECT_EQ(Run(), std::vector<int32_t>(60, 0));
    EXPECT_EQ(m_cal->m_iSubCisCount, 0);
}

}  // namespace
}  // namespace basiccaltest
