/*
 * Checks that a CParallel group runs RunPart once per worker and cycle, that RunAll returns even
 * when parts fail, and that CDivideCalc cuts a pixel range into touching areas. The workers share
 * one Parts object, which counts the calls per part in atomics because they come from several
 * threads. Setup starts the workers, so a launcher has to be in place before it.
 */
#include "pipeline/processing/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "pipeline/base/log.h"

namespace {

struct Parts {
    std::atomic<int> calls[8] = {};
    int failPart = -1;
};

void RunPart(void* argument, int part) {
    auto* p = static_cast<Parts*>(argument);
    ++p->calls[part];
    // Thrown after the count, so a failed part still shows as called.
    if (part == p->failPart)
        throw std::runtime_error("part failed");
}

TEST(Parallel, EveryWorkerRunsItsPartOncePerCycle) {
    Parts parts;
    CParallel group;
    group.Setup(&RunPart, &parts, "VAD.BCO", 4, &g_PipralLog);
    ASSERT_EQ(group.NrStarted(), 4);
    for (int cycle = 0; cycle < 50; ++cycle) ASSERT_TRUE(group.RunAll());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parts.calls[i].load(), 50);
    group.Setup(&RunPart, &parts, "VAD.BCO", 0, &g_PipralLog);  // deletes the group
    EXPECT_EQ(group.NrWorkers(), 0);
    EXPECT_TRUE(group.RunAll());
}

// A failing part and a worker whose thread never started leave the cycle
// to return (with false) instead of waiting for ever.
TEST(Parallel, FailuresDoNotHoldTheCycle) {
    Parts parts;
    parts.failPart = 1;
    {
        CParallel group;
        group.Setup(&RunPart, &parts, "VAD.LD", 3, &g_PipralLog);
        EXPECT_FALSE(group.RunAll());
        EXPECT_EQ(parts.calls[0].load(), 1);
        EXPECT_EQ(parts.calls[2].load(), 1);
        parts.failPart = -1;
        EXPECT_TRUE(group.RunAll());
    }
    // Refuses every thread. The launcher is process-wide, so it is taken out again right after
    // Setup.
    CWorkThread::SetLauncher([](const std::string&, std::function<void()>) { return false; });
    CParallel none;
    none.Setup(&RunPart, &parts, "VAD.LD", 2, &g_PipralLog);
    CWorkThread::SetLauncher(nullptr);
    EXPECT_EQ(none.NrStarted(), 0);
    EXPECT_FALSE(none.RunAll());
}

TEST(Parallel, LongNamesStillStart) {
    Parts parts;
    CParallel group;
    // 22 characters, more than the 15 that a Linux thread name can hold.
    group.Setup(&RunPart, &parts, "VAD.LA.Align.Long.Name", 2, &g_PipralLog);
    EXPECT_EQ(group.NrStarted(), 2);
    EXPECT_TRUE(group.RunAll());
}

struct DivisionCase {
    int pixels, areas, alignment;
    std::vector<std::pair<int, int>> expected;
};

TEST(DivideCalc, AreasTouchWithoutGapOrOverlap) {
    // 1000 / 3 = 333 is cut to 332, a multiple of 4, and the last area takes the rest up to 1000.
    // Alignment -1 leaves 10 / 3 = 3 as it is. With 3 pixels in 4 areas the first three are empty.
    const DivisionCase cases[] = {
        {1000, 3, 4, {{0, 332}, {332, 664}, {664, 1000}}},
        {10, 3, -1, {{0, 3}, {3, 6}, {6, 10}}},
        {777, 1, 4, {{0, 777}}},
        {3, 4, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 3}}},
    };
    for (const auto& c : cases) {
        for (int k = 0; k < c.areas; ++k) {
            CDivideCalc d(k, c.areas, c.alignment, &g_PipralLog);
            d.SetStartEndPixel(c.pixels);
            EXPECT_EQ(d.StartPixel(), c.expected[static_cast<size_t>(k)].first) << c.pixels << "/" << k;
            EXPECT_EQ(d.EndPixel(), c.expected[static_cast<size_t>(k)].second) << c.pixels << "/" << k;
        }
    }
}

}  // namespace
