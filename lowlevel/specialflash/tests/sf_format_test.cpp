// Header table, time stamps, checksums, version detection and the pages'
// special-flash bits.
#include <gtest/gtest.h>

#include <cstring>

#include "specialflash/sf_format.h"

using namespace qln::lowlevel::sf;

namespace {

// The index of the slot after the last one is also the table's length, so Table(4) has 36 * 4 + 1
// = 145 bytes. Byte 0 holds the slot count and all slots start out empty.
std::vector<uint8_t> Table(int count) {
    std::vector<uint8_t> t(static_cast<size_t>(GetHeaderIndex(count)), 0);
    t[0] = static_cast<uint8_t>(count);
    return t;
}

// A slot is 36 bytes long and its size is the little-endian number in the last four, at offset 32.
// The area must lie inside the table, as nothing is checked here.
void SetSize(std::vector<uint8_t>& t, int area, uint32_t size) { PutLe32(t.data() + GetHeaderIndex(area) + 32, size); }

TEST(SFFormat, HeaderTableOfFourSlotsIs145BytesAndKeepsLargerCounts) {
    struct Case {
        int storedCount;  // -1: no table
        int writtenCount;
    };
    // Tables with fewer than four slots grow to four, so three slots (109 bytes) become 145. Six
    // slots stay six, 217 bytes, because an update must not drop slots it does not know.
    for (const Case c : {Case{-1, 4}, Case{0, 4}, Case{3, 4}, Case{4, 4}, Case{6, 6}}) {
        const std::vector<uint8_t> stored = c.storedCount < 0 ? std::vector<uint8_t>{} : Table(c.storedCount);
        const SlotUpdate u{1, "17/12-2026 10:00:00", 300, 1234};
        const auto written = UpdateHeaderTable(stored, std::span<const SlotUpdate>(&u, 1));
        EXPECT_EQ(written[0], c.writtenCount) << c.storedCount;
        EXPECT_EQ(written.size(), static_cast<size_t>(36 * c.writtenCount + 1));
        EXPECT_TRUE(IsWellFormedHeaderTable(written));
    }
    EXPECT_EQ(UpdateHeaderTable({}, {}).size(), 145u);
}

TEST(SFFormat, SlotKeepsOtherSlotsAndStoresChecksumOnlyForShortTexts) {
    auto table = Table(4);
    SetSize(table, 0, 77);
    struct Case {
        size_t length;
        int64_t parsedChecksum;
    };
    // The lengths 26 and 27 are the boundary: up to 26 characters the checksum 99 comes back, from
    // 27 on the text is kept whole and the slot reads as having no checksum.
    for (const Case c : {Case{0, 99}, Case{19, 99}, Case{26, 99}, Case{27, kNoChecksum}, Case{30, kNoChecksum},
                         Case{31, kNoChecksum}}) {
        const std::string text(c.length, 'x');
        const SlotUpdate u{2, text, 4659, 99};
        const auto written = UpdateHeaderTable(table, std::span<const SlotUpdate>(&u, 1));
        const SFHeaderSlot slot = ParseSFHeader(2, written);
        EXPECT_EQ(slot.Text(), text);
        EXPECT_EQ(slot.size, 4659u);
        EXPECT_EQ(slot.checksum, c.parsedChecksum) << c.length;
        EXPECT_EQ(ParseSFHeader(0, written).size, 77u);
    }
    // A slot beyond the table, or no table: empty.
    EXPECT_EQ(ParseSFHeader(5, table).size, 0u);
    EXPECT_EQ(ParseSFHeader(0, {}).checksum, kNoChecksum);
}

TEST(SFFormat, WellFormedTableIs36NPlus1) {
    // The sizes are 0, 144, 146 and 181. The last has the right shape for five slots, but byte 0
    // says four, so count and length must agree as well.
    for (const size_t size : {size_t{0}, size_t{1} + 36 * 4 - 1, size_t{146}, size_t{1} + 36 * 5})
        EXPECT_FALSE(IsWellFormedHeaderTable(std::vector<uint8_t>(size, 4))) << size;
    EXPECT_TRUE(IsWellFormedHeaderTable(Table(4)));
}

TEST(SFFormat, ChecksumIsUnsignedByteSumAndLastEqualCandidateWins) {
    // With signed bytes the sum would be -1 instead of 255 + 255 + 1 = 511.
    const std::vector<uint8_t> data = {0xFF, 0xFF, 1};
    EXPECT_EQ(ByteSum(data), 511u);
    Checksums c{};
    // The index is the version: 30 stands at 3 and 4 and gives 4, 10 stands at 0 and 1 and gives
    // 1.
    c = {10, 10, 20, 30, 30, 40, 50, 60};
    EXPECT_EQ(FindChecksumVersion(30, c), 4);
    EXPECT_EQ(FindChecksumVersion(10, c), 1);
    EXPECT_EQ(FindChecksumVersion(11, c), -1);
    EXPECT_EQ(FindChecksumVersion(kNoChecksum, c), -1);
    c[7] = -2;  // sums above 2^31 are stored as the same 32 bits
    EXPECT_EQ(FindChecksumVersion(0xFFFFFFFEll, c), 7);
}

// Area 1 takes 50 bytes up to version 1, 60 with version 2 and 80 from version 3 on, so sizes
// alone cannot tell versions 3 to 7 apart.
int Expected(int area, int v) {
    // Area 1 grows with versions 2 and 3, area 2 appears with version 1.
    switch (area) {
    case 0: return 100;
    case 1: return 50 + (v >= 2 ? 10 : 0) + (v >= 3 ? 20 : 0);
    case 2: return v >= 1 ? 30 : 0;
    default: return 0;
    }
}

TEST(SFFormat, VersionDetection) {
    struct Case {
        int count;
        std::vector<uint32_t> sizes;
        int version;
        bool newer;
    };
    // The highest version that fits wins, so {100, 80, 30} gives 7. Sizes of zero rule out no
    // version.
    const Case cases[] = {
        {3, {0, 0, 0}, 7, false},          // all empty: every version fits
        {2, {100, 50}, 0, true},           // fewer slots than the model's areas
        {3, {100, 60, 30}, 2, false},      // area 1 with the white patch only
        {3, {100, 80, 30}, 7, false},
        {3, {100, 50, 30}, 1, false},
        {3, {101, 80, 30}, 7, true},       // larger than version 7 expects
        {4, {100, 80, 30, 0}, 7, true},    // more slots than the model's areas
    };
    for (const Case& c : cases) {
        auto t = Table(c.count);
        for (size_t i = 0; i < c.sizes.size(); ++i)
            SetSize(t, static_cast<int>(i), c.sizes[i]);
        const VersionDetection d = DetectVersion(t, 3, Expected);
        EXPECT_EQ(d.version, c.version) << c.count << " " << c.sizes[1];
        EXPECT_EQ(d.newer, c.newer) << c.count << " " << c.sizes[1];
    }
}

TEST(SFFormat, TimeStampText) {
    // std::tm counts months from 0 and years from 1900. The text has day and month without leading
    // zeros but pads the time to two digits.
    std::tm t{};
    t.tm_mday = 2;
    t.tm_mon = 0;
    t.tm_year = 80;
    t.tm_hour = 2;
    t.tm_min = 3;
    t.tm_sec = 55;
    EXPECT_EQ(MakeTimeStamp(t), "2/1-1980 02:03:55");
    t.tm_mday = 31;
    t.tm_mon = 11;
    t.tm_year = 2026 - 1900;
    t.tm_hour = 23;
    EXPECT_EQ(MakeTimeStamp(t), "31/12-2026 23:03:55");
    EXPECT_TRUE(IsUnknown(UnknownTimeStamp()));
    EXPECT_FALSE(IsUnknown(ToTimeStamp("")));
}

TEST(SFFormat, PagesGiveBlockSizesLevelAndBackupBits) {
    std::vector<uint8_t> c0(255, 0);
    PutBe32(c0.data() + 148, 512);
    PutBe32(c0.data() + 180, 96);
    // Byte 3 is the page length after a header of four bytes. With 179 the page ends at byte 182,
    // one short of the second size in bytes 180 to 183, so only the first size is reported.
    c0[3] = 179;
    EXPECT_EQ(ParameterBlockSizes(c0), (std::vector<uint32_t>{512}));
    c0[3] = 251;
    EXPECT_EQ(ParameterBlockSizes(c0), (std::vector<uint32_t>{512, 96}));
    // A first size of zero empties the list, even though the second still holds 96.
    PutBe32(c0.data() + 148, 0);
    EXPECT_TRUE(ParameterBlockSizes(c0).empty());
    std::memcpy(c0.data() + 129, "SN12345     ", 12);
    EXPECT_EQ(SerialFromPageC0(c0), "SN12345");

    std::vector<uint8_t> c1(255, 0);
    EXPECT_EQ(InterfaceLevel(c1), 0);
    c1[126] = 0x20;
    EXPECT_EQ(InterfaceLevel(c1), 1);
    c1[159] = 0x10;
    EXPECT_EQ(InterfaceLevel(c1), 2);
    // This replaces the 0x20 set above. With length 122 the page ends at byte 125, and length 123
    // just brings byte 126 in.
    c1[126] = 0x18;
    c1[3] = 122;
    EXPECT_FALSE(BackupSupported(c1));  // the bits count only with a long enough page
    c1[3] = 123;
    EXPECT_TRUE(BackupSupported(c1));
    EXPECT_TRUE(SkipBlockSizeCheck(c1));
}

}  // namespace
