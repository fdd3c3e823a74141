// The line data of a start/stop scan on synthetic lines: the sums, the
// smoothing, the dead sub-CIS check, the three analyses and the value check.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cis/CISStartStopLineData.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"

namespace {

using Line = std::vector<uint8_t>;

struct Facts : CISStartStopScannerFacts {
    bool blackPatch = true;
    bool staticStartStop = false;
    bool second = false;
    int overlap = -1;
    int cameras = 2;
    int width1200 = 0;
    // Relative to the camera: white start, end, black start, end, white 2 start, end.
    std::vector<std::array<int, 6>> patches;
    std::vector<int> starts, stops;

    bool HasBlackPatch() override { return blackPatch; }
    bool UseStaticStartStop() override { return staticStartStop; }
    bool HasSecondWhitePatch() override { return second; }
    int ReadCameraOverlap() override { return overlap; }
    bool IsLastCamera(int camera) override { return camera + 1 == cameras; }
    int GetCameraCount() override { return cameras; }
    int GetScannerWidth1200() override { return width1200; }
    bool GetPatchArea(int c, int& ws, int& we, int& bs, int& be, int& w2s, int& w2e) override {
        if (c < 0 || c >= static_cast<int>(patches.size())) return false;
        const auto& p = patches[static_cast<size_t>(c)];
        ws = p[0], we = p[1], bs = p[2], be = p[3], w2s = p[4], w2e = p[5];
        return true;
    }
    int GetCameraStartPixel(int c) override { return starts.at(static_cast<size_t>(c)); }
    int GetCameraStopPixel(int c) override { return stops.at(static_cast<size_t>(c)); }
    bool ReadCameraPixelRanges(int* s, int* e, int count) override {
        for (int c = 0; c < count; ++c) s[c] = starts.at(static_cast<size_t>(c)), e[c] = stops.at(static_cast<size_t>(c));
        return true;
    }
    bool ReadPatchAreas(int* ws, int* we, int* bs, int* be, int* w2s, int* w2e, int count) override {
        for (int c = 0; c < count; ++c) {
            const auto& p = patches.at(static_cast<size_t>(c));
            ws[c] = p[0], we[c] = p[1], bs[c] = p[2], be[c] = p[3], w2s[c] = p[4], w2e[c] = p[5];
        }
        return true;
    }
};

// A line of runs: value from the run's start to the next run's start.
Line Runs(int width, std::vector<std::pair<int, uint8_t>> runs) {
    Line line(static_cast<size_t>(width), 0);
    for (size_t i = 0; i < runs.size(); ++i) {
        const int end = i + 1 < runs.size() ? runs[i + 1].first : width;
        for (int x = runs[i].first; x < end; ++x) line[static_cast<size_t>(x)] = runs[i].second;
    }
    return line;
}

// The same runs in every camera of `pixels` pixels, positions relative.
Line EachCamera(int cameras, int pixels, const std::vector<std::pair<int, uint8_t>>& runs) {
    Line line;
    for (int c = 0; c < cameras; ++c) {
        const Line one = Runs(pixels, runs);
        line.insert(line.end(), one.begin(), one.end());
    }
    return line;
}

class LineDataTest : public ::testing::Test {
protected:
    void SetUp() override { NewLog("cis.log"); }
    // A fresh log (and no failed camera) for the next case.
    void NewLog(const std::string& name) {
        m_log = m_root.sub(name);
        SetLogFile(m_log);
        CCamera::ResetGlobalCameraFailed();
    }
    void TearDown() override { SetLogFile(""); }

    // Camera layout of a gray picture and the line data set up for it.
    void Prepare(std::vector<int> pixels, int dpi, double scanWidth, bool gray = true, int target = 10) {
        m_pic.m_PicData = PIC_GRAY;
        m_pic.m_iResolution = dpi;
        for (int i = 0; i < 8; ++i) m_pic.m_BiC[i] = i < static_cast<int>(pixels.size()) ? pixels[static_cast<size_t>(i)] : 0;
        m_facts.cameras = static_cast<int>(pixels.size());
        m_data.SetScannerFacts(&m_facts);
        m_data.SetCameraCount(static_cast<int>(pixels.size()));
        m_data.SetResolution(dpi);
        m_data.SetScanWidth(scanWidth);
        m_data.SetPicture(&m_pic);
        m_data.SetTargetLines(target);
        m_data.SetGray(gray);
    }
    void Feed(const Line& line, int count) {
        for (int i = 0; i < count; ++i) {
            if (m_data.IsGray())
                m_data.AddLine(nullptr, nullptr, nullptr, line.data(), static_cast<int>(line.size()));
            else
                m_data.AddLine(line.data(), line.data(), line.data(), nullptr, static_cast<int>(line.size()));
        }
    }
    int Logged(const std::string& part) const {
        int n = 0;
        for (const std::string& line : qlntest::ReadLogLines(m_log)) n += line.find(part) != std::string::npos;
        return n;
    }

    plat::testing::TempRoot m_root;
    std::string m_log;
    CPicture m_pic;
    Facts m_facts;
    CCISStartStopLineData m_data;
};

// Dark to 20, light to the black patch at 480-500, then the white patch to
// the end of each 600-pixel camera at 240 dpi.
const std::vector<std::pair<int, uint8_t>> kEdgeCamera = {{0, 0}, {20, 200}, {480, 10}, {500, 200}};

// The light start and end are both light pixels, and so are the start and
// stop kept: the cameras together keep exactly the scan width, each camera
// end - start + 1 pixels. The excess is shared at both ends of every camera;
// what the equal share leaves comes off a pixel a camera end, the stops
// first (camera A first), then the starts.
TEST_F(LineDataTest, TheExcessLightWidthIsSharedAtBothEndsOfEveryCamera) {
    struct Case {
        int scanWidthPixels;
        int extraStops, extraStarts;  // cameras that lose one pixel more there
    } cases[] = {{800, 2, 0}, {801, 1, 0}, {802, 0, 0}, {803, 2, 1}, {804, 2, 0}};  // 922 light pixels
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scanWidthPixels);
        NewLog("excess" + std::to_string(k.scanWidthPixels) + ".log");
        m_data.Reset();
        Prepare({600, 600}, 240, k.scanWidthPixels / 240.0);
        Feed(EachCamera(2, 600, kEdgeCamera), 10);
        ASSERT_TRUE(m_data.IsComplete());
        EXPECT_EQ(m_data.GetStatus(), CIS_SS_OK);
        int light = 0, kept = 0;
        for (int c = 0; c < 2; ++c) {
            ASSERT_GE(m_data.GetLightStart(c), 0);
            ASSERT_GT(m_data.GetLightEnd(c), m_data.GetLightStart(c));
            light += m_data.GetLightEnd(c) - m_data.GetLightStart(c) + 1;
        }
        const int excess = light - k.scanWidthPixels;
        const int shift = excess / (2 * 2);
        ASSERT_GT(shift, 0);
        int extraStops = 0, extraStarts = 0;
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            EXPECT_NEAR(m_data.GetLightStart(c), 600 * c + 20, 1);
            const int atStart = m_data.GetStart(c) - m_data.GetLightStart(c) - shift;
            const int atEnd = m_data.GetLightEnd(c) - shift - m_data.GetEnd(c);
            EXPECT_TRUE(atStart == 0 || atStart == 1) << atStart;
            EXPECT_TRUE(atEnd == 0 || atEnd == 1) << atEnd;
            extraStarts += atStart;
            extraStops += atEnd;
            kept += m_data.GetEnd(c) - m_data.GetStart(c) + 1;
            const int white = (m_data.GetWhiteEdge(c) + m_data.GetBlackEdge(c)) / 2;
            EXPECT_EQ(m_data.GetWhitePatchStart(c), white - 20);
            EXPECT_EQ(m_data.GetWhitePatchEnd(c), white + 20);
            const int black = (m_data.GetBlackEdge(c) + m_data.GetLightEnd(c)) / 2;
            EXPECT_EQ(m_data.GetBlackPatchStart(c), black - 20);
            EXPECT_GT(m_data.GetWhitePatchValue(3, c), 0.0);
        }
        EXPECT_EQ(kept, k.scanWidthPixels);
        EXPECT_EQ(extraStops + extraStarts, excess % 4);
        EXPECT_EQ(extraStops, k.extraStops);
        EXPECT_EQ(extraStarts, k.extraStarts);
        EXPECT_EQ(Logged("Camera = A   Start = "), 1);
        EXPECT_EQ(Logged("Cal Pixel Width " + std::to_string(k.scanWidthPixels) + " "), 1);
    }
}

// A scanner with a black patch and a second white patch before its light
// area, as bright as the sheet. Where the scanner names the patch (its patch
// areas) the light start lies behind it: where the patch ends when the light
// follows at once, else at the first bright pixel (an unlit stretch between,
// as where a camera looks past the sheet's edge), so that the pages begin
// where the light does; the patch's intensity is measured inside the named
// area a half window (5) in from its edges. Where it names none (the read is
// refused) the patch is the camera's first bright stretch, where the light
// start then lies, measured over 42 pixels from a half window past it;
// without the second white patch its area stays unset.
TEST_F(LineDataTest, TheEdgeAnalysisFindsTheLightStartBehindTheSecondWhitePatch) {
    // Dark to 20, the second white patch (180) to 75, then as kEdgeCamera.
    const std::vector<std::pair<int, uint8_t>> adjacent = {{0, 0}, {20, 180}, {75, 200}, {480, 10}, {500, 200}};
    // The same with the light from 100, unlit behind the patch.
    const std::vector<std::pair<int, uint8_t>> gap = {{0, 0}, {20, 180}, {75, 0}, {100, 200}, {480, 10}, {500, 200}};
    struct Case {
        const char* name;
        const std::vector<std::pair<int, uint8_t>>* camera;
        bool second;
        bool named;
        int lightStart;  // relative to the camera
        int white2Start, white2End;
    } cases[] = {
        {"no second white patch", &adjacent, false, false, 20, -1, -1},
        {"a named patch the light follows at once", &adjacent, true, true, 75, 27, 69},
        {"a named patch with unlit pixels behind it", &gap, true, true, 100, 27, 69},
        {"a second white patch the scanner does not name", &adjacent, true, false, 20, 25, 67},
    };  // (a reset keeps the intensities)
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_data.Reset();
        m_facts.second = k.second;
        m_facts.patches.clear();
        // The patch 20-74 named by its measuring window: its last 42 pixels
        // a half window in from its edges, ending a half window before its
        // last pixel.
        if (k.named) m_facts.patches.assign(2, {500, 540, 480, 500, 27, 69});
        Prepare({600, 600}, 240, 600.0 / 240);
        Feed(EachCamera(2, 600, *k.camera), 10);
        ASSERT_TRUE(m_data.IsComplete());
        EXPECT_EQ(m_data.GetStatus(), CIS_SS_OK);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            EXPECT_NEAR(m_data.GetLightStart(c), 600 * c + k.lightStart, 1);
            EXPECT_GT(m_data.GetStart(c), m_data.GetLightStart(c));
            if (k.second) {
                EXPECT_NEAR(m_data.GetWhitePatch2Start(c), 600 * c + k.white2Start, 1);
                EXPECT_NEAR(m_data.GetWhitePatch2End(c), 600 * c + k.white2End, 1);
                EXPECT_NEAR(m_data.GetWhitePatch2Value(3, c), 180.0, 0.01);
            } else {
                EXPECT_EQ(m_data.GetWhitePatch2Start(c), -1);
                EXPECT_EQ(m_data.GetWhitePatch2Value(3, c), 0.0);
            }
        }
    }
}

TEST_F(LineDataTest, TooLittleLightGivesStatusOneAndLeavesStartsAndEndsUnset) {
    Prepare({600, 600}, 240, 10.0);
    Feed(EachCamera(2, 600, kEdgeCamera), 10);
    EXPECT_EQ(m_data.GetStatus(), CIS_SS_ERROR_NOT_ENOUGH_LIGHT_PIXELS);
    EXPECT_EQ(Logged("ERROR:   Not enough Light Pixels.  ------------------------------------------------"), 1);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(m_data.GetStart(c), -1);
        EXPECT_EQ(m_data.GetEnd(c), -1);
    }
}

TEST_F(LineDataTest, DeadSubCisAreReportedByCameraAndIndexAndSkipTheValueCheck) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> cameraB;
        std::vector<int> dead;
    } cases[] = {
        {"two dark segments", {{0, 0}, {20, 200}, {300, 0}, {400, 200}, {700, 0}, {800, 200}, {1080, 10}, {1100, 200}},
         {3, 7}},
        {"none", {{0, 0}, {20, 200}, {1080, 10}, {1100, 200}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewLog(std::string(c.name) + ".log");
        m_data.Reset();
        Prepare({1200, 1200, 1200}, 240, 1.0);
        const std::vector<std::pair<int, uint8_t>> good = {{0, 0}, {20, 200}, {1080, 10}, {1100, 200}};
        Line line = Runs(1200, good);
        const Line b = Runs(1200, c.cameraB);
        line.insert(line.end(), b.begin(), b.end());
        const Line a = Runs(1200, good);
        line.insert(line.end(), a.begin(), a.end());
        Feed(line, 10);
        EXPECT_EQ(m_data.HasDeadSubCis(), !c.dead.empty());
        for (int k = 0; k < 12; ++k) {
            const bool dead = std::find(c.dead.begin(), c.dead.end(), k) != c.dead.end();
            EXPECT_EQ(m_data.IsSubCisDead(1, k), dead) << k;
            EXPECT_EQ(Logged("ERROR:   Dead Sub CIS : Camera B  sub-CIS " + std::to_string(k)), dead ? 1 : 0);
        }
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(1), !c.dead.empty());
        if (!c.dead.empty()) {
            EXPECT_EQ(m_data.GetStatus(), CIS_SS_ERROR_DEAD_SUB_CIS);
        }
        EXPECT_EQ(Logged("Error: CIS_SS_ERROR_START_STOP_VALUE_ERROR"), 0);
    }
}

TEST_F(LineDataTest, ADeadPartialLastSegmentCountsAsTheTwelfthSubCis) {
    // 191 pixels: twelve segments of 15 and a partial thirteenth of 11.
    Prepare({191, 300}, 240, 1.0);
    Line line = Runs(191, {{0, 200}, {176, 0}});
    const Line b = Runs(300, {{0, 0}, {20, 200}});
    line.insert(line.end(), b.begin(), b.end());
    Feed(line, 10);
    EXPECT_TRUE(m_data.IsSubCisDead(0, 11));
    EXPECT_EQ(Logged("ERROR:   Dead Sub CIS : Camera A  sub-CIS 11"), 1);
    EXPECT_EQ(Logged("sub-CIS 12"), 0);
    for (int k = 0; k < 12; ++k) EXPECT_FALSE(m_data.IsSubCisDead(1, k)) << k;
}

TEST_F(LineDataTest, ACameraUnderTwelvePixelsSkipsTheSubCisCheckAndKeepsItsPositionsUnset) {
    Prepare({8, 600}, 240, 1.0);
    Line line(8, 0);
    const Line b = Runs(600, kEdgeCamera);
    line.insert(line.end(), b.begin(), b.end());
    Feed(line, 10);
    EXPECT_FALSE(m_data.HasDeadSubCis());
    EXPECT_EQ(Logged("Camera A: 8 pixels, too few"), 1);
    EXPECT_EQ(m_data.GetLightStart(0), -1);
    EXPECT_EQ(m_data.GetWhiteEdge(0), -1);
    EXPECT_GT(m_data.GetLightEnd(1), 0);
}

TEST_F(LineDataTest, ABrightFirstPixelThatFallsElevenPixelsLaterMovesTheStartSearchIn) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> runs;
        int minStart, maxStart;
    } cases[] = {
        {"bright spike then dark", {{0, 220}, {8, 0}, {30, 200}, {480, 10}, {500, 200}}, 600 + 29, 600 + 31},
        {"light from the first pixel", {{0, 200}, {480, 10}, {500, 200}}, 600, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_data.Reset();
        Prepare({600, 600}, 240, 1.0);
        Line line = Runs(600, kEdgeCamera);
        const Line b = Runs(600, c.runs);
        line.insert(line.end(), b.begin(), b.end());
        Feed(line, 10);
        EXPECT_GE(m_data.GetLightStart(1), c.minStart);
        EXPECT_LE(m_data.GetLightStart(1), c.maxStart);
    }
}

TEST_F(LineDataTest, AddLineSumsAtMostTheWidthAndSkipsMissingChannels) {
    Prepare({100}, 240, 1.0, false, 100);
    const Line first(100, 10), longer(150, 255);
    m_data.AddLine(nullptr, first.data(), first.data(), nullptr, 100);
    m_data.AddLine(nullptr, longer.data(), nullptr, nullptr, 150);
    EXPECT_EQ(m_data.GetWidth(), 100);
    EXPECT_EQ(m_data.GetLineCount(), 2);
    EXPECT_EQ(m_data.GetWhiteSaturatedPixelCount(), 100);
    EXPECT_EQ(m_data.GetBlackSaturatedPixelCount(), 0);
    Line red(150, 77), green(150, 77), blue(150, 77);
    m_data.GetAverageLines(red.data(), green.data(), blue.data(), nullptr, 150);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(green[99], (1 + 10 + 255) / 2);
    EXPECT_EQ(blue[50], (1 + 10) / 2);
    EXPECT_EQ(green[100], 77);
}

TEST_F(LineDataTest, ALineOfNoPixelsAddsNothing) {
    Prepare({100}, 240, 1.0);
    const Line line(100, 5);
    for (int length : {0, -1, INT_MIN}) {
        m_data.AddLine(nullptr, nullptr, nullptr, line.data(), length);
        EXPECT_EQ(m_data.GetWidth(), -1) << length;
        EXPECT_EQ(m_data.GetLineCount(), -1) << length;
    }
}

TEST_F(LineDataTest, SaturatedCountsStopAtTheLargestInt) {
    Prepare({20}, 240, 1.0, true, 100);
    Line line(20, 0);
    std::fill(line.begin() + 10, line.end(), 255);
    m_data.AddLine(nullptr, nullptr, nullptr, line.data(), 20);
    m_data.SetSaturatedPixelCounts(INT_MAX - 5, INT_MAX - 1);
    m_data.AddLine(nullptr, nullptr, nullptr, line.data(), 20);
    EXPECT_EQ(m_data.GetBlackSaturatedPixelCount(), INT_MAX);
    EXPECT_EQ(m_data.GetWhiteSaturatedPixelCount(), INT_MAX);
}

TEST_F(LineDataTest, TheDarkPassTakesEachCamerasFirstFortyPixelsAsItsBlackPatch) {
    m_facts.blackPatch = false;
    Prepare({400, 400}, 100, 8.0, false);
    m_data.SetDarkPass(true);
    Feed(EachCamera(2, 400, {{0, 20}, {40, 200}}), 10);
    for (int c = 0; c < 2; ++c)
        for (int ch = 0; ch < 3; ++ch) EXPECT_DOUBLE_EQ(m_data.GetBlackPatchValue(ch, c), 20.0);
    EXPECT_EQ(m_data.GetBlackPatchStart(1), 0xFFFF);
    EXPECT_EQ(m_data.GetBlackPatchEnd(1), 0xFFFF);
    EXPECT_EQ(m_data.GetStart(0), -1);
    EXPECT_EQ(m_data.GetStatus(), CIS_SS_OK);
}

TEST_F(LineDataTest, SmoothingLeavesTheLastTenPixelsAtZero) {
    Prepare({50}, 240, 1.0);
    Feed(Line(50, 100), 10);
    const std::vector<int32_t>& smoothed = m_data.Smoothed(3);
    ASSERT_EQ(smoothed.size(), 50u);
    for (int x = 0; x < 50; ++x) EXPECT_EQ(smoothed[static_cast<size_t>(x)], x < 40 ? 100 : 0) << x;
}

TEST_F(LineDataTest, ABadChannelOrCameraIsLoggedAndGivesZero) {
    Prepare({100}, 240, 1.0);
    Feed(Line(100, 100), 3);
    EXPECT_EQ(m_data.CalcWhitePatchValue(4, 0), 0.0);
    EXPECT_EQ(m_data.CalcBlackPatchValue(0, 8), 0.0);
    EXPECT_EQ(m_data.CalcWhitePatch2Value(-1, 0), 0.0);
    EXPECT_EQ(Logged("Error: iColor value bad"), 2);
    EXPECT_EQ(Logged("Error: iCameravalue bad"), 1);
}

TEST_F(LineDataTest, StaticPatchAreasOutsideTheirCameraGiveStatusThree) {
    m_facts.blackPatch = false;
    m_facts.staticStartStop = true;
    m_facts.starts = {10, 10};
    m_facts.stops = {390, 390};
    m_facts.patches = {{300, 340, 0, 0, 0, 0}, {380, 420, 0, 0, 0, 0}};
    Prepare({400, 400}, 100, 1.0);
    Feed(EachCamera(2, 400, {{0, 200}, {340, 100}}), 10);
    EXPECT_EQ(m_data.GetWhitePatchEnd(1), 820);
    EXPECT_EQ(m_data.GetStatus(), CIS_SS_ERROR_START_STOP_VALUE_ERROR);
    EXPECT_EQ(Logged("Error: CIS_SS_ERROR_START_STOP_VALUE_ERROR Camera"), 1);
}

TEST_F(LineDataTest, WithoutABlackPatchTheOverlapTheNominalWidthAndTheSecondWhitePatchPlaceTheCameras) {
    struct Case {
        const char* name;
        int width1200;
        bool nominalApplies;
    } cases[] = {{"wide scanner", 1200 * 8, false}, {"nominal 300 pixels", 1200 * 6, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_data.Reset();
        m_facts = {};
        m_facts.blackPatch = false;
        m_facts.second = true;
        m_facts.overlap = 12;
        m_facts.width1200 = k.width1200;
        Prepare({400, 400}, 100, 6.0);
        m_data.SetDarkPass(true);
        Feed(EachCamera(2, 400, {{0, 10}}), 10);
        m_data.SetDarkPass(false);
        m_data.Allocate();
        m_data.SetPicture(&m_pic);
        Feed(EachCamera(2, 400, {{0, 200}, {340, 100}}), 10);
        ASSERT_TRUE(m_data.IsComplete());
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const int lightEnd = m_data.GetLightEnd(c);
            EXPECT_NEAR(lightEnd, 400 * c + 340, 3);
            int start = 400 * c + (c > 0 ? 12 : 0);
            int end = c == 1 ? lightEnd : lightEnd - 12;
            if (k.nominalApplies) {
                const int mid = (start + end) / 2;
                start = mid - 150;
                end = mid + 150;
            }
            EXPECT_EQ(m_data.GetStart(c), start);
            EXPECT_EQ(m_data.GetEnd(c), end);
            const int white = (lightEnd + 400 * c + 393) / 2;
            EXPECT_EQ(m_data.GetWhitePatchStart(c), white - 20);
            EXPECT_EQ(m_data.GetWhitePatchEnd(c), white + 20);
            EXPECT_DOUBLE_EQ(m_data.GetWhitePatchValue(3, c), 100.0);
            EXPECT_EQ(m_data.GetWhitePatch2Start(c), start);
            EXPECT_EQ(m_data.GetWhitePatch2End(c), start + 42);
            EXPECT_DOUBLE_EQ(m_data.GetWhitePatch2Value(3, c), 200.0);
            EXPECT_DOUBLE_EQ(m_data.GetBlackPatchValue(3, c), 10.0);
        }
        EXPECT_EQ(m_data.GetStatus(), CIS_SS_OK);
        EXPECT_GE(Logged("All Revu+Gap  PixWidth"), 1);
    }
}

// Without a black patch a camera's pixels before its light (an unlit lead-in,
// or in camera A the dark beside the sheet) are never page: camera A starts
// at its first light pixel, the others the overlap after theirs, before the
// cut to the nominal width.
TEST_F(LineDataTest, WithoutABlackPatchTheStartIsCountedFromTheFirstLightPixel) {
    struct Case {
        const char* name;
        int darkA, darkB;  // unlit pixels at the start of camera A and B
        int width1200;
        int startA, startB;  // relative to the camera
        bool nominalApplies;
    } cases[] = {
        {"all light", 0, 0, 1200 * 8, 0, 12, false},
        {"camera A dark to 30", 30, 0, 1200 * 8, 30, 12, false},
        {"both dark to 20", 20, 20, 1200 * 8, 20, 32, false},
        {"both dark to 8", 8, 8, 1200 * 8, 8, 20, false},
        {"camera A dark to 30, then cut to 300", 30, 0, 1200 * 6, 30, 12, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_data.Reset();
        m_facts = {};
        m_facts.blackPatch = false;
        m_facts.overlap = 12;
        m_facts.width1200 = k.width1200;
        Prepare({400, 400}, 100, 6.0);
        m_data.SetDarkPass(true);
        Feed(EachCamera(2, 400, {{0, 10}}), 10);
        m_data.SetDarkPass(false);
        m_data.Allocate();
        m_data.SetPicture(&m_pic);
        Line line = Runs(400, {{0, 10}, {k.darkA, 200}, {340, 100}});
        const Line b = Runs(400, {{0, 10}, {k.darkB, 200}, {340, 100}});
        line.insert(line.end(), b.begin(), b.end());
        Feed(line, 10);
        ASSERT_TRUE(m_data.IsComplete());
        const int starts[2] = {k.startA, k.startB};
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const int lightEnd = m_data.GetLightEnd(c);
            int start = 400 * c + starts[c];
            int end = c == 1 ? lightEnd : lightEnd - 12;
            if (k.nominalApplies && end - start > 300) {
                const int mid = (start + end) / 2;
                start = mid - 150;
                end = mid + 150;
            }
            EXPECT_EQ(m_data.GetStart(c), start);
            EXPECT_EQ(m_data.GetEnd(c), end);
            EXPECT_GE(m_data.GetStart(c), 400 * c + (c == 0 ? k.darkA : k.darkB));
        }
        EXPECT_EQ(m_data.GetStatus(), CIS_SS_OK);
    }
}

TEST_F(LineDataTest, CameraRangesBeyondTheLineReadNothingOutsideIt) {
    // The layout claims 3 x 400 pixels, the lines carry 500.
    Prepare({400, 400, 400}, 100, 1.0);
    Feed(Runs(500, {{0, 200}, {340, 100}, {400, 200}}), 10);
    EXPECT_EQ(m_data.GetCameraEnd(1), 500);
    EXPECT_EQ(m_data.GetLightStart(2), -1);
    for (int ch = 0; ch < 4; ++ch)
        for (int c = 0; c < 3; ++c) EXPECT_GE(m_data.GetWhitePatchValue(ch, c), 0.0);
}

}  // namespace
