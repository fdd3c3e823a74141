/*
 * Checks the average transfer speed that CPerformanceLog reports, with the key read from the ini
 * and the time from a manual clock. Begin names the activity, then Update is called with the bytes
 * of each transfer and returns true when it has set a text.
 */
#include "diaglogs/performance_log.h"

#include <gtest/gtest.h>

#include "pipral_test_support.h"
#include "platform/clock.h"

namespace qln::lowlevel::diag {
namespace {

using pipral::testing::IniFile;

TEST(DiagPerformanceLog, OffUnlessTheKeyIsOne) {
    // The value 2 counts as off too, and the caller's text stays untouched.
    for (const char* ini : {"[EXTRAS]\nLOG_PERFORMANCE=0\n", "[EXTRAS]\nLOG_PERFORMANCE=2\n"}) {
        IniFile file(ini);
        CPerformanceLog p;
        p.Begin("DataRetrieval");
        std::string text;
        EXPECT_FALSE(p.Update(0, text));
        EXPECT_FALSE(p.Update(4096, text));
        EXPECT_FALSE(p.Update(4096, text));
        EXPECT_EQ(text, "");
    }
}

TEST(DiagPerformanceLog, ClockStartsAtTheFirstDataAndCountsFromThere) {
    IniFile file("[EXTRAS]\nLOG_PERFORMANCE=1\n");
    plat::ScopedManualClock clock(10'000);
    CPerformanceLog p;
    p.Begin("DataRetrieval");
    std::string text;
    clock.clock().Advance(5'000);
    EXPECT_FALSE(p.Update(0, text));  // starts the clock
    clock.clock().Advance(3'000);
    EXPECT_FALSE(p.Update(0, text));  // no data yet: starts again
    clock.clock().Advance(2'000);
    // 4 MiB in the 2000 ms since the last empty Update give 2 MB/s. Were the earlier 3000 ms
    // counted, the result would be below 1.
    EXPECT_TRUE(p.Update(4 << 20, text));
    EXPECT_EQ(text, "  Current avg speed in DataRetrieval : 2 (MB/s)\n");
    clock.clock().Advance(2'000);
    // The average covers everything since the clock started: 12 MiB in 4000 ms are 3 MB/s, where
    // the last transfer alone would give 4.
    EXPECT_TRUE(p.Update(8 << 20, text));
    EXPECT_EQ(p.iTotal, uint64_t{12} << 20);
    EXPECT_EQ(text, "  Current avg speed in DataRetrieval : 3 (MB/s)\n");
}

}  // namespace
}  // namespace qln::lowlevel::diag
