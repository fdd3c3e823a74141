// What the calibration relies on while the lens correction run and the
// live gain and offset step are stand-ins: they refuse, and nothing reads as
// measured.
#include <gtest/gtest.h>

#include "BasicCalRig.h"
#include "cameraalignment/C3X.h"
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

TEST_F(BasicCalTest, LiveGainOffsetStandInsRefuse)
{
    CContScan scan(&m_s);
    C3X analysis;
    EXPECT_NE(analysis.DoLiveGainOffset(scan), 0u);
    EXPECT_FALSE(analysis.GetLiveGainOffsetResult(scan));
    CLiveGainOffset live;
    EXPECT_EQ(live.GetModeData(scan), nullptr);
    EXPECT_TRUE(LoggedContaining("C3X::DoLiveGainOffset is not available"));
}

}  // namespace
}  // namespace basiccaltest
