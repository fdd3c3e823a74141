// End to end over the scanner library and the network scanner emulator: a
// CIS station of two cameras at 600 dpi whose transport stretches the
// scaling sheet by a feed error of +0.2 % and turns it while it moves. The
// Y accuracy calibration cancels the feed error, the skew check then passes
// with the truth's skew change (both through their launchers), and the
// dimensional accuracy check's scaling test measures the Y deviations of the
// truth, on a CIS preset (and the X deviation of the sensor's X scale from
// the ruler) and through run-length windows on a CCD preset; the
// turned check sheet gives the length between its lines. About 25 s under
// the sanitizers: two full-width scans of the lines' 20.6 inches at 600 dpi
// (the calibration's fixed resolution) and two 22.8-inch scans at 300 dpi.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "ScannerEmulatorRig.h"
#include "calport/CLinearity.h"
#include "checks/TaskCheckDimensionalAccuracy.h"
#include "checks/TaskSkewAndAccuracyY.h"
#include "checks/TaskMeasureLengthBetweenLines.h"
#include "emulator/horizontal_lines_sheet.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/scaling_sheet.h"
#include "environment/Ini.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsImageChecks.h"
#include "errors/ErrorTables.h"
#include "measure/ScalingTest.h"

namespace {

namespace optics = qlnemu::optics;
using namespace qln::worker;
using qln::worker::CTaskCheckDimensionalAccuracy;
using qln::worker::CTaskSkewAndAccuracyY;

constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.2;
constexpr double kSkewDegreesPerMetre = 0.05;
// The contact sensor array's overall horizontal scale: the ruler's X factor.
constexpr double kXScale = 1.003;

class GeometryEmulator : public scannertest::EmulatorFixture {
protected:
    void Open(const char* preset = kPreset, int dpi = 600, optics::SheetKind sheet = optics::SheetKind::Scaling,
              double xScale = 1.0)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            s.optics.cameras = 2;
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            s.optics.sheet = sheet;
            s.optics.noise = true;
            s.optics.feedErrorPercent = kFeedErrorPercent;
            s.optics.skewDegreesPerMetre = kSkewDegreesPerMetre;
            s.optics.xScale = xScale;
        });
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        m_results.Load(m_root.sub("result.ini"));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 20000);
        scannertest::EmulatorFixture::TearDown();
    }
    void DimensionalAccuracy();
    void SkewCheckOnTheCheckSheet();
    CIni m_results;
};

// The program's two tasks through their launchers on one run of the worker:
// "CalibrateAccuracyY" with the expected height from the sheet layout (the
// calibration sheet's HorizontalLines area), then "CheckSkew" with the run's
// expected height.
TEST_F(GeometryEmulator, CalibrateAccuracyYThenCheckSkewThroughTheLaunchers)
{
    Open();
    m_s.CloseScanner(false);
    CFidelloWorkerSharedResource shared;
    InitializeSharedResource(&shared);
    CSheetArea& lines = shared.m_setup.SheetCalibration.HorizontalLines;
    lines.m_bPresent = true;
    lines.m_dTop = optics::kScalingFirstLineInch;
    lines.m_dHeight = optics::kScalingLineDistanceInch + optics::kScalingLineThicknessInch;
    CFidelloWorker run(&shared);
    ASSERT_EQ(run.m_scanner.OpenScanner(EmulatedScannerId(), false), 0);
    ASSERT_EQ(run.m_scanner.WriteDpiMode(600), 0);
    ASSERT_EQ(run.m_scanner.LoadPaper(false), 0);
    run.m_resultIni.Load(m_root.sub("run.ini"));
    {
        CTaskSettingsCalibrateAccuracyY item;
        item.SheetMeasure = 0;
        item.SheetCalibrate = 0;
        item.Sheet = 0;
        item.ReadExpectedHeightFromSheetLayout = true;
        LaunchCalibrateAccuracyY(run, "", &item);
    }
    ASSERT_EQ(shared.GetError(), 0u);
    EXPECT_DOUBLE_EQ(run.m_expectedHeight, lines.m_dHeight);
    double y = 0;
    ASSERT_EQ(run.m_scanner.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
    std::printf("Y correction %.4f %%\n", y);
    EXPECT_NEAR(y, -kFeedErrorPercent, 0.02);

    ASSERT_EQ(run.m_scanner.LoadPaper(false), 0);
    {
        CTaskSettingsCheckSkew item;
        item.Sheet = 0;
        item.LimitSkewChange = 1.0;
        item.LimitAccuracyY = 0.0002;
        LaunchCheckSkew(run, "", &item);
    }
    EXPECT_EQ(shared.GetError(), 0u);
    run.m_resultIni.Save();
    CIni results;
    results.Load(m_root.sub("run.ini"));
    const auto value = [&](const char* key) {
        const std::string text = results.GetString("CheckSkew", std::string("600DPI_") + key, "");
        EXPECT_NE(text.find("OK"), std::string::npos) << key << ": " << text;
        return text.empty() ? 1e9 : std::stod(text);
    };
    const double d1 = value("DeviationY1");
    const double d2 = value("DeviationY2");
    const double change = value("SkewChangeDegreesPerMeter");
    std::printf("deviations %.6f %.6f, skew change %.5f deg/m\n", d1, d2, change);
    EXPECT_NEAR(d1, 0.0, 0.0002);
    EXPECT_NEAR(d2, 0.0, 0.0002);
    const auto model = m_emulator->OpticalModel(0);
    const double cameraInch = model->Config().cameraInch;
    const double width = model->WidthInch();
    const optics::ScalingTruth truth = optics::ScalingTruthOf(1 + (kFeedErrorPercent + y) / 100, kSkewDegreesPerMetre,
                                                              cameraInch / 2, width - cameraInch / 2, width);
    EXPECT_NEAR(change, truth.skewDegreesPerMetre, 0.05 * std::fabs(truth.skewDegreesPerMetre));
    run.m_scanner.CloseScanner(false);
}

TEST_F(GeometryEmulator, DimensionalAccuracyOnTheScalingSheet)
{
    Open(kPreset, 600, optics::SheetKind::Scaling, kXScale);
    DimensionalAccuracy();
}

// A scanner that is no CIS scanner (type 3) scans the sheet through
// black-and-white windows: the emulator codes the lines as run-length lines
// at the window's threshold (104).
TEST_F(GeometryEmulator, DimensionalAccuracyThroughRunLengthWindows)
{
    Open("ccd", 300);
    ASSERT_FALSE(m_s.IsType7Or8());
    // The scaling test skips 2 inches before it looks for the first line.
    CScalingTest probe(m_s.GetHandle());
    EXPECT_EQ(probe.Side(true).m_dStartDistance, 2.0);
    DimensionalAccuracy();
}

// The check sheet fed turned: the length between its lines across the
// scanner is the area's height, whatever the feed error.
TEST_F(GeometryEmulator, LengthBetweenLinesOnTheTurnedSheet)
{
    Open(kPreset, 600, optics::SheetKind::CheckTurned);
    qln::worker::CTaskMeasureLengthBetweenLines task(&m_s);
    task.m_strSection = "CalibrateAccuracyY";
    task.SetResultStore(true, &m_results);
    task.SetResultFolder(m_root.sub("out"));
    task.m_bCheckOriginal = false;
    task.m_SheetInfo.HorizontalLines.m_dTop = optics::kHorizontalLinesTopInch;
    task.m_SheetInfo.HorizontalLines.m_dHeight = optics::kHorizontalLinesInch;
    EXPECT_EQ(task.DoTask(), 0);
    std::printf("measured %d pixels, %.4f inches at %d dpi\n", task.m_iMeasuredDistancePixels,
                task.m_dMeasuredDistanceInches, task.m_Picture.m_iResolution);
    // Between the outer edges' first dark columns: a pixel short of the lines'
    // extent, and a pixel of blur.
    EXPECT_NEAR(task.m_dMeasuredDistanceInches, optics::kHorizontalLinesInch, 3.0 / task.m_Picture.m_iResolution);
}

// The skew check on the check sheet's own HorizontalLines area: the scan from
// an inch before the area to an inch after it sees only the two lines (the
// gray bars end more than an inch above), and their distance is the area's
// height stretched by the feed error.
TEST_F(GeometryEmulator, SkewCheckOnTheCheckSheetsHorizontalLines)
{
    Open(kPreset, 600, optics::SheetKind::Check);
    SkewCheckOnTheCheckSheet();
}

// The same on a scanner that is no CIS scanner, whose sensor resolves 600 dpi.
TEST_F(GeometryEmulator, SkewCheckOnTheCheckSheetOfANonCisScanner)
{
    OpenStation([&](qlnemu::ScannerSettings& s) {
        s.optics.cameras = 2;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
        s.optics.opticalDpi = 600;
        s.optics.sheet = optics::SheetKind::Check;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
        s.optics.skewDegreesPerMetre = kSkewDegreesPerMetre;
    });
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    m_results.Load(m_root.sub("result.ini"));
    ASSERT_FALSE(m_s.IsType7Or8());
    SkewCheckOnTheCheckSheet();
}

void GeometryEmulator::SkewCheckOnTheCheckSheet()
{
    CTaskSkewAndAccuracyY task(&m_s, true);
    task.m_strSection = "CheckSkew";
    task.SetResultStore(true, &m_results);
    task.SetResultFolder(m_root.sub("out"));
    task.m_bCheckOriginal = false;
    task.m_SheetInfo.HorizontalLines.Set(true, 0, 0, optics::kHorizontalLinesTopInch, optics::kHorizontalLinesInch);
    task.m_dExpectedDistance = optics::kHorizontalLinesInch;
    task.m_dLimitSkewChange = 100;
    task.m_dLimitAccuracyY = 0.005;
    EXPECT_EQ(task.DoTask(), 0);
    const SkewRecord& r = *task.m_pRecord;
    std::printf("deviations %.5f %.5f, skew %.4f %.4f deg, picture %d x %d at %d dpi\n", r.deviationY1, r.deviationY2,
                r.skewTop, r.skewBottom, task.m_Picture.m_iWidth, task.m_Picture.m_iHeight, task.m_Picture.m_iResolution);
    EXPECT_EQ(task.m_Picture.m_iResolution, 600);
    // Two pixels of 900 either way for the edges.
    EXPECT_NEAR(r.deviationY1, kFeedErrorPercent / 100, 2.0 / 900);
    EXPECT_NEAR(r.deviationY2, kFeedErrorPercent / 100, 2.0 / 900);
}

void GeometryEmulator::DimensionalAccuracy()
{
    CTaskCheckDimensionalAccuracy task(&m_s);
    task.m_strSection = "CheckDimensionalAccuracy";
    task.SetResultStore(true, &m_results);
    task.SetResultFolder(m_root.sub("out"));
    task.m_bCheckOriginal = false;
    task.m_bSaveScansOnError = false;
    task.m_strScanFolder = m_root.path();
    task.m_dLimitDeviationPercentY = 1;
    task.m_dLimitDeviationY1Y2 = 1;
    task.m_dLimitDeviationPercentX = 5;
    const int result = task.DoTask();
    ASSERT_NE(task.m_pScalingTest, nullptr);
    CScalingTest& test = *task.m_pScalingTest;
    double devA = 0, distA = 0, devB = 0, distB = 0, diff = 0;
    test.GetLengthDeviations(devA, distA, devB, distB, diff, true);
    std::printf("status %d, Y1 %.4f Y2 %.4f Y1Y2 %.4f (%.2f mm, %.2f mm), ruler %d\n", test.m_iStatus, devA, devB, diff,
                distA, distB, test.Side(true).m_bRulerSuccess);
    // The lines are 467 mm apart on the sheet: the deviation is the feed's,
    // less (at A, in the left camera) or plus (at B, in the right one) half
    // the extra length the turn gives between the cameras' middles.
    const auto model = m_emulator->OpticalModel(0);
    const double cameraInch = model->Config().cameraInch;
    const double width = model->WidthInch();
    const double feed = 1 + kFeedErrorPercent / 100;
    const optics::ScalingTruth truth =
        optics::ScalingTruthOf(feed, kSkewDegreesPerMetre, cameraInch / 2, width - cameraInch / 2, width);
    const double extra = std::tan(truth.skewDegreesPerMetre * 0.467 * M_PI / 180) * width;
    const double truthA = truth.yDeviationPercent - extra / 2 / optics::kScalingLineDistanceInch * 100;
    const double truthB = truth.yDeviationPercent + extra / 2 / optics::kScalingLineDistanceInch * 100;
    std::printf("truth Y1 %.4f Y2 %.4f\n", truthA, truthB);
    EXPECT_NEAR(devA, truthA, 0.02);
    EXPECT_NEAR(devB, truthB, 0.02);
    EXPECT_TRUE(test.Side(true).m_bLine1Found);
    EXPECT_TRUE(test.Side(true).m_bLine2Found);
    if (!m_s.IsType7Or8()) {
        // Black and white: no ruler, no X deviation.
        EXPECT_FALSE(test.Side(true).m_bRulerAnalysed);
        EXPECT_EQ(result, 0);
        EXPECT_NEAR(task.m_dDeviationPercentY1, truthA, 0.02);
        EXPECT_NEAR(task.m_dDeviationPercentY2, truthB, 0.02);
        EXPECT_EQ(task.m_dDeviationPercentX, 0.0);
        return;
    }
    // The ruler lies in the first block the scaling test keeps: its analysis
    // gives the sensor's X scale, the scan showing the sheet kXScale times
    // as wide.
    ASSERT_TRUE(test.Side(true).m_bRulerAnalysed);
    ASSERT_TRUE(test.Side(true).m_bRulerSuccess);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test.m_iStatus, 0);
    EXPECT_NEAR(task.m_dDeviationPercentY1, truthA, 0.02);
    EXPECT_NEAR(task.m_dDeviationPercentY2, truthB, 0.02);
    std::printf("X deviation %.4f %%\n", task.m_dDeviationPercentX);
    EXPECT_NEAR(task.m_dDeviationPercentX, (1 - kXScale) * 100, 0.02);
    EXPECT_NEAR(m_results.GetDouble("CheckDimensionalAccuracy", "DeviationPercentX", 1e9), task.m_dDeviationPercentX, 1e-5);
}

}  // namespace
