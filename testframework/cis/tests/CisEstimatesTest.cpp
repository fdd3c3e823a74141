// The measurements and estimate rules of CCisGainOffsetCalibration over the
// scripted stand-in: every measured scan delivers lines of one value.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "CisRig.h"
#include "PaperWaitStops.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "errors/ErrorTables.h"

namespace cistest {
namespace {

// Puts a calibration into a known step by hand, calls one estimate or check on it, and compares
// what it leaves behind with values worked out beforehand. m_iStep ties the parts together:
// SetStep fills the tables and levels of given steps, and an estimate reads those, writes the
// table of the following step and advances the index. The value given to ScriptMeasurement decides
// what later scans see, so it also decides whether an estimate's loop ends at once or runs to its
// limit. The CisRun tests drive the whole Run instead, on a thread or with cancels and lost
// connections injected through the scripted scanner's command hook.
constexpr int kPixels = 800;

class CisEstimates : public CisTest {
protected:
    void SetUp() override
    {
        CisTest::SetUp();
        SetCameraPixels({kPixels, kPixels});
        // 225 is the level the light estimates aim for, so the scan that follows a light estimate
        // is in range and the loop ends after one try. Tests that need another reading script it
        // again before they act.
        ScriptMeasurement(225);
    }

    std::unique_ptr<CCisGainOffsetCalibration> Make()
    {
        auto cal = std::make_unique<CCisGainOffsetCalibration>(&m_s);
        // The tests call single estimates without going through Run, so the picture description
        // must be in place beforehand. Two cameras of kPixels match SetUp, and the other two slots
        // are zero.
        cal->m_Pic.m_BiC[0] = cal->m_Pic.m_BiC[1] = kPixels;
        cal->m_Pic.m_BiC[2] = cal->m_Pic.m_BiC[3] = 0;
        cal->m_Pic.m_PicData = PIC_GRAY;
        return cal;
    }

    // Step s's table (every block's odd and even gain and offset) and levels.
    static void SetStep(CCisGainOffsetCalibration& cal, int s, int gain, int offset, double level, double black)
    {
        // Allocates only when the slot is empty, so a step can be set a second time without losing
        // the table it already has.
        if (!cal.m_pGainOffset[s])
            cal.m_pGainOffset[s] = new CGainOffset(2);
        if (!cal.m_pLevels[s])
            cal.m_pLevels[s] = new cis::CameraLevels[cis::kMaxCameras];
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 4; ++b) {
                cal.SetOddAndEven(s, c, b, true, gain);
                cal.SetOddAndEven(s, c, b, false, offset);
                // All four channels get the same pair, so whichever channel a rule picks as
                // brightest or darkest gives the same result.
                cal.m_pLevels[s][c].channel[b] = {level, black};
            }
    }

    // Gives each of the four channel buffers one uniform value across both cameras, 1600 pixels in
    // all. Minimum and maximum of the line are then both that value, which lets one number drive
    // either spike check. The value must fit in a byte.
    static void FillLine(CCisGainOffsetCalibration& cal, int value)
    {
        cal.m_pLineAverages = std::make_unique<LineAverageBuffers>(2 * kPixels, 300);
        for (int ch = 0; ch < 4; ++ch)
            std::fill(cal.m_pLineAverages->Buffer(ch), cal.m_pLineAverages->Buffer(ch) + 2 * kPixels,
                      static_cast<uint8_t>(value));
    }
};

// One step of the first estimate: the new value is the old one plus the distance to the target
// (225 for light, 15 for dark) divided by the divisor.
struct FirstCase {
    const char* name;
    bool light;
    double level;  // L (light) or B (dark) of the previous step
    int before;
    int divisor;
    int after;
};

TEST_F(CisEstimates, FirstEstimateMovesByTheDistanceToTheTarget)
{
    // The quotient is cut towards zero: 240 gives (225 - 240) / 4 = -3.75, so 100 becomes 97 and
    // not 96, and dark 40 gives -6.25, so 150 becomes 144. "capped" would reach 250 + 31 = 281 and
    // stops at 255. A divisor of 2 doubles the move for 185 from 10 to 20.
    const FirstCase cases[] = {
        {"185", true, 185, 100, 4, 110},  {"240", true, 240, 100, 4, 97},   {"capped", true, 100, 250, 4, 255},
        {"divisor2", true, 185, 100, 2, 120}, {"exact", true, 225, 100, 4, 100}, {"dark3", false, 3, 150, 4, 153},
        {"dark40", false, 40, 150, 4, 144},
    };
    for (const FirstCase& c : cases) {
        auto cal = Make();
        cal->m_bLightOff = !c.light;
        cal->m_iDivisor = c.divisor;
        cal->m_iStep = 0;
        // The quantity not under test sits on a harmless value, black 15 in the light cases and
        // level 200 in the dark ones. Gain and offset start equal, so one "before" serves both
        // passes.
        SetStep(*cal, 0, c.before, c.before, c.light ? c.level : 200, c.light ? 15 : c.level);
        ASSERT_EQ(cal->FirstEstimate(), 0) << c.name;
        EXPECT_EQ(cal->m_iStep, 1);
        // The red block carries the gain and offset of the whole colour pass and the gray block
        // those of the gray pass, which is why only these two are expected to move.
        for (int block : {cis::kRed, cis::kGray}) {
            const int value = cal->GetOdd(1, 0, block, c.light ? cis::kOddGain : cis::kOddOffset);
            EXPECT_EQ(value, c.after) << c.name << " block " << block;
            EXPECT_EQ(cal->GetOdd(1, 1, block, c.light ? cis::kEvenGain : cis::kEvenOffset), c.after) << c.name;
        }
        // The other value and the unused blocks stay.
        EXPECT_EQ(cal->GetOdd(1, 0, cis::kGreen, cis::kOddGain), c.before) << c.name;
    }
}

struct SecondCase {
    const char* name;
    int g, o;       // gains of steps s-2 and s-1
    double h, l;    // their levels
    int expected;
};

TEST_F(CisEstimates, SecondEstimateOfTheLightPassFollowsTheTwoSteps)
{
    // With equal gains there is no slope, so the gain moves by 5 towards 215: up at 210, kept at
    // 215, down at 220. "secant" gives 100 + 20 * 25 / 30 = 116.67, rounded to 117. A level of 251
    // or more counts as clipped and carries no slope either, so the result is 10 below a clipped
    // step's gain, the lower one when both clip: 100 - 10 = 90, 120 - 10 = 110. "capped"
    // extrapolates far past 255.
    const SecondCase cases[] = {
        {"equalBelow215", 150, 150, 200, 210, 155},
        {"equal215", 150, 150, 200, 215, 150},
        {"equalAbove215", 150, 150, 200, 220, 145},
        {"secant", 100, 120, 200, 230, 117},
        {"bothClip", 100, 120, 251, 252, 90},
        {"firstClips", 100, 120, 251, 200, 90},
        {"secondClips", 100, 120, 200, 251, 110},
        {"equalLevelsKeep", 100, 120, 200, 200, 120},
        {"capped", 100, 200, 100, 101, 255},
    };
    for (const SecondCase& c : cases) {
        auto cal = Make();
        // Selects the rule that looks at the last two steps only. Without the flag the light pass
        // goes through EstimateGainFromHistory, which follows other rules for clipped or equal
        // steps.
        cal->m_bUseOldEstimate = true;
        cal->m_iFirstLightStep = 0;
        cal->m_iStep = 1;
        SetStep(*cal, 0, c.g, 150, c.h, 15);
        SetStep(*cal, 1, c.o, 150, c.l, 15);
        ASSERT_EQ(cal->SecondEstimate(), 0) << c.name;
        EXPECT_EQ(cal->m_iStep, 2) << c.name;
        EXPECT_EQ(cal->GetOdd(2, 0, cis::kRed, cis::kOddGain), c.expected) << c.name;
        EXPECT_EQ(cal->GetOdd(2, 1, cis::kGray, cis::kEvenGain), c.expected) << c.name;
    }
    EXPECT_TRUE(LoggedContaining("equal levels, gain kept"));
}

TEST_F(CisEstimates, SecondEstimateOfTheDarkPassExtrapolatesToFifteen)
{
    struct DarkCase {
        int oa, ob;
        double ba, bb;
        // A line through the two steps is read off at black 15: 100 + 20 * (15 - 5) / (10 - 5) =
        // 140, and between 10 and 20 it gives 110. Equal blacks keep the later offset, since the
        // slope would divide by zero. Blacks of 5 and 5.5 would lead to 500 and are capped at 255.
        // The last row checks that a falling offset works the same way.
        int expected;
    } const cases[] = {
        {100, 120, 5, 10, 140}, {100, 120, 10, 20, 110}, {100, 120, 8, 8, 120}, {100, 120, 5, 5.5, 255},
        {120, 100, 20, 10, 110},
    };
    for (const DarkCase& c : cases) {
        auto cal = Make();
        cal->m_bLightOff = true;
        cal->m_iStep = 1;
        SetStep(*cal, 0, 100, c.oa, 5, c.ba);
        SetStep(*cal, 1, 100, c.ob, 5, c.bb);
        ASSERT_EQ(cal->SecondEstimate(), 0);
        EXPECT_EQ(cal->GetOdd(2, 0, cis::kRed, cis::kOddOffset), c.expected) << c.ba << " " << c.bb;
        EXPECT_EQ(cal->GetOdd(2, 0, cis::kRed, cis::kEvenOffset), c.expected);
    }
    EXPECT_TRUE(LoggedContaining("equal black values, offset kept"));
}

TEST_F(CisEstimates, SecondEstimateStopsAfterFiftyTries)
{
    ScriptMeasurement(100);  // never in range
    auto cal = Make();
    cal->m_iFirstLightStep = 0;
    cal->m_iStep = 1;
    SetStep(*cal, 0, 100, 150, 200, 15);
    SetStep(*cal, 1, 120, 150, 230, 15);
    EXPECT_EQ(cal->SecondEstimate(), cis::kCalibrationFailed);
    EXPECT_TRUE(cal->m_bFailed);
    // The estimate began at step 1 and each of the fifty tries added one step. The step arrays
    // therefore have to reach past index 50.
    EXPECT_EQ(cal->m_iStep, 51);
    EXPECT_TRUE(Logged("Second Estimate: Max number of tries used"));
}

TEST_F(CisEstimates, StartEstimateStopsAfterFiftyTries)
{
    ScriptMeasurement(0);  // too dark, never in range
    auto cal = Make();
    cal->m_bLightOff = true;
    EXPECT_EQ(cal->StartEstimate(), cis::kCalibrationFailed);
    EXPECT_TRUE(cal->m_bFailed);
    // The start estimate counts from step 0, so its fiftieth try is step 49.
    EXPECT_EQ(cal->m_iStep, 49);
    EXPECT_TRUE(Logged("Start Estimate: Max number of tries used"));
    // Too dark raised every odd value by 20 per try, capped at 220.
    EXPECT_EQ(cal->GetOdd(49, 0, cis::kGreen, cis::kOddOffset), 220);
    // The plain failure value is no result code, and the last step's table
    // stays in the scanner.
    EXPECT_EQ(ToQlnResult(cis::kCalibrationFailed), 0u);
    std::vector<Command> writes;
    for (const Command& c : m_scanner.Of("writebuffer"))
        if (c.b == 56)
            writes.push_back(c);
    ASSERT_FALSE(writes.empty());
    // Hands the last table written back to the scripted scanner as its buffer content, so that
    // ReadGainOffset decodes exactly what the calibration left there.
    m_scanner.buffers[56] = writes.back().data;
    CGainOffset inScanner(2);
    ASSERT_EQ(m_s.ReadGainOffset(&inScanner), 0);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(inScanner.Data()[1].values[b * 8 + cis::kOddOffset], 220) << b;
}

struct HistoryStep {
    int gain;
    double level;
};

// A list of light steps, the gain expected from them and the log line naming the gains that were
// picked. OLG and TLG are the best and second gain below the target, OHG and THG the same above
// it, and 500 marks a place that stayed empty.
struct HistoryCase {
    const char* name;
    std::vector<HistoryStep> steps;
    double expected;
    const char* line;
};

TEST_F(CisEstimates, EstimateGainFromHistoryPicksTheStepsAroundTheTarget)
{
    // Steps on both sides are interpolated. Two on one side are extrapolated: 110 + 15 * 10 / 10 =
    // 125 for "twoBelow", 140 - 10 * 10 / 5 = 120 for "twoAbove". A single step moves by 10
    // towards the target. Below the target the highest gain is best, above it the lowest.
    // "clampedAtZero" computes 10 + 25 * (-6) / 10 = -5, which becomes 0.
    const HistoryCase cases[] = {
        {"bothSides", {{100, 200}, {120, 230}}, 100 + 20 * 25.0 / 30, "color: 0 - TLG: 500, OLG: 100, OHG: 120, THG: 500, "},
        {"exactTargetJoinsNeither", {{100, 225}, {120, 230}}, 110, "color: 0 - TLG: 500, OLG: 500, OHG: 120, THG: 500, "},
        {"twoBelow", {{100, 200}, {110, 210}}, 125, "color: 0 - TLG: 100, OLG: 110, OHG: 500, THG: 500, "},
        {"oneBelow", {{100, 200}}, 110, "color: 0 - TLG: 500, OLG: 100, OHG: 500, THG: 500, "},
        {"oneAbove", {{150, 240}}, 140, "color: 0 - TLG: 500, OLG: 500, OHG: 150, THG: 500, "},
        {"tieAbove", {{120, 230}, {120, 240}}, 110, "color: 0 - TLG: 500, OLG: 500, OHG: 120, THG: 500, "},
        {"tieBelow", {{100, 200}, {100, 210}}, 100, "color: 0 - TLG: 100, OLG: 100, OHG: 500, THG: 500, "},
        {"droppedBelow", {{100, 200}, {110, 205}, {90, 210}, {105, 215}}, 110 + (225 - 205.0) * (-5) / 10,
         "color: 0 - TLG: 105, OLG: 110, OHG: 500, THG: 500, "},
        // A lower gain above the target takes the best place; the old best
        // does not move to the second.
        {"lowerAbove", {{150, 240}, {140, 235}}, 130, "color: 0 - TLG: 500, OLG: 500, OHG: 140, THG: 500, "},
        {"twoAbove", {{140, 235}, {150, 240}}, 140 + 10 * (225 - 235.0) / 5,
         "color: 0 - TLG: 500, OLG: 500, OHG: 140, THG: 150, "},
        {"equalToSecondAbove", {{140, 235}, {150, 240}, {150, 245}}, 150,
         "color: 0 - TLG: 500, OLG: 500, OHG: 150, THG: 150, "},
        {"clampedAtZero", {{10, 200}, {4, 210}}, 0, "color: 0 - TLG: 4, OLG: 10, OHG: 500, THG: 500, "},
    };
    for (const HistoryCase& c : cases) {
        auto cal = Make();
        cal->m_iFirstLightStep = 0;
        for (size_t i = 0; i < c.steps.size(); ++i)
            SetStep(*cal, static_cast<int>(i), c.steps[i].gain, 150, c.steps[i].level, 15);
        // The history ends before m_iStep, so the index must be one past the last step filled in.
        cal->m_iStep = static_cast<int>(c.steps.size());
        EXPECT_NEAR(cal->EstimateGainFromHistory(0, 0, 0), c.expected, 1e-9) << c.name;
        if (c.line) {
            EXPECT_TRUE(Logged(c.line)) << c.name;
        }
    }
    EXPECT_TRUE(Logged("iCamera: 0, Gain: 100, Levels: , 200.00"));
}

TEST_F(CisEstimates, EstimateGainFromHistoryWithoutStepsThrowsAndTheThreadEntryFails)
{
    auto cal = Make();
    cal->m_iFirstLightStep = 0;
    // A level of exactly 225 belongs to neither side, so a history holding nothing else leaves
    // every place empty and the method throws.
    SetStep(*cal, 0, 100, 150, 225, 15);
    cal->m_iStep = 1;
    EXPECT_THROW(cal->EstimateGainFromHistory(0, 0, 0), std::runtime_error);
    EXPECT_TRUE(Logged("No gains in list, impossible"));
    // Out of range first channels are brought in.
    EXPECT_NO_THROW(cal->EstimateGainFromHistory(0, 5, 2));
    EXPECT_TRUE(Logged("iColor_Min > 3"));

    // The second estimate over such a history, on a thread of its own.
    SetStep(*cal, 1, 120, 150, 225, 15);
    cal->m_iStep = 1;
    CisGainOffsetThreadParameter p;
    p.calibration = cal.get();
    p.running = true;
    // An exception that leaves a thread's function terminates the process. The thread entry
    // therefore has to turn the throw into a failure result, set m_bFailed and clear running,
    // which is what the checks after the join look at.
    std::thread t(CCisGainOffsetCalibration::SecondEstimateThread, &p);
    t.join();
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.result, cis::kCalibrationFailed);
    EXPECT_TRUE(cal->m_bFailed);
}

TEST_F(CisEstimates, InterpolateGainNearSaturation)
{
    struct Case {
        double la, lb;
        int ga, gb;
        double expected;
    } const cases[] = {
        {254.9999, 255, 100, 120, 85}, {254.998, 255, 100, 120, 110}, {255, 255, 100, 120, 85},
        {200, 230, 100, 120, 100 + 20 * 25.0 / 30}, {200, 200.00005, 100, 120, 85}, {255, 200, 120, 100, 85},
    };
    for (const Case& c : cases) {
        auto cal = Make();
        SetStep(*cal, 0, c.ga, 150, c.la, 15);
        SetStep(*cal, 1, c.gb, 150, c.lb, 15);
        EXPECT_NEAR(cal->InterpolateGain(0, 0, cis::kRed, 0, 1), c.expected, 1e-9) << c.la << " " << c.lb;
    }
}

struct TestCase {
    const char* name;
    bool light;
    int value;  // every averaged pixel
    int before;
    bool rescan;
    int after;
    int result;
    const char* line;
};

TEST_F(CisEstimates, TestEstimateChecksTheSpikesOfTheLastLine)
{
    // The darkest pixel must be above 4 and the brightest below 251; otherwise the offset rises by
    // 2 or the gain falls by 2 and a rescan is asked for. An offset of 250 is still allowed, so
    // 248 may go up once more while 249 would become 251 and fails. A gain of 1 would become -1
    // and fails too.
    const TestCase cases[] = {
        {"min5", false, 5, 150, false, 150, 0, "No more rescans"},
        {"min4", false, 4, 150, true, 152, 0, "Increase Offset Camera A (RGB)"},
        {"offsetTooHigh", false, 4, 249, false, 251, cis::kCalibrationFailed, "ERROR: Offset too high"},
        {"offset250", false, 4, 248, true, 250, 0, "iMin > WISHED_MIN_SPIKE_LEVEL = 4"},
        {"max250", true, 250, 150, false, 150, 0, "iMax < WISHED_MAX_SPIKE_LEVEL = 250"},
        {"max251", true, 251, 150, true, 148, 0, "Decrease gain Camera B (MONO)"},
        {"gainTooLow", true, 255, 1, false, -1, cis::kCalibrationFailed, "ERROR: Gain too low"},
    };
    for (const TestCase& c : cases) {
        auto cal = Make();
        cal->m_bLightOff = !c.light;
        cal->m_iStep = 0;
        SetStep(*cal, 0, c.before, c.before, 200, 15);
        FillLine(*cal, c.value);
        // Starts as the opposite of the expected answer, so the check proves that TestEstimate
        // sets the flag in every case.
        bool rescan = !c.rescan;
        EXPECT_EQ(cal->TestEstimate(rescan), c.result) << c.name;
        EXPECT_EQ(rescan, c.rescan) << c.name;
        EXPECT_TRUE(Logged(c.line)) << c.name;
        // The index advances for a rescan and also for a failure, which leaves the rejected table
        // as the current step. It stays put only when the estimate is accepted.
        const int step = c.rescan || c.result != 0 ? 1 : 0;
        EXPECT_EQ(cal->m_iStep, step) << c.name;
        // Step 1 is read even when the index stayed at 0: its table is then an unchanged copy of
        // step 0, hence "after" equal to "before".
        EXPECT_EQ(cal->GetOdd(1, 1, cis::kGray, c.light ? cis::kEvenGain : cis::kEvenOffset), c.after) << c.name;
        EXPECT_EQ(cal->m_bFailed, c.result != 0) << c.name;
        if (c.result != 0) {
            EXPECT_GT(cal->m_iCameraFailures[0], 0) << c.name;
        }
    }
}

TEST_F(CisEstimates, AFinalGainAboveTheLimitFailsAfterTheCopy)
{
    // The limit itself is allowed: a gain of 200 passes with a limit of 200 and fails with 180.
    for (const int limit : {180, 200}) {
        auto cal = Make();
        CGainOffset* slot = nullptr;
        cal->m_ppResultGainOffset = &slot;
        cal->m_MaxGain[0] = static_cast<uint8_t>(limit);
        cal->m_iStep = 0;
        SetStep(*cal, 0, 200, 150, 225, 15);
        FillLine(*cal, 200);
        bool rescan = true;
        EXPECT_EQ(cal->TestEstimate(rescan), limit < 200 ? cis::kCalibrationFailed : 0);
        EXPECT_FALSE(rescan);
        // The result table is handed out in both cases, so a caller may find a table in its slot
        // after a failed run as well. The table belongs to the caller, who deletes it.
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->Data()[1].values[cis::kOddGain], 200);
        EXPECT_EQ(cal->m_bFailed, limit < 200);
        delete slot;
    }
    EXPECT_TRUE(Logged("ERROR: Gain too high"));
}

TEST_F(CisEstimates, TooManyRescansFail)
{
    auto cal = Make();
    // Step 49 is the last one allowed. The check comes before any use of tables or line averages,
    // none of which are set up here.
    cal->m_iStep = 49;
    bool rescan = true;
    EXPECT_EQ(cal->TestEstimate(rescan), cis::kCalibrationFailed);
    EXPECT_FALSE(rescan);
    EXPECT_TRUE(cal->m_bFailed);
    EXPECT_TRUE(Logged("ERROR: Too many rescans."));
}

TEST_F(CisEstimates, ChecksOfTheLevelsAgainstTheRanges)
{
    struct Case {
        const char* name;
        bool light;
        std::vector<std::pair<int, int>> histogram;  // bin, count, for every channel but the first
        std::vector<std::pair<int, int>> first;      // for the first channel
        int black;                                   // the averaged line
        // In the light pass a camera is in range when at least one channel lies in the range and
        // none is above 235, so 226 beside two channels of 200 passes and 226 beside 236 does not.
        // "235.5" has its two brightest counts at 235 and 236, just over the limit. The dark range
        // takes in both its ends, 5 and 25.
        bool inRange;
    } const cases[] = {
        {"235", true, {{200, 20}}, {{235, 20}}, 15, true},
        {"235.5", true, {{200, 20}}, {{235, 1}, {236, 1}, {10, 18}}, 15, false},
        {"226-200-200", true, {{200, 20}}, {{226, 20}}, 15, true},
        {"226-236", true, {{236, 20}}, {{226, 20}}, 15, false},
        {"black5", false, {{5, 20}}, {{5, 20}}, 5, true},
        {"black4", false, {{4, 20}}, {{4, 20}}, 4, false},
        {"black25", false, {{25, 20}}, {{25, 20}}, 25, true},
        {"black26", false, {{26, 20}}, {{26, 20}}, 26, false},
    };
    for (const Case& c : cases) {
        Page(0xC1, 8) = 2;  // colour only: red, green and blue
        auto cal = Make();
        cal->m_bLightOff = !c.light;
        FillLine(*cal, c.black);
        cal->ClearHistograms();
        for (int cam = 0; cam < 2; ++cam)
            for (int ch = 0; ch < 3; ++ch)
                for (const auto& [bin, count] : ch == 0 ? c.first : c.histogram)
                    cal->m_Histogram[ch][cam][bin] += static_cast<uint32_t>(count);
        cis::CameraLevels levels[8];
        cal->EvaluateIntensities(levels);
        EXPECT_EQ(cal->m_bAllInWishedRange, c.inRange) << c.name;
        // An evaluation that finds a camera out of range adds one to that camera's failure count.
        EXPECT_EQ(cal->m_iCameraFailures[0], c.inRange ? 0 : 1) << c.name;
        // -1 marks a channel that was not measured, which keeps it apart from a measured level of
        // 0.
        EXPECT_EQ(levels[0].channel[3].level, -1.0) << c.name;  // no gray channel measured
        EXPECT_EQ(levels[0].channel[3].black, -1.0) << c.name;
    }
    EXPECT_TRUE(Logged("--Light intensities: Camera A, iColorsInRange = 1, iColorsClipping = 0, bCameraInRange = true"));
    EXPECT_TRUE(Logged("--Light intensities: Camera B, iColorsInRange = 1, iColorsClipping = 2, bCameraInRange = false"));
    EXPECT_TRUE(Logged("--Dark intensities: m_bAllInWishedRange = true"));
}

TEST_F(CisEstimates, AGrayScannerMeasuresOnlyGray)
{
    Page(0xC1, 8) = 0;
    auto cal = Make();
    FillLine(*cal, 100);
    cal->ClearHistograms();
    // The red bin is filled as well, to show that a gray scanner ignores counts of channels it
    // does not scan.
    cal->m_Histogram[3][0][228] = 10;
    cal->m_Histogram[0][0][100] = 10;
    cis::CameraLevels levels[8];
    cal->EvaluateIntensities(levels);
    EXPECT_DOUBLE_EQ(levels[0].channel[3].level, 228);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(levels[0].channel[ch].level, -1.0);
    int first = 0, last = 0;
    cal->Passes(first, last);
    // Pass 0 is colour and pass 1 is gray, so a gray scanner runs from 1 to 1.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1);
}

TEST_F(CisEstimates, LevelTablesAreLoggedInColumns)
{
    auto cal = Make();
    cis::CameraLevels levels[8];
    levels[0].channel[0] = {225, 15.5};
    levels[0].channel[1] = {200.5, 3};
    // A measured 0 must print as 0.00, while the channels left alone print their initial -1.00.
    levels[1].channel[3] = {0, 100};
    cal->LogLevelTables(levels);
    const auto lines = LogLines();
    const std::vector<std::string> expected = {
        "Camera    Red   Green    Blue    Mono", "   A   225.00  200.50   -1.00   -1.00",
        "   B    -1.00   -1.00   -1.00    0.00", "Black", "   A    15.50    3.00   -1.00   -1.00",
        "   B    -1.00   -1.00   -1.00  100.00"};
    // Guards the iterator arithmetic that follows: with fewer lines the subtraction would step
    // before the start of the vector.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()), expected);
}

TEST_F(CisEstimates, DefaultTablesOfTheFamilyRows)
{
    struct Case {
        int type, family;
        int redGain, grayGain, offset, greenGain;
    } const cases[] = {
        {7, 1, 240, 180, 180, 0}, {8, 8, 240, 180, 180, 0}, {7, 13, 15, 15, 160, 0}, {7, 26, 15, 15, 160, 0},
        {7, 54, 15, 15, 160, 0},  {7, 21, 210, 210, 180, 0}, {7, 15, 210, 210, 180, 0}, {3, 13, 190, 190, 190, 190},
    };
    for (const Case& c : cases) {
        SetBE32(0xC1, 4, static_cast<uint32_t>(c.type));
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        // Type and family come from the inquiry pages, so pages kept from the previous row have to
        // be dropped before the next table is made.
        m_s.ClearInquiryPages();
        CGainOffset table(2);
        CCisGainOffsetCalibration cal(&m_s);
        cal.InitGainOffsetDefaults(&table);
        const int16_t* v = table.Data()[1].values;
        EXPECT_EQ(v[cis::kRed * 8 + cis::kOddGain], c.redGain) << c.family;
        EXPECT_EQ(v[cis::kGray * 8 + cis::kOddGain], c.grayGain) << c.family;
        EXPECT_EQ(v[cis::kRed * 8 + cis::kOddOffset], c.offset) << c.family;
        EXPECT_EQ(v[cis::kGreen * 8 + cis::kOddGain], c.greenGain) << c.family;
        EXPECT_EQ(v[cis::kGreen * 8 + cis::kEvenGain], c.type == 3 ? 130 : 0) << c.family;
        EXPECT_EQ(v[cis::kRed * 8 + cis::kEvenGain], c.type == 3 ? 130 : c.redGain) << c.family;
    }
}

TEST_F(CisEstimates, OnlyTheCurrentDpiModeIsScannedAndNoModeWritten)
{
    // One bit per mode, with each mode's resolution as two bytes, high byte first, from offset 135
    // on: 1200 is stored as 4 and 176.
    Page(0xC1, 125) = 0x07;  // three modes: 300, 600 and 1200 dpi
    for (int bit = 0; bit < 3; ++bit) {
        const int dpi = 300 << bit;
        Page(0xC1, 135 + 2 * bit) = static_cast<uint8_t>(dpi >> 8);
        Page(0xC1, 136 + 2 * bit) = static_cast<uint8_t>(dpi);
    }
    auto cal = Make();
    cal->m_bCurrentResolutionOnly = true;
    cal->m_iStep = 0;
    const int second = m_s.GetDpiOfMode(1);
    // The scanner reports its current resolution through this buffer. Choosing the second mode
    // makes sure the calibration really looks it up and does not just take the first.
    m_scanner.buffers[224] = {static_cast<uint8_t>(second >> 8), static_cast<uint8_t>(second)};
    ASSERT_EQ(m_s.GetDpiModeIndex(), 1);
    const size_t from = m_scanner.commands.size();
    ASSERT_EQ(cal->DoScanning(), 0);
    EXPECT_EQ(CommandsFrom(from, "setwindow").size(), 2u);  // colour and gray of one mode
    for (const Command& w : CommandsFrom(from, "writebuffer"))
        EXPECT_NE(w.b, 224);
    // Without the flag every mode is scanned and written.
    cal->m_bCurrentResolutionOnly = false;
    const size_t again = m_scanner.commands.size();
    ASSERT_EQ(cal->DoScanning(), 0);
    // Three modes with a colour and a gray window each.
    EXPECT_EQ(CommandsFrom(again, "setwindow").size(), 6u);
    int writes = 0;
    for (const Command& w : CommandsFrom(again, "writebuffer"))
        writes += w.b == 224;
    EXPECT_EQ(writes, 6);  // before each pass of each mode
}

TEST_F(CisEstimates, AColourOnlyScannerChangesOnlyTheColourBlock)
{
    Page(0xC1, 8) = 2;
    auto cal = Make();
    cal->m_iStep = 0;
    SetStep(*cal, 0, 100, 150, 185, 15);
    ASSERT_EQ(cal->FirstEstimate(), 0);
    EXPECT_EQ(cal->GetOdd(1, 0, cis::kRed, cis::kOddGain), 110);
    // The gray block is carried over unchanged into the new step, since no gray pass will measure
    // it.
    EXPECT_EQ(cal->GetOdd(1, 0, cis::kGray, cis::kOddGain), 100);
    // One scan per step: the colour pass only.
    EXPECT_EQ(m_scanner.Count("setwindow"), 1u);
}

TEST_F(CisEstimates, DivisorTwoChangesOnlyTheFirstGainEstimate)
{
    // The same run with divisors 4 and 2 over a scanner whose white is always
    // 185: only the first estimate's gain step differs.
    ScriptMeasurement(185);
    int firstGain[2] = {};
    int i = 0;
    for (const int divisor : {4, 2}) {
        auto cal = Make();
        cal->m_iStep = 0;
        SetStep(*cal, 0, 100, 150, 185, 15);
        cal->m_iDivisor = divisor;
        ASSERT_EQ(cal->FirstEstimate(), 0);
        firstGain[i++] = cal->GetOdd(1, 0, cis::kRed, cis::kOddGain);
    }
    // The white is 40 short of 225: 40 / 4 = 10 with the usual divisor and 40 / 2 = 20 with the
    // other.
    EXPECT_EQ(firstGain[0], 110);
    EXPECT_EQ(firstGain[1], 120);
}

}  // namespace
}  // namespace cistest

namespace cistest {
namespace {

class CisRun : public CisEstimates {};

TEST_F(CisRun, AScannerThatNeverComesIntoRangeFailsAndMarksItsCameras)
{
    ScriptMeasurement(225);  // the dark pass sees white: too bright, never in range
    CCisGainOffsetCalibration cal(&m_s);
    cal.m_Pic.m_PicData = PIC_GRAY;
    // A lambda without captures converts to a plain function pointer, and it can still reach a
    // static. The reset matters when the test is repeated within one process.
    static int updates = 0;
    updates = 0;
    EXPECT_TRUE(cal.SetUpdateCallback([](const char*) { ++updates; }));
    EXPECT_TRUE(cal.SetUpdateCallback(nullptr));  // a null callback keeps the one set
    CisGainOffsetThreadParameter p;
    p.calibration = &cal;
    p.running = true;
    std::thread t(CCisGainOffsetCalibration::RunThread, &p);
    t.join();
    EXPECT_FALSE(p.running);
    EXPECT_EQ(p.result, cis::kCalibrationFailed);
    EXPECT_TRUE(cal.m_bFailed);
    EXPECT_EQ(cal.m_iStep, 49);
    // One update per try, for steps 0 to 49.
    EXPECT_EQ(updates, 50);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
    // The rig has two cameras, so the mark must not spread to a third.
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(2));
    EXPECT_TRUE(Logged("Start Estimate: Max number of tries used"));
    EXPECT_TRUE(LoggedContaining("Time (seconds) taken for analogue gain/offset calibration = "));
    // Too bright lowered every odd value by 20 per try, to no less than 100.
    EXPECT_EQ(cal.GetOdd(49, 1, cis::kGray, cis::kOddGain), 100);
}

TEST_F(CisRun, ACancelEndsTheRunWithUserCancelled)
{
    ScriptMeasurement(225);
    CCisGainOffsetCalibration cal(&m_s);
    int reads = 0;
    auto measure = m_scanner.onCommand;
    m_scanner.onCommand = [&](const Command& c) {
        // The hook installed by ScriptMeasurement has to run first, since it supplies the scan
        // data; replacing it outright would leave the reads without the scripted value.
        measure(c);
        if (c.op == "read" && c.a == 0 && c.b == 0 && ++reads == 3)
            CCancel::RequestCancel();
    };
    // The low word, 0x78, is 120 in decimal, the number the paper wait test below passes to
    // ToQlnResult.
    EXPECT_EQ(static_cast<uint32_t>(cal.Run()), 0x80370078u);
    EXPECT_TRUE(cal.m_bCancelled);
    // The cancel arrives during the paper wait before the second scan: the
    // run ends there, without starting it.
    EXPECT_EQ(m_scanner.Count("scan"), 1u);
}

// Every paper wait of the run ends it with its own result: a cancel with the
// user's cancel, a scanner that is gone with the library's lost connection.
TEST_F(CisRun, EveryPaperWaitEndsTheRunWithTheCancelOrTheLostConnection)
{
    ScriptMeasurement(225);
    // Every step goes through the same waits: the run is ended at the third
    // step's window (its scanner never comes into range).
    const auto measure = m_scanner.onCommand;
    int windows = 0;
    m_scanner.onCommand = [&](const Command& c) {
        measure(c);
        if (c.op == "setwindow" && ++windows == 3)
            m_scanner.setWindowResult = -1001;
    };
    qlntest::ExpectEveryPaperWaitStops(
        "CisGainOffset",
        [&](int n, qlntest::PaperWaitStop how) {
            // The scanner object outlives each repetition, so everything the last one changed is
            // put back. With the window error still set, the next run would end at its first
            // window; with the counter still past 3, the hook would never stop it.
            m_scanner.lastRead[kStatusKey] = {0, Status(4, 0x30)};
            m_scanner.lastAsc = 0;
            m_scanner.setWindowResult = 0;
            windows = 0;
            return qlntest::RunWithPaperWaitStop(m_scanner, m_s, n, how, [this] {
                // A new calibration for each repetition, so steps, failure counts and the
                // cancelled flag start fresh.
                CCisGainOffsetCalibration cal(&m_s);
                return cal.Run();
            });
        },
        static_cast<int>(ToQlnResult(120)));
}

}  // namespace
}  // namespace cistest
