// The read-timing log of a scan: stall counting, the "[ScanSpeed]" file
// written and read back, and stored files that claim more than they hold.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/Scan.h"

namespace {

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps line endings as stored, so the comparison with an exact string holds on
    // every platform. A file that can't be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller opens it for reading.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A log of reads whose ticks are apart by the given gaps.
void FillGaps(CScan& scan, const std::vector<int>& gaps)
{
    // Ticks come from this manual clock, which starts at 5000 and moves only by the gaps, so the
    // counts don't depend on real time. It is in force only until the function returns.
    plat::ScopedManualClock clock(5000);
    scan.m_ScanSpeed.Reset(10);
    // The first read has no gap before it, so n gaps make n + 1 entries. With a capacity of 10, a
    // case can hold at most nine gaps; a tenth would be dropped.
    scan.m_ScanSpeed.Add(100);
    for (int g : gaps) {
        clock.clock().Advance(static_cast<uint64_t>(g));
        scan.m_ScanSpeed.Add(100);
    }
}

struct StallCase {
    std::vector<int> gaps;
    int stalls;
};

class ReadStalls : public ::testing::TestWithParam<StallCase> {};

TEST_P(ReadStalls, CountsGapsAboveTwiceTheMeanAndAtLeastOneSecond)
{
    CScan scan;
    FillGaps(scan, GetParam().gaps);
    EXPECT_EQ(scan.CountReadStalls(), GetParam().stalls);
}

// The threshold is the larger of 1000 and twice the mean gap. For 100, 1001, 100, 1001 the mean is
// 550.5 and the threshold 1101, so 1001 is no stall. For eight gaps of 10 and one of 1001 the mean
// is about 120, so the 1000 floor decides and 1001 counts.
INSTANTIATE_TEST_SUITE_P(Gaps, ReadStalls,
                         ::testing::Values(StallCase{{100, 100, 2500}, 1},  // mean 900, threshold 1800
                                           StallCase{{100, 100, 900}, 0},   // threshold at least 1000
                                           StallCase{{0, 0, 0}, 0},         // no positive gap
                                           StallCase{{}, 0},                // one read only
                                           StallCase{{100, 1001, 100, 1001}, 0},
                                           StallCase{{10, 10, 10, 10, 10, 10, 10, 10, 1001}, 1}));

TEST(ScanSpeedLog, EmptyLogHasNoStalls)
{
    CScan scan;
    // Checked in two states: before any capacity is set, then with capacity but no read.
    EXPECT_EQ(scan.CountReadStalls(), 0);
    scan.m_ScanSpeed.Reset(4);
    EXPECT_EQ(scan.CountReadStalls(), 0);
}

TEST(ScanSpeedLog, AddKeepsOnlyReadsWithDataAndStopsAtCapacity)
{
    plat::ScopedManualClock clock(7000);
    ScanSpeedLog log;
    log.Add(50);  // not allocated: nothing
    EXPECT_EQ(log.m_Index, -1);
    log.Reset(2);
    log.Add(0);
    log.Add(-5);
    // The index stays -1 until a read is accepted, even after Reset; from then on it is the number
    // of entries held.
    EXPECT_EQ(log.m_Index, -1);
    log.Add(10);
    clock.clock().Advance(3);
    log.Add(20);
    log.Add(30);
    ASSERT_EQ(log.m_Index, 2);
    EXPECT_EQ(log.m_Entries[0].tick, 7000);
    EXPECT_EQ(log.m_Entries[1].tick, 7003);
    EXPECT_EQ(log.m_Entries[1].bytes, 20);
    // Add leaves the line count at -1; ComputeLines fills it in later.
    EXPECT_EQ(log.m_Entries[1].lines, -1);
}

TEST(ScanSpeedLog, PausesAfterEveryFifthRead)
{
    // The clock starts at 0 and nothing here advances it by hand, so its reading is the sum of the
    // pauses taken.
    plat::ScopedManualClock clock(0);
    ScanSpeedLog log;
    log.Reset(20);
    log.m_bSleepEveryFifthRead = true;
    log.m_SleepMs = 40;
    for (int i = 0; i < 4; ++i)
        log.Add(1);
    EXPECT_EQ(clock.clock().NowMs(), 0u);
    log.Add(1);
    EXPECT_EQ(clock.clock().NowMs(), 40u);
    for (int i = 0; i < 5; ++i)
        log.Add(1);
    EXPECT_EQ(clock.clock().NowMs(), 80u);
}

TEST(ScanSpeedLog, ComputeLinesAccumulatesWholeLinesAndNeedsTheLineSize)
{
    ScanSpeedLog log;
    log.Reset(3);
    log.Add(1000);
    log.Add(2999);
    log.Add(30);
    log.ComputeLines();  // width and bytes per pixel unknown: nothing computed
    EXPECT_EQ(log.m_Entries[0].lines, -1);
    log.m_Width = 100;
    log.m_BytePerPix = 3;
    log.ComputeLines();
    // A line is 100 * 3 = 300 bytes, and each read is rounded down before it is added: 1000 gives
    // 3, 2999 gives 9 more, 30 gives none. Dividing the running byte total instead would give 13
    // for the second entry.
    EXPECT_EQ(log.m_Entries[0].lines, 3);
    EXPECT_EQ(log.m_Entries[1].lines, 12);
    EXPECT_EQ(log.m_Entries[2].lines, 12);
}

TEST(ScanSpeedLog, ReadKeyValue)
{
    int v = 7;
    EXPECT_TRUE(ReadKeyValue("Length = 42", "Length", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(ReadKeyValue("Index=-3", "Index", v));
    EXPECT_EQ(v, -3);
    EXPECT_FALSE(ReadKeyValue("Width = 5", "Length", v));
    EXPECT_FALSE(ReadKeyValue("Length = x", "Length", v));
    // Neither a different key nor a value that isn't a number touches the output, so the earlier
    // -3 remains.
    EXPECT_EQ(v, -3);
}

TEST(ScanSpeedFile, WrittenInItsFormatAndReadBack)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("speed.txt");
    plat::ScopedManualClock clock(100);
    CScan scan;
    scan.m_ScanSpeed.Reset(5);
    scan.m_ScanSpeed.Add(4000);
    clock.clock().Advance(250);
    scan.m_ScanSpeed.Add(1234);
    scan.m_ScanSpeed.m_Width = 400;
    scan.m_ScanSpeed.m_BytePerPix = 1;
    scan.WriteScanSpeedFile(path);
    // Length is the capacity, not the row count: five slots are declared but only the two filled
    // ones are written, as index, tick and bytes separated by tabs.
    EXPECT_EQ(ReadAll(path),
              "[ScanSpeed]\nVersion = 1\nLength = 5\nIndex = 2\nWidth = 400\nBytePerPix = 1\nBEGIN_DATA\n"
              "0\t100\t4000\n1\t350\t1234\n");

    CScan back;
    back.ReadScanSpeedFile(path);
    const ScanSpeedLog& log = back.m_ScanSpeed;
    EXPECT_EQ(log.m_Length, 5);
    EXPECT_EQ(log.m_Index, 2);
    EXPECT_EQ(log.m_Width, 400);
    EXPECT_EQ(log.m_BytePerPix, 1);
    // Reading back restores the full capacity, with -1 in the slots that had no row.
    ASSERT_EQ(log.m_Entries.size(), 5u);
    EXPECT_EQ(log.m_Entries[0].tick, 100);
    EXPECT_EQ(log.m_Entries[0].bytes, 4000);
    EXPECT_EQ(log.m_Entries[1].tick, 350);
    EXPECT_EQ(log.m_Entries[1].bytes, 1234);
    EXPECT_EQ(log.m_Entries[2].bytes, -1);
}

struct StoredCase {
    const char* name;
    // A null pointer means that no file is created, unlike "", which creates an empty one.
    const char* text;
    int length;  // expected capacity (-1: empty log)
    int index;
    // Its size is also the expected number of slots, with -1 for a slot that no row filled.
    std::vector<int> bytes;  // bytes of the entries, in order
};

class StoredSpeedFile : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredSpeedFile, ReadsOnlyWhatTheTableHolds)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("speed.txt");
    if (GetParam().text)
        WriteAll(path, GetParam().text);
    CScan scan;
    scan.m_ScanSpeed.Reset(3);  // whatever was there before is dropped
    scan.m_ScanSpeed.Add(9);
    scan.ReadScanSpeedFile(path);
    const ScanSpeedLog& log = scan.m_ScanSpeed;
    EXPECT_EQ(log.m_Length, GetParam().length);
    EXPECT_EQ(log.m_Index, GetParam().index);
    // Must stop the test on a mismatch, as the loop below indexes both vectors by the same i.
    ASSERT_EQ(log.m_Entries.size(), GetParam().bytes.size());
    for (size_t i = 0; i < log.m_Entries.size(); ++i)
        EXPECT_EQ(log.m_Entries[i].bytes, GetParam().bytes[i]) << i;
    EXPECT_LE(scan.CountReadStalls(), log.m_Index < 0 ? 0 : log.m_Index);
}

// An index above the length is cut to the length, and rows outside 0 to index - 1 are skipped. A
// missing or huge length leaves the log empty. Another version keeps the header values but takes
// no rows, and a last row without a newline is dropped while the index still counts it.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredSpeedFile,
    ::testing::Values(
        StoredCase{"Missing", nullptr, -1, -1, {}},
        StoredCase{"Empty", "", -1, -1, {}},
        StoredCase{"IndexAboveLength", "Version = 1\nLength = 2\nIndex = 5\nBEGIN_DATA\n0 1 10\n1 2 20\n2 3 30\n4 5 50\n",
                   2, 2, {10, 20}},
        StoredCase{"EntryAtOrAboveIndex", "Version = 1\nLength = 4\nIndex = 2\nBEGIN_DATA\n0 1 10\n2 3 30\n-1 0 7\n",
                   4, 2, {10, -1, -1, -1}},
        StoredCase{"HugeLength", "Version = 1\nLength = 2000000000\nIndex = 3\nBEGIN_DATA\n0 1 10\n", -1, -1, {}},
        StoredCase{"OtherVersion", "Version = 2\nLength = 2\nIndex = 1\nBEGIN_DATA\n0 1 10\n", 2, 1, {-1, -1}},
        StoredCase{"UnterminatedLastLine", "Version = 1\nLength = 2\nIndex = 2\nBEGIN_DATA\n0 1 10\n1 2 20", 2, 2,
                   {10, -1}},
        StoredCase{"NoLength", "Version = 1\nIndex = 4\nBEGIN_DATA\n0 1 10\n", -1, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
