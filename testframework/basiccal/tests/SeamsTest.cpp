// What the calibration relies on while the lens correction run is a
// stand-in: it refuses, and nothing reads as measured.
#include <gtest/gtest.h>

#include "BasicCalRig.h"
#include "colourstitchlens/LensCorrection.h"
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

}  // namespace
}  // namespace basiccaltest
