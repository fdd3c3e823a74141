// End to end over the scanner library and the network scanner emulator: a
// CIS station of two cameras at 600 dpi whose transport stretches the
// scaling sheet by a feed error of +0.2 % and turns it while it moves. The
// Y accuracy calibration cancels the feed error, the skew check then passes
// with the truth's skew change, and the dimensional accuracy check reports
// the Y deviations of the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "ScannerEmulatorRig.h"
#include "calport/CLinearity.h"
#include "checks/TaskCheckDimensionalAccuracy.h"
#include "checks/TaskSkewAndAccuracyY.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/scaling_sheet.h"
#include "environment/Ini.h"

namespace {

namespace optics = qlnemu::optics;
using qln::worker::CTaskCheckDimensionalAccuracy;
using qln::worker::CTaskSkewAndAccuracyY;

constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.2;
constexpr double kSkewDegreesPerMetre = 0.05;

class GeometryEmulator : public scannertest::EmulatorFixture {
protected:
    void Open()
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            s.optics.cameras = 2;
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
            s.optics.sheet = optics::SheetKind::Scaling;
            s.optics.noise = true;
            s.optics.feedErrorPercent = kFeedErrorPercent;
            s.optics.skewDegreesPerMetre = kSkewDegreesPerMetre;
        });
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(600), 0);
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
    CIni m_results;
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
    std::printf("Y1 %.4f Y2 %.4f Y1Y2 %.4f X %.4f status %d\n", task.m_dDeviationPercentY1, task.m_dDeviationPercentY2,
                task.m_dDeviationY1Y2, task.m_dDeviationPercentX, task.m_pScalingTest ? task.m_pScalingTest->m_iStatus : -1);
    EXPECT_EQ(result, 0);
    // The lines are 467 mm apart on the sheet: the deviation is the feed's.
    EXPECT_NEAR(task.m_dDeviationPercentY1, kFeedErrorPercent, 0.02);
    EXPECT_NEAR(task.m_dDeviationPercentY2, kFeedErrorPercent, 0.02);
}

}  // namespace
