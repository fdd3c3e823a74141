// The camera adjustment analysis on the continuous scan of an emulated CCD
// station that shows the camera adjustment pattern, against the optical
// model's truth: each camera's field, its offset, the scan-width values and
// the centre offset; a camera moved, and a lens's scale changed, between two
// scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "binding/ScanFwd.h"
#include "camera/CameraAdjustmentData.h"
#include "emulator/camera_sheets.h"
#include "environment/PathHelpers.h"
#include "pictures/Picture.h"
#include "scanner/ContScan.h"

namespace {

namespace optics = qlnemu::optics;
namespace fs = std::filesystem;

constexpr double kThinInch = 0.7 / 25.4;
constexpr double kFieldInsetInch = 0.1;
// The CCD scanner at 600 dpi: a thin line is 16.5 pixels, so the analysis's
// whole-pixel inner edges move the centre offset by at most 0.06 thin-line
// widths (0.12 at 300 dpi, above the 0.1 asked for).
constexpr int kDpi = 600;
constexpr int kMoved = 1;  // the camera moved between two scans
// The unlit level the front ends aim at: far enough below 0 that no unlit
// pixel's noise or own dark level reaches 2 (the visible range is every
// pixel above 1), the dark ground still well above it.
constexpr double kUnlit = -12;  // each camera's field: its light less half the overlap at both ends

struct AdjustCase {
    const char* name;
    double widthInch;
    int cameras;
    int pattern;  // the index the analysis selects
    std::vector<double> offsetThin;  // each camera's offset in thin-line widths
};

class CameraAdjustStation : public qlntest::OpticsStationTest {
protected:
    // A ccd station of the case's width and cameras, of scanner type `type`
    // (a roll-fed one by default: the flatbed types have a pattern of their
    // own) and generation `generation` (0: the preset's).
    // `blur` per camera (sigma, inch); the ccd preset at an optical
    // resolution of kDpi, or another preset at its DPI mode `dpi`.
    void Open(const AdjustCase& k, int type = 1, int generation = 0, const std::string& preset = "ccd", int dpi = 0,
              const std::vector<double>& blur = {})
    {
        m_pattern = k.pattern;
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        OpenOpticsStation("QLNEMU-CAD", "CAD000000001", "adjust.log", preset,
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = k.cameras;
                              s.optics.widthInch = k.widthInch;
                              if (dpi == 0)
                                  s.optics.opticalDpi = kDpi;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
                              s.scannerType = static_cast<uint32_t>(type);
                              if (generation > 0)
                                  s.inquiryBytes.push_back({0xC0, 60, {0, 0, 0, static_cast<uint8_t>(generation)}});
                              // Colour lines (page 193 byte 85 bit 0): the scan splits its
                              // line into the three colour planes.
                              if (m_colourLines)
                                  s.inquiryBytes.push_back({0xC1, 85, {1}});
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = k.pattern;
                              const double pitch = k.widthInch / k.cameras;
                              s.optics.cameraAdjust.pattern = k.pattern;
                              for (int c = 0; c < k.cameras; ++c) {
                                  s.optics.xOffsetInch.push_back(
                                      (static_cast<size_t>(c) < k.offsetThin.size() ? k.offsetThin[static_cast<size_t>(c)] : 0.0) *
                                      kThinInch);
                                  // The end cameras' outer sides a little further in: moved
                                  // outwards they still see the sheet there.
                                  s.optics.fieldInch.push_back({kFieldInsetInch + (c == 0 ? kFieldInsetInch : 0.0),
                                                                pitch + kFieldInsetInch -
                                                                    (c == k.cameras - 1 ? kFieldInsetInch : 0.0)});
                                  // Sharp unless the test blurs it.
                                  const double b = static_cast<size_t>(c) < blur.size() ? blur[static_cast<size_t>(c)] : 0.0008;
                                  s.optics.blurInch.push_back({{{b, b}, {b, b}, {b, b}}});
                              }
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        if (dpi > 0) {
            ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
            m_dpi = dpi;
        }
        SetLevels();
        StartScan();
    }

    void StartScan()
    {
        m_cs = std::make_unique<CContScan>(&m_s);
        m_cs->m_eColor = QLN_COLOR_GREEN;
        m_cs->m_iResolutionOverride = m_dpi;
        ASSERT_EQ(m_cs->SetScanWindow(3), 0) << m_cs->m_szError;
        ASSERT_EQ(m_cs->ReadNext(), 0);
        m_cs->PrepareBuffers();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("adjust.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
        }
        m_cs.reset();
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }

    // Every camera's and colour's front end at the truth's ideal codes: the
    // unlit pixels at kUnlit, the white of the pattern's paper near 205 (the
    // codes as the same sensor finds them on a sheet of that paper all over).
    void SetLevels()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        const optics::COpticalModel paper(m_model->Config(),
                                          optics::CSheet::Make(optics::SheetKind::LinePattern, m_model->WidthInch()));
        std::vector<uint8_t> block = state.frontEnd;
        for (int c = 0; c < m_cameras; ++c)
            for (int ch = 0; ch < 4; ++ch) {
                const optics::GainOffset g = paper.IdealGainOffset(state, c, ch, m_dpi, kUnlit, 205);
                optics::COpticalModel::PutEntry(block, m_cameras, c, ch, g.offset, g.gain, g.offset, g.gain);
            }
        ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), block.data(), 1, 56, 0, static_cast<int>(block.size())), 0);
    }

    int CameraStart(int camera) const { return camera > 0 ? m_cs->m_Pic.SumCameraPixels(camera - 1) : 0; }
    optics::CameraAdjustTruth Truth(int camera) const
    {
        return optics::CameraAdjustTruthOf(*m_emulator->OpticalModel(0), camera, m_dpi, m_pattern);
    }

    std::unique_ptr<CContScan> m_cs;
    int m_pattern = 0;
    bool m_colourLines = false;
};

class CameraAdjustmentEmulator : public CameraAdjustStation, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(CameraAdjustmentEmulator, TheAnalysisFindsEachCamerasPlacement)
{
    const AdjustCase& k = GetParam();
    Open(k);
    ASSERT_FALSE(HasFatalFailure());
    CCameraAdjustmentData data;
    data.m_pScanner = &m_s;
    data.m_pContScan = m_cs.get();
    data.Analyse();
    EXPECT_EQ(data.m_iPatternKind, k.pattern);
    ASSERT_EQ(data.m_iCameraCount, k.cameras);
    std::vector<std::pair<int, int>> inner;
    for (int c = 0; c < k.cameras; ++c) {
        SCOPED_TRACE(c);
        const CCameraAdjustmentCamera& r = data.m_CameraData[c];
        const optics::CameraAdjustTruth t = Truth(c);
        EXPECT_EQ(data.m_iCameraState[c], CACD_STATE_GOOD);
        EXPECT_NEAR(r.m_iVisualStart, CameraStart(c) + t.visibleFirst, 1);
        EXPECT_NEAR(r.m_iVisualEnd, CameraStart(c) + t.visibleLast, 1);
        // The analysis counts from the visible pixels' indices, the truth from
        // the field's edge: half a pixel (0.06 thin-line widths) apart.
        EXPECT_NEAR(r.m_dSWU[0], t.swu[0], 0.1);
        EXPECT_NEAR(r.m_dSWU[1], t.swu[1], 0.1);
        // The position value counts from the reference line's start as the
        // edge-pair finder gives it: the first pixel whose value 4 pixels
        // further on is brighter by the quarter contrast, so up to those 4
        // pixels before the edge (and half a pixel for the index).
        const double px = 1.0 / (m_dpi * kThinInch);
        for (int side = 0; side < 2; ++side) {
            EXPECT_GE(r.m_dPosition[side], t.position[static_cast<size_t>(side)] - 4.5 * px) << side;
            EXPECT_LE(r.m_dPosition[side], t.position[static_cast<size_t>(side)] + 0.5 * px) << side;
        }
        EXPECT_TRUE(r.m_bSizeOk);
        EXPECT_GT(t.sizeRatio, 0.85);
        EXPECT_LT(t.sizeRatio, 1.1);
        EXPECT_TRUE(r.m_bCentreMeasured);
        EXPECT_NEAR(r.m_dCentreOffset, t.centreOffset, 0.1);
        EXPECT_NEAR(t.centreOffset, -2 * k.offsetThin[static_cast<size_t>(c)], 1e-6) << "the truth itself";
        // The pattern positions: the inner edges where the centre's border
        // ends, against the pattern distances.
        EXPECT_NEAR(r.m_dPatternPosition[0], t.patternPosition[0], 0.1);
        EXPECT_NEAR(r.m_dPatternPosition[1], t.patternPosition[1], 0.1);
        inner.emplace_back(r.m_iLeftInnerEdge, r.m_iRightInnerEdge);
    }

    // The wizard's screw: camera B moved by 1 mm; its pattern moves the
    // other way in its field, the other cameras' stay.
    std::vector<double> offsets;
    for (double thin : k.offsetThin)
        offsets.push_back(thin * kThinInch);
    offsets[kMoved] += 1.0 / 25.4;
    m_emulator->SetCameraOffsets(0, offsets);
    m_cs.reset();
    StartScan();
    ASSERT_FALSE(HasFatalFailure());
    data.m_pContScan = m_cs.get();
    data.Analyse();
    const double mm = m_dpi / 25.4;
    for (int c = 0; c < k.cameras; ++c) {
        SCOPED_TRACE(c);
        const CCameraAdjustmentCamera& r = data.m_CameraData[c];
        const double moved = c == kMoved ? -mm : 0.0;
        EXPECT_NEAR(r.m_iLeftInnerEdge - inner[static_cast<size_t>(c)].first, moved, 1.0);
        EXPECT_NEAR(r.m_iRightInnerEdge - inner[static_cast<size_t>(c)].second, moved, 1.0);
    }
    EXPECT_NEAR(data.m_CameraData[kMoved].m_dCentreOffset, Truth(kMoved).centreOffset, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Scanners, CameraAdjustmentEmulator,
    ::testing::Values(AdjustCase{"Width40ThreeCameras", 40, 3, 1, {0.5, -0.5, 0}},
                      AdjustCase{"Width42FourCameras", 42, 4, 10, {0, 0.5, -0.75, 0.25}}),
    [](const auto& info) { return std::string(info.param.name); });

// The wizard's other screw: between two scans camera B's lens magnifies by
// 0.3 % and camera C's shrinks by 0.4 %, and both move by half a thin line;
// camera A stays. The fields stay on their pixels; the pattern grows or
// shrinks about each lens's middle, so the reference lines and inner edges
// move within the field and the scan-width values, the size and the centre
// offset follow. (Each reference line stays nearer its own table start than
// its neighbours' do, as the analysis matches a line to the nearest start:
// B's inner ones move by 0.36 mm of the 1.4 mm between those starts, C's end
// one by 0.86 mm of 2.1 mm.)
TEST_F(CameraAdjustStation, TheAnalysisFollowsAChangedLensScale)
{
    const AdjustCase k{"Width40ThreeCameras", 40, 3, 1, {0.5, -0.5, 0}};
    Open(k);
    ASSERT_FALSE(HasFatalFailure());
    CCameraAdjustmentData data;
    data.m_pScanner = &m_s;
    data.m_pContScan = m_cs.get();
    data.Analyse();
    std::vector<optics::CameraAdjustTruth> before;
    for (int c = 0; c < k.cameras; ++c)
        before.push_back(Truth(c));

    ASSERT_TRUE(m_emulator->SetCameraScales(0, {0.0, 0.3, -0.4}));
    m_emulator->SetCameraOffsets(0, {0.5 * kThinInch, 0.0, 0.5 * kThinInch});
    ASSERT_DOUBLE_EQ(m_emulator->OpticalModel(0)->XScale(1), 1.003) << "the offsets keep the new scales";
    m_cs.reset();
    StartScan();
    ASSERT_FALSE(HasFatalFailure());
    data.m_pContScan = m_cs.get();
    data.Analyse();
    const double ppmm = m_dpi / 25.4;
    for (int c = 0; c < k.cameras; ++c) {
        SCOPED_TRACE(c);
        const auto i = static_cast<size_t>(c);
        const CCameraAdjustmentCamera& r = data.m_CameraData[c];
        const optics::CameraAdjustTruth t = Truth(c);
        if (c > 0) {
            // The scale alone moved the truth further than the tolerances
            // (an offset changes neither the two scan-width values' sum nor
            // the size): the case cannot pass on the first scan's values.
            EXPECT_GT(std::abs(t.swu[0] + t.swu[1] - before[i].swu[0] - before[i].swu[1]), 0.8);
            EXPECT_GT(std::abs(t.sizeRatio - before[i].sizeRatio), 0.004);
        }
        EXPECT_EQ(data.m_iCameraState[c], CACD_STATE_GOOD);
        EXPECT_NEAR(r.m_iVisualStart, CameraStart(c) + t.visibleFirst, 1);
        EXPECT_NEAR(r.m_iVisualEnd, CameraStart(c) + t.visibleLast, 1);
        EXPECT_NEAR(r.m_dSWU[0], t.swu[0], 0.1);
        EXPECT_NEAR(r.m_dSWU[1], t.swu[1], 0.1);
        EXPECT_NEAR(r.m_dCentreOffset, t.centreOffset, 0.1);
        // The position value up to the edge-pair finder's 4 pixels before the edge.
        const double px = 1.0 / (m_dpi * kThinInch);
        for (int side = 0; side < 2; ++side) {
            EXPECT_GE(r.m_dPosition[side], t.position[static_cast<size_t>(side)] - 4.5 * px) << side;
            EXPECT_LE(r.m_dPosition[side], t.position[static_cast<size_t>(side)] + 0.5 * px) << side;
        }
        EXPECT_TRUE(r.m_bSizeOk);
        // The size as the check takes it from the whole-pixel edges (the
        // visible end is the last pixel, the truth's its far side): two
        // pixels over both pattern distances.
        const double measured = ((r.m_iLeftInnerEdge - r.m_iVisualStart) + (r.m_iVisualEnd - r.m_iRightInnerEdge)) / ppmm;
        const double distances = t.patternDistance[0] + t.patternDistance[1];
        EXPECT_NEAR(measured / distances, t.sizeRatio, 2 / ppmm / distances);
    }
    // A magnification the camera's overlap cannot hold is refused and
    // changes nothing.
    EXPECT_FALSE(m_emulator->SetCameraScales(0, {0.0, 5.0, 0.0}));
    EXPECT_FALSE(m_emulator->SetCameraScales(0, {0.0, 0.0, 0.0, 0.0}));
    EXPECT_FALSE(m_emulator->SetCameraScales(1, {}));
    EXPECT_DOUBLE_EQ(m_emulator->OpticalModel(0)->XScale(1), 1.003);
    EXPECT_NEAR(m_emulator->OpticalModel(0)->XOffset(2), 0.5 * kThinInch, 1e-12);
}

// At 600 dpi the thin lines' middle halves are wide enough to be measured
// (at 300 dpi only the wide lines are): a sharp camera's vertical position
// values reach 15 on both sides. Camera C's blur washes its 0.7 mm lines
// out: the edge-pair finder loses them, its lines go unmeasured and it fails
// (state 7) with less than 15. (Between the two the blur band is narrow: a
// thin line counts fully while its contrast reaches half the reference
// line's white, and the finder needs a quarter of the contrast within 4
// pixels.)
TEST_F(CameraAdjustStation, BlurLowersTheVerticalPositionValue)
{
    Open({"Width40ThreeCameras", 40, 3, 1, {0, 0, 0}}, 1, 0, "ccd", 0, {0.0008, 0.0008, 0.013});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_cs->m_Pic.m_iResolution, kDpi);
    CCameraAdjustmentData data;
    data.m_pScanner = &m_s;
    data.m_pContScan = m_cs.get();
    data.Analyse();
    EXPECT_EQ(data.m_iCameraState[0], CACD_STATE_GOOD);
    EXPECT_EQ(data.m_iCameraState[1], CACD_STATE_GOOD);
    std::string text;
    data.FormatSummary(text);
    EXPECT_NE(text.find("VPU\nCam A\n 15.00\t 15.00\nCam B\n 15.00\t 15.00\n"), std::string::npos) << text;
    EXPECT_EQ(data.m_iCameraState[2], CACD_STATE_FAILED);
    EXPECT_LT(std::min(data.m_CameraData[2].m_dVPU[0], data.m_CameraData[2].m_dVPU[1]), 1500.0);
}

// The colour ratio check on colour lines of the pattern: its dark ground and
// its white lines are neutral, so no camera's red or blue reads as a fault,
// and its middle, far from the white lines, still reads above the level of a
// colour plane without light.
TEST_F(CameraAdjustStation, ThePatternsColourLinesPassTheColourRatioCheck)
{
    m_colourLines = true;
    Open({"Width40ThreeCameras", 40, 3, 1, {0, 0, 0}});
    ASSERT_FALSE(HasFatalFailure());
    CCameraAdjustmentData data;
    data.m_pScanner = &m_s;
    data.m_pContScan = m_cs.get();
    data.Analyse();
    ASSERT_FALSE(m_cs->m_Pic.IsGray());
    ASSERT_TRUE(data.CheckColourRatio());
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(data.m_iCameraState[c], CACD_STATE_GOOD);
        EXPECT_FALSE(m_cs->m_bVerticalPosition_Is_Bad_Red[c]);
        EXPECT_FALSE(m_cs->m_bVerticalPosition_Is_Bad_Blue[c]);
        EXPECT_FALSE(m_cs->m_bAllUnder50_Red[c]);
        EXPECT_FALSE(m_cs->m_bAllUnder50_Blue[c]);
    }
}

// Every pattern the analysis selects from the scanner's width, camera count,
// type and generation, on the emulated scanner that answers them, and the
// sheet printed with that pattern analysed as good.
struct SelectCase {
    AdjustCase scanner;
    int type;
    int generation;
};

class CameraAdjustmentPatterns : public CameraAdjustStation, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(CameraAdjustmentPatterns, TheScannerSelectsItsPatternAndTheSheetIsAnalysed)
{
    const SelectCase& k = GetParam();
    Open(k.scanner, k.type, k.generation);
    ASSERT_FALSE(HasFatalFailure());
    CCameraAdjustmentData data;
    data.m_pScanner = &m_s;
    data.m_pContScan = m_cs.get();
    data.Analyse();
    EXPECT_EQ(data.m_iPatternKind, k.scanner.pattern);
    // The inner edges are whole pixels, each threshold crossing a pixel
    // either way: the centre between them is off by up to a pixel, twice that
    // in the offset (0.12 thin-line widths at 600 dpi), wherever the pattern
    // happens to fall on the pixels and whatever the search's start (a
    // single camera's starts at a quarter of its range).
    const double bound = 2 * 1.0 / (m_dpi * kThinInch) + 0.01;
    for (int c = 0; c < k.scanner.cameras; ++c) {
        EXPECT_EQ(data.m_iCameraState[c], CACD_STATE_GOOD) << c;
        EXPECT_NEAR(data.m_CameraData[c].m_dCentreOffset, Truth(c).centreOffset, bound) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scanners, CameraAdjustmentPatterns,
    ::testing::Values(SelectCase{{"Width40TwoCameras", 40, 2, 0, {}}, 1, 0},
                      SelectCase{{"Width30TwoCameras", 30, 2, 0, {}}, 1, 0},
                      SelectCase{{"Width42TwoCameras", 42, 2, 2, {}}, 1, 0},
                      SelectCase{{"Width42ThreeCameras", 42, 3, 3, {}}, 1, 0},
                      SelectCase{{"Width36TwoCamerasGeneration7", 36, 2, 6, {}}, 1, 7},
                      SelectCase{{"Width36ThreeCamerasGeneration7", 36, 3, 8, {}}, 1, 7},
                      SelectCase{{"Width54FourCameras", 54, 4, 7, {}}, 1, 0},
                      SelectCase{{"FlatbedType3", 36, 3, 9, {}}, 3, 0},
                      SelectCase{{"Width25OneCamera", 25, 1, 4, {}}, 1, 0},
                      SelectCase{{"Width36OneCameraGeneration7", 36, 1, 5, {}}, 1, 7}),
    [](const auto& info) { return std::string(info.param.scanner.name); });

}  // namespace
