/*
 * Runs the area-scan set-up of the calibration object against a fake scanner. The fixture writes
 * inquiry page bytes, a test sets a few members, and SetUpBuffers, SetUpScan, FreeBuffers or
 * ClearLiveGainOffsetResults then acts on them. SetUpBuffers derives the buffer length from the
 * camera pixel counts. SetUpScan builds on that length and then sends gamma, window, sheet
 * position and scan command. Results are read back from the object's members, the log file and the
 * command list the fake records, so loops over several cases clear that list first where they look
 * at commands.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BasicCalRig.h"
#include "cis/A2CalibrateFirstLine.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "errors/ErrorTables.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/Scan.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;

// Shares the rig's fake scanner and shrinks the picture buffer, so that the many SetUpScan calls
// here stay cheap.
class AreaScanTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        // Has to run first: the base writes 600 to the same page bytes. With V = 1000 and L =
        // 20008 the picture takes 2 * (1000 + 3 * 100 * 20008) = 12006800 bytes at 100, against
        // 72030800 at 600.
        BasicCalTest::SetUp();
        SetBE32(0xC3, 8, 100);  // a small picture buffer
    }
    // Searches from the back, so a repeated set-up yields its latest window. The pointer aims into
    // m_scanner.commands and holds only until that list changes; it is null when no window was
    // sent.
    const Command* LastWindow() const
    {
        for (auto it = m_scanner.commands.rbegin(); it != m_scanner.commands.rend(); ++it)
            if (it->op == "setwindow")
                return &*it;
        return nullptr;
    }
};

// Gives the six counters six different values, so a counter cleared or kept by mistake shows up by
// its number.
void SetCounts(Calibration& cal, int base)
{
    cal.m_iCountLine_Black_RGB = base + 1;
    cal.m_iCountLine_White_RGB = base + 2;
    cal.m_iCountLine_Black_GRAY = base + 3;
    cal.m_iCountLine_White_GRAY = base + 4;
    cal.m_iCountLine_BackGround_RGB = base + 5;
    cal.m_iCountLine_BackGround_GRAY = base + 6;
}

// Returns the counters in the order SetCounts numbers them: black and white RGB, black and white
// GRAY, then background RGB and GRAY. The expected lists of the tests are read in this order.
std::vector<int> Counts(const Calibration& cal)
{
    return {cal.m_iCountLine_Black_RGB,   cal.m_iCountLine_White_RGB,      cal.m_iCountLine_Black_GRAY,
            cal.m_iCountLine_White_GRAY,  cal.m_iCountLine_BackGround_RGB, cal.m_iCountLine_BackGround_GRAY};
}

// Four cameras of 5000 pixels give L = 4 * 5000 + 8 = 20008 elements for a grey buffer and 3 * L =
// 60024 for a colour one. One call allocates both kinds, whatever window type is passed.
TEST_F(AreaScanTest, FirstSetUpSizesEveryBufferByTheCameraPixels)
{
    SetCameraPixels(4, 5000);
    Calibration cal(&m_s, 0);
    // Non-zero counts beforehand, or the later check for six zeros would prove nothing.
    SetCounts(cal, 10);
    ASSERT_EQ(cal.SetUpBuffers(3), 0);
    const int L = 4 * 5000 + 8;
    EXPECT_EQ(cal.m_iAreaBufferLength, L);
    EXPECT_EQ(cal.m_iLinePixels, 4 * 5000);
    EXPECT_EQ(cal.m_iFirstCameraPixels, 5000);
    // There are eight camera slots; those beyond the four cameras must read 0.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(cal.m_iCameraPixels[c], c < 4 ? 5000 : 0) << c;
        EXPECT_EQ(cal.m_iScannerProfilePixels[c], c < 4 ? 5000 : 0) << c;
    }
    EXPECT_EQ(Counts(cal), std::vector<int>(6, 0));
    // Every element zero, to the last of each buffer (the sanitizer sees a
    // buffer shorter than its count).
    for (int32_t* b : {cal.m_pBlackAreaBuffer_RGB, cal.m_pWhiteAreaBuffer_RGB, cal.m_pBackGroundBuffer_RGB}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[3 * L - 1], 0);
    }
    for (int32_t* b : {cal.m_pBlackAreaBuffer_GRAY, cal.m_pWhiteAreaBuffer_GRAY, cal.m_pBackGroundBuffer_GRAY}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b[L - 1], 0);
    }
    for (int c = 0; c < 4; ++c)
        for (double* d : {cal.m_pdOffsetProfile[c], cal.m_pdLevelProfile[c], cal.m_pdBackgroundLevelProfile[c]}) {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d[L - 1], 0.0);
        }
    for (uint8_t* p : {cal.m_pProfileHigh, cal.m_pProfileLow}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[3 * L - 1], 0);
    }
    // The filtered black profiles are not part of this set-up and stay null.
    for (double* d : cal.m_pdFilteredBlack)
        EXPECT_EQ(d, nullptr);
    EXPECT_TRUE(Logged("SetUpBuffers Start"));
    EXPECT_TRUE(Logged("m_iAreaBufferLength = 20008"));
    EXPECT_TRUE(Logged("SetUpBuffers End"));
}

// Once the length is set, SetUpBuffers only resets counters. A black/white scan clears the black
// and white counters of its colour kind, a background scan just the one background counter:
// {false, 3} turns 1..6 into 1, 2, 3, 4, 0, 6. Types other than 2 and 3 clear nothing.
TEST_F(AreaScanTest, ASecondSetUpClearsOnlyTheLineCountsOfItsType)
{
    struct Case {
        bool blackWhite;
        int type;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {true, 3, {0, 0, 3, 4, 5, 6}},  {true, 2, {1, 2, 0, 0, 5, 6}},  {false, 3, {1, 2, 3, 4, 0, 6}},
        {false, 2, {1, 2, 3, 4, 5, 0}}, {true, 1, {1, 2, 3, 4, 5, 6}},  {false, 4, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        Calibration cal(&m_s, 0);
        ASSERT_EQ(cal.SetUpBuffers(3), 0);
        int32_t* const black = cal.m_pBlackAreaBuffer_GRAY;
        // A marker value: it would be lost if the second call zeroed the buffer again, which the
        // pointer comparison alone would not show.
        black[0] = 77;
        cal.m_bAreaScanBlackWhite = c.blackWhite;
        SetCounts(cal, 0);
        ASSERT_EQ(cal.SetUpBuffers(c.type), 0);
        EXPECT_EQ(Counts(cal), c.expected) << c.blackWhite << " type " << c.type;
        // The buffers of the resolution stay as they are.
        EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY, black);
        EXPECT_EQ(black[0], 77);
    }
}

// The length is stored before the check of the first camera fails, so the failed call leaves 3 *
// 3000 + 8 = 9008 behind. That non-zero length makes the following calls take the path for buffers
// already set up.
TEST_F(AreaScanTest, CameraAWithoutPixelsGives9729AndKeepsTheLength)
{
    SetCameraPixels(4, 3000);
    // Comes after SetCameraPixels, which writes the same two bytes.
    SetBE16(0xC6, 15, 0);
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.SetUpBuffers(3), 9729);
    EXPECT_EQ(cal.m_iAreaBufferLength, 3 * 3000 + 8);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY, nullptr);
    // L is set: a later call allocates nothing.
    EXPECT_EQ(cal.SetUpBuffers(3), 0);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY, nullptr);
    EXPECT_EQ(cal.SetUpScan(0, 0, 1, 1, 3, 100), 0);
}

// The error of SetUpBuffers passes through SetUpScan unchanged, and it comes before any window or
// scan command goes out.
TEST_F(AreaScanTest, AScannerWithoutCameraPixelCountsGives9729)
{
    SetCameraPixels(0, 0);
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.SetUpScan(0, 0, 1, 1, 2, 100), 9729);
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
}

// Length 0 together with an existing grey black buffer is a contradictory state. SetUpBuffers
// refuses it with -11 instead of overwriting the pointer, which would lose the old block.
TEST_F(AreaScanTest, BuffersToBeMadeWhileTheGrayBlackBufferExistsGiveMinus11)
{
    Calibration cal(&m_s, 0);
    ASSERT_TRUE(Calibration::AllocFilledInts(&cal.m_pBlackAreaBuffer_GRAY, 4, 0));
    int32_t* const kept = cal.m_pBlackAreaBuffer_GRAY;
    EXPECT_EQ(cal.SetUpBuffers(2), -11);
    EXPECT_TRUE(LoggedContaining("Error : m_iAreaBufferLength == 0"));
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY, kept);
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_GRAY, nullptr);
}

// With the sheet scan active the call reports success but leaves length and pointers at zero, so a
// result of 0 does not by itself mean that buffers exist.
TEST_F(AreaScanTest, TheSheetScanLeavesTheAreaBuffersAlone)
{
    Calibration cal(&m_s, 0);
    cal.m_bSheetScanActive = true;
    EXPECT_EQ(cal.SetUpBuffers(3), 0);
    EXPECT_EQ(cal.m_iAreaBufferLength, 0);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_RGB, nullptr);
}

// The second pass calls FreeBuffers on pointers that are already null, and it must give the same
// state as the first. Line counts and the profiles-read flag are outside what it resets.
TEST_F(AreaScanTest, FreeBuffersTwiceKeepsLineCountsAndTheProfilesReadFlag)
{
    Calibration cal(&m_s, 0);
    ASSERT_EQ(cal.SetUpBuffers(3), 0);
    // SetUpBuffers leaves this profile null, so it is filled by hand to give FreeBuffers something
    // to release. It needs the length and therefore follows the set-up.
    ASSERT_TRUE(Calibration::AllocFilledDoubles(&cal.m_pdFilteredBlack[1], cal.m_iAreaBufferLength, 1.0));
    ASSERT_TRUE(cal.EnsureLensCorrection());
    // The raw objects are handed over to cal; the test keeps no pointer to them and deletes none
    // itself.
    cal.m_pScan = new CScan;
    cal.m_pCisGainOffsetCalibration = new CCisGainOffsetCalibration(&m_s);
    cal.m_pStartStopCalibration = new CCISStartStopCalibration;
    cal.m_pCisBinGainOffset = new CCisBinGainOffsetCalibration(&m_s);
    cal.m_pFirstLineCalibration = new CA2CalibrateFirstLine;
    cal.m_ScannerProfiles[2].Kind[3].assign(100, 9);
    cal.m_sProfileColorText[1] = "12 13";
    cal.m_SubCisPixels.assign(12, 400);
    cal.m_Pic.Alloc(1000);
    // Set after SetUpBuffers, because the first set-up zeroes all six counters.
    SetCounts(cal, 20);
    cal.m_bScannerProfilesRead = true;
    for (int pass = 0; pass < 2; ++pass) {
        cal.FreeBuffers();
        EXPECT_EQ(cal.m_iAreaBufferLength, 0);
        EXPECT_EQ(cal.m_iLinePixels, 0);
        EXPECT_EQ(cal.m_pBlackAreaBuffer_RGB, nullptr);
        EXPECT_EQ(cal.m_pBackGroundBuffer_GRAY, nullptr);
        EXPECT_EQ(cal.m_pdLevelProfile[3], nullptr);
        EXPECT_EQ(cal.m_pdFilteredBlack[1], nullptr);
        EXPECT_EQ(cal.m_pProfileLow, nullptr);
        EXPECT_EQ(cal.m_pLensCorrection, nullptr);
        EXPECT_EQ(cal.m_pScan, nullptr);
        EXPECT_EQ(cal.m_pCisGainOffsetCalibration, nullptr);
        EXPECT_EQ(cal.m_pStartStopCalibration, nullptr);
        EXPECT_EQ(cal.m_pCisBinGainOffset, nullptr);
        EXPECT_EQ(cal.m_pFirstLineCalibration, nullptr);
        EXPECT_TRUE(cal.m_ScannerProfiles[2].Kind[3].empty());
        EXPECT_TRUE(cal.m_sProfileColorText[1].empty());
        EXPECT_TRUE(cal.m_SubCisPixels.empty());
        EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
        EXPECT_EQ(Counts(cal), (std::vector<int>{21, 22, 23, 24, 25, 26}));
        EXPECT_TRUE(cal.m_bScannerProfilesRead);
    }
    // A new set-up allocates again.
    ASSERT_EQ(cal.SetUpBuffers(2), 0);
    EXPECT_NE(cal.m_pBlackAreaBuffer_GRAY, nullptr);
}

// The mode index selects one of three level blocks, and clearing must stay inside that block.
TEST_F(AreaScanTest, LiveGainOffsetClearOnlyTouchesTheCurrentModesLevelBlock)
{
    CResults_BasicCalibration results;
    // Filling each byte with 0x11 makes an untouched int32 read 0x11111111, so both a missed and a
    // stray clear are visible.
    for (auto& block : results.m_Levels)
        std::memset(&block, 0x11, sizeof block);
    Calibration cal(&m_s, 0);
    cal.m_ptrResults = &results;
    // One index below and one above the valid range 0 to 2: neither may write to a block.
    for (int mode : {-1, 3}) {
        cal.m_iDpiModeIndex = mode;
        cal.ClearLiveGainOffsetResults();
    }
    for (const auto& block : results.m_Levels)
        EXPECT_EQ(block.m_MaxLevel[0][0][0], 0x11111111);
    cal.m_iDpiModeIndex = 1;
    cal.ClearLiveGainOffsetResults();
    for (int m = 0; m < 3; ++m) {
        const auto& block = results.m_Levels[m];
        const int32_t expected = m == 1 ? 0 : 0x11111111;
        EXPECT_EQ(block.m_MaxLevel[0][0][0], expected) << m;
        EXPECT_EQ(block.m_MaxLevel[7][3][1], expected) << m;
        EXPECT_EQ(block.m_MaxLevelRangeLow[3][2][0], expected) << m;
        EXPECT_EQ(block.m_MaxLevelRangeHigh[7][3][1], expected) << m;
    }
    // These two lie outside the level blocks and read -1, not 0, after the clear.
    EXPECT_EQ(results.m_WhitePatchLeft[1][0][0], -1.0);
    EXPECT_EQ(results.m_iLightProfilePixels[1], -1);
}

// The length is 2 * (V + 3 * resolution * L) with V = 1000 from the scanner: 2 * (1000 + 3 * 100 *
// 20008) = 12006800. With white lines per block the line term drops out and 2000 remains.
TEST_F(AreaScanTest, PictureLengthFollowsTheLineAndTheScannerValue)
{
    struct Case {
        bool whiteLinesPerBlock;
        int64_t expected;
    };
    const int L = 4 * 5000 + 8;
    const Case cases[] = {{false, 2 * (1000 + 3 * 100 * int64_t{L})}, {true, 2 * 1000}};
    for (const Case& c : cases) {
        Calibration cal(&m_s, 0);
        cal.m_bAddWhiteLinesPerBlock = c.whiteLinesPerBlock;
        ASSERT_EQ(cal.SetUpScan(0.5, 1.0, 8.0, 2.0, 3, 100), 0);
        EXPECT_EQ(cal.m_Pic.m_iLength, c.expected);
        EXPECT_NE(cal.m_Pic.m_Buffer, nullptr);
        EXPECT_EQ(cal.m_Pic.m_iWidth, 0);
        EXPECT_EQ(cal.m_Pic.m_iReceived, 0);
        EXPECT_EQ(cal.m_Pic.m_iResolution, 100);
        EXPECT_EQ(cal.m_Pic.m_PicData, PIC_RGB);
        EXPECT_TRUE(Logged("------------------->LPF_SCAN m_Pic.m_iLength = " + std::to_string(c.expected)));
        // The buffer is made once and kept.
        uint8_t* const buffer = cal.m_Pic.m_Buffer;
        // Going from colour to grey changes the picture kind but must not reallocate, so a pointer
        // to the buffer stays good across set-ups.
        ASSERT_EQ(cal.SetUpScan(0.5, 1.0, 8.0, 2.0, 2, 100), 0);
        EXPECT_EQ(cal.m_Pic.m_Buffer, buffer);
        EXPECT_EQ(cal.m_Pic.m_PicData, PIC_GRAY);
    }
}

// The length is computed in 64 bits and logged before it is checked: 2 * (2147483632 + 6002400) =
// 4306972064 is more than a 32-bit int holds. The set-up then ends with -11, before allocating or
// sending a window.
TEST_F(AreaScanTest, APictureBeyondThe32BitMembersGivesMinus11)
{
    SetBE32(0xC1, 24, 0x7FFFFFF0u);
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.SetUpScan(0, 0, 8, 2, 3, 100), -11);
    const int64_t length = 2 * (int64_t{0x7FFFFFF0} + 3 * 100 * int64_t{20008});
    EXPECT_TRUE(Logged("m_Pic.m_iLength = " + std::to_string(length)));
    EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
    EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
}

// Type 7 stands for the values without a kind of their own; they fall back to PIC_BW as type 1
// does.
TEST_F(AreaScanTest, PictureDataKindByWindowType)
{
    const std::pair<int, int> cases[] = {{1, PIC_BW}, {2, PIC_GRAY}, {3, PIC_RGB}, {4, PIC_RGB48}, {7, PIC_BW}};
    for (const auto& [type, kind] : cases) {
        Calibration cal(&m_s, 0);
        cal.SetUpScan(0, 0, 1, 1, type, 100);
        EXPECT_EQ(cal.m_Pic.m_PicData, kind) << type;
    }
}

// The cases fix an order of precedence. Scanner types 3, 8 and 9 give 0 even for a background
// scan, and window type 1 gives 0 with threshold 127. Otherwise a background scan gives 255, ahead
// of the hardware rule. Hardware 1 then takes m_iScanLevel from generation 7 on and 100 below it;
// other hardware gets 25 in colour and 20 in grey.
TEST_F(AreaScanTest, LevelByteAndThresholdOfTheWindow)
{
    struct Case {
        const char* name;
        bool colour;
        unsigned hardware;
        int generation;
        int scanLevel;
        bool blackWhite;
        int scannerType;
        int windowType;
        int level;
        int threshold;
    };
    const Case cases[] = {
        {"colour", true, 4, 6, 100, true, 2, 3, 25, 0},
        {"grey", false, 4, 6, 100, true, 2, 2, 20, 0},
        {"hardware 1", true, 1, 6, 40, true, 2, 3, 100, 0},
        {"hardware 1 generation 7", true, 1, 7, 40, true, 2, 3, 40, 0},
        {"hardware 1 generation 9 level 100", true, 1, 9, 100, true, 2, 2, 100, 0},
        {"generation 7 without hardware 1", true, 4, 7, 40, true, 2, 3, 25, 0},
        {"background scan", true, 4, 6, 100, false, 2, 3, 255, 0},
        {"background scan hardware 1", false, 1, 8, 30, false, 2, 2, 255, 0},
        {"black and white", true, 1, 8, 30, true, 2, 1, 0, 127},
        {"black and white grey scanner", false, 4, 6, 100, false, 2, 1, 0, 127},
        {"type 3", true, 4, 6, 100, true, 3, 3, 0, 0},
        {"type 8", true, 4, 6, 100, false, 8, 3, 0, 0},
        {"type 9", false, 1, 7, 40, true, 9, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SetColour(c.colour);
        SetGeneration(c.generation);
        SetType(c.scannerType);
        // m_s outlives the single case, so its stored pages are dropped; otherwise the values of
        // the previous case could still be used.
        m_s.ClearInquiryPages();
        m_scanner.hardwareType = c.hardware;
        m_scanner.commands.clear();
        Calibration cal(&m_s, 0);
        cal.m_iScanLevel = c.scanLevel;
        cal.m_bAreaScanBlackWhite = c.blackWhite;
        ASSERT_EQ(cal.SetUpScan(0.25, 0.5, 2.0, 1.0, c.windowType, 100), 0) << c.name;
        const Command* window = LastWindow();
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_EQ(window->data[68], c.level) << c.name;
        if (c.windowType == 1) {
            EXPECT_EQ(window->data[31], c.threshold) << c.name;
        }
        // x, y, width and length in 1/1200 inch.
        auto be32 = [&](int at) {
            return int(window->data[at]) << 24 | int(window->data[at + 1]) << 16 | int(window->data[at + 2]) << 8 |
                   int(window->data[at + 3]);
        };
        // The third and fourth arguments in inches times 1200: 2.0 gives 2400 and 1.0 gives 1200.
        EXPECT_EQ(be32(22), 2400) << c.name;
        EXPECT_EQ(be32(26), 1200) << c.name;
        // This is V, the 1000 the rig puts into page 0xC1 at byte 24.
        EXPECT_EQ(be32(56), 1000) << c.name;
        EXPECT_EQ(be32(52), 1000) << c.name;
    }
}

// Colour windows are preceded by a write to buffer 7 that makes the scanner pass colours through
// unchanged; a grey window sends no such write.
TEST_F(AreaScanTest, RgbWindowsGetTheIdentityMatrixOfType0)
{
    for (int type : {2, 3, 4}) {
        m_scanner.commands.clear();
        Calibration cal(&m_s, 0);
        ASSERT_EQ(cal.SetUpScan(0, 0, 1, 1, type, 100), 0);
        const auto writes = m_scanner.Of("writebuffer");
        const auto matrix = std::find_if(writes.begin(), writes.end(), [](const Command& w) { return w.b == 7; });
        if (type == 2) {
            EXPECT_EQ(matrix, writes.end());
            continue;
        }
        ASSERT_NE(matrix, writes.end()) << type;
        EXPECT_EQ(matrix->offset, 0);
        // Nine entries of two bytes each, low byte first, so the diagonal ones sit at bytes 0, 8
        // and 16.
        const Bytes identity = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        EXPECT_EQ(matrix->data, identity) << type;
    }
}

// Of the modes tried, only 2 scans with identifier 0x00; the others use 0xE0. The identifier is
// the first data byte of the scan command.
TEST_F(AreaScanTest, WindowIdentifierByScanMode)
{
    for (int mode : {0, 1, 2, 3}) {
        m_scanner.commands.clear();
        Calibration cal(&m_s, 0);
        cal.m_iScanMode = mode;
        ASSERT_EQ(cal.SetUpScan(0, 0, 1, 1, 3, 100), 0);
        const auto scans = m_scanner.Of("scan");
        ASSERT_EQ(scans.size(), 1u);
        ASSERT_FALSE(scans[0].data.empty());
        EXPECT_EQ(scans[0].data[0], mode == 2 ? 0x00 : 0xE0) << mode;
    }
}

// A background scan moves to -600 where a black/white scan goes to 0; the 2 selects absolute
// positioning.
TEST_F(AreaScanTest, BackgroundScanPositionsThePaperAbsolutelyAtMinus600)
{
    Calibration cal(&m_s, 0);
    cal.m_bAreaScanBlackWhite = false;
    ASSERT_EQ(cal.SetUpScan(0, 0, 1, 1, 2, 100), 0);
    const auto moves = m_scanner.Of("objpos");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].a, 2);
    EXPECT_EQ(moves[0].b, -600);
}

// The area windows count from the sheet's start on every scanner type, the
// contact sensor types 7 and 8 included: the sheet goes to absolute position 0
// after the window and before the scan command.
TEST_F(AreaScanTest, AreaScanBringsTheSheetToTheWindowOnEveryType)
{
    for (int type : {2, 3, 7, 8}) {
        SetType(type);
        m_s.ClearInquiryPages();
        m_scanner.commands.clear();
        Calibration cal(&m_s, 0);
        // The window starts at 8.0 inches, yet the move expected below is to 0: the offset travels
        // in the window, not in the sheet position.
        ASSERT_EQ(cal.SetUpScan(0, 8.0, 1, 8.0, 3, 100), 0) << type;
        // Indexes into the command list, -1 meaning not seen. The first objpos counts, so a later
        // move cannot hide a wrong first one, and a missing scan command fails the last
        // comparison.
        int window = -1, move = -1, scan = -1;
        for (int i = 0; i < static_cast<int>(m_scanner.commands.size()); ++i) {
            const Command& c = m_scanner.commands[static_cast<size_t>(i)];
            if (c.op == "setwindow")
                window = i;
            else if (c.op == "objpos" && move < 0)
                move = i;
            else if (c.op == "scan")
                scan = i;
        }
        ASSERT_GE(move, 0) << type;
        EXPECT_EQ(m_scanner.commands[static_cast<size_t>(move)].a, 2) << type;
        EXPECT_EQ(m_scanner.commands[static_cast<size_t>(move)].b, 0) << type;
        EXPECT_LT(window, move) << type;
        EXPECT_LT(move, scan) << type;
    }
}

// Each case lets one step fail, and the scan count shows how far the set-up got. A failed gamma
// returns the send result itself, while a refused window or scan command returns the sense code in
// lastAsc.
TEST_F(AreaScanTest, FailuresOfGammaWindowAndScanCommand)
{
    struct Case {
        const char* name;
        int sendResult;
        int setWindowResult;
        int scanResult;
        int expected;
        const char* line;
        size_t scans;
    };
    const Case cases[] = {
        {"gamma", 0x2600, 0, 0, 0x2600, "CPCAidedBasicCalibration::Error Set Gamma", 0},
        {"window refused", 0, 2, 0, 0x2400, "CPCAidedBasicCalibration::Error Set Window", 0},
        {"scan command", 0, 0, 2, 0x2400, "CPCAidedBasicCalibration::Error Send Scan Command", 1},
    };
    for (const Case& c : cases) {
        m_scanner.commands.clear();
        m_scanner.sendResult = c.sendResult;
        m_scanner.setWindowResult = c.setWindowResult;
        m_scanner.scanResult = c.scanResult;
        m_scanner.lastAsc = 0x2400;
        Calibration cal(&m_s, 0);
        EXPECT_EQ(cal.SetUpScan(0, 0, 1, 1, 3, 100), c.expected) << c.name;
        EXPECT_TRUE(Logged(c.line)) << c.name;
        EXPECT_EQ(m_scanner.Count("scan"), c.scans) << c.name;
    }
}

// Sense 0x3B09 at the scan command starts the whole set-up again, hence two windows as well as two
// scans. The permission to repeat must be back afterwards, or a later set-up would lose its one
// retry.
TEST_F(AreaScanTest, EndOfMediumAtTheScanCommandRepeatsTheSetUpOnce)
{
    m_scanner.lastAsc = 0x3B09;
    m_scanner.scanAnswers = {2, 0};
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.SetUpScan(0, 0, 1, 1, 3, 100), 0);
    EXPECT_EQ(m_scanner.Count("scan"), 2u);
    EXPECT_EQ(m_scanner.Count("setwindow"), 2u);
    EXPECT_TRUE(Logged("CPCAidedBasicCalibration:: Stop scan and call SetUpScan again"));
    EXPECT_TRUE(SetUpScanRepeatAllowed());
}

// The repeat is limited to one level: the third answer, 0, is never fetched, and the caller gets
// the code made from 1199 instead of the raw sense value.
TEST_F(AreaScanTest, ASecondEndOfMediumWithinTheRepetitionIsReturned)
{
    m_scanner.lastAsc = 0x3B09;
    m_scanner.scanAnswers = {2, 2, 0};
    Calibration cal(&m_s, 0);
    const int result = cal.SetUpScan(0, 0, 1, 1, 3, 100);
    EXPECT_EQ(result, static_cast<int>(ToQlnResult(1199)));
    EXPECT_EQ(m_scanner.Count("scan"), 2u);
    EXPECT_TRUE(SetUpScanRepeatAllowed());
    // The next set-up may repeat again.
    m_scanner.scanAnswers = {2, 0};
    EXPECT_EQ(cal.SetUpScan(0, 0, 1, 1, 3, 100), 0);
}

}  // namespace
}  // namespace basiccaltest
