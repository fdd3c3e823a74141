// What the calibration relies on while the lens correction run and the
// three-camera analysis are stand-ins: they refuse, and nothing reads as
// measured.
#include <gtest/gtest.h>

#include "BasicCalRig.h"
#include "colourstitchlens/LensCorrection.h"
#include "scanner/ContScan.h"
#include "seams/CameraAlignment.h"
#include "seams/LensCorrectionRun.h"

namespace basiccaltest {
namespace {

TEST_F(BasicCalTest, LensCorrectionRunRefusesAndLeavesNoPicture)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    ASSERT_TRUE(cal.EnsureLensCorrection());
    EXPECT_NE(LensCorrectionRunWithStitch(*cal.m_pLensCorrection), 0u);
    EXPECT_EQ(cal.m_pLensCorrection->m_Picture.m_Buffer, nullptr);
    EXPECT_FALSE(cal.m_pLensCorrection->m_bResult);
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
}

TEST_F(BasicCalTest, CameraAlignmentStandInsRefuse)
{
    C3X_Layout layout;
    for (int32_t& v : layout.m_iValue)
        v = 5;
    InitCameraLayout(layout, m_s);
    for (int32_t v : layout.m_iValue)
        EXPECT_EQ(v, -1);
    CContScan scan(&m_s);
    C3X analysis;
    EXPECT_NE(analysis.DoLiveGainOffset(scan), 0u);
    EXPECT_FALSE(analysis.GetLiveGainOffsetResult(scan));
    CLiveGainOffset live;
    EXPECT_EQ(live.GetModeData(scan), nullptr);
    C3X_KPlate kplate;
    EXPECT_EQ(kplate.Find_Position(analysis, scan, 0, 0), C3X_KPlate::kNotFound);
    EXPECT_EQ(kplate.Find_Lines(analysis, scan, 0, 2, 1), C3X_KPlate::kNotFound);
    EXPECT_NE(kplate.CheckPatchValues(analysis, m_s), 0u);
    EXPECT_NE(kplate.Save_StartStop(analysis, scan), 0u);
    EXPECT_TRUE(LoggedContaining("C3X::DoLiveGainOffset is not available"));
}

}  // namespace
}  // namespace basiccaltest
