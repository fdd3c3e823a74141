// The sensor checks end to end: the scanner library and the network scanner
// emulator on loopback, a three-camera CIS scanner with the DPI modes 300,
// 600 and 1200 dpi whose optical model shows the check sheet, with the
// noise, dead and hot pixels, glass dust and lamp drift whose truth the
// results are compared with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "checks/TaskCheckDeadHotPixels.h"
#include "checks/TaskCheckHorizontalPatch.h"
#include "checks/TaskCheckSensorConsistency.h"
#include "checks/TaskCheckSignalNoise.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"

namespace {

namespace optics = qlnemu::optics;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

constexpr int kCameras = 3;

// The expected ratio 20 log10(v / |v - level|) of a pixel whose noise-free
// level is `level` with a normal noise of `sigma`, rounded to whole levels.
double ExpectedRatio(double level, double sigma)
{
    double sum = 0, weight = 0;
    const int lo = std::max(1, static_cast<int>(level - 8 * sigma));
    const int hi = std::min(255, static_cast<int>(level + 8 * sigma) + 1);
    for (int v = lo; v <= hi; ++v) {
        const double p = 0.5 * (std::erf((v + 0.5 - level) / (sigma * std::sqrt(2.0))) -
                                std::erf((v - 0.5 - level) / (sigma * std::sqrt(2.0))));
        sum += p * 20 * std::log10(v / std::max(std::fabs(v - level), 1e-7));
        weight += p;
    }
    return weight > 0 ? sum / weight : 0;
}

class CheckSensorEmulatorTest : public qlntest::OpticsStationTest {
protected:
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& more)
    {
        CCancel::Reset();
        OpenOpticsStation("QLNEMU-SENSOR", "SNS12345", "sensor.log", "cis-modes",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.cameraCount = kCameras;
                              s.widthUnits = kCameras * 8 * 1200;
                              s.optics.sheet = optics::SheetKind::Check;
                              more(s);
                          },
                          true);
        const std::string path = m_root.sub("sheet.ini");
        std::ofstream(path) << m_model->Sheet()->DescriptionSection();
        m_sheet.ReadFromIni(path, "SheetCalibration");
        m_results.Load(m_root.sub("result.ini"));
        ASSERT_EQ(m_s.GetCameraCount(), kCameras);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("sensor.log"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::cerr << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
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
    // The camera of a page column and the camera's pixel it shows.
    static void CameraPixel(const CPicture& picture, const optics::COpticalModel& model, int dpi, int x, int& camera,
                            int& pixel)
    {
        camera = -1;
        pixel = -1;
        for (int c = 0; c < kCameras; ++c) {
            int first = 0, last = -1;
            picture.GetCameraPixelRange(c, first, last);
            if (x >= first && x <= last) {
                camera = c;
                pixel = model.PageStartStop(c, dpi).first + (x - first);
            }
        }
    }

    CSheetInfo m_sheet;
    CIni m_results;
};

TEST_F(CheckSensorEmulatorTest, NoisyCameraFailsTheGrayBarsWithItsBits)
{
    // Camera B's noise five times as strong.
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.optics.noiseFactor = {1.0, 5.0, 1.0}; }));
    constexpr int kDpi = 600;
    const optics::SensorState state = m_emulator->OpticalState(0);
    // The truth per camera and bar of the gray scan: the mean over the
    // camera's page pixels of the expected ratio in the bar's middle.
    std::vector<std::vector<double>> truth(kCameras, std::vector<double>(3));
    for (int c = 0; c < kCameras; ++c)
        for (int k = 0; k < 3; ++k) {
            const auto [start, stop] = m_model->PageStartStop(c, kDpi);
            optics::LineRequest request;
            request.dpiX = request.dpiY = kDpi;
            request.cameraMode = false;
            request.colour = false;
            request.row = optics::kCheckGrayBarsTopInch + k * (optics::kCheckGrayBarInch + optics::kCheckGrayBarGapInch) +
                          optics::kCheckGrayBarInch / 2;
            double sum = 0;
            for (int p = start; p <= stop; ++p) {
                const double level = m_model->Level(state, c, 3, p, request);
                sum += ExpectedRatio(level, m_model->NoiseFactor(c) * m_model->NoiseSigma(level));
            }
            truth[static_cast<size_t>(c)][static_cast<size_t>(k)] = sum / (stop - start + 1);
        }
    qln::worker::CTaskCheckSignalNoise task(&m_s);
    Prepare(task, "CheckSignalNoise");
    // Gray limits between camera B's truth and the others'; no colour limit.
    for (int k = 0; k < 3; ++k) {
        const auto bar = static_cast<size_t>(k);
        ASSERT_LT(truth[1][bar] + 4, std::min(truth[0][bar], truth[2][bar])) << k;
        task.m_LimitDbGray.push_back(truth[1][bar] + 2);
        task.m_LimitDbColor.push_back(0);
    }
    EXPECT_EQ(task.DoTask(), Code(qln::worker::kErrorSignalNoiseLimit));
    EXPECT_EQ(task.GetHelpMask(), 0x0F000000u);
    EXPECT_EQ(task.m_iGrayFailCount, 3);
    EXPECT_EQ(task.m_iColorFailCount, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(task.Snr(1, k, 0), truth[1][static_cast<size_t>(k)], 1.0) << k;
        // The colour scan sees camera B as the noisiest too.
        EXPECT_LT(task.Snr(1, k, 1), std::min(task.Snr(0, k, 1), task.Snr(2, k, 1))) << k;
    }
}

TEST_F(CheckSensorEmulatorTest, DeadAndHotPixelsAreFoundAtTheTruthsColumns)
{
    constexpr int kDpi = 1200;
    // The sensor's layout, then the station again with one dead pixel in
    // camera C and one hot one in camera A, among their light pixels.
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings&) {}));
    // The sensor pixels from the model's layout, then the station again with them.
    const optics::CameraLayout layout = m_model->Layout(0, m_model->Config().opticalDpi);
    const int deadSensor = (layout.light.first + layout.light.second) / 2 + 37;
    const int hotSensor = (layout.light.first + layout.light.second) / 2 - 211;
    ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
        s.optics.deadPixelAt = {{2, deadSensor}};
        s.optics.hotPixels = {{0, hotSensor, 700.0}};
    }));
    CGainOffset before(kCameras);
    ASSERT_EQ(m_s.ReadGainOffset(&before), 0);

    qln::worker::CTaskCheckDeadHotPixels task(&m_s);
    Prepare(task, "CheckDeadHotPixels");
    task.m_iLimitDead = 60;
    task.m_iLimitHot = 50;
    EXPECT_EQ(task.DoTask(), Code(qln::worker::kErrorDeadHotPixels));
    ASSERT_EQ(task.m_DeadPixels.size(), 1u);
    ASSERT_EQ(task.m_HotPixels.size(), 1u);
    int camera = -1, pixel = -1;
    CameraPixel(task.m_Picture, *m_model, kDpi, *task.m_DeadPixels.begin(), camera, pixel);
    EXPECT_EQ(camera, 2);
    EXPECT_TRUE(m_model->DeadPixel(camera, pixel, kDpi)) << pixel;
    CameraPixel(task.m_Picture, *m_model, kDpi, *task.m_HotPixels.begin(), camera, pixel);
    EXPECT_EQ(camera, 0);
    EXPECT_TRUE(m_model->HotPixel(camera, pixel, kDpi)) << pixel;
    // The scanner's gain and offset as before.
    CGainOffset after(kCameras);
    ASSERT_EQ(m_s.ReadGainOffset(&after), 0);
    for (int c = 0; c < kCameras; ++c)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(after.Data()[c].values[i], before.Data()[c].values[i]) << c << " " << i;
}

TEST_F(CheckSensorEmulatorTest, GlassDustFailsItsCameraAndSection)
{
    // Dust on the glass in camera B, 0.015 inch wide, letting a third through.
    const double dustX = 8.0 + 5.3;
    ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
        s.optics.glassDust = {{dustX, 0.015, 0.3}};
        s.optics.feedAgainOnUnload = true;
        // Every load shifts the sheet a little and brings two streaks of
        // loose dust of its own.
        s.optics.feedShiftInch = 0.005;
        s.optics.looseDustPerFeed = 2;
    }));
    qln::worker::CTaskCheckHorizontalPatch task(&m_s);
    Prepare(task, "CheckHorizontalPatch");
    task.m_dTopOffset = m_sheet.WhitePatch.m_dTop + 0.5;
    task.m_iScanDPI = 300;
    task.m_iHorizontalSize = 9;
    task.m_iVerticalSize = 20;
    task.m_dLimit = 30.0;
    EXPECT_EQ(task.DoTask(), Code(qln::worker::kErrorDustLimit));
    // The failing columns lie in camera B's section of the dust.
    int first = 0, last = -1;
    task.m_Picture.GetCameraPixelRange(1, first, last);
    const int column = static_cast<int>(dustX * 300);
    const int width = (last - first + 4) / 4;
    const int section = std::clamp((column - first - 1) / width, 0, 3);
    const auto& counts = task.m_Records[0].failCounts;
    ASSERT_EQ(counts.size(), 4u * kCameras);
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i] > 0, i == static_cast<size_t>(4 + section)) << i << " " << counts[i];
    EXPECT_GT(task.m_Records[0].largest, 30.0);
    // The last scan shows its load's loose dust away from the glass dust, and
    // none of it failed.
    const CPicture& p = task.m_Picture;
    const uint8_t* row = p.m_Buffer + static_cast<size_t>(p.m_iHeight / 2) * p.m_iWidth * 3;
    int paper = 0;
    for (int x = 0; x < p.m_iWidth; ++x)
        paper = std::max(paper, static_cast<int>(row[3 * x]));
    int loose = 0;
    for (int x = 1; x + 1 < p.m_iWidth; ++x)
        loose += std::abs(x - column) > 12 && row[3 * x] + 60 < paper;
    EXPECT_GT(loose, 0);
}

TEST_F(CheckSensorEmulatorTest, LampDriftShowsInTheCyclesOfItsCamera)
{
    constexpr int kDpi = 300;
    // Camera A's light falls by 4 % over every 1000 lines.
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.optics.lampDriftPer1000 = {-0.04}; }));
    qln::worker::CTaskCheckSensorConsistency task(&m_s);
    Prepare(task, "CheckSensorConsistency");
    task.m_iResolution = kDpi;
    task.m_iKeepLines = 100;
    task.m_iSkipLines = 400;
    task.m_iKeepCycles = 3;
    EXPECT_EQ(task.DoTask(), 0);
    // The truth: per colour the mean over camera A's pixels of the first
    // cycle's mean level less the last one's.
    const optics::SensorState state = m_emulator->OpticalState(0);
    const auto [start, stop] = m_model->PageStartStop(0, kDpi);
    double truth = 0;
    for (int o = 0; o < 3; ++o) {
        double sum = 0;
        for (int p = start; p <= stop; ++p) {
            optics::LineRequest request;
            request.dpiX = request.dpiY = kDpi;
            request.cameraMode = false;
            request.row = m_sheet.WhitePatch.m_dTop + m_sheet.WhitePatch.m_dHeight - 0.5;
            double level[2] = {0, 0};
            for (int j = 0; j < 2; ++j) {
                request.line = static_cast<std::uint64_t>(j == 0 ? 50 : 1050);
                level[j] = m_model->Level(state, 0, o, p, request);
            }
            sum += level[0] - level[1];
        }
        const double change = sum / (stop - start + 1);
        if (std::fabs(change) > std::fabs(truth))
            truth = change;
    }
    ASSERT_GT(truth, 2.0);
    double average = 0;
    for (int o = 0; o < 3; ++o)
        for (double v : task.m_Average[0][static_cast<size_t>(o)])
            if (std::fabs(v) > std::fabs(average))
                average = v;
    EXPECT_NEAR(average, truth, 0.1 * truth);
    // The other cameras do not drift.
    for (int c = 1; c < kCameras; ++c)
        for (int o = 0; o < 3; ++o) {
            const std::vector<double>& cycles = task.m_Average[static_cast<size_t>(c)][static_cast<size_t>(o)];
            ASSERT_EQ(cycles.size(), 3u);
            EXPECT_LT(std::fabs(cycles.back()), 0.1 * truth);
        }
}

}  // namespace
