// The light level calibration on the scripted stand-in library: the target,
// the level rules, the final write and its order, the panchromatic levels,
// the saturation check and the cancel.
#include <gtest/gtest.h>

#include "LightRig.h"
#include "cis/LightLevelCalibration.h"
#include "errors/ErrorTables.h"

namespace cislighttest {
namespace {

// Turns an error number into the int result code that the calibration reports. The codes spelled
// out in the case tables below carry the number in their low 16 bits: 1091 is 0x443, as in
// 0x82370443, and 1051 is 0x41B, as in 0x8437041B.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Fixture that drives the calibration pass by pass without a real scan. Start initializes it,
// Measure feeds it one pass of chosen channel averages, and the tests then read the levels from
// its members and the writes from the scripted scanner.
class LightLevelTest : public LightRig {
protected:
    void SetUp() override
    {
        // The rig comes up first because the scan object is built on its m_s; TearDown releases
        // the scan before the rig for the same reason.
        LightRig::SetUp();
        m_scan = std::make_unique<CContScan>(&m_s);
    }
    void TearDown() override
    {
        m_scan.reset();
        LightRig::TearDown();
    }
    // Levels of a started calibration (200, ten single steps).
    void Start(CLightLevelCalibration& cal)
    {
        ASSERT_EQ(cal.Initialize(m_scan.get()), 0);
        // Drops the commands that Initialize sent, so that the write checks see just what the
        // passes under test produce.
        m_scanner.commands.clear();
    }
    // Runs one pass: every pixel of a camera's channel gets the same value, so the measured
    // average is that value exactly. MeasureAverages also decides the new levels, writes them and
    // sets m_bDone and m_iResult.
    void Measure(CLightLevelCalibration& cal, const std::function<int(int, int)>& average)
    {
        FillScan(*m_scan, [&](int c, int k, int) { return average(c, k); });
        cal.MeasureAverages(m_scan.get());
    }
    // A picture of two cameras of 100 pixels whose lines come from the reads.
    void PictureFromReads(bool colour)
    {
        CPicture& pic = m_scan->m_Pic;
        pic.m_PicData = colour ? PIC_RGB : PIC_GRAY;
        pic.Alloc(colour ? 600 : 200);
        pic.m_iWidth = 200;
        // Bytes per camera in a line: 100 pixels take 300 bytes in colour and 100 in grey. The
        // unused six cameras get 0, so that the two halves add up to the allocated line of 600 or
        // 200 bytes.
        pic.m_BiC[0] = pic.m_BiC[1] = colour ? 300 : 100;
        for (int i = 2; i < 8; ++i)
            pic.m_BiC[i] = 0;
        m_scan->AllocateLineBuffers(200);
    }
    std::unique_ptr<CContScan> m_scan;
};

// One pass from level 200; the rows are cameras, the columns channels. The target is compared just
// when the expected result is 0.
struct FirstPassCase {
    const char* name;
    int average[2][3];
    double target;
    int levels[2][3];
    int result;
};

class FirstPass : public LightLevelTest, public ::testing::WithParamInterface<FirstPassCase> {};

TEST_P(FirstPass, FixesTheTargetAndMovesTheLevels)
{
    const FirstPassCase& t = GetParam();
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    // In darkestSetsTarget the lowest average, 100, becomes the target; that channel stays at 200
    // and the brighter ones drop by ten to 190. In allAbove150 the lowest is 151, the target is
    // held to 150, and so even that channel drops.
    Measure(cal, [&](int c, int k) { return t.average[c][k]; });
    EXPECT_EQ(cal.m_iResult, t.result);
    if (t.result == 0) {
        EXPECT_DOUBLE_EQ(cal.m_dTarget[0], t.target);
        EXPECT_DOUBLE_EQ(cal.m_dTarget[1], t.target);
    }
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cal.m_iLightLevel[c][k], t.levels[c][k]) << c << " " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPass,
    ::testing::Values(
        // the darkest channel of all cameras sets the target and keeps its level
        FirstPassCase{"darkestSetsTarget", {{100, 160, 130}, {150, 150, 150}}, 100, {{200, 190, 190}, {190, 190, 190}}, 0},
        FirstPassCase{"allAbove150", {{180, 170, 160}, {151, 200, 255}}, 150, {{190, 190, 190}, {190, 190, 190}}, 0},
        // too dark: error 1091, camera 1 failed, nothing changed
        FirstPassCase{"tooDark", {{100, 100, 100}, {100, 63, 100}}, 0, {{200, 200, 200}, {200, 200, 200}},
                      static_cast<int>(0x82370443u)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightLevelTest, TooDarkMarksTheCameraFailed)
{
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    // One dark channel is enough to fail the pass, but the failure mark goes to its own camera
    // alone.
    Measure(cal, [](int c, int k) { return c == 1 && k == 1 ? 63 : 100; });
    EXPECT_EQ(cal.m_iResult, Code(1091));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
}

TEST_F(LightLevelTest, LevelsComeDownByTenThenUpBySingleStepsNeverBeyond200)
{
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    // Camera 0 red sets the target of 100; camera 0 green is too bright for
    // two passes, then below the target for good; camera 1 is always below.
    int pass = 0;
    std::vector<int> green;
    std::vector<int> camera1;
    // The bound of 20 keeps a calibration that never finishes from hanging the test; the expected
    // run takes 13 passes.
    for (; pass < 20; ++pass) {
        Measure(cal, [&](int c, int k) {
            if (c == 0)
                return k == 1 ? (pass < 2 ? 130 : 90) : 100;
            return pass == 0 ? 100 : 95;
        });
        ASSERT_EQ(cal.m_iResult, 0);
        green.push_back(cal.m_iLightLevel[0][1]);
        camera1.push_back(cal.m_iLightLevel[1][0]);
        if (cal.m_bDone)
            break;
    }
    // Two passes at 130 give 190 and 180. From the third pass on the average is 90, below the
    // target of 100 fixed in the first pass, so ten single steps lead from 181 to 190. The last
    // 190 is the pass that finds no steps left and ends the loop.
    const std::vector<int> greenExpected{190, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 190};
    EXPECT_EQ(green, greenExpected);
    // Camera 1 reached at once: single steps from pass 2 on, never beyond 200.
    for (int v : camera1)
        EXPECT_EQ(v, 200);
    EXPECT_EQ(cal.m_iFineSteps[0][1], 0);
    EXPECT_TRUE(cal.m_bDone);
}

TEST_F(LightLevelTest, PassWithoutChangesWritesTheFinalLevels)
{
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    // With all averages equal, the target is 100 and no channel has to move, so the first pass is
    // already the last.
    Measure(cal, [](int, int) { return 100; });
    ASSERT_TRUE(cal.m_bDone);
    EXPECT_EQ(cal.m_iResult, 0);
    const std::vector<std::pair<int, int>> full{{27, 0}, {24, 1}, {25, 1}};
    EXPECT_EQ(LightWrites(), full);
    // The record for buffer 24 has 8 bytes per camera: three 16-bit levels, high byte first, then
    // two bytes that must survive the write. Byte 1 is thus the low byte of camera 0's first
    // level.
    const Bytes record = WritesTo(24).at(0).data;
    EXPECT_EQ(record[1], 200);
    EXPECT_EQ(record[6], 0xAB);  // the last two bytes as read
    EXPECT_EQ(record[7], 0xCD);
}

TEST_F(LightLevelTest, LoopWritesGoToBuffer27WithSelector1)
{
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    Measure(cal, [](int c, int) { return c == 0 ? 100 : 140; });
    ASSERT_FALSE(cal.m_bDone);
    const std::vector<std::pair<int, int>> loop{{27, 1}};
    EXPECT_EQ(LightWrites(), loop);
    // Buffer 27 packs 6 bytes per camera without the two trailing ones, so camera 1 starts at byte
    // 6 and the low byte of its first level is byte 7. Its average of 140 lies above the target of
    // 100, hence 190.
    EXPECT_EQ(WritesTo(27).at(0).data[7], 190);  // camera 1 red
}

TEST_F(LightLevelTest, PanchromaticLevels)
{
    // Sets the low byte of every stored level. Start is not called here, so the values sent have
    // to come from this stored record.
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k)
            m_stored[static_cast<size_t>(8 * c + 2 * k + 1)] = 150;
    CLightLevelCalibration cal(&m_s);
    EXPECT_EQ(cal.Send_PanChromatic_ValuesToScanner(m_scan.get()), 0);
    const Bytes block = WritesTo(25).at(0).data;
    EXPECT_EQ(WritesTo(25).at(0).offset, 1);
    // Each channel gets its own share of the stored level: from 150 these are 57, 87 and 5.
    const int expected[3] = {57, 87, 5};
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cislight::BE16At(block.data() + 6 * c + 2 * k), expected[k]);
}

TEST_F(LightLevelTest, LevelsStayWithinAByte)
{
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    // Set after Start, which leaves the levels at 200. A step of ten down from 5 would give -5,
    // which must be held at 0 before it is written as a byte.
    for (auto& row : cal.m_iLightLevel)
        for (int32_t& v : row)
            v = 5;
    Measure(cal, [](int c, int k) { return c == 0 && k == 0 ? 100 : 200; });
    EXPECT_EQ(cal.m_iLightLevel[0][1], 0);
    EXPECT_EQ(WritesTo(27).at(0).data[3], 0);
    // Held at 0 it changes no more: the channel does not keep the loop going.
    Measure(cal, [](int c, int k) { return c == 0 && k == 0 ? 100 : 200; });
    for (int pass = 0; pass < 3 && !cal.m_bDone; ++pass)
        Measure(cal, [](int c, int k) { return c == 0 && k == 0 ? 100 : 200; });
    EXPECT_TRUE(cal.m_bDone);
}

TEST_F(LightLevelTest, CancelRestoresTheSavedLevelsToTheWorkingBlock)
{
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    // The restore depends on levels saved during Initialize.
    ASSERT_TRUE(cal.m_bLevelsSaved);
    CCancel::RequestCancel();
    cal.PollCancel();
    EXPECT_EQ(cal.m_iResult, Code(120));
    EXPECT_TRUE(cal.m_bCancelled);
    EXPECT_TRUE(Logged("CANCEL:: CCancel::IsCancelRequested() detected in CLightLevelCalibration."));
    EXPECT_TRUE(Logged("Restore Actual Light Level Settings"));
    const auto writes = WritesTo(27);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].offset, 0);
    // The restore covers all eight cameras, not just the two in use. It repacks the record from 8
    // bytes per camera to 6, leaving out the last two.
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(writes[0].data[static_cast<size_t>(6 * c + i)], m_stored[static_cast<size_t>(8 * c + i)]);
}

TEST_F(LightLevelTest, SaturationCheckSwitchedOffOnlyLogs)
{
    CLightLevelCalibration cal(&m_s);
    cal.m_bStdDev_Use = false;
    PictureFromReads(true);
    EXPECT_EQ(cal.CheckForSaturatedCalibration(m_scan.get()), 0);
    EXPECT_TRUE(Logged("CLightLevelCalibration::CheckForSaturatedCalibration"));
    // The entry line is a prefix of the DONE line, so this second check is what shows that the
    // method returned early; the read count of 0 confirms it.
    EXPECT_FALSE(Logged("CLightLevelCalibration::CheckForSaturatedCalibration DONE"));
    EXPECT_EQ(m_scanner.Count("read"), 0u);
}

// Twenty samples: each camera (pixels 0-99 camera 0, 100-199 camera 1)
// varies from line to line unless `constant` says it stands at 254.
void QueueSamples(qlntest::ScriptedScanner& scanner, bool colour, const bool (&constant)[2])
{
    // Forty lines are two per sample. The value moves on by 7 modulo 5 per line, so pixel 0 runs
    // 100, 102, 104, 101, 103; it also changes between every second line, so skipped lines cannot
    // make a noisy pixel look constant.
    for (int i = 0; i < 40; ++i) {
        Bytes line;
        for (int p = 0; p < 200; ++p)
            for (int k = 0; k < (colour ? 3 : 1); ++k) {
                const bool noisy = !constant[p < 100 ? 0 : 1];
                line.push_back(static_cast<uint8_t>(noisy ? 100 + (i * 7 + p + k) % 5 : 254));
            }
        scanner.reads[kImageKey].push_back({0, line});
    }
}

// The limit counts channel pixels, not pixels: a constant colour camera has 100 pixels times 3
// channels, 300 in all. That exceeds a limit of 100 and fails, while a limit of exactly 300
// passes.
struct SaturationCase {
    const char* name;
    bool colour;
    bool constant[2];
    int limit;
    int result;
    bool failed[2];
};

class Saturation : public LightLevelTest, public ::testing::WithParamInterface<SaturationCase> {};

TEST_P(Saturation, CountsChannelPixelsWithoutNoise)
{
    const SaturationCase& t = GetParam();
    CLightLevelCalibration cal(&m_s);
    cal.m_iSkipScans = 1;
    cal.m_iStdDevLimit_Count = t.limit;
    PictureFromReads(t.colour);
    QueueSamples(m_scanner, t.colour, t.constant);
    EXPECT_EQ(cal.CheckForSaturatedCalibration(m_scan.get()), t.result);
    EXPECT_EQ(CCamera::GetGlobalCameraFailed(0), t.failed[0]);
    EXPECT_EQ(CCamera::GetGlobalCameraFailed(1), t.failed[1]);
    EXPECT_TRUE(Logged("CLightLevelCalibration::CheckForSaturatedCalibration DONE"));
    if (t.result != 0) {
        EXPECT_TRUE(Logged("ERROR_LIGHT_LEVEL_CALIBRATION_SATURATION_LIMIT_EXCEEDED"));
        EXPECT_TRUE(Logged("m_iStdDevLimit_Count = " + std::to_string(t.limit)));
        EXPECT_TRUE(Logged("iCount = 300"));
        // The failing cases have one failed camera each, so the flag of camera 0 tells which
        // number the log must show.
        EXPECT_TRUE(Logged("iCamera = " + std::string(t.failed[0] ? "0" : "1")));
        // Zero deviation in the three channels, followed by their mean, the constant 254.
        EXPECT_TRUE(Logged("0.00\t0.00\t0.00\t\t254\t254\t254"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Saturation,
    ::testing::Values(
        // camera 1's range (relative to the camera) covers only its own constant pixels
        SaturationCase{"saturatedCamera1", true, {false, true}, 100, static_cast<int>(0x8437041Bu), {false, true}},
        // the failure of a camera stands when a later one passes
        SaturationCase{"saturatedCamera0", true, {true, false}, 100, static_cast<int>(0x8437041Bu), {true, false}},
        SaturationCase{"atTheLimit", true, {false, true}, 300, 0, {false, false}},
        SaturationCase{"noisy", true, {false, false}, 100, 0, {false, false}},
        // a grey picture never fails
        SaturationCase{"grey", false, {false, true}, 100, 0, {false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightLevelTest, CameraRangesBeyondTheLineReadNothingOutsideIt)
{
    // Camera 0's range ends far past the 200-pixel line; camera 1's starts past it and ends before
    // its own start.
    SetRanges({{150, 9000}, {60000, 10}});
    CLightLevelCalibration cal(&m_s);
    Start(cal);
    Measure(cal, [](int c, int) { return c == 0 ? 100 : 120; });
    // camera 0: pixels 150-199 of its line; camera 1: an empty range, average 0
    EXPECT_DOUBLE_EQ(cal.m_dAverage[0][0], 120.0);
    // The 120 above is camera 1's fill value, which pixels 150-199 hold. The empty range yields an
    // average of 0 instead of a division by zero, and that counts as too dark.
    EXPECT_EQ(cal.m_iResult, Code(1091));
}

}  // namespace
}  // namespace cislighttest
