// Each stage driven alone through the harness, and a three-camera chart
// through camera delay, overlap removal and stitching.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "data/line_mask.h"
#include "models/conf_types.h"
#include "pipeline/cfc/cfc.h"
#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/buffers/buffer_system.h"
#include "pipeline/processing/processor.h"
#include "pipeline/stages/stages.h"
#include "pipral_test_support.h"
#include "processor_run.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using namespace pipral::stages;
using namespace pipral;
using pipral::CImPar;
using pipral::CLineMask;
using pipral::testing::CameraImPar;
using pipral::testing::CFakeScannerData;
using pipral::testing::CStageHarness;
using pipral::testing::ErrorOf;
using pipral::testing::Bytes16;
using pipral::testing::RunOnProcessors;
using pipral::testing::tProcessorRun;

namespace {
// ErrorOf gives "" when nothing is raised, and a non-empty part is not found in "", so a check of
// the form Contains(ErrorOf(...), "text") fails both for a wrong message and for a missing error.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 16-bit colour line of cameras with `pixels` each; sample = tag(camera, pixel, sample).
template <typename F>
std::vector<uint16_t> Line16(int cameras, int pixels, F tag) {
    // Samples run camera by camera, pixels interleaved: sample s of pixel p of camera c lies at (c
    // * pixels + p) * 3 + s. With 10 pixels per camera, camera 2 starts at sample 60. The tests
    // index their output lines by this order. A tag above 65535 wraps in the cast.
    std::vector<uint16_t> v;
    for (int c = 0; c < cameras; ++c)
        for (int p = 0; p < pixels; ++p)
            for (int s = 0; s < 3; ++s) v.push_back(static_cast<uint16_t>(tag(c, p, s)));
    return v;
}
}  // namespace

// The fed value carries its own origin: thousands are the input line, hundreds the camera, the
// rest pixel and sample. One sample of an output line therefore tells which input line the stage
// took for that camera.
TEST(CamDelayStage, HoldsEveryCameraBackByItsDelay) {
    CFakeScannerData data(30, 3);
    data.SetCameraCoarseDelay(0, 0);
    data.SetCameraCoarseDelay(1, 12);  // 6 lines at 300 dpi
    data.SetCameraCoarseDelay(2, 26);  // 13 lines
    CCalcCamDelay stage(&g_PipralLog, eCD, nullptr);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({10, 10, 10}, 3, true, 600, 300, 40);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.MaxCurrentDelay(), 13);
    // An output line needs input from the most delayed camera's ring, so the 40 lines announced
    // lose the largest delay: 40 - 13 = 27.
    EXPECT_EQ(stage.OutputParameters().height, 27);
    const int want[] = {0, 6, 13};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(stage.CamDelayData()[c].m_DelayCurrentRes, want[c]);
    // 26 halves to exactly 13 lines at 300 dpi, so no fraction of a line is left over.
    EXPECT_NEAR(stage.CamDelayData()[2].NotHonouredDelay, 0.0, 1e-9);
    for (int n = 0; n < 20; ++n) h.FeedSamples(Line16(3, 10, [n](int c, int px, int s) { return n * 1000 + c * 100 + px * 3 + s; }));
    ASSERT_EQ(h.end.lines.size(), 7u);  // the first 13 lines fill the rings
    for (size_t k = 0; k < h.end.lines.size(); ++k) {
        const auto out = h.Samples<uint16_t>(k);
        const int n = static_cast<int>(k) + 13;  // input line that completes output line k
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[static_cast<size_t>(c) * 30], (n - want[c]) * 1000 + c * 100) << k << "/" << c;
    }
    // Finish sends a last buffer with no bytes in use. The collecting end stores a line only for a
    // buffer that has some, so here just the count of last buffers is of interest.
    h.Finish();
    EXPECT_EQ(h.end.lastBuffers, 1);
}

// The two lines fed are constant, 1 and 255, so that an output sample shows at once which line it
// came from and how it was widened.
TEST(CamDelayStage, EightBitInputWidensToSixteenBitOutput) {
    CFakeScannerData data(4, 2);
    data.SetCameraCoarseDelay(1, 2);  // one line at 300 dpi
    CCalcCamDelay stage(&g_PipralLog, eCD2, nullptr, 1);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, true, true, 0, false, pipral::eRegular);  // the line buffer sized for 16 bits
    EXPECT_TRUE(stage.Widens());
    CImPar p = CameraImPar({2, 2}, 3, false, 600, 300);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    // Two cameras of 2 pixels with 3 colours are 12 samples; at two bytes they take 24 bytes,
    // twice what is fed per line.
    EXPECT_EQ(stage.OutputParameters().bytesPerLine, 24);
    // This line fills the one-line ring of camera 1 and brings no output. The next one completes
    // the first output line.
    h.Feed(std::vector<unsigned char>(12, 1));
    h.Feed(std::vector<unsigned char>(12, 255));
    ASSERT_EQ(h.end.lines.size(), 1u);
    const auto out = h.Samples<uint16_t>(0);
    ASSERT_EQ(out.size(), 12u);
    // Widening multiplies by 256, so the brightest byte becomes 65280 and not 65535.
    EXPECT_EQ(out[0], 255 * 256);  // camera 0: no delay, this line
    // Sample 6 is the first of camera 1 (2 pixels of 3 samples before it). It carries the 1 of the
    // first line, widened to 256.
    EXPECT_EQ(out[6], 256);        // camera 1: the line before
}

TEST(CamDelayStage, OnAProcessorDelaysTheLineWhereItIsAndGivesTheSameLines) {
    // Cameras without delay stay where they are, the delayed ones change
    // places with their rings' lines: the same lines as with copies. 8 and
    // 16 bits, 24 lines through delays of 0, 6 and 13 lines (the first 13
    // fill the rings).
    for (bool sixteen : {true, false}) {
        CFakeScannerData data(30, 3);
        data.SetCameraCoarseDelay(1, 12);
        data.SetCameraCoarseDelay(2, 26);
        std::vector<std::vector<unsigned char>> lines;
        for (int n = 0; n < 24; ++n) {
            const auto line = Line16(3, 10, [n](int c, int px, int s) { return n * 1000 + c * 100 + px * 3 + s; });
            if (sixteen) {
                lines.push_back(Bytes16(line));
            } else {
                lines.emplace_back();
                // The cast keeps the low byte. From one line to the next a sample grows by 7000,
                // which is 88 modulo 256, and that pattern repeats after 32 lines. Within the 24
                // lines here a sample thus differs from line to line, and a wrong delay shows in 8
                // bits too.
                for (uint16_t v : line) lines.back().push_back(static_cast<unsigned char>(v * 7));
            }
        }
        // Run 0 is made without the exchange of memory and run 1 with it. The checks below use
        // these positions.
        std::vector<tProcessorRun> runs;
        for (bool exchange : {false, true})
            runs.push_back(RunOnProcessors(
                {new CCalcCamDelay(&g_PipralLog, eCD, nullptr)},
                [&](CCalculation& s) { s.Init(&data, sixteen, sixteen, sixteen, 2, false, pipral::eRegular); },
                CameraImPar({10, 10, 10}, 3, sixteen, 600, 300, 40), nullptr, lines,
                static_cast<int>(lines[0].size()) + 32, exchange));
        SCOPED_TRACE(sixteen);
        // 24 lines less the 13 that fill the rings.
        ASSERT_EQ(runs[0].lines.size(), 11u);
        EXPECT_EQ(runs[1].lines, runs[0].lines);
        // Equal lines alone would also come from two copying runs. These two checks make sure that
        // run 0 copied and run 1 did move memory, so that the comparison above is one of both ways
        // of working.
        EXPECT_FALSE(runs[0].moved);
        EXPECT_TRUE(runs[1].moved);
        for (const auto& r : runs) EXPECT_TRUE(r.ownBlocksBack);
        // Output line k: camera c from input line k + 13 - its delay.
        const int delay[] = {0, 6, 13};
        const size_t sample = sixteen ? 2 : 1;
        for (size_t k = 0; k < runs[1].lines.size(); ++k)
            for (int c = 0; c < 3; ++c) {
                const int n = static_cast<int>(k) + 13 - delay[c];
                // A byte offset: 30 samples per camera, of one or two bytes. The whole stretch of
                // the camera is compared, not its first sample, because an exchange of memory
                // could go wrong at either end of it.
                const size_t at = static_cast<size_t>(c) * 30 * sample;
                EXPECT_EQ(std::vector<unsigned char>(runs[1].lines[k].begin() + static_cast<long>(at),
                                                     runs[1].lines[k].begin() + static_cast<long>(at + 30 * sample)),
                          std::vector<unsigned char>(lines[static_cast<size_t>(n)].begin() + static_cast<long>(at),
                                                     lines[static_cast<size_t>(n)].begin() + static_cast<long>(at + 30 * sample)))
                    << "line " << k << " camera " << c;
            }
    }
}

// The refusals come at two moments: a delay above the ring capacity and a change from 16 to 8 bits
// are raised by Init, while a stage that was initialised without rings raises its error when the
// scan is set up.
TEST(CamDelayStage, RefusesDelaysItHasNoRoomForAndDowngrades) {
    CFakeScannerData data(4, 2);
    data.SetCameraCoarseDelay(1, 400);  // above the 128-line capacity
    CCalcCamDelay high(&g_PipralLog, eCD, nullptr);
    EXPECT_TRUE(Contains(ErrorOf([&] { high.Init(&data, true, true, true, 0, false, pipral::eRegular); }),
                         "Camera delay values are too high!"));
    CFakeScannerData small(4, 2);
    small.SetCameraCoarseDelay(1, 2);
    CCalcCamDelay zero(&g_PipralLog, eCD, nullptr);
    zero.Init(&small, true, true, true, 0, false, pipral::eZero);  // no rings at all
    CImPar p = CameraImPar({2, 2}, 3, true, 600, 300);
    // A delay of 2 is one line at 300 dpi, and without rings even that one line has no room. Init
    // accepted the same scanner data.
    EXPECT_TRUE(Contains(ErrorOf([&] { zero.SetupForScan(p, nullptr); }), "Camera delay values are too high!"));
    CCalcCamDelay down(&g_PipralLog, eCD, nullptr);
    // The first of the three flags is the depth of the input and the third that of the output, so
    // true, true, false asks for 16 bits in and 8 bits out.
    EXPECT_TRUE(Contains(ErrorOf([&] { down.Init(&small, true, true, false, 0, false, pipral::eRegular); }),
                         "No downgrade 16/8 Bit modes done by CCalcCamDelay"));
}

// Each pixel holds its own position, so the first and last values that come out are the positions
// at which the line was cut.
TEST(RemoveOverlapStage, CutsTheLineMasksRandomPixels) {
    CFakeScannerData data(20, 1);
    CLineMask mask;
    mask.SetNrModes(1);
    mask.SetNrCam(1);
    mask.ApplyModeByIndex(0);
    // A call raises the count by one, hence the loops: 3 pixels on the left and 2 on the right.
    for (int k = 0; k < 3; ++k) mask.IncrNrRandomPixels(0, eLeft);
    for (int k = 0; k < 2; ++k) mask.IncrNrRandomPixels(0, eRight);
    CCalcRemoveOverlap stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, false, false, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({20}, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    // 20 pixels less 3 on the left and 2 on the right.
    EXPECT_EQ(stage.OutputParameters().actualPixelsPerLine, 15);
    std::vector<unsigned char> line(20);
    for (int i = 0; i < 20; ++i) line[i] = static_cast<unsigned char>(i);
    h.Feed(line);
    ASSERT_EQ(h.end.lines.size(), 1u);
    ASSERT_EQ(h.end.lines[0].size(), 15u);
    EXPECT_EQ(h.end.lines[0].front(), 3);
    // With two pixels gone from the right, 19 and 18, the line ends at 17.
    EXPECT_EQ(h.end.lines[0].back(), 17);
    CImPar real = CameraImPar({20}, 1, false);
    real.outputType = pipral::eRealPixels;
    // The same stage and mask have just worked with the default output type, so it is the type
    // alone that makes the set-up raise its error.
    EXPECT_TRUE(Contains(ErrorOf([&] { stage.SetupForScan(real, &mask); }),
                         "Unhandled: m_ImParsInput.outputType == eRealPixels in CCalcRemoveOverlap"));
}

// An odd stitch value can't be shared evenly: the left camera of the seam gives up the extra pixel
// on its right side (3), the right camera 2 on its left. Together they are the stitch value, and
// 20 - 5 leaves 15 pixels.
TEST(StitchStage, StitchValueFiveCutsThreeAndTwo) {
    CFakeScannerData data(20, 2);
    data.SetCameraLiveStitch(0, 5.0);
    CCalcStitch stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, false, false, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({10, 10}, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.Cuts()[0].right, 3);
    EXPECT_EQ(stage.Cuts()[1].left, 2);
    EXPECT_EQ(stage.OutputParameters().actualPixelsPerLine, 15);
    // Init was asked for mode 2. The stage reports the mode it really uses.
    EXPECT_EQ(stage.CalcMode(), 0);  // no vector form
    CImPar total = CameraImPar({10, 10}, 1, false);
    total.outputType = pipral::eTotalPixels;
    // The counterpart of the overlap stage: that one refuses eRealPixels, this one eTotalPixels.
    EXPECT_TRUE(Contains(ErrorOf([&] { stage.SetupForScan(total, nullptr); }),
                         "Unhandled: m_ImParsInput.outputType == eTotalPixels in STITCH"));
}

// On a processor the join is written over the line that brought it: the
// same lines as the copy, cross-faded or cut, 8 and 16 bits.
TEST(StitchStage, OnAProcessorJoinsTheLineWhereItIs) {
    for (bool is16 : {false, true})
        for (bool blurred : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "16-bit " << is16 << " blurred " << blurred);
            // One seam has an odd stitch value (5) and one an even value (8), so both ways of
            // sharing a cut between two cameras are met in one line.
            CFakeScannerData data(120, 3);
            data.SetCameraLiveStitch(0, 5.0);
            data.SetCameraLiveStitch(1, 8.0);
            const CImPar p = CameraImPar({40, 40, 40}, 3, is16);
            // Fixed seeds make a failing run repeatable; the cut and the cross-fade get different
            // lines.
            std::mt19937 rng(blurred ? 3 : 4);
            std::vector<std::vector<unsigned char>> lines(6, std::vector<unsigned char>(120 * 3 * (is16 ? 2 : 1)));
            for (auto& line : lines)
                for (auto& b : line) b = static_cast<unsigned char>(rng());
            pipral::testing::ExpectTheSameLinesWhereTheLineMovesOn(
                [blurred]() -> CCalculation* {
                    // A new stage is made at each call, so a run does not start with what an
                    // earlier one left in its stage.
                    if (blurred) return new CCalcBlurredStitch(&g_PipralLog);
                    return new CCalcStitch(&g_PipralLog);
                },
                [&](CCalculation& s) { s.Init(&data, is16, is16, is16, 2, false, pipral::eRegular); }, p, nullptr,
                lines);
        }
}

// Document sample at row r, column x.
static uint16_t Chart(int r, int x, int s) { return static_cast<uint16_t>((r * 1031 + x * 257 + s * 4099) & 0xFFFF); }

// Neighbouring cameras share 6 chart columns (14-19 and 28-33). At each seam one random pixel per
// side and a stitch value of 4 take away these 6, so 60 pixels become 60 - 2 * 6 = 48 and each
// chart column is left once.
TEST(StageChain, ThreeCameraChartComesOutWhole) {
    // Cameras of 20 pixels see columns 0-19, 14-33 and 28-47; one random pixel
    // at each inner end; stitch values 4; delays 0, 6 and 13 lines.
    CFakeScannerData data(60, 3);
    data.SetCameraCoarseDelay(1, 12);
    data.SetCameraCoarseDelay(2, 26);
    data.SetCameraLiveStitch(0, 4.0);
    data.SetCameraLiveStitch(1, 4.0);
    CLineMask mask;
    mask.SetNrModes(1);
    mask.SetNrCam(3);
    mask.ApplyModeByIndex(0);
    mask.IncrNrRandomPixels(0, eRight);
    mask.IncrNrRandomPixels(1, eLeft);
    mask.IncrNrRandomPixels(1, eRight);
    mask.IncrNrRandomPixels(2, eLeft);
    CCalcCamDelay delay(&g_PipralLog, eCD, nullptr);
    CCalcRemoveOverlap overlap(&g_PipralLog);
    CCalcBlurredStitch stitch(&g_PipralLog);
    for (CCalculation* s : std::initializer_list<CCalculation*>{&delay, &overlap, &stitch})
        s->Init(&data, true, true, true, 2, false, pipral::eRegular);
    CStageHarness h(delay);
    // Set up one after the other: the stitch cuts by the stitch values only.
    CImPar p = CameraImPar({20, 20, 20}, 3, true, 600, 300, 50);
    ASSERT_EQ(delay.SetupForScan(p, nullptr), 0);
    CImPar afterDelay = delay.OutputParameters();
    // Each stage is set up with the parameters the one before it puts out. With the parameters of
    // the scan itself this stage would not know the height left by the delay, nor the stitch the
    // width left by the overlap removal.
    ASSERT_EQ(overlap.SetupForScan(afterDelay, &mask), 0);
    CImPar afterOverlap = overlap.OutputParameters();
    ASSERT_EQ(stitch.SetupForScan(afterOverlap, nullptr), 0);
    EXPECT_EQ(stitch.OutputParameters().actualPixelsPerLine, 48);
    delay.SetNext(&overlap);
    overlap.SetNext(&stitch);
    stitch.SetNext(&h.end);
    const int D[3] = {0, 6, 13}, start[3] = {0, 14, 28};
    for (int t = 0; t < 50; ++t)
        h.FeedSamples(Line16(3, 20, [&](int c, int px, int s) {
            // The cameras reach a chart row at different times: at input line t camera 2 already
            // sees row t, camera 1 row t - 7 and camera 0 row t - 13. The delay stage holds camera
            // c back by D[c], which brings them together on row t - 13.
            const int row = t - (13 - D[c]);
            // Before the chart starts a camera gives zeros. Output line k takes camera c from
            // input line k + 13 - D[c], where its row is k, so these zeros do not reach the
            // output.
            return row < 0 ? 0 : Chart(row, start[c] + px, s);
        }));
    h.Finish();
    // 50 lines fed less the 13 that fill the rings.
    ASSERT_EQ(h.end.lines.size(), 37u);
    for (size_t k = 0; k < h.end.lines.size(); ++k) {
        const auto out = h.Samples<uint16_t>(k);
        ASSERT_EQ(out.size(), 48u * 3);
        // Equality can be exact even across the seams: both cameras saw the same chart value at a
        // shared column, so a cross-fade of the two gives that value back. A shift by one row,
        // column or colour changes the sample and fails here.
        for (int x = 0; x < 48; ++x)
            for (int s = 0; s < 3; ++s)
                ASSERT_EQ(out[static_cast<size_t>(x) * 3 + s], Chart(static_cast<int>(k), x, s)) << k << ":" << x;
    }
    EXPECT_EQ(h.end.lastBuffers, 1);
}

// A group of four input lines gives one output line. The rewind comes with the second line of the
// group and has to be kept until the group is put out.
TEST(MultiExposureStage, SumsGroupsAndPassesTheRewindOn) {
    CFakeScannerData data(4, 1);
    CCalcMultiExposureDownscale stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, false, false, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({1}, 1, false);
    p.multiExposuresPerLine = 4;
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.OutputParameters().multiExposuresPerLine, 1);
    h.Feed({10});
    h.Feed({11}, 8);
    h.Feed({12});
    EXPECT_TRUE(h.end.lines.empty());
    h.Feed({13});
    ASSERT_EQ(h.end.lines.size(), 1u);
    // (10 + 11 + 12 + 13) / 4 = 11.5, cut down to 11.
    EXPECT_EQ(h.end.lines[0][0], 11);
    // A rewind is counted in lines, and four input lines are one output line: 8 becomes 2.
    EXPECT_EQ(h.end.rewinds.back(), 2);
    // Both counts are refused by the set-up of a stage that has just worked with 4, with an error
    // and not with a return code.
    for (int n : {3, 1}) {
        CImPar bad = CameraImPar({1}, 1, false);
        bad.multiExposuresPerLine = static_cast<uint8_t>(n);
        EXPECT_TRUE(Contains(ErrorOf([&] { stage.SetupForScan(bad, nullptr); }),
                             "Invalid m_ImParsInput.ExposuresPerLine in CCalcMultiExposureDownscale"))
            << n;
    }
}

TEST(GreyStage, ConvertsColourAndRefusesGrey) {
    CFakeScannerData data(4, 1);
    CCalcRGB2Gray stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, false, false, 2, false, pipral::eRegular);
    CImPar grey = CameraImPar({2}, 1, false);
    // Grey input is reported through the return value, no error is raised, and the same stage can
    // be set up again for a colour scan.
    EXPECT_EQ(stage.SetupForScan(grey, nullptr), 9730);
    CImPar colour = CameraImPar({2}, 3, false);
    ASSERT_EQ(stage.SetupForScan(colour, nullptr), 0);
    h.Feed({255, 0, 0, 255, 255, 255});
    ASSERT_EQ(h.end.lines.size(), 1u);
    // Pure red gives 76, about 0.3 of 255, and white stays at 255, so the weights of the three
    // colours lose nothing at the top of the range.
    EXPECT_EQ(h.end.lines[0], (std::vector<unsigned char>{76, 255}));
}

// The parameter is the calculation mode handed to Init. The expected values are the same for each
// mode, so the plain and the vector forms are held to one result.
class DenoiseStage : public ::testing::TestWithParam<int> {};

TEST_P(DenoiseStage, OutputsEachLineOnceOneLineLate) {
    // three grey lines of a camera of 8 pixels, a dark centre in the middle
    CFakeScannerData data(16, 2);
    CCalcDenoise stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, GetParam(), false, pipral::eRegular);
    CImPar p = CameraImPar({8, 8}, 1, true);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    std::vector<uint16_t> flat(16, 1400), dark(16, 1400);
    dark[3] = 1000;
    dark[8] = 1000;  // first pixel of camera 1: its left neighbour is its own edge
    h.FeedSamples(flat);
    // A line is corrected with the help of the one after it, so the first line can't come out yet.
    EXPECT_TRUE(h.end.lines.empty());
    h.FeedSamples(dark);
    h.FeedSamples(flat);
    // The last line has no successor to push it out; the end of the scan does that. Without it two
    // lines would have been collected instead of three.
    h.Finish();
    ASSERT_EQ(h.end.lines.size(), 3u);
    const auto middle = h.Samples<uint16_t>(1);
    // The dark pixel is drawn towards its surroundings but not replaced: 1266 is (1000 + 2 * 1400)
    // / 3 = 1266.7 cut down. Pixel 0 lies away from the dark spots and keeps its 1400.
    EXPECT_EQ(middle[3], 1266);
    EXPECT_EQ(middle[0], 1400);
    EXPECT_EQ(h.end.lastBuffers, 1);
}
INSTANTIATE_TEST_SUITE_P(CalcModes, DenoiseStage, ::testing::Values(0, 1, 2));

// The lines a denoise stage puts out for four lines, the last one fed alone
// before the end or carried by the last buffer.
template <typename Stage>
std::vector<std::vector<unsigned char>> DenoiseOfFourLines(bool carried) {
    // One run with its own stage and harness, so that the two ways of ending a scan can be
    // compared from the same starting state.
    CFakeScannerData data(8, 1);
    Stage stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({8}, 1, true);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function that
    // returns the lines does not allow.
    EXPECT_EQ(stage.SetupForScan(p, nullptr), 0);
    for (int l = 0; l < 4; ++l) {
        // Each line has its own brightness (1000, 1300, 1600, 1900) and its spike at its own pixel
        // (0, 2, 4, 6). A line that is lost, repeated or out of order changes the result.
        std::vector<uint16_t> line(8, static_cast<uint16_t>(1000 + 300 * l));
        line[static_cast<size_t>(2 * l)] = 60000;
        std::vector<unsigned char> bytes(line.size() * 2);
        std::memcpy(bytes.data(), line.data(), bytes.size());
        if (l < 3 || !carried)
            h.Feed(bytes);
        else
            h.FinishWith(bytes);
    }
    // FinishWith has already sent the last buffer. A Finish after it would end the scan a second
    // time and make the count below 2.
    if (!carried) h.Finish();
    EXPECT_EQ(h.end.lastBuffers, 1);
    return h.end.lines;
}

TEST(DenoiseStages, ALineTheLastBufferCarriesComesOutAsIfFedBeforeTheEnd) {
    const auto fed = DenoiseOfFourLines<CCalcDenoise>(false);
    // The count is checked on its own, since two runs that lose the same line would still be
    // equal.
    EXPECT_EQ(fed.size(), 4u);
    EXPECT_EQ(DenoiseOfFourLines<CCalcDenoise>(true), fed);
    const auto fed2 = DenoiseOfFourLines<CCalcDenoise2>(false);
    EXPECT_EQ(fed2.size(), 4u);
    EXPECT_EQ(DenoiseOfFourLines<CCalcDenoise2>(true), fed2);
}

// A spike of one pixel in one line is a single value among the equal ones of its surroundings, so
// a median drops it altogether, whereas the averaging stage above only weakens a dark pixel.
TEST(DenoiseStage2, MedianRemovesASpikeAndEightBitIsRefused) {
    CFakeScannerData data(8, 1);
    CCalcDenoise2 stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({8}, 1, true);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    std::vector<uint16_t> flat(8, 100), spike(8, 100);
    spike[4] = 60000;
    h.FeedSamples(flat);
    h.FeedSamples(spike);
    h.FeedSamples(flat);
    // Three lines in, two out: the stage is one line late. The spike line is the second of them,
    // so the scan need not be ended for this check.
    ASSERT_EQ(h.end.lines.size(), 2u);
    EXPECT_EQ(h.Samples<uint16_t>(1), std::vector<uint16_t>(8, 100));
    CCalcDenoise2 eight(&g_PipralLog);
    CStageHarness h8(eight);
    eight.SetNext(&h8.end);
    eight.Init(&data, false, false, false, 0, false, pipral::eRegular);
    CImPar p8 = CameraImPar({8}, 1, false);
    // The 8-bit scan passes Init and the set-up. The error comes with the first line.
    ASSERT_EQ(eight.SetupForScan(p8, nullptr), 0);
    EXPECT_TRUE(Contains(ErrorOf([&] { h8.Feed(std::vector<unsigned char>(8, 1)); }),
                         "CCalcDenoise2::ProcessNormal_8 is not yet implemented"));
    CCalcDenoise down(&g_PipralLog);
    // Unlike the missing 8-bit form above, a change from 16 to 8 bits is refused by Init, before a
    // scan is set up.
    EXPECT_TRUE(Contains(ErrorOf([&] { down.Init(&data, true, true, false, 0, false, pipral::eRegular); }),
                         "No downgrade 16/8 Bit done by CCalcDenoise"));
}

namespace {
// A line mask of one mode with `cameras` cameras.
void MakeMask(CLineMask& mask, int cameras) {
    // The mode is applied before a caller adds its data (index lists, sets of missing pixels),
    // which the calls do for mode 0. BuildMask of the harness keeps the same order.
    mask.SetNrModes(1);
    mask.SetNrCam(cameras);
    mask.ApplyModeByIndex(0);
}
}  // namespace

TEST(OddEvenStage, CopiesWithTheIdentityListAndNeedsAList) {
    CFakeScannerData data(6, 1);
    CLineMask mask;
    MakeMask(mask, 1);
    // The default list maps each sample to itself, so a correct stage gives the input back.
    mask.MakeDefaultListOfIndices();
    CCalcOddEven stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    // Mode 2 was asked for and 0 is in use, as with the stitch stage.
    EXPECT_EQ(stage.CalcMode(), 0);
    CImPar p = CameraImPar({2}, 3, true);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    h.FeedSamples(std::vector<uint16_t>{1, 2, 3, 4, 5, 6});
    ASSERT_EQ(h.end.lines.size(), 1u);
    EXPECT_EQ(h.Samples<uint16_t>(0), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    // A scan without a mask passes the set-up; the missing list is noticed when the first line
    // needs it.
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    pipral::testing::CapturedLog log(1);
    EXPECT_FALSE(ErrorOf([&] { h.FeedSamples(std::vector<uint16_t>(6, 1)); }).empty());
    // The reason goes to the log. Of the raised error the test requires no more than that there is
    // one, so the text is looked for in the captured log.
    EXPECT_TRUE(Contains(log.Text(), "No list of indices in CalcOddEven"));
}

// An output line is made of two successive input lines, so the first one fed gives nothing and the
// height drops by one, from 10 to 9.
TEST(OddEvenInterpolationStage, FirstLineOnlyFillsAndInitialWeightsAverage) {
    CFakeScannerData data(8, 1);
    for (int mode : {0, 1, 2}) {
        CCalcInterpolationOddEven stage(&g_PipralLog);
        CStageHarness h(stage);
        stage.SetNext(&h.end);
        stage.Init(&data, true, true, true, mode, false, pipral::eRegular);
        CImPar p = CameraImPar({12}, 1, true, 600, 600, 10);
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        EXPECT_EQ(stage.OutputParameters().height, 9);
        // The weights are parts of 32, the divisor of the shift by 5. 16 and 16 give both lines
        // the same share: (100 * 16 + 300 * 16) >> 5 = 200.
        EXPECT_EQ(stage.Weights().odd, 16);
        EXPECT_EQ(stage.Weights().even, 16);
        h.FeedSamples(std::vector<uint16_t>(12, 100));
        EXPECT_TRUE(h.end.lines.empty());
        h.FeedSamples(std::vector<uint16_t>(12, 300));
        ASSERT_EQ(h.end.lines.size(), 1u) << mode;
        // the vector form halves first: (50 × 16 + 150 × 16) >> 5 doubled = 200
        EXPECT_EQ(h.Samples<uint16_t>(0), std::vector<uint16_t>(12, 200)) << mode;
        // The end brings no further line: the last input line has no successor to be combined with
        // and is not repeated.
        h.Finish();
        EXPECT_EQ(h.end.lines.size(), 1u);
    }
    CCalcInterpolationOddEven colour(&g_PipralLog);
    colour.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar rgb = CameraImPar({2}, 3, true);
    // Interleaved colour is refused by the set-up, not by Init.
    EXPECT_TRUE(Contains(ErrorOf([&] { colour.SetupForScan(rgb, nullptr); }), "InterpolationOddEven not for rgb images"));
}

// Two pixels are missing between pixels 3 and 4 (values 40 and 50), and both go into the image, so
// 10 pixels become 12 and what follows the gap moves two places to the right.
TEST(AddPixelsStage, InsertsTheInterpolatedMissingPixels) {
    CFakeScannerData data(10, 1);
    CLineMask mask;
    MakeMask(mask, 1);
    tMissingPixelSet set{};
    set.Pixel1 = {3, eKeep};
    set.Pixel2 = {4, eKeep};
    set.NrMissingPixels = 2;
    // The flags tell which of the missing pixels go into the image. The count below has to agree
    // with the number of flags set.
    set.IncludedInImage[0] = set.IncludedInImage[1] = true;
    set.NrPixelsToBeAdded = 2;
    mask.AddMissingPixelSet(0, set);
    CCalcAddPixels stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, false, false, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({10}, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, &mask), 0);
    EXPECT_EQ(stage.OutputParameters().actualPixelsPerLine, 12);
    h.Feed({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    ASSERT_EQ(h.end.lines.size(), 1u);
    // The new values divide the step from 40 to 50 into thirds and are rounded: 43.3 gives 43,
    // 46.7 gives 47.
    EXPECT_EQ(h.end.lines[0], (std::vector<unsigned char>{10, 20, 30, 40, 43, 47, 50, 60, 70, 80, 90, 100}));
    // the marking switch of the constructor reaches the per-line work
    CCalcAddPixels marking(&g_PipralLog, true);
    CStageHarness hm(marking);
    marking.SetNext(&hm.end);
    marking.Init(&data, false, false, false, 2, false, pipral::eRegular);
    ASSERT_EQ(marking.SetupForScan(p, &mask), 0);
    hm.Feed({10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
    ASSERT_EQ(hm.end.lines.size(), 1u);
    // The marks are black pixels at output positions 1 and 10, where 20 and 90 stood. The gap
    // itself, with its 43 and 47, and the length of the line stay as without marks.
    EXPECT_EQ(hm.end.lines[0], (std::vector<unsigned char>{10, 0, 30, 40, 43, 47, 50, 60, 70, 80, 0, 100}));
    CLineMask bad;
    MakeMask(bad, 1);
    // The set keeps its counts and flags, and just the action of its first pixel changes. This
    // combination passes the set-up and is refused at the first line, with the reason in the log.
    set.Pixel1.Action = eNotUsed;
    bad.AddMissingPixelSet(0, set);
    CCalcAddPixels stage2(&g_PipralLog);
    CStageHarness h2(stage2);
    stage2.SetNext(&h2.end);
    stage2.Init(&data, false, false, false, 0, false, pipral::eRegular);
    ASSERT_EQ(stage2.SetupForScan(p, &bad), 0);
    pipral::testing::CapturedLog log(1);
    EXPECT_FALSE(ErrorOf([&] { h2.Feed(std::vector<unsigned char>(10, 1)); }).empty());
    EXPECT_TRUE(Contains(log.Text(), "Combination may not occur"));
}

namespace {
// Describes a gap between pixels `first` and `first + 1`. The first `added` of the `missing`
// pixels are flagged for the image: missing 4 and added 3 give true, true, true, false. `added`
// must not exceed `missing`, or the count would no longer match the flags, and `missing` must fit
// the flag array.
tMissingPixelSet MissingPixels(int first, tAction a1, tAction a2, int missing, int added) {
    tMissingPixelSet set{};
    set.Pixel1 = {first, a1};
    set.Pixel2 = {first + 1, a2};
    set.NrMissingPixels = missing;
    for (int k = 0; k < missing; ++k) set.IncludedInImage[k] = k < added;
    set.NrPixelsToBeAdded = added;
    return set;
}
}  // namespace

TEST(AddPixelsStage, OnAProcessorAddsThePixelsWhereTheLineIs) {
    // Three cameras of 40 pixels: runs at the first camera's start, inside
    // the second (one beside the next, pixels removed around one), at the
    // third's end. The longer line is worked where it is when the blocks
    // have room for it, and gives the copies' lines; 8 and 16 bits, with and
    // without the marks.
    CLineMask mask;
    MakeMask(mask, 3);
    mask.AddMissingPixelSet(0, MissingPixels(0, eKeep, eKeep, 2, 2));
    mask.AddMissingPixelSet(1, MissingPixels(9, eKeep, eKeep, 1, 1));
    mask.AddMissingPixelSet(1, MissingPixels(10, eKeep, eKeep, 3, 3));
    // Pixel 24 is removed and three of four missing pixels are added, so this run makes the line
    // two pixels longer, not three.
    mask.AddMissingPixelSet(1, MissingPixels(24, eRemove, eKeep, 4, 3));
    mask.AddMissingPixelSet(2, MissingPixels(38, eKeep, eKeep, 2, 2));
    CFakeScannerData data(150, 3);  // the stage's own line has room for the longer one
    for (bool sixteen : {false, true})
        for (bool mark : {false, true}) {
            SCOPED_TRACE(std::to_string(sixteen) + " " + std::to_string(mark));
            const CImPar p = CameraImPar({40, 40, 40}, 3, sixteen);
            // The helper counts in 16-bit words. Half as many words give an 8-bit line its 360
            // bytes.
            const auto lines = pipral::testing::RandomLines16(sixteen ? 3 * 120 : 3 * 120 / 2, 6, sixteen ? 5 : 6);
            // 130 pixels come out: 2 more for the first camera, 1 and 3 for the first two runs of
            // the second, 2 for its run with a removed pixel (3 - 1), and 2 for the third camera.
            const size_t outBytes = (120 + 2 + 1 + 3 + 2 + 2) * 3 * (sixteen ? 2 : 1);
            std::vector<tProcessorRun> runs;
            for (bool exchange : {false, true})
                runs.push_back(RunOnProcessors(
                    {new CCalcAddPixels(&g_PipralLog, mark)},
                    [&](CCalculation& s) { s.Init(&data, sixteen, sixteen, sixteen, 0, false, pipral::eRegular); }, p,
                    &mask, lines, static_cast<int>(outBytes), exchange));
            ASSERT_EQ(runs[0].lines.size(), lines.size());
            // The size is compared with the count made by hand before the two runs are compared,
            // as both could be wrong by the same amount.
            ASSERT_EQ(runs[0].lines[0].size(), outBytes);
            EXPECT_EQ(runs[1].lines, runs[0].lines);
            EXPECT_FALSE(runs[0].moved);
            EXPECT_TRUE(runs[1].moved);
            for (const auto& r : runs) EXPECT_TRUE(r.ownBlocksBack);
            // the first camera's run: its two pixels between its first two
            if (!mark && sixteen) {
                std::vector<uint16_t> in(lines[0].size() / 2), out(outBytes / 2);
                std::memcpy(in.data(), lines[0].data(), lines[0].size());
                std::memcpy(out.data(), runs[1].lines[0].data(), outBytes);
                // Output pixel 0 is input pixel 0, pixels 1 and 2 are new, and pixel 3 (sample 9)
                // is input pixel 1. The first new one lies a third of the way: 300 and 600 give (2
                // * 300 + 600) / 3 = 400. Adding 0.5 before the cast rounds to the nearest value.
                for (int s = 0; s < 3; ++s) {
                    EXPECT_EQ(out[s], in[s]);
                    EXPECT_EQ(out[3 + s], static_cast<uint16_t>((2.0f * in[s] + in[3 + s]) / 3.0f + 0.5));
                    EXPECT_EQ(out[9 + s], in[3 + s]);
                }
            }
        }
}

TEST(AddPixelsStage, OnAProcessorCopiesALineItCannotWorkWhereItIs) {
    // A run that takes a pixel away would write part of the line before it
    // has read it: the set-up leaves such a line to the copies, and no
    // memory moves.
    CFakeScannerData data(40, 1);
    CLineMask away;
    MakeMask(away, 1);
    // Pixels 20 and 21 both go and one of three missing pixels comes, so the line gets one pixel
    // shorter.
    away.AddMissingPixelSet(0, MissingPixels(20, eRemove, eRemove, 3, 1));
    const CImPar p = CameraImPar({40}, 3, true);
    const auto lines = pipral::testing::RandomLines16(3 * 40, 4, 9);
    std::vector<tProcessorRun> runs;
    for (bool exchange : {false, true})
        runs.push_back(RunOnProcessors(
            {new CCalcAddPixels(&g_PipralLog)},
            [&](CCalculation& s) { s.Init(&data, true, true, true, 0, false, pipral::eRegular); }, p, &away, lines,
            static_cast<int>(lines[0].size()) + 32, exchange));
    ASSERT_EQ(runs[0].lines.size(), lines.size());
    // One pixel of three 16-bit colours is 6 bytes.
    EXPECT_EQ(runs[0].lines[0].size(), lines[0].size() - 6);
    EXPECT_EQ(runs[1].lines, runs[0].lines);
    // The exchange was allowed in this run and was still not used. That is the point of the test;
    // the equal lines above would not show it.
    EXPECT_FALSE(runs[1].moved);
}

namespace {
// Scanner data whose cameras have colour line delays R 0, G 8, B 16.
struct LineDelayData : CFakeScannerData {
    // The delays are in 600 dpi lines. A scan at 300 dpi turns them into whole delays of 0, 4 and
    // 8 lines; at 200 dpi they become 0, 2.67 and 5.33, and the stage has to blend lines.
    explicit LineDelayData(int pixels, int cameras = 1) : CFakeScannerData(pixels, cameras) {
        for (int c = 0; c < cameras; ++c) {
            SetLineDelay(c, 0, 0);
            SetLineDelay(c, 1, 8);
            SetLineDelay(c, 2, 16);
        }
    }
};
}  // namespace

// The parameter is the calculation mode handed to Init, and the expected lines do not depend on
// it.
class LineDelayStage : public ::testing::TestWithParam<int> {};

// The samples name their origin, as in the camera delay test: thousands for the line, hundreds for
// the camera, tens for the pixel, units for the colour.
TEST_P(LineDelayStage, WholeDelaysBringTheColourRowsIntoRegister) {
    LineDelayData data(8, 2);
    CCalcLineDelay stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, GetParam(), false, pipral::eRegular);
    CImPar p = CameraImPar({4, 4}, 3, true, 600, 300, 30);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    // Blue has the largest delay: 16 lines at 600 dpi are 8 at 300 dpi.
    EXPECT_EQ(stage.MaxCurrentDelay(), 8);
    EXPECT_EQ(stage.Cameras()[0].L, 18);
    // The first 9 lines only fill the rings: 30 lines give 21.
    EXPECT_EQ(stage.OutputParameters().height, 21);
    for (int n = 0; n < 14; ++n)
        h.FeedSamples(Line16(2, 4, [n](int c, int px, int s) { return 1000 * n + 100 * c + 10 * px + s; }));
    ASSERT_EQ(h.end.lines.size(), 5u);  // the tenth input line gives the first output line
    const auto first = h.Samples<uint16_t>(0);
    EXPECT_EQ(first[0], 9000);      // red: this line
    EXPECT_EQ(first[1], 5001);      // green: four lines before
    EXPECT_EQ(first[2], 1002);      // blue: eight lines before
    EXPECT_EQ(first[12 + 5], 1112);  // camera 1, pixel 1, blue
}
TEST_P(LineDelayStage, FractionalDelaysBlendTheTwoLinesAroundEachColourDelay) {
    // 600 dpi delays 0, 8, 16 scanned at 200 dpi: whole delays 0, 3, 5 with
    // R 21/11, G whole, B 11/21; cameras of 20 and 13 pixels (groups of
    // eight and the pixels after them), samples over the whole 16-bit range
    LineDelayData data(40, 2);
    CCalcLineDelay stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, GetParam(), false, pipral::eRegular);
    CImPar p = CameraImPar({20, 13}, 3, true, 600, 200);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    ASSERT_EQ(stage.MaxCurrentDelay(), 5);
    std::vector<std::vector<uint16_t>> lines;
    for (int n = 0; n < 14; ++n) {
        // The unsigned product wraps modulo 2^32, which the language defines, and its upper 16
        // bits are the sample. Values close to 65535 occur as well, so a vector form that treats
        // samples as signed or overflows in the blend gives a different result.
        std::vector<uint16_t> line;
        for (int cam = 0; cam < 2; ++cam)
            for (int px = 0; px < (cam == 0 ? 20 : 13); ++px)
                for (int s = 0; s < 3; ++s)
                    line.push_back(static_cast<uint16_t>(
                        (static_cast<uint32_t>(n * 7919 + cam * 104729 + px * 31 + s * 17) * 2654435761u) >> 16));
        lines.push_back(line);
        h.FeedSamples(line);
    }
    // The weight is the newer line's share in 32 parts. The numbers fit the delays 0, 2.67 and
    // 5.33 raised together by a third, which leaves their distances alone: 0.33, 3 and 5.67 lines.
    // Red then takes 21/32 of the newer line, green one whole line, blue 11/32 of the newer one.
    const int whole[3] = {0, 3, 5}, weight[3] = {21, 32, 11};
    ASSERT_EQ(h.end.lines.size(), 8u);  // the sixth line only fills the rings
    for (size_t k = 0; k < h.end.lines.size(); ++k) {
        const auto out = h.Samples<uint16_t>(k);
        const size_t m = k + 6;
        // The output may be longer than the input line; the samples that the input has are
        // compared.
        ASSERT_GE(out.size(), lines[m].size());
        for (size_t i = 0; i < lines[m].size(); ++i) {
            const int c = static_cast<int>(i % 3);
            const uint32_t w = static_cast<uint32_t>(weight[c]);
            const uint32_t newer = lines[m - whole[c]][i], older = lines[m - whole[c] - 1][i];
            ASSERT_EQ(out[i], static_cast<uint16_t>((newer * w + older * (32 - w)) >> 5))
                << "line " << k << " sample " << i;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(CalcModes, LineDelayStage, ::testing::Values(0, 1, 2));

// Looks at the weights themselves, where the test above sees their effect on the lines. 32 means
// that the newer line is taken whole.
TEST(LineDelayStage2, FractionalDelaysBlendAndBadInputIsRefused) {
    LineDelayData data(4);
    CCalcLineDelay stage(&g_PipralLog);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({4}, 3, true, 600, 200);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    const auto& w = stage.Cameras()[0].weights;
    EXPECT_EQ(w.c[0].weight, 21);
    EXPECT_EQ(w.c[1].weight, 32);
    EXPECT_EQ(w.c[2].weight, 11);
    CImPar grey = CameraImPar({4}, 1, true, 600, 200);
    EXPECT_TRUE(Contains(ErrorOf([&] { stage.SetupForScan(grey, nullptr); }), "Line delay not for gray tone images"));
    // delays without a zero: the blue delay reaches beyond the ring
    CFakeScannerData far(4);
    far.SetLineDelay(0, 0, 8);
    far.SetLineDelay(0, 1, 16);
    far.SetLineDelay(0, 2, 24);
    CCalcLineDelay ring(&g_PipralLog);
    ring.Init(&far, true, true, true, 0, false, pipral::eRegular);
    CImPar full = CameraImPar({4}, 3, true, 600, 600);
    // Init accepts these delays. Whether they fit depends on the resolution of the scan, so the
    // refusal comes from the set-up.
    EXPECT_TRUE(Contains(ErrorOf([&] { ring.SetupForScan(full, nullptr); }), "Line delay values are too high!"));
}

namespace {
// CameraImPar sets the requested resolution equal to that of the scan, which means no scaling. It
// is overwritten here, in both directions, to make the stage scale.
CImPar ScaleImPar(int pixels, int dpi, int requested, int height = 0) {
    CImPar p = CameraImPar({pixels}, 1, true, dpi, dpi, height);
    p.requested_dpi_x = p.requested_dpi_y = requested;
    return p;
}
}  // namespace

// Sums of two pixels by two lines are divided by 4 and cut down, and two input lines give one
// output line.
TEST(ScaleStage, HalvingAveragesTwoByTwoBlocks) {
    CFakeScannerData data(8, 1);
    CCalcScale stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = ScaleImPar(4, 600, 300);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.XStep(), 2);
    EXPECT_EQ(stage.YStep(), 2);
    EXPECT_EQ(stage.OutputParameters().actualPixelsPerLine, 2);
    for (int l = 0; l < 4; ++l)
        h.FeedSamples(std::vector<uint16_t>{static_cast<uint16_t>(100 + l), 200, 1000, static_cast<uint16_t>(3000 + l)});
    ASSERT_EQ(h.end.lines.size(), 2u);
    EXPECT_EQ(h.Samples<uint16_t>(0), (std::vector<uint16_t>{150, 2000}));  // (100+200+101+200)/4, (1000+3000+1000+3001)/4
    EXPECT_EQ(h.Samples<uint16_t>(1), (std::vector<uint16_t>{151, 2001}));
}

TEST(ScaleStage, HalvingColourLinesGivesTheBlockMeansForEveryPair) {
    // long enough for the vector steps; each pair of lines starts from sums
    // cleared while the pair before was put out
    constexpr int kPixels = 70, kLines = 6;
    CFakeScannerData data(kPixels, 1);
    CCalcScale stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    CImPar p = CameraImPar({kPixels}, 3, true, 600, 600);
    p.requested_dpi_x = p.requested_dpi_y = 300;
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(0, 65535);
    std::vector<std::vector<uint16_t>> lines(kLines, std::vector<uint16_t>(3 * kPixels));
    for (auto& line : lines) {
        for (auto& v : line) v = static_cast<uint16_t>(d(rng));
        h.FeedSamples(line);
    }
    ASSERT_EQ(h.end.lines.size(), static_cast<size_t>(kLines / 2));
    for (int o = 0; o < kLines / 2; ++o) {
        std::vector<uint16_t> want(3 * kPixels / 2);
        for (size_t k = 0; k < want.size(); ++k) {
            const size_t e = k / 3, s = k % 3;
            uint32_t sum = 0;
            // Output pixel e covers input pixels 2e and 2e + 1, whose samples of colour s lie at
            // 6e + s and 6e + 3 + s; with 70 pixels the last one is 6 * 34 + 5 = 209. Four samples
            // can add up to 262140, so the sum needs more than 16 bits.
            for (int l = 2 * o; l < 2 * o + 2; ++l) sum += lines[l][6 * e + s] + lines[l][6 * e + 3 + s];
            want[k] = static_cast<uint16_t>(sum / 4);
        }
        EXPECT_EQ(h.Samples<uint16_t>(o), want) << o;
    }
}

TEST(ScaleStage, HalvingOddCamerasFillsTheLastBlockAndRepeatsItToTheOutputWidth) {
    // three cameras of 7 pixels: 21 pixels give 11 blocks (the last pixel
    // counts twice), the cameras 4 output pixels each (12): the twelfth
    // repeats the eleventh; 8- and 16-bit lines alike
    for (bool is16Bit : {true, false}) {
        CFakeScannerData data(21, 3);
        CCalcScale stage(&g_PipralLog);
        CStageHarness h(stage);
        stage.SetNext(&h.end);
        stage.Init(&data, is16Bit, is16Bit, is16Bit, 2, false, pipral::eRegular);
        CImPar p = CameraImPar({7, 7, 7}, 3, is16Bit, 600, 600);
        p.requested_dpi_x = p.requested_dpi_y = 300;
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        // The width is rounded up for each camera: 7 pixels give 4, three cameras 12. Over the
        // joined 21 pixels there are just 11 blocks, hence one output pixel to fill.
        ASSERT_EQ(stage.OutputParameters().actualPixelsPerLine, 12);
        const int top = is16Bit ? 65535 : 255;
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> d(0, top);
        std::vector<std::vector<int>> lines(4, std::vector<int>(63));
        for (auto& line : lines) {
            for (auto& v : line) v = d(rng);
            if (is16Bit) h.FeedSamples(std::vector<uint16_t>(line.begin(), line.end()));
            else h.FeedSamples(std::vector<uint8_t>(line.begin(), line.end()));
        }
        ASSERT_EQ(h.end.lines.size(), 2u);
        for (int o = 0; o < 2; ++o) {
            std::vector<int> want(36);
            for (int k = 0; k < 36; ++k) {
                // Output pixel 11 is held at block 10, and the right pixel of block 10 at pixel
                // 20, the last of the line. Block 10 thus uses pixel 20 twice, and the sum still
                // has four parts and is divided by 4.
                const int e = std::min(k / 3, 10), s = k % 3;
                const int i0 = 2 * e, i1 = std::min(2 * e + 1, 20);
                int sum = 0;
                for (int l = 2 * o; l < 2 * o + 2; ++l) sum += lines[l][3 * i0 + s] + lines[l][3 * i1 + s];
                want[k] = sum / 4;
            }
            // Both depths are brought to int, so one expected vector serves for the 8-bit and the
            // 16-bit lines.
            const std::vector<int> got = is16Bit ? [&] {
                const auto v = h.Samples<uint16_t>(o);
                return std::vector<int>(v.begin(), v.end());
            }()
                                                 : [&] {
                                                       const auto v = h.Samples<uint8_t>(o);
                                                       return std::vector<int>(v.begin(), v.end());
                                                   }();
            EXPECT_EQ(got, want) << o << (is16Bit ? " 16-bit" : " 8-bit");
        }
    }
}

TEST(ScaleStage, DoublingInterpolatesEverySecondLine) {
    CFakeScannerData data(8, 1);
    CCalcScale stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = ScaleImPar(2, 300, 600, 10);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.OutputParameters().height, 20);
    EXPECT_EQ(stage.OutputParameters().actualPixelsPerLine, 4);
    h.FeedSamples(std::vector<uint16_t>{0, 1600});
    h.FeedSamples(std::vector<uint16_t>{1000, 2600});
    h.FeedSamples(std::vector<uint16_t>{2000, 3600});
    // The first line gives one output line and the two others two each, the line in between and
    // their own: 1 + 2 + 2 = 5.
    ASSERT_EQ(h.end.lines.size(), 5u);
    EXPECT_EQ(h.Samples<uint16_t>(0), (std::vector<uint16_t>{0, 800, 1600, 1600}));  // last pixel replicated
    // The mean of the scaled lines around it: (0 + 1000) / 2 = 500 and (800 + 1800) / 2 = 1300.
    EXPECT_EQ(h.Samples<uint16_t>(1), (std::vector<uint16_t>{500, 1300, 2100, 2100}));
    EXPECT_EQ(h.Samples<uint16_t>(2), (std::vector<uint16_t>{1000, 1800, 2600, 2600}));
    // the end brings the line after the last one, which repeats it: the
    // height is doubled
    h.Finish();
    ASSERT_EQ(h.end.lines.size(), 6u);
    EXPECT_EQ(h.Samples<uint16_t>(4), (std::vector<uint16_t>{2000, 2800, 3600, 3600}));
    EXPECT_EQ(h.Samples<uint16_t>(5), h.Samples<uint16_t>(4));
    EXPECT_EQ(h.end.lastBuffers, 1);
}

// The set-up answers with the same return code as the grey stage does for grey input, and raises
// no error.
TEST(ScaleStage, UpInOneDirectionAndDownInTheOtherIsRefused) {
    CFakeScannerData data(8, 1);
    CCalcScale stage(&g_PipralLog);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({4}, 1, true, 300, 600);
    p.requested_dpi_x = 600;
    p.requested_dpi_y = 300;
    EXPECT_EQ(stage.SetupForScan(p, nullptr), 9730);
}

namespace {
// The parameters are read, changed in one field and written back, so the other filter settings of
// the scanner data stay as they are. The tests call this before Init, as the depth of the stage is
// already fixed when Init returns.
void SetCfcDepth(CFakeScannerData& data, int depth) {
    tFilterPars pars{};
    data.GetFilterPars(&pars);
    pars.iCFCCorrectionDepth = depth;
    data.SetFilterPars(&pars);
}
}  // namespace

// With depth 0 no neighbouring lines take part. What is left is the way into the opponent colours
// and back, including its rounding.
TEST(ColourFringeStage, DepthZeroIsTheTransformItself) {
    CFakeScannerData data(4, 1);
    SetCfcDepth(data, 0);
    CCalcCFC stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, false, false, 2, false, pipral::eRegular);
    EXPECT_EQ(stage.Depth(), 0);
    CImPar p = CameraImPar({2}, 3, false);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    h.Feed({200, 200, 200, 10, 200, 90});
    h.Finish();
    ASSERT_EQ(h.end.lines.size(), 1u);
    // The integer steps for a grey pixel of 200: 3 * 200 * 296 = 177600, shifted by 9 gives 346;
    // 346 * 296 = 102416, shifted by 9 gives 200. Grey survives the way there and back here,
    // although both shifts cut off.
    const int grey = (((3 * 200 * 296) >> 9) * 296) >> 9;
    EXPECT_EQ(h.end.lines[0][0], grey);
    EXPECT_EQ(h.end.lines[0][2], grey);
    int32_t c1, c2, y, s0, s1, s2;
    CFC::ToOpponentPixel(10, 200, 90, c1, c2, y);
    // The order of the arguments differs between the two calls: ToOpponentPixel puts the luminance
    // last, FromOpponentPixel takes it first. 255 is the top of the 8-bit range.
    CFC::FromOpponentPixel(y, c1, c2, 255, s0, s1, s2);
    EXPECT_EQ(h.end.lines[0][3], s0);
    EXPECT_EQ(h.end.lines[0][4], s1);
    EXPECT_EQ(h.end.lines[0][5], s2);
}

TEST(ColourFringeStage, ALineTheLastBufferCarriesComesOutAsIfFedBeforeTheEnd) {
    // Four different lines: the last one fed alone and then the end, or
    // carried by the last buffer.
    std::vector<std::vector<unsigned char>> lines;
    // Red falls by 40 per line in the first pixel and green rises by 60 in the second, so no two
    // lines are alike and a lost or repeated one is noticed.
    for (int l = 0; l < 4; ++l)
        lines.push_back({static_cast<unsigned char>(200 - 40 * l), 200, 200, 10, static_cast<unsigned char>(60 * l), 90});
    for (int depth : {0, 1, 2}) {
        std::vector<std::vector<unsigned char>> out[2];
        for (int carried = 0; carried < 2; ++carried) {
            CFakeScannerData data(4, 1);
            SetCfcDepth(data, depth);
            CCalcCFC stage(&g_PipralLog);
            CStageHarness h(stage);
            stage.SetNext(&h.end);
            stage.Init(&data, false, false, false, 2, false, pipral::eRegular);
            ASSERT_EQ(stage.Depth(), depth);
            CImPar p = CameraImPar({2}, 3, false);
            ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
            for (int l = 0; l < 3; ++l) h.Feed(lines[static_cast<size_t>(l)]);
            if (carried) {
                // The last buffer has two tasks here: its own line must enter the correction, and
                // the lines still held back must come out after it.
                h.FinishWith(lines[3]);
            } else {
                h.Feed(lines[3]);
                h.Finish();
            }
            EXPECT_EQ(h.end.lastBuffers, 1) << "depth " << depth;
            out[carried] = h.end.lines;
        }
        // Without this count two runs that drop the same line would pass as equal.
        EXPECT_EQ(out[0].size(), 4u) << "depth " << depth;
        EXPECT_EQ(out[1], out[0]) << "depth " << depth;
    }
}

TEST(ColourFringeStage, MedianRemovesAOneLineFringeAndEveryLineComesOut) {
    CFakeScannerData data(8, 1);
    SetCfcDepth(data, 7);  // limited to 2
    CCalcCFC stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    EXPECT_EQ(stage.Depth(), 2);
    CImPar p = CameraImPar({2}, 3, true);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    const std::vector<uint16_t> grey(6, 30000);
    std::vector<uint16_t> fringe = grey;
    fringe[0] = 40000;  // red fringe on one line
    for (int l = 0; l < 7; ++l) h.FeedSamples(l == 3 ? fringe : grey);
    EXPECT_EQ(h.end.lines.size(), 5u);  // two lines late
    // The end brings the two lines still held back, so the scan keeps its seven lines.
    h.Finish();
    ASSERT_EQ(h.end.lines.size(), 7u);
    const auto fixed = h.Samples<uint16_t>(3), plain = h.Samples<uint16_t>(2);
    // the fringe line keeps its own luminance but takes its neighbours' colour
    EXPECT_EQ(fixed[0], fixed[1]);
    EXPECT_EQ(fixed[1], fixed[2]);
    // Its own luminance, raised by the red, is kept: the line stays brighter than its grey
    // neighbours while its three colours become equal.
    EXPECT_GT(fixed[0], plain[0]);
    EXPECT_EQ(plain[0], plain[1]);
}

// The set-up accepts a grey scan. The error comes with the first line, and nothing is passed on.
TEST(ColourFringeStage, RefusesOneSampleLines) {
    CFakeScannerData data(4, 1);
    CCalcCFC stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({4}, 1, true);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_TRUE(Contains(ErrorOf([&] { h.FeedSamples(std::vector<uint16_t>(4, 1)); }), "m_ImParsInput.colorsPerPixel == 1"));
    EXPECT_TRUE(h.end.lines.empty());
}

TEST(ColourFringeStage, SlicesCoverTheLineOnce) {
    CFakeScannerData data(100, 1);
    int covered = 0, previousEnd = 0;
    for (int k = 0; k < 3; ++k) {
        // The second argument is the number of the slice, the third how many slices share the
        // line.
        CCalcCFC stage(&g_PipralLog, k, 3);
        stage.Init(&data, true, true, true, 0, false, pipral::eRegular);
        CImPar p = CameraImPar({100}, 3, true);
        ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
        // Each slice starts where the one before it ended and the first at 0, so there is no gap
        // and no overlap. With the sum of 100 checked below, the last one ends at the end of the
        // line.
        EXPECT_EQ(stage.StartPixel(), previousEnd);
        // Slices begin at a multiple of four pixels, so they need not be equally wide: a third of
        // 100 is not such a multiple.
        EXPECT_EQ(stage.StartPixel() % 4, 0);
        covered += stage.EndPixel() - stage.StartPixel();
        previousEnd = stage.EndPixel();
    }
    EXPECT_EQ(covered, 100);
}

// Only the resolution across the lines is lowered, 600 / 200 = 3, so the lines keep their width
// and three of them are averaged into one.
TEST(DownScaleStage, AveragesGroupsOfThreeLinesAndRefusesBadInput) {
    CFakeScannerData data(4, 1);
    CCalcDownScale stage(&g_PipralLog);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, false, false, false, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({1}, 3, false, 600, 600);
    p.requested_dpi_y = 200;
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    EXPECT_EQ(stage.Scale(), 3);
    EXPECT_EQ(stage.OutputParameters().dpi_y, 200);
    for (int l = 0; l < 9; ++l) {
        // The groups hold 30, 60 and 90. The second sample adds 0, 1 and 2 within a group, so its
        // mean lies one above: 31 and 61.
        const unsigned char v = static_cast<unsigned char>(l < 3 ? 30 : (l < 6 ? 60 : 90));
        h.Feed({v, static_cast<unsigned char>(v + l % 3), 0});
    }
    // Nine lines are three groups, but two lines have come out: at this point the 90s of the last
    // group are not among them.
    ASSERT_EQ(h.end.lines.size(), 2u);
    EXPECT_EQ(h.end.lines[0], (std::vector<unsigned char>{30, 31, 0}));
    EXPECT_EQ(h.end.lines[1], (std::vector<unsigned char>{60, 61, 0}));
    CImPar grey = CameraImPar({1}, 1, false, 600, 600);
    grey.requested_dpi_y = 200;
    EXPECT_TRUE(Contains(ErrorOf([&] { stage.SetupForScan(grey, nullptr); }),
                         "CCalcDownScale currently only allowed for color scans"));
    CImPar zero = CameraImPar({1}, 3, false, 600, 600);
    // Asking for more than the scan has gives an integer scale of 600 / 700 = 0, which could not
    // serve as a group size.
    zero.requested_dpi_y = 700;
    EXPECT_TRUE(Contains(ErrorOf([&] { stage.SetupForScan(zero, nullptr); }),
                         "Error in CCalcDownScale::IndividualSetupForScan Scale = 0"));
}

TEST(StageMemory, TwoInstancesInOneAreaGetTheirOwnBlocks) {
    CSharedMemory area(64ull << 20, "StagesTestArea");
    CFakeScannerData data(20000, 2);
    data.SetCameraCoarseDelay(1, 4);
    // The second differs from the first by its stage (eCD2), the third by its pipe number (1). All
    // three allocate from the same area.
    CCalcCamDelay first(&g_PipralLog, eCD, &area, 0), second(&g_PipralLog, eCD2, &area, 0), otherPipe(&g_PipralLog, eCD, &area, 1);
    for (CCalcCamDelay* s : {&first, &second, &otherPipe}) s->Init(&data, true, true, true, 0, false, pipral::eRegular);
    // Camera 1 is the one that was given a delay, so its block is compared. Had two stages the
    // same block, one would overwrite the lines the other holds back.
    const unsigned char* a = first.CamDelayData()[1].block;
    const unsigned char* b = second.CamDelayData()[1].block;
    const unsigned char* c = otherPipe.CamDelayData()[1].block;
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    // Stage and pipe number are both part of the name, which is what keeps equal blocks of
    // different stages and pipes apart.
    EXPECT_EQ(StageBlockName("DNS-Ring-0", eDNS, 1), "DNS-Ring-0-DNS-P1");
}

TEST(ColourFringeStage, ThreeSlicesInAChainEqualOneWholeLineInstance) {
    CFakeScannerData data(40, 1);
    SetCfcDepth(data, 1);
    CCalcCFC whole(&g_PipralLog);
    CCalcCFC a(&g_PipralLog, 0, 3), b(&g_PipralLog, 1, 3), c(&g_PipralLog, 2, 3);
    // A harness feeds its first stage; the end is linked to the last one further down. For the
    // chain that is `c`, not `a`.
    CStageHarness one(whole), chain(a);
    whole.SetNext(&one.end);
    for (CCalcCFC* s : {&whole, &a, &b, &c}) s->Init(&data, true, true, true, 0, false, pipral::eRegular);
    CImPar p = CameraImPar({40}, 3, true);
    ASSERT_EQ(whole.SetupForScan(p, nullptr), 0);
    // Every slice is set up for the whole line, since the lines pass through all three stages in
    // full width.
    for (CCalcCFC* s : {&a, &b, &c}) ASSERT_EQ(s->SetupForScan(p, nullptr), 0);
    a.SetNext(&b);
    b.SetNext(&c);
    c.SetNext(&chain.end);
    std::mt19937 rng(3);
    for (int l = 0; l < 6; ++l) {
        std::vector<uint16_t> line(120);
        for (auto& v : line) v = static_cast<uint16_t>(rng() % 65536);
        one.FeedSamples(line);
        chain.FeedSamples(line);
    }
    one.Finish();
    // The end goes in at the first slice and has to travel through the chain, bringing out the
    // lines that each slice still holds.
    chain.Finish();
    ASSERT_EQ(one.end.lines.size(), 6u);
    ASSERT_EQ(chain.end.lines.size(), 6u);
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(one.end.lines[k], chain.end.lines[k]) << k;
}

namespace {
// Runs random lines through a chain of `areas` fringe stages in one calc mode
// and gives the lines that come out.
std::vector<std::vector<unsigned char>> RunFringeChain(int mode, bool sixteen, int depth, int width, int areas,
                                                       unsigned seed) {
    CFakeScannerData data(width, 1);
    SetCfcDepth(data, depth);
    // The stages are linked by plain pointers, so their addresses must not change while the chain
    // exists. The vector owns them through pointers, and the harness, declared later, is gone
    // before they are.
    std::vector<std::unique_ptr<CCalcCFC>> stages;
    for (int k = 0; k < areas; ++k) stages.push_back(std::make_unique<CCalcCFC>(&g_PipralLog, k, areas));
    // 4096 bytes are enough for the widths used with this function (37 pixels of 16-bit colour
    // take 222). The end refills and compares its whole memory for a line, so the default of 1 MiB
    // would make the many runs much slower.
    CStageHarness h(*stages.front(), 1 << 12);
    CImPar p = CameraImPar({width}, 3, sixteen);
    for (auto& s : stages) {
        s->Init(&data, sixteen, sixteen, sixteen, mode, false, pipral::eRegular);
        EXPECT_EQ(s->SetupForScan(p, nullptr), 0);
    }
    // Written with k + 1 on the left because the size is unsigned. With one area the loop does
    // nothing, and the first stage is also the last.
    for (size_t k = 0; k + 1 < stages.size(); ++k) stages[k]->SetNext(stages[k + 1].get());
    stages.back()->SetNext(&h.end);
    // The lines depend on the seed, depth and width alone, so runs in different modes with the
    // same arguments get the same input.
    std::mt19937 rng(seed);
    for (int l = 0; l < 9; ++l) {
        if (sixteen) {
            std::vector<uint16_t> line(3 * static_cast<size_t>(width));
            for (auto& v : line) v = static_cast<uint16_t>(rng() % 65536);
            h.FeedSamples(line);
        } else {
            std::vector<unsigned char> line(3 * static_cast<size_t>(width));
            for (auto& v : line) v = static_cast<unsigned char>(rng() % 256);
            h.Feed(line);
        }
    }
    h.Finish();
    return h.end.lines;
}
}  // namespace

namespace {
// The same scan through `areas` fringe stages, each on a processor of its
// own as a chain runs them: the lines of RunFringeChain with the same seed.
tProcessorRun RunFringeProcessors(int mode, bool sixteen, int depth, int width, int areas, unsigned seed,
                                  bool allowExchange) {
    CFakeScannerData data(width, 1);
    SetCfcDepth(data, depth);
    const int lineBytes = 3 * width * (sixteen ? 2 : 1);
    std::vector<CCalculation*> stages;
    for (int k = 0; k < areas; ++k) stages.push_back(new CCalcCFC(&g_PipralLog, k, areas));
    // The draws must follow RunFringeChain exactly: nine lines, one number per sample, the same
    // remainders. Only then does the same seed give the same lines, so a change to one of the two
    // functions has to be made in the other.
    std::mt19937 rng(seed);
    std::vector<std::vector<unsigned char>> lines;
    for (int l = 0; l < 9; ++l) {
        if (sixteen) {
            std::vector<uint16_t> line(3 * static_cast<size_t>(width));
            for (auto& v : line) v = static_cast<uint16_t>(rng() % 65536);
            lines.push_back(Bytes16(line));
        } else {
            std::vector<unsigned char> line(static_cast<size_t>(lineBytes));
            for (auto& v : line) v = static_cast<unsigned char>(rng() % 256);
            lines.push_back(line);
        }
    }
    return RunOnProcessors(
        stages, [&](CCalculation& s) { s.Init(&data, sixteen, sixteen, sixteen, mode, false, pipral::eRegular); },
        CameraImPar({width}, 3, sixteen), nullptr, lines, lineBytes + 64, allowExchange);
}
}  // namespace

TEST(ColourFringeStage, SlicesOnProcessorsHandTheLinesOnWithoutCopiesAndGiveTheSameLines) {
    // The sanitizers check that every block is freed once, by its owner,
    // after the blocks went round the pools.
    for (bool sixteen : {true, false})
        for (int depth : {0, 1, 2})
            for (int areas : {2, 3}) {
                const unsigned seed = static_cast<unsigned>(depth * 100 + areas + (sixteen ? 7 : 0));
                // The reference is computed in mode 0 by directly linked stages, the runs below in
                // mode 2 on processors, so a difference in the vector forms shows here as well.
                const auto reference = RunFringeChain(0, sixteen, depth, 37, areas, seed);
                ASSERT_EQ(reference.size(), 9u);
                for (bool exchange : {true, false}) {
                    const tProcessorRun run = RunFringeProcessors(2, sixteen, depth, 37, areas, seed, exchange);
                    EXPECT_EQ(run.lines, reference) << "16-bit " << sixteen << " depth " << depth << " areas "
                                                    << areas << " exchange " << exchange;
                    // The lines are equal either way; this tells whether they were really handed
                    // on by exchange, and that no exchange took place when it was not allowed.
                    EXPECT_EQ(run.moved, exchange);
                    EXPECT_TRUE(run.ownBlocksBack);
                }
            }
}

namespace {
// Output line k (of `lines`) of a fringe correction of the whole line done
// the long way: each pixel rebuilt from its own luminance and the medians of
// the colour differences over lines k - d .. k + d. Only for lines whose
// neighbours all lie in the scan.
template <typename T>
std::vector<T> FringeReference(const std::vector<std::vector<T>>& lines, size_t k, int d) {
    // A slow and plain form with no rings and no slices. It shares only the two colour transforms
    // with the stage, so errors in delay, slice borders or median show as a difference.
    const size_t pixels = lines[k].size() / 3;
    std::vector<T> out(lines[k].size());
    const int32_t maxValue = sizeof(T) == 1 ? 255 : 65535;
    for (size_t x = 0; x < pixels; ++x) {
        std::vector<int32_t> a, b;
        int32_t y = 0;
        for (int j = -d; j <= d; ++j) {
            // The sum is formed in a signed type, as j is negative for the lines before k. The
            // caller has to keep k - d and k + d within the scan; there is no check here.
            const auto& l = lines[static_cast<size_t>(static_cast<int64_t>(k) + j)];
            int32_t c1, c2, yy;
            CFC::ToOpponentPixel(l[3 * x], l[3 * x + 1], l[3 * x + 2], c1, c2, yy);
            a.push_back(c1);
            b.push_back(c2);
            // The luminance comes from line k alone, the neighbours give only their colour
            // differences.
            if (j == 0) y = yy;
        }
        // There are 2 * d + 1 values, so the median has index d, and nth_element puts it there
        // without sorting the rest. With d = 0 it is the one value itself.
        std::nth_element(a.begin(), a.begin() + d, a.end());
        std::nth_element(b.begin(), b.begin() + d, b.end());
        int32_t s0, s1, s2;
        CFC::FromOpponentPixel(y, a[static_cast<size_t>(d)], b[static_cast<size_t>(d)], maxValue, s0, s1, s2);
        out[3 * x] = static_cast<T>(s0);
        out[3 * x + 1] = static_cast<T>(s1);
        out[3 * x + 2] = static_cast<T>(s2);
    }
    return out;
}

// The number of lines is checked for the whole scan, the content for the lines with a full window.
// How the first and last lines are corrected is not laid down here.
template <typename T>
void CheckFringeChainAgainstReference(int mode, int depth, int width, int areas, int nrLines) {
    constexpr bool sixteen = sizeof(T) == 2;
    CFakeScannerData data(width, 1);
    SetCfcDepth(data, depth);
    std::vector<std::unique_ptr<CCalcCFC>> stages;
    for (int k = 0; k < areas; ++k) stages.push_back(std::make_unique<CCalcCFC>(&g_PipralLog, k, areas));
    CStageHarness h(*stages.front(), 1 << 14);
    CImPar p = CameraImPar({width}, 3, sixteen);
    for (auto& s : stages) {
        s->Init(&data, sixteen, sixteen, sixteen, mode, false, pipral::eRegular);
        ASSERT_EQ(s->SetupForScan(p, nullptr), 0);
    }
    for (size_t k = 0; k + 1 < stages.size(); ++k) stages[k]->SetNext(stages[k + 1].get());
    stages.back()->SetNext(&h.end);
    // The seed is made from the arguments, so a failure can be repeated from the values in its
    // message.
    std::mt19937 rng(static_cast<unsigned>(mode * 7 + depth * 131 + width * 17 + areas));
    std::vector<std::vector<T>> lines;
    for (int l = 0; l < nrLines; ++l) {
        std::vector<T> line(3 * static_cast<size_t>(width));
        for (auto& v : line) v = static_cast<T>(rng());
        lines.push_back(line);
        h.FeedSamples(line);
    }
    h.Finish();
    ASSERT_EQ(h.end.lines.size(), lines.size());
    for (size_t k = static_cast<size_t>(depth); k + static_cast<size_t>(depth) < lines.size(); ++k)
        ASSERT_EQ(h.Samples<T>(k), FringeReference(lines, k, depth))
            << "line " << k << " mode " << mode << " depth " << depth << " width " << width << " areas " << areas;
}
}  // namespace

TEST(ColourFringeStage, SlicesInAChainGiveTheMediansOfTheWholeLine) {
    // Slices of every area count pass the other slices through with the
    // same delay; the rings hold only what each slice needs.
    for (int mode : {0, 2})
        for (int depth : {0, 1, 2})
            for (int width : {1, 5, 37, 203})
                for (int areas : {1, 2, 3, 5}) {
                    // Width 1 shared by five slices leaves slices without a pixel of their own.
                    // They must still pass the line on with the same delay, or the count and the
                    // order of the lines would be wrong.
                    CheckFringeChainAgainstReference<uint16_t>(mode, depth, width, areas, 12);
                    CheckFringeChainAgainstReference<uint8_t>(mode, depth, width, areas, 12);
                }
}

TEST(ColourFringeStage, VectorModesGiveThePlainOutput) {
    // Widths below and above the vector forms' minimums; three slices make
    // some slices narrower than four pixels.
    for (bool sixteen : {true, false})
        for (int depth : {0, 1, 2})
            for (int width : {1, 3, 4, 5, 9, 37})
                for (int areas : {1, 3}) {
                    const unsigned seed = static_cast<unsigned>(depth * 1000 + width * 10 + areas);
                    // Mode 0 is the plain form. Its line count is checked first, so that equal but
                    // incomplete outputs do not pass.
                    const auto plain = RunFringeChain(0, sixteen, depth, width, areas, seed);
                    ASSERT_EQ(plain.size(), 9u);
                    for (int mode : {1, 2})
                        EXPECT_EQ(RunFringeChain(mode, sixteen, depth, width, areas, seed), plain)
                            << "16-bit " << sixteen << " depth " << depth << " width " << width << " areas "
                            << areas << " mode " << mode;
                }
}

namespace {

// With the runs-parallel switch each camera runs on a worker of its own
// ("VAD.DNS", "VAD.LD"); the lines that come out are those of the stage
// running the cameras in turn.
template <typename Stage, typename Data>
std::vector<std::vector<unsigned char>> RunThreeCameras(bool parallel, CImPar p, int lines, uint32_t seed) {
    // The kind of scanner data is a template parameter because the line delay stage needs colour
    // delays, which LineDelayData sets, while the denoise stage works with the plain fake.
    Data data(12, 3);
    Stage stage(&g_PipralLog);
    // The switch is set before Init and is the one difference between the two runs of a pair.
    stage.SetRunsParallel(parallel);
    CStageHarness h(stage);
    stage.SetNext(&h.end);
    stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    EXPECT_EQ(stage.SetupForScan(p, nullptr), 0);
    // The same seed gives both runs of a pair the same lines.
    std::mt19937 random(seed);
    for (int n = 0; n < lines; ++n) {
        std::vector<uint16_t> line(static_cast<size_t>(p.actualPixelsPerLine * p.colorsPerPixel));
        for (auto& v : line)
            v = static_cast<uint16_t>(random() % 60000);
        h.FeedSamples(line);
    }
    h.Finish();
    return h.end.lines;
}

TEST(ParallelStages, WorkersGiveTheLinesOfTheCamerasInTurn) {
    const CImPar grey = CameraImPar({4, 4, 4}, 1, true);
    const auto denoiseInTurn = RunThreeCameras<CCalcDenoise, CFakeScannerData>(false, grey, 12, 7);
    // Two empty results would be equal, so the run in turn must have put out lines.
    ASSERT_FALSE(denoiseInTurn.empty());
    // The extra parentheses are needed: the preprocessor would take the comma between the template
    // arguments for one between arguments of the macro.
    EXPECT_EQ((RunThreeCameras<CCalcDenoise, CFakeScannerData>(true, grey, 12, 7)), denoiseInTurn);
    const CImPar colour = CameraImPar({4, 4, 4}, 3, true, 600, 300, 30);
    // At 300 dpi the first nine lines only fill the rings, so 24 lines leave 15 to compare.
    const auto delayInTurn = RunThreeCameras<CCalcLineDelay, LineDelayData>(false, colour, 24, 9);
    ASSERT_FALSE(delayInTurn.empty());
    EXPECT_EQ((RunThreeCameras<CCalcLineDelay, LineDelayData>(true, colour, 24, 9)), delayInTurn);
}

}  // namespace
