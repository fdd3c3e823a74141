// The run's small members and, on the scripted stand-in library, the run's
// paths with scripted steps in place of the calibration's own.
#include <gtest/gtest.h>

#include <string>

#include "BasicCalRig.h"
#include "basiccal/BasicCalibrationThread.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;

TEST(CalibrationSheetKindNameTest, TheFourKindsHaveNamesOthersNone)
{
    struct Case {
        int32_t kind;
        const char* name;
    };
    const Case cases[] = {
        {0, "QLN_CALIBRATION_SHEET_UNDEFINED"}, {1, "QLN_CALIBRATION_SHEET_WHITE"},
        {2, "QLN_CALIBRATION_SHEET_2001"},      {3, "QLN_CALIBRATION_SHEET_MANUAL"},
        {-1, nullptr},                          {4, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = CalibrationSheetKindName(c.kind);
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.kind;
        else
            EXPECT_EQ(name, nullptr) << c.kind;
    }
}

TEST(SetLowPassFiltrationTest, TheWidthIsOddAndOneWhileOff)
{
    struct Case {
        bool on;
        int32_t width;
        int32_t expected;
    };
    const Case cases[] = {
        {false, 5, 1}, {true, 4, 5}, {true, 5, 5}, {true, 1, 1}, {true, 0, 1}, {false, 4, 1}, {true, 10, 11},
    };
    for (const Case& c : cases) {
        Calibration cal(nullptr, 0);
        cal.m_iLowPassFiltrationWidth = 7;
        cal.SetLowPassFiltration(c.on, c.width);
        EXPECT_EQ(cal.m_bLowPassFiltration, c.on) << c.on << ' ' << c.width;
        EXPECT_EQ(cal.m_iLowPassFiltrationWidth, c.expected) << c.on << ' ' << c.width;
    }
}

TEST_F(BasicCalTest, SupportQueriesFollowPageC1Byte68)
{
    struct Case {
        uint8_t byte68;
        bool supported;
        bool old;
    };
    const Case cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {3, true, false}, {255, true, false}};
    for (const Case& c : cases) {
        Page(0xC1, 68) = c.byte68;
        m_s.ClearInquiryPages();
        Calibration cal(&m_s, 0);
        EXPECT_EQ(cal.IsSupported(), c.supported) << int(c.byte68);
        EXPECT_EQ(cal.IsSupported(), m_s.UsesPcAidedCalibration()) << int(c.byte68);
        EXPECT_EQ(cal.SupportsOldBasicCalibration(), c.old) << int(c.byte68);
    }
    Calibration none(nullptr, 0);
    EXPECT_FALSE(none.IsSupported());
    EXPECT_FALSE(none.SupportsOldBasicCalibration());
}

}  // namespace
}  // namespace basiccaltest
