// The live alignment on cameras that see a synthetic document shifted by
// known (fractional) rows, its parameters, kernels and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "data/line_mask.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/livematch/live_alignment.h"
#include "pipeline/livematch/live_match_stages.h"
#include "pipeline/processing/stage_rules.h"
#include "pipral_test_support.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using namespace pipral;
using LiveAlignment::CalcLiveAlignment;
using LiveAlignment::Matching;
using pipral::testing::CFakeScannerData;
using pipral::testing::CStageHarness;
using pipral::testing::ErrorOf;

namespace {

// The document: thin irregular stripes across the transport direction, a
// little structure along it. 8-bit scale.
double Document(double y, double x) {
    const double pi = 3.14159265358979;
    // The three periods, 5.3, 8.9 and 13.7 rows, share no small common multiple, so no shift of a
    // few rows brings the pattern back onto itself and a match has one clear answer. The sum stays
    // within 38 to 218; with the offset of up to 14 that Line adds, it peaks at 232, so the clamp
    // to 255 never flattens it.
    return 128.0 + 40.0 * std::sin(2 * pi * y / 5.3 + 0.05 * x) + 30.0 * std::sin(2 * pi * y / 8.9 + 0.11 * x) +
           20.0 * std::sin(2 * pi * y / 13.7 + 0.03 * x);
}
// A sheet: dark before row `edge`, bright from it on.
double Sheet(double y, double x, double edge) {
    // Apart from the single step at `edge` the sheet does not change from row to row, so that step
    // is the only thing that can reveal a lag between cameras. Values are 20 to 40 before it and
    // 200 to 220 after it.
    return (y < edge ? 30.0 : 210.0) + 10.0 * std::sin(0.2 * x);
}

// Describes one simulated scanner. `delay` has no default content and is indexed by camera, so a
// test must fill it with one entry per camera before building a rig.
struct Layout {
    int cameras = 2;
    int pixels = 120;  // per camera
    int overlap = 30;  // random pixels on each side of a seam
    // A positive delay means the camera sees a document row later: with 3.0, scan row 10 shows
    // document row 7. Negative and fractional values work as well, since the document is a
    // continuous function.
    std::vector<double> delay;  // rows camera c lags behind the document
    bool is16 = false;
    bool v2 = false;
    int dpi = 600;
};

// Couples a live alignment stage to a synthetic scanner: Line makes the input rows, the harness
// feeds them and collects what the stage puts out, and Out and Error compare that with the
// document. Setup must succeed before rows are fed.
class AlignRig {
public:
    // `calcMode` 0 leaves the stage as the first Init made it; another value triggers a second
    // Init that passes it on.
    explicit AlignRig(const Layout& l, int calcMode = 0)
        : L(l), data(l.pixels * l.cameras, l.cameras), stage(&g_PipralLog, nullptr, l.v2), h(stage, 1 << 16) {
        mask.SetNrModes(1);
        mask.SetNrCam(l.cameras);
        mask.ApplyModeByIndex(0);
        // Each seam s joins camera s and camera s + 1, so the overlap is entered on the right of
        // the one and on the left of the other. With an overlap of 0 nothing is entered, which is
        // how a test gets a scan without alignment.
        for (int s = 0; s + 1 < l.cameras; ++s)
            for (int k = 0; k < l.overlap; ++k) {
                mask.IncrNrRandomPixels(s, eRight);
                mask.IncrNrRandomPixels(s + 1, eLeft);
            }
        stage.SetNext(&h.end);
        // The 2 passed here does not become the calculation mode: BothSidesRealign expects
        // CalcMode() to be 0 after this call alone, and 2 only after the second Init below.
        stage.Init(&data, l.is16, l.is16, l.is16, 2, false, pipral::eRegular);
        if (calcMode != 0)  // a re-initialisation takes the framework's mode
            stage.Init(&data, l.is16, l.is16, l.is16, calcMode, true, pipral::eRegular);
    }
    // Returns the stage's own result, 0 on success. It can be called again on the same rig to
    // begin another scan, while the harness keeps its collected lines and its count of last
    // buffers.
    int Setup() {
        CImPar p;
        p.SetNrCam(L.cameras);
        p.colorsPerPixel = 3;
        // Bytes per sample; it has to agree with the layout that Line writes and Out reads.
        p.factor8Bit = L.is16 ? 2 : 1;
        p.dpi_x = p.requested_dpi_x = L.dpi;
        p.dpi_y = p.requested_dpi_y = L.dpi;
        p.perCameraLayout = true;
        for (int c = 0; c < L.cameras; ++c) p.SetPixelsPerCamera(c, L.pixels);
        return stage.SetupForScan(p, &mask);
    }
    // Neighbouring cameras share 2 * overlap columns. With 120 pixels and an overlap of 30 the
    // step is 60, so pixel 60 of camera 0 and pixel 0 of camera 1 both see document column 60.
    double DocX(int camera, int pixel) const { return camera * (L.pixels - 2 * L.overlap) + pixel; }
    // Row r of the scan as camera c sees it.
    template <typename Doc>
    std::vector<unsigned char> Line(int r, Doc doc) const {
        std::vector<unsigned char> bytes;
        for (int c = 0; c < L.cameras; ++c)
            for (int p = 0; p < L.pixels; ++p) {
                const double v = doc(r - L.delay[static_cast<size_t>(c)], DocX(c, p));
                for (int s = 0; s < 3; ++s) {
                    // The three samples of a pixel differ by a fixed 7 steps, so a mix-up of
                    // samples shows up in the values. Error relies on this offset when it compares
                    // sample 1.
                    const double w = std::clamp(v + 7 * s, 0.0, 255.0);
                    if (L.is16) {
                        // The 16-bit form is the 8-bit scale times 256, low byte first: 128.5
                        // becomes 32896, stored as 0x80, 0x80. The largest value, 255 * 256 =
                        // 65280, still fits.
                        const uint16_t x = static_cast<uint16_t>(std::lround(w * 256));
                        bytes.push_back(static_cast<unsigned char>(x & 0xFF));
                        bytes.push_back(static_cast<unsigned char>(x >> 8));
                    } else {
                        bytes.push_back(static_cast<unsigned char>(std::lround(w)));
                    }
                }
            }
        return bytes;
    }
    // Sample s of pixel p of camera c in output line k, on the 8-bit scale.
    double Out(size_t k, int c, int p, int s) const {
        // Index in samples, not bytes. Camera 1, pixel 2, sample 1 with 120 pixels gives (120 + 2)
        // * 3 + 1 = 367; a 16-bit line holds that sample in bytes 734 and 735.
        const size_t i = (static_cast<size_t>(c) * L.pixels + static_cast<size_t>(p)) * 3 + static_cast<size_t>(s);
        const auto& line = h.end.lines.at(k);
        if (!L.is16) return line.at(i);
        return (line.at(2 * i) | (line.at(2 * i + 1) << 8)) / 256.0;
    }
    // Mean absolute difference of camera c's output rows [from, to) from the
    // document as the reference camera (delay 0) sees it.
    template <typename Doc>
    double Error(int c, int from, int to, Doc doc) const {
        // The range must not be empty, because the mean would then be zero divided by zero. The +
        // 7 in the sum matches the offset Line gives to sample 1.
        double sum = 0;
        int n = 0;
        for (int k = from; k < to; ++k)
            for (int p = 0; p < L.pixels; ++p, ++n) sum += std::fabs(Out(static_cast<size_t>(k), c, p, 1) - std::clamp(doc(k, DocX(c, p)) + 7, 0.0, 255.0));
        return sum / n;
    }

    // The order of these members matters: they are constructed as declared, `data` is sized from
    // L, and `h` is handed `stage`, so each must come after what it uses.
    Layout L;
    CFakeScannerData data;
    CLineMask mask;
    CalcLiveAlignment stage;
    CStageHarness h;
};
}  // namespace

TEST(LiveAlignmentMatching, ParametersFollowTheResolution) {
    struct Case {
        int dpi;
        bool v2;
        int W, C, S, H, T;
    };
    // 1200 dpi expects the same numbers as 600 dpi, so the sizes stop growing there, while 300 dpi
    // gives about half. The second version differs from the first only in S, H and T.
    for (const Case c : {Case{600, false, 11, 50, 25, 51, 101}, Case{600, true, 11, 50, 53, 47, 73},
                         Case{1200, false, 11, 50, 25, 51, 101}, Case{300, false, 5, 25, 13, 25, 51},
                         Case{300, true, 5, 25, 27, 23, 37}}) {
        const auto p = Matching::Parameters(c.dpi, c.v2);
        EXPECT_EQ(p.W, c.W) << c.dpi;
        EXPECT_EQ(p.C, c.C) << c.dpi;
        EXPECT_EQ(p.S, c.S) << c.dpi;
        EXPECT_EQ(p.H, c.H) << c.dpi;
        EXPECT_EQ(p.T, c.T) << c.dpi;
    }
    EXPECT_EQ(Matching::Parameters(600, false).m, 24);
    // The expected W and C fit scaling from 600 dpi with the fraction dropped: 11 * 200 / 600 =
    // 3.67 gives 3, 50 * 200 / 600 = 16.67 gives 16, and 11 * 109 / 600 = 1.998 gives 1.
    EXPECT_EQ(Matching::Parameters(200, false).W, 3);
    EXPECT_EQ(Matching::Parameters(200, false).C, 16);
    EXPECT_EQ(Matching::Parameters(109, false).W, 1);
}

TEST(LiveAlignmentKernels, VectorFormsGiveThePlainResults) {
    // A fixed seed keeps the random rows the same from run to run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // The sizes mix very short rows, whole multiples of 16 bytes and rows with a remainder. 48
    // pixels of 3 samples are 144 bytes, exactly 9 * 16, while 50 pixels are 150 and leave 6 over.
    // The buffers are sized for 3 samples, so the 1-sample case fits too.
    for (int pixels : {1, 4, 5, 7, 48, 50}) {
        std::vector<uint8_t> l(static_cast<size_t>(pixels) * 3), r(l.size());
        for (auto& v : l) v = static_cast<uint8_t>(byte(gen));
        for (auto& v : r) v = static_cast<uint8_t>(byte(gen));
        for (int samples : {1, 3})
            EXPECT_EQ(LiveAlignment::RowCostVector(l.data(), r.data(), pixels, samples),
                      LiveAlignment::RowCostPlain(l.data(), r.data(), pixels, samples))
                << pixels << " " << samples;
    }
    for (size_t bytes : {16u, 18u, 33u, 48u, 250u}) {
        std::vector<std::vector<uint8_t>> rows(6, std::vector<uint8_t>(bytes));
        for (auto& row : rows)
            for (auto& v : row) v = static_cast<uint8_t>(byte(gen));
        // Extremes, so the clamps are reached.
        rows[2][0] = rows[3][0] = 255;
        rows[1][0] = rows[4][0] = 0;
        const uint8_t* p[6];
        for (int i = 0; i < 6; ++i) p[i] = rows[static_cast<size_t>(i)].data();
        for (float f : {0.0f, 0.125f, 0.5f, 0.7f, 0.99f})
            for (int kind : {4, 5}) {
                // Kind 5 works on two-byte samples, so the odd length 33 is run with kind 4 alone.
                if (kind == 5 && bytes % 2) continue;
                std::vector<uint8_t> a(bytes), b(bytes);
                LiveAlignment::InterpolateRange(kind, p, a.data(), bytes, f);
                LiveAlignment::InterpolateRangePlain(kind, p, b.data(), bytes, f);
                // The comparison is exact: a vector form that rounds differently by one step
                // fails.
                ASSERT_EQ(a, b) << kind << " " << bytes << " " << f;
            }
    }
    int32_t w[6];
    LiveAlignment::VectorWeights(0.3f, w);
    // 16384 is 2^14, the fixed-point form of 1.0. The rounded weights must still add up to exactly
    // that, or an area of even brightness would come out lighter or darker.
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3] + w[4] + w[5], 16384);
}

TEST(LiveAlignmentKernels, SixteenBitIntegerKindStaysBelowWhiteAndWholeRowsAreCopied) {
    std::vector<std::vector<uint16_t>> rows(6, std::vector<uint16_t>(8, 0));
    rows[2].assign(8, 65535);
    rows[3].assign(8, 65535);
    const uint8_t* p[6];
    for (int i = 0; i < 6; ++i) p[i] = reinterpret_cast<const uint8_t*>(rows[static_cast<size_t>(i)].data());
    std::vector<uint16_t> out(8);
    LiveAlignment::InterpolateRange(3, p, reinterpret_cast<uint8_t*>(out.data()), 16, 0.5f);
    // 65280 is 255 * 256. Even with both middle rows at 65535, the integer kind ends there and not
    // at 65535.
    for (uint16_t v : out) EXPECT_EQ(v, 65280);
    // Row 2 is the row at fraction 0. Row 3 stays at 65535, so the slightest share of it would
    // show in the result, and 1234 is no multiple of 256, so a lost low byte would show as well.
    rows[2].assign(8, 1234);
    for (int kind : {3, 5}) {
        LiveAlignment::InterpolateRange(kind, p, reinterpret_cast<uint8_t*>(out.data()), 16, 0.0f);
        for (uint16_t v : out) EXPECT_EQ(v, 1234) << kind;
    }
}

// Camera 1 lags three rows: LA_v1 at 600 dpi puts the profile minimum at
// index 15, finds 3.0 and the output realigns.
TEST(LiveAlignmentStage, FirstVersionFindsThreeRowsAndRealigns) {
    Layout l;
    l.delay = {0.0, 3.0};
    AlignRig rig(l);
    ASSERT_EQ(rig.Setup(), 0);
    EXPECT_FALSE(rig.stage.NoAlignment());
    constexpr int kRows = 520;
    int profileMin = -1;
    for (int r = 0; r < kRows; ++r) {
        rig.h.Feed(rig.Line(r, Document));
        // Nothing is out after row 217, then 110 rows appear at once. As 219 rows are in by now,
        // 109 are still held back, and Finish has to bring out what remains at the end.
        if (r == 218) {
            EXPECT_EQ(rig.stage.Phase(), 2) << "phase 1 starts when row 218 is stored";
            EXPECT_EQ(rig.h.end.lines.size(), 110u);
            const auto& P = rig.stage.matching.Profile(0);
            profileMin = static_cast<int>(std::min_element(P.begin(), P.end()) - P.begin());
        }
        if (r == 217) {
            EXPECT_TRUE(rig.h.end.lines.empty());
        }
    }
    EXPECT_EQ(profileMin, 15);
    // The entry before SmoothingRow() is the newest one read here. The shift checks below go
    // another 20 rows back.
    const int smoothed = rig.stage.matching.SmoothingRow() - 1;
    EXPECT_NEAR(rig.stage.matching.Smoothed(smoothed, 0), 3.0f, 1e-3);
    EXPECT_NEAR(rig.stage.CameraShift(1, smoothed - 20), 3.0f, 1e-3);
    EXPECT_EQ(rig.stage.CameraShift(0, smoothed - 20), 0.0f);
    rig.h.Finish();
    ASSERT_EQ(rig.h.end.lines.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(rig.h.end.lastBuffers, 1);
    // Reference camera unchanged, camera 1 realigned once the start ramp is over.
    EXPECT_LT(rig.Error(0, 0, kRows, Document), 0.6);
    // Rows 0 to 114 and 405 to 519 are left out because the shift is faded in and out there.
    // Rounding to 8 bits alone can cost up to 0.5 per sample, so the bound leaves little room for
    // a wrong shift.
    EXPECT_LT(rig.Error(1, 115, kRows - 115, Document), 0.6);
    // Without the alignment camera 1 would be far off.
    double off = 0;
    // A control on the test pattern itself: if a three-row lag changed the picture only slightly,
    // the small errors above would prove nothing.
    for (int p = 0; p < l.pixels; ++p)
        off += std::fabs(Document(200 - 3, rig.DocX(1, p)) - Document(200, rig.DocX(1, p)));
    EXPECT_GT(off / l.pixels, 10.0);
}

// Three cameras, the middle one the reference; fractional lags on both sides,
// 16-bit samples, with the vector kinds and with the plain kinds.
class LiveAlignmentFractional : public ::testing::TestWithParam<int> {};

TEST_P(LiveAlignmentFractional, BothSidesRealign) {
    Layout l;
    l.cameras = 3;
    // Camera 0 runs ahead of the reference and camera 2 behind it, so shifts of both signs are
    // covered, and the half rows force real interpolation.
    l.delay = {-1.5, 0.0, 2.5};
    l.is16 = true;
    AlignRig rig(l, GetParam());
    EXPECT_EQ(rig.stage.CalcMode(), GetParam());
    ASSERT_EQ(rig.Setup(), 0);
    constexpr int kRows = 480;
    for (int r = 0; r < kRows; ++r) rig.h.Feed(rig.Line(r, Document));
    // For 16-bit samples, mode 0 leads to kind 3 and mode 2 to kind 5, the two kinds the kernel
    // tests also run directly.
    EXPECT_EQ(rig.stage.Kind(), GetParam() == 0 ? 3 : 5);
    const int row = rig.stage.matching.SmoothingRow() - 30;
    // A seam's value is the delay of its right camera minus that of its left: 0 - (-1.5) = 1.5 at
    // seam 0 and 2.5 - 0 = 2.5 at seam 1. Camera 0 lies left of the reference, so its own shift
    // takes the opposite sign, -1.5.
    EXPECT_NEAR(rig.stage.matching.Smoothed(row, 0), 1.5f, 0.13f);
    EXPECT_NEAR(rig.stage.matching.Smoothed(row, 1), 2.5f, 0.13f);
    EXPECT_NEAR(rig.stage.CameraShift(0, row), -1.5f, 0.13f);
    rig.h.Finish();
    ASSERT_EQ(rig.h.end.lines.size(), static_cast<size_t>(kRows));
    for (int c = 0; c < 3; ++c) EXPECT_LT(rig.Error(c, 115, kRows - 115, Document), 1.5) << c;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LiveAlignmentFractional, ::testing::Values(0, 2));

TEST(LiveAlignmentStage, SecondVersionAlignsTheLeadingEdge) {
    Layout l;
    l.delay = {0.0, 3.0};
    l.v2 = true;
    AlignRig rig(l);
    ASSERT_EQ(rig.Setup(), 0);
    constexpr int kRows = 500, kEdge = 300;
    auto sheet = [](double y, double x) { return Sheet(y, x, kEdge); };
    float best = 0.0f;
    for (int r = 0; r < kRows; ++r) {
        rig.h.Feed(rig.Line(r, sheet));
        const int row = rig.stage.matching.SmoothingRow() - 1;
        // The largest value over the whole scan is kept, since the edge is the sole place where a
        // shift can be measured. Until something has been smoothed the row is -1 and must not be
        // read.
        if (row >= 0) best = std::max(best, rig.stage.matching.Smoothed(row, 0));
    }
    EXPECT_NEAR(best, 3.0f, 0.3f);
    rig.h.Finish();
    ASSERT_EQ(rig.h.end.lines.size(), static_cast<size_t>(kRows));
    // Camera 1's edge comes out where camera 0's is.
    for (int p = 10; p < l.pixels; p += 20) {
        // Dark samples lie between 27 and 47 and bright ones between 207 and 227. Unaligned,
        // camera 1 would show the edge at row 303, so row 302 would still be dark and the second
        // check would fail.
        EXPECT_LT(rig.Out(kEdge - 3, 1, p, 1), 60.0) << p;
        EXPECT_GT(rig.Out(kEdge + 2, 1, p, 1), 180.0) << p;
    }
}

TEST(LiveAlignmentStage, WorkersGiveTheSequentialResult) {
    Layout l;
    l.cameras = 3;
    l.delay = {1.0, 0.0, -2.0};
    std::vector<std::vector<unsigned char>> results[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
        // Declared before the rig so that the settings are in place when the stage is built and
        // set up, and outlive it.
        pipral::testing::IniFile ini(parallel ? "[PARALLEL]\nPARALLEL_LA=1\nPARALLEL_LA_MATCH=1\n"
                                              : "[PARALLEL]\nPARALLEL_LA=0\nPARALLEL_LA_MATCH=0\n");
        AlignRig rig(l);
        ASSERT_EQ(rig.Setup(), 0);
        EXPECT_EQ(rig.stage.matching.WorkersStarted(), parallel == 1);
        for (int r = 0; r < 300; ++r) rig.h.Feed(rig.Line(r, Document));
        rig.h.Finish();
        results[parallel] = rig.h.end.lines;
    }
    ASSERT_EQ(results[0].size(), 300u);
    // Byte for byte: sharing the work among threads must not change a single sample.
    EXPECT_EQ(results[0], results[1]);
}

TEST(LiveAlignmentStage, ScansWithoutAlignmentOrCutShortLoseNoRow) {
    {
        // No overlap at the seam: every row passes as it came, one out per row in.
        Layout l;
        l.overlap = 0;
        l.delay = {0.0, 3.0};
        AlignRig rig(l);
        ASSERT_EQ(rig.Setup(), 0);
        EXPECT_TRUE(rig.stage.NoAlignment());
        std::vector<std::vector<unsigned char>> in;
        for (int r = 0; r < 20; ++r) {
            in.push_back(rig.Line(r, Document));
            rig.h.Feed(in.back());
            // Checked after every row, so a stage that held rows back and released them at the end
            // would fail, even with the right total.
            EXPECT_EQ(rig.h.end.lines.size(), static_cast<size_t>(r + 1));
        }
        rig.h.Finish();
        EXPECT_EQ(rig.h.end.lines, in);
        EXPECT_EQ(rig.h.end.lastBuffers, 1);
    }
    {
        // The scan ends while the stage is still filling: the stored rows go
        // out unshifted, then the end of the scan.
        Layout l;
        l.delay = {0.0, 3.0};
        AlignRig rig(l);
        ASSERT_EQ(rig.Setup(), 0);
        std::vector<std::vector<unsigned char>> in;
        // 50 rows are well short of the 219 after which the stage begins to put rows out, hence
        // the empty output before Finish.
        for (int r = 0; r < 50; ++r) {
            in.push_back(rig.Line(r, Document));
            rig.h.Feed(in.back());
        }
        EXPECT_TRUE(rig.h.end.lines.empty());
        rig.h.Finish();
        EXPECT_EQ(rig.h.end.lines, in);
        EXPECT_EQ(rig.h.end.lastBuffers, 1);
        // A scan of no line at all still ends.
        ASSERT_EQ(rig.Setup(), 0);
        rig.h.Finish();
        // The harness counts on from the first scan, so 2 means that the empty scan sent exactly
        // one end of its own.
        EXPECT_EQ(rig.h.end.lastBuffers, 2);
    }
}

TEST(LiveAlignmentStage, BadInputIsRefusedWithItsText) {
    Layout l;
    l.delay = {0.0, 0.0};
    AlignRig rig(l);
    // Rows longer than the stores were made for.
    CImPar p;
    p.SetNrCam(2);
    p.colorsPerPixel = 3;
    p.factor8Bit = 1;
    p.dpi_x = p.dpi_y = 600;
    p.perCameraLayout = true;
    // The rig was built for 2 * 120 = 240 pixels per row; 121 + 120 = 241 is one too many.
    p.SetPixelsPerCamera(0, l.pixels + 1);
    p.SetPixelsPerCamera(1, l.pixels);
    EXPECT_EQ(ErrorOf([&] { rig.stage.SetupForScan(p, &rig.mask); }),
              "Current row length can not exceed MaxRowLength");
    // The refused set-up must leave the stage usable. This successful one also starts the matching
    // and the row alignment, which is why the two direct calls below are refused as second starts.
    ASSERT_EQ(rig.Setup(), 0);
    EXPECT_EQ(ErrorOf([&] { rig.stage.matching.InitParallelMatching(); }),
              "LiveAlignment->CalcLiveAlignment->matching.InitParallelMatching() failed! - only one initalization "
              "allowed");
    EXPECT_EQ(ErrorOf([&] { rig.stage.rowAlignment.InitializeParallelProcessing(2, &g_PipralLog); }),
              "LiveAlignment->CalcLiveAlignment->rowAlignment.InitializeParallelProcessing() failed! - only one "
              "initalization allowed");
    CFakeScannerData data(240, 2);
    CalcLiveAlignment grow(&g_PipralLog, nullptr, false);
    // The three depth flags disagree here, whereas the rig passes the same value for all of them.
    // Init itself refuses this, before any scan is set up.
    EXPECT_EQ(ErrorOf([&] { grow.Init(&data, false, false, true, 0, false, pipral::eRegular); }),
              "No up/downgrade 8/16 Bit modes done by CCalcStitch");
}

TEST(LiveMatchStages, RegisteredForTheirKinds) {
    // The creators are kept outside the test, so the list is emptied first to find just what the
    // call below registers, and again at the end to leave nothing for later tests.
    ClearStageCreators();
    RegisterLiveMatchStages();
    CFakeScannerData data(240, 2);
    const std::map<int, std::string> labels = {
        {::eLA_v1, "CalcLiveAlignment:"}, {::eLA_v2, "CalcLiveAlignment:"}, {::eCM, "CCalcColorMatch:"}};
    for (const auto& [kind, label] : labels) {
        const tStageCreator* creator = FindStageCreator(kind);
        ASSERT_NE(creator, nullptr) << kind;
        tStageSettings s;
        s.kind = kind;
        s.variant = kind == ::eLA_v2 ? 2 : 1;
        s.data = &data;
        s.log = &g_PipralLog;
        // The creator returns a bare pointer that the caller owns. Both alignment kinds share one
        // label, so GetType() is what tells them apart.
        std::unique_ptr<CCalculation> stage((*creator)(s));
        EXPECT_EQ(stage->GetType(), kind);
        EXPECT_EQ(stage->StateLabel(), label);
    }
    ClearStageCreators();
}

TEST(LiveAlignmentStage, DiagnosticFilesOnlyWhenAskedFor) {
    const std::string base = GetPipralDataFolder() + "/Pipral/LA_8";
    std::error_code ec;
    Layout l;
    l.cameras = 3;
    l.delay = {0.0, 0.0, 1.0};
    for (int on = 0; on < 2; ++on) {
        // A file left by an earlier run would spoil the check that none is written in the first
        // pass. The error code keeps a missing file from throwing.
        std::filesystem::remove(base + ".tif", ec);
        std::filesystem::remove(base + ".txt", ec);
        // Held by pointer so that the setting exists in the second pass alone, and declared
        // outside the `if` so that it lasts longer than the rig.
        std::unique_ptr<pipral::testing::IniFile> ini;
        if (on) ini = std::make_unique<pipral::testing::IniFile>("[LOGGING]\nLOG_LIVE_ALIGNMENT=1\n");
        AlignRig rig(l);
        ASSERT_EQ(rig.Setup(), 0);
        for (int r = 0; r < 240; ++r) rig.h.Feed(rig.Line(r, Document));
        rig.h.Finish();
        EXPECT_EQ(rig.h.end.lines.size(), 240u);
        // The rig is still alive here, so the files must be there once the scan has ended, not
        // just when the stage is destroyed.
        EXPECT_EQ(std::filesystem::exists(base + ".tif"), on == 1);
        EXPECT_EQ(std::filesystem::exists(base + ".txt"), on == 1);
        if (!on) continue;
        EXPECT_GT(std::filesystem::file_size(base + ".tif", ec), 0u);
        std::ifstream in(base + ".txt");
        std::string line;
        int rows = 0;
        while (std::getline(in, line)) {
            ++rows;
            EXPECT_NE(line.find("\t|\t"), std::string::npos);
        }
        // One row per matched row: from row 34 (search start valid) to the last.
        EXPECT_EQ(rows, 240 - 34);
    }
}

TEST(LiveAlignmentStage, ALineInTheLastBufferGoesOutToo) {
    Layout l;
    l.delay = {0.0, 3.0};
    AlignRig rig(l);
    ASSERT_EQ(rig.Setup(), 0);
    for (int r = 0; r < 259; ++r) rig.h.Feed(rig.Line(r, Document));
    auto last = rig.Line(259, Document);
    tBuffer b{};
    b.pData = last.data();
    b.lBufferSize = b.lNrUsed = static_cast<int32_t>(last.size());
    // Data and end mark arrive in one buffer, whereas Feed and Finish deliver them separately. The
    // row must be taken in before the stage empties its stores, or 259 rows would come out instead
    // of 260.
    b.bLastBuffer = true;
    b.ScanStartSeconds = -1.0;
    rig.stage.Process(&b);
    ASSERT_EQ(rig.h.end.lines.size(), 260u);
    EXPECT_EQ(rig.h.end.lastBuffers, 1);
    // The last row is the stored last line (the end ramp has faded the shift).
    EXPECT_EQ(rig.h.end.lines.back(), last);
}
