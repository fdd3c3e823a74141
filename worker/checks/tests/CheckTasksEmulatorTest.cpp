// The focus check and the signal-to-noise check without paper movement end
// to end: the scanner library and the network scanner emulator on loopback,
// a five-camera CIS scanner with the DPI modes 300, 600 and 1200 dpi whose
// optical model shows the check sheet, with a blur and a noise per camera
// whose truth the results are compared with.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checks/TaskCheckFocus.h"
#include "checks/TaskCheckSnrNoMovement.h"
#include "emulator/camera_optics_options.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "measure/CheckFocus.h"

namespace {

namespace optics = qlnemu::optics;
using Blur = std::array<std::array<double, 2>, 3>;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The same point-spread width for every colour, at the camera's two ends.
Blur Ends(double first, double last) { return {{{first, last}, {first, last}, {first, last}}}; }

constexpr int kDpi = 300;

class CheckTasksEmulatorTest : public qlntest::OpticsStationTest {
protected:
    void Open(const std::vector<Blur>& blur, const std::vector<double>& noise,
              const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        CCancel::Reset();
        OpenOpticsStation("QLNEMU-CHECKS", "CHK12345", "checks.log", "cis-modes",
                          [&](qlnemu::ScannerSettings& s) {
                              // Five cameras of the preset's eight inches.
                              s.optics.cameras = 5;
                              s.cameraCount = 5;
                              s.widthUnits = 5 * 8 * 1200;
                              s.optics.sheet = optics::SheetKind::Check;
                              s.optics.blurInch = blur;
                              s.optics.noiseFactor = noise;
                              // The emulator's command-line switches of one camera's optics.
                              for (const auto& [option, value] : options) {
                                  std::string error;
                                  ASSERT_TRUE(qlnemu::ApplyCameraOpticsOption(option, value, s, error)) << error;
                              }
                          },
                          true);
        // The sheet description the program would hold, with the label's levels.
        const std::string path = m_root.sub("sheet.ini");
        std::ofstream(path) << m_model->Sheet()->DescriptionSection();
        m_sheet.ReadFromIni(path, "SheetCalibration");
        const optics::Rgb white = optics::LabToRgb(m_model->Sheet()->Label().white, 255.0);
        const optics::Rgb black = optics::LabToRgb(m_model->Sheet()->Label().black, 255.0);
        const double w[3] = {white.r, white.g, white.b};
        const double b[3] = {black.r, black.g, black.b};
        m_sheet.SetReferenceRgb(false, w, b);
        m_results.Load(m_root.sub("result.ini"));
        ASSERT_EQ(m_s.GetCameraCount(), 5);
        ASSERT_EQ(m_model->Config().cameras, 5);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("checks.log"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::cerr << text.substr(0, 4000);
        }
        qlntest::OpticsStationTest::TearDown();
        CCancel::Reset();
    }
    template <class Task>
    void Prepare(Task& task, const std::string& section)
    {
        task.m_strSection = section;
        task.m_SheetInfo = m_sheet;
        task.SetResultStore(true, &m_results);
        task.SetResultFolder(m_root.sub("out"));
        task.m_bCheckOriginal = false;
    }
    void RunFocus(qln::worker::CTaskCheckFocus& task, int expected)
    {
        Prepare(task, "CheckFocus");
        task.m_dLimitCamera = 0.6;
        task.m_dLimitStitchArea = 0.5;
        task.m_dLimitMtf = 0.05;
        task.m_pSettings = std::make_unique<qln::worker::FocusParamRecord>();
        task.m_pSettings->CheckDPIMode = {kDpi};
        EXPECT_EQ(task.DoTask(), expected);
    }
    // The truth of a camera's focus value: per block of 60 turning points
    // of the camera's part of the page (two per period of the grating), the
    // largest minus the smallest noise-free reflectance its pixels' footprints
    // see through the camera's blur; the smallest of these against the largest.
    double FocusTruth(int camera) const
    {
        const auto layout = m_model->Layout(camera, kDpi);
        const auto [start, stop] = m_model->PageStartStop(camera, kDpi);
        const optics::FocusGrating& grating = *m_model->Sheet()->Grating();
        const double light = layout.light.second - layout.light.first;
        const double pixelsPerPoint = grating.period * kDpi / 2.0;
        const double points = (stop + 1 - start) / pixelsPerPoint;
        double lo = 1e9, hi = 0;
        for (int first = 0; first < points - 60; first += 60) {
            double low = 1e9, high = -1e9;
            const int from = start + static_cast<int>(first * pixelsPerPoint);
            const int to = start + static_cast<int>((first + 60) * pixelsPerPoint);
            for (int p = from; p < to; ++p) {
                const double u = p - layout.light.first;
                const double x0 = m_model->SheetX(camera, u, kDpi), x1 = m_model->SheetX(camera, u + 1, kDpi);
                const double v = optics::COpticalModel::GratingMean(grating, 1, std::min(x0, x1), std::max(x0, x1),
                                                                    m_model->BlurInch(camera, 1, u / light));
                low = std::min(low, v);
                high = std::max(high, v);
            }
            lo = std::min(lo, high - low);
            hi = std::max(hi, high - low);
        }
        return lo / hi;
    }

    CSheetInfo m_sheet;
    CIni m_results;
};

std::vector<int> Ranking(const std::vector<double>& values)
{
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
    return order;
}

TEST_F(CheckTasksEmulatorTest, TiltedCameraFailsFocusInTheOrderOfTheTruth)
{
    // Every camera blurs a little more towards one end; camera C's right end
    // far beyond the camera limit.
    const std::vector<Blur> blur = {Ends(0.002, 0.0025), Ends(0.002, 0.003), Ends(0.002, 0.008),
                                    Ends(0.0027, 0.002), Ends(0.002, 0.0035)};
    ASSERT_NO_FATAL_FAILURE(Open(blur, {}));

    qln::worker::CTaskCheckFocus focus(&m_s);
    RunFocus(focus, Code(kErrorFocusCameraLimit));
    const uint32_t mask = focus.GetHelpMask();
    EXPECT_EQ(mask & 0x00F00000u, 0x00F00000u) << std::hex << mask;
    EXPECT_EQ(mask & 0xFF00F000u, 0u) << std::hex << mask;
    const CCheckFocus& analysis = focus.m_CheckFocus[0];
    ASSERT_TRUE(analysis.HasResultTables());
    ASSERT_EQ(analysis.CameraCount(), 5);
    EXPECT_TRUE(analysis.m_bCameraFailed[2]);
    std::vector<double> measured;
    std::vector<double> truth;
    for (int c = 0; c < 5; ++c) {
        measured.push_back(MeanOfValues(analysis.m_CameraFocus[static_cast<size_t>(c)][1]));
        truth.push_back(FocusTruth(c));
        EXPECT_EQ(analysis.m_bCameraFailed[c], truth.back() < 0.6) << c;
    }
    EXPECT_EQ(Ranking(measured), Ranking(truth)) << ::testing::PrintToString(measured) << " "
                                                 << ::testing::PrintToString(truth);
}

TEST_F(CheckTasksEmulatorTest, NoisyCameraFailsTheRatioOfItsColumns)
{
    // Camera B's noise is four times as strong.
    ASSERT_NO_FATAL_FAILURE(Open({}, {1.0, 4.0, 1.0, 1.0, 1.0}));
    // The white patch without paper movement.
    qln::worker::CTaskCheckSnrNoMovement snr(&m_s);
    Prepare(snr, "CheckSnrNoMovement");
    snr.m_dLimitDbGray = 32.0;
    snr.m_dLimitDbColor = 32.0;
    snr.m_pSettings = std::make_unique<qln::worker::ScalingParamRecord>();
    snr.m_pSettings->CheckDPIMode = {kDpi};
    EXPECT_EQ(snr.DoTask(), Code(qln::worker::kErrorSnrLimit));
    EXPECT_EQ(snr.GetHelpMask(), 0x0F000000u);
    const CSnrColumnAnalysis& columns = snr.m_Analysis[0];
    const optics::SensorState state = m_emulator->OpticalState(0);
    const double row = m_sheet.WhitePatch.m_dTop + m_sheet.WhitePatch.m_dHeight - 0.5;
    for (int c = 0; c < 5; ++c)
        for (int slot = 0; slot < 4; ++slot) {
            // Per pixel of the camera's page the truth's ratio; the value 95 %
            // of them reach.
            const auto [start, stop] = m_model->PageStartStop(c, kDpi);
            optics::LineRequest request;
            request.dpiX = request.dpiY = kDpi;
            request.row = row;
            request.cameraMode = false;
            request.colour = slot < 3;
            std::vector<double> ratios;
            for (int p = start; p <= stop; ++p) {
                const double level = m_model->Level(state, c, slot, p, request);
                const double sigma = m_model->NoiseFactor(c) * m_model->NoiseSigma(level);
                ratios.push_back(20.0 * std::log10(level / std::sqrt(sigma * sigma + 1.0 / 12.0)));
            }
            std::sort(ratios.begin(), ratios.end());
            const double expected = ratios[ratios.size() / 20];
            EXPECT_NEAR(columns.m_CameraPercentile[static_cast<size_t>(c)][static_cast<size_t>(slot)], expected, 0.5)
                << "camera " << c << " slot " << slot;
            // Camera B's truth lies below the limits, the others' above.
            EXPECT_EQ(expected >= 32.0, c != 1) << c << " " << slot << " " << expected;
            EXPECT_EQ(columns.m_PassMask[static_cast<size_t>(c)][static_cast<size_t>(slot)], c != 1) << c << slot;
        }
}

// The emulator started as a host starts it with one camera's blur (a camera
// tilted: sharp at its start, far beyond the limit at its end) and another's
// noise set off: the focus check fails camera C alone, the signal-to-noise
// check camera D alone; every other camera passes both.
TEST_F(CheckTasksEmulatorTest, TheCamerasTheCommandLineSetsOffFailTheirChecksAlone)
{
    const std::vector<Blur> sharp(5, Ends(0.002, 0.002));
    ASSERT_NO_FATAL_FAILURE(
        Open(sharp, {}, {{"--optics-camera-blur", "C:0.002,0.008"}, {"--optics-camera-noise", "D:4"}}));
    qln::worker::CTaskCheckFocus focus(&m_s);
    RunFocus(focus, Code(kErrorFocusCameraLimit));
    const CCheckFocus& analysis = focus.m_CheckFocus[0];
    ASSERT_EQ(analysis.CameraCount(), 5);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(analysis.m_bCameraFailed[c], c == 2) << "focus, camera " << c;

    qln::worker::CTaskCheckSnrNoMovement snr(&m_s);
    Prepare(snr, "CheckSnrNoMovement");
    snr.m_dLimitDbGray = 32.0;
    snr.m_dLimitDbColor = 32.0;
    snr.m_pSettings = std::make_unique<qln::worker::ScalingParamRecord>();
    snr.m_pSettings->CheckDPIMode = {kDpi};
    EXPECT_EQ(snr.DoTask(), Code(qln::worker::kErrorSnrLimit));
    const CSnrColumnAnalysis& columns = snr.m_Analysis[0];
    for (int c = 0; c < 5; ++c)
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(columns.m_PassMask[static_cast<size_t>(c)][static_cast<size_t>(slot)], c != 3)
                << "noise, camera " << c << " slot " << slot;
}

// The scanner goes away while the signal-to-noise check scans: the check
// fails with the library's lost connection and its text, as a calibration
// does, not with the socket's number.
TEST_F(CheckTasksEmulatorTest, AScannerLostDuringACheckIsTheLibrarysLostConnection)
{
    ASSERT_NO_FATAL_FAILURE(Open({}, {}));
    constexpr std::uint8_t kScan = 0x1B;
    m_emulator->ClearCommandLog();
    std::atomic<bool> done{false};
    std::atomic<bool> stopped{false};
    std::thread watcher([&] {
        while (!done) {
            for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
                if (e.kind == qlnemu::LogKind::Command && e.opcode() == kScan) {
                    m_emulator->Stop();
                    stopped = true;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    qln::worker::CTaskCheckSnrNoMovement snr(&m_s);
    Prepare(snr, "CheckSnrNoMovement");
    snr.m_pSettings = std::make_unique<qln::worker::ScalingParamRecord>();
    snr.m_pSettings->CheckDPIMode = {kDpi};
    const int result = snr.DoTask();
    done = true;
    watcher.join();
    ASSERT_TRUE(stopped) << "the check never scanned";
    ASSERT_NE(result, 0);
    const std::string text = ComposeErrorMessage(static_cast<QlnResult>(result), false);
    EXPECT_NE(text.find("The connection to the scanner has been lost"), std::string::npos)
        << std::hex << result << ": " << text;
}

TEST_F(CheckTasksEmulatorTest, SmoothBlurAcrossTheWidthPassesInTheLegalOrder)
{
    // The blur grows evenly from the left end of camera A to the right end of E.
    std::vector<Blur> blur;
    for (int c = 0; c < 5; ++c)
        blur.push_back(Ends(0.002 + 0.0015 * c / 5, 0.002 + 0.0015 * (c + 1) / 5));
    ASSERT_NO_FATAL_FAILURE(Open(blur, {}));
    qln::worker::CTaskCheckFocus focus(&m_s);
    RunFocus(focus, 0);
    const CCheckFocus& analysis = focus.m_CheckFocus[0];
    EXPECT_EQ(analysis.m_strBestOrder, "ABCDE");
    EXPECT_TRUE(analysis.m_bBestOk);
    EXPECT_EQ(focus.GetHelpMask(), 0u);
}

}  // namespace
