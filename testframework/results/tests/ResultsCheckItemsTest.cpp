// The records of the check, jig and adjustment items: values a plug-in built
// apart writes by byte offset reach the named fields the host writes its
// lines from, and a reset through the base pointer (slot 0, as the item
// calls it) brings back each record's own reset values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "results/ResultsCheckItems.h"

namespace {

template <class T>
void Put(void* record, std::size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

TEST(CheckItemRecords, ValuesWrittenByOffsetReachTheNamedFields) {
    CResults_CheckUSB3 usb;
    Put<int32_t>(&usb, 12, 5);
    Put<int32_t>(&usb, 20, 3);
    Put<int32_t>(&usb, 24, 0x1A);
    EXPECT_EQ(usb.m_iNewScannerHandle, 5);
    EXPECT_EQ(usb.m_iSucceeded4MbTransfers, 3);
    EXPECT_EQ(usb.m_iExtraResult, 0x1A);

    CResults_CheckUserConfirm confirm;
    Put<int32_t>(&confirm, 16 + 4 * 9, 1);
    EXPECT_EQ(confirm.m_iAnswer[9], 1);

    CResults_Focus focus;
    // Camera B, green: row 1, column 1 of the first and of the fourth table.
    Put<double>(&focus, 16 + (1 * 4 + 1) * 8, 0.75);
    Put<double>(&focus, 16 + 3 * 256 + (1 * 4 + 1) * 8, 0.5);
    EXPECT_EQ(focus.Focus_Homogenity[1][CResults_Focus::kGreen], 0.75);
    EXPECT_EQ(focus.MTF_Min[1][CResults_Focus::kGreen], 0.5);

    CResults_MeasureWavelength wavelength;
    Put<float>(&wavelength, 12 + 4, 532.5f);
    Put<int32_t>(&wavelength, 120, 3);
    EXPECT_EQ(wavelength.m_fSinglePeak[1], 532.5f);
    EXPECT_EQ(wavelength.m_iBinIndex, 3);

    CResults_A2LightPathAdjustment path;
    Put<double>(&path, 64, -0.25);
    EXPECT_EQ(path.m_dSwuDeviation, -0.25);

    CResults_CheckSensor sensor;
    Put<int32_t>(&sensor, 12, 2);
    Put<bool>(&sensor, 16 + 32 * 32 + 1, true);
    EXPECT_EQ(sensor.m_iCount, 2);
    EXPECT_TRUE(sensor.m_bPassed[1]);
}

struct ResetCase {
    const char* name;
    std::function<std::unique_ptr<CResults_Base>()> make;
    std::function<void(CResults_Base&)> fill;
    std::function<void(const CResults_Base&)> check;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class CheckItemResetTest : public testing::TestWithParam<ResetCase> {};

TEST_P(CheckItemResetTest, AResetThroughTheBaseRestoresTheRecordsResetValues) {
    const ResetCase& c = GetParam();
    std::unique_ptr<CResults_Base> record = c.make();
    record->m_iResult = 7;
    c.fill(*record);
    record->Reset();
    EXPECT_EQ(record->m_iResult, 0);
    c.check(*record);
}

template <class T>
std::function<std::unique_ptr<CResults_Base>()> Make() {
    return [] { return std::make_unique<T>(); };
}

INSTANTIATE_TEST_SUITE_P(
    Records, CheckItemResetTest,
    testing::Values(
        ResetCase{"Sensor", Make<CResults_CheckSensor>(),
                  [](CResults_Base& b) {
                      auto& r = static_cast<CResults_CheckSensor&>(b);
                      r.m_iCount = 3;
                      r.m_strName[2] = "rear";
                      r.m_bPassed[31] = true;
                  },
                  [](const CResults_Base& b) {
                      const auto& r = static_cast<const CResults_CheckSensor&>(b);
                      EXPECT_EQ(r.m_iCount, 0);
                      EXPECT_TRUE(r.m_strName[2].empty());
                      EXPECT_FALSE(r.m_bPassed[31]);
                  }},
        ResetCase{"Usb3", Make<CResults_CheckUSB3>(),
                  [](CResults_Base& b) {
                      auto& r = static_cast<CResults_CheckUSB3&>(b);
                      r.m_iNewScannerHandle = 5;
                      r.m_iExpected4MbTransfers = 10;
                      r.m_iExtraResult = 1;
                  },
                  [](const CResults_Base& b) {
                      const auto& r = static_cast<const CResults_CheckUSB3&>(b);
                      EXPECT_EQ(r.m_iNewScannerHandle, -1);
                      EXPECT_EQ(r.m_iExpected4MbTransfers, 0);
                      EXPECT_EQ(r.m_iExtraResult, 0);
                  }},
        ResetCase{"UserConfirm", Make<CResults_CheckUserConfirm>(),
                  [](CResults_Base& b) { static_cast<CResults_CheckUserConfirm&>(b).m_iAnswer[4] = 1; },
                  [](const CResults_Base& b) {
                      EXPECT_EQ(static_cast<const CResults_CheckUserConfirm&>(b).m_iAnswer[4], 2);
                  }},
        ResetCase{"Focus", Make<CResults_Focus>(),
                  [](CResults_Base& b) { static_cast<CResults_Focus&>(b).Focus_Transition[7][3] = 4.0; },
                  [](const CResults_Base& b) {
                      EXPECT_EQ(static_cast<const CResults_Focus&>(b).Focus_Transition[7][3], -1.0);
                  }},
        ResetCase{"Wavelength", Make<CResults_MeasureWavelength>(),
                  [](CResults_Base& b) {
                      auto& r = static_cast<CResults_MeasureWavelength&>(b);
                      r.m_fAllPeak[2] = 450.0f;
                      r.m_iAllBaseLevel = 12;
                      r.m_strBin = "B2";
                      r.m_iMaximumIndex[0] = 400;
                  },
                  [](const CResults_Base& b) {
                      const auto& r = static_cast<const CResults_MeasureWavelength&>(b);
                      EXPECT_EQ(r.m_fAllPeak[2], -1.0f);
                      EXPECT_EQ(r.m_iAllBaseLevel, -1);
                      EXPECT_EQ(r.m_strBin, "NO BIN");
                      EXPECT_EQ(r.m_iMaximumIndex[0], 0);
                  }},
        ResetCase{"QrCode", Make<CResults_Check_QR_Code>(),
                  [](CResults_Base& b) { static_cast<CResults_Check_QR_Code&>(b).m_strText = "https://x"; },
                  [](const CResults_Base& b) {
                      EXPECT_TRUE(static_cast<const CResults_Check_QR_Code&>(b).m_strText.empty());
                  }},
        ResetCase{"LightPath", Make<CResults_A2LightPathAdjustment>(),
                  [](CResults_Base& b) { static_cast<CResults_A2LightPathAdjustment&>(b).m_dScanLineTilt = 0.1; },
                  [](const CResults_Base& b) {
                      EXPECT_EQ(static_cast<const CResults_A2LightPathAdjustment&>(b).m_dScanLineTilt, -1e9);
                  }},
        ResetCase{"ScanLine", Make<CResults_ScanLinePositioning>(),
                  [](CResults_Base& b) { static_cast<CResults_ScanLinePositioning&>(b).m_dXAxisMax = 2.0; },
                  [](const CResults_Base& b) {
                      EXPECT_EQ(static_cast<const CResults_ScanLinePositioning&>(b).m_dXAxisMax, -1e9);
                  }}),
    [](const testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

}  // namespace
