// The result records of the Gridstep, Checkbench and Primetune items, read
// the way a plug-in built apart from the host reads them: by byte offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "results/ResultsProxyItems.h"
#include "results/ResultsScalingTests.h"

namespace {

// Copies the bytes out instead of dereferencing a cast pointer, so the read breaks no aliasing or
// alignment rule at any offset. T must be trivially copyable, and offset + sizeof(T) must stay
// inside the record, because nothing here checks it.
template <class T>
T At(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

// One field of a record as the plug-in sees it: where, how wide, and the
// value a fresh record holds there.
struct Field {
    // Counted in bytes from the start of the whole object, not from its first data member.
    std::size_t offset;
    char kind;  // 'b' byte, 'i' int32, 'd' double
    // Number of consecutive elements of this kind; the run may span several neighbouring members.
    int count;
    // Expected in every element of the run. A double holds each int32 and byte value exactly, so
    // the casts in ExpectFields lose nothing.
    double value;
};

// Steps through each run by the width of its kind: {748, 'i', 4, -9999} reads an int32 at 748,
// 752, 756 and 760. Offsets that no entry covers are not compared. The expectations are non-fatal,
// so one pass reports all mismatches, each with its offset and element.
void ExpectFields(const void* record, const std::vector<Field>& fields) {
    for (const Field& f : fields) {
        for (int n = 0; n < f.count; ++n) {
            SCOPED_TRACE(testing::Message() << "offset " << f.offset << " element " << n);
            switch (f.kind) {
            case 'b':
                EXPECT_EQ(At<uint8_t>(record, f.offset + n), static_cast<uint8_t>(f.value));
                break;
            case 'i':
                EXPECT_EQ(At<int32_t>(record, f.offset + 4 * n), static_cast<int32_t>(f.value));
                break;
            // Takes every kind other than 'b' and 'i', so a mistyped kind is read as eight-byte
            // doubles without a warning.
            default:
                EXPECT_DOUBLE_EQ(At<double>(record, f.offset + 8 * n), f.value);
            }
        }
    }
}

TEST(ResultRecords, AFreshYScalingRecordHoldsItsResetValuesWhereThePluginReadsThem) {
    const CResults_YcmScalingTest r;
    // The size also guards the end of the record: the last entry below is one byte at 832, and 840
    // is the next multiple of eight.
    EXPECT_EQ(sizeof r, 840u);
    ExpectFields(&r, {{8, 'i', 1, 0},         {16, 'b', 1, 0},        {20, 'i', 2, 0},      {32, 'b', 8, 0},
                      {232, 'b', 8, 1},       {240, 'b', 8, 0},       {248, 'd', 16, 0},    {376, 'd', 2, 0},
                      {392, 'd', 16, 0},      {520, 'i', 32, 0},      {648, 'd', 8, 0},     {712, 'b', 8, 0},
                      {736, 'd', 1, 0},       {744, 'i', 1, 1},       {748, 'i', 4, -9999}, {768, 'd', 2, 0},
                      {784, 'd', 1, 0},       {792, 'd', 2, -999.9},  {808, 'b', 3, 1},     {816, 'd', 1, 0},
                      {824, 'd', 1, 999.9},   {832, 'b', 1, 1}});
    // The vectors are checked by name, since the byte layout of a std::vector belongs to the
    // standard library and has no portable reset value.
    for (const std::vector<double>& area : r.m_AreaData) EXPECT_TRUE(area.empty());
}

TEST(ResultRecords, AFreshMediaMovementRecordHoldsItsResetValuesWhereThePluginReadsThem) {
    const CResults_MediaMovementTest r;
    EXPECT_EQ(sizeof r, 784u);
    ExpectFields(&r, {{8, 'i', 1, 0},    {16, 'b', 1, 0},   {20, 'i', 2, 0},  {32, 'b', 8, 0},
                      {424, 'b', 8, 1},  {432, 'b', 8, 0},  {440, 'd', 16, 0}, {568, 'b', 16, 0},
                      {584, 'd', 16, 0}, {712, 'b', 2, 1},  {720, 'd', 3, 0}, {744, 'i', 1, 1},
                      {748, 'i', 4, -9999}, {768, 'd', 2, 0}});
    for (int a = 0; a < kResultAreas; ++a) {
        EXPECT_TRUE(r.m_StitchData[a].empty());
        EXPECT_TRUE(r.m_StitchData2[a].empty());
    }
}

// What an item writes at an offset is what the host reads in the field.
TEST(ResultRecords, ValuesThePluginWritesByOffsetReachTheNamedFields) {
    CResults_YcmScalingTest y;
    // Access through unsigned char may alias any object, so the bytes written here are validly
    // seen through the named fields below.
    auto* raw = reinterpret_cast<unsigned char*>(&y);
    const double percent = 0.125, gap = 1.75;
    const int32_t saved = 42;
    // 456 + 3 * 8 = 480, which is element 11 of the sixteen doubles that the fresh-record table
    // lists from 392. That one run therefore reaches into m_dDeviationHighPercent, which starts at
    // 456.
    std::memcpy(raw + 456 + 3 * 8, &percent, 8);
    // 748 + 2 * 4 = 756, the third of the four int32 values that start at -9999.
    std::memcpy(raw + 748 + 2 * 4, &saved, 4);
    std::memcpy(raw + 824, &gap, 8);
    raw[729] = 1;
    EXPECT_DOUBLE_EQ(y.m_dDeviationHighPercent[3], percent);
    EXPECT_EQ(y.m_iSavedYScaleCorrection[2], saved);
    EXPECT_DOUBLE_EQ(y.m_dBackgroundGapMm, gap);
    EXPECT_TRUE(y.m_bCorrectFor1Pixel);

    CResults_MediaMovementTest m;
    auto* mraw = reinterpret_cast<unsigned char*>(&m);
    const double low = -0.5;
    std::memcpy(mraw + 440 + 7 * 8, &low, 8);
    // Byte 431 is the last of the eight flags that a fresh record holds as 1, so only a write that
    // lands there can make the field false.
    mraw[424 + 7] = 0;
    EXPECT_DOUBLE_EQ(m.m_dDeviationLowMm[7], low);
    EXPECT_FALSE(m.m_bStitchFailed[7]);
}

TEST(ResultRecords, TheMeasureRecordsTextFollowsTheResultCode) {
    CResults_MeasureCalibrationSheet r;
    EXPECT_EQ(r.m_iResult, 0);
    EXPECT_TRUE(r.m_strText.empty());
    r.m_strText = "1.25 -0.50 0.75";
    // The cast pointer is only compared, never read through; it pins the text to byte 16.
    EXPECT_EQ(reinterpret_cast<const std::string*>(reinterpret_cast<const unsigned char*>(&r) + 16), &r.m_strText);
    // With eight-byte alignment, sixteen bytes leave no room for a double or a pointer behind the
    // result code, so adding one to either record fails here.
    EXPECT_EQ(sizeof(CResults_VisualImageQuality), 16u);
    EXPECT_EQ(sizeof(CResults_SetModel), 16u);
}

// The one operation every record shares: a reset through the base clears the
// result code and leaves what the item measured for the host to write.
struct ResetCase {
    // Becomes the suffix of the generated test name, so it must be unique among the cases and hold
    // only characters googletest accepts there.
    const char* name;
    // A factory rather than a record: googletest copies its parameters, which a unique_ptr member
    // would forbid, and each run gets a fresh record.
    std::function<std::unique_ptr<CResults_Base>()> make;
    // Sets fields other than the result code; the check reads them back.
    std::function<void(CResults_Base&)> fill;
    // Must read the same fields that fill sets, with the same values; the two are paired only by
    // standing in one case.
    std::function<void(const CResults_Base&)> check;
};

// googletest finds this by argument-dependent lookup and prints the name instead of a dump of the
// struct's bytes.
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetTest : public testing::TestWithParam<ResetCase> {};

TEST_P(ResetTest, ClearsTheResultCodeOnly) {
    const ResetCase& c = GetParam();
    std::unique_ptr<CResults_Base> record = c.make();
    // Any non-zero code would do; it makes the clearing visible, since a fresh record could pass
    // the check without a reset.
    record->m_iResult = -2143879048;
    c.fill(*record);
    // Called through the base pointer, the way a host that does not know the concrete record calls
    // it.
    record->Reset();
    EXPECT_EQ(record->m_iResult, 0);
    c.check(*record);
}

// The returned unique_ptr<T> converts to one of CResults_Base, so T must derive publicly from it,
// and destruction then runs through the base.
template <class T>
std::function<std::unique_ptr<CResults_Base>()> Make() {
    return [] { return std::make_unique<T>(); };
}

INSTANTIATE_TEST_SUITE_P(
    Records, ResetTest,
    testing::Values(
        ResetCase{"YcmScaling", Make<CResults_YcmScalingTest>(),
                  [](CResults_Base& b) {
                      // The unchecked downcast is valid only because this case's Make builds the
                      // same type; changing one means changing the other.
                      auto& r = static_cast<CResults_YcmScalingTest&>(b);
                      r.m_bHasResults = true;
                      // Two samples, so the size check of 2 fails if a reset empties the vector.
                      r.m_AreaData[0] = {1.0, 2.0};
                      r.m_bAreaFailed[1] = false;
                      r.m_iSavedYScaleCorrection[0] = 12;
                      r.m_dTopBridgeDeviation = 0.01;
                  },
                  [](const CResults_Base& b) {
                      const auto& r = static_cast<const CResults_YcmScalingTest&>(b);
                      EXPECT_TRUE(r.m_bHasResults);
                      EXPECT_EQ(r.m_AreaData[0].size(), 2u);
                      EXPECT_FALSE(r.m_bAreaFailed[1]);
                      EXPECT_EQ(r.m_iSavedYScaleCorrection[0], 12);
                      EXPECT_DOUBLE_EQ(r.m_dTopBridgeDeviation, 0.01);
                  }},
        ResetCase{"MediaMovement", Make<CResults_MediaMovementTest>(),
                  [](CResults_Base& b) {
                      auto& r = static_cast<CResults_MediaMovementTest&>(b);
                      r.m_bHasResults = true;
                      r.m_StitchData2[6] = {3.0};
                      r.m_dDeviationHighMm[2] = 0.3;
                      r.m_bZoomView = false;
                  },
                  [](const CResults_Base& b) {
                      const auto& r = static_cast<const CResults_MediaMovementTest&>(b);
                      EXPECT_TRUE(r.m_bHasResults);
                      EXPECT_EQ(r.m_StitchData2[6].size(), 1u);
                      EXPECT_DOUBLE_EQ(r.m_dDeviationHighMm[2], 0.3);
                      EXPECT_FALSE(r.m_bZoomView);
                  }},
        ResetCase{"VisualImageQuality", Make<CResults_VisualImageQuality>(), [](CResults_Base&) {},
                  [](const CResults_Base&) {}},
        ResetCase{"SetModel", Make<CResults_SetModel>(), [](CResults_Base&) {}, [](const CResults_Base&) {}},
        ResetCase{"MeasureCalibrationSheet", Make<CResults_MeasureCalibrationSheet>(),
                  [](CResults_Base& b) { static_cast<CResults_MeasureCalibrationSheet&>(b).m_strText = "50.00 0.10 -0.20"; },
                  [](const CResults_Base& b) {
                      EXPECT_EQ(static_cast<const CResults_MeasureCalibrationSheet&>(b).m_strText, "50.00 0.10 -0.20");
                  }}),
    [](const testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

}  // namespace
