// The jig test object's scans on the scripted stand-in library and on
// synthetic pictures: the line means, the scan type names, the area and
// continuous scan paths with their light switch and calculation lists, the
// window tops on the calibration sheet, the smallest-value rule of the dust
// scans, the checks of the White scan and the light level loop.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "JigRig.h"
#include "errors/ErrorTables.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;

constexpr QlnResult kScanFailed = 0x8437042A;
constexpr QlnResult kWhiteTooLow = 0x8437043E;
constexpr QlnResult kSaturated = 0x8437041B;

struct MeanCase {
    std::vector<int> column;  // the column's bytes over the lines
    int byteMean;
    double doubleMean;
};

TEST(JigLineMeans, SumPlusHalfOverNInBytesAndDoubles)
{
    const MeanCase cases[] = {
        {{7}, 7, 7.0},
        {{1, 2}, 2, 2.0},                // (3 + 1) / 2
        {{1, 1, 2}, 1, 5.0 / 3},         // (4 + 1) / 3
        {{0, 0, 1, 2}, 1, 1.25},         // (3 + 2) / 4
        {{255, 255, 255}, 255, 766.0 / 3},
        {{0, 255}, 128, 128.0},          // (255 + 1) / 2
        {{0, 0, 0, 0, 1}, 0, 0.6},       // (1 + 2) / 5
    };
    for (const MeanCase& c : cases) {
        const int lines = static_cast<int>(c.column.size());
        // Two pixels; colour k of pixel 1 is the column plus k, pixel 0 is 9.
        std::vector<uint8_t> data;
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < 2; ++x)
                for (int k = 0; k < 3; ++k)
                    data.push_back(static_cast<uint8_t>(x == 0 ? 9 : std::min(255, c.column[y] + (k == 2 ? 0 : 0))));
        double d[3][2] = {};
        uint8_t b[3][2] = {};
        double* dp[3] = {d[0], d[1], d[2]};
        uint8_t* bp[3] = {b[0], b[1], b[2]};
        ComputeLineMeans(data.data(), 2, lines, 3, 3, dp, bp);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(b[k][0], 9);
            EXPECT_EQ(b[k][1], c.byteMean) << "N " << lines;
            EXPECT_DOUBLE_EQ(d[k][1], c.doubleMean) << "N " << lines;
        }
    }
}

TEST(JigScanTypes, NamesMapBackAndEveryOtherTextIsTen)
{
    const std::pair<const char*, int> cases[] = {
        {"Black", 0}, {"White", 1}, {"Focus", 2}, {"Black without Light", 8}, {"Black with Light", 9},
        {"black", 10}, {"Focus adjusted", 10}, {"", 10}, {nullptr, 10}, {"Black with Light ", 10},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(ScanTypeFromName(name), type) << (name ? name : "(null)");
    for (int type : {0, 1, 2, 8, 9})
        EXPECT_EQ(ScanTypeFromName(ScanTypeName(type)), type);
}

TEST(JigVariants, TheTwoClassesCarryTheirRows)
{
    CA2CISJigTest_Test a2;
    CCIS_FocusTestJig_Test focus;
    EXPECT_STREQ(a2.Variant().className, "CA2CISJigTest_Test");
    EXPECT_STREQ(a2.Variant().conPrefix, "A2_CIS_Jig_Test_");
    EXPECT_STREQ(focus.Variant().className, "CCIS_FocusTestJig_Test");
    EXPECT_STREQ(focus.Variant().sourcePath, "Modules/QlnTest/Checkbench/CIS_FocusTestJig/CIS_FocusTestJig_Test");
    EXPECT_STREQ(focus.Variant().conPrefix, "CIS_Focus_Jig_Test_");
    // Defaults of the members the dialog reads over.
    EXPECT_TRUE(a2.m_bTestForLowWhitePatchValue);
    EXPECT_TRUE(a2.m_bTestMTFMin);
    EXPECT_EQ(a2.m_iDetectDustLimit, 20);
    EXPECT_EQ(a2.m_iDustRepeatScans, 3);
    EXPECT_TRUE(a2.m_bDustUseSmallestValue);
    EXPECT_EQ(a2.m_pResults, &a2.m_Results);
    EXPECT_EQ(a2.m_Results.MTF_Min[0][1], -1.0);
}

class JigScan : public JigRig {};

TEST_F(JigScan, EmptyPictureIs1066AndLogsItsWidthAndReceivedLength)
{
    Picture(10, 2, 1, [](int, int, int) { return 100; });
    m_jig.m_Picture.m_iReceived = 0;
    EXPECT_EQ(m_jig.ProcessScan(kJigBlack, 0), kScanFailed);
    EXPECT_EQ(m_jig.GetResult(), kScanFailed);
    const auto lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR_CIS_FOCUS_TEST_JIG_SCAN_FAILED"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Pic::Width = 10"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Pic::Received = 0"), lines.end());
    // No line data came from it.
    EXPECT_EQ(m_jig.LineBytes(kJigBlack, 0), nullptr);
    EXPECT_EQ(m_jig.m_LineLength[kJigBlack], 0);
}

TEST_F(JigScan, ReceivedLengthBeyondTheBufferReadsOnlyTheHeldLines)
{
    Picture(4, 3, 1, [](int, int y, int) { return 10 * (y + 1); });
    m_jig.m_Picture.m_iReceived = 1 << 30;  // claims far more than it holds
    m_jig.m_Picture.m_iHeight = 0;
    EXPECT_EQ(m_jig.ProcessScan(kJigBlack, 0), 0u);
    EXPECT_EQ(m_jig.LineBytes(kJigBlack, 0)[0], 20);  // (60 + 1) / 3
}

TEST_F(JigScan, WiderSecondPictureReallocatesTheLine)
{
    Picture(4, 2, 1, [](int, int, int) { return 30; });
    ASSERT_EQ(m_jig.ProcessScan(kJigBlack, 0), 0u);
    Picture(40, 2, 1, [](int x, int, int) { return x; });
    ASSERT_EQ(m_jig.ProcessScan(kJigBlack, 0), 0u);
    EXPECT_EQ(m_jig.m_LineLength[kJigBlack], 40);
    EXPECT_EQ(m_jig.LineBytes(kJigBlack, 2)[39], 39);
}

// Three Black with Light passes: pixel x of pass p has the value pass[p][x].
TEST_F(JigScan, SmallestValueRuleKeepsTheSmallestOfThePassesOnlyWhenRepeating)
{
    const int passes[3][3] = {{50, 40, 70}, {45, 60, 80}, {55, 35, 75}};
    struct Case {
        int repeat;
        bool smallest;
        int expect[3];
    };
    const Case cases[] = {
        {3, true, {45, 35, 70}},
        {1, true, {55, 35, 75}},
        {3, false, {55, 35, 75}},
    };
    for (const Case& c : cases) {
        m_jig.ResetResults();
        m_jig.m_iDustRepeatScans = c.repeat;
        m_jig.m_bDustUseSmallestValue = c.smallest;
        for (int p = 0; p < 3; ++p) {
            m_jig.m_iDustPass = p;  // the dust analysis counts its passes
            Picture(3, 1, 1, [&](int x, int, int) { return passes[p][x]; });
            ASSERT_EQ(m_jig.ProcessScan(kJigBlackWithLight, 0), 0u);
        }
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(m_jig.LineBytes(kJigBlackWithLight, 1)[x], c.expect[x]) << c.repeat << " " << x;
            EXPECT_DOUBLE_EQ(m_jig.LineDoubles(kJigBlackWithLight, 0)[x], c.expect[x]);
        }
    }
}

// The White checks on a 2-camera picture of 100 pixels each.
struct WhiteCase {
    const char* what;
    Patch white, black;
    int whiteLevel;      // columns of the white patch
    int saturatedColumn; // -1: none
    QlnResult expect;
};

TEST_F(JigScan, WhiteScanChecksTheWhitePatchAndSaturation)
{
    SetLayout(2, 100);
    SetRanges({{5, 95}, {5, 95}});
    const WhiteCase cases[] = {
        {"good", {10, 20}, {30, 40}, 200, -1, 0},
        {"white patch missing", {10, 20}, {30, 40}, 59, -1, kWhiteTooLow},
        {"contrast of 20 passes", {10, 20}, {30, 40}, 60, -1, 0},
        {"saturated", {10, 20}, {30, 40}, 200, 150, kSaturated},
        {"saturated and missing", {10, 20}, {30, 40}, 50, 150, kSaturated},
        {"saturation outside the camera's range", {10, 20}, {30, 40}, 200, 196, 0},
        {"9984/10025: camera A's last 42 pixels", {9984, 10025}, {30, 40}, 50, -1, 0},
        {"start after stop counts one pixel of 0", {20, 10}, {30, 40}, 200, -1, kWhiteTooLow},
        {"beyond the line", {5000, 6000}, {30, 40}, 200, -1, kWhiteTooLow},
    };
    for (const WhiteCase& c : cases) {
        SetPatches({{c.white, c.black}, {c.white, c.black}});
        m_jig.ResetResults();
        // Black 40 everywhere; the white patch (or camera A's last 42) light.
        Picture(200, 3, 2, [&](int x, int, int k) {
            if (x == c.saturatedColumn)
                return k == 2 ? 251 : 100;
            if (x >= c.white.start && x <= c.white.stop)
                return c.whiteLevel;
            if (c.white.start == 9984 && x >= 58 && x < 100)
                return 200;
            return 40;
        });
        EXPECT_EQ(m_jig.ProcessScan(kJigWhite, 0), c.expect) << c.what;
        EXPECT_EQ(m_jig.GetResult(), c.expect) << c.what;
    }
}

// Pixel ranges beyond the picture are cut at its width; a camera whose
// bounds are not positive or not ordered is skipped.
TEST_F(JigScan, PixelRangesBeyondThePictureAreCutAtItsWidth)
{
    SetLayout(2, 100);
    SetPatches({{{10, 20}, {30, 40}}, {{10, 20}, {30, 40}}});
    const std::pair<std::vector<std::pair<int, int>>, QlnResult> cases[] = {
        {{{5, 95}, {5, 60000}}, kSaturated},  // camera B's range reaches past the line
        {{{5, 95}, {0, 99}}, 0},              // first not positive: skipped
        {{{5, 95}, {99, 5}}, 0},              // first after last: skipped
    };
    for (const auto& [ranges, expect] : cases) {
        SetRanges(ranges);
        m_jig.ResetResults();
        Picture(200, 2, 2, [](int x, int, int) { return x >= 10 && x <= 20 ? 200 : x == 199 ? 255 : 40; });
        EXPECT_EQ(m_jig.ProcessScan(kJigWhite, 0), expect);
    }
}

TEST_F(JigScan, WhitePatchCheckIsSkippedWhenSwitchedOff)
{
    SetPatches({{{10, 20}, {30, 40}}});
    SetRanges({{5, 95}});
    m_jig.m_bTestForLowWhitePatchValue = false;
    Picture(100, 2, 1, [](int, int, int) { return 40; });
    EXPECT_EQ(m_jig.ProcessScan(kJigWhite, 0), 0u);
}

TEST_F(JigScan, FirstErrorStaysAndResetClearsIt)
{
    EXPECT_EQ(m_jig.SetFirstError(7), 7u);
    EXPECT_EQ(m_jig.SetFirstError(9), 9u);
    EXPECT_EQ(m_jig.GetResult(), 7u);
    EXPECT_EQ(m_jig.SetFirstError(0), 0u);
    CResults_Focus host;
    host.m_iResult = 5;
    host.MTF_Min[2][1] = 0.7;
    m_jig.m_pHostResults = &host;
    m_jig.m_iDustPass = 2;
    m_jig.m_dDustMax = 3.0;
    m_jig.m_bDustFailed = true;
    m_jig.m_LineLength[1] = 10;
    m_jig.ResetResults();
    EXPECT_EQ(m_jig.GetResult(), 0u);
    EXPECT_EQ(host.m_iResult, 0);
    EXPECT_EQ(host.MTF_Min[2][1], -1.0);
    EXPECT_EQ(m_jig.m_iDustPass, 0);
    EXPECT_EQ(m_jig.m_dDustMax, 0.0);
    EXPECT_FALSE(m_jig.m_bDustFailed);
    EXPECT_EQ(m_jig.m_LineLength[1], 0);
    m_jig.m_pHostResults = nullptr;
    m_jig.ResetResults();  // without a host record
}

// A one-camera scanner scans an area with the light switched off around it
// (133/6 byte 1, then 0) and the calculation lists before and after.
TEST_F(JigScan, OneCameraScannerUsesTheAreaScanWithTheLightSwitch)
{
    TakeCalculationLists();
    m_scanner.image = {{0, Lines(100, 10, [](int x, int y, int k) { return x + y + k; })}, {2, {}}};
    ASSERT_EQ(m_jig.DoE0Scan(kJigBlack), 0u);
    EXPECT_EQ(LightSwitches(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(m_s.m_bPaperHandlingOff);
    EXPECT_EQ(LastWindowLamps(), 0x60);  // the Black's window has the light of both sensor rows off
    EXPECT_EQ(LastWindowByte68(), 255);
    EXPECT_EQ(LastScanWindowId(), 224);
    EXPECT_EQ(m_jig.m_LineLength[kJigBlack], 100);
    EXPECT_EQ(m_jig.LineBytes(kJigBlack, 1)[10], 16);  // (11 + ... + 20 + 5) / 10
    EXPECT_EQ(m_jig.LineDoubles(kJigBlack, 2)[0], 7.0);  // (2 + ... + 11 + 5) / 10
    EXPECT_LT(m_s.WindowY(), 10);  // top 0 and the window counter
    // Light off: the list keeps its third entry as the scanner gives it.
    AddList init;
    m_s.InitCalculations(&init);
    int base = 0;
    for (int i = 0; i < AddList::kCount; ++i)
        base |= init.entry[i] ? 1 << i : 0;
    EXPECT_EQ(CalculationLists(), (std::vector<int>{base, base | 7}));
    EXPECT_TRUE(LoggedContaining("called from CA2CISJigTest_Test::DoE0Scan "
                                 "(Modules/QlnTest/Checkbench/A2CISJigTest/A2CISJigTest_Test line 1135)"));
    EXPECT_TRUE(LoggedContaining("CA2CISJigTest_Test::DoE0Scan (Modules/QlnTest/Checkbench/A2CISJigTest/"
                                 "A2CISJigTest_Test line 1156)"));
}

TEST_F(JigScan, FocusJigCallerTextsCarryItsLineNumbers)
{
    TakeCalculationLists();
    CCIS_FocusTestJig_Test focus;
    focus.m_pScanner = &m_s;
    m_scanner.image = {{0, Lines(100, 10, [](int, int, int) { return 90; })}, {2, {}}};
    EXPECT_EQ(focus.DoE0Scan(kJigWhite), focus.GetResult());
    EXPECT_TRUE(LoggedContaining("CCIS_FocusTestJig_Test::DoE0Scan (Modules/QlnTest/Checkbench/CIS_FocusTestJig/"
                                 "CIS_FocusTestJig_Test line 1131)"));
    EXPECT_TRUE(LoggedContaining("line 1152)"));
    // Light on: the third entry is set before the scan.
    EXPECT_EQ(CalculationLists().at(0) & 4, 4);
}

// Window tops on the calibration sheet: the centre of the area minus 0.05
// inch, else 10, 21 and 14 inches; a Black scan takes the white patch.
TEST_F(JigScan, WindowTopsOnTheCalibrationSheet)
{
    m_jig.m_bUseCalibrationSheet = true;
    struct Case {
        int type;
        bool present;
        double expect;
    };
    m_host.Sheet.WhitePatch.Set(true, 0, 10, 3.0, 1.0);
    m_host.Sheet.Focus.Set(true, 0, 10, 6.0, 0.5);
    m_host.Sheet.BlackPatch.Set(true, 0, 10, 8.0, 2.0);
    const Case cases[] = {
        {kJigBlack, true, 3.45}, {kJigWhite, true, 3.45}, {kJigFocus, true, 6.2}, {kJigBlackWithLight, true, 8.95},
        {kJigBlackWithoutLight, true, 8.95}, {kJigBlack, false, 10.0}, {kJigWhite, false, 10.0},
        {kJigFocus, false, 21.0}, {kJigBlackWithLight, false, 14.0},
    };
    for (const Case& c : cases) {
        m_jig.m_pHostParameters = c.present ? &m_host : nullptr;
        CScanner::ResetWindowCounter();
        m_scanner.image = {{0, Lines(100, 10, [](int, int, int) { return 90; })}, {2, {}}};
        m_scanner.commands.clear();
        m_jig.DoE0Scan(c.type);
        EXPECT_NEAR((m_s.WindowY() - 1) / 1200.0, c.expect, 1.0 / 1200) << c.type << " " << c.present;
        // On the sheet the light switch is not sent and paper handling is on.
        EXPECT_TRUE(LightSwitches().empty());
        EXPECT_FALSE(m_s.m_bPaperHandlingOff);
        // Black and Black without Light scan with the light of both rows off.
        const bool off = c.type == kJigBlack || c.type == kJigBlackWithoutLight;
        EXPECT_EQ(LastWindowLamps(), off ? 0x60 : 0) << c.type;
        EXPECT_EQ(LastWindowByte68(), 50);
        EXPECT_EQ(LastScanWindowId(), 224);
    }
}

TEST_F(JigScan, SheetAreasBeyondTheScannerAre1066WithoutAScan)
{
    m_jig.m_bUseCalibrationSheet = true;
    m_jig.m_pHostParameters = &m_host;
    for (const double top : {-3.0, 5000.0, 1e300, std::nan("")}) {
        m_host.Sheet.WhitePatch.Set(true, 0, 10, top, 1.0);
        m_jig.ResetResults();
        EXPECT_EQ(m_jig.DoE0Scan(kJigWhite), kScanFailed) << top;
        EXPECT_EQ(m_jig.GetResult(), kScanFailed);
    }
    EXPECT_TRUE(m_scanner.Of("scan").empty());
    EXPECT_TRUE(LoggedContaining("DoE0Scan: the sheet's area lies beyond the scanner, top"));
}

// Two cameras without the sheet: a continuous grab of resolution/2 lines,
// with the continuous line numbers in the caller texts and no light switch.
TEST_F(JigScan, TwoCameraScannerGrabsContinuously)
{
    SetLayout(2, 50);
    TakeCalculationLists();
    m_scanner.imageAlways = Lines(100, 1, [](int x, int, int k) { return 40 + x % 7 + k; });
    EXPECT_EQ(m_jig.DoE0Scan(kJigWhite), m_jig.GetResult());
    EXPECT_TRUE(LightSwitches().empty());
    EXPECT_TRUE(m_scanner.Of("scan").size() >= 1);
    EXPECT_EQ(m_jig.m_LineLength[kJigWhite], 100);
    EXPECT_EQ(m_jig.LineBytes(kJigWhite, 2)[3], 45);
    EXPECT_TRUE(LoggedContaining("A2CISJigTest_Test line 1015)"));
    EXPECT_TRUE(LoggedContaining("A2CISJigTest_Test line 1035)"));
}

// A grab that gets no line ends with its code, which is not stored.
TEST_F(JigScan, GrabWithoutLinesReturnsItsCodeUnstored)
{
    SetLayout(2, 50);
    m_scanner.imageResult = 0x3A00;  // no medium: success without data
    const QlnResult r = m_jig.DoE0Scan(kJigBlack);
    EXPECT_NE(r, 0u);
    EXPECT_EQ(m_jig.GetResult(), 0u);
    EXPECT_EQ(m_jig.LineBytes(kJigBlack, 0), nullptr);
}

TEST_F(JigScan, RefusedLightSwitchIsStoredOverAnEarlierCode)
{
    m_jig.SetFirstError(5);
    m_scanner.sendResult = 0x1234;
    EXPECT_EQ(m_jig.DoE0Scan(kJigBlack), 0x1234u);
    EXPECT_EQ(m_jig.GetResult(), 0x1234u);
    EXPECT_TRUE(m_scanner.Of("scan").empty());
}

TEST_F(JigScan, ScanWithoutLinesKeepsThePreviousLineData)
{
    m_scanner.image = {{0, Lines(100, 10, [](int, int, int) { return 77; })}, {2, {}}};
    ASSERT_EQ(m_jig.DoE0Scan(kJigBlack), 0u);
    m_scanner.image.clear();
    // No line: the scan's own code (993) is kept before the empty picture's.
    EXPECT_EQ(m_jig.DoE0Scan(kJigBlack), ToQlnResult(993));
    EXPECT_EQ(m_jig.LineBytes(kJigBlack, 0)[5], 77);
}

// A read fails after lines arrived: the scan reports its error, and the
// lines it delivered still replace the line data.
TEST_F(JigScan, AreaScanWithAnErrorButLinesReplacesTheLineData)
{
    m_scanner.image = {{0, Lines(100, 10, [](int, int, int) { return 33; })}};
    m_scanner.imageResult = 0x4321;
    const QlnResult r = m_jig.DoE0Scan(kJigBlackWithLight);
    EXPECT_EQ(r, 0x4321u);
    EXPECT_EQ(m_jig.GetResult(), r);
    ASSERT_NE(m_jig.LineBytes(kJigBlackWithLight, 0), nullptr);
    EXPECT_EQ(m_jig.LineBytes(kJigBlackWithLight, 0)[5], 33);
}

TEST_F(JigScan, BlackAndWhiteStopsAfterAFailedBlack)
{
    m_scanner.sendResult = 0x55;
    EXPECT_EQ(m_jig.ScanBlackAndWhite(), 0x55u);
    EXPECT_EQ(LightSwitches().size(), 1u);  // only the Black's first switch
}

TEST_F(JigScan, StepThreadStoresTheResultAndClearsBusyLast)
{
    m_jig.SetFirstError(0x77);
    StepThreadBlock block;
    block.test = &m_jig;
    block.scanner = &m_s;
    block.busy = true;
    std::thread t([&] { ThreadResult(&block); });
    t.join();
    EXPECT_FALSE(block.busy.load(std::memory_order_acquire));
    EXPECT_EQ(static_cast<QlnResult>(block.result), 0x77u);
    block.busy = true;
    m_scanner.sendResult = 0x66;
    std::thread u([&] { ThreadBlackWhite(&block); });
    u.join();
    EXPECT_FALSE(block.busy.load());
    EXPECT_EQ(block.result, 0x66);
}

}  // namespace
}  // namespace jigtest
