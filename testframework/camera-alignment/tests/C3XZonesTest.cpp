// X zones, scan-width marks, scan width and "CameraWidth.csv", the level
// flattening, the end K-plates and scales, and the focus and gap contrast,
// on drawn lines through the scripted stand-in library.
#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "CameraAlignmentRig.h"
#include "cameraalignment/C3XZones.h"
#include "fidello/TaskParamRecords.h"

namespace camaligntest {
namespace {

using qln::worker::CameraAdjustmentParamRecord;

constexpr uint8_t kDark = 20;
constexpr uint8_t kBright = 200;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.push_back(l);
    return out;
}

// Fields of a CSV line: each is followed by "; ".
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = line.find("; ", at)) != std::string::npos; at = next + 2)
        out.push_back(line.substr(at, next - at));
    return out;
}

class ZonesTest : public CamAlignTest {
protected:
    // One camera of `pixels` at dpi, all dark, with a bright zone.
    void ZoneLine(CContScan& scan, int dpi, int pixels, int from, int to)
    {
        SetResolution(dpi);
        SetCameras(1);
        MakeLine(scan, dpi, {pixels}, true, kDark);
        Paint(scan, from, to, kBright);
    }
    static void PaintGreen(CContScan& scan, int from, int to, uint8_t v)
    {
        for (int i = from; i < to; ++i)
            scan.m_pGreen[static_cast<size_t>(i)] = v;
    }
};

TEST_F(ZonesTest, ZoneWidthLimitsFollowTheModeAndTheTolerance)
{
    struct Case {
        int dpi;
        bool narrow;
        double tolerance;
        int minimum, maximum;
    } cases[] = {
        {600, false, 0.0, 236, 354},  // 10 mm: 236.2 truncated; 15 mm: 354.3
        {600, true, 0.0, 188, 354},   // floating OAP: 8 mm
        {600, false, 2.0, 188, 401},
        {600, true, 8.0, 23, 543},    // tolerance at l: one millimetre
        {300, false, 0.0, 118, 177},
    };
    for (const Case& c : cases) {
        int mn = 0, mx = 0;
        C3X::RoughZoneWidthLimits(c.dpi / 25.4, c.narrow, c.tolerance, mn, mx);
        EXPECT_EQ(mn, c.minimum) << c.dpi << " " << c.narrow << " " << c.tolerance;
        EXPECT_EQ(mx, c.maximum) << c.dpi << " " << c.narrow << " " << c.tolerance;
    }
}

TEST_F(ZonesTest, RoughZonesOutsideTheWidthLimitsAreStoredMarkedAndRefused)
{
    // Plain zone: the zone starts at its first full window and ends 15
    // pixels before its last bright pixel (standard), or runs 16 pixels
    // short at the right and 34 in at the left (floating OAP, middle).
    struct Case {
        const char* what;
        bool floating;
        int zone;  // bright pixels
        int off, pos, error;
    } cases[] = {
        {"StandardTooNarrow", false, 250, 1000, 1235, ERROR_3X_X_NOT_FOUND},
        {"StandardNarrowest", false, 251, 1000, 1236, 0},
        {"FloatingWidest", true, 404, 1034, 1388, 0},
        {"FloatingTooWide", true, 405, 1034, 1389, ERROR_3X_X_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshLog(c.what);
        CContScan scan(&m_s);
        ZoneLine(scan, 600, 3000, 1000, 1000 + c.zone);
        C3X x;
        x.m_bUseFloatingOap = c.floating;
        x.ReSet();
        EXPECT_EQ(x.Find_Rough_X(scan, 0, 1, 700, 1800), c.error);
        EXPECT_EQ(x.m_eError[0][1], c.error);
        EXPECT_EQ(x.m_iRoughStart[0][1], c.off);
        EXPECT_EQ(x.m_iRoughStop[0][1], c.pos);
        // Refused for its width alone: the markers were set before, with 6.
        EXPECT_EQ(scan.m_bufferMarker[static_cast<size_t>(c.off)], 6);
        EXPECT_EQ(scan.m_bufferMarker[static_cast<size_t>(c.pos)], 6);
        EXPECT_TRUE(Logged("C3X::Find_Rough_X camera 0, side 1: " + std::to_string(c.off) + ".." +
                           std::to_string(c.pos) + ", width " + std::to_string(c.pos - c.off) + ", limit 160"));
    }
}

TEST_F(ZonesTest, ZoneMarkersTakeCodeOneOnlyWhenTheSlotAlreadyHeldIt)
{
    struct Case {
        const char* what;
        bool reset;
        int searchFrom;  // a search that starts on the zone has no left edge
        uint8_t marker;
    } cases[] = {
        {"FreshObjectHoldsOne", false, 700, 1},
        {"LeftEdgeMissingBeforeTheMarkers", true, 1000, 1},
        {"ClearedSlotGoodZone", true, 700, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CContScan scan(&m_s);
        ZoneLine(scan, 600, 3000, 1000, 1300);
        C3X x;
        if (c.reset)
            x.ReSet();
        x.Find_Rough_X(scan, 0, 0, c.searchFrom, 1800);
        EXPECT_EQ(scan.m_bufferMarker[static_cast<size_t>(x.m_iRoughStart[0][0])], c.marker);
        EXPECT_EQ(scan.m_bufferMarker[static_cast<size_t>(x.m_iRoughStop[0][0])], c.marker);
    }
}

TEST_F(ZonesTest, PlainAndSse2KernelsAgree)
{
    // Lines of bytes from a fixed sequence, ranges inside, across and
    // beyond either end; and gain ramps that saturate at both ends.
    std::vector<uint8_t> line(5000);
    uint32_t state = 12345;
    for (uint8_t& b : line) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    std::fill(line.begin() + 100, line.begin() + 140, 255);  // the largest window sums
    struct Range {
        int length, from, to;
    } ranges[] = {{5000, 0, 5000}, {5000, -30, 60}, {5000, 4950, 5030}, {5000, 17, 18},
                  {5000, 101, 4001}, {19, 0, 40}, {40, 0, 40}, {0, -5, 5}};
    for (const Range& r : ranges) {
        std::vector<uint8_t> a(static_cast<size_t>(r.to - r.from)), b(a.size());
        qln::camalign::ForwardMeansPlain(line.data(), r.length, r.from, r.to, a.data());
        qln::camalign::ForwardMeansSse2(line.data(), r.length, r.from, r.to, b.data());
        EXPECT_EQ(a, b) << r.length << " " << r.from << ".." << r.to;
    }
    struct Ramp {
        int first;
        float g0, slope;
    } ramps[] = {{0, 1.0f, 0.0f}, {0, 2.70588f, -0.0004f}, {-7, 0.3f, 0.001f}, {1000, 2.0f, -0.003f}};
    for (const Ramp& r : ramps) {
        std::vector<uint8_t> a(line.begin(), line.begin() + 1003), b = a;
        qln::camalign::ScaleByRampPlain(a.data(), 1003, r.first, r.g0, r.slope);
        qln::camalign::ScaleByRampSse2(b.data(), 1003, r.first, r.g0, r.slope);
        EXPECT_EQ(a, b) << r.first << " " << r.g0 << " " << r.slope;
        std::vector<uint8_t> c(line.begin(), line.begin() + 1003);
        qln::camalign::ScaleByRampAvx2(c.data(), 1003, r.first, r.g0, r.slope);
        EXPECT_EQ(a, c) << r.first << " " << r.g0 << " " << r.slope;
    }
    // Every window sum up to 20 x 255 divides exactly.
    std::vector<uint8_t> ramp(20 * 256 + 40, 0);
    for (int i = 0; i < 20 * 256; ++i)
        ramp[static_cast<size_t>(i + 20)] = static_cast<uint8_t>(std::min(255, i / 20));
    std::vector<uint8_t> a(ramp.size()), b(ramp.size());
    qln::camalign::ForwardMeansPlain(ramp.data(), static_cast<int>(ramp.size()), 0, static_cast<int>(ramp.size()), a.data());
    qln::camalign::ForwardMeansSse2(ramp.data(), static_cast<int>(ramp.size()), 0, static_cast<int>(ramp.size()), b.data());
    EXPECT_EQ(a, b);
}

// The fall and rise walks of the peak and valley search: plain and SSE2
// against a byte-by-byte walk, on noise, long flat runs (where the SSE2 one
// strides) with the step at every offset of a 16-byte block, and ranges
// that are empty or end just before the step.
TEST_F(ZonesTest, FallAndRiseWalksAgreeWithAByteWalk)
{
    const auto walk = [](const std::vector<uint8_t>& d, int from, int last, bool fall) {
        int i = from;
        while (i <= last && (fall ? d[static_cast<size_t>(i + 1)] >= d[static_cast<size_t>(i)]
                                  : d[static_cast<size_t>(i)] >= d[static_cast<size_t>(i + 1)]))
            ++i;
        return i;
    };
    std::vector<std::vector<uint8_t>> lines;
    std::vector<uint8_t> noise(300);
    uint32_t state = 777;
    for (uint8_t& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 28);  // few levels: many equal neighbours
    }
    lines.push_back(noise);
    for (int at = 0; at < 40; ++at) {
        std::vector<uint8_t> down(120, 150), up(120, 150);
        down[static_cast<size_t>(40 + at)] = 149;  // a fall into 40 + at - 1, a rise out of it
        up[static_cast<size_t>(40 + at)] = 151;
        lines.push_back(down);
        lines.push_back(up);
    }
    for (const auto& d : lines) {
        const int n = static_cast<int>(d.size());
        for (const auto& [from, last] : std::vector<std::pair<int, int>>{
                 {0, n - 2}, {3, n - 2}, {39, 60}, {40, 79}, {50, 49}, {7, 7}, {0, 40}, {41, n - 2}}) {
            for (const bool fall : {true, false}) {
                const int expected = walk(d, from, last, fall);
                const int plain = fall ? qln::camalign::NextFallPlain(d.data(), from, last)
                                       : qln::camalign::NextRisePlain(d.data(), from, last);
                const int sse2 = fall ? qln::camalign::NextFallSse2(d.data(), from, last)
                                      : qln::camalign::NextRiseSse2(d.data(), from, last);
                const int chosen = fall ? qln::camalign::NextFall(d.data(), from, last)
                                        : qln::camalign::NextRise(d.data(), from, last);
                EXPECT_EQ(plain, expected) << from << ".." << last << (fall ? " fall" : " rise");
                EXPECT_EQ(sse2, expected) << from << ".." << last << (fall ? " fall" : " rise");
                EXPECT_EQ(chosen, expected) << from << ".." << last << (fall ? " fall" : " rise");
            }
        }
    }
}

TEST_F(ZonesTest, WindowMeansAtTheLineEndsCountOnlyThePixelsInside)
{
    const uint8_t d[25] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130,
                           140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240, 250};
    uint8_t out[30] = {};
    qln::camalign::ForwardMeans(d, 25, -3, 27, out);
    // Inside: the plain 20-pixel integer mean.
    EXPECT_EQ(out[3], (10 + 200) * 20 / 2 / 20);
    EXPECT_EQ(out[3 + 5], (60 + 250) * 20 / 2 / 20);
    // Cut at the end: the 5 pixels 230..250 of position 22 onwards... and none beyond.
    EXPECT_EQ(out[3 + 22], (230 + 240 + 250) / 3);
    EXPECT_EQ(out[3 + 25], 0);
    // Cut at the beginning: the window of -3 holds 17 pixels.
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += d[i];
    EXPECT_EQ(out[0], sum / 17);
    // A zone at the very end of the line reads nothing outside it.
    CContScan scan(&m_s);
    ZoneLine(scan, 600, 1400, 1100, 1400);
    C3X x;
    x.ReSet();
    x.Find_Rough_X(scan, 0, 2, 900, 1400);
    EXPECT_EQ(x.m_iRoughStart[0][2], 1100);
}

// A scan-width mark: thin dark lines every 12 pixels on bright, one line
// left out, then a dark bar and the bright X zone.
class SwuTest : public ZonesTest {
protected:
    void Mark(CContScan& scan, bool left)
    {
        ZoneLine(scan, 600, 4000, 0, 4000);
        if (left) {
            Paint(scan, 1900, 1990, kDark);  // dark edge before the zone at 1990
            for (int k = 0; k < 16; ++k)
                if (k != 8)
                    Paint(scan, 1700 + 12 * k, 1703 + 12 * k, kDark);
        } else {
            Paint(scan, 2010, 2100, kDark);
            for (int k = 0; k < 16; ++k)
                if (k != 8)
                    Paint(scan, 2117 + 12 * k, 2120 + 12 * k, kDark);
        }
    }
};

TEST_F(SwuTest, TheWideGapBetweenTwoLinesIsTheMarkCentre)
{
    struct Case {
        int side, start, end;
        double centre;
    } cases[] = {
        {0, 1600, 2000, 1700 + 12 * 7 + 1 + 12.0},  // between line 7 and line 9
        {2, 2000, 2400, 2117 + 12 * 7 + 1 + 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        CContScan scan(&m_s);
        Mark(scan, c.side == 0);
        C3X x;
        x.ReSet();
        EXPECT_EQ(x.Find_SWU(scan, 0, c.side, c.start, c.end), 0);
        EXPECT_DOUBLE_EQ(x.m_dSWU[0][c.side], c.centre);
        EXPECT_EQ(scan.m_bufferMarker[static_cast<size_t>(c.centre + 0.5)], 2);
    }
}

TEST_F(SwuTest, ARisingPixelOnTheLastAllowedPositionStillPassesTheLimit)
{
    // Side 2 from 100: the limit is 100 + 15 mm = 454.
    struct Case {
        int rise, error;
    } cases[] = {{453, 0}, {454, ERROR_3X_SWU_NOT_FOUND}, {460, ERROR_3X_SWU_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rise);
        CContScan scan(&m_s);
        ZoneLine(scan, 600, 2000, 0, 2000);
        Paint(scan, 101, c.rise, kDark);
        C3X x;
        x.ReSet();
        EXPECT_EQ(x.Find_SWU(scan, 0, 2, 100, 1000), c.error);
        EXPECT_EQ(x.m_eError[0][2], c.error);
        EXPECT_DOUBLE_EQ(x.m_dSWU[0][2], -1.0);
    }
}

TEST_F(ZonesTest, GrayPivotNeedsABrightPixelAndADarkNonBlackOne)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int pivot;
        double first, last;
        int minimum;
    } cases[] = {
        {{0, 60, 200, 3}, 130, 1, 3, 60},
        {{0, 39, 20, 0}, -1, 1, 3, 20},     // brightest below 40
        {{5, 71, 200, 5}, -1, 1, 3, 71},    // darkest above 5 is above 70
        {{0, 70, 40, 0}, 55, 1, 3, 40},
        {{0, 1, 2, 3}, -1, -1, -1, 255},    // nothing above 5
    };
    for (const Case& c : cases) {
        double first = 0, last = 0;
        int minimum = 0;
        const int n = static_cast<int>(c.bytes.size());
        EXPECT_EQ(C3X::FindGrayPivot(0, n, 1, c.bytes.data(), n, &first, &last, &minimum), c.pivot);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(minimum, c.minimum);
    }
    // Every third byte; a window beyond the bytes held reads none of them.
    const uint8_t rgb[] = {0, 0, 0, 50, 60, 50, 200, 210, 200};
    EXPECT_EQ(C3X::FindGrayPivot(0, 9, 3, rgb + 1, 3), (60 + 210) / 2);
    EXPECT_EQ(C3X::FindGrayPivot(-4, 40, 3, rgb + 1, 3), (60 + 210) / 2);
}

TEST_F(ZonesTest, TypicalLevelIsTheMeanAroundTheMedian)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int start, end;
        double level;
    } cases[] = {
        {{100, 101, 102, 103, 250, 0}, 0, 6, (100 + 101 + 102 + 103) / 4.0},
        {{9, 200}, 0, 1, 9.0},     // one byte: l = 0, only 0..9 count
        {{10, 200}, 0, 1, -1.0},   // ... 10 does not
        {{3, 7}, 1, 1, -1.0},      // empty
        {{3, 7}, -1, 2, -1.0},
        {{3, 7}, 0, 40, 5.0},      // cut to the bytes held
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TypicalLevel(c.bytes.data(), static_cast<int>(c.bytes.size()), c.start, c.end), c.level)
            << c.start << ".." << c.end;
}

// The scan-width bars of three cameras of 5100 pixels at 600 dpi: black
// over the first and last 300 pixels of each camera, dark gray inside and
// a bright bar of 71 pixels `inset` pixels inside each camera's image.
class WidthTest : public ZonesTest {
protected:
    static constexpr int kCamera = 5100;
    void Bars(CContScan& scan, bool rgb, const std::vector<int>& insetLeft, const std::vector<int>& insetRight)
    {
        SetResolution(600);
        SetCameras(3);
        SetBlackAreas({{10, 60}, {10, 60}, {10, 60}});
        SetWindows({300, 300, 300}, {4800, 4800, 4800});
        MakeLine(scan, 600, {kCamera, kCamera, kCamera}, rgb, 30);
        for (int c = 0; c < 3; ++c) {
            const int s = c * kCamera, e = s + kCamera;
            Paint(scan, s, s + 300, 0);
            Paint(scan, e - 300, e, 0);
            Paint(scan, s + 300 + insetLeft[static_cast<size_t>(c)], s + 371 + insetLeft[static_cast<size_t>(c)],
                  200);
            Paint(scan, e - 371 - insetRight[static_cast<size_t>(c)], e - 300 - insetRight[static_cast<size_t>(c)],
                  200);
        }
    }
    void Link(C3X& x, int lines, const std::string& folder)
    {
        m_settings.UseSWULinesCalculation = lines;
        m_settings.LogToCsvFile = !folder.empty();
        m_settings.OutputFolder = folder;
        m_settings.Text.clear();
        x.m_ptrSettingsCameraAdjustment = &m_settings;
        for (int c = 0; c < 3; ++c) {
            x.m_X.m_dLineStart[c][1][X3_MIDDEL][0] = 10.0;
            x.m_X.m_dGroup_Center[c][X3_MIDDEL] = c * kCamera + 2550.0;
        }
    }
    CameraAdjustmentParamRecord m_settings;
};

TEST_F(WidthTest, ClassicWidthsRunFromTheFirstLitPixelToTheBarsAndFollowABarMovedInward)
{
    CContScan scan(&m_s);
    Bars(scan, true, {100, 100, 112}, {100, 100, 100});
    C3X x;
    Link(x, 0, "");
    for (int c = 0; c < 3; ++c)
        x.FindClassicScanWidth(scan, c);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(x.m_bWidthValid[c]);
        EXPECT_DOUBLE_EQ(x.m_dWidth_Left[c], c == 2 ? 112 : 100);
        EXPECT_DOUBLE_EQ(x.m_dWidth_Right[c], 100 + 1);  // one past the last lit pixel to the bar's last pixel
    }
    // Theoretical widths: end cameras (6.65 + 211.65 k) ppmm, the middle one (9.5 + 214.5 k) ppmm.
    EXPECT_NEAR(x.m_dWidth_Teoretical[0], 161.09, 0.005);
    EXPECT_NEAR(x.m_dWidth_Teoretical[1], 228.46, 0.005);
    EXPECT_NEAR(x.m_rdWidth[2].GetMean() - x.m_rdWidth[0].GetMean(), 12.0, 1e-9);
    // The left edge lies in the first half of the line, the right one in the last.
    EXPECT_DOUBLE_EQ(x.m_dLeftEdge[0], 400);
    EXPECT_DOUBLE_EQ(x.m_dRightEdge[2], 3 * kCamera - 300 - 100 - 1);
}

// The last camera lit up to the line's end (a line not cut to the camera
// windows): its right bar's run reaches the row's end and never closes in
// the row. A scan picture of two rows, whose second row begins dark, gives
// the last camera what the one row alone gives: the search stays in its row
// (it read on into the next row, so a live scan and its stored line measured
// the last camera differently).
TEST_F(WidthTest, TheLastCamerasRightEdgeIsFoundInItsOwnRowOnly)
{
    const auto measure = [&](int rows) {
        CContScan scan(&m_s);
        Bars(scan, true, {100, 100, 100}, {100, 100, 100});
        // A wide bright bar further in, then the bright run to the row's end.
        const int end = 3 * kCamera;
        Paint(scan, end - 700, end - 600, 200);
        Paint(scan, end - 371 - 100, end, 200);
        CPicture& pic = scan.m_Pic;
        if (rows > 1) {
            const std::vector<uint8_t> row(pic.m_Buffer, pic.m_Buffer + pic.m_iLength);
            int bic[8];
            std::copy(pic.m_BiC, pic.m_BiC + 8, bic);
            EXPECT_TRUE(pic.AllocBlank(end, rows, 600, PIC_RGB));
            std::copy(row.begin(), row.end(), pic.m_Buffer);
            std::fill(pic.m_Buffer + row.size(), pic.m_Buffer + pic.m_iLength, uint8_t{0});
            std::copy(bic, bic + 8, pic.m_BiC);
            pic.m_bNoCameraPixelInfo = false;
            pic.m_iHeight = rows;
            pic.m_iReceived = pic.m_iLength;
        }
        C3X x;
        Link(x, 0, "");
        x.FindClassicScanWidth(scan, 2);
        return std::make_pair(x.m_bWidthValid[2] ? x.m_dRightEdge[2] : -1.0, x.m_dWidth_Right[2]);
    };
    const auto one = measure(1);
    const auto two = measure(2);
    // The run to the row's end is no edge: the wide bar before it is.
    EXPECT_DOUBLE_EQ(one.first, 3 * kCamera - 600 - 1);  // the bar's last pixel
    EXPECT_EQ(two, one);
}

TEST_F(WidthTest, GrayPicturesReadThePixelsOwnByte)
{
    double widths[2][2] = {};
    for (int rgb = 0; rgb < 2; ++rgb) {
        CContScan scan(&m_s);
        Bars(scan, rgb == 1, {100, 100, 100}, {100, 100, 100});
        C3X x;
        Link(x, 0, "");
        x.FindClassicScanWidth(scan, 1);
        ASSERT_TRUE(x.m_bWidthValid[1]);
        widths[rgb][0] = x.m_dWidth_Left[1];
        widths[rgb][1] = x.m_dWidth_Right[1];
    }
    EXPECT_DOUBLE_EQ(widths[0][0], widths[1][0]);
    EXPECT_DOUBLE_EQ(widths[0][1], widths[1][1]);
}

TEST_F(WidthTest, ADimWindowHasNoPivotAndStopsThatCameraOnly)
{
    CContScan scan(&m_s);
    Bars(scan, true, {100, 100, 100}, {100, 100, 100});
    Paint(scan, kCamera, 2 * kCamera, 35);  // camera B: nothing reaches 40
    C3X x;
    Link(x, 0, "");
    for (int c = 0; c < 3; ++c)
        x.FindClassicScanWidth(scan, c);
    EXPECT_TRUE(x.m_bWidthValid[0]);
    EXPECT_FALSE(x.m_bWidthValid[1]);
    EXPECT_DOUBLE_EQ(x.m_dLeftEdge[1], -1.0);
    EXPECT_TRUE(x.m_bWidthValid[2]);
    EXPECT_EQ(x.m_rdWidth[1].GetCount(), 10);  // the ring exists ...
    EXPECT_DOUBLE_EQ(x.m_rdWidth[1].GetMean(), 0.0);  // ... and took nothing
}

TEST_F(WidthTest, CameraWidthCsvHasTheHeaderAndFieldsOfEachMethod)
{
    struct Case {
        const char* what;
        bool simple;
        int lines;
        size_t columns;
        const char* firstColumns;
    } cases[] = {
        {"Classic", false, 0, 14, "[msec];A; B; C; iGrayPivot_L; iColMin; iColMax; Left SWU edge; Left SWU edge 2; "},
        {"ClassicLines", false, 1, 33, "[msec];A; B; C; iGrayPivot_L; iColMin; iColMax; Left SWU edge; Left width; "},
        {"Simple", true, 1, 18, "[msec];A; B; C; CameraStart; dLeftScanWidthEdge; iGrayPivot_L; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = m_root.sub(c.what) + "/";
        ::mkdir(folder.c_str(), 0755);
        CContScan scan(&m_s);
        Bars(scan, true, {100, 100, 100}, {100, 100, 100});
        {
            C3X x;
            Link(x, c.lines, folder);
            for (int pass = 0; pass < 2; ++pass) {
                x.ReSet();
                for (int cam = 0; cam < 3; ++cam)
                    c.simple ? x.FindSimpleScanWidth(scan, cam) : x.FindClassicScanWidth(scan, cam);
            }
        }
        const auto lines = SplitLines(ReadFile(folder + "CameraWidth.csv"));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "sep=;");
        EXPECT_EQ(lines[1].rfind(c.firstColumns, 0), 0u) << lines[1];
        EXPECT_EQ(Fields(lines[1]).size(), 3 + c.columns);  // "[msec];A" is one
        for (int r = 2; r < 4; ++r) {
            const auto f = Fields(lines[static_cast<size_t>(r)]);
            ASSERT_EQ(f.size(), 1 + 3 * (1 + c.columns)) << lines[static_cast<size_t>(r)];
            // The empty field under each camera's letter.
            for (int cam = 0; cam < 3; ++cam)
                EXPECT_EQ(f[1 + static_cast<size_t>(cam) * (1 + c.columns)], " ");
        }
    }
}

TEST_F(WidthTest, SimpleRowsStayAlignedWhenACameraStopsClassicRowsDoNot)
{
    for (bool simple : {true, false}) {
        SCOPED_TRACE(simple);
        const std::string folder = m_root.sub(simple ? "s" : "c") + "/";
        ::mkdir(folder.c_str(), 0755);
        CContScan scan(&m_s);
        Bars(scan, true, {100, 100, 100}, {100, 100, 100});
        Paint(scan, 2 * kCamera - 1300, 2 * kCamera, 0);  // camera B: no right bar, no lit pixel
        {
            C3X x;
            Link(x, 0, folder);
            x.ReSet();
            for (int cam = 0; cam < 3; ++cam)
                simple ? x.FindSimpleScanWidth(scan, cam) : x.FindClassicScanWidth(scan, cam);
            EXPECT_FALSE(x.m_bWidthValid[1]);
        }
        const auto lines = SplitLines(ReadFile(folder + "CameraWidth.csv"));
        ASSERT_EQ(lines.size(), 3u);
        const size_t n = Fields(lines[2]).size();
        if (simple)
            EXPECT_EQ(n, 1 + 3 * 19u);
        else
            EXPECT_LT(n, 1 + 3 * 15u);
    }
}

TEST_F(WidthTest, EveryAnalysisStartsItsOwnRowAlsoWithoutCameraA)
{
    const std::string folder = m_root.sub("rows") + "/";
    ::mkdir(folder.c_str(), 0755);
    CContScan scan(&m_s);
    Bars(scan, true, {100, 100, 100}, {100, 100, 100});
    {
        C3X x;
        Link(x, 0, folder);
        x.ReSet();
        for (int cam = 0; cam < 3; ++cam)
            x.FindClassicScanWidth(scan, cam);
        // Camera A's middle line is missing in the next analysis.
        x.ReSet();
        x.m_X.m_dLineStart[0][1][X3_MIDDEL][0] = -1.0;
        for (int cam = 0; cam < 3; ++cam)
            x.FindClassicScanWidth(scan, cam);
    }
    const auto lines = SplitLines(ReadFile(folder + "CameraWidth.csv"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Fields(lines[2]).size(), 1 + 3 * 15u);
    EXPECT_EQ(Fields(lines[3]).size(), 1 + 2 * 15u);
}

TEST_F(WidthTest, AFolderThatCannotBeWrittenLosesTheLogButNotTheMeasurement)
{
    CContScan scan(&m_s);
    Bars(scan, true, {100, 100, 100}, {100, 100, 100});
    C3X x;
    Link(x, 0, m_root.sub("missing/folder") + "/");
    x.FindClassicScanWidth(scan, 0);
    ASSERT_TRUE(x.m_pCameraWidthLog);
    EXPECT_EQ(x.m_pCameraWidthLog->m_pFile, nullptr);
    EXPECT_TRUE(x.m_bWidthValid[0]);
    EXPECT_DOUBLE_EQ(x.m_dWidth_Left[0], 100);
}

TEST_F(WidthTest, OneRowPictureLeavesTheRightLineCentreEmptyWhenTheLineIsDarkerThanTheEdge)
{
    const std::string folder = m_root.sub("lines") + "/";
    ::mkdir(folder.c_str(), 0755);
    CContScan scan(&m_s);
    Bars(scan, true, {100, 100, 100}, {100, 100, 100});
    // Bright lines on the right of camera A's right bar: R < V.
    const int e = kCamera - 300;
    Paint(scan, e - 100, e, 150);
    for (int k = 0; k < 8; ++k)
        Paint(scan, e - 95 + 12 * k, e - 92 + 12 * k, 40);
    {
        C3X x;
        Link(x, 1, folder);
        x.FindClassicScanWidth(scan, 0);
    }
    const auto lines = SplitLines(ReadFile(folder + "CameraWidth.csv"));
    ASSERT_EQ(lines.size(), 3u);
    const auto f = Fields(lines[2]);
    ASSERT_EQ(f.size(), 1 + 1 + 33u);
    // Right block from column 22 of the camera: "R bFindBlackCenter" ... "dWidth_Right".
    const size_t r = 2 + 21;
    EXPECT_EQ(f[r], "1");        // R < V
    EXPECT_EQ(f[r + 6], "0");    // the walk over row 1 never crossed
    EXPECT_EQ(f[r + 7], "");     // dCenter
    EXPECT_EQ(f[r + 8], "");     // iLines_R
}

TEST_F(ZonesTest, NormalizeLevelsFlattensEachCameraAndSaturates)
{
    // One camera of 5100 pixels: levels 100 (left third), 115 (middle), 130 (right).
    SetResolution(600);
    SetCameras(1);
    CContScan scan(&m_s);
    MakeLine(scan, 600, {5100}, true, 115);
    Paint(scan, 0, 1700, 100);
    Paint(scan, 3400, 5100, 130);
    C3X x;
    x.ReSet();
    x.m_bNormalizeLevels = true;
    const int zones[3][2] = {{600, 1100}, {2300, 2800}, {4000, 4500}};
    for (int s = 0; s < 3; ++s) {
        x.m_iRoughStart[0][s] = zones[s][0];
        x.m_iRoughStop[0][s] = zones[s][1];
    }
    scan.m_pGreen[5000] = 250;  // saturates
    x.NormalizeLevels(scan);
    EXPECT_DOUBLE_EQ(x.m_dTypicalLevel[0][0][1], 100.0);
    EXPECT_DOUBLE_EQ(x.m_dTypicalLevel[0][2][1], 130.0);
    // The middle third takes 230 / 115; the outer gains run linearly from
    // 230 / (2 g0 - h) at the camera's start to it (w = 2), so the left
    // zone's centre gets 100 * (230 / 85 + 2) / 2 and the right one's
    // 130 * (2 - (2 - 230 / 145) / 2).
    EXPECT_EQ(scan.m_pGreen[2550], 230);
    EXPECT_EQ(scan.m_pGreen[850], 235);
    EXPECT_EQ(scan.m_pGreen[4250], 233);
    EXPECT_EQ(scan.m_pGreen[0], 255);     // 270.6
    EXPECT_EQ(scan.m_pGreen[5000], 255);  // 402.6
    // Switched off: nothing changes.
    C3X off;
    off.ReSet();
    scan.m_pRed[10] = 17;
    off.NormalizeLevels(scan);
    EXPECT_EQ(scan.m_pRed[10], 17);
}

TEST_F(ZonesTest, NormalizeLevelsLeavesACameraWithAZeroDivisorUnchanged)
{
    SetResolution(600);
    SetCameras(1);
    struct Case {
        const char* what;
        int leftZone[2];
        uint8_t left;
    } cases[] = {
        {"LeftCentreOnTheThird", {1650, 1750}, 100},  // e - centre = 0
        {"ExtrapolatedLevelZero", {600, 1100}, 60},   // w = 2: 120 - 2 * 60 = 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CContScan scan(&m_s);
        MakeLine(scan, 600, {5100}, true, 120);
        Paint(scan, 0, 1700, c.left);
        Paint(scan, 1640, 1760, c.left);
        C3X x;
        x.ReSet();
        x.m_bNormalizeLevels = true;
        x.m_iRoughStart[0][0] = c.leftZone[0];
        x.m_iRoughStop[0][0] = c.leftZone[1];
        x.m_iRoughStart[0][1] = 2300;
        x.m_iRoughStop[0][1] = 2800;
        x.m_iRoughStart[0][2] = 4000;
        x.m_iRoughStop[0][2] = 4500;
        const Bytes before(scan.m_pGreen.get(), scan.m_pGreen.get() + 5100);
        x.NormalizeLevels(scan);
        EXPECT_EQ(Bytes(scan.m_pGreen.get(), scan.m_pGreen.get() + 5100), before);
    }
}

// The ends: K-plate lines at both ends, the scales beside camera A's and
// camera E's middle X patterns.
class EndsTest : public ZonesTest {
protected:
    static constexpr int kCamera = 5100;
    void Ends(CContScan& scan, int cameras)
    {
        SetResolution(600);
        SetCameras(cameras);
        std::vector<int> px(static_cast<size_t>(cameras), kCamera);
        MakeLine(scan, 600, px, true, kBright);
        SetKPlate(0, 100, 300);
        SetKPlate(1, 4950, 5090);
        // Left K-plate: lines of 10 pixels at 150 and 150 + 20.
        Paint(scan, 150, 160, kDark);
        Paint(scan, 170, 180, kDark);
        const int last = (cameras - 1) * kCamera;
        Paint(scan, last + 5000, last + 5010, kDark);
        Paint(scan, last + 5020, last + 5030, kDark);
    }
    // A scale of 15 cells of 20 pixels between q and p (the dark edges
    // around it lie 5.5 mm and 4.9 mm beyond the cells).
    void Scale(CContScan& scan, int first, const std::vector<bool>& darkEven, bool right = false)
    {
        const double w = 600 / 25.4;
        const int S = first, P = first + 300;
        const int q = S - RoundToInt((right ? 4.9 : 5.5) * w), p = P + RoundToInt((right ? 5.5 : 4.9) * w);
        Paint(scan, q - 30, q + 1, kDark);
        Paint(scan, p, p + 30, kDark);
        for (int j = 0; j < 8; ++j)
            if (darkEven[static_cast<size_t>(j)])
                Paint(scan, S + 40 * j, S + 40 * j + 20, kDark);
    }
};

TEST_F(EndsTest, ScaleReadingsCountTheDarkEvenCells)
{
    struct Case {
        const char* what;
        std::vector<bool> dark;
        double reading;
    } cases[] = {
        {"AllEven", {true, true, true, true, true, true, true, true}, 8.0},
        {"OnlyReference", {true, false, false, false, false, false, false, false}, 1.0},
        {"Four", {true, true, true, true, false, false, false, false}, 4.0},
        {"NoReference", {false, true, true, false, false, false, false, false}, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CContScan scan(&m_s);
        Ends(scan, 5);
        // The dark edges at 1100 and 1646 lie outside v - 100 mm .. v - 80 mm.
        const double v = 3500.0;
        Scale(scan, 1230, c.dark);
        C3X x;
        x.m_X.m_dGroup_Center[0][X3_MIDDEL] = v;
        x.m_X.m_dGroup_Center[4][X3_MIDDEL] = 4 * kCamera + 2550.0;
        x.AnalyzeEndKPlates(scan);
        EXPECT_NEAR(x.m_dScaleReading[0], c.reading, 1e-9);
        // Both values of this call come from this reading.
        EXPECT_NEAR(x.m_maScaleOffset[0].GetMean(), 600 / 25.4 * (c.reading - 4) * 0.12, 1e-9);
    }
}

TEST_F(EndsTest, ReferenceCellsNeedMoreThanFortyLevels)
{
    for (int diff : {40, 41}) {
        SCOPED_TRACE(diff);
        CContScan scan(&m_s);
        Ends(scan, 5);
        const int S = 1230;
        Scale(scan, S, {false, false, false, false, false, false, false, false});
        Paint(scan, S, S + 20, static_cast<uint8_t>(kBright - diff));
        C3X x;
        x.m_X.m_dGroup_Center[0][X3_MIDDEL] = 3500;
        x.AnalyzeEndKPlates(scan);
        EXPECT_EQ(x.m_dScaleReading[0] >= 0, diff == 41);
        // A failed reading enters the average as -1.
        EXPECT_DOUBLE_EQ(x.m_maScaleReading[0].GetMean(), x.m_dScaleReading[0]);
    }
}

TEST_F(EndsTest, TheRightEndsReferenceIsCameraIndexFourWhateverTheCount)
{
    for (int cameras : {5, 6, 3}) {
        SCOPED_TRACE(cameras);
        CContScan scan(&m_s);
        Ends(scan, cameras);
        C3X x;
        for (int c = 0; c < 8; ++c)
            x.m_X.m_dGroup_Center[c][X3_MIDDEL] = 1000.0 * (c + 1);
        x.AnalyzeEndKPlates(scan);
        EXPECT_DOUBLE_EQ(x.m_maGroupCentre[1].GetMean(), 5000.0);
        EXPECT_DOUBLE_EQ(x.m_maGroupCentre[0].GetMean(), 1000.0);
    }
}

TEST_F(EndsTest, WalkStartsOutsideThePictureBecomePixelZeroOrHundred)
{
    CContScan scan(&m_s);
    Ends(scan, 5);
    C3X x;
    // Left end: v - 80 mm and v - 100 mm both left of the picture; the inner
    // walk from 100 meets no dark pixel and stops at 0.
    x.m_X.m_dGroup_Center[0][X3_MIDDEL] = 50;
    x.m_X.m_dGroup_Center[4][X3_MIDDEL] = 1e7;  // right end: both beyond the picture
    x.AnalyzeEndKPlates(scan);
    // Outer walk from 0 + 10 runs to the first K-plate line at 150; inner from 90 ends at 0.
    EXPECT_EQ(scan.m_bufferMarker[150], 1);
    EXPECT_EQ(scan.m_bufferMarker[0], 1);
    EXPECT_DOUBLE_EQ(x.m_maScaleCentre[0].GetMean(),
                     ((0 + RoundToInt(5.5 * 600 / 25.4)) + (150 - RoundToInt(4.9 * 600 / 25.4))) / 2);
}

TEST_F(EndsTest, LineDifferencesAndRepeatedCalls)
{
    CContScan scan(&m_s);
    Ends(scan, 5);
    // Red plane's second left line two pixels right: R2 > B2 turns the sign.
    for (int i = 170; i < 182; ++i)
        scan.m_pRed[static_cast<size_t>(i)] = i < 172 ? kBright : kDark;
    for (int i = 170; i < 182; ++i)
        scan.m_Pic.m_Buffer[3 * i] = scan.m_pRed[static_cast<size_t>(i)];
    // A right scale with three dark cells (the reference and the two before it).
    Scale(scan, 24916, {false, false, false, false, false, true, true, true}, true);
    C3X x;
    x.m_X.m_dGroup_Center[0][X3_MIDDEL] = 2550;
    x.m_X.m_dGroup_Center[4][X3_MIDDEL] = 4 * kCamera + 2550;
    x.m_dEndReference[0] = 3.0;
    x.m_dEndReference[1] = 3.0;
    x.AnalyzeEndKPlates(scan);
    EXPECT_NEAR(x.m_dScaleReading[1], 3.0, 1e-9);
    const double e = 600 * 0.86 / 25.4;
    EXPECT_NEAR(x.m_dEndLineDiff[0], -((174.5 - 154.5) - e), 1e-9);
    EXPECT_NEAR(x.m_dEndLineDiff[1], (25424.5 - 25404.5) - e, 1e-9);
    EXPECT_NEAR(x.m_maInnerLine[0].GetMean(), 174.5, 1e-9);
    // The right offsets took the previous call's -1 reading first.
    const double first = x.m_dEndResult[1];
    x.AnalyzeEndKPlates(scan);
    EXPECT_NE(x.m_dEndResult[1], first);
    EXPECT_EQ(scan.m_bufferMarker[RoundToInt(154.5)], 2);
}

TEST_F(EndsTest, NarrowOrMissingLinesStoreNothingAndKeepTheEndsValues)
{
    struct Case {
        const char* what;
        int width;  // of the first left line
        bool stored;
    } cases[] = {
        {"Narrow", 5, false},  // 0.225 mm at 600 dpi is 5.3 pixels
        {"Wide", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CContScan scan(&m_s);
        Ends(scan, 5);
        Paint(scan, 150, 160, kBright);
        Paint(scan, 170, 180, kBright);
        Paint(scan, 150, 150 + c.width, kDark);
        C3X x;
        x.m_dEndLineDiff[0] = 7.0;
        x.AnalyzeEndKPlates(scan);
        // Only one line at the left end: its difference stays.
        EXPECT_DOUBLE_EQ(x.m_dEndLineDiff[0], 7.0);
        EXPECT_DOUBLE_EQ(x.m_maEndLineDiff[0].GetMean(), 0.0);
        EXPECT_EQ(scan.m_bufferMarker[150 + c.width / 2] == 2, c.stored);
    }
}

TEST_F(EndsTest, PicturesThatAreNotRgbChangeNothing)
{
    SetResolution(600);
    SetCameras(5);
    CContScan scan(&m_s);
    MakeLine(scan, 600, {kCamera, kCamera, kCamera, kCamera, kCamera}, false, kBright);
    scan.SetMarker(10, 4);
    C3X x;
    x.AnalyzeEndKPlates(scan);
    EXPECT_EQ(scan.m_bufferMarker[10], 4);
    EXPECT_DOUBLE_EQ(x.m_dScaleReading[0], -1.0);
    EXPECT_DOUBLE_EQ(x.m_dEndResult[1], -1.0);
    EXPECT_EQ(x.m_ptrLayout, nullptr);
}

TEST_F(ZonesTest, PeakAndValleyAreTheUpperMedians)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int start, end;
        int error, peak, valley;
    } cases[] = {
        {{10, 20, 15, 30, 25}, 0, 5, 0, 30, 15},
        {{10, 20, 30, 40, 50}, 0, 5, ERROR_3X_FOCUS_NOT_FOUND, -7, -7},  // strictly rising: no peak
        {{50, 40, 30, 20, 10}, 0, 5, ERROR_3X_FOCUS_NOT_FOUND, -7, -7},  // a peak but no valley
        {{10, 20, 15, 30, 25}, 3, 4, ERROR_3X_FOCUS_NOT_FOUND, -7, -7},  // start >= end - 1
        {{10, 20, 15, 30, 25}, -1, 4, 0, -7, -7},                         // out of range: nothing
        {{10, 20, 15, 30, 25}, 0, 7, 0, -7, -7},
    };
    for (const Case& c : cases) {
        CContScan scan(&m_s);
        SetResolution(600);
        SetCameras(1);
        MakeLine(scan, 600, {static_cast<int>(c.bytes.size()) + 2}, true, 0);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            scan.m_pBlue[i] = c.bytes[i];
        C3X x;
        x.ReSet();
        int peak = -7, valley = -7;
        EXPECT_EQ(x.MeasurePeakValley(scan, 2, 2, 1, c.start, c.end, peak, valley), c.error) << c.start;
        EXPECT_EQ(x.m_eError[2][1], c.error);
        EXPECT_EQ(peak, c.peak);
        EXPECT_EQ(valley, c.valley);
    }
}

// A gap: bright ends, dark green between them, and in red and blue a
// pattern of period 4 (contrast 100).
class GapTest : public ZonesTest {
protected:
    void Gap(CContScan& scan, int dpi, int from, int to)
    {
        SetResolution(dpi);
        SetCameras(1);
        MakeLine(scan, dpi, {20000}, true, kBright);
        for (int i = from; i < to; ++i) {
            const uint8_t v = (i % 4) < 2 ? 150 : 50;
            scan.m_pRed[static_cast<size_t>(i)] = scan.m_pBlue[static_cast<size_t>(i)] = v;
            scan.m_pGreen[static_cast<size_t>(i)] = 40;
        }
    }
};

TEST_F(GapTest, WindowWidthsFollowTheResolution)
{
    struct Case {
        int dpi, t;
    } cases[] = {{300, 71}, {600, 143}, {1200, 286}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        CContScan scan(&m_s);
        // The right edge lands on the first window's start + 2t + 1.
        const int from = 2000, start = from - c.dpi / 4;
        Gap(scan, c.dpi, from, from + 2 * c.t + 2);
        const int end = from + 2 * c.t + 2 + c.dpi / 8;
        C3X x;
        x.ReSet();
        x.m_ContrastLine[0].assign(20000, 0);
        int mn = 0, mx = 0;
        x.MeasureGap(scan, 0, 0, start, end, mn, mx);
        EXPECT_EQ(scan.m_bufferMarker[static_cast<size_t>(from)], 1);
        EXPECT_EQ(scan.m_bufferMarker[static_cast<size_t>(from + 2 * c.t + 1)], 1);
        EXPECT_EQ(mn, 100);
        EXPECT_EQ(mx, 100);
        // The closing window [start + t, start + 2t] shares one pixel with the first.
        EXPECT_EQ(x.m_ContrastLine[0][static_cast<size_t>(from + 2 * c.t)], 100);
        EXPECT_EQ(x.m_ContrastLine[0][static_cast<size_t>(from + 2 * c.t + 1)], 0);
        EXPECT_EQ(x.m_ContrastLine[0][static_cast<size_t>(from - 1)], 0);
    }
}

TEST_F(GapTest, AWindowWithoutContrastChangesNothingAndAnAbsentLineIsNotPainted)
{
    CContScan scan(&m_s);
    Gap(scan, 600, 2000, 2400);
    // A flat stretch in red inside the gap: its window has no peak.
    for (int i = 2144; i < 2287; ++i)
        scan.m_pRed[static_cast<size_t>(i)] = 90;
    C3X x;
    x.ReSet();
    x.m_ContrastLine[0].assign(20000, 7);
    int mn = 0, mx = 0;
    x.MeasureGap(scan, 0, 0, 2000 - 150, 2400 + 75, mn, mx);
    EXPECT_EQ(mn, 100);
    EXPECT_EQ(mx, 100);
    EXPECT_EQ(x.m_ContrastLine[0][2200], 7);
    EXPECT_EQ(x.m_ContrastLine[0][2010], 100);
    // Blue has no contrast line: the values are still measured.
    mn = mx = -1;
    x.MeasureGap(scan, 0, 2, 2000 - 150, 2400 + 75, mn, mx);
    EXPECT_EQ(mn, 100);
    EXPECT_EQ(mx, 100);
    EXPECT_TRUE(x.m_ContrastLine[2].empty());
}

TEST_F(GapTest, GapsOfACameraWithAZoneNotFoundAreNotMeasured)
{
    CContScan scan(&m_s);
    Gap(scan, 600, 2000, 2400);
    C3X x;
    x.ReSet();
    x.m_iGapMin[0][0] = 11;
    x.SetError(ERROR_3X_X_NOT_FOUND, 0, 2);
    EXPECT_EQ(x.MeasureGaps(scan, 0, 0), 1);
    EXPECT_EQ(x.m_iGapMin[0][0], 11);
    EXPECT_EQ(scan.m_bufferMarker[2000], 0);
}

}  // namespace
}  // namespace camaligntest

// The camera width of the oscilloscopes: a camera whose middle X pattern was
// not found has no width, and its reference position stays unset; a camera
// outside the eight is refused before any array is read.
TEST(C3XCameraWidth, WithoutTheMiddlePatternNoWidthIsWritten)
{
    CScanner scanner;
    CContScan scan(&scanner);
    for (bool simple : {false, true}) {
        C3X x;
        x.m_bUseSimpleScanWidth = simple;
        EXPECT_FALSE(x.WriteCameraWidthCsv(scan, 2)) << simple;
        EXPECT_FALSE(x.m_bWidthValid[2]);
        EXPECT_EQ(x.m_dReferencePosition[2], -1.0);
        EXPECT_FALSE(x.WriteCameraWidthCsv(scan, 8));
        EXPECT_FALSE(x.WriteCameraWidthCsv(scan, -1));
    }
}
