#include "platform/clock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(PlatformClock, ManualClockIsInstalledAndRestored) {
    uint64_t before = plat::TickCount64();
    {
        plat::ScopedManualClock manual(5000);
        EXPECT_TRUE(plat::CurrentClock().IsManual());
        EXPECT_EQ(plat::TickCount64(), 5000u);
        plat::SleepMs(30000);  // advances instead of sleeping
        EXPECT_EQ(plat::TickCount64(), 35000u);
        manual.clock().Set(100);  // never back
        EXPECT_EQ(plat::TickCount64(), 35000u);
    }
    EXPECT_FALSE(plat::CurrentClock().IsManual());
    EXPECT_GE(plat::TickCount64(), before);
}

TEST(PlatformClock, TickCountWrapsAt32Bits) {
    plat::ScopedManualClock manual(0xFFFFFFF0ull);
    manual.clock().Advance(0x20);
    EXPECT_EQ(plat::TickCount(), 0x10u);
    EXPECT_EQ(plat::TickCount64(), 0x100000010ull);
}

TEST(PlatformClock, ManualClockAdvancesAreNotLostAcrossThreads) {
    plat::ScopedManualClock manual(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                manual.clock().Advance(1);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(plat::TickCount64(), 40000u);
}

TEST(PlatformClock, SystemClockMovesForward) {
    uint64_t a = plat::TickCount64();
    plat::SleepMs(2);
    EXPECT_GE(plat::TickCount64(), a + 2);
}

}  // namespace
