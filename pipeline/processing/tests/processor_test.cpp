#include "pipeline/processing/processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipral_test_support.h"
#include "stand_in_stage.h"

namespace {

constexpr int kSize = 64;
constexpr uint32_t kWaitMs = 60000;  // a test that fails must not hang

// An end pool the test reads from.
struct EndPool {
    CBufferSystem pool{&g_PipralLog, "End"};
    EndPool() {
        pool.Init(false, 4, kSize);
        pool.Reset();
    }
    // Reads until the last buffer; each buffer's first byte and flags.
    struct Got {
        int Nr;
        bool bLastBuffer;
        int lNrUsed, ReturnVal, ErrVal;
    };
    // Ends at the last-buffer flag, or when no buffer comes because the wait ran out or the pool
    // was aborted. A broken scan therefore shows as a wrong count and not as a hang. The values
    // are copied before SubmitReadBuffer, since the buffer goes back to the pool there.
    std::vector<Got> ReadScan() {
        std::vector<Got> got;
        for (;;) {
            tBuffer* b = pool.AllocateReadBufferWait(0, kWaitMs);
            if (!b)
                break;
            // -1 cannot be a data byte, so an empty buffer is not mistaken for buffer 0.
            got.push_back(Got{b->lNrUsed > 0 ? b->pData[0] : -1, b->bLastBuffer, b->lNrUsed, b->ReturnVal, b->ErrVal});
            pool.SubmitReadBuffer();
            if (got.back().bLastBuffer)
                break;
        }
        return got;
    }
};

// Writes `n` buffers (the first byte numbers them), the last flagged.
void Feed(CUnit& target, int n) {
    for (int i = 0; i < n; ++i) {
        tBuffer* b = target.AllocateWriteBuffer();
        ASSERT_NE(b, nullptr);
        b->pData[0] = static_cast<unsigned char>(i);
        b->lNrUsed = 8;
        b->bLastBuffer = i == n - 1;
        target.SubmitWriteBuffer();
    }
}

const unsigned char* AllEnabled() {
    // One shared list, refilled on each call, so changes a caller made to it do not last.
    static unsigned char list[32];
    std::fill(std::begin(list), std::end(list), 1);
    return list;
}

// Two processors as the chain links them: -1 (first stage) and 0 (one stage).
struct TwoProcessors {
    // Declared first and so destroyed last: the threads of both processors may still write to this
    // pool until their processors are gone.
    EndPool end;
    CProcessor first{"Test_", -1, &g_PipralLog};
    CProcessor second{"Test_", 0, &g_PipralLog};
    // Plain pointers for looking into the stages; the processors hold them in smart pointers, so
    // nothing is deleted here.
    CStandInStage* ml;
    CStandInStage* stage;
    TwoProcessors(int secondKind = 2) {
        ml = new CStandInStage(&g_PipralLog, eML, "ML");
        stage = new CStandInStage(&g_PipralLog, secondKind, "S");
        first.AddCalculation(ml);
        second.AddCalculation(stage);
        first.SetRigid(true);
        first.SetNextUnit(&second);
        second.SetNextUnit(&end.pool);
        first.BufferSystem().Init(false, 4, kSize);
        second.BufferSystem().Init(false, 4, kSize);
    }
    // As a chain stops: every processor's waits released first, then each
    // thread awaited.
    ~TwoProcessors() {
        // The thread of the first processor writes into the pool of the second and may be waiting
        // there, so both are released before either is awaited.
        first.RequestStop();
        second.RequestStop();
        first.Stop();
        second.Stop();
    }
    // Selects the stages, sets both processors up and clears the end pool; to be called before the
    // Starts of each scan. The three-scan test repeats it without ResetCalculationLinks, with a
    // list that bypasses nothing.
    void Prepare(const unsigned char* enable = AllEnabled()) {
        first.EnableCalculations(enable);
        second.EnableCalculations(enable);
        pipral::CImPar p;
        first.SetupForScan(p, nullptr);
        second.SetupForScan(p, nullptr);
        end.pool.Reset();
    }
};

TEST(Processor, BuffersPassEveryProcessorOnItsOwnNamedThread) {
    TwoProcessors t;
    for (int scan = 0; scan < 3; ++scan) {  // every scan starts new threads
        t.Prepare();
        // The receiving processor starts first, so its thread is there when the first one passes
        // data on.
        t.second.Start();
        t.first.Start();
        Feed(t.first, 5);
        const auto got = t.end.ReadScan();
        ASSERT_EQ(got.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(got[static_cast<size_t>(i)].Nr, i);
            EXPECT_EQ(got[static_cast<size_t>(i)].bLastBuffer, i == 4);
        }
        // Nobody has called Stop yet: the last buffer alone has to end both threads. The Stop
        // below then meets a thread that has already ended and still returns true.
        EXPECT_TRUE(t.first.Thread().WaitEnd(kWaitMs));
        EXPECT_TRUE(t.second.Thread().WaitEnd(kWaitMs));
        EXPECT_TRUE(t.first.Stop());
    }
    // A stage records a name for each buffer it processes, so this covers all buffers of the three
    // scans.
    for (const auto& n : t.ml->Names()) EXPECT_EQ(n, "VAD.Proc.-1");
    for (const auto& n : t.stage->Names()) EXPECT_EQ(n, "VAD.Proc.0");
}

TEST(Processor, BypassedStagesAreSkippedAndLinksRestored) {
    EndPool end;
    CProcessor p("P_", 0, &g_PipralLog);
    auto* a = new CStandInStage(&g_PipralLog, 2, "A");
    auto* b = new CStandInStage(&g_PipralLog, 3, "B");
    auto* c = new CStandInStage(&g_PipralLog, 7, "C");
    p.AddCalculation(a);
    p.AddCalculation(b);
    p.AddCalculation(c);
    p.SetNextUnit(&end.pool);
    unsigned char list[32] = {};
    // The list is indexed by stage kind. Entries 2 and 7 keep A and C, so B (kind 3) is bypassed
    // and A links straight to C.
    list[2] = list[7] = 1;
    ASSERT_TRUE(p.EnableCalculations(list));
    EXPECT_EQ(p.NrActiveCalc(), 2);
    EXPECT_EQ(p.SuccessorOf(a), c);
    EXPECT_TRUE(b->IsByPassed());

    // Bypassing the last stage links the one before it to the next unit.
    p.ResetCalculationLinks();
    // Entry 2 is still set, so A and B are now active and C is out.
    list[7] = 0;
    list[3] = 1;
    ASSERT_TRUE(p.EnableCalculations(list));
    EXPECT_EQ(p.SuccessorOf(b), &end.pool);
    EXPECT_EQ(p.LastActiveCalc(), b);
    // The same selection again without restoring the links.
    EXPECT_THROW(p.EnableCalculations(list), CPipralError);

    // A stage of an unknown kind.
    p.ResetCalculationLinks();
    // Kind 40 lies past the 32 entries of the list, so it has to be refused and not looked up.
    auto* bad = new CStandInStage(&g_PipralLog, 40, "bad");
    p.AddCalculation(bad);
    EXPECT_THROW(p.EnableCalculations(list), CPipralError);
}

// Each verdict is one line: the stage's label, then what the selection made of it.
TEST(Processor, SelectionLogsLabelAndVerdictOnOneLine) {
    pipral::testing::CapturedLog log(3);
    EndPool end;
    CProcessor p("P_", 0, &g_PipralLog);
    p.AddCalculation(new CStandInStage(&g_PipralLog, 2, "A"));
    p.AddCalculation(new CStandInStage(&g_PipralLog, 3, "B"));
    p.SetNextUnit(&end.pool);
    unsigned char list[32] = {};
    list[2] = 1;
    ASSERT_TRUE(p.EnableCalculations(list));
    // The label ends in A or B with no space before the verdict. The two zero counts below would
    // catch a verdict written apart from its label, because they start with a space.
    EXPECT_EQ(log.Count(" CStandInStage:AUsing calculation\n"), 1u);
    EXPECT_EQ(log.Count(" CStandInStage:BBypassing calculation\n"), 1u);
    EXPECT_EQ(log.Count(" Using calculation\n"), 0u);
    EXPECT_EQ(log.Count(" Bypassing calculation\n"), 0u);
}

// What Stop finds: no thread, a thread that ends once its pool lets it go,
// a thread that a stage holds beyond the stop wait.
TEST(Processor, StopReportsHowTheThreadEnded) {
    struct Case {
        const char* name;
        bool start, holdStage;
        std::vector<const char*> lines;
    };
    // Each case names the lines Stop has to log, once each; the fragments checked at the end make
    // sure that the lines of the other outcomes stay away.
    const Case cases[] = {
        {"no thread", false, false, {"The processor was already stopped nicely\n"}},
        {"waiting for data", true, false, {"The processor was able to stop nicely after TryUnlock\n"}},
        {"held by a stage",
         true,
         true,
         {"Warning: A hard stop (kill of a processing thread) is needed, SHOULD NEVER OCCUR\n",
          "Warning: A hard stop (kill of a processing thread) was needed, SHOULD NEVER OCCUR\n"}},
    };
    for (const auto& tc : cases) {
        pipral::testing::CapturedLog log(3);
        EndPool end;
        CProcessor p("P_", 0, &g_PipralLog);
        auto* stage = new CStandInStage(&g_PipralLog, 2, "A");
        p.AddCalculation(stage);
        p.SetNextUnit(&end.pool);
        p.BufferSystem().Init(false, 4, kSize);
        unsigned char list[32] = {};
        list[2] = 1;
        ASSERT_TRUE(p.EnableCalculations(list));
        pipral::CImPar params;
        p.SetupForScan(params, nullptr);
        std::thread release;
        if (tc.start) {
            p.Start();
            if (tc.holdStage) {
                stage->hold = true;
                // With a stop wait of 1 ms Stop soon gives up on the held stage and logs its
                // warnings. The hold is set before the buffer is fed, so the stage cannot slip
                // through.
                p.SetStopWaitMs(1);
                Feed(p, 1);
                while (stage->processed.load() == 0) std::this_thread::yield();
                // Let the stage go once the warnings are out.
                release = std::thread([&] {
                    // The stage is let go after the second warning, so the thread outlasts the
                    // stop wait but still ends. Without this helper it would stay held for good.
                    while (log.Count("was needed") == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    stage->hold = false;
                });
            }
        }
        EXPECT_TRUE(p.Stop()) << tc.name;
        if (release.joinable())
            release.join();
        EXPECT_FALSE(p.IsRunning()) << tc.name;
        for (const char* line : tc.lines) EXPECT_EQ(log.Count(line), 1u) << tc.name << ": " << line;
        // Counts how many of the case's lines contain each fragment. For the held stage "hard
        // stop" is expected twice and the other two not at all.
        for (const char* other : {"stopped nicely", "stop nicely after", "hard stop"}) {
            size_t expected = 0;
            for (const char* line : tc.lines)
                if (std::string(line).find(other) != std::string::npos)
                    ++expected;
            EXPECT_EQ(log.Count(other), expected) << tc.name << ": " << other;
        }
    }
}

struct CountingUnit : CUnit {
    CountingUnit() : CUnit(nullptr) {}
    int SetupForScan(pipral::CImPar&, pipral::CLineMask*) override {
        ++setups;
        // A value no default would give, so the test can tell that the processor returned the next
        // unit's result.
        return 7;
    }
    int setups = 0;
};

TEST(Processor, AllBypassedStartsNothingAndForwardsTheSetup) {
    CountingUnit next;
    CProcessor p("P_", 0, &g_PipralLog);
    p.AddCalculation(new CStandInStage(&g_PipralLog, 8, "A"));
    p.SetNextUnit(&next);
    // No kind is selected, so EnableCalculations returns false, the setup goes straight to the
    // next unit and Start has no stage to run a thread for.
    unsigned char none[32] = {};
    EXPECT_FALSE(p.EnableCalculations(none));
    EXPECT_EQ(p.NrActiveCalc(), 0);
    pipral::CImPar params;
    EXPECT_EQ(p.SetupForScan(params, nullptr), 7);
    EXPECT_EQ(next.setups, 1);
    p.Start();
    EXPECT_FALSE(p.IsRunning());
}

TEST(Processor, FailingStageEndsTheScanWithAnErrorBuffer) {
    TwoProcessors t;
    // Counted from 0: buffer 0 passes and buffer 1 throws. The reader gets two buffers, the good
    // one and an empty last one with ReturnVal 2 and the processor's error code.
    t.stage->failAt = 1;
    t.Prepare();
    t.second.Start();
    t.first.Start();
    std::thread feeder([&] { Feed(t.first, 4); });
    const auto got = t.end.ReadScan();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Nr, 0);
    EXPECT_TRUE(got[1].bLastBuffer);
    EXPECT_EQ(got[1].lNrUsed, 0);
    EXPECT_EQ(got[1].ReturnVal, 2);
    EXPECT_EQ(got[1].ErrVal, ProcessorErrorCode());
    // Pins the low 16 bits to 1000 and leaves the upper bits open.
    EXPECT_EQ(static_cast<uint32_t>(ProcessorErrorCode()) & 0xFFFFu, 1000u);
    EXPECT_TRUE(t.second.Thread().WaitEnd(kWaitMs));  // STOPPED after the error buffer
    // The feeder writes into the first processor, so it has to end before that processor is
    // stopped and destroyed.
    feeder.join();
    t.first.Stop();  // the first processor still waits for data: ended here
    EXPECT_FALSE(t.first.IsRunning());
}

TEST(Processor, ThreadThatCannotStartSendsAnErrorBufferToTheReader) {
    TwoProcessors t;
    t.Prepare();
    // Refuses the thread of the second processor alone, as the launcher is removed straight after
    // that Start. The failure is known when Start returns, and the reader gets a last buffer
    // instead of waiting for its timeout.
    CWorkThread::SetLauncher([](const std::string&, std::function<void()>) { return false; });
    t.second.Start();
    CWorkThread::SetLauncher(nullptr);
    EXPECT_TRUE(t.second.StartFailed());
    const auto got = t.end.ReadScan();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].bLastBuffer);
    EXPECT_EQ(got[0].ReturnVal, 2);
    EXPECT_EQ(got[0].ErrVal, ProcessorErrorCode());
}

// The host callback is a plain function without captured state, so it reaches the test's local
// lists through these pointers. They must be set before the starter is installed.
std::vector<std::thread>* g_hostThreads = nullptr;
std::vector<std::string>* g_hostNames = nullptr;
std::vector<std::pair<int, int>>* g_hostValues = nullptr;
void HostStarter(const char* name, int priority, int reserved, void (*body)(void*), void* argument) {
    g_hostNames->emplace_back(name);
    g_hostValues->emplace_back(priority, reserved);
    // The argument is freed by the body itself, so it must be run once and not touched afterwards.
    g_hostThreads->emplace_back([body, argument] { body(argument); });
}

TEST(Processor, HostThreadCallbackRunsTheProcessor) {
    std::vector<std::thread> threads;
    std::vector<std::string> names;
    std::vector<std::pair<int, int>> values;
    g_hostThreads = &threads;
    g_hostNames = &names;
    g_hostValues = &values;
    CWorkThread::SetHostThreadStarter(&HostStarter);
    {
        EndPool end;
        CProcessor p("P_", 3, &g_PipralLog);
        p.AddCalculation(new CStandInStage(&g_PipralLog, eMB, "MB"));
        p.SetNextUnit(&end.pool);
        p.BufferSystem().Init(false, 4, kSize);
        p.EnableCalculations(AllEnabled());
        pipral::CImPar params;
        p.SetupForScan(params, nullptr);
        p.Start();
        CWorkThread::SetHostThreadStarter(nullptr);
        EXPECT_TRUE(p.Thread().UsedHostThread());
        EXPECT_TRUE(p.IsRunning());
        p.Start();  // still running: no second thread
        EXPECT_EQ(names.size(), 1u);
        Feed(p, 2);
        EXPECT_EQ(end.ReadScan().size(), 2u);
        EXPECT_TRUE(p.Thread().WaitEnd(kWaitMs));
    }
    // The processor is already gone here. A host thread is never joined by the work thread, which
    // just waits for the running mark, so its owner has to join it.
    for (auto& t : threads) t.join();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "VAD.Proc.3");
    // The priority and reserved values that the work thread hands to a host starter.
    EXPECT_EQ(values[0], std::make_pair(1, 0));
}

// Stop in the middle of a scan and destruction while threads run, many
// times: every thread ends and nothing is used after it is freed.
TEST(Processor, StopMidScanAndDestructionWhileRunningEndCleanly) {
    for (int round = 0; round < 20; ++round) {
        auto t = std::make_unique<TwoProcessors>();
        t->Prepare();
        t->second.Start();
        t->first.Start();
        Feed(t->first, 2 + round % 3);  // no last buffer reaches the end when 1 or 2 of 4 are read
        if (round % 2 == 0) {
            // Frees a thread that waits for room in the end pool. Even rounds then stop both
            // processors explicitly, while odd rounds leave all the stopping to the destructor.
            t->end.pool.Abort();  // the reader goes away
            t->first.RequestStop();
            t->second.RequestStop();
            EXPECT_TRUE(t->first.Stop());
            EXPECT_TRUE(t->second.Stop());
            EXPECT_FALSE(t->first.IsRunning());
            EXPECT_FALSE(t->second.IsRunning());
        } else {
            t->end.pool.Abort();
        }
        t.reset();  // destructors stop what still runs
    }
}

TEST(Processor, InBetweenPoolsFollowTheMemoryMode) {
    CProcessor p("P_", 0, &g_PipralLog);
    p.InitBuffers(nullptr, true, 10, 1000, nullptr, eZero);
    EXPECT_LE(p.BufferSystem().NrBuffers(), 0);  // no in-between buffers
    // 7 is not a memory mode, so it must be refused instead of being taken for a default.
    EXPECT_THROW(p.InitBuffers(nullptr, true, 10, 1000, nullptr, 7), CPipralError);
    CProcessor rigid("P_", -1, &g_PipralLog);
    rigid.SetRigid(true);
    rigid.InitBuffers(nullptr, true, 3, 500, nullptr, eRegular);
    EXPECT_EQ(rigid.BufferSystem().NrBuffers(), 3);
    EXPECT_EQ(rigid.BufferSystem().BufferSize(), 500);
    EXPECT_FALSE(rigid.BufferSystem().Is16Bit());
    // The line limit keeps one buffer and restores the count.
    rigid.SetMaxNrLines(5);
    // The limit of five lines brings the pool down to one buffer; 0 lifts the limit and the three
    // buffers set up before come back.
    EXPECT_EQ(rigid.BufferSystem().NrBuffers(), 1);
    rigid.SetMaxNrLines(0);
    EXPECT_EQ(rigid.BufferSystem().NrBuffers(), 3);
}

}  // namespace
