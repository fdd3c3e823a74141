// The focus test, the MTF pattern test and the line drift meter on the
// continuous scan of an emulated station that shows the line pattern sheet,
// against the optical model's truth: the modulation of every camera and
// colour, its weakest and strongest stretch, and a light level that drifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "binding/ScanFwd.h"
#include "camera/FocusTest.h"
#include "camera/LineDriftMeter.h"
#include "camera/MTFPatternTest.h"
#include "emulator/camera_sheets.h"
#include "environment/PathHelpers.h"
#include "pictures/Picture.h"
#include "scanner/ContScan.h"

namespace {

namespace optics = qlnemu::optics;
namespace fs = std::filesystem;

constexpr double kFieldMarginInch = 0.05;  // each camera's field: its light less this at both ends
// The front end puts the unlit level below 0, so that no unlit pixel's noise
// reaches the lit range's threshold (the dark lines then lie near 0) ...
constexpr double kDark = -6;
constexpr double kWhite = 205;             // ... and the white patch here
constexpr int kPeriods = 30;               // the MTF's and the focus test's windows

// The blur (sigma, inch) of each camera at its two ends, the same in every
// colour: camera B the most blurred of the sharp ones (and more at its right
// end), camera D beyond the MTF's limit.
const std::vector<std::array<double, 2>> kBlur = {
    {0.0012, 0.0012}, {0.0022, 0.0034}, {0.0012, 0.0016}, {0.0070, 0.0070}};
constexpr int kBeyondLimit = 3;
constexpr int kMoreBlurred = 1;

class CameraMeasureEmulator : public qlntest::OpticsStationTest {
protected:
    static constexpr int kBlockLines = 3;
    void Open(const std::string& preset, const std::vector<double>& drift = {})
    {
        m_program = m_root.sub("prog/");
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
        OpenOpticsStation("QLNEMU-MTF", "MTF000000001", "measure.log", preset,
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.sheet = optics::SheetKind::LinePattern;
                              s.optics.linePattern.pitchInch = 0.02;
                              s.optics.linePattern.duty = 0.5;
                              const int cameras = static_cast<int>(s.cameraCount);
                              s.optics.xOffsetInch.assign(static_cast<size_t>(cameras), 0.0);
                              for (int c = 0; c < cameras; ++c) {
                                  const auto& b = kBlur[static_cast<size_t>(c) % kBlur.size()];
                                  s.optics.blurInch.push_back({b, b, b});
                                  s.optics.fieldInch.push_back({kFieldMarginInch, 8.2 - kFieldMarginInch});
                              }
                              s.optics.lightDriftPerBlock = drift;
                              s.optics.lightDriftBlockLines = kBlockLines;
                              // A software scanner: the continuous scan takes each
                              // camera's limits from buffer 146.
                              s.inquiryBytes.push_back({0xC1, 124, {0x01}});
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        SetLevels();
        m_cs = std::make_unique<CContScan>(&m_s);
        m_cs->m_eColor = QLN_COLOR_GREEN;
        ASSERT_EQ(m_cs->SetScanWindow(3), 0) << m_cs->m_szError;
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("measure.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 8000 ? text.size() - 8000 : 0);
        }
        m_cs.reset();
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }

    // Every camera's and colour's front end at the truth's ideal codes.
    void SetLevels()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        std::vector<uint8_t> block = state.frontEnd;
        for (int c = 0; c < m_cameras; ++c)
            for (int ch = 0; ch < 4; ++ch) {
                const optics::GainOffset g = m_model->IdealGainOffset(state, c, ch, m_dpi, kDark, kWhite);
                optics::COpticalModel::PutEntry(block, m_cameras, c, ch, g.offset, g.gain, g.offset, g.gain);
            }
        ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), block.data(), 1, 56, 0, static_cast<int>(block.size())), 0);
        // A scanner whose colours share a front end gets the white of each
        // colour from its drives (buffer 28: 6 bytes a camera, 8 cameras).
        if (m_model->Config().light != optics::LightKind::Currents)
            return;
        const optics::SensorState set = m_emulator->OpticalState(0);
        std::vector<uint8_t> drives(48, 0);
        for (int c = 0; c < m_cameras; ++c)
            for (int k = 0; k < 3; ++k) {
                const int d = static_cast<int>(std::lround(m_model->DriveForLevel(set, c, k, m_dpi, kWhite)));
                drives[static_cast<size_t>(6 * c + 2 * k)] = static_cast<uint8_t>(d >> 8);
                drives[static_cast<size_t>(6 * c + 2 * k + 1)] = static_cast<uint8_t>(d & 0xFF);
            }
        ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), drives.data(), 1, 28, 0, 48), 0);
    }

    void Next()
    {
        ASSERT_EQ(m_cs->ReadNext(), 0);
        m_cs->PrepareBuffers();
    }

    // The camera's first pixel in the line.
    int CameraStart(int camera) const { return camera > 0 ? m_cs->m_Pic.SumCameraPixels(camera - 1) : 0; }
    int CameraPixels(int camera) const { return m_cs->m_Pic.SumCameraPixels(camera) - CameraStart(camera); }

    optics::LinePatternTruth Truth(int camera, int colour, int first, int end) const
    {
        return optics::LinePatternTruthOf(*m_emulator->OpticalModel(0), m_emulator->OpticalState(0), camera, colour,
                                          m_dpi, first - CameraStart(camera), end - CameraStart(camera), kPeriods);
    }

    std::string m_program;
    std::unique_ptr<CContScan> m_cs;
};

class CameraMeasurePresets : public CameraMeasureEmulator, public ::testing::WithParamInterface<const char*> {};

// The truth's transition ratio between cameras n and n + 1: the smaller
// against the larger of camera n's last stretch and camera n + 1's first.
double TransitionTruth(const optics::LinePatternTruth& left, const optics::LinePatternTruth& right)
{
    const double a = left.last.modulation, b = right.first.modulation;
    return std::max(a, b) > 0 ? std::min(a, b) / std::max(a, b) : 0.0;
}

TEST_P(CameraMeasurePresets, FocusAndMtfFollowTheModelsBlur)
{
    Open(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    Next();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_cs->CIS_ReadStartStop());
    ASSERT_EQ(m_cameras, 4);

    // Ten lines settle the focus values.
    CFocusTest focus(&m_s, m_cs.get());
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            Next();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(focus.Calculate()) << i;
    }
    std::vector<optics::LinePatternTruth> green;
    for (int c = 0; c < m_cameras; ++c) {
        green.push_back(Truth(c, 1, m_cs->m_iFirstPixel[c], m_cs->m_iLastPixel[c] + 1));
        const optics::LinePatternTruth& t = green.back();
        ASSERT_GT(t.strongest.modulation, 0) << c;
        // Weakest against strongest window, 0.1 for a camera whose strongest
        // window stays below 30 levels.
        const double ratio = t.strongest.modulation < 30 ? 0.1 : t.weakest.modulation / t.strongest.modulation;
        EXPECT_NEAR(focus.m_dCameraFocus[c], ratio, 0.05) << "camera " << c;
    }
    for (int c : {0, 2})
        EXPECT_LT(focus.m_dCameraFocus[kMoreBlurred], focus.m_dCameraFocus[c] - 0.1) << c;
    // The transitions in the truth's order, each near its ratio.
    std::vector<int> measured(static_cast<size_t>(m_cameras - 1)), truth(measured.size());
    std::iota(measured.begin(), measured.end(), 0);
    std::iota(truth.begin(), truth.end(), 0);
    std::sort(measured.begin(), measured.end(),
              [&](int a, int b) { return focus.m_dTransitionFocus[a] < focus.m_dTransitionFocus[b]; });
    std::sort(truth.begin(), truth.end(), [&](int a, int b) {
        return TransitionTruth(green[static_cast<size_t>(a)], green[static_cast<size_t>(a) + 1]) <
               TransitionTruth(green[static_cast<size_t>(b)], green[static_cast<size_t>(b) + 1]);
    });
    EXPECT_EQ(measured, truth);
    for (int n = 0; n + 1 < m_cameras; ++n)
        EXPECT_NEAR(focus.m_dTransitionFocus[n],
                    TransitionTruth(green[static_cast<size_t>(n)], green[static_cast<size_t>(n) + 1]), 0.05)
            << "transition " << n;

    // The MTF on the last line: each camera's smallest modulation of any
    // colour within 3 percent of the truth's weakest stretch at the
    // configured levels; the camera blurred beyond the limit fails.
    CMTFPatternTest mtf;
    mtf.m_pRedLine = m_cs->m_pRed.get();
    mtf.m_pGreenLine = m_cs->m_pGreen.get();
    mtf.m_pBlueLine = m_cs->m_pBlue.get();
    mtf.m_iCameraCount = m_cameras;
    mtf.m_pPicture = &m_cs->m_Pic;
    ASSERT_TRUE(mtf.Run());
    for (int c = 0; c < m_cameras; ++c) {
        SCOPED_TRACE(c);
        // The lit range the test found is the camera's field, 10 pixels in.
        const int fieldFirst = CameraStart(c) + m_model->Layout(c, m_dpi).light.first +
                               static_cast<int>(std::lround(kFieldMarginInch * m_dpi));
        EXPECT_NEAR(mtf.m_iRangeStart[c], fieldFirst, 1);
        double weakest = 1e9;
        for (int colour = 0; colour < 3; ++colour)
            weakest = std::min(weakest, Truth(c, colour, mtf.m_iRangeStart[c], mtf.m_iRangeEnd[c]).weakest.modulation);
        EXPECT_NEAR(mtf.m_iCameraMin[c], weakest * 100 / (mtf.m_iWhite - mtf.m_iBlack), 3.0);
        const uint8_t pass = c == kBeyondLimit ? 0 : 1;
        const auto from = mtf.m_PassBand.begin() + CameraStart(c);
        EXPECT_TRUE(std::all_of(from, from + CameraPixels(c), [&](uint8_t v) { return v == pass; }));
    }
    EXPECT_LT(mtf.m_iCameraMin[kBeyondLimit], mtf.m_iMinLimit);
}

// The light level rising by 0.005 levels a block, the first line of every
// block fed to the meter: its first complete block is the reference (50),
// the second lies 100 blocks later, half a level brighter (55).
TEST_F(CameraMeasureEmulator, TheDriftMeterSeesTheLightLevelDrift)
{
    Open("ccd", std::vector<double>(4, 0.005));
    ASSERT_FALSE(HasFatalFailure());
    // A block of the continuous scan receives three of the model's
    // camera-mode lines (the whole lines that fit the wrapper's block of two
    // of its own, longer lines): the model's drift steps once every three.
    optics::LineRequest line;
    line.dpiX = line.dpiY = m_dpi;
    CLineDriftMeter meter;
    meter.Alloc(m_cs->m_iLineLength);
    for (int block = 0; block < 2 * meter.m_iBlockSize; ++block) {
        Next();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(static_cast<std::uint64_t>(m_cs->m_Pic.m_iReceived), kBlockLines * m_model->LineBytes(line));
        meter.AddLines(m_cs->m_eColor, m_cs->m_pRed.get(), m_cs->m_pGreen.get(), m_cs->m_pBlue.get(), nullptr);
        if (block == meter.m_iBlockSize - 1)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_TRUE(std::all_of(meter.m_Result[ch].begin(), meter.m_Result[ch].end(),
                                        [](uint8_t v) { return v == 50; }))
                    << ch;
    }
    // Per camera and colour the mean result over the pixels whose levels lie
    // clear of 0 and 255 (noise clipped there hides a part of the drift).
    for (int c = 0; c < m_cameras; ++c)
        for (int ch = 0; ch < 3; ++ch) {
            double sum = 0;
            int n = 0;
            for (int p = CameraStart(c); p < CameraStart(c) + CameraPixels(c); ++p) {
                const double level = meter.m_Reference[ch][static_cast<size_t>(p)] / double(meter.m_iBlockSize);
                if (level > 20 && level < 230) {
                    sum += meter.m_Result[ch][static_cast<size_t>(p)];
                    ++n;
                }
            }
            ASSERT_GT(n, 1000) << c << ch;
            EXPECT_NEAR(sum / n, 55.0, 1.0) << "camera " << c << " colour " << ch;
        }
}

INSTANTIATE_TEST_SUITE_P(Presets, CameraMeasurePresets, ::testing::Values("ccd", "cis-current"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
