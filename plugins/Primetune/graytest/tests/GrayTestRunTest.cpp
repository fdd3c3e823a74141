// The gray test's run on the scripted stand-in: what the reset prepares and
// removes, the scan windows of the stitch-wire and the stitch area scans,
// the ends of the run, the finish that restores the scanner, and the thread
// entry's running flag.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "GrayTestRig.h"
#include "calport/CalportRecords.h"
#include "colourstitchlens/StitchAreaScan.h"
#include "primetune/GrayTestThread.h"

namespace graytesttest {
namespace {

// Drives the gray test's reset, scan, finish and thread entries against the scripted scanner, and
// judges them by the commands sent, the log lines and the picture files left in the folder. Reset
// comes first because it makes the results blocks and the settings that the scan works from. Most
// tests then empty the command list, so that what they count belongs to the step they look at.
// Inquiry page values take effect only after a reattach, so a test writes the pages first and
// reattaches before it runs the step.
constexpr int kAdjustType = 0xFF;

class GrayTestRunTest : public GrayTestRig {
protected:
    void Touch(const std::string& name) { std::ofstream(m_folder + name) << "x"; }
    // Compared as a whole set, so one check catches both a file that should be gone and a file
    // that should have stayed, whatever order the folder lists them in.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_folder))
            names.insert(e.path().filename().string());
        return names;
    }
    // The adjustment commands in order (their 32-bit types).
    std::vector<uint32_t> Adjustments() const
    {
        std::vector<uint32_t> out;
        // Only a four-byte payload counts as an adjustment, which keeps BE32 within the data.
        // Bytes 00 00 00 03 give 3.
        for (const Command& c : m_scanner.commands)
            if (c.op == "send" && c.a == kAdjustType && c.b == 0 && c.data.size() == 4)
                out.push_back(BE32(c.data, 0));
        return out;
    }
    // Window positions are big-endian counts of 1/1200 inch, so 2400 reads as 2.0. The tests use
    // offset 14 for x, 18 for y, 22 for the width and 26 for the length.
    static double Inch(const Bytes& window, size_t at) { return BE32(window, at) / 1200.0; }
};

TEST_F(GrayTestRunTest, ResetRemovesExactlyTheOldPicturesOfItsList)
{
    const std::set<std::string> listed = {
        "GrayTest_0_StitchWires.tif",       "GrayTest_2_StitchWires.tif",
        "GrayTest_StitchArea_AB_RGB.tif",   "GrayTest_StitchArea_AB_Gray.tif",
        "GrayTest_0_StitchArea_AB_RGB.tif", "GrayTest_2_StitchArea_GH_Gray.tif",
        "GrayTest_1_StitchArea_CD_RGB.tif",
    };
    // These are near misses of the removed names: the wire picture without an index, index 3 after
    // the last one, a longer ending, and pair BC without an index.
    const std::set<std::string> kept = {
        "GrayTest_StitchWires.tif",  "GrayTest_0_StitchArea_AB_RGB_NoDust.tif", "GrayTest_StitchArea_BC_RGB.tif",
        "GrayTest_3_StitchWires.tif", "Other.tif",
    };
    for (const auto& n : listed)
        Touch(n);
    for (const auto& n : kept)
        Touch(n);
    m_test.Reset();
    EXPECT_EQ(m_test.m_iError, QLN_GRAY_TEST_NO_ERROR);
    EXPECT_EQ(Files(), kept);
}

TEST_F(GrayTestRunTest, ResetSetsTheStoredValuesAndUnityMatricesAndOneBlockPerMode)
{
    struct Case {
        int type;
        bool verifyOnly;
        bool onlyPhysical;
        int modeBits;
        int blocks;
    };
    // Types 7 and 8 get one block per set mode bit: 0x07 gives 3 and 0x03 gives 2. Type 2 keeps
    // one block in spite of 0x07, and so does type 7 when only the physical resolution is scanned.
    const Case cases[] = {
        {2, false, false, 0x07, 1}, {2, true, false, 0x07, 1}, {7, false, false, 0x07, 3},
        {8, true, false, 0x03, 2},  {7, false, true, 0x07, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " verify " << c.verifyOnly);
        // Written before SetType, whose reattach makes the scanner object read the pages again.
        Page(0xC1, 125) = static_cast<uint8_t>(c.modeBits);
        SetType(c.type, 2);
        m_scanner.commands.clear();
        CGrayTest test;
        test.m_pScanner = &m_s;
        test.m_bVerifyOnly = c.verifyOnly;
        test.m_bUseMode_OnlyScanPhysicalDPI = c.onlyPhysical;
        test.Reset();
        EXPECT_EQ(test.m_bCalibrate, !c.verifyOnly);
        EXPECT_EQ(test.m_iModeCount, c.blocks);
        EXPECT_EQ(test.m_iModeIndex, 0);
        ASSERT_NE(test.m_pModeResults, nullptr);
        // -1 marks a value not yet measured. Stitch area 6 is the last of the seven that eight
        // cameras can have, so the blocks must be initialised to their far end.
        for (int b = 0; b < c.blocks; ++b)
            EXPECT_EQ(test.m_pModeResults[b].At(1, 4, 6).gray, -1.0);
        // Buffer 61 is written once for type 2, with first byte 1 when only verifying and 0 when
        // calibrating. Types 7 and 8 must not write it at all.
        const auto stored = Writes(61);
        if (c.type == 7 || c.type == 8) {
            EXPECT_TRUE(stored.empty());
        } else {
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(stored[0].data[0], c.verifyOnly ? 1 : 0);
        }
        // Both matrices read, then written as unity.
        const auto matrices = Writes(7);
        ASSERT_EQ(matrices.size(), 2u);
        for (const Command& m : matrices)
            for (int i = 0; i < 9; ++i) {
                // Entries are signed 16-bit big-endian numbers in which 256 means 1.0. The indexes
                // divisible by 4, which are 0, 4 and 8, form the diagonal of the 3 x 3 matrix.
                const int value = static_cast<int16_t>(m.data[2 * i] << 8 | m.data[2 * i + 1]);
                EXPECT_EQ(value, i % 4 == 0 ? 256 : 0) << i;
            }
    }
    EXPECT_TRUE(Logged("Set Unity Matrix"));
}

TEST_F(GrayTestRunTest, OneCameraScansNoStitchAreaButTheOriginOfEachPass)
{
    SetType(2, 1, true);
    m_test.Reset();
    // Drops the commands of Reset, so that the windows counted below come from Scan alone.
    m_scanner.commands.clear();
    EXPECT_TRUE(m_test.Scan());
    EXPECT_EQ(m_test.m_iError, QLN_GRAY_TEST_NO_ERROR);
    // The stitch-wire scan and one 2 x 1 inch scan at the origin per pass.
    const auto windows = Windows();
    ASSERT_EQ(windows.size(), 3u);
    // Window 0 is the stitch-wire scan, so the origin scans of the two passes start at index 1.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_NEAR(Inch(windows[i].data, 14), 0.0, 0.01);
        EXPECT_NEAR(Inch(windows[i].data, 22), 2.0, 0.01);
        EXPECT_NEAR(Inch(windows[i].data, 26), 1.0, 0.01);
    }
    EXPECT_TRUE(Logged("Gray scan done"));
}

TEST_F(GrayTestRunTest, AStitchSpaceLeftOfHalfTheWindowEndsWithCode4BeforeItsScan)
{
    // At 100 dpi a stitch space of 50 pixels lies at 0.5 inch. Less half of the 2 inch window, x
    // would be -0.5, and the run must stop before it sends such a window.
    m_test.Reset();
    // Found by an earlier scan: the stitch-wire scan is not repeated.
    m_test.m_iStitchSpace[0] = 50;
    m_scanner.commands.clear();
    EXPECT_FALSE(m_test.Scan());
    EXPECT_EQ(m_test.m_iError, QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES);
    EXPECT_TRUE(Logged("QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES : dX < 0"));
    // Only the origin scan of the first pass.
    EXPECT_EQ(Windows().size(), 1u);
}

// The stitch area windows: x from the stitch space less half the width
// (2 inches, 6 from generation 7), y 14 and length 6 while calibrating,
// else 9 and 11.
TEST_F(GrayTestRunTest, StitchAreaWindowsFollowTheModeAndTheGeneration)
{
    struct Case {
        bool verifyOnly;
        int generation;
        double x, width, y, length;
    };
    const Case cases[] = {
        {false, 6, 4.0, 2.0, 14.0, 6.0},
        {true, 6, 4.0, 2.0, 9.0, 11.0},
        {false, 7, 2.0, 6.0, 14.0, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "verify " << c.verifyOnly << " generation " << c.generation);
        SetBE32(0xC0, 60, static_cast<uint32_t>(c.generation));
        Reattach();
        CGrayTest test;
        test.m_pScanner = &m_s;
        test.m_bVerifyOnly = c.verifyOnly;
        test.Reset();
        // 500 pixels at 100 dpi are 5 inches. Half of a 2 inch window before that is x 4.0, and
        // half of a 6 inch window is x 2.0.
        test.m_iStitchSpace[0] = 500;
        m_scanner.commands.clear();
        // The empty strip fails its analysis; the window was sent before.
        EXPECT_FALSE(test.Scan());
        const auto windows = Windows();
        // The first window is the origin scan of the pass, the second the stitch area under test.
        ASSERT_EQ(windows.size(), 2u);
        const Bytes& w = windows[1].data;
        EXPECT_NEAR(Inch(w, 14), c.x, 0.01);
        EXPECT_NEAR(Inch(w, 22), c.width, 0.01);
        EXPECT_NEAR(Inch(w, 18), c.y, 0.01);
        EXPECT_NEAR(Inch(w, 26), c.length, 0.01);
    }
}

TEST_F(GrayTestRunTest, TheStitchWireStripIsLongEnoughForThreeBlocks)
{
    struct Case {
        bool colour;
        int block;
        double length;
    };
    // R 100, W 36 inches: B x 3 x 1.1 / (100 x 36 x 100).
    const Case cases[] = {
        {true, 1 << 20, (1 << 20) * 3 * 1.1 / 360000.0},
        {false, 1 << 20, (1 << 20) * 1.1 / 360000.0},
        {true, 1000, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        SetBE32(0xC1, 24, static_cast<uint32_t>(c.block));
        SetType(2, 2, c.colour);
        m_test.Reset();
        // -1 stands for a space not yet found, which makes the stitch-wire scan run and puts its
        // window first in every case.
        m_test.m_iStitchSpace[0] = -1;
        m_scanner.commands.clear();
        // The result is left unchecked, since only the window sent before any analysis matters
        // here.
        m_test.Scan();
        const auto windows = Windows();
        ASSERT_FALSE(windows.empty());
        EXPECT_NEAR(Inch(windows[0].data, 26), c.length, 0.01);
        EXPECT_NEAR(Inch(windows[0].data, 18), 0.0, 0.01);
        EXPECT_NEAR(Inch(windows[0].data, 22), 36.0, 0.01);
    }
}

TEST_F(GrayTestRunTest, Type8At600DpiScansItsStitchAreasAt406)
{
    SetType(8, 2, true);
    SetBE32(0xC3, 8, 600);
    // SetType has already reattached, so the resolution written after it needs a second reattach
    // to be seen.
    Reattach();
    m_test.Reset();
    m_test.Scan();
    EXPECT_EQ(m_test.m_pStitchAreaScan->m_iDpi, 406);
    // The band is 2 inches wide at the lowered resolution: 2 x 406 = 812 pixels.
    EXPECT_EQ(m_test.m_pStitchAreaScan->m_iBandWidth, 812);
    EXPECT_DOUBLE_EQ(m_test.m_pStitchAreaScan->m_dWindowY, 14.0);
    EXPECT_DOUBLE_EQ(m_test.m_pStitchAreaScan->m_dWindowHeight, 6.0);
    EXPECT_FALSE(m_test.m_pStitchAreaScan->m_bReloadPaper);
    EXPECT_TRUE(Logged("Pre SAS scan"));
    EXPECT_TRUE(Logged("Post SAS scan"));
}

TEST_F(GrayTestRunTest, NoPictureFileIsWrittenWithTheNoPicturesFlag)
{
    // A gray scanner whose every scan delivers ten lines of paper across
    // its two cameras of 1800 pixels each.
    SetType(2, 2, false);
    m_scanner.lastRead[kWindowPixelsKey] = {0, Bytes{0x07, 0x08, 0x07, 0x08}};
    // Refills the read queue at every scan command. Filled once, it would leave nothing for the
    // scans after the first. The second answer, with result 2, ends the data.
    m_scanner.onCommand = [this](const Command& c) {
        if (c.op == "scan") {
            m_scanner.reads[0] = std::deque<Answer>{Answer{0, Bytes(3600 * 10, 200)}, Answer{2, {}}};
            m_scanner.lastRead[0] = {2, {}};
            m_scanner.lastAsc = 0x3B09;
        }
    };
    for (bool noPictures : {true, false}) {
        SCOPED_TRACE(noPictures);
        // Reset leaves GrayTest_StitchWires.tif in place, so the folder is emptied by hand to keep
        // one round's pictures out of the next.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_test.m_bNoPictureFiles = noPictures;
        m_test.Reset();
        m_test.m_iStitchSpace[0] = -1;
        // The paper strip has no black area.
        EXPECT_FALSE(m_test.Scan());
        // Even paper shows no wires, and the space found is then the 1800 pixels of the first
        // camera.
        EXPECT_EQ(m_test.m_iStitchSpace[0], 1800);
        if (noPictures)
            EXPECT_TRUE(Files().empty());
        else
            EXPECT_EQ(Files(), (std::set<std::string>{"GrayTest_StitchWires.tif", "GrayTest_0_StitchArea_AB_Gray.tif"}));
    }
}

TEST_F(GrayTestRunTest, AFailedAdjustmentEndsWithCode4AndFinishStillRestores)
{
    m_test.Reset();
    // Set after Reset, so that the refusal strikes the adjustment inside DoTest_Impl.
    m_scanner.sendResult = 2;
    m_scanner.lastAsc = 0x4400;
    EXPECT_FALSE(m_test.DoTest_Impl());
    EXPECT_EQ(m_test.m_iError, QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES);
    EXPECT_TRUE(Logged("Adjust failed"));
    EXPECT_TRUE(Logged("QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES"));
    // Sends are still refused during Finish. The check is that the matrices and the adjustment are
    // sent all the same, not that they succeed.
    m_scanner.commands.clear();
    m_test.Finish();
    // Both remembered matrices written back, then the adjustment.
    EXPECT_EQ(Writes(7).size(), 2u);
    EXPECT_EQ(Adjustments(), std::vector<uint32_t>{3});
}

TEST_F(GrayTestRunTest, FinishRestoresTheMatricesAndChoosesTheAdjustment)
{
    // The scanner's matrices before the test.
    Bytes before(54);
    // The bytes rise from 1 to 160 without wrapping, so no two stretches of the buffer are equal
    // and each remembered matrix can be told from the other and from zero.
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<uint8_t>(i * 3 + 1);
    m_scanner.buffers[7] = before;
    m_scanner.buffers[4] = before;
    for (bool noFinalAdjust : {false, true}) {
        SCOPED_TRACE(noFinalAdjust);
        m_test.m_bNoFinalAdjust = noFinalAdjust;
        m_test.Reset();
        // Reset writes two unity matrices to buffer 7 as well, and they would be counted as
        // restored ones if the list were not emptied here.
        m_scanner.commands.clear();
        m_test.Finish();
        const auto restored = Writes(7);
        ASSERT_EQ(restored.size(), 2u);
        EXPECT_NE(restored[0].data, restored[1].data);
        for (const Command& c : restored)
            EXPECT_NE(c.data, Bytes(c.data.size(), 0));
        // 0xFFFFFFFF is -1 as a 32-bit number. The flag changes which adjustment is sent; one is
        // sent in both cases.
        EXPECT_EQ(Adjustments(), std::vector<uint32_t>{noFinalAdjust ? 0xFFFFFFFFu : 3u});
    }
}

TEST_F(GrayTestRunTest, TheThreadClearsTheRunningFlagAfterFinish)
{
    ScannerThreadParameter parameter;
    parameter.handle = 100;
    parameter.scanner = &m_s;
    parameter.object = &m_test;
    // The flag is set before the thread starts, as the entry only has to clear it.
    CScanner::MarkThreadRunning(parameter);
    std::atomic<bool> runningAtFinish{false};
    // Called from the worker when Finish sends adjustment 3, so it samples the flag while Finish
    // is still at work. The result is atomic because the worker writes it and the test thread
    // reads it.
    m_scanner.onCommand = [&](const Command& c) {
        if (c.op == "send" && c.a == kAdjustType && c.data.size() == 4 && BE32(c.data, 0) == 3)
            runningAtFinish = CScanner::IsThreadRunning(parameter);
    };
    std::thread worker(GrayTestThread, &parameter);
    worker.join();
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    m_scanner.onCommand = nullptr;
    EXPECT_TRUE(runningAtFinish);
    EXPECT_FALSE(CScanner::IsThreadRunning(parameter));
    EXPECT_TRUE(Logged("CGrayTest::DoTest_Impl"));
    EXPECT_TRUE(Logged("Gray Test Log Error::"));
}

TEST_F(GrayTestRunTest, TheStepEntriesClearTheFlagToo)
{
    for (auto entry : {GrayTestThread_Reset, GrayTestThread_DoTest, GrayTestThread_Finish}) {
        ScannerThreadParameter parameter;
        // Only the object is set: the three step entries are run here without a scanner or a
        // handle in the parameter.
        parameter.object = &m_test;
        CScanner::MarkThreadRunning(parameter);
        std::thread worker(entry, &parameter);
        worker.join();
        EXPECT_FALSE(CScanner::IsThreadRunning(parameter));
    }
    // Without a test object the entry only ends.
    ScannerThreadParameter empty;
    CScanner::MarkThreadRunning(empty);
    // Called directly on the test thread, as there is no work to wait for. It must still return 0
    // and clear the flag, or a caller waiting on the flag would never go on.
    EXPECT_EQ(GrayTestThread(&empty), 0);
    EXPECT_FALSE(CScanner::IsThreadRunning(empty));
}

}  // namespace
}  // namespace graytesttest
