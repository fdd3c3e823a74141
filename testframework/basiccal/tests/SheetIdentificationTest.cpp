// The sheet identification's early ends and scan geometry on the scripted
// stand-in library.
#include <gtest/gtest.h>

#include "BasicCalRig.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "platform/clock.h"

namespace basiccaltest {
namespace {

class SheetIdentification : public BasicCalTest {
protected:
    // Image data reads end with a CHECK CONDITION: the scan delivers nothing.
    void NoImageData() { m_scanner.lastRead[0] = {2, {}}; }
};

TEST_F(SheetIdentification, NoPaperEndsAtOnce)
{
    SetState(0x00, 0x00);
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_iGrayPivot = 7;
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0x3A00);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(cal.m_iGrayPivot, 100);
    EXPECT_FALSE(cal.m_bSheetScanActive);
    EXPECT_FALSE(cal.m_bSheetIdentified);
    EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
}

struct TopCase {
    const char* what;
    int type;
    bool barCodeArea;
    double top;
};

class StripTop : public SheetIdentification, public ::testing::WithParamInterface<TopCase> {};

TEST_P(StripTop, ByScannerType)
{
    const TopCase& c = GetParam();
    SetType(c.type);
    SetState(0x00, 0x30);
    m_scanner.lastAsc = 0x3A84;
    NoImageData();
    m_s.ClearInquiryPages();
    CPCAidedBasicCalibration cal(&m_s, 0);
    if (c.barCodeArea)
        cal.m_SheetInfo.BarCode.Set(true, 20.0, 2.9, 2.25, 1.7);
    m_clock.clock().Advance(1234);
    const uint32_t before = plat::TickCount();
    int32_t kind = -1;
    // A sense code 3A84 after the scan ends before the camera pixel line.
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0x3A84);
    EXPECT_EQ(kind, -1);
    EXPECT_DOUBLE_EQ(cal.m_dPictureStart_inch, c.top);
    EXPECT_FALSE(LoggedContaining("Identyfy sheet: Camera Pixels:"));
    EXPECT_FALSE(cal.m_bSheetScanActive);
    // The mark is taken after the paper was loaded (200 ms settle), before
    // the scan.
    EXPECT_GE(SheetIdentificationStartTick(), before + 200);
    EXPECT_LE(SheetIdentificationStartTick(), plat::TickCount());
}

INSTANTIATE_TEST_SUITE_P(
    Types, StripTop,
    ::testing::Values(TopCase{"Type8BarCodeArea", 8, true, 2.25}, TopCase{"Type8Without", 8, false, 0.5},
                      TopCase{"Type7BarCodeArea", 7, true, 2.25}, TopCase{"Type3", 3, true, 1.5},
                      TopCase{"Type9", 9, false, 1.5}, TopCase{"Type5", 5, true, 1.0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SheetIdentification, NoCameraPixelCountsGiveMinus12)
{
    SetType(5);
    SetState(0x00, 0x30);
    m_scanner.lastAsc = 0;
    NoImageData();
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), -12);
    EXPECT_EQ(kind, -1);
    EXPECT_TRUE(LoggedContaining("Identyfy sheet: Camera Pixels:"));
    EXPECT_FALSE(cal.m_bSheetScanActive);
}

TEST_F(SheetIdentification, OtherSenseCodeAfterTheCameraLine)
{
    SetType(5);
    SetState(0x00, 0x30);
    m_scanner.lastAsc = 0x4400;
    NoImageData();
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0x4400);
    EXPECT_TRUE(LoggedContaining("Identyfy sheet: Camera Pixels:"));
}

}  // namespace
}  // namespace basiccaltest
