// The older scaling task end to end over the scanner library and the network
// scanner emulator: a CIS station of two cameras whose transport stretches
// the scaling sheet by a feed error. The task calibrates X and Y at the
// listed resolution and validates the corrected pass: the Y calibration
// cancels the feed error and the report's verdicts are OK.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "ScannerEmulatorRig.h"
#include "calport/CLinearity.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "environment/Ini.h"
#include "measure/ScalingTest2010.h"
#include "tasks/TaskScaling.h"

namespace {

namespace optics = qlnemu::optics;
using qln::worker::CTaskScaling;
using qln::worker::ScalingParamRecord;

constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.25;

class TaskScalingEmulator : public scannertest::EmulatorFixture {
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 30000);
        scannertest::EmulatorFixture::TearDown();
    }
};

TEST_F(TaskScalingEmulator, CalibrationThenValidationMeetsTheTruth)
{
    OpenStation([&](qlnemu::ScannerSettings& s) {
        s.optics.cameras = 2;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
        s.optics.sheet = optics::SheetKind::Scaling;
        s.optics.noise = true;
        s.optics.feedErrorPercent = kFeedErrorPercent;
    });
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    // Calibration values from an earlier run, which the calibration replaces.
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(300, CScaling::Calibration), 0);

    const std::string path = m_root.sub("result.ini");
    CIni ini;
    ini.Load(path);
    CTaskScaling task(&m_s);
    task.m_ptrResultStore = &ini;
    task.m_strSection = "Scaling";
    task.m_bCalibrateX = task.m_bCalibrateY = task.m_bValidate = true;
    task.m_pOptions = std::make_unique<ScalingParamRecord>();
    task.m_pOptions->CheckDPIMode = {300};
    EXPECT_EQ(task.DoTaskUnsafe(), 0);
    task.SaveResultSpecial();

    // The feed error cancelled within the noise of the line finding.
    double y = 0;
    ASSERT_EQ(m_s.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
    EXPECT_NEAR(y, -kFeedErrorPercent, 0.02);
    C2010ScalingTest& m = *task.m_pCurrent;
    ASSERT_TRUE(m.GetResult(true)->m_bDone);
    double deviation = 0, length = 0;
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(m.CheckYScale(true, side, deviation, length));
        EXPECT_NEAR(deviation, 0.0, 0.02) << side;
    }
    EXPECT_TRUE(m.CheckTotalX(true, deviation, length));
    EXPECT_LT(std::fabs(deviation), 0.05);
    auto value = [&](const std::string& key) { return ini.GetString("Scaling", "300DPI_" + key, "<missing>"); };
    EXPECT_EQ(value("X_Total_Axis_Deviation_EHA   "), "\tOK");
    EXPECT_EQ(value("X_Camera_Deviation           "), "\tOK");
    const std::string y1 = value("Corrected_Y1_Axis_Deviation_%           ");
    EXPECT_EQ(y1.substr(y1.size() < 3 ? 0 : y1.size() - 3), "\tOK") << y1;
    EXPECT_EQ(value("Y_Roller_Length"), "<missing>");
}

}  // namespace
