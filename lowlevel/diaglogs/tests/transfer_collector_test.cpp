/*
 * Checks the collector that keeps the most recent transfer blocks in a fixed number of chunks and
 * writes them out as tagged records. Add copies a block into a chunk and drops the oldest when all
 * are in use. Gather joins the kept blocks and empties the queue; WriteRecords cuts the joined
 * data into lines of the length set before. The expected bytes are built by Record, independently
 * of the collector.
 */
#include "diaglogs/transfer_collector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace qln::lowlevel::diag {
namespace {

constexpr size_t kMiB = 1u << 20;

// Counts up from first and wraps at 256, so the position of a byte can be told from its value.
std::vector<uint8_t> Block(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// The records written to a file.
std::vector<uint8_t> Capture(CTransferDataCollector& c, bool* ok = nullptr) {
    // The collector writes through the descriptor, past the stream's own buffer, so the stream is
    // rewound before reading. The file vanishes when it is closed.
    FILE* f = std::tmpfile();
    const bool r = c.WriteRecords(::fileno(f));
    if (ok) *ok = r;
    std::fflush(f);
    std::rewind(f);
    std::vector<uint8_t> out;
    // ch has to be an int: as a byte, the data value 0xFF could not be told from EOF.
    for (int ch; (ch = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    return out;
}

// One tag byte, the length L with its low byte first, then exactly L bytes, filled up with zeros.
// L = 128 gives the length bytes 80 00 00 00 and a record of 133 bytes.
std::vector<uint8_t> Record(uint8_t tag, uint32_t L, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r = {tag, static_cast<uint8_t>(L), static_cast<uint8_t>(L >> 8),
                              static_cast<uint8_t>(L >> 16), static_cast<uint8_t>(L >> 24)};
    r.insert(r.end(), data.begin(), data.end());
    r.resize(5 + L, 0);
    return r;
}

// 4 MiB hold a single chunk, so every Add replaces the block before it, and the total is 300 and
// not 600.
TEST(DiagTransferCollector, OneChunkKeepsTheLastBlock) {
    CTransferDataCollector c('G', 4 * kMiB);
    EXPECT_EQ(c.ChunkCount(), 1u);
    c.Add(Block(100, 0).data(), 100);
    c.Add(Block(200, 0).data(), 200);
    const auto last = Block(300, 7);
    c.Add(last.data(), 300);
    EXPECT_EQ(c.GetTotal(), 300u);
    c.SetLineLength(128);
    // Two whole lines and the remainder of 44 bytes padded to 128.
    std::vector<uint8_t> want = Record('G', 128, {last.begin(), last.begin() + 128});
    const auto r2 = Record('G', 128, {last.begin() + 128, last.begin() + 256});
    const auto r3 = Record('G', 128, {last.begin() + 256, last.end()});
    want.insert(want.end(), r2.begin(), r2.end());
    want.insert(want.end(), r3.begin(), r3.end());
    EXPECT_EQ(Capture(c), want);
}

TEST(DiagTransferCollector, KeepsTheMostRecentBlocksOldestFirst) {
    CTransferDataCollector c('C', 16 * kMiB);
    EXPECT_EQ(c.ChunkCount(), 4u);
    for (uint8_t i = 1; i <= 6; ++i) c.Add(Block(3, i * 10).data(), 3);
    EXPECT_EQ(c.GetTotal(), 12u);
    c.SetLineLength(6);
    // Blocks 3..6 joined: 12 bytes, two lines, then an empty remainder record.
    const auto all = Capture(c);
    ASSERT_EQ(all.size(), 3u * 11u);
    EXPECT_EQ(all[0], 'C');
    EXPECT_EQ(all[5], 30);
    EXPECT_EQ(all[5 + 3], 40);
    EXPECT_EQ(all[16], 50);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 22, all.end()), Record('C', 6, {}));
}

// Of the 5 MiB, the part beyond one chunk is dropped and not carried into another.
TEST(DiagTransferCollector, BlocksAreCutAtTheChunkSize) {
    CTransferDataCollector c('B', 4 * kMiB);
    std::vector<uint8_t> big(5 * kMiB, 0xAB);
    c.Add(big.data(), big.size());
    EXPECT_EQ(c.GetTotal(), 4 * kMiB);
    const uint8_t* joined = c.Gather();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined[4 * kMiB - 1], 0xAB);
    EXPECT_EQ(c.Gather(), nullptr);  // the blocks have left the queue
    c.Add(Block(5, 1).data(), 5);    // new chunks are made
    EXPECT_EQ(c.GetTotal(), 5u);
}

TEST(DiagTransferCollector, OddSizesAndSettings) {
    // Capacity 0 or above the gather area: at least one, at most forty chunks.
    EXPECT_EQ(CTransferDataCollector('G', 0).ChunkCount(), 1u);
    EXPECT_EQ(CTransferDataCollector('G', 1024 * kMiB).ChunkCount(), 40u);

    CTransferDataCollector c('G', 4 * kMiB);
    c.Add(Block(10, 0).data(), 10);
    // The empty block still takes the one chunk and pushes out the 10 bytes before it, so the
    // total falls to 0.
    c.Add(nullptr, 10);  // nothing to copy: an empty block
    EXPECT_EQ(c.GetTotal(), 0u);
    c.Add(Block(10, 0).data(), 10);
    bool ok = false;
    EXPECT_TRUE(Capture(c, &ok).empty());  // line length not set
    EXPECT_TRUE(ok);
    // No line length means nothing to do and counts as success; a line longer than the collector
    // can hold is a failure. Neither writes a byte.
    c.SetLineLength(5 * kMiB);  // longer than everything that can be kept
    EXPECT_TRUE(Capture(c, &ok).empty());
    EXPECT_FALSE(ok);
    // Tag 0 switches the records off, even with a line length and data present.
    CTransferDataCollector untagged(0, 4 * kMiB);
    untagged.SetLineLength(4);
    untagged.Add(Block(8, 0).data(), 8);
    EXPECT_TRUE(Capture(untagged).empty());
}

// The remainder record is written even when nothing was added: 5 head bytes and 3 zeros.
TEST(DiagTransferCollector, ACaptureWithoutDataIsOnePaddedRecord) {
    CTransferDataCollector c('G', 4 * kMiB);
    c.SetLineLength(3);
    EXPECT_EQ(Capture(c), Record('G', 3, {}));
}

}  // namespace
}  // namespace qln::lowlevel::diag
