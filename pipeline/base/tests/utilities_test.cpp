/*
 * Covers the small helpers of the pipeline: names of enum values, rounding, number text, line
 * padding, list logging and buffer release, and the default behaviour of CUnit. The name functions
 * report an unknown value through an exception, so those tests catch CPipralError and compare its
 * message. The release test judges by the pointer: null after the call means freed, unchanged
 * means the block stays with the shared area.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/base/unit.h"
#include "pipeline/base/utilities.h"
#include "pipral_test_support.h"

using pipral::testing::CapturedLog;

TEST(PipralUtilities, CalcNames) {
    EXPECT_STREQ(ConvertCalcToString(eBCO), "eBCO");
    EXPECT_STREQ(ConvertCalcToString(eSPLIT), "eSPLIT");
    // 33 and 34 are names of their own, and 32 just before them is refused below.
    EXPECT_STREQ(ConvertCalcToString(33), "eFIRST");
    EXPECT_STREQ(ConvertCalcToString(34), "eLAST");
    EXPECT_STREQ(ConvertCalcToString(-4), "eML");
    EXPECT_STREQ(ConvertCalcToString(-2), "eWRI");
    // The short name drops the leading e.
    EXPECT_EQ(GetCalcShortName(eBCO), "BCO");
    EXPECT_EQ(GetCalcShortName(eLA_v2), "LA_v2");
    CapturedLog log(0);
    // Values around the named ones: -5 lies below eML at -4, -1 above eWRI at -2, 32 before eFIRST
    // and 35 after eLAST.
    for (int bad : {32, -1, 35, -5}) {
        try {
            ConvertCalcToString(bad);
            FAIL() << bad;
        } catch (const CPipralError& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown eCalc value: " + std::to_string(bad));
        }
    }
    EXPECT_EQ(log.Count("Message:Unknown eCalc value: 32"), 1u);
}

TEST(PipralUtilities, OtherNamesAndUnknownValues) {
    EXPECT_STREQ(ConvertEnableCalcToString(5), "NA");
    EXPECT_STREQ(ConvertModeSupportToString(3), "Color Only");
    EXPECT_STREQ(ConvertOutputTypeToString(2), "eRealPixels");
    EXPECT_STREQ(ConvertToAreaString(-1), "Undefined Area Type");
    EXPECT_STREQ(ConvertToAreaString(6), "CCD BL");
    EXPECT_STREQ(ConvertSegmentPartToString(1), "eDummyStart");
    EXPECT_STREQ(ConvertSFDTToString(15), "eHeaders");
    // An unnamed value can still give a text with its number; 16 in the table below throws
    // instead.
    EXPECT_STREQ(ConvertSFDTToString(7), "UNKNOWN (7)");
    EXPECT_STREQ(ConvertMemoryModeToString(1), "eLight");
    EXPECT_STREQ(ConvertActionToString(-1), "eNotUsed");
    struct Bad {
        const char* (*convert)(int);
        int value;
        const char* message;
    } bad[] = {
        {&ConvertEnableCalcToString, 6, "Unknown eEnableCalc value"},
        {&ConvertModeSupportToString, 2, "Unknown eModeSupport value"},
        {&ConvertOutputTypeToString, 4, "Unknown eOutputType value"},
        {&ConvertToAreaString, 7, "Unhandled AreaType"},
        {&ConvertSegmentPartToString, 3, "Unknown segment part value"},
        {&ConvertSFDTToString, 16, "Not expected eAllInclHeaders value"},
        {&ConvertMemoryModeToString, 3, "Unhandled eMemoryMode value"},
        {&ConvertActionToString, 2, "Unhandled tAction value"},
    };
    for (const Bad& b : bad) {
        try {
            b.convert(b.value);
            // ADD_FAILURE lets the loop go on to the remaining converters, whereas FAIL would
            // leave the test.
            ADD_FAILURE() << b.message;
        } catch (const CPipralError& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}

// Halves round away from zero, so -2.5 becomes -3. The 16-bit versions stop at the limits: 40000
// gives 32767 instead of wrapping to a negative number.
TEST(PipralUtilities, RoundingAndClamping) {
    EXPECT_EQ(RoundDouble(2.5), 3);
    EXPECT_EQ(RoundDouble(-2.5), -3);
    EXPECT_EQ(RoundDouble(2.49), 2);
    EXPECT_EQ(RoundDoubleToInt16(40000.0), 32767);
    EXPECT_EQ(RoundDoubleToInt16(-40000.0), -32768);
    EXPECT_EQ(RoundDoubleToInt16(-2.5), -3);
    EXPECT_EQ(IntToInt16(-40000), -32768);
    EXPECT_EQ(IntToInt16(123), 123);
    EXPECT_FLOAT_EQ(GetMB(3 * 1048576ull), 3.0f);
}

TEST(PipralUtilities, NumToStr) {
    char text[40] = "keep";
    // Negative numbers get a minus sign and their magnitude in every base tested, not the two's
    // complement digits.
    EXPECT_STREQ(NumToStr(text, -255, 16), "-FF");
    EXPECT_STREQ(NumToStr(text, 0, 2), "0");
    EXPECT_STREQ(NumToStr(text, 35, 36), "Z");
    // The lowest int has no positive counterpart. Its text is the longest possible: a sign, 32
    // digits and the closing zero, 34 bytes in all.
    EXPECT_STREQ(NumToStr(text, -2147483647 - 1, 2), "-10000000000000000000000000000000");
    std::strcpy(text, "keep");
    // Bases run from 2 to 36; outside that the result is null and the buffer is not touched.
    EXPECT_EQ(NumToStr(text, 5, 1), nullptr);
    EXPECT_EQ(NumToStr(text, 5, 37), nullptr);
    EXPECT_STREQ(text, "keep");
}

TEST(PipralUtilities, UnitConversionAndPadding) {
    // 28800 units of 1/1200 inch are 24 inches, which is 7200 pixels at 300 per inch.
    EXPECT_EQ(Calc1200InchToPix(28800, 300), 7200);
    EXPECT_EQ(CalcPixTo1200Inch(7200, 300), 28800);
    EXPECT_EQ(Calc1200InchToPix(1999999999, 1200), 1999999999);  // no 32-bit overflow
    // A pixel takes 3 * 2 = 6 bytes, and 1024 pixels make 6144 bytes, which is 48 * 128.
    EXPECT_EQ(AdjustForPaddingPerLine(128, 4, 1020, 3, 2), 1024);
    // An alignment of 0 leaves the width as it is.
    EXPECT_EQ(AdjustForPaddingPerLine(0, 0, 1020, 3, 2), 1020);
    // Already aligned with a minimum padding: one whole unit is added.
    EXPECT_EQ(AdjustForPaddingPerLine(6, 1, 10, 3, 2), 11);
    // Alignment that is not a multiple of the pixel size: units are added until it divides.
    const int p = AdjustForPaddingPerLine(4, 0, 5, 3, 1);
    // 5 pixels are 15 bytes. 16 bytes would be aligned but hold no whole number of 3-byte pixels;
    // the first width that fits is 8 pixels, or 24 bytes.
    EXPECT_EQ((p * 3) % 4, 0);
    EXPECT_GE(p, 5);
}

TEST(PipralUtilities, Lists) {
    bool add[32];
    InitAddList(add, false);
    // Sets both ends of the list and one slot between, so a count that misses the first or last
    // entry shows.
    add[0] = add[5] = add[31] = true;
    EXPECT_EQ(CountAddedList(add), 3);
    eEnableCalc enable[32];
    InitEnableCalc(enable, eNA);
    eAreaType areas[7];
    InitListOfAreas(areas);
    for (eAreaType a : areas)
        EXPECT_EQ(a, eUndefinedArea);
    CapturedLog log(1);
    LogCalcList(add);
    LogEnableList(enable);
    const int16_t csc[3][3] = {{1, 2, 3}, {4, 5, 6}, {-7, 8, 9}};
    LogCSC("CSC", csc);
    EXPECT_EQ(log.Count("eCD : 1, eOE : 0, eBCO : 0"), 1u);
    EXPECT_EQ(log.Count("eSPLIT : 1\n"), 1u);
    EXPECT_EQ(log.Count("eCD : NA, eOE : NA"), 1u);
    EXPECT_EQ(log.Count("CSC     -7    8    9\n"), 1u);
}

TEST(PipralUtilities, DeleteNotSharedMemory) {
    CSharedMemory shared(1 << 20, "DelTest");
    // Large enough to be placed in the shared area; the 100 bytes requested further down come from
    // the heap.
    unsigned char* inside = shared.GetMemory(100000, "inside");
    ASSERT_TRUE(shared.Contains(inside));
    unsigned char* keep = inside;
    DeleteNotSharedMemory(&shared, &inside);
    EXPECT_EQ(inside, keep);
    unsigned char* heap = shared.GetMemory(100, "small");
    EXPECT_FALSE(shared.Contains(heap));
    DeleteNotSharedMemory(&shared, &heap);
    EXPECT_EQ(heap, nullptr);
    unsigned char* other = new unsigned char[10];
    // Without a shared area the block is treated as heap memory, so it has to come from new[].
    DeleteNotSharedMemory(nullptr, &other);
    EXPECT_EQ(other, nullptr);
}

namespace {
bool g_derivedGone = false;
// Overrides nothing but the destructor, so the calls in the test below reach the defaults of
// CUnit.
class CBareUnit : public CUnit {
public:
    using CUnit::CUnit;
    ~CBareUnit() override { g_derivedGone = true; }
};
}  // namespace

TEST(PipralUnit, DefaultsAnswerHarmlessly) {
    CapturedLog log(2);
    CUnit* unit = new CBareUnit(&g_PipralLog);
    EXPECT_EQ(unit->QuickSetupForScan(), 0);
    EXPECT_EQ(unit->SetOddEvenPixels(0, nullptr, 0), 0);
    EXPECT_EQ(unit->AllocateWriteBuffer(), nullptr);
    EXPECT_EQ(unit->AllocateReadBuffer(0), nullptr);
    unit->LogState();
    EXPECT_EQ(log.Count("Unit\n"), 0u);
    // LogState writes at level 3 but not at 2. The destructor of CapturedLog puts the earlier
    // level back.
    g_LogLevel = 3;
    unit->LogState();
    EXPECT_EQ(log.Count("Unit\n"), 1u);
    delete unit;
    EXPECT_TRUE(g_derivedGone);
    // The unit was given a pointer to the main log and must not close it when deleted.
    g_PipralLog.WriteLine("still usable");
    EXPECT_EQ(log.Count("still usable"), 1u);
}
