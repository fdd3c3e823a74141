// The emulator's pipeline scanners: the model geometry against the catalogue,
// the raw-line layout for a control memory, the round trip from raw lines
// back to the chart, and the commands around a raw scan on loopback.
#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "emulator_client.h"
#include "data/line_mask.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

using namespace emutest;
using qlnemu::CPipelineModel;
using qlnemu::CRawLineLayout;
using qlnemu::ModeGeometry;
using qlnemu::RawScanSetup;

namespace {

using ControlMemory = std::vector<std::vector<std::uint8_t>>;

std::shared_ptr<const CPipelineModel> Model(std::uint8_t family) {
    auto m = CPipelineModel::ForFamily(family);
    EXPECT_TRUE(m) << "family " << int{family};
    return m;
}

// Control memory selecting the given sensor positions of each camera.
ControlMemory Select(const ModeGeometry& mode, bool colour, const std::vector<std::set<int>>& positions) {
    ControlMemory cm(mode.cameras.size());
    for (std::size_t c = 0; c < mode.cameras.size(); ++c) {
        cm[c].assign((mode.cameras[c].stream[colour ? 1 : 0].size() + 7) / 8, 0);
        for (int k : positions[c]) cm[c][static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(1u << (k % 8));
    }
    return cm;
}

// Every position whose sensor pixel lies in the camera's image area.
std::vector<std::set<int>> ImagePositions(const ModeGeometry& mode, bool colour) {
    std::vector<std::set<int>> out(mode.cameras.size());
    for (std::size_t c = 0; c < mode.cameras.size(); ++c) {
        const auto& cam = mode.cameras[c];
        const auto& s = cam.stream[colour ? 1 : 0];
        for (std::size_t k = 0; k < s.size(); ++k)
            if (s[k] >= cam.imageFirst && s[k] <= cam.imageLast) out[c].insert(static_cast<int>(k));
    }
    return out;
}

std::uint16_t SampleAt(const std::vector<std::uint8_t>& line, std::size_t index, int bytesPerSample) {
    if (bytesPerSample == 2) return static_cast<std::uint16_t>(line[2 * index] | (line[2 * index + 1] << 8));
    return static_cast<std::uint16_t>(line[index] << 8);
}

}  // namespace

// The model's cameras, modes and delays are the catalogue's, by the same
// rules the library describes the scanner to its pipeline with.
TEST(PipelineModel, CamerasModesAndDelaysAreTheCatalogues) {
    struct Case {
        std::uint8_t family;
        int cameras;
        std::uint8_t modeFlags;
    };
    for (const Case k : {Case{qlnemu::kPipelineCisFamily, 6, 0x06}, Case{qlnemu::kPipelineCcdFamily, 5, 0x06}}) {
        SCOPED_TRACE(int{k.family});
        auto model = Model(k.family);
        ASSERT_TRUE(model);
        auto mgr = pipral::CreateConfMgrForFamily(k.family);
        EXPECT_EQ(model->Cameras(), k.cameras);
        EXPECT_EQ(model->ModeFlags(), k.modeFlags);
        ASSERT_EQ(model->Modes().size(), 2u);
        for (const ModeGeometry& mode : model->Modes()) {
            SCOPED_TRACE(mode.dpi);
            ASSERT_EQ(mode.cameras.size(), static_cast<std::size_t>(k.cameras));
            const int shift = static_cast<int>(mgr->GetConfigurationShift());
            const int delay = (shift == 0 || shift == 1)
                                  ? static_cast<int>(mgr->GetCoarseDelay_100mm() * mode.dpi / 2540.0 + 0.5)
                                  : 0;
            for (int c = 0; c < k.cameras; ++c) {
                const auto& cam = mode.cameras[static_cast<std::size_t>(c)];
                pipral::tCameraLayout layout{};
                ASSERT_TRUE(mgr->GetCameraLayout(mode.dpi, c, &layout));
                EXPECT_EQ(cam.realPixels, layout.NrRealPixels);
                EXPECT_EQ(static_cast<int>(cam.stream[0].size()), layout.NrTotalPixels);
                EXPECT_EQ(std::count_if(cam.stream[1].begin(), cam.stream[1].end(), [](int p) { return p >= 0; }),
                          layout.NrRealPixels);
                int first = 0, last = 0, count = 0;
                ASSERT_TRUE(mgr->GetAreaLayout(mode.dpi, c, pipral::eIM, &first, &last, &count));
                EXPECT_EQ(cam.imageFirst, first);
                EXPECT_EQ(cam.imageLast, last);
                EXPECT_EQ(cam.coarseDelay, (c + shift) % 2 == 0 ? delay : 0);
            }
        }
    }
    // The CIS rows are 1 inch apart; the CCD has colour line delays instead.
    auto cis = Model(qlnemu::kPipelineCisFamily);
    EXPECT_EQ(cis->Mode(600)->cameras[1].coarseDelay, 600);
    EXPECT_EQ(cis->Mode(600)->cameras[0].coarseDelay, 0);
    auto ccd = Model(qlnemu::kPipelineCcdFamily);
    const int* l = ccd->Mode(600)->lineDelay;
    const int lines = ccd->LineDelayCode() & 0x7F;
    ASSERT_GT(lines, 0);
    EXPECT_EQ(l[1], static_cast<int>(600.0 / 1200 * lines + 0.5));
    EXPECT_EQ(l[0] + l[2], 2 * l[1]);
    EXPECT_EQ(ccd->Mode(1200)->lineDelay[1], lines);
    EXPECT_FALSE(CPipelineModel::ForFamily(255));
    EXPECT_FALSE(CPipelineModel::ForFamily(20));
}

// Every family code: a model whose cameras are whole, or none.
TEST(PipelineModel, EveryFamilyCodeGivesAConsistentModelOrNone) {
    int models = 0;
    for (int family = 0; family < 256; ++family) {
        SCOPED_TRACE(family);
        std::shared_ptr<const CPipelineModel> m;
        ASSERT_NO_THROW(m = CPipelineModel::ForFamily(static_cast<std::uint8_t>(family)));
        if (!m) continue;
        ++models;
        ASSERT_FALSE(m->Modes().empty());
        EXPECT_GT(m->WidthUnits(), 0u);
        for (const ModeGeometry& mode : m->Modes()) {
            ASSERT_EQ(mode.cameras.size(), static_cast<std::size_t>(m->Cameras()));
            for (const auto& cam : mode.cameras)
                for (const auto& stream : cam.stream) {
                    EXPECT_EQ(std::count_if(stream.begin(), stream.end(), [](int p) { return p >= 0; }), cam.realPixels);
                    EXPECT_TRUE(cam.imageFirst >= 0 && cam.imageFirst <= cam.imageLast && cam.imageLast < cam.realPixels);
                }
        }
    }
    EXPECT_GE(models, 2);
}

// A random set of positions, non-image positions and bits past the end of the
// sensor included: the layout delivers exactly those, in sensor order.
TEST(RawLineLayout, DeliversExactlyTheSelectedPositions) {
    std::mt19937 random(7);
    for (std::uint8_t family : {qlnemu::kPipelineCisFamily, qlnemu::kPipelineCcdFamily}) {
        auto model = Model(family);
        for (const ModeGeometry& mode : model->Modes()) {
            for (bool colour : {false, true}) {
                if (mode.oddEven[colour] != qlnemu::OddEvenLayout::None) continue;  // the line mask test below
                for (int bytesPerSample : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << int{family} << " " << mode.dpi << " " << colour << " "
                                                    << bytesPerSample);
                    std::vector<std::set<int>> chosen(mode.cameras.size());
                    for (std::size_t c = 0; c < chosen.size(); ++c) {
                        const int n = static_cast<int>(mode.cameras[c].stream[colour].size());
                        for (int i = 0; i < n / 3; ++i) chosen[c].insert(static_cast<int>(random() % n));
                        chosen[c].insert(0);
                        chosen[c].insert(n - 1);
                    }
                    ControlMemory cm = Select(mode, colour, chosen);
                    cm[0].push_back(0xFF);  // padding past the sensor selects nothing
                    RawScanSetup setup{mode.dpi, colour, bytesPerSample, 600, 0, 3};
                    CRawLineLayout layout(model, setup, cm);
                    std::uint64_t expected = 0;
                    for (std::size_t c = 0; c < chosen.size(); ++c) {
                        EXPECT_EQ(layout.Selected(static_cast<int>(c)),
                                  std::vector<std::int32_t>(chosen[c].begin(), chosen[c].end()));
                        EXPECT_EQ(layout.CameraBytes(static_cast<int>(c)),
                                  chosen[c].size() * (colour ? 3u : 1u) * static_cast<unsigned>(bytesPerSample));
                        expected += layout.CameraBytes(static_cast<int>(c));
                    }
                    EXPECT_EQ(layout.BytesPerLine(), expected);
                    EXPECT_EQ(layout.TotalBytes(), 3 * expected);
                }
            }
        }
    }
    // No control memory: nothing is delivered.
    auto model = Model(qlnemu::kPipelineCisFamily);
    CRawLineLayout none(model, RawScanSetup{600, false, 1, 600, 0, 10}, {});
    EXPECT_EQ(none.BytesPerLine(), 0u);
    EXPECT_THROW(CRawLineLayout(model, RawScanSetup{300, false, 1, 600, 0, 10}, {}), std::invalid_argument);
}

// The pipeline's own line mask builds the control memory of the model (from
// the catalogue's layout, image areas with pixels masked out here and there,
// odd/even layout included): the emulator delivers each camera's bytes as
// the line mask counts them, and every delivered pixel is the one the line
// mask's pixel order expects at that place.
TEST(RawLineLayout, FollowsTheControlMemoryOfThePipelinesLineMask) {
    std::mt19937 random(11);
    int oddEvenLayouts = 0;
    int perSegment = 0;
    // The CIS and CCD models, and two 24-inch CIS models whose 1200 dpi mode
    // has the per-segment layout.
    for (std::uint8_t family : {qlnemu::kPipelineCisFamily, qlnemu::kPipelineCcdFamily, std::uint8_t{12}, std::uint8_t{33}}) {
        auto model = Model(family);
        auto mgr = pipral::CreateConfMgrForFamily(family);
        const int n = model->Cameras();
        for (const ModeGeometry& mode : model->Modes()) {
            for (bool colour : {false, true}) {
                SCOPED_TRACE(testing::Message() << int{family} << " " << mode.dpi << " " << colour);
                const pipral::eScanMode scanMode = colour ? pipral::eColor : pipral::eGray;
                pipral::CLineMask mask;
                mask.SetNrModes(1);
                mask.SetNrCam(n);
                mask.ApplyModeByIndex(0);
                mask.SetOpticalResolution(mode.dpi);
                mask.SetScanMode(scanMode);
                int totals = 0;
                for (int c = 0; c < n; ++c) {
                    pipral::tCameraLayout layout{};
                    ASSERT_TRUE(mgr->GetCameraLayout(mode.dpi, c, &layout));
                    totals += layout.NrTotalPixels;
                    mask.SetNrPixels(c, layout.NrRealPixels);
                    mask.SetNrTotalPixels(c, layout.NrTotalPixels);
                    mask.SetNrDummyStartPixels(c, layout.NrDummyStartPixels);
                    mask.SetNrSegments(c, mgr->GetNrSegments());
                    for (int g = 0; g < mgr->GetNrSegments(); ++g)
                        for (pipral::eScanMode m : {pipral::eGray, pipral::eColor}) {
                            pipral::tSegment seg{};
                            ASSERT_TRUE(mgr->GetSegment(mode.dpi, m, c, g, &seg));
                            mask.SetSegmentLayout(c, m, g, seg.SgTotalPixels, seg.Ref, seg.DummyStart, seg.ImagePixels,
                                                  seg.DummyEnd);
                        }
                    mask.MaskAll(c);
                    const auto& cam = mode.cameras[static_cast<std::size_t>(c)];
                    mask.SetArea(c, pipral::eIM, cam.imageFirst, cam.imageLast);
                    for (int i = 0; i < 200; ++i) {
                        const int p = static_cast<int>(random() % static_cast<unsigned>(cam.imageLast - cam.imageFirst + 1));
                        if (mask.GetMaskValue(c, pipral::eIM, p)) mask.Mask(c, pipral::eIM, p);
                    }
                }
                int gap = 0;
                const pipral::eOddEvenPixels type = mgr->OddEvenPixelRearrangeNeeded(mode.dpi, scanMode, &gap);
                oddEvenLayouts += type == pipral::eOE_PerCamera;
                perSegment += type == pipral::eOE_PerSegment;
                const int length = std::max(totals / 8 + n * (8 + 3 * gap), 1537 * n);
                std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
                std::vector<std::uint8_t> oddEvenBits(static_cast<std::size_t>(totals / 8 + 8));
                std::vector<int> offset(static_cast<std::size_t>(n)), len(offset), nrBytes(offset);
                mask.CreateControlRAMBufferFromLineMask(n, offset.data(), len.data(), nrBytes.data(), buffer.data(), length,
                                                        false, false, false, type, gap, 2, oddEvenBits.data(),
                                                        static_cast<int>(oddEvenBits.size()));
                ControlMemory cm(static_cast<std::size_t>(n));
                for (int c = 0; c < n; ++c)
                    cm[static_cast<std::size_t>(c)].assign(buffer.begin() + offset[static_cast<std::size_t>(c)],
                                                           buffer.begin() + offset[static_cast<std::size_t>(c)] +
                                                               len[static_cast<std::size_t>(c)]);
                CRawLineLayout layout(model, RawScanSetup{mode.dpi, colour, 2, 600, 0, 1}, cm);

                // Sensor-order ordinal of every selected position, cameras in order.
                const int32_t* list = mask.GetListOfIndices();
                ASSERT_EQ(list != nullptr, type != pipral::eOE_None);
                int base = 0, delivered = 0, misplaced = 0;
                for (int c = 0; c < n; ++c) {
                    EXPECT_EQ(layout.CameraBytes(c), static_cast<std::uint64_t>(nrBytes[static_cast<std::size_t>(c)]));
                    std::vector<std::int32_t> sorted = layout.Selected(c);
                    std::sort(sorted.begin(), sorted.end());
                    for (const std::int32_t position : layout.Selected(c)) {
                        const int ordinal =
                            base + static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), position) - sorted.begin());
                        const int expected = list ? list[delivered] : delivered;
                        misplaced += ordinal != expected;
                        ++delivered;
                    }
                    // Only image-area pixels were selected.
                    const auto& cam = mode.cameras[static_cast<std::size_t>(c)];
                    for (const std::int32_t position : sorted) {
                        const int pixel = cam.stream[colour][static_cast<std::size_t>(position)];
                        EXPECT_TRUE(pixel >= cam.imageFirst && pixel <= cam.imageLast) << position;
                    }
                    base += static_cast<int>(sorted.size());
                }
                EXPECT_EQ(misplaced, 0);
                EXPECT_GT(delivered, 0);
            }
        }
    }
    EXPECT_GT(oddEvenLayouts, 0) << "an odd/even layout was among the cases";
    EXPECT_EQ(perSegment, 4) << "both models' grey and colour 1200 dpi modes";
}

// The per-segment blocks read bit by bit: each 512-byte block of a camera's
// 1536 bytes is one segment of 4096 positions (Vorbel 24 at 1200 dpi); the
// odd half from byte 10 (bit h: position 2h + 1), the even half from byte 236
// (bit h: position 2h + 18); per segment the odd positions go out first.
TEST(RawLineLayout, ReadsThePerSegmentBlocks) {
    auto model = Model(12);
    ASSERT_TRUE(model);
    const ModeGeometry& mode = *model->Mode(1200);
    ASSERT_EQ(mode.oddEven[0], qlnemu::OddEvenLayout::PerSegment);
    ASSERT_EQ(mode.cameras[1].segments, 3);
    ASSERT_EQ(mode.cameras[1].segmentBits, 4096);
    ASSERT_EQ(mode.cameras[1].stream[0].size(), 3u * 4096u);
    struct Bit {
        std::size_t byte;
        int bit;
    };
    struct Case {
        const char* what;
        std::vector<Bit> bits;
        std::vector<std::int32_t> delivered;
    };
    const Case cases[] = {
        {"first odd and first even bit", {{236, 0}, {10, 0}}, {1, 18}},
        {"evens after odds within a segment", {{236, 1}, {10, 1}, {10, 0}}, {1, 3, 20}},
        {"segments in order, each odd then even",
         {{1024 + 236 + 1, 2}, {512 + 10, 3}, {236, 0}, {512 + 236, 0}},
         {18, 4096 + 7, 4096 + 18, 8192 + 38}},
        {"last bits of the halves", {{235, 7}, {460, 7}}, {3615, 3616}},
        {"bytes outside the halves select nothing", {{0, 0}, {9, 7}, {461, 0}, {511, 7}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ControlMemory cm(mode.cameras.size());
        cm[1].assign(1536, 0);
        for (const Bit& b : k.bits) cm[1][b.byte] |= static_cast<std::uint8_t>(1u << b.bit);
        CRawLineLayout layout(model, RawScanSetup{1200, false, 1, 1200, 0, 1}, cm);
        EXPECT_EQ(layout.Selected(1), k.delivered);
        EXPECT_TRUE(layout.Selected(0).empty());
        EXPECT_EQ(layout.CameraBytes(1), k.delivered.size());
    }
    // A short block selects nothing beyond its end.
    ControlMemory shortBlock(mode.cameras.size());
    shortBlock[0].assign(300, 0xFF);
    CRawLineLayout layout(model, RawScanSetup{1200, true, 1, 1200, 0, 1}, shortBlock);
    ASSERT_FALSE(layout.Selected(0).empty());
    EXPECT_EQ(layout.Selected(0).front(), 1);
    EXPECT_LT(layout.Selected(0).back(), 2 * (300 - 236) * 8 + 18);
}

// Reference and dummy positions are black, calibration patches black or
// white, whatever the page shows.
TEST(RawLineLayout, NonImagePositionsAndPatches) {
    auto model = Model(qlnemu::kPipelineCisFamily);
    const ModeGeometry& mode = *model->Mode(600);
    const auto& cam = mode.cameras[2];
    std::vector<std::set<int>> chosen(mode.cameras.size());
    int dummy = -1, white = -1, black = -1;
    for (std::size_t k = 0; k < cam.stream[0].size(); ++k) {
        const int p = cam.stream[0][k];
        if (p < 0 && dummy < 0) dummy = static_cast<int>(k);
        if (p >= 0 && cam.patch[static_cast<std::size_t>(p)] == qlnemu::PatchKind::White && white < 0) white = static_cast<int>(k);
        if (p >= 0 && cam.patch[static_cast<std::size_t>(p)] == qlnemu::PatchKind::Black && black < 0) black = static_cast<int>(k);
    }
    ASSERT_GE(dummy, 0);
    ASSERT_GE(white, 0);
    ASSERT_GE(black, 0);
    chosen[2] = {dummy, white, black};
    CRawLineLayout layout(model, RawScanSetup{600, false, 2, 600, 0, 1000}, Select(mode, false, chosen));
    ASSERT_EQ(layout.BytesPerLine(), 6u);
    std::vector<std::uint8_t> line(6);
    for (std::uint64_t r : {0ull, 700ull, 999ull}) {
        layout.RenderLine(r, line);
        // Delivered in sensor order: reference, black patch (left), white patch (right).
        ASSERT_TRUE(dummy < black && black < white);
        EXPECT_EQ(SampleAt(line, 0, 2), 0) << "dummy";
        EXPECT_EQ(SampleAt(line, 1, 2), 0) << "black patch";
        EXPECT_EQ(SampleAt(line, 2, 2), 0xFFFF) << "white patch";
    }
}

// Neighbouring cameras overlap: the pixels right of a camera's image area see
// what the first pixels of the next camera's image area see, on the raw line
// where both see the same page line (the model's delays apart).
TEST(RawLineLayout, NeighbouringCamerasOverlapByTheirDelays) {
    for (std::uint8_t family : {qlnemu::kPipelineCisFamily, qlnemu::kPipelineCcdFamily}) {
        auto model = Model(family);
        const ModeGeometry& mode = *model->Mode(600);
        std::vector<std::set<int>> all(mode.cameras.size());
        for (std::size_t c = 0; c < all.size(); ++c)
            for (std::size_t k = 0; k < mode.cameras[c].stream[0].size(); ++k)
                if (mode.cameras[c].stream[0][k] >= 0) all[c].insert(static_cast<int>(k));
        // 16-bit grey: every real pixel of every camera.
        CRawLineLayout layout(model, RawScanSetup{600, false, 2, 600, 0, 4000}, Select(mode, false, all));
        std::vector<std::uint8_t> a(layout.BytesPerLine()), b(layout.BytesPerLine());
        int maxDelay = 0;
        for (const auto& cam : mode.cameras) maxDelay = std::max(maxDelay, cam.coarseDelay);
        std::size_t base = 0;
        for (std::size_t c = 0; c + 1 < mode.cameras.size(); ++c) {
            SCOPED_TRACE(testing::Message() << int{family} << " camera " << c);
            const auto& left = mode.cameras[c];
            const auto& right = mode.cameras[c + 1];
            const std::size_t rightBase = base + static_cast<std::size_t>(left.realPixels);
            // Page line 2500 (the fine lines band) for each camera.
            const std::uint64_t y = 2500;
            layout.RenderLine(y + static_cast<std::uint64_t>(maxDelay - left.coarseDelay), a);
            layout.RenderLine(y + static_cast<std::uint64_t>(maxDelay - right.coarseDelay), b);
            int compared = 0, differentFromNeighbour = 0;
            for (int k = 1; k <= 40 && left.imageLast + k < left.realPixels; ++k) {
                if (left.patch[static_cast<std::size_t>(left.imageLast + k)] != qlnemu::PatchKind::None) break;
                // The right camera's pixel that sees the same page position
                // (the sensor chips' joints leave positions no pixel sees).
                const std::int64_t x = CPipelineModel::PaperX(mode, static_cast<int>(c), left.imageLast + k);
                int match = right.imageFirst + k - 1;
                while (match > 0 && CPipelineModel::PaperX(mode, static_cast<int>(c + 1), match) > x) --match;
                while (CPipelineModel::PaperX(mode, static_cast<int>(c + 1), match) < x) ++match;
                if (CPipelineModel::PaperX(mode, static_cast<int>(c + 1), match) != x) continue;
                const std::uint16_t l = SampleAt(a, base + static_cast<std::size_t>(left.imageLast + k), 2);
                const std::uint16_t r = SampleAt(b, rightBase + static_cast<std::size_t>(match), 2);
                EXPECT_EQ(l, r) << "overlap pixel " << k;
                const std::uint16_t o = SampleAt(b, rightBase + static_cast<std::size_t>(right.imageFirst + k + 4), 2);
                differentFromNeighbour += l != o;
                ++compared;
            }
            EXPECT_GT(compared, 10);
            EXPECT_GT(differentFromNeighbour, 0) << "the page varies across the overlap";
            base = rightBase;
        }
    }
}

// Round trip: the test takes the image areas of the raw lines, puts each
// camera's and each colour's line back by the model's delays and the cameras
// side by side, and gets the chart.
TEST(RawLineLayout, RebuildingThePageFromRawLinesGivesTheChart) {
    struct Case {
        std::uint8_t family;
        int dpi;
        bool colour;
        int bytesPerSample;
        std::uint16_t dpiY;
    };
    const Case cases[] = {
        {qlnemu::kPipelineCisFamily, 600, true, 1, 300},  {qlnemu::kPipelineCisFamily, 1200, false, 2, 600},
        {qlnemu::kPipelineCcdFamily, 600, true, 2, 300},  {qlnemu::kPipelineCcdFamily, 1200, true, 1, 400},
        {qlnemu::kPipelineCcdFamily, 600, false, 1, 150},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int{k.family} << " " << k.dpi << " " << k.colour << " " << k.bytesPerSample);
        auto model = Model(k.family);
        const ModeGeometry& mode = *model->Mode(k.dpi);
        // The image areas and, to be skipped, some reference positions.
        std::vector<std::set<int>> chosen = ImagePositions(mode, k.colour);
        for (std::size_t c = 0; c < chosen.size(); ++c)
            for (std::size_t p = 0; p < mode.cameras[c].stream[k.colour].size(); p += 97)
                if (mode.cameras[c].stream[k.colour][p] < 0) chosen[c].insert(static_cast<int>(p));
        const std::uint16_t dpiY = k.dpiY;
        const std::uint32_t offsetY = 2200;  // across the ramp and the patches
        RawScanSetup setup{k.dpi, k.colour, k.bytesPerSample, dpiY, offsetY, 2000};
        CRawLineLayout layout(model, setup, Select(mode, k.colour, chosen));

        int maxCamera = 0;
        for (const auto& cam : mode.cameras) maxCamera = std::max(maxCamera, cam.coarseDelay);
        const int maxColour = k.colour ? std::max({mode.lineDelay[0], mode.lineDelay[1], mode.lineDelay[2]})
                                       : mode.lineDelay[1];
        const int channels = k.colour ? 3 : 1;
        std::vector<std::uint8_t> raw(layout.BytesPerLine());
        for (std::uint64_t y : {0ull, 30ull, 61ull, 140ull}) {
            std::vector<std::uint16_t> rebuilt(static_cast<std::size_t>(mode.paperPixels) * channels, 1);
            std::vector<bool> seen(static_cast<std::size_t>(mode.paperPixels), false);
            std::size_t cameraStart = 0;  // sample index of the camera in the raw line
            for (std::size_t c = 0; c < mode.cameras.size(); ++c) {
                const auto& cam = mode.cameras[c];
                const auto& stream = cam.stream[k.colour];
                for (int ch = 0; ch < channels; ++ch) {
                    const int colour = k.colour ? ch : 1;
                    // The delays are pixels of the camera mode; in lines at dpiY
                    // they are whole numbers for these cases.
                    const int behind = (maxCamera + maxColour - cam.coarseDelay - mode.lineDelay[colour]) * dpiY;
                    ASSERT_EQ(behind % k.dpi, 0);
                    const std::uint64_t r = y + static_cast<std::uint64_t>(behind / k.dpi);
                    layout.RenderLine(r, raw);
                    std::size_t i = 0;
                    for (int position : chosen[c]) {
                        const int pixel = stream[static_cast<std::size_t>(position)];
                        if (pixel >= cam.imageFirst && pixel <= cam.imageLast) {
                            const auto x = static_cast<std::size_t>(qlnemu::CPipelineModel::PaperX(mode, static_cast<int>(c), pixel));
                            seen[x] = true;
                            rebuilt[x * channels + ch] =
                                SampleAt(raw, (cameraStart + i) * channels + ch, k.bytesPerSample);
                        }
                        ++i;
                    }
                }
                cameraStart += chosen[c].size();
            }
            const std::uint16_t mask = k.bytesPerSample == 2 ? 0xFFFF : 0xFF00;
            int wrong = 0;
            std::int64_t unseen = 0;
            for (std::int64_t x = 0; x < mode.paperPixels; ++x) {
                // The joints of the sensor chips: no pixel sees these.
                if (!seen[static_cast<std::size_t>(x)]) {
                    ++unseen;
                    continue;
                }
                const qlnemu::Rgb16 e = qlnemu::ChartColour((static_cast<std::uint64_t>(x) * 2400 + 1200) / (2u * k.dpi),
                                                            offsetY + (y * 2400 + 1200) / (2u * dpiY), model->WidthUnits());
                const std::uint16_t want[3] = {e.r, e.g, e.b};
                for (int ch = 0; ch < channels; ++ch) {
                    const std::uint16_t w = k.colour ? want[ch] : qlnemu::GreyOf(e);
                    if (rebuilt[static_cast<std::size_t>(x) * channels + ch] != (w & mask)) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "page line " << y;
            std::int64_t gaps = 0;
            for (std::size_t c = 0; c < mode.cameras.size(); ++c)
                gaps += mode.GapsBetween(mode.cameras[c].imageFirst, mode.cameras[c].imageLast);
            EXPECT_EQ(unseen, gaps) << "page line " << y;
        }
    }
}

// On loopback: the pages of a pipeline scanner, the camera mode and control
// memory writes, and a raw scan read back whole.
TEST(EmulatorPipeline, RawScanOfTheSelectedPixelsOnLoopback) {
    qlnemu::EmulatorSettings s;
    s.discovery = false;
    s.scanners[0].pipelineScanner = true;
    s.scanners[0].familyCode = qlnemu::kPipelineCcdFamily;
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    auto model = Model(qlnemu::kPipelineCcdFamily);

    Result c1 = c.Exchange(InquiryPage(0xC1, 255));
    ASSERT_EQ(c1.result, 0);
    EXPECT_EQ(c1.data[124], 1);
    EXPECT_EQ(c1.data[128], qlnemu::kPipelineCcdFamily);
    EXPECT_EQ(c1.data[125], 0x06);
    EXPECT_EQ(c1.data[95] & 0x10, 0x10);
    Result c5 = c.Exchange(InquiryPage(0xC5, 255));
    EXPECT_EQ(c5.data[7], 5);
    Result c4 = c.Exchange(InquiryPage(0xC4, 255));
    EXPECT_EQ(c4.data[56], model->LineDelayCode());

    // The sheet lies ready for the library's readiness checks.
    Result status = c.Exchange(ReadCmd(0x80, 0, 2));
    ASSERT_EQ(status.result, 0);
    EXPECT_EQ(status.data[0], 4);
    EXPECT_EQ(status.data[1], '0');

    // Camera mode: a mode of the model only.
    const std::vector<std::uint8_t> bad = {0x01, 0x2C};  // 300 dpi
    EXPECT_EQ(c.Exchange(WriteBufferCmd(0xA2, 0, 2), bad).lastAsc, 0x2600);
    const std::vector<std::uint8_t> mode1200 = {0x04, 0xB0};
    ASSERT_EQ(c.Exchange(WriteBufferCmd(0xA2, 0, 2), mode1200).result, 0);

    // A window, then SCAN without control memory is refused.
    const auto window = Window(300, 300, 0, 0, 1200 * 8, 1200, 5, 24);
    ASSERT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result, 0);
    const std::vector<std::uint8_t> scan = {0};
    EXPECT_EQ(c.Exchange(ScanCmd(1), scan).lastAsc, 0x2C00);

    // Control memory: cameras 1 and 3 only, one board each; a board past the
    // cameras is refused.
    const ModeGeometry& mode = *model->Mode(1200);
    std::vector<std::set<int>> chosen(mode.cameras.size());
    for (int k = 40; k < 400; k += 3) chosen[1].insert(k);
    for (int k = 1000; k < 1100; ++k) chosen[3].insert(k);
    const ControlMemory cm = Select(mode, true, chosen);
    for (std::size_t board = 0; board < cm.size(); ++board) {
        std::vector<std::uint8_t> block(1 + cm[board].size());
        block[0] = static_cast<std::uint8_t>(board);
        std::copy(cm[board].begin(), cm[board].end(), block.begin() + 1);
        ASSERT_EQ(c.Exchange(WriteBufferCmd(0x95, 0, static_cast<std::uint32_t>(block.size())), block).result, 0);
    }
    const std::vector<std::uint8_t> noBoard = {5, 0xFF};
    EXPECT_EQ(c.Exchange(WriteBufferCmd(0x95, 0, 2), noBoard).lastAsc, 0x2600);

    ASSERT_EQ(c.Exchange(ScanCmd(1), scan).result, 0);
    CRawLineLayout expected(model, RawScanSetup{1200, true, 1, 300, 0, 300}, cm);
    const std::uint64_t perLine = (chosen[1].size() + chosen[3].size()) * 3;
    ASSERT_EQ(expected.BytesPerLine(), perLine);

    // Exposures per line for the pipeline's multi-exposure stages.
    Result exposures = c.Exchange(ReadCmd(0x80, 0xF0, 112));
    ASSERT_EQ(exposures.result, 0);
    ASSERT_EQ(exposures.data.size(), 112u);
    EXPECT_EQ(exposures.data[83], 1);

    // Reads of 2.5 lines get whole lines; the end of the medium follows.
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 1000; ++i) {
        Result r = c.ReadImage(static_cast<std::uint32_t>(perLine * 5 / 2));
        if (r.result != 0) {
            EXPECT_EQ(r.lastAsc, 0x3B09);
            break;
        }
        EXPECT_EQ(r.data.size() % perLine, 0u);
        got.insert(got.end(), r.data.begin(), r.data.end());
    }
    ASSERT_EQ(got.size(), expected.TotalBytes());
    std::vector<std::uint8_t> want(got.size());
    expected.RenderBytes(0, want);
    EXPECT_TRUE(got == want);

    // A cold reboot forgets the control memory: the next scan has none.
    const std::vector<std::uint8_t> reboot = {0x00, 0x03, 0x00, 0x00};
    ASSERT_EQ(c.Exchange(SendDiagnosticCmd(4), reboot).result, 0);
    ASSERT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result, 0);
    EXPECT_EQ(c.Exchange(ScanCmd(1), scan).lastAsc, 0x2C00);
}

namespace {

// The AGO block with every first, second and grey offset at `offset`.
std::vector<std::uint8_t> AgoBlock(int cameras, int offset, int sequence) {
    std::vector<std::uint8_t> b = qlnemu::CAnalogFrontEnd::DefaultBlock(cameras);
    for (std::size_t i = 0; i + 1 < b.size(); i += 4) {
        b[i] = static_cast<std::uint8_t>(offset >> 8);
        b[i + 1] = static_cast<std::uint8_t>(offset);
    }
    if (sequence >= 0) b.push_back(static_cast<std::uint8_t>(sequence));
    return b;
}

// Every position of every camera (reference, dummy, patches and image).
std::vector<std::set<int>> AllPositions(const ModeGeometry& mode, bool colour) {
    std::vector<std::set<int>> out(mode.cameras.size());
    for (std::size_t c = 0; c < mode.cameras.size(); ++c)
        for (std::size_t k = 0; k < mode.cameras[c].stream[colour ? 1 : 0].size(); ++k) out[c].insert(static_cast<int>(k));
    return out;
}

}  // namespace

// The black positions follow the offsets of the AGO block, per camera and
// colour, from the line a write names on; the line carries the write's
// sequence number at its sequence position. The default offsets give black 0.
TEST(RawLineLayout, BlackLevelFollowsTheAnalogueOffsets) {
    auto model = Model(qlnemu::kPipelineCisFamily);
    const ModeGeometry& mode = *model->Mode(600);
    const int cameras = static_cast<int>(mode.cameras.size());
    const ControlMemory cm = Select(mode, true, AllPositions(mode, true));
    auto frontEnd = std::make_shared<qlnemu::CAnalogFrontEnd>(cameras, qlnemu::CAnalogFrontEnd::DefaultBlock(cameras));
    CRawLineLayout plain(model, RawScanSetup{600, true, 1, 600, 0, 100}, cm);
    CRawLineLayout layout(model, RawScanSetup{600, true, 1, 600, 0, 100}, cm, frontEnd);
    EXPECT_EQ(layout.SequencePosition(), 84u);
    std::vector<std::uint8_t> a(layout.BytesPerLine()), b(layout.BytesPerLine());
    plain.RenderLine(3, a);
    layout.RenderLine(3, b);
    EXPECT_TRUE(a == b) << "default offsets: black 0, no sequence number";

    frontEnd->Apply(10, AgoBlock(cameras, 140, 7));
    layout.RenderLine(9, b);
    plain.RenderLine(9, a);
    EXPECT_TRUE(a == b) << "the line before the one the write names";
    layout.RenderLine(10, b);
    plain.RenderLine(10, a);
    EXPECT_EQ(b[84], 7);
    // And where the pipeline's line of all real pixels has its byte 84: real
    // pixel 28 of camera 0, red.
    const std::int64_t real = layout.RealPixelSequencePosition();
    ASSERT_GE(real, 0);
    const auto& first = mode.cameras[0].stream[1];
    const auto dummies = std::find(first.begin(), first.end(), 0) - first.begin();
    EXPECT_EQ(real, 3 * (dummies + 28));
    EXPECT_EQ(b[static_cast<std::size_t>(real)], 7);
    // Each black sample of camera c, colour k now shows 12 - bias(c, k).
    std::size_t at = 0, changed = 0;
    for (int c = 0; c < cameras; ++c) {
        const auto& cam = mode.cameras[static_cast<std::size_t>(c)];
        for (const std::int32_t pixel : cam.stream[1]) {
            const bool black = pixel < 0 || cam.patch[static_cast<std::size_t>(pixel)] == qlnemu::PatchKind::Black;
            for (int k = 0; k < 3; ++k, ++at) {
                if (at == 84 || static_cast<std::int64_t>(at) == real) continue;
                if (black) {
                    ASSERT_EQ(b[at], qlnemu::CAnalogFrontEnd::LevelOf(140, c, k)) << "camera " << c << " colour " << k;
                    ++changed;
                } else {
                    ASSERT_EQ(b[at], a[at]);
                }
            }
        }
    }
    EXPECT_GT(changed, 0u);
    EXPECT_EQ(qlnemu::CAnalogFrontEnd::LevelOf(140, 0, 0), 12);
    EXPECT_EQ(qlnemu::CAnalogFrontEnd::LevelOf(140, 1, 1), 8);
    EXPECT_EQ(qlnemu::CAnalogFrontEnd::LevelOf(100, 0, 0), 0);
    EXPECT_EQ(qlnemu::CAnalogFrontEnd::LevelOf(900, 0, 0), 255);
    // A later write replaces what an earlier one planned from its line on.
    frontEnd->Apply(20, AgoBlock(cameras, 128, 8));
    frontEnd->Apply(15, AgoBlock(cameras, 129, 9));
    EXPECT_EQ(frontEnd->SequenceNr(30), 9);
    EXPECT_EQ(frontEnd->SequenceNr(12), 7);
}

// The block in effect on a line, gains with the offsets, as a station with an
// optical model reads it: the start block before a write, the written one
// (without its sequence number) from its line on, and a short write changes
// only the values it covers.
TEST(AnalogFrontEnd, BlockOnALineIsTheOneWrittenForIt) {
    const int cameras = 2;
    std::vector<std::uint8_t> start(32 * cameras);
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i);
    qlnemu::CAnalogFrontEnd frontEnd(cameras, start);
    EXPECT_EQ(frontEnd.BlockAt(0), start);
    std::vector<std::uint8_t> next(32 * cameras + 1, 0x5A);
    next.back() = 3;
    frontEnd.Apply(10, next);
    EXPECT_EQ(frontEnd.BlockAt(9), start);
    EXPECT_EQ(frontEnd.BlockAt(10), std::vector<std::uint8_t>(32 * cameras, 0x5A));
    EXPECT_EQ(frontEnd.SequenceNr(10), 3);
    // The first camera's 32 bytes only.
    frontEnd.Apply(20, std::vector<std::uint8_t>(32, 0x11));
    std::vector<std::uint8_t> mixed(32 * cameras, 0x5A);
    std::fill_n(mixed.begin(), 32, 0x11);
    EXPECT_EQ(frontEnd.BlockAt(25), mixed);
    EXPECT_EQ(frontEnd.BlockAt(15), std::vector<std::uint8_t>(32 * cameras, 0x5A));
}

// On loopback: offsets written during a scan reach the lines a few lines
// after the one being delivered; READ BUFFER 0x38 gives the block back.
TEST(EmulatorPipeline, OffsetsWrittenDuringAScanReachTheLinesShortlyAfter) {
    qlnemu::EmulatorSettings s;
    s.discovery = false;
    s.scanners[0].pipelineScanner = true;
    s.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    TestClient c(emu.CommandPort(0));
    auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    const ModeGeometry& mode = *model->Mode(dpi);
    const int cameras = static_cast<int>(mode.cameras.size());

    Result ago = c.Exchange(ReadBufferCmd(0x38, 0, static_cast<std::uint32_t>(32 * cameras)));
    ASSERT_EQ(ago.result, 0);
    EXPECT_TRUE(ago.data == qlnemu::CAnalogFrontEnd::DefaultBlock(cameras));

    const auto window = Window(dpi, dpi, 0, 0, 1200 * 8, 1200, 5, 24);
    ASSERT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result, 0);
    const ControlMemory cm = Select(mode, true, AllPositions(mode, true));
    for (std::size_t board = 0; board < cm.size(); ++board) {
        std::vector<std::uint8_t> block(1 + cm[board].size());
        block[0] = static_cast<std::uint8_t>(board);
        std::copy(cm[board].begin(), cm[board].end(), block.begin() + 1);
        ASSERT_EQ(c.Exchange(WriteBufferCmd(0x95, 0, static_cast<std::uint32_t>(block.size())), block).result, 0);
    }
    const std::vector<std::uint8_t> scan = {0};
    ASSERT_EQ(c.Exchange(ScanCmd(1), scan).result, 0);
    const std::uint64_t lines = static_cast<std::uint64_t>(dpi);  // one inch
    auto frontEnd = std::make_shared<qlnemu::CAnalogFrontEnd>(cameras, qlnemu::CAnalogFrontEnd::DefaultBlock(cameras));
    CRawLineLayout expected(model, RawScanSetup{dpi, true, 1, static_cast<std::uint16_t>(dpi), 0, lines}, cm, frontEnd);
    const std::uint64_t perLine = expected.BytesPerLine();

    std::vector<std::uint8_t> got;
    Result first = c.ReadImage(static_cast<std::uint32_t>(2 * perLine));
    ASSERT_EQ(first.result, 0);
    got.insert(got.end(), first.data.begin(), first.data.end());
    const std::vector<std::uint8_t> block = AgoBlock(cameras, 137, 1);
    ASSERT_EQ(c.Exchange(WriteBufferCmd(0x38, 0, static_cast<std::uint32_t>(block.size())), block).result, 0);
    // Two lines were delivered: the offsets reach line 2 + the delay.
    frontEnd->Apply(2 + qlnemu::kAgoDelayLines, block);
    for (int i = 0; i < 1000; ++i) {
        Result r = c.ReadImage(static_cast<std::uint32_t>(16 * perLine));
        if (r.result != 0) break;
        got.insert(got.end(), r.data.begin(), r.data.end());
    }
    ASSERT_EQ(got.size(), expected.TotalBytes());
    std::vector<std::uint8_t> want(got.size());
    expected.RenderBytes(0, want);
    EXPECT_TRUE(got == want);
    const std::size_t p = static_cast<std::size_t>(expected.SequencePosition());
    EXPECT_NE(got[(1 + qlnemu::kAgoDelayLines) * perLine + p], 1);
    EXPECT_EQ(got[(2 + qlnemu::kAgoDelayLines) * perLine + p], 1);

    ago = c.Exchange(ReadBufferCmd(0x38, 0, static_cast<std::uint32_t>(32 * cameras)));
    EXPECT_TRUE(std::equal(ago.data.begin(), ago.data.end(), block.begin()));
}

namespace {

// Bytes [offset, offset + length) of a raw scan gathered from its kept lines; false when none were given.
bool FromKeptLines(const CRawLineLayout& layout, std::uint64_t offset, std::uint64_t length,
                   std::vector<std::uint8_t>& out) {
    std::vector<std::span<const std::uint8_t>> pieces;
    if (!layout.BytePieces(offset, length, pieces)) return false;
    out.clear();
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return true;
}

}  // namespace

// The kept lines a raw scan is sent from are the bytes rendering gives, for
// grey and colour, 8 and 16 bits, cameras and colours that see different
// rows, and offsets written during the scan; slices start and end anywhere
// in a line. Only the distinct lines are kept.
TEST(RawLineLayout, KeptLinesAreTheRenderedBytes) {
    struct Case {
        std::uint8_t family;
        bool colour;
        int bytesPerSample;
        bool offsetsDuringScan;
    };
    const Case cases[] = {
        {qlnemu::kPipelineCisFamily, false, 1, false},
        {qlnemu::kPipelineCisFamily, true, 2, true},
        {qlnemu::kPipelineCcdFamily, true, 1, true},
        {qlnemu::kPipelineCcdFamily, false, 2, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "family " << int{k.family} << " colour " << k.colour << " bytes "
                                        << k.bytesPerSample);
        auto model = Model(k.family);
        const int dpi = model->DefaultModeDpi();
        const ModeGeometry& mode = *model->Mode(dpi);
        const int cameras = static_cast<int>(mode.cameras.size());
        const ControlMemory cm = Select(mode, k.colour, AllPositions(mode, k.colour));
        auto frontEnd =
            std::make_shared<qlnemu::CAnalogFrontEnd>(cameras, qlnemu::CAnalogFrontEnd::DefaultBlock(cameras));
        // From the top of the page over the chart's bands.
        const RawScanSetup setup{dpi, k.colour, k.bytesPerSample, static_cast<std::uint16_t>(dpi), 0,
                                 static_cast<std::uint64_t>(dpi) * 3};
        CRawLineLayout layout(model, setup, cm, frontEnd);
        if (k.offsetsDuringScan) {
            frontEnd->Apply(40, AgoBlock(cameras, 140, 3));
            frontEnd->Apply(41, AgoBlock(cameras, 150, 4));
        }
        const std::uint64_t total = layout.TotalBytes();
        std::vector<std::uint8_t> want(total);
        layout.RenderBytes(0, want);
        std::vector<std::uint8_t> got, slice;
        const std::uint64_t step = layout.BytesPerLine() * 5 / 2 + 7;
        for (std::uint64_t at = 0; at < total; at += step) {
            ASSERT_TRUE(FromKeptLines(layout, at, std::min(step, total - at), slice));
            got.insert(got.end(), slice.begin(), slice.end());
        }
        EXPECT_TRUE(got == want);
        EXPECT_GT(layout.KeptLineBytes(), 0u);
        EXPECT_LE(layout.KeptLineBytes(), total / 4) << "the distinct lines only";
    }
}

// Beyond the bytes the kept lines may take, a slice that needs a new line
// gives nothing (the sender renders it); lines kept before still serve.
TEST(RawLineLayout, KeptLinesStopAtTheirLimit) {
    auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    const ModeGeometry& mode = *model->Mode(dpi);
    const ControlMemory cm = Select(mode, true, AllPositions(mode, true));
    CRawLineLayout layout(model, RawScanSetup{dpi, true, 1, static_cast<std::uint16_t>(dpi), 0, 
                                              static_cast<std::uint64_t>(dpi) * 2}, cm);
    EXPECT_EQ(layout.KeptLinesLimit(), qlnemu::kKeptRawLineBytes);
    const std::uint64_t perLine = layout.BytesPerLine();
    layout.SetKeptLinesLimit(perLine);  // one line
    std::vector<std::uint8_t> out, want(perLine);
    ASSERT_TRUE(FromKeptLines(layout, 0, perLine, out));
    layout.RenderBytes(0, want);
    EXPECT_TRUE(out == want);
    // A line of another kind does not fit; the pieces list keeps what it had.
    std::uint64_t other = 1;
    std::vector<std::uint8_t> line(perLine);
    for (; other < layout.TotalBytes() / perLine; ++other) {
        layout.RenderBytes(other * perLine, line);
        if (line != want) break;
    }
    ASSERT_LT(other, layout.TotalBytes() / perLine);
    std::vector<std::span<const std::uint8_t>> pieces(1);
    EXPECT_FALSE(layout.BytePieces(0, (other + 1) * perLine, pieces));
    EXPECT_EQ(pieces.size(), 1u);
    EXPECT_EQ(layout.KeptLineBytes(), perLine);
    ASSERT_TRUE(FromKeptLines(layout, 0, other * perLine, out));
}

namespace {

// Window, control memory of every position, and SCAN on a pipeline scanner;
// the raw bytes read in reads of a few lines until the end of the medium.
std::vector<std::uint8_t> RawScan(TestClient& c, const ModeGeometry& mode, int dpi, bool colour,
                                  std::uint64_t perLineHint) {
    const auto window = Window(dpi, dpi, 0, 0, 1200 * 8, 1200, colour ? 5 : 2, colour ? 24 : 8);
    EXPECT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result, 0);
    const ControlMemory cm = Select(mode, colour, AllPositions(mode, colour));
    for (std::size_t board = 0; board < cm.size(); ++board) {
        std::vector<std::uint8_t> block(1 + cm[board].size());
        block[0] = static_cast<std::uint8_t>(board);
        std::copy(cm[board].begin(), cm[board].end(), block.begin() + 1);
        EXPECT_EQ(c.Exchange(WriteBufferCmd(0x95, 0, static_cast<std::uint32_t>(block.size())), block).result, 0);
    }
    const std::vector<std::uint8_t> scan = {0};
    EXPECT_EQ(c.Exchange(ScanCmd(1), scan).result, 0);
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 100000; ++i) {
        Result r = c.ReadImage(static_cast<std::uint32_t>(40 * perLineHint + 11));
        if (r.result != 0) break;
        got.insert(got.end(), r.data.begin(), r.data.end());
    }
    return got;
}

}  // namespace

// On loopback: two scans in a row, a changed window between, and a scanner
// whose scans may keep no lines (every slice rendered) all deliver the
// rendered bytes.
TEST(EmulatorPipeline, RawScansFromKeptLinesAreTheRenderedBytes) {
    auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    const ModeGeometry& mode = *model->Mode(dpi);
    const int cameras = static_cast<int>(mode.cameras.size());
    auto rendered = [&](bool colour) {
        const ControlMemory cm = Select(mode, colour, AllPositions(mode, colour));
        CRawLineLayout expected(
            model, RawScanSetup{dpi, colour, 1, static_cast<std::uint16_t>(dpi), 0, static_cast<std::uint64_t>(dpi)},
            cm, std::make_shared<qlnemu::CAnalogFrontEnd>(cameras, qlnemu::CAnalogFrontEnd::DefaultBlock(cameras)));
        std::vector<std::uint8_t> want(expected.TotalBytes());
        expected.RenderBytes(0, want);
        return std::make_pair(want, expected.BytesPerLine());
    };
    const auto [grey, greyLine] = rendered(false);
    const auto [colour, colourLine] = rendered(true);
    for (const std::uint64_t kept : {qlnemu::kKeptRawLineBytes, std::uint64_t{0}}) {
        SCOPED_TRACE(testing::Message() << "kept line bytes " << kept);
        qlnemu::EmulatorSettings s;
        s.discovery = false;
        s.scanners[0].pipelineScanner = true;
        s.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
        s.scanners[0].keptRawLineBytes = kept;
        qlnemu::CScannerEmulator emu(s);
        ASSERT_EQ(emu.Start(), 0);
        TestClient c(emu.CommandPort(0));
        const std::vector<std::uint8_t> mode = {static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi)};
        ASSERT_EQ(c.Exchange(WriteBufferCmd(0xA2, 0, 2), mode).result, 0);
        EXPECT_TRUE(RawScan(c, *model->Mode(dpi), dpi, true, colourLine) == colour);
        EXPECT_TRUE(RawScan(c, *model->Mode(dpi), dpi, true, colourLine) == colour) << "the same scan again";
        EXPECT_TRUE(RawScan(c, *model->Mode(dpi), dpi, false, greyLine) == grey) << "a grey window";
        EXPECT_TRUE(RawScan(c, *model->Mode(dpi), dpi, true, colourLine) == colour) << "colour again";
    }
}

namespace {

// What a colour scan of the CIS pipeline model with an optical preset shows
// of the sheet: per camera, colour and parity of the real pixel, the mean of
// every image pixel over the scan's lines.
struct OpticsPage {
    // [camera][colour][parity]: the per-pixel means.
    std::vector<std::array<std::array<std::vector<double>, 2>, 3>> pixelMeans;
    // The same pixels' real pixel indexes.
    std::vector<std::array<std::vector<int>, 2>> pixels;
};

double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Scans `lines` lines from paper row `rowInch` with the AGO block `ago` (empty: the scanner's own).
OpticsPage ScanWithOptics(qlnemu::CScannerEmulator& emu, double rowInch, std::uint32_t lines,
                          const std::vector<std::uint8_t>& ago, std::uint8_t lamps = 0, bool openEnded = false) {
    OpticsPage page;
    TestClient c(emu.CommandPort(0));
    auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    const ModeGeometry& mode = *model->Mode(dpi);
    if (!ago.empty()) {
        EXPECT_EQ(c.Exchange(WriteBufferCmd(0x38, 0, static_cast<std::uint32_t>(ago.size())), ago).result, 0);
    }
    const auto offsetY = static_cast<std::uint32_t>(rowInch * 1200);
    const auto window = Window(static_cast<std::uint16_t>(dpi), static_cast<std::uint16_t>(dpi), 0, offsetY,
                               model->WidthUnits(), openEnded ? 0 : lines * 1200 / static_cast<std::uint32_t>(dpi), 5, 24);
    std::vector<std::uint8_t> lampWindow = window;
    if (lamps) {
        // Byte 80: the lamps of row 1 (bit 5) and row 2 (bit 6) off.
        if (lampWindow.size() < 81) lampWindow.resize(81, 0);
        lampWindow[80] = lamps;
    }
    EXPECT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(lampWindow.size())), lampWindow).result, 0);
    const ControlMemory cm = Select(mode, true, AllPositions(mode, true));
    for (std::size_t board = 0; board < cm.size(); ++board) {
        std::vector<std::uint8_t> block(1 + cm[board].size());
        block[0] = static_cast<std::uint8_t>(board);
        std::copy(cm[board].begin(), cm[board].end(), block.begin() + 1);
        EXPECT_EQ(c.Exchange(WriteBufferCmd(0x95, 0, static_cast<std::uint32_t>(block.size())), block).result, 0);
    }
    const std::vector<std::uint8_t> scan = {0};
    EXPECT_EQ(c.Exchange(ScanCmd(1), scan).result, 0);
    const CRawLineLayout shape(model, RawScanSetup{dpi, true, 1, static_cast<std::uint16_t>(dpi), offsetY, lines}, cm);
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 10000 && got.size() < shape.TotalBytes(); ++i) {
        Result r = c.ReadImage(static_cast<std::uint32_t>(std::min<std::uint64_t>(16 * shape.BytesPerLine(),
                                                                                  shape.TotalBytes() - got.size())));
        if (r.result != 0) break;
        got.insert(got.end(), r.data.begin(), r.data.end());
    }
    EXPECT_EQ(got.size(), shape.TotalBytes());
    if (got.size() != shape.TotalBytes()) return page;
    page.pixelMeans.resize(mode.cameras.size());
    page.pixels.resize(mode.cameras.size());
    std::uint64_t at = 0;  // first byte of the camera in a raw line
    for (std::size_t cam = 0; cam < mode.cameras.size(); ++cam) {
        const auto& g = mode.cameras[cam];
        std::size_t i = 0;
        for (const std::int32_t position : shape.Selected(static_cast<int>(cam))) {
            const int pixel = g.stream[1][static_cast<std::size_t>(position)];
            // Image pixels clear of the camera's ends (no neighbour's overlap,
            // no patch) that see the sheet, not the background beside it.
            const std::int64_t x = pixel >= 0 ? CPipelineModel::PaperX(mode, static_cast<int>(cam), pixel) : -1;
            if (pixel >= g.imageFirst + 40 && pixel <= g.imageLast - 40 &&
                g.patch[static_cast<std::size_t>(pixel)] == qlnemu::PatchKind::None && x >= 0 &&
                x < mode.paperPixels && (x + 1) * 1200 <= static_cast<std::int64_t>(model->WidthUnits()) * dpi) {
                const int parity = pixel % 2;
                page.pixels[cam][static_cast<std::size_t>(parity)].push_back(pixel);
                for (int k = 0; k < 3; ++k) {
                    double sum = 0;
                    for (std::uint32_t l = 0; l < lines; ++l)
                        sum += got[static_cast<std::size_t>(l * shape.BytesPerLine() + at + 3 * i + static_cast<std::size_t>(k))];
                    page.pixelMeans[cam][static_cast<std::size_t>(k)][static_cast<std::size_t>(parity)].push_back(sum / lines);
                }
            }
            ++i;
        }
        at += shape.CameraBytes(static_cast<int>(cam));
    }
    return page;
}

// The noise-free white level the model's laws give a pixel of a camera's colour on paper of reflectance `paper`.
double WhiteLevel(const qlnemu::optics::COpticalModel& om, const qlnemu::optics::SensorState& state,
                  const std::vector<std::uint8_t>& ago, int camera, int colour, int pixel, int dpi, double paper,
                  bool darkOnly = false) {
    const int C = om.Config().cameras;
    const std::size_t at = static_cast<std::size_t>((3 * camera + om.BlockOf(colour)) * 8 + 4 * (pixel % 2));
    const int offset = (ago[at] << 8) | ago[at + 1];
    const int gain = (ago[at + 2] << 8) | ago[at + 3];
    (void)C;
    const int mp = std::clamp(pixel, 0, om.PixelCount(camera, dpi) - 1);
    const double light = om.Light(camera, colour, state.drives[static_cast<std::size_t>(camera)][static_cast<std::size_t>(colour)]);
    const double signal = darkOnly ? 0 : paper * light * om.Response(camera, colour, mp, dpi);
    return om.Gain(gain) * (signal + om.DarkLevel(camera, mp, dpi)) +
           (offset - qlnemu::optics::COpticalModel::kOffsetZero) * qlnemu::optics::COpticalModel::kOffsetStep;
}

}  // namespace

// The CIS pipeline model with the full-size optical preset sees the
// calibration sheet's white patch through the pipeline's raw lines: every
// pixel within the band the preset's response spread allows, each camera's
// mean where the truth's mean response puts it; a gain written through the
// AGO block moves exactly the pixels of its camera, colour block and parity
// by what the front end's law says.
TEST(EmulatorPipeline, OpticalPresetScansTheSheetWithTheAgoBlocksGains) {
    qlnemu::EmulatorSettings s;
    s.discovery = false;
    s.scanners[0].pipelineScanner = true;
    s.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
    s.scanners[0].optics.preset = "cis-full";
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    const auto om = emu.OpticalModel(0);
    ASSERT_TRUE(om);
    const qlnemu::optics::SensorState state = emu.OpticalState(0);
    auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    const int cameras = model->Cameras();
    ASSERT_EQ(om->Config().cameras, cameras);
    {
        TestClient c(emu.CommandPort(0));
        const Result ago = c.Exchange(ReadBufferCmd(0x38, 0, static_cast<std::uint32_t>(32 * cameras)));
        ASSERT_EQ(ago.result, 0);
        EXPECT_TRUE(ago.data == state.frontEnd) << "the front ends start at the model's gains and offsets";
    }
    const qlnemu::optics::Rgb paper = om->Sheet()->Paper();
    constexpr std::uint32_t kLines = 24;
    constexpr double kRow = 9.0;  // the white patch, 7-11 inches, for both rows
    const OpticsPage page = ScanWithOptics(emu, kRow, kLines, {});
    ASSERT_EQ(page.pixelMeans.size(), static_cast<std::size_t>(cameras));
    // Noise of a mean over kLines lines, and rounding.
    const double slack = 1.0;
    for (int cam = 0; cam < cameras; ++cam)
        for (int k = 0; k < 3; ++k)
            for (int parity = 0; parity < 2; ++parity) {
                SCOPED_TRACE(testing::Message() << "camera " << cam << " colour " << k << " parity " << parity);
                const auto& means = page.pixelMeans[static_cast<std::size_t>(cam)][static_cast<std::size_t>(k)][static_cast<std::size_t>(parity)];
                const auto& pixels = page.pixels[static_cast<std::size_t>(cam)][static_cast<std::size_t>(parity)];
                ASSERT_GT(means.size(), 100u);
                // The band of the preset's response spread over these pixels, and the mean the truth gives.
                double lo = 1e9, hi = -1e9, truthMean = 0;
                for (int p : pixels) {
                    const double w = WhiteLevel(*om, state, state.frontEnd, cam, k, p, dpi, paper[k]);
                    lo = std::min(lo, w);
                    hi = std::max(hi, w);
                    truthMean += w / static_cast<double>(pixels.size());
                }
                ASSERT_LT(hi, 250) << "the white patch clips";
                ASSERT_GT(lo, 20) << "the white patch is not lit";
                int outside = 0;
                for (double m : means)
                    if (m < lo - 3 * slack || m > hi + 3 * slack) ++outside;
                EXPECT_EQ(outside, 0) << "band " << lo << " .. " << hi;
                EXPECT_NEAR(Mean(means), truthMean, 0.5 * slack);
            }

    // Camera 1's red block: a higher even gain.
    const int camera = 1;
    std::vector<std::uint8_t> ago = state.frontEnd;
    const std::size_t at = static_cast<std::size_t>((3 * camera + 0) * 8);
    const int evenGain = ((ago[at + 2] << 8) | ago[at + 3]) + (om->Config().gain16 ? 8 * 256 : 8);
    ago[at + 2] = static_cast<std::uint8_t>(evenGain >> 8);
    ago[at + 3] = static_cast<std::uint8_t>(evenGain);
    const OpticsPage gained = ScanWithOptics(emu, kRow, kLines, ago);
    ASSERT_EQ(gained.pixelMeans.size(), static_cast<std::size_t>(cameras));
    for (int cam = 0; cam < cameras; ++cam)
        for (int k = 0; k < 3; ++k)
            for (int parity = 0; parity < 2; ++parity) {
                SCOPED_TRACE(testing::Message() << "camera " << cam << " colour " << k << " parity " << parity);
                const auto ci = static_cast<std::size_t>(cam);
                const auto ki = static_cast<std::size_t>(k);
                const auto pi = static_cast<std::size_t>(parity);
                double before = 0, after = 0;
                for (int p : gained.pixels[ci][pi]) {
                    before += WhiteLevel(*om, state, state.frontEnd, cam, k, p, dpi, paper[k]);
                    after += WhiteLevel(*om, state, ago, cam, k, p, dpi, paper[k]);
                }
                const double n = static_cast<double>(gained.pixels[ci][pi].size());
                const bool moved = cam == camera && parity == 0 && om->BlockOf(k) == 0;
                if (moved) {
                    EXPECT_GT((after - before) / n, 4.0) << "the gain step moves the level visibly";
                }
                EXPECT_NEAR(Mean(gained.pixelMeans[ci][ki][pi]) - Mean(page.pixelMeans[ci][ki][pi]), (after - before) / n,
                            slack);
                if (!moved) {
                    EXPECT_NEAR(Mean(gained.pixelMeans[ci][ki][pi]), Mean(page.pixelMeans[ci][ki][pi]), slack);
                }
            }
}

// The LED drives the library writes to a pipeline scanner with an optical
// preset (buffer 28, six bytes a camera) read back as written and light the
// next scan: camera 1's red at a lower drive reads what the model's LED law
// gives, the other colours and cameras as before.
TEST(EmulatorPipeline, OpticalPresetDrivesLightTheNextScan) {
    qlnemu::EmulatorSettings s;
    s.discovery = false;
    s.scanners[0].pipelineScanner = true;
    s.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
    s.scanners[0].optics.preset = "cis-full";
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    const auto om = emu.OpticalModel(0);
    ASSERT_TRUE(om);
    const qlnemu::optics::SensorState before = emu.OpticalState(0);
    const int cameras = om->Config().cameras;
    std::vector<std::uint8_t> drives(48, 0);
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 3; ++k) {
            int d = before.drives[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
            if (c == 1 && k == 0) d = d * 2 / 3;
            drives[static_cast<std::size_t>(6 * c + 2 * k)] = static_cast<std::uint8_t>(d >> 8);
            drives[static_cast<std::size_t>(6 * c + 2 * k + 1)] = static_cast<std::uint8_t>(d);
        }
    {
        TestClient c(emu.CommandPort(0));
        ASSERT_EQ(c.Exchange(WriteBufferCmd(28, 0, 48), drives).result, 0);
        const Result back = c.Exchange(ReadBufferCmd(28, 0, 48));
        ASSERT_EQ(back.result, 0);
        EXPECT_EQ(back.data, drives);
        EXPECT_NE(c.Exchange(WriteBufferCmd(28, 0, 40), std::vector<std::uint8_t>(40, 0)).result, 0)
            << "a short drive block is refused";
    }
    const qlnemu::optics::SensorState after = emu.OpticalState(0);
    EXPECT_EQ(after.drives[1][0], before.drives[1][0] * 2 / 3);
    const auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    const qlnemu::optics::Rgb paper = om->Sheet()->Paper();
    const OpticsPage page = ScanWithOptics(emu, 9.0, 24, {});
    ASSERT_EQ(page.pixelMeans.size(), static_cast<std::size_t>(cameras));
    for (int cam = 0; cam < 2; ++cam)
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "camera " << cam << " colour " << k);
            const auto& pixels = page.pixels[static_cast<std::size_t>(cam)][0];
            ASSERT_GT(pixels.size(), 100u);
            double truth = 0;
            for (int p : pixels) truth += WhiteLevel(*om, after, after.frontEnd, cam, k, p, dpi, paper[k]);
            truth /= static_cast<double>(pixels.size());
            EXPECT_NEAR(Mean(page.pixelMeans[static_cast<std::size_t>(cam)][static_cast<std::size_t>(k)][0]), truth, 0.5);
        }
}

// The raw lines see the sheet where the paper lies: moved to the black patch
// and scanned from the window's top, every camera reads the patch; a window
// that switches the odd cameras' lamps off gives them their dark level.
TEST(EmulatorPipeline, OpticalPresetSeesTheSheetWhereThePaperLiesWithTheWindowsLamps) {
    qlnemu::EmulatorSettings s;
    s.discovery = false;
    s.scanners[0].pipelineScanner = true;
    s.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
    s.scanners[0].optics.preset = "cis-full";
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    const auto om = emu.OpticalModel(0);
    ASSERT_TRUE(om);
    const qlnemu::optics::SensorState state = emu.OpticalState(0);
    const qlnemu::optics::SheetArea* patch = om->Sheet()->Area("BlackPatch");
    ASSERT_NE(patch, nullptr);
    const double middle = patch->top + patch->height / 2;
    const qlnemu::optics::Rgb black =
        om->Sheet()->Mean(patch->left + patch->width / 2 - 0.01, patch->left + patch->width / 2 + 0.01, middle, middle + 0.01);
    const qlnemu::optics::Rgb paper = om->Sheet()->Paper();
    {
        TestClient c(emu.CommandPort(0));
        ASSERT_EQ(c.Exchange(ObjectPositionCmd(1, static_cast<std::uint32_t>(std::lround(middle * 1200)))).result, 0);
    }
    auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    constexpr std::uint32_t kLines = 8;
    for (const std::uint8_t lamps : {std::uint8_t{0}, std::uint8_t{0x40}}) {
        SCOPED_TRACE(static_cast<int>(lamps));
        const OpticsPage page = ScanWithOptics(emu, 0.0, kLines, {}, lamps);
        ASSERT_EQ(page.pixelMeans.size(), static_cast<std::size_t>(model->Cameras()));
        for (int cam = 0; cam < model->Cameras(); ++cam) {
            // Pixels of the camera that lie under the patch's width.
            const bool dark = lamps && cam % 2 == 1;
            const auto& pixels = page.pixels[static_cast<std::size_t>(cam)][0];
            const auto& means = page.pixelMeans[static_cast<std::size_t>(cam)][1][0];
            double got = 0, want = 0, white = 0;
            int n = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const double x = static_cast<double>(CPipelineModel::PaperX(*model->Mode(dpi), cam, pixels[i])) / dpi;
                if (x < patch->left + 0.05 || x > patch->left + patch->width - 0.05) continue;
                got += means[i];
                want += WhiteLevel(*om, state, state.frontEnd, cam, 1, pixels[i], dpi, black.g, dark);
                white += WhiteLevel(*om, state, state.frontEnd, cam, 1, pixels[i], dpi, paper.g);
                ++n;
            }
            if (n == 0) continue;
            SCOPED_TRACE(cam);
            EXPECT_NEAR(got / n, want / n, 1.0);
            EXPECT_LT(got / n, white / n - 20);
        }
    }
}

// A window without a length (the library's measuring scans) looks at the
// rows where it started in every line, as an optical preset's window does:
// the paper stands still and stays where it was. Moved just before the
// black patch, such a scan reads paper in all its lines, and so does the
// next one; a window of the same lines with a length runs into the patch.
TEST(EmulatorPipeline, OpticalPresetWindowWithoutALengthKeepsThePaperStill) {
    qlnemu::EmulatorSettings s;
    s.discovery = false;
    s.scanners[0].pipelineScanner = true;
    s.scanners[0].familyCode = qlnemu::kPipelineCisFamily;
    s.scanners[0].optics.preset = "cis-full";
    s.scanners[0].optics.noise = false;
    qlnemu::CScannerEmulator emu(s);
    ASSERT_EQ(emu.Start(), 0);
    const auto om = emu.OpticalModel(0);
    ASSERT_TRUE(om);
    const qlnemu::optics::SensorState state = emu.OpticalState(0);
    const qlnemu::optics::SheetArea* patch = om->Sheet()->Area("BlackPatch");
    ASSERT_NE(patch, nullptr);
    auto model = Model(qlnemu::kPipelineCisFamily);
    const int dpi = model->DefaultModeDpi();
    constexpr std::uint32_t kLines = 64;  // a fifth of an inch at 300 dpi
    const double before = patch->top - 8.0 / dpi;
    const qlnemu::optics::Rgb paper = om->Sheet()->Paper();
    // The mean green of the pixels under the patch's width, and what paper gives them.
    auto underPatch = [&](const OpticsPage& page, int cam, double& got, double& white) {
        const auto& pixels = page.pixels[static_cast<std::size_t>(cam)][0];
        const auto& means = page.pixelMeans[static_cast<std::size_t>(cam)][1][0];
        got = white = 0;
        int n = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const double x = static_cast<double>(CPipelineModel::PaperX(*model->Mode(dpi), cam, pixels[i])) / dpi;
            if (x < patch->left + 0.05 || x > patch->left + patch->width - 0.05) continue;
            got += means[i];
            white += WhiteLevel(*om, state, state.frontEnd, cam, 1, pixels[i], dpi, paper.g);
            ++n;
        }
        if (n > 0) got /= n, white /= n;
        return n > 0;
    };
    auto moveBeforeThePatch = [&] {
        TestClient c(emu.CommandPort(0));
        ASSERT_EQ(c.Exchange(ObjectPositionCmd(1, static_cast<std::uint32_t>(std::lround(before * 1200)))).result, 0);
    };
    moveBeforeThePatch();
    int seen = 0;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const OpticsPage page = ScanWithOptics(emu, 0.0, kLines, {}, 0, true);
        ASSERT_EQ(page.pixelMeans.size(), static_cast<std::size_t>(model->Cameras()));
        for (int cam = 0; cam < model->Cameras(); ++cam) {
            double got = 0, white = 0;
            if (!underPatch(page, cam, got, white)) continue;
            ++seen;
            EXPECT_NEAR(got, white, 1.0) << cam;
        }
    }
    EXPECT_GT(seen, 0);
    // The leading row's cameras see the window's rows (the others lag
    // behind by the stagger and still see paper).
    moveBeforeThePatch();
    const OpticsPage moving = ScanWithOptics(emu, 0.0, kLines, {}, 0, false);
    const ModeGeometry& mode = *model->Mode(dpi);
    int leading = 0;
    for (int cam = 0; cam < model->Cameras(); ++cam) leading = std::max(leading, mode.cameras[static_cast<std::size_t>(cam)].coarseDelay);
    int dark = 0;
    for (int cam = 0; cam < model->Cameras(); ++cam) {
        double got = 0, white = 0;
        if (mode.cameras[static_cast<std::size_t>(cam)].coarseDelay != leading || !underPatch(moving, cam, got, white))
            continue;
        ++dark;
        EXPECT_LT(got, white - 20) << cam;
    }
    EXPECT_GT(dark, 0);
}
