/*
 * Checks the static run state shared by the whole process: the cancel flags with their time
 * stamps, the caption and file name pointers, the camera failure flags and the auto-exit switch. A
 * snapshot taken during static initialisation preserves the load-time values before a test can
 * change them. Since the state survives from test to test, fixtures or the tests themselves put
 * back what they changed. The caption cases are table driven and write into a prefilled buffer, so
 * a write past the stated size shows up.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "Sharedstate/RunFlags.h"

namespace {

// Copy of the state at load time. kAtLoad fills it by position, so the order of the members must
// match its initialiser list.
struct LoadState {
    bool requested, cancelled, ignore, autoExit, anyCamera;
    double start, stop, latency;
    const char *caption, *ini, *log;
};

// Folds the flags of all cameras into one value for the snapshot.
bool AnyCameraFailed() {
    for (int i = 0; i < CCamera::kCameraCount; ++i)
        if (CCamera::GetGlobalCameraFailed(i))
            return true;
    return false;
}

// Taken during static initialisation, before any test touches the state.
const LoadState kAtLoad = {CCancel::IsCancelRequested(),         CCancel::m_bIsCancelled,
                           CCancel::m_bIgnoreCancel,             CBehaviour::GetGlobalBehaviour_AutoExit(),
                           AnyCameraFailed(),                    CCancel::m_NrStartSeconds,
                           CCancel::m_NrStopSeconds,             CCancel::GetLatencyTime(),
                           CCaption::GetGlobalCaptionPointer(),  CCaption::GetGlobalIniFilePointer(),
                           CCaption::GetGlobalLogFilePointer()};

// Seconds since the system clock's epoch, with fractions, on the same scale as the cancel stamps
// so that the two can be compared.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Resets on both sides, so a request left by one test cannot cancel the next.
class sharedstate_Cancel : public ::testing::Test {
protected:
    void SetUp() override { CCancel::Reset(); }
    void TearDown() override { CCancel::Reset(); }
};

}  // namespace

TEST(sharedstate_RunFlags, InitialValuesAfterLoading) {
    EXPECT_FALSE(kAtLoad.requested);
    EXPECT_FALSE(kAtLoad.cancelled);
    EXPECT_FALSE(kAtLoad.ignore);
    // Auto-exit is the one flag that starts out set.
    EXPECT_TRUE(kAtLoad.autoExit);
    EXPECT_FALSE(kAtLoad.anyCamera);
    // -1 stands for "no stamp yet", for both times and for the latency derived from them.
    EXPECT_EQ(kAtLoad.start, -1);
    EXPECT_EQ(kAtLoad.stop, -1);
    EXPECT_EQ(kAtLoad.latency, -1);
    EXPECT_EQ(kAtLoad.caption, nullptr);
    EXPECT_EQ(kAtLoad.ini, nullptr);
    EXPECT_EQ(kAtLoad.log, nullptr);
}

TEST_F(sharedstate_Cancel, LatencyRunsFromTheFirstRequest) {
    const double before = NowSeconds();
    CCancel::RequestCancel();
    const double firstStart = CCancel::m_NrStartSeconds;
    EXPECT_TRUE(CCancel::IsCancelRequested());
    // Millisecond stamps: let the clock move so a second stamp would differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CCancel::RequestCancel();
    // A repeated request must not move the start, otherwise the latency would shrink with each
    // further request.
    EXPECT_EQ(CCancel::m_NrStartSeconds, firstStart);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CCancel::SetCancelled();
    const double firstStop = CCancel::m_NrStopSeconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CCancel::SetCancelled();
    const double after = NowSeconds();

    EXPECT_EQ(CCancel::m_NrStopSeconds, firstStop);
    // A stamp cut to whole milliseconds can lie up to 1 ms before the finer reading taken just
    // ahead of it, hence the 0.001 of slack.
    EXPECT_GE(firstStart, before - 0.001);
    EXPECT_LE(firstStop, after + 0.001);
    EXPECT_DOUBLE_EQ(CCancel::GetLatencyTime(), firstStop - firstStart);
    // Two sleeps of 5 ms lie between the first request and the first acknowledgement. Of these
    // 0.010 s, the millisecond stamps can lose up to 0.001 s.
    EXPECT_GE(CCancel::GetLatencyTime(), 0.009);
}

TEST_F(sharedstate_Cancel, AcknowledgementWithoutRequestHasNoLatency) {
    CCancel::SetCancelled();
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    EXPECT_FALSE(CCancel::IsCancelRequested());
    // A latency needs both stamps. With the start still at -1, a plain subtraction would yield a
    // huge number instead of -1.
    EXPECT_EQ(CCancel::GetLatencyTime(), -1);
}

TEST_F(sharedstate_Cancel, RequestWhileIgnoredStaysPending) {
    CCancel::IgnoreCancel(true);
    CCancel::RequestCancel();
    EXPECT_FALSE(CCancel::IsCancelRequested());
    EXPECT_NE(CCancel::m_NrStartSeconds, -1);  // the request itself is recorded
    // Ignoring only hides the request from the query, so lifting it reveals the earlier request
    // without a second call.
    CCancel::IgnoreCancel(false);
    EXPECT_TRUE(CCancel::IsCancelRequested());
}

TEST_F(sharedstate_Cancel, ResetClearsEverythingIncludingIgnore) {
    CCancel::RequestCancel();
    CCancel::SetCancelled();
    CCancel::IgnoreCancel(true);
    CCancel::Reset();
    // Reads the flag itself, because IsCancelRequested() would also answer false if the request
    // were still there and merely ignored.
    EXPECT_FALSE(CCancel::m_bCancelRequested);
    EXPECT_FALSE(CCancel::m_bIsCancelled);
    EXPECT_FALSE(CCancel::m_bIgnoreCancel);
    EXPECT_EQ(CCancel::m_NrStartSeconds, -1);
    EXPECT_EQ(CCancel::m_NrStopSeconds, -1);
    EXPECT_EQ(CCancel::GetLatencyTime(), -1);
    // A new run can be cancelled again.
    CCancel::RequestCancel();
    EXPECT_TRUE(CCancel::IsCancelRequested());
}

TEST_F(sharedstate_Cancel, WorkerThreadSeesRequestFromAnotherThread) {
    std::thread worker([] {
        // Ends only when the other thread's request becomes visible; if it never did, the test
        // would hang rather than fail.
        while (!CCancel::IsCancelRequested())
            std::this_thread::yield();
        CCancel::SetCancelled();
    });
    CCancel::RequestCancel();
    // The join orders the worker's writes before the reads that follow.
    worker.join();
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    // Zero is allowed, since request and acknowledgement may fall into the same millisecond; a
    // missing stamp would give -1.
    EXPECT_GE(CCancel::GetLatencyTime(), 0.0);
}

// ---- caption -----------------------------------------------------------------

namespace {

struct CaptionCase {
    const char* name;
    const char* caption;  // null: no caption set
    const char* item;
    // Includes the terminator: size 8 leaves room for 7 characters, as in "54. Cal".
    int bufferSize;
    const char* expected;  // null: buffer and caption stay unchanged
};

// An item's number runs up to the last point among its first five characters: "1.2.3 Item" gives
// "1.2.", while in "Measure. Sheet" the point comes too late. A caption with a point in that same
// range counts as numbered already, so "Cali.bration" is left alone but "Calib.ration" is not. A
// number must fit with its blank and terminator: "54. " needs 5 bytes, so size 4 changes nothing.
const CaptionCase kCaptionCases[] = {
    {"plain number", "Calibration", "54. Reset Camera Start Stop", 260, "54. Calibration"},
    {"letter number", "Calibration", "F35. Measure Calibration Sheet", 260, "F35. Calibration"},
    {"last point of five", "Calibration", "1.2.3 Item", 260, "1.2. Calibration"},
    {"point after five in caption", "Calib.ration", "7. Item", 260, "7. Calib.ration"},
    {"short caption", "Ab", "7. Item", 260, "7. Ab"},
    {"caption cut to buffer", "Calibration", "54. Item", 8, "54. Cal"},
    {"exact fit", "Cal", "54. Item", 8, "54. Cal"},
    {"no caption", nullptr, "54. Item", 260, nullptr},
    {"already numbered", "12. Calibration", "54. Item", 260, nullptr},
    {"point at fifth char", "Cali.bration", "54. Item", 260, nullptr},
    {"item without number", "Calibration", "Measure. Sheet", 260, nullptr},
    {"empty item", "Calibration", "", 260, nullptr},
    {"null item", "Calibration", nullptr, 260, nullptr},
    {"number does not fit", "Calibration", "54. Item", 4, nullptr},
    {"zero size", "Calibration", "54. Item", 0, nullptr},
};

// Keeps the test names readable (a case is named, not dumped as bytes).
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class sharedstate_Caption : public ::testing::TestWithParam<CaptionCase> {
protected:
    // The caption pointer may still refer to the test body's local buffer, which no longer exists
    // at this point.
    void TearDown() override { CCaption::SetGlobalCaptionPointer(nullptr); }
};

TEST_P(sharedstate_Caption, AddTestNumberToGlobalCaption) {
    const CaptionCase& c = GetParam();
    // Larger than the biggest size in the table, 260, so bytes remain behind the stated end to
    // reveal an overrun.
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    CCaption::SetGlobalCaptionPointer(c.caption);

    CCaption::AddTestNumberToGlobalCaption(buffer, c.bufferSize, c.item);

    if (c.expected == nullptr) {
        // Compares addresses, not text: a refused call must leave the very same pointer in place,
        // null included.
        EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), c.caption);
        for (char ch : buffer)
            ASSERT_EQ(ch, 'x');
    } else {
        // On success the global points into the caller's buffer, so that buffer has to live as
        // long as the caption is in use.
        EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.bufferSize], 'x');  // nothing written past the given size
    }
}

INSTANTIATE_TEST_SUITE_P(sharedstate, sharedstate_Caption, ::testing::ValuesIn(kCaptionCases),
                         [](const ::testing::TestParamInfo<CaptionCase>& info) {
                             std::string n = info.param.name;
                             // Test names may not contain blanks, so "exact fit" becomes
                             // "exact_fit". The cast is needed because isalnum is undefined for
                             // negative char values.
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(sharedstate_CaptionOverlap, CaptionInsideTheBuffer) {
    // Source and destination are the same memory. The caption has to move 4 places to the right
    // before "54. " is written, or its first letters would be lost.
    char buffer[32] = "Calibration";
    CCaption::SetGlobalCaptionPointer(buffer);
    CCaption::AddTestNumberToGlobalCaption(buffer, sizeof buffer, "54. Reset Camera Start Stop");
    EXPECT_STREQ(CCaption::GetGlobalCaptionPointer(), "54. Calibration");
    // A second item does not number it twice.
    CCaption::AddTestNumberToGlobalCaption(buffer, sizeof buffer, "F35. Measure");
    EXPECT_STREQ(CCaption::GetGlobalCaptionPointer(), "54. Calibration");
    // The buffer is local and this test has no fixture to clear the pointer.
    CCaption::SetGlobalCaptionPointer(nullptr);
}

TEST(sharedstate_CaptionPointers, StoredNotCopied) {
    const char ini[] = "setup.ini";
    const char log[] = "run.log";
    CCaption::SetGlobalIniFilePointer(ini);
    CCaption::SetGlobalLogFilePointer(log);
    // Compares addresses: the caller's array itself is stored and must outlive its use, which is
    // why both pointers are cleared before the arrays go out of scope.
    EXPECT_EQ(CCaption::GetGlobalIniFilePointer(), ini);
    EXPECT_EQ(CCaption::GetGlobalLogFilePointer(), log);
    CCaption::SetGlobalIniFilePointer(nullptr);
    CCaption::SetGlobalLogFilePointer(nullptr);
    EXPECT_EQ(CCaption::m_ptrIniFile, nullptr);
    EXPECT_EQ(CCaption::m_ptrLogFile, nullptr);
}

// ---- camera and behaviour ----------------------------------------------------

TEST(sharedstate_Camera, FlagsPerCameraAndReset) {
    // Sets the lowest and the highest index, to catch a range check that is off by one at either
    // end.
    CCamera::SetGlobalCameraFailed(0);
    CCamera::SetGlobalCameraFailed(7);
    for (int i = 0; i < CCamera::kCameraCount; ++i)
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(i), i == 0 || i == 7) << i;
    EXPECT_TRUE(CCamera::m_bCameraFailed[7]);
    CCamera::ResetGlobalCameraFailed();
    for (int i = 0; i < CCamera::kCameraCount; ++i)
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(i)) << i;
}

TEST(sharedstate_Camera, IndexOutsideRangeTouchesNothing) {
    // Remembered to show that an index out of range does not spill over into another class's
    // static flag.
    const bool autoExit = CBehaviour::GetGlobalBehaviour_AutoExit();
    CCamera::SetGlobalCameraFailed(-1);
    // 8 is the first index past the end, directly after the valid 7.
    CCamera::SetGlobalCameraFailed(8);
    CCamera::SetGlobalCameraFailed(1000);
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(-1));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(8));
    for (int i = 0; i < CCamera::kCameraCount; ++i)
        EXPECT_FALSE(CCamera::m_bCameraFailed[i]) << i;
    EXPECT_EQ(CBehaviour::m_bAutoExit, autoExit);
}

TEST(sharedstate_Behaviour, AutoExit) {
    CBehaviour::SetGlobalBehaviour_AutoExit(false);
    EXPECT_FALSE(CBehaviour::GetGlobalBehaviour_AutoExit());
    EXPECT_FALSE(CBehaviour::m_bAutoExit);
    // Ends on true, the value found at load time, so the tests after it see the default.
    CBehaviour::SetGlobalBehaviour_AutoExit(true);
    EXPECT_TRUE(CBehaviour::GetGlobalBehaviour_AutoExit());
}
