// End to end over the scanner library and the network scanner emulator: a
// CIS station of two cameras at 600 dpi whose transport stretches the
// scaling sheet by a feed error of +0.2 % and turns it while it moves. The
// Y accuracy calibration cancels the feed error, the skew check then passes
// with the truth's skew change, and the dimensional accuracy check's
// scaling test measures the Y deviations of the truth. About 20 s under the
// sanitizers: two full-width scans of the lines' 20.6 inches at 600 dpi (the
// calibration's fixed resolution) and one 22.8-inch scan at 300 dpi.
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
#include "errors/ErrorTables.h"
#include "measure/ScalingTest.h"

namespace {

namespace optics = qlnemu::optics;
using qln::worker::CTaskCheckDimensionalAccuracy;
using qln::worker::CTaskSkewAndAccuracyY;

constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.2;
constexpr double kSkewDegreesPerMetre = 0.05;

class GeometryEmulator : public scannertest::EmulatorFixture {
protected:
    void Open(const char* preset = kPreset, int dpi = 600, optics::SheetKind sheet = optics::SheetKind::Scaling)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            s.optics.cameras = 2;
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            s.optics.sheet = sheet;
            s.optics.noise = true;
            s.optics.feedErrorPercent = kFeedErrorPercent;
            s.optics.skewDegreesPerMetre = kSkewDegreesPerMetre;
        });
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        m_results.Load(m_root.sub("result.ini"));
    }
    void Prepare(CTaskSkewAndAccuracyY& task)
    {
        task.m_strSection = task.m_bChecking ? "CheckSkew" : "CalibrateAccuracyY";
        task.SetResultStore(true, &m_results);
        task.SetResultFolder(m_root.sub("out"));
        task.m_bCheckOriginal = false;
        task.m_bSaveScansOnError = false;
        // The scaling sheet's lines: the area from the first line's top to the
        // second line's end, which the layout's expected height is.
        task.m_SheetInfo.HorizontalLines.m_dTop = optics::kScalingFirstLineInch;
        task.m_SheetInfo.HorizontalLines.m_dHeight = optics::kScalingLineDistanceInch + optics::kScalingLineThicknessInch;
        task.m_dExpectedDistance = task.m_SheetInfo.HorizontalLines.m_dHeight;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 20000);
        scannertest::EmulatorFixture::TearDown();
    }
    void DimensionalAccuracy();
    CIni m_results;
    double m_startDistance = 0.0;
};

TEST_F(GeometryEmulator, CalibrateAccuracyYThenCheckSkew)
{
    Open();
    {
        CTaskSkewAndAccuracyY calibrate(&m_s, false);
        Prepare(calibrate);
        ASSERT_EQ(calibrate.DoTask(), 0);
    }
    double y = 0;
    ASSERT_EQ(m_s.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
    std::printf("Y correction %.4f %%\n", y);
    EXPECT_NEAR(y, -kFeedErrorPercent, 0.02);

    ASSERT_EQ(m_s.LoadPaper(false), 0);
    CTaskSkewAndAccuracyY check(&m_s, true);
    Prepare(check);
    check.m_dLimitSkewChange = 1.0;
    check.m_dLimitAccuracyY = 0.0002;
    EXPECT_EQ(check.DoTask(), 0);
    const qln::worker::SkewRecord& r = check.m_Records[0];
    std::printf("deviations %.6f %.6f, skew change %.5f deg/m\n", r.deviationY1, r.deviationY2, r.skewChange);
    EXPECT_NEAR(r.deviationY1, 0.0, 0.0002);
    EXPECT_NEAR(r.deviationY2, 0.0, 0.0002);
    const auto model = m_emulator->OpticalModel(0);
    const double cameraInch = model->Config().cameraInch;
    const double width = check.m_Picture.m_iWidth / 600.0;
    const optics::ScalingTruth truth = optics::ScalingTruthOf(1 + (kFeedErrorPercent + y) / 100, kSkewDegreesPerMetre,
                                                              cameraInch / 2, width - cameraInch / 2, width);
    EXPECT_NEAR(r.skewChange, truth.skewDegreesPerMetre, 0.05 * std::fabs(truth.skewDegreesPerMetre));
}

TEST_F(GeometryEmulator, DimensionalAccuracyOnTheScalingSheet)
{
    Open();
    DimensionalAccuracy();
}

// A scanner that is no CIS scanner (type 3) scans the sheet through
// black-and-white windows: the emulator codes the lines as run-length lines
// at the window's threshold (104).
TEST_F(GeometryEmulator, DimensionalAccuracyThroughRunLengthWindows)
{
    Open("ccd", 300);
    ASSERT_FALSE(m_s.IsType7Or8());
    // The emulator's sheet has its first line 1.5 inches from the leading
    // edge, before the 2 inches a black-and-white scan skips: the search
    // starts after one inch, as on CIS scanners.
    m_startDistance = 1.0;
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
    if (m_startDistance > 0) {
        task.m_pScalingTest = std::make_unique<CScalingTest>(m_s.GetHandle());
        task.m_pScalingTest->Side(true).m_dStartDistance = m_startDistance;
    }
    const int result = task.DoTask();
    ASSERT_NE(task.m_pScalingTest, nullptr);
    CScalingTest& test = *task.m_pScalingTest;
    double devA = 0, distA = 0, devB = 0, distB = 0, diff = 0;
    test.GetLengthDeviations(devA, distA, devB, distB, diff, true);
    std::printf("status %d, Y1 %.4f Y2 %.4f Y1Y2 %.4f (%.2f mm, %.2f mm), ruler %d\n", test.m_iStatus, devA, devB, diff,
                distA, distB, test.Side(true).m_bRulerSuccess);
    // The lines are 467 mm apart on the sheet: the deviation is the feed's.
    const optics::ScalingTruth truth = optics::ScalingTruthOf(1 + kFeedErrorPercent / 100, 0, 0, 0, 0);
    EXPECT_NEAR(devA, truth.yDeviationPercent, 0.02);
    EXPECT_NEAR(devB, truth.yDeviationPercent, 0.02);
    EXPECT_TRUE(test.Side(true).m_bLine1Found);
    EXPECT_TRUE(test.Side(true).m_bLine2Found);
    if (!m_s.IsType7Or8()) {
        // Black and white: no ruler, no X deviation.
        EXPECT_FALSE(test.Side(true).m_bRulerAnalysed);
        EXPECT_EQ(result, 0);
        EXPECT_NEAR(task.m_dDeviationPercentY1, truth.yDeviationPercent, 0.02);
        EXPECT_NEAR(task.m_dDeviationPercentY2, truth.yDeviationPercent, 0.02);
        EXPECT_EQ(task.m_dDeviationPercentX, 0.0);
        return;
    }
    EXPECT_TRUE(test.Side(true).m_bRulerAnalysed);
    // The emulator's ruler lies from 9 to 11 inches after the first line (the
    // 2010 scaling measurement's place); the scaling test keeps the rows from
    // 11 to 13.25 inches of the scan, which see only part of it: the ruler
    // analysis fails (status 7), and the check reports 898 with its start
    // values.
    if (test.Side(true).m_bRulerSuccess) {
        EXPECT_EQ(result, 0);
        EXPECT_NEAR(task.m_dDeviationPercentY1, truth.yDeviationPercent, 0.02);
    } else {
        EXPECT_EQ(test.m_iStatus, 7);
        EXPECT_EQ(result, static_cast<int>(ToQlnResult(898)));
        EXPECT_EQ(task.m_dDeviationPercentY1, CTaskCheckDimensionalAccuracy::kDeviationNotMeasured);
    }
}

}  // namespace
