// The adjustment's decisions over a stand-in scanner and a recording owner:
// stitching only or the full adjustment, the counted seconds, the
// extended-thickness question, the error bits and the diagnostic list.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "noise/Adjustment.h"
#include "qln_test_root.h"

namespace {

using noise::AdjustOutcome;

// Answers from plain fields and notes the actions, not the queries, in calls. The defaults have
// paper in place and a counter of 0, which leads to the full adjustment, so a test sets only what
// differs. The worker thread adds "adjust" to calls without a lock; that works because the calling
// thread adds nothing while it runs and tests read the list after the join.
struct FakeScanner : noise::AdjustScanner {
    int paper = 48;
    int32_t counter = 0;
    int counterError = 0;
    bool keepsTime = false;
    uint8_t status[21] = {};
    bool colour = true;
    int cameras = 3;
    int stitchResult = 0;
    int extendedTimes = 0;  // reads that say the mode is on
    int extendedError = 0;
    int adjustResult = 0;
    std::string diagnostics;
    std::vector<std::string> calls;
    // The adjustment ends once the owner has slept this long (ms).
    int adjustEndsAfterMs = 0;
    // Called on the worker thread. When empty, the adjustment returns at once.
    std::function<void()> waitForEnd;

    int Handle() override { return 7; }
    int PaperStatus() override { return paper; }
    void MotorTestNudge(noise::AdjustOwner& owner) override
    {
        calls.push_back("nudge");
        // These 100 ms also count in the owner's slept total.
        owner.Sleep(100);
    }
    void LoadPaperAndWaitReady() override { calls.push_back("load"); }
    int32_t AdjustCounter(int& error) override
    {
        error = counterError;
        return counter;
    }
    bool FirmwareKeepsAdjustTime() override { return keepsTime; }
    int ReadStatus(uint8_t (&record)[21]) override
    {
        std::memcpy(record, status, 21);
        return 0;
    }
    bool IsColor() override { return colour; }
    int CameraCount() override { return cameras; }
    int AutoStitch() override
    {
        calls.push_back("stitch");
        return stitchResult;
    }
    bool ExtendedThickness(int& error) override
    {
        error = extendedError;
        // The old value is tested before the decrement, so 1 says on for one read and off from
        // then on.
        return extendedTimes-- > 0;
    }
    int AdjustAndStitch() override
    {
        calls.push_back("adjust");
        if (waitForEnd)
            waitForEnd();
        return adjustResult;
    }
    std::string DiagnosticErrorText() override { return diagnostics; }
};

// Keeps events, wait texts and errors in separate lists: each list shows its own order, but not
// how its entries fell between those of another.
struct RecordingOwner : noise::AdjustOwner {
    std::vector<std::string> events;
    std::vector<std::string> texts;  // every wait text in order
    std::vector<std::pair<int, std::string>> errors;
    std::vector<bool> answers;  // for the guide plate question, in order
    int slept = 0;
    int pumps = 0;
    // Gets the total slept so far, not the length of the last sleep.
    std::function<void(int)> onSleep;

    void OpenWait(const std::string& text) override
    {
        events.push_back("open");
        texts.push_back(text);
    }
    void SetWaitText(const std::string& text) override { texts.push_back(text); }
    void FocusWait() override {}
    void CloseWait() override { events.push_back("close"); }
    bool AskLowerGuidePlate(const std::string& text) override
    {
        events.push_back("ask:" + text);
        // Running out of answers means Cancel, which also ends the question loop of a fake whose
        // mode stays on.
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void CloseDialog() override { events.push_back("dialog closed"); }
    void ShowMessage(const std::string& text) override { events.push_back("message:" + text); }
    void ReportError(int code, int, const char* step) override { errors.emplace_back(code, step); }
    void PumpMessages() override { ++pumps; }
    void Sleep(int ms) override
    {
        slept += ms;
        if (onSleep)
            onSleep(slept);
    }
};

// Each test starts with its own program folder whose ini gives an adjust time of 600, so counters
// from 1 to 599 lead to stitching only.
class AdjustmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = root.path() + "/prog/";
        std::filesystem::create_directories(folder);
        SetProgramFolderForTesting(folder);
        WriteAdjustTime("600");
    }
    void TearDown() override { SetProgramFolderForTesting(""); }
    void WriteAdjustTime(const char* value)
    {
        // The old content is cut off first, so a null value leaves an existing but empty file: the
        // key is missing, not the file.
        std::ofstream out(folder + kTestIniName, std::ios::binary | std::ios::trunc);
        if (value)
            out << "[Miscellaneous]\r\nCORVATH_ADJUST_TIME=" << value << "\r\n";
    }
    // The fake's adjustment ends when the owner's sleeps reach `seconds` whole
    // seconds; the owner's last sleep waits until the thread's flag has cleared.
    AdjustOutcome RunCounting(FakeScanner& s, RecordingOwner& o, int seconds)
    {
        // The test supplies the record so that the sleep hook can watch the worker's flag.
        noise::AdjustThreadParam record;
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        s.waitForEnd = [&] {
            std::unique_lock<std::mutex> lock(m);
            // The predicate covers a release that came before the worker got here; waiting for the
            // notification alone could then last for ever.
            cv.wait(lock, [&] { return release; });
        };
        o.onSleep = [&](int total) {
            // The total must hit the value exactly. Counted sleeps come in steps of 200 ms, so
            // whole seconds are met, but a nudge's extra 100 ms would shift the totals to 900,
            // 1100 and so on, and the worker would never be released. Runs through this helper
            // therefore need paper in place.
            if (total != seconds * 1000)
                return;
            {
                // The lock must end before the wait for the flag below: the worker needs the same
                // mutex to wake up, and holding it would block both threads.
                std::lock_guard<std::mutex> lock(m);
                release = true;
            }
            cv.notify_all();
            // Only a started adjustment clears the flag.
            while (record.scanner && record.running.load(std::memory_order_acquire))
                std::this_thread::yield();
        };
        return noise::AdjustQ8(s, o, record);
    }
    bool Called(const FakeScanner& s, const char* what) const
    {
        return std::find(s.calls.begin(), s.calls.end(), what) != s.calls.end();
    }
    plat::testing::TempRoot root;
    std::string folder;
};

TEST_F(AdjustmentTest, CounterDecidesBetweenStitchingAndFullAdjustment)
{
    struct Case {
        int32_t counter;
        bool stitchOnly;
    };
    // 0 and -5 fail the test for a positive counter, 600 and 601 lie at and above the adjust time,
    // and 1 and 599 are the ends of the stitching range.
    const Case cases[] = {{0, false}, {-5, false}, {600, false}, {601, false}, {1, true}, {599, true}, {300, true}};
    for (const Case& c : cases) {
        FakeScanner s;
        s.counter = c.counter;
        RecordingOwner o;
        EXPECT_EQ(RunCounting(s, o, 1), AdjustOutcome::Done) << c.counter;
        EXPECT_EQ(Called(s, "stitch"), c.stitchOnly) << c.counter;
        EXPECT_EQ(Called(s, "adjust"), !c.stitchOnly) << c.counter;
        // Stops the case here if texts are missing, as the next lines index the list.
        ASSERT_GE(o.texts.size(), 2u);
        EXPECT_EQ(o.texts[0], "Please wait...");
        EXPECT_EQ(o.texts[1], c.stitchOnly ? "Stitching.\nPlease wait..." : "Adjusting. Please wait...\n0.00");
        EXPECT_EQ(o.slept, 1000) << c.counter;  // the wait after stitching, or one counted second
        EXPECT_EQ(o.events.front(), "open");
        EXPECT_EQ(std::count(o.events.begin(), o.events.end(), "close"), 1);
    }
}

TEST_F(AdjustmentTest, NoStitchingOnMonochromeOrOneCameraScanners)
{
    for (const bool colour : {false, true}) {
        FakeScanner s;
        // 10 is below 600, so the stitching branch is taken. The monochrome fake has three cameras
        // and the colour fake one, so each condition is shown to prevent the stitch by itself.
        s.counter = 10;
        s.colour = colour;
        s.cameras = colour ? 1 : 3;
        RecordingOwner o;
        EXPECT_EQ(noise::AdjustQ8(s, o), AdjustOutcome::Done);
        const std::vector<std::string> loadOnly = {"load"};
        EXPECT_EQ(s.calls, loadOnly) << colour;
        // The one-second pause belongs to a successful stitch, so without one nothing is slept.
        EXPECT_EQ(o.slept, 0);
    }
}

TEST_F(AdjustmentTest, FirmwareAdjustTimeNeverReadsTheIni)
{
    // Had the ini been read, its missing key would bring the CORVATH message and a full adjustment
    // in place of the stitch.
    WriteAdjustTime(nullptr);  // the key is missing
    FakeScanner s;
    s.keepsTime = true;
    s.counter = 299;
    RecordingOwner o;
    EXPECT_EQ(noise::AdjustQ8(s, o), AdjustOutcome::Done);
    EXPECT_TRUE(Called(s, "stitch"));
    for (const std::string& e : o.events)
        EXPECT_EQ(e.find("CORVATH"), std::string::npos);
    // 300 is the limit: at 300 the scanner adjusts in full.
    FakeScanner full;
    full.keepsTime = true;
    full.counter = 300;
    RecordingOwner o2;
    RunCounting(full, o2, 1);
    EXPECT_TRUE(Called(full, "adjust"));
}

TEST_F(AdjustmentTest, MissingIniKeyIsShownAndTheScannerAdjustsInFull)
{
    WriteAdjustTime(nullptr);
    FakeScanner s;
    // With the key present, 10 would lead to stitching, so the full adjustment seen here comes
    // from the missing key alone.
    s.counter = 10;
    RecordingOwner o;
    RunCounting(s, o, 1);
    EXPECT_TRUE(Called(s, "adjust"));
    EXPECT_NE(std::find(o.events.begin(), o.events.end(), "message:CORVATH_ADJUST_TIME not found"), o.events.end());
}

TEST_F(AdjustmentTest, CountedSecondsInTheWaitText)
{
    EXPECT_EQ(noise::AdjustingText(59), "Adjusting. Please wait...\n0.59");
    EXPECT_EQ(noise::AdjustingText(60), "Adjusting. Please wait...\n1.00");
    EXPECT_EQ(noise::AdjustingText(61), "Adjusting. Please wait...\n1.01");
    EXPECT_EQ(noise::AdjustingText(65), "Adjusting. Please wait...\n1.05");
    FakeScanner s;
    RecordingOwner o;
    // 61 seconds carry the text across the minute; the default counter of 0 selects the full
    // adjustment.
    ASSERT_EQ(RunCounting(s, o, 61), AdjustOutcome::Done);
    // "Please wait...", 0.00, then one text per counted second.
    ASSERT_EQ(o.texts.size(), 2u + 61u);
    // The text of second n stands at index n + 1, so 2 + 58 is second 59.
    EXPECT_EQ(o.texts[2 + 58], "Adjusting. Please wait...\n0.59");
    EXPECT_EQ(o.texts[2 + 59], "Adjusting. Please wait...\n1.00");
    EXPECT_EQ(o.texts.back(), "Adjusting. Please wait...\n1.01");
    EXPECT_EQ(o.slept, 61000);
    // Five dispatches per counted second and one after the wait window has closed: 306.
    EXPECT_EQ(o.pumps, 61 * 5 + 1);
}

TEST_F(AdjustmentTest, CancelAtTheGuidePlateQuestionStopsEverything)
{
    FakeScanner s;
    // Only two of the five reads take place, as the second question finds no answer left.
    s.extendedTimes = 5;
    RecordingOwner o;
    o.answers = {true};  // OK once (still on), then Cancel
    EXPECT_EQ(noise::AdjustQ8(s, o), AdjustOutcome::Cancelled);
    EXPECT_FALSE(Called(s, "adjust"));
    const std::string ask = std::string("ask:") + noise::kExtendedThicknessText;
    const std::vector<std::string> expected = {"open", ask, ask, "close", "dialog closed"};
    // Comparing the whole list also fixes the order: the wait window closes before the dialog
    // does.
    EXPECT_EQ(o.events, expected);
}

TEST_F(AdjustmentTest, OkAtTheQuestionOnceTheModeIsOffAdjusts)
{
    FakeScanner s;
    // The first read says on and brings the question, the second says off and lets the adjustment
    // start.
    s.extendedTimes = 1;
    s.extendedError = 0x2;
    RecordingOwner o;
    o.answers = {true};
    EXPECT_EQ(RunCounting(s, o, 1), AdjustOutcome::Done);
    EXPECT_TRUE(Called(s, "adjust"));
    // Both reads return the error, but one report is expected because it is made after the loop.
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0], std::make_pair(0x2, std::string("IsExtendedThicknessEnabled")));
}

TEST_F(AdjustmentTest, ErrorBitsOfARecentAdjustmentAreReported)
{
    FakeScanner s;
    // A recent adjustment is needed: the status bytes are read only on the stitching branch.
    s.counter = 5;
    s.status[6] = 0x04;
    // 0x05 has bits 0 and 2, giving 37361 and 37363; 0x06 in byte 8 has bits 1 and 2, giving 37154
    // and 37155.
    s.status[7] = 0x05;
    s.status[8] = 0x06;
    RecordingOwner o;
    noise::AdjustQ8(s, o);
    const std::vector<std::pair<int, std::string>> expected = {
        {37361, "Adjust Q8"}, {37363, "Adjust Q8"}, {37154, "Adjust Q8"}, {37155, "Adjust Q8"}};
    EXPECT_EQ(o.errors, expected);
    // Without bit 2 of byte 6 the bits say nothing.
    FakeScanner quiet;
    quiet.counter = 5;
    quiet.status[7] = 0x05;
    RecordingOwner o2;
    noise::AdjustQ8(quiet, o2);
    EXPECT_TRUE(o2.errors.empty());
}

TEST_F(AdjustmentTest, FailuresAreShownWithTheirStepsText)
{
    FakeScanner s;
    s.counter = 5;
    s.stitchResult = 0x123;
    // The counter is still used after its read failed, so the run goes on to the stitch and both
    // errors appear in that order.
    s.counterError = 0x77;
    RecordingOwner o;
    EXPECT_EQ(noise::AdjustQ8(s, o), AdjustOutcome::Done);
    const std::vector<std::pair<int, std::string>> stitch = {{0x77, "Adjusting"}, {0x123, "Adjusting Stitch"}};
    EXPECT_EQ(o.errors, stitch);
    EXPECT_EQ(o.slept, 0);  // no wait after a failed stitch

    FakeScanner full;
    full.adjustResult = 0x456;
    // A failed adjustment returns before the diagnostic list is asked for, so this text must not
    // appear.
    full.diagnostics = "never shown";
    RecordingOwner o2;
    EXPECT_EQ(RunCounting(full, o2, 2), AdjustOutcome::Failed);
    ASSERT_EQ(o2.errors.size(), 1u);
    EXPECT_EQ(o2.errors[0], std::make_pair(0x456, std::string("Adjust_Q8 2")));
    EXPECT_EQ(std::count(o2.events.begin(), o2.events.end(), "message:never shown"), 0);
}

TEST_F(AdjustmentTest, DiagnosticErrorsAfterTheAdjustmentAreOneMessage)
{
    FakeScanner s;
    s.diagnostics = "Camera A: gain\nCamera B: offset";
    RecordingOwner o;
    EXPECT_EQ(RunCounting(s, o, 1), AdjustOutcome::Done);
    EXPECT_EQ(o.events.back(), "message:Camera A: gain\nCamera B: offset");
    // The wait window is closed before the message.
    EXPECT_EQ(o.events[o.events.size() - 2], "close");
}

TEST_F(AdjustmentTest, PaperIsNudgedWhenMissingAndLoadedWhenThere)
{
    FakeScanner none;
    // The fake's status stays 0 after the nudge, so the second look at the paper skips the load as
    // well.
    none.paper = 0;
    none.counter = 5;
    RecordingOwner o;
    noise::AdjustQ8(none, o);
    EXPECT_EQ(none.calls.front(), "nudge");
    EXPECT_FALSE(Called(none, "load"));
    FakeScanner there;
    there.counter = 5;
    RecordingOwner o2;
    noise::AdjustQ8(there, o2);
    // The load comes first in the list because the sheet is positioned before any stitching.
    EXPECT_EQ(there.calls.front(), "load");
}

}  // namespace
