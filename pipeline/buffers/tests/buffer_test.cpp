/*
 * Checks tBufferCopy against a zeroed destination that is followed by guard bytes. The tests
 * compare the returned byte count with the bytes written and with the error lines gathered in a
 * CapturedLog, covering ranges that fit, are cut or are refused, null buffers, and a source that
 * overlaps its destination.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline/buffers/buffer.h"
#include "pipral_test_support.h"

using pipral::testing::CapturedLog;

namespace {
// A buffer of `size` bytes followed by guard bytes that must stay untouched.
struct Guarded {
    explicit Guarded(int size) : memory(static_cast<size_t>(size) + 64, 0xEE) {
        std::memset(&buffer, 0, sizeof buffer);
        // pData points into this object's own vector, so a copied Guarded would still refer to the
        // memory of the one it was copied from.
        buffer.pData = memory.data();
        buffer.lBufferSize = size;
        std::memset(memory.data(), 0, static_cast<size_t>(size));
    }
    bool GuardIntact() const {
        // The guard starts at lBufferSize, so the check holds only while that field keeps its
        // constructed value.
        for (size_t i = static_cast<size_t>(buffer.lBufferSize); i < memory.size(); ++i)
            if (memory[i] != 0xEE)
                return false;
        return true;
    }
    std::vector<unsigned char> memory;
    tBuffer buffer;
};
}  // namespace

TEST(PipralBufferCopy, CopiesInsideAndCutsAtTheEnd) {
    CapturedLog log(0);  // reports are written whatever the level
    std::vector<unsigned char> source(200, 0x11);
    struct Case {
        int64_t offset;
        int64_t length;
        int64_t copied;
        const char* report;
    } cases[] = {
        {0, 100, 100, nullptr},
        {900, 100, 100, nullptr},
        {950, 100, 50, "ERROR tBufferCopy 950 + 100 > 1000, called from "},
        {1000, 10, 0, "ERROR tBufferCopy 1000 + 10 > 1000, called from "},
        {2000, 10, 0, "ERROR tBufferCopy 2000 + 10 > 1000, called from "},
        {-1, 10, 0, "ERROR tBufferCopy -1 < 0, called from "},
        {10, 0, 0, nullptr},
        {0x7FFFFFFFFFFFFF00LL, 200, 0, "> 1000"},  // no overflow of offset + length
    };
    for (const Case& c : cases) {
        Guarded g(1000);
        // The log gathers reports across all cases, so each case is judged by the increase over
        // this count.
        const size_t before = log.Count("ERROR tBufferCopy");
        EXPECT_EQ(tBufferCopy(&g.buffer, c.offset, source.data(), c.length), c.copied) << c.offset;
        EXPECT_TRUE(g.GuardIntact()) << c.offset;
        // The copy leaves lNrUsed alone even when bytes were written.
        EXPECT_EQ(int{g.buffer.lNrUsed}, 0);
        if (c.report) {
            EXPECT_EQ(log.Count("ERROR tBufferCopy"), before + 1) << c.offset;
            EXPECT_GE(log.Count(c.report), 1u) << c.report;
        } else {
            EXPECT_EQ(log.Count("ERROR tBufferCopy"), before) << c.offset;
        }
        if (c.copied > 0) {
            EXPECT_EQ(g.memory[static_cast<size_t>(c.offset)], 0x11);
            // For offset 950 and 50 bytes copied, this is index 999, the last byte before the
            // guard.
            EXPECT_EQ(g.memory[static_cast<size_t>(c.offset + c.copied - 1)], 0x11);
        }
    }
    EXPECT_GE(log.Count("buffer_test.cpp("), 1u);
}

TEST(PipralBufferCopy, MissingBuffersAreReported) {
    CapturedLog log(0);
    unsigned char byte = 1;
    EXPECT_EQ(tBufferCopy(nullptr, 0, &byte, 1), 0);
    Guarded g(10);
    EXPECT_EQ(tBufferCopy(&g.buffer, 0, nullptr, 1), 0);
    EXPECT_EQ(log.Count("ERROR tBufferCopy output == nullptr"), 1u);
    EXPECT_EQ(log.Count("ERROR tBufferCopy input == nullptr"), 1u);
}

TEST(PipralBufferCopy, OverlappingRegions) {
    Guarded g(16);
    for (int i = 0; i < 16; ++i)
        g.memory[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    // Bytes 0 to 7 move to 2 to 9. A plain forward byte loop would reread bytes already
    // overwritten and leave 1 at index 9 instead of 7.
    EXPECT_EQ(tBufferCopy(&g.buffer, 2, g.memory.data(), 8), 8);
    EXPECT_EQ(g.memory[2], 0);
    EXPECT_EQ(g.memory[9], 7);
}
