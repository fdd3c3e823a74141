// The live colour matching stage and its filter on two or three cameras
// whose overlap zones show flat colours with a known offset.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/line_mask.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/livematch/color_match.h"
#include "pipral_test_support.h"
#include "stage_harness.h"
#include "two_stage_chain.h"

using namespace pipral;
using pipral::livematch::CCalcColorMatch;
using pipral::livematch::CColorMatchFilter;
using pipral::livematch::TableCell;
using pipral::testing::CameraImPar;
using pipral::testing::CFakeScannerData;
using pipral::testing::CStageHarness;
using pipral::testing::ErrorOf;

namespace {

constexpr int kPixels = 600;  // per camera
constexpr int kOverlap = 24;  // random pixels on each side of a seam: zone of 48
// High enough to tell the samples apart, yet the largest offset used here, 7000, gives at most
// 47000 and fits 16 bits.
constexpr uint16_t kBase[3] = {20000, 30000, 40000};

// Camera c shows the flat colour kBase + c * offset; pixel 0 carries the
// line number in its first sample so the order and delay can be checked.
std::vector<uint16_t> FlatLine(int cameras, int offset, int row) {
    std::vector<uint16_t> v;
    for (int c = 0; c < cameras; ++c)
        for (int p = 0; p < kPixels; ++p)
            for (int s = 0; s < 3; ++s) v.push_back(static_cast<uint16_t>(kBase[s] + c * offset));
    v[0] = static_cast<uint16_t>(100 + row);
    return v;
}

// A stage with its data, mask and receiver, ready for Setup. Members are built in the order of
// their declaration: laser must hold its value before stage is constructed with it, and h is built
// on stage.
struct ColourRig {
    explicit ColourRig(int cameras, int id = 0, int laserCycle = -1)
        : data(kPixels * cameras, cameras), laser(laserCycle), stage(&g_PipralLog, id, laser), h(stage) {
        std::vector<std::pair<int, int>> seams;
        mask.SetNrModes(1);
        mask.SetNrCam(cameras);
        mask.ApplyModeByIndex(0);
        // The camera on either side of a seam gives 24 pixels to its zone. With three cameras, the
        // middle one gives pixels on both sides.
        for (int s = 0; s + 1 < cameras; ++s) {
            for (int k = 0; k < kOverlap; ++k) mask.IncrNrRandomPixels(s, eRight);
            for (int k = 0; k < kOverlap; ++k) mask.IncrNrRandomPixels(s + 1, eLeft);
        }
        stage.SetNext(&h.end);
        stage.Init(&data, true, true, true, 2, false, pipral::eRegular);
    }
    // Starts a scan of equally wide cameras with three samples per pixel, and returns 0 on
    // success. It can be called again on the same rig to start another scan.
    int Setup(int cameras, int dpi = 300) {
        std::vector<int> pixels(static_cast<size_t>(cameras), kPixels);
        CImPar p;
        p.SetNrCam(cameras);
        p.colorsPerPixel = 3;
        p.factor8Bit = 2;
        p.dpi_x = p.requested_dpi_x = dpi;
        p.dpi_y = p.requested_dpi_y = dpi;
        p.perCameraLayout = true;
        for (int c = 0; c < cameras; ++c) p.SetPixelsPerCamera(c, kPixels);
        return stage.SetupForScan(p, &mask);
    }
    CFakeScannerData data;
    CLineMask mask;
    int laser;
    CCalcColorMatch stage;
    CStageHarness h;
};

// Samples are interleaved, so sample 1 of pixel 2 is entry 7. A pixel outside the line throws
// instead of reading past its end.
uint16_t At(const std::vector<uint16_t>& line, int pixel, int sample) {
    return line.at(static_cast<size_t>(pixel) * 3 + static_cast<size_t>(sample));
}
}  // namespace

// Two flat colours that lie 512 apart should each move by half of that, so that they meet at 256
// above the base colour.
TEST(ColorMatchStage, TablesLearnTheOffsetAndTheRampMeetsAtTheMean) {
    ColourRig rig(2);
    ASSERT_EQ(rig.Setup(2), 0);
    const auto& f = rig.stage.Filter();
    EXPECT_EQ(f.Window(), 24);  // 300 dpi: 2 mm
    EXPECT_EQ(f.HalfWindow(), 12);
    EXPECT_EQ(f.RampLength(), 472);
    EXPECT_EQ(f.ZoneWidth(), 48);
    EXPECT_EQ(f.Blocks(), 2);
    constexpr int kLines = 60;
    for (int r = 0; r < kLines; ++r) {
        // Of the 60 lines, 48 come out while feeding, and the 12 held back follow on Finish.
        rig.h.FeedSamples(FlatLine(2, 512, r));
        // The filter passes its first line on with input line 12; the stage's
        // first output buffer is taken with input line 13.
        EXPECT_EQ(rig.h.end.lines.size(), static_cast<size_t>(r >= 12 ? r - 11 : 0)) << r;
    }
    rig.h.Finish();
    ASSERT_EQ(rig.h.end.lines.size(), static_cast<size_t>(kLines));
    EXPECT_EQ(rig.h.end.lastBuffers, 1);

    const float* t0 = rig.stage.Tables().data();
    // The tables lie one after the other, one per camera, with three values for each colour cell.
    const float* t1 = t0 + pipral::livematch::kTableFloats;
    const int cell0 = TableCell(20000, 30000, 40000), cell1 = TableCell(20512, 30512, 40512);
    for (int s = 0; s < 3; ++s) {
        // Both tables hold +256, although camera 0 has to go up and camera 1 down: the sign
        // depends on the side of the seam when the value is applied.
        EXPECT_FLOAT_EQ(t0[cell0 * 3 + s], 256.0f);
        EXPECT_FLOAT_EQ(t1[cell1 * 3 + s], 256.0f);
    }
    // Colours never seen stay uncorrected.
    EXPECT_FLOAT_EQ(t0[TableCell(0, 0, 0) * 3], 0.0f);

    // The zone runs from pixel 576 to 624, and the ramps reach 472 pixels further, to 104 on the
    // left and 1096 on the right. Pixels 100 and 1199 therefore lie outside, and pixel 340 is half
    // way up the left ramp.
    const int b = kPixels;  // first pixel of camera 1
    for (int k = 0; k < kLines; ++k) {
        const auto line = rig.h.Samples<uint16_t>(static_cast<size_t>(k));
        // Pixel 0 lies outside the ramp too, so its line mark must come through without a
        // correction.
        ASSERT_EQ(At(line, 0, 0), 100 + k) << "order and delay";
        for (int s = 0; s < 3; ++s) {
            // Full weight on both sides: both meet at the mean.
            EXPECT_EQ(At(line, b - kOverlap, s), kBase[s] + 256) << k;
            EXPECT_EQ(At(line, b + kOverlap, s), kBase[s] + 256) << k;
            // Before the ramp and beyond it: unchanged.
            EXPECT_EQ(At(line, 100, s), kBase[s]);
            EXPECT_EQ(At(line, 2 * kPixels - 1, s), kBase[s] + 512);
        }
        // Half way up the ramp, half the correction.
        EXPECT_NEAR(At(line, b - kOverlap - 236, 1), kBase[1] + 128, 1);
    }
}

// In neither case may the tables learn or a sample change. The second case uses the offset of 512
// that the test above does learn from, so there the id and the laser cycle must be what stops it.
TEST(ColorMatchStage, FarMeansAndTheLaserPipeLeaveLinesUnchanged) {
    struct Case {
        int offset, id, laser;
    };
    for (const Case c : {Case{7000, 0, -1}, Case{512, 1, 1}}) {
        ColourRig rig(2, c.id, c.laser);
        ASSERT_EQ(rig.Setup(2), 0);
        std::vector<std::vector<uint16_t>> in;
        for (int r = 0; r < 40; ++r) {
            in.push_back(FlatLine(2, c.offset, r));
            rig.h.FeedSamples(in.back());
        }
        rig.h.Finish();
        ASSERT_EQ(rig.h.end.lines.size(), in.size());
        for (size_t k = 0; k < in.size(); ++k) ASSERT_EQ(rig.h.Samples<uint16_t>(k), in[k]) << c.offset << " " << k;
        for (float v : rig.stage.Tables()) ASSERT_EQ(v, 0.0f);
    }
}

// Three lines are fewer than the 12 the filter holds back, so Finish has to release them all. The
// second scan has no lines at all but must still pass on its end.
TEST(ColorMatchStage, ShortAndEmptyScansPassEveryLineAndTheEnd) {
    ColourRig rig(2);
    ASSERT_EQ(rig.Setup(2), 0);
    for (int r = 0; r < 3; ++r) rig.h.FeedSamples(FlatLine(2, 0, r));
    rig.h.Finish();
    ASSERT_EQ(rig.h.end.lines.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(At(rig.h.Samples<uint16_t>(static_cast<size_t>(k)), 0, 0), 100 + k);
    EXPECT_EQ(rig.h.end.lastBuffers, 1);

    ASSERT_EQ(rig.Setup(2), 0);
    // Only the lines are cleared; lastBuffers counts on, so the empty scan brings it to 2.
    rig.h.end.lines.clear();
    rig.h.Finish();
    EXPECT_TRUE(rig.h.end.lines.empty());
    EXPECT_EQ(rig.h.end.lastBuffers, 2);
}

// A stage before this one that holds lines back (live stitching) hands its
// last line in the scan's last buffer: that line comes out as well, in its
// place, also when it is the scan's only line.
TEST(ColorMatchStage, ALineInTheLastBufferIsOneOfTheScansLines) {
    for (int lines : {0, 3}) {
        SCOPED_TRACE(lines);
        ColourRig rig(2);
        ASSERT_EQ(rig.Setup(2), 0);
        for (int r = 0; r < lines; ++r) rig.h.FeedSamples(FlatLine(2, 0, r));
        // Carries the next mark, 100 + lines, so the loop below also shows that this line comes
        // out after the others.
        const std::vector<uint16_t> last = FlatLine(2, 0, lines);
        std::vector<unsigned char> bytes(last.size() * sizeof(uint16_t));
        std::memcpy(bytes.data(), last.data(), bytes.size());
        rig.h.FinishWith(bytes);
        ASSERT_EQ(rig.h.end.lines.size(), static_cast<size_t>(lines + 1));
        for (int k = 0; k <= lines; ++k)
            EXPECT_EQ(At(rig.h.Samples<uint16_t>(static_cast<size_t>(k)), 0, 0), 100 + k);
        EXPECT_EQ(rig.h.end.lastBuffers, 1);
    }
}

TEST(ColorMatchStage, BadInputIsRefusedWithItsText) {
    {
        CFakeScannerData data(1200, 2);
        int laser = -1;
        CCalcColorMatch stage(&g_PipralLog, 0, laser);
        EXPECT_EQ(ErrorOf([&] { stage.Init(&data, false, false, false, 2, false, pipral::eRegular); }),
                  "Only 16 Bit supported by CCalcColorMatch");
        // Only the third flag differs from the call in ColourRig, so a single false is enough for
        // the refusal.
        EXPECT_EQ(ErrorOf([&] { stage.Init(&data, true, true, false, 2, false, pipral::eRegular); }),
                  "Only 16 Bit supported by CCalcColorMatch");
    }
    {
        // Seams with zones of 48 and 44 pixels.
        ColourRig rig(3);
        // The first seam stays at 24 + 24 = 48 pixels, so one more pixel here makes the two widths
        // differ.
        rig.mask.IncrNrRandomPixels(1, eRight);  // 25 + 24 at the second seam
        EXPECT_EQ(ErrorOf([&] { rig.Setup(3); }), "CColorMatchFilter inconsistent overlap width");
    }
    {
        ColourRig rig(2);
        ASSERT_EQ(rig.Setup(2), 0);
        EXPECT_EQ(ErrorOf([&] { rig.stage.BeginImage(kPixelRgb24, 1200, 0, 300, nullptr, 0); }),
                  "CCalcColorMatch only supports Color16");
        // The scan was set up for 2 * 600 = 1200 pixels, so 1199 is one short.
        EXPECT_EQ(ErrorOf([&] { rig.stage.BeginImage(kPixelRgb48, 1199, 0, 300, nullptr, 0); }),
                  "CCalcColorMatch inconsistent width!!");
        CImPar p = CameraImPar({kPixels, kPixels}, 3, true, 300, 300);
        // The output type is the one setting changed after the parameters are made, so it has to
        // be the cause of the error.
        p.outputType = eTotalPixels;
        EXPECT_EQ(ErrorOf([&] { rig.stage.SetupForScan(p, &rig.mask); }),
                  "Unhandled: m_ImParsInput.outputType == eTotalPixels in CCalcColorMatch");
    }
}

namespace {
// Collects the lines a filter passes on.
class CLineSink : public CImageReceiver {
public:
    ::QlnResult BeginImage(int, int width, int, int, const uint8_t*, int) override {
        m_line.assign(static_cast<size_t>(width) * 3, 0);
        return 0;
    }
    // The same storage is handed out for each line, as bytes over 16-bit samples.
    uint8_t* GetLineBuffer() override { return reinterpret_cast<uint8_t*>(m_line.data()); }
    ::QlnResult PutLine() override {
        // Keeps a copy, since the next line is written into the same buffer.
        lines.push_back(m_line);
        return 0;
    }
    ::QlnResult EndImage(bool) override { return 0; }
    std::vector<std::vector<uint16_t>> lines;

private:
    std::vector<uint16_t> m_line;
};
}  // namespace

// Drives the filter without the stage, so the test itself writes the bookkeeping that decides
// whether a line may teach. A word of 0 lets the line teach even with the valid flag off; with a
// word of 1 the flag decides.
TEST(ColorMatchFilter, OnlyTrustedZonesTeachTheTables) {
    // The zone is trusted when the line carries no live stitch measurement or
    // the seam's measurement is valid.
    struct Case {
        uint32_t word;
        bool valid;
        bool learns;
    };
    for (const Case c : {Case{0, false, true}, Case{1, true, true}, Case{1, false, false}}) {
        CLineSink sink;
        const int laser = -1;
        CColorMatchFilter filter(&sink, &g_PipralLog, 0, laser);
        std::vector<float> tables(2 * pipral::livematch::kTableFloats, 0.0f);
        filter.SetTables(tables.data(), 2);
        // Camera 0 overlaps only on its right and camera 1 only on its left, which gives the same
        // 48-pixel zone as the rig.
        filter.SetCameras({kPixels, kPixels}, {0, kOverlap}, {kOverlap, 0});
        ASSERT_EQ(filter.BeginImage(kPixelRgb48, 2 * kPixels, 0, 300, nullptr, 0), 0u);
        for (int r = 0; r < 30; ++r) {
            const auto line = FlatLine(2, 512, r);
            std::memcpy(filter.GetLineBuffer(), line.data(), line.size() * 2);
            unsigned char* book = filter.LineBookkeeping();
            // Cleared first, so that only the two fields under test are set, and filled in before
            // PutLine hands the line over.
            std::memset(book, 0, CColorMatchFilter::kBookkeepingBytes);
            std::memcpy(book + pipral::livematch::kLiveStitchWordOffset, &c.word, 4);
            book[pipral::livematch::kLiveStitchValidOffset] = c.valid ? 1 : 0;
            ASSERT_EQ(filter.PutLine(), 0u);
        }
        EXPECT_EQ(filter.EndImage(false), 0u);
        // Lines that may not teach are still passed on, and the count includes those released by
        // EndImage.
        EXPECT_EQ(sink.lines.size(), 30u);
        EXPECT_EQ(tables[static_cast<size_t>(TableCell(20000, 30000, 40000)) * 3], c.learns ? 256.0f : 0.0f)
            << c.word << c.valid;
    }
    CLineSink sink;
    const int laser = -1;
    CColorMatchFilter filter(&sink, &g_PipralLog, 0, laser);
    // No tables are set, since both calls below must fail in BeginImage. The second asks for 1201
    // pixels where the cameras add up to 1200.
    filter.SetCameras({kPixels, kPixels}, {0, kOverlap}, {kOverlap, 0});
    EXPECT_EQ(ErrorOf([&] { filter.BeginImage(kPixelRgb24, 2 * kPixels, 0, 300, nullptr, 0); }),
              "CColorMatchFilter unsupported colordepth");
    EXPECT_EQ(ErrorOf([&] { filter.BeginImage(kPixelRgb48, 2 * kPixels + 1, 0, 300, nullptr, 0); }),
              "CColorMatchFilter inconsistent width");
}

// The first rig runs without the settings and the second with them, so each half checks the other:
// no dumps and the default limit, then both dumps and the limit from the ini.
TEST(ColorMatchStage, DumpsWrittenOnlyWhenAskedForAndTheCorrelationSettingIsHandedOver) {
    const std::string folder = CCalcColorMatch::DumpFolder();
    std::error_code ec;
    // Dumps left by an earlier run would spoil the check that none are written. The error code
    // keeps a missing file from throwing.
    std::filesystem::remove(folder + "/LCM0.tif", ec);
    std::filesystem::remove(folder + "/LCM0.txt", ec);
    {
        ColourRig rig(2);
        ASSERT_EQ(rig.Setup(2), 0);
        // The setting is divided by 127: without an entry the result is 150 / 127, and the 127 set
        // further down gives exactly 1.
        EXPECT_FLOAT_EQ(rig.stage.Filter().CorrelationMin(), 150.0f / 127.0f);
        for (int r = 0; r < 30; ++r) rig.h.FeedSamples(FlatLine(2, 512, r));
        rig.h.Finish();
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/LCM0.tif"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/LCM0.txt"));

    pipral::testing::IniFile ini("[LOGGING]\nLOG_LIVE_COLORMATCH=1\n[EXTRAS]\nLCM_CORREL_MIN=127\n");
    std::vector<std::vector<uint8_t>> outputs[2];
    {
        // The rig is destroyed at the end of this block, before the dumps are read back.
        ColourRig rig(2);
        ASSERT_EQ(rig.Setup(2), 0);
        EXPECT_FLOAT_EQ(rig.stage.Filter().CorrelationMin(), 1.0f);
        for (int r = 0; r < 30; ++r) rig.h.FeedSamples(FlatLine(2, 512, r));
        rig.h.Finish();
        EXPECT_EQ(rig.h.end.lines.size(), 30u);
    }
    EXPECT_GT(std::filesystem::file_size(folder + "/LCM0.tif", ec), 0u);
    std::ifstream in(folder + "/LCM0.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The text has one section per table. The segment checked last is centred on its cell: 20000 /
    // 4096 gives cell 4, with its middle at 4 * 16 + 8 = 72 in 8-bit levels. The correction of 256
    // is one such level, so the ends lie at 71 and 73. Cells 7 and 9 give 120 and 152 in the same
    // way.
    EXPECT_NE(text.str().find("overlap 0\n"), std::string::npos);
    EXPECT_NE(text.str().find("overlap 1\n"), std::string::npos);
    // Cell (4, 7, 9) of table 0 moves by +256 levels: a segment of one 8-bit level each way.
    EXPECT_NE(text.str().find("Line 71.00 119.00 151.00 73.00 121.00 153.00\n"), std::string::npos) << text.str();
}
