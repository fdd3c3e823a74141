/*
 * Checks the life of a CLibThread record: starting a procedure, refusing a second start, marking
 * the end and destruction. The jobs talk to the test through atomics, so a test decides when a
 * procedure may finish and then polls for the outcome. The LibThread tests let the record start
 * its own thread. The fixture tests install a process-wide callback that takes the request
 * instead, and the test runs it later by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "lowlevel/settings/lib_thread.h"
#include "settings_test_support.h"

using namespace qln::lowlevel;
using namespace std::chrono_literals;

namespace {

// Shared between the test and the thread that runs JobProc. The flags that change while the thread
// runs are atomic; the record pointer and markEnded are plain because they are set before Start.
struct Job {
    CLibThread* record = nullptr;
    std::atomic<bool> go{false};
    std::atomic<bool> ran{false};
    bool markEnded = true;
};

void JobProc(void* argument) {
    Job* job = static_cast<Job*>(argument);
    while (!job->go.load())
        std::this_thread::sleep_for(1ms);
    // Set before MarkEnded, so a test that sees the record become free can rely on the job having
    // run.
    job->ran = true;
    if (job->markEnded)
        job->record->MarkEnded();
}

// Gives up after 500 rounds of 10 ms, about 5 seconds, so a stuck thread fails the test and does
// not hang it. The condition is evaluated once more at the end to give the result.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

// A host that keeps the requests and runs them when the test says so.
struct FakeHost {
    // All state is static because the callback is a plain function pointer with no argument that
    // could carry a host object.
    static inline std::string name;
    static inline int flag = -1;
    static inline int reserved = -1;
    static inline void (*entry)(void*) = nullptr;
    static inline void* context = nullptr;
    static inline int calls = 0;
    static void Callback(const char* n, int f, int r, void (*e)(void*), void* c) {
        name = n;
        flag = f;
        reserved = r;
        entry = e;
        context = c;
        ++calls;
    }
    // Call it only while a request is pending, since the entry is null otherwise. The entry is
    // cleared before it runs, so one request cannot be run twice.
    static void RunPending() {
        auto* e = entry;
        entry = nullptr;
        e(context);
    }
};

class HostCallbackInstalled : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::calls = 0;
        FakeHost::entry = nullptr;
        SetThreadCallback(&FakeHost::Callback);
    }
    // The callback is global. Left installed, it would also catch the starts of tests that expect
    // the record to use its own thread.
    void TearDown() override { SetThreadCallback(nullptr); }
};

}  // namespace

// The jobs are declared before their record: a thread still reads its job
// after saying it ran, and the record's destructor waits for that thread.
TEST(LibThread, OwnThreadRunsAndRefusesASecondStartUntilMarkedEnded) {
    Job job;
    Job again;
    CLibThread record;
    job.record = &record;
    EXPECT_FALSE(record.IsRunning());
    // The job is still held back by its go flag, so the running state and the refused second start
    // below do not depend on timing.
    ASSERT_TRUE(record.Start(&JobProc, &job, "QL.Test", 0));
    EXPECT_FALSE(record.StartedByHost());
    EXPECT_TRUE(record.IsRunning());
    EXPECT_FALSE(record.Start(&JobProc, &job, "QL.Test", 0));
    job.go = true;
    ASSERT_TRUE(WaitUntil([&] { return !record.IsRunning(); }));
    EXPECT_TRUE(job.ran.load());

    // A second job gives a ran flag that is still false, so the wait below can only be satisfied
    // by the second start.
    again.record = &record;
    again.go = true;
    ASSERT_TRUE(record.Start(&JobProc, &again, "QL.Test", 1));
    EXPECT_EQ(record.Flag(), 1);
    ASSERT_TRUE(WaitUntil([&] { return again.ran.load(); }));
}

TEST(LibThread, ThreadThatDidNotMarkItsEndBlocksTheRecord) {
    Job job;
    CLibThread record;
    job.record = &record;
    job.markEnded = false;
    job.go = true;
    ASSERT_TRUE(record.Start(&JobProc, &job, "QL.Test", 0));
    ASSERT_TRUE(WaitUntil([&] { return !record.IsRunning(); }));  // exited ...
    EXPECT_TRUE(job.ran.load());
    EXPECT_FALSE(record.Start(&JobProc, &job, "QL.Test", 0));     // ... but not marked
    // The procedure left without marking its end, so the test does it. That mark is what the
    // refused start above was lacking, not the end of the thread.
    record.MarkEnded();
    EXPECT_TRUE(record.Start(&JobProc, &job, "QL.Test", 0));
}

TEST(LibThread, DestructorWaitsForItsOwnThread) {
    Job job;
    {
        CLibThread record;
        job.record = &record;
        ASSERT_TRUE(record.Start(&JobProc, &job, "QL.Test", 0));
        // The job is released 20 ms later, when the block is already being left. Finding ran set
        // afterwards shows that the destructor waited for the procedure.
        std::thread releaser([&] {
            std::this_thread::sleep_for(20ms);
            job.go = true;
        });
        releaser.detach();
    }
    EXPECT_TRUE(job.ran.load());
}

TEST(LibThread, ThrowingProcedureIsLoggedAndFreesTheRecord) {
    settings_test::LogCapture log;
    CLibThread record;
    // The exception must not escape the thread, as that would end the whole process. It appears as
    // a log line with its text, and the record stops counting as running.
    ASSERT_TRUE(record.Start([](void*) { throw std::runtime_error("boom"); }, nullptr, "QL.Throw", 0));
    ASSERT_TRUE(WaitUntil([&] { return !log.lines().empty(); }));
    EXPECT_NE(log.lines()[0].find("boom"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !record.IsRunning(); }));
    EXPECT_TRUE(record.Start([](void*) {}, nullptr, "QL.Next", 0) || record.IsRunning());
}

TEST_F(HostCallbackInstalled, StartHandsTheThreadToTheHost) {
    Job job;
    CLibThread record;
    job.record = &record;
    // The job is free to finish at once, so only the host can be holding it back in the checks
    // below.
    job.go = true;
    const std::string name = "VAD.Proc. 12 with a long name";
    ASSERT_TRUE(record.Start(&JobProc, &job, name, 1));
    EXPECT_EQ(FakeHost::calls, 1);
    EXPECT_EQ(FakeHost::name, name);
    EXPECT_EQ(FakeHost::flag, 1);
    EXPECT_EQ(FakeHost::reserved, 0);
    EXPECT_TRUE(record.StartedByHost());
    // Nothing runs until the host runs the entry; the record counts as running.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(job.ran.load());
    EXPECT_TRUE(record.IsRunning());
    EXPECT_FALSE(record.Start(&JobProc, &job, name, 1));
    EXPECT_EQ(FakeHost::calls, 1);

    std::thread hostThread(&FakeHost::RunPending);
    hostThread.join();
    EXPECT_TRUE(job.ran.load());
    EXPECT_FALSE(record.IsRunning());
    EXPECT_TRUE(record.Start(&JobProc, &job, name, 0));
    EXPECT_EQ(FakeHost::calls, 2);
    // Runs the second request on the test's own thread while the job and the record still exist.
    FakeHost::RunPending();
}

TEST_F(HostCallbackInstalled, EntryWithoutMarkEndedStillFreesTheRecord) {
    Job job;
    CLibThread record;
    job.record = &record;
    // On a host thread the return of the entry is enough to free the record. This differs from the
    // record's own thread, where a missing mark blocks the next start.
    job.markEnded = false;
    job.go = true;
    ASSERT_TRUE(record.Start(&JobProc, &job, "QL.KeepAlive", 1));
    FakeHost::RunPending();
    EXPECT_FALSE(record.IsRunning());
    EXPECT_TRUE(record.Start(&JobProc, &job, "QL.KeepAlive", 1));
    FakeHost::RunPending();
}

TEST_F(HostCallbackInstalled, HostRunsTheEntryAfterTheRecordIsGone) {
    Job job;
    job.go = true;
    // The job has no record pointer, so JobProc must not try to mark the end. The record's
    // destructor returns although the request has not run yet; waiting here would hang, because
    // the test runs it only afterwards.
    job.markEnded = false;
    {
        CLibThread record;
        ASSERT_TRUE(record.Start(&JobProc, &job, "QL.Late", 0));
    }
    FakeHost::RunPending();  // must not touch the destroyed record
    EXPECT_TRUE(job.ran.load());
}

TEST_F(HostCallbackInstalled, RecordThatRefusesHostThreadsStartsItsOwn) {
    Job job;
    CLibThread record;
    record.SetHostThreadsAllowed(false);
    job.record = &record;
    job.go = true;
    ASSERT_TRUE(record.Start(&JobProc, &job, "QL.Own", 0));
    EXPECT_EQ(FakeHost::calls, 0);
    EXPECT_FALSE(record.StartedByHost());
    ASSERT_TRUE(WaitUntil([&] { return job.ran.load(); }));
}
