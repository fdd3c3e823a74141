// The binary search of CCisBinGainOffsetCalibration: its measurements and
// steps on prepared line buffers, its log tables, and whole runs over the
// scripted stand-in (window failure, cancel, step limit).
#include <gtest/gtest.h>

#include "CisRig.h"
#include "PaperWaitStops.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "errors/ErrorTables.h"

namespace cistest {
namespace {

using Bin = CCisBinGainOffsetCalibration;

// Works on single measurements without a scan: Make builds a calibration ready for its first
// offset step, the fill helpers write its line buffers, and MeasureAverages is called directly.
class CisBin : public CisTest {
protected:
    void SetUp() override
    {
        // The base fixture must be set up first, as the pixel ranges are then added to its
        // scripted scanner.
        CisTest::SetUp();
        // Camera pixel ranges (buffer 146): pixels 0-19 of each camera.
        m_scanner.buffers[146] = {0, 0, 0, 20, 0, 0, 0, 20};
    }

    // Skips the initialisation and sets by hand what a measurement relies on: picture layout, line
    // buffers, camera ranges, gain and offset table, phase and steps.
    std::unique_ptr<Bin> Make()
    {
        auto cal = std::make_unique<Bin>(&m_s);
        CPicture& pic = cal->m_ContScan.m_Pic;
        pic.m_PicData = PIC_RGB;
        pic.m_BiC[0] = pic.m_BiC[1] = 3 * kCameraPixels;
        pic.m_BiC[2] = pic.m_BiC[3] = 0;
        pic.m_iWidth = kWidth;
        // The fill helpers write through these buffers, so they have to exist before a test calls
        // Fill or FillMean.
        cal->m_ContScan.AllocateLineBuffers(kWidth);
        // Start is inclusive and stop exclusive. Two cameras share the 40 pixels; the other six
        // entries are empty ranges at the line's end.
        cal->m_CisStart = {0, 20, 40, 40, 40, 40, 40, 40};
        cal->m_CisStop = {20, 40, 40, 40, 40, 40, 40, 40};
        // 128 with a first step of 64 lets seven halving steps, 127 in sum, reach 1 or 255.
        cal->m_pGainOffset->Set_Gain(128, 128);
        cal->m_pGainOffset->Set_Offset(128, 128);
        cal->m_iPhase = Bin::kOffsetPhase;
        cal->m_iStepGain = cal->m_iStepOffset = 64;
        return cal;
    }

    // Camera c's pixels of every colour buffer: `low` in the first, `value` in the rest.
    static void Fill(Bin& cal, int camera, int value, int low)
    {
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t* line = cal.m_ContScan.GetColorBuffer(ch);
            for (int p = 0; p < kCameraPixels; ++p)
                line[camera * kCameraPixels + p] = static_cast<uint8_t>(p == 0 ? low : value);
        }
    }
    // Odd pixels get a and even ones b, which gives means that a uniform line can't, such as 14.5
    // from 14 and 15.
    static void FillMean(Bin& cal, int camera, int a, int b)
    {
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t* line = cal.m_ContScan.GetColorBuffer(ch);
            for (int p = 0; p < kCameraPixels; ++p)
                line[camera * kCameraPixels + p] = static_cast<uint8_t>(p % 2 ? a : b);
        }
    }
    // Reads one entry of a camera's table: the block selects the colour, with 3 for gray, and the
    // last argument selects gain or offset, odd or even.
    static int Odd(Bin& cal, int camera, int block, int value)
    {
        return cal.m_pGainOffset->Data()[camera].values[block * cis::kBlockValues + value];
    }
};

TEST_F(CisBin, APassMakesFifteenMeasurementsAndDarkAlwaysEndsAt255)
{
    auto cal = Make();
    int measurements = 0;
    // Seven offset steps, seven gain steps and one check make the 15. The fill follows the phase,
    // so each search sees a line too dark for its target and raises its value every time.
    while (cal->m_iPhase != Bin::kIdle) {
        const bool offsets = cal->m_iPhase == Bin::kOffsetPhase;
        for (int c = 0; c < 2; ++c)
            Fill(*cal, c, offsets ? 10 : 100, offsets ? 10 : 100);
        ASSERT_EQ(cal->MeasureAverages(), 0);
        ++measurements;
        // Ends the test if the phases never reach kIdle, which would otherwise loop forever.
        ASSERT_LE(measurements, 15);
    }
    EXPECT_EQ(measurements, 15);
    EXPECT_EQ(cal->m_iLoop, 15);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(Odd(*cal, c, b, cis::kOddOffset), 255);
            EXPECT_EQ(Odd(*cal, c, b, cis::kEvenOffset), 255);
            EXPECT_EQ(Odd(*cal, c, b, cis::kOddGain), 255);
            EXPECT_EQ(Odd(*cal, c, b, cis::kEvenGain), 255);
            EXPECT_EQ(Odd(*cal, c, 3, cis::kOddGain), 128);  // the gray block is not this pass's
        }
    // The working table went out at each change of phase.
    EXPECT_EQ(m_scanner.Count("writebuffer"), 2u);
}

struct DecisionCase {
    const char* name;
    int phase;
    int a, b;  // pixels alternate between the two (mean (a + b) / 2)
    int low;   // the first pixel, -1: none different
    int gain, offset;  // after one measurement
};

// Every case starts from a new calibration at 128 with step 64, so one measurement must end at 64
// or 192 for the searched value and leave the other at 128.
TEST_F(CisBin, EachMeasurementMovesByTheStep)
{
    // Offsets come down only if the mean is at least 15 and the minimum at least 5; a minimum of 4
    // or a mean of 14.5 raises them. Gains still rise at a mean of exactly 200 with a maximum of
    // 250, and 200.5 lowers them.
    const DecisionCase cases[] = {
        {"mean15min5", Bin::kOffsetPhase, 5, 25, -1, 128, 64},
        {"mean15min4", Bin::kOffsetPhase, 4, 26, -1, 128, 192},
        {"mean14.5", Bin::kOffsetPhase, 14, 15, -1, 128, 192},
        {"mean200max250", Bin::kGainPhase, 150, 250, -1, 192, 128},
        {"max251", Bin::kGainPhase, 150, 250, 251, 64, 128},
        {"mean200.5", Bin::kGainPhase, 200, 201, -1, 64, 128},
    };
    for (const DecisionCase& c : cases) {
        auto cal = Make();
        cal->m_iPhase = c.phase;
        for (int k = 0; k < 2; ++k) {
            FillMean(*cal, k, c.a, c.b);
            if (c.low >= 0)
                for (int ch = 0; ch < 3; ++ch)
                    cal->m_ContScan.GetColorBuffer(ch)[k * kCameraPixels + 1] = static_cast<uint8_t>(c.low);
        }
        ASSERT_EQ(cal->MeasureAverages(), 0) << c.name;
        // Gains are read at camera 1 blue and offsets at camera 0 red, so that both cameras and
        // different blocks are covered.
        EXPECT_EQ(Odd(*cal, 1, cis::kBlue, cis::kOddGain), c.gain) << c.name;
        EXPECT_EQ(Odd(*cal, 1, cis::kBlue, cis::kEvenGain), c.gain) << c.name;
        EXPECT_EQ(Odd(*cal, 0, cis::kRed, cis::kOddOffset), c.offset) << c.name;
        EXPECT_EQ(Odd(*cal, 0, cis::kRed, cis::kEvenOffset), c.offset) << c.name;
        // The previous table holds the values before the step.
        EXPECT_EQ(cal->m_pPreviousGainOffset->Data()[0].values[cis::kOddGain], 128) << c.name;
        // Only the step of the running phase is compared, halved from 64 to 32 after the move.
        EXPECT_EQ(c.phase == Bin::kOffsetPhase ? cal->m_iStepOffset : cal->m_iStepGain, 32) << c.name;
    }
}

// The check accepts a mean of exactly 250 and rejects 250.5; a single pixel of 0 or 255 is enough
// to fail a camera.
TEST_F(CisBin, TheFinalCheckMarksFailingCamerasOnly)
{
    struct Case {
        const char* name;
        int a, b, low;
        bool failed;
    } const cases[] = {
        {"max255", 200, 200, 255, true}, {"mean250", 250, 250, -1, false}, {"mean250.5", 250, 251, -1, true},
        {"min0", 200, 200, 0, true},     {"good", 190, 210, -1, false},
    };
    for (const Case& c : cases) {
        // The failed flags are global and outlast a calibration object; without the reset the good
        // cases would still see the mark of the case before.
        CCamera::ResetGlobalCameraFailed();
        auto cal = Make();
        cal->m_iPhase = Bin::kCheckPhase;
        FillMean(*cal, 0, c.a, c.b);
        FillMean(*cal, 1, 200, 200);
        // Changes one pixel in one colour buffer of camera 0, so a fault in a single colour must
        // mark the whole camera.
        if (c.low >= 0)
            cal->m_ContScan.GetColorBuffer(1)[3] = static_cast<uint8_t>(c.low);
        ASSERT_EQ(cal->MeasureAverages(), 0) << c.name;
        EXPECT_EQ(cal->m_iPhase, Bin::kIdle);
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(0), c.failed) << c.name;
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(1)) << c.name;
        EXPECT_EQ(Odd(*cal, 0, cis::kRed, cis::kOddGain), 128) << c.name;  // only marked
    }
}

TEST_F(CisBin, RangesOutsideTheLineMeasureNothingBeyondIt)
{
    auto cal = Make();
    // Camera 0 begins before the line and camera 1 ends far behind it. Only pixels 0 to 9 and 30
    // to 39 may count, which gives exactly 20 and 30; a stray pixel would shift the mean.
    cal->m_CisStart = {-50, 30, 40, 40, 40, 40, 40, 40};
    cal->m_CisStop = {10, 5000, 40, 40, 40, 40, 40, 40};
    Fill(*cal, 0, 20, 20);
    Fill(*cal, 1, 30, 30);
    ASSERT_EQ(cal->MeasureAverages(), 0);
    EXPECT_DOUBLE_EQ(cal->m_CameraStats[0].mean[0], 20.0);
    EXPECT_DOUBLE_EQ(cal->m_CameraStats[1].mean[0], 30.0);
    // An empty range: no pixels, minimum and maximum 0.
    auto empty = Make();
    // Camera 0's stop lies before its start and camera 1's range has length zero. Both must count
    // as empty, without a division by the pixel count of 0.
    empty->m_CisStart = {30, 30, 40, 40, 40, 40, 40, 40};
    empty->m_CisStop = {10, 30, 40, 40, 40, 40, 40, 40};
    ASSERT_EQ(empty->MeasureAverages(), 0);
    EXPECT_DOUBLE_EQ(empty->m_CameraStats[0].mean[0], 0.0);
    EXPECT_DOUBLE_EQ(empty->m_CameraStats[0].minimum[0], 0.0);
}

TEST_F(CisBin, LogTablesByteForByte)
{
    // The tables are expected at log level 2, so it has to be raised before the measurement.
    TheLog().SetLogLevel(2);
    auto cal = Make();
    // With empty ranges the measurement has to fetch them itself. The log then shows camera B at
    // 20/40, as positions in the whole line and not within the camera.
    cal->m_CisStart.clear();
    cal->m_CisStop.clear();
    FillMean(*cal, 0, 5, 25);
    // Nineteen pixels of 20 and one of 7 have a mean of 19.35, printed as 19, while the minimum
    // and maximum show as 7/20.
    Fill(*cal, 1, 20, 7);
    ASSERT_EQ(cal->MeasureAverages(), 0);
    const auto lines = LogLines();
    // A heading that was not logged gives lines.size(), which makes the bound check after the
    // lookup fail.
    auto at = [&](const std::string& head) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == head)
                return i;
        return lines.size();
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
        {"Start/Stop:", {"            A             B ", "     0/    20     20/    40 "}},
        {"Gain/Offset - Current Average:",
         {"          A       B -   A   B Target", "R   128/128 128/128 -  15  19 (15 Offset)",
          "G   128/128 128/128 -  15  19 (15 Offset)", "B   128/128 128/128 -  15  19 (15 Offset)"}},
        {"Min/Max:",
         {"          A       B Target", "R     5/ 25   7/ 20 (5 OffsetMin)", "G     5/ 25   7/ 20 (5 OffsetMin)",
          "B     5/ 25   7/ 20 (5 OffsetMin)"}},
    };
    for (const auto& [head, rows] : tables) {
        const size_t i = at(head);
        ASSERT_LT(i + rows.size(), lines.size() + 1) << head;
        for (size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(lines[i + 1 + r], rows[r]) << head;
    }
    const size_t h = at("Histograms:");
    ASSERT_LT(h + 6, lines.size());
    std::string cameraA = "Camera A\tRed\t";
    // Camera A has ten pixels of 5 and ten of 25, so these two counts are 10 and all others 0.
    // Each count is followed by a tab, the last one too.
    for (int v = 0; v < 256; ++v)
        cameraA += (v == 5 || v == 25 ? "10" : "0") + std::string("\t");
    EXPECT_EQ(lines[h + 1], cameraA);
    // Each camera takes three lines, one per colour, so camera B starts at the fourth line after
    // the heading.
    EXPECT_EQ(lines[h + 4].rfind("Camera B\tRed\t", 0), 0u);
    EXPECT_TRUE(LoggedContaining("--- Loop 0 (StepOffset=64, StepGain=64) ---"));
    // The log is shared by the whole program, so the level goes back to 0. The two tables below
    // are still logged, as they are called directly.
    TheLog().SetLogLevel(0);

    // The gain phase's targets.
    cal->m_iPhase = Bin::kGainPhase;
    // Nothing is measured again: the averages stay 15 and 19, while the offsets now read 64 after
    // the step down. Only the target text follows the phase.
    cal->LogCurrentAverage();
    cal->LogMinMax();
    EXPECT_TRUE(Logged("R   128/ 64 128/ 64 -  15  19 (200 Gain)"));
    EXPECT_TRUE(Logged("R     5/ 25   7/ 20 (250 GainMax)"));
}

// Adds a scripted measurement, so that Run can go through whole scans. Tests that hook onCommand
// save the handler they find and call it first, or its part of the work would be lost.
class CisBinRun : public CisBin {
protected:
    void SetUp() override
    {
        CisBin::SetUp();
        ScriptMeasurement(100, 4, true);
    }
};

TEST_F(CisBinRun, AWindowFailureGivesError980)
{
    m_scanner.setWindowResult = 2;
    m_scanner.lastAsc = 0x2400;
    Bin cal(&m_s);
    // The error codes have their top bit set, so the int result is negative; the cast allows
    // comparing it with the hexadecimal form.
    EXPECT_EQ(static_cast<uint32_t>(cal.Run()), 0x843703D4u);
    EXPECT_TRUE(Logged("DoScan: failed = 0x843703D4"));
}

TEST_F(CisBinRun, ACancelInTheDiscardedReadsRestoresTheOriginalTableAndEndsTheRun)
{
    // The scanner's own values, read at the first initialisation.
    Bytes original(2 * 32, 0);
    // The values 1 to 64 are all different, so a swapped, shifted or partly restored table can't
    // pass for the original.
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i + 1);
    m_scanner.buffers[56] = original;
    Bin cal(&m_s);
    int reads = 0;
    auto measure = m_scanner.onCommand;
    m_scanner.onCommand = [&](const Command& c) {
        measure(c);
        // The counter stands last in the condition, so only matching reads raise it. The saved
        // handler has already run for the fifth read when the cancel is requested.
        if (c.op == "read" && c.a == 0 && c.b == 0 && ++reads == 5)
            CCancel::RequestCancel();
    };
    size_t stopsAtCancel = 0;
    const int result = cal.Run();
    // The low part 0x78 is 120, the cancel number; the run has to return it even though it still
    // restores the table and ends the scan afterwards.
    EXPECT_EQ(static_cast<uint32_t>(result), 0x80370078u);
    EXPECT_TRUE(cal.m_bCancelled);
    // No read after the cancel but the one that drains the scan at the end.
    EXPECT_EQ(reads, 6);
    EXPECT_TRUE(Logged("CCancel::IsCancelRequested() PCABC 3"));
    EXPECT_TRUE(Logged("Restore Original GainOffset values"));
    // One stop: the run's, at its end; the step itself did not stop the scan.
    for (const Command& c : m_scanner.Of("send"))
        stopsAtCancel += c.a == 0x80 && c.b == 1;
    EXPECT_EQ(stopsAtCancel, 1u);
    // The last table sent is the original one, not the search's 128s.
    std::vector<Command> writes;
    for (const Command& c : m_scanner.Of("writebuffer"))
        if (c.b == 56)
            writes.push_back(c);
    // At least one table from the search and the restored one are needed; with a single write the
    // first and last would be the same and the comparison would say nothing.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_NE(writes.back().data, writes.front().data);
    CGainOffset back(2);
    // Both tables go through the same ReadGainOffset, by placing each in the scanner's buffer in
    // turn. So the gains and offsets are compared after decoding, not the raw bytes.
    m_scanner.buffers[56] = writes.back().data;
    ASSERT_EQ(m_s.ReadGainOffset(&back), 0);
    CGainOffset first(2);
    m_scanner.buffers[56] = original;
    ASSERT_EQ(m_s.ReadGainOffset(&first), 0);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 4; ++b)
            for (int v : {cis::kOddGain, cis::kOddOffset, cis::kEvenGain, cis::kEvenOffset})
                EXPECT_EQ(back.Data()[c].values[b * 8 + v], first.Data()[c].values[b * 8 + v]);
}

TEST_F(CisBinRun, TheStepLimitEndsWithError1150)
{
    Bin cal(&m_s);
    // A pass needs 15 measurements, so a limit of 10 strikes in the gain search, after seven
    // offset steps and three gain steps.
    cal.m_iMaxSteps = 10;
    EXPECT_EQ(static_cast<uint32_t>(cal.Run()), 0x8437047Eu);
    EXPECT_TRUE(Logged("ERROR_GAIN_OFFSET_CALIBRATION_MAX_LOOP_EXCEEDED"));
    EXPECT_EQ(cal.m_iLoop, 10);
}

TEST_F(CisBinRun, ARunOfTwoPassesMakesThirtyMeasurements)
{
    Bin cal(&m_s);
    int windows = 0;
    auto measure = m_scanner.onCommand;
    m_scanner.onCommand = [&](const Command& c) {
        measure(c);
        windows += c.op == "setwindow";
    };
    EXPECT_EQ(cal.Run(), 0);
    // Each measurement sets one window, so two passes of 15 give 30.
    EXPECT_EQ(windows, 30);
    EXPECT_EQ(cal.m_iPhase, Bin::kIdle);
}

TEST_F(CisBinRun, AnErrorOfTheFirstPassStaysTheRunsResult)
{
    Bin cal(&m_s);
    int windows = 0;
    auto measure = m_scanner.onCommand;
    m_scanner.onCommand = [&](const Command& c) {
        measure(c);
        // The first window of the first pass fails, all later ones succeed.
        if (c.op == "setwindow")
            m_scanner.setWindowResult = ++windows == 1 ? 2 : 0;
    };
    m_scanner.setWindowResult = 2;
    m_scanner.lastAsc = 0x2400;
    // The second pass succeeds, yet its 0 must not replace the error of the first.
    EXPECT_EQ(static_cast<uint32_t>(cal.Run()), 0x843703D4u);
    EXPECT_GT(windows, 10);  // the second pass ran through
}

}  // namespace
}  // namespace cistest

namespace cistest {
namespace {

TEST_F(CisBinRun, TheSingleScanFormMeasuresAsWell)
{
    Bin cal(&m_s);
    cal.m_bUseContinuousScan = false;
    const int result = cal.Run();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cal.m_iPhase, Bin::kIdle);
    // The loop count starts again with each pass: it ends at 15 although the run makes 30 scans,
    // one per measurement.
    EXPECT_EQ(cal.m_iLoop, 15);
    // The single scan leaves the wrapper's paper handling off.
    EXPECT_TRUE(m_s.m_bPaperHandlingOff);
    EXPECT_EQ(m_scanner.Count("scan"), 30u);
}

// Every paper wait of both forms of the run (the continuous scan refeeds at
// its end, the single scans position the paper) ends it with its own result.
TEST_F(CisBinRun, EveryPaperWaitEndsTheRunWithTheCancelOrTheLostConnection)
{
    SetBE32(0xC0, 60, 7);  // the refeed command and its waits
    // Every measurement goes through the same waits: the run is ended at the
    // third one's window.
    const auto measure = m_scanner.onCommand;
    int windows = 0;
    m_scanner.onCommand = [&](const Command& c) {
        measure(c);
        // Cuts each run short at its third window; otherwise every one of the many repeated runs
        // would go through all its measurements.
        if (c.op == "setwindow" && ++windows == 3)
            m_scanner.setWindowResult = -1001;
    };
    for (const bool continuous : {true, false})
        qlntest::ExpectEveryPaperWaitStops(
            continuous ? "CisBinContinuous" : "CisBinSingleScans",
            [&](int n, qlntest::PaperWaitStop how) {
                // The same scanner serves all repetitions, so the state left by the last run is
                // reset first. A leftover window result would fail the first window, and a count
                // not set back to 0 would never hit 3 again.
                m_scanner.lastRead[kStatusKey] = {0, Status(4, 0x30)};
                m_scanner.lastAsc = 0;
                m_scanner.setWindowResult = 0;
                windows = 0;
                return qlntest::RunWithPaperWaitStop(
                    m_scanner, m_s, n, how,
                    [&] {
                        // A new calibration for every run, so that no phase, result or cancelled
                        // flag carries over from the run stopped before.
                        Bin cal(&m_s);
                        cal.m_bUseContinuousScan = continuous;
                        return cal.Run();
                    },
                    true);
            },
            static_cast<int>(ToQlnResult(120)));
}

}  // namespace
}  // namespace cistest
