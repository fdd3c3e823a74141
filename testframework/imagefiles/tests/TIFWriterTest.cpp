// The TIFF writer: file layout, strips, pages, limits and refused input.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TiffTestSupport.h"

using namespace tifftest;
using namespace qln::imagefiles;
namespace fs = std::filesystem;

namespace {

// Gives each test a folder for its files and a way to list what is left there, which is how the
// tests show that temporary files are gone.
class TIFWriterTest : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    std::string Path(const std::string& name) const { return root.sub(name); }
    // Every file in the test folder: a failed write must leave none behind.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        // The iterator doesn't enter subfolders and gives no fixed order, so the tests compare the
        // list only when it holds at most one name. Temporary files are listed too, whatever they
        // are called.
        for (const auto& e : fs::directory_iterator(root.path()))
            if (e.is_regular_file())
                names.push_back(e.path().filename().string());
        return names;
    }
};

// Keeps the order of the file, so comparing with an ascending list also checks the sorting that
// TIFF requires of a directory.
std::vector<uint16_t> Tags(const Directory& d)
{
    std::vector<uint16_t> t;
    for (const Entry& e : d.entries)
        t.push_back(e.tag);
    return t;
}

TEST_F(TIFWriterTest, GrayClassicFileHasTheDocumentedLayout)
{
    const auto img = MakeImage(1, 100, 3);
    ASSERT_EQ(WriteImage(Path("g.tif"), 1, 100, 3, img, 0, false, false, "abc"), 0u);
    const auto f = ReadAll(Path("g.tif"));
    // Byte order mark, 42, the offset 8 of the first directory, and then that directory's entry
    // count of 12, all low byte first.
    const std::vector<uint8_t> header = {'I', 'I', 42, 0, 8, 0, 0, 0, 12, 0};
    ASSERT_GE(f.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), f.begin()));
    const Parsed p = Parse(f);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.dirs.size(), 1u);
    const Directory& d = p.dirs[0];
    EXPECT_EQ(Tags(d), (std::vector<uint16_t>{256, 257, 258, 259, 262, 270, 273, 278, 279, 282, 283, 296}));
    EXPECT_EQ(d.Value(256), 100u);
    EXPECT_EQ(d.Value(257), 3u);
    EXPECT_EQ(d.Value(258), 8u);
    EXPECT_EQ(d.Value(259), 1u);
    EXPECT_EQ(d.Value(262), 1u);
    // Three letters and the closing zero make 4 bytes, which just fill the value field of a
    // classic entry.
    EXPECT_EQ(d.Find(270)->count, 4u);
    EXPECT_EQ(d.Find(270)->ascii, std::string("abc", 4));
    // A strip aims at 8192 bytes: 8192 / 100 gives 81 rows. The tag holds this value even though
    // the image has only 3 lines.
    EXPECT_EQ(d.Value(278), 81u);
    EXPECT_EQ(d.Value(279), 300u);
    // A resolution is a fraction: 300000 / 1000 is 300, and unit 2 in tag 296 makes it dots per
    // inch.
    EXPECT_EQ(d.Value(282, 0), 300000u);
    EXPECT_EQ(d.Value(282, 1), 1000u);
    EXPECT_EQ(d.Value(283, 0), 300000u);
    EXPECT_EQ(d.Value(296), 2u);
    EXPECT_EQ(d.next, 0u);
    const uint64_t data = d.Value(273);
    // TIFF wants strip data to begin on an even offset.
    EXPECT_EQ(data % 2, 0u);
    ASSERT_LE(data + 300, f.size());
    EXPECT_TRUE(std::equal(img.begin(), img.end(), f.begin() + static_cast<long>(data)));
}

// The rows are 8192 divided by the bytes per line, but at least 16. Kind 2 with 1000 pixels has
// 3000 bytes per line, which would give 2 rows and so becomes 16; kind 5 with 10 pixels has 60
// bytes and gives 136. At 238 bytes per line T.6 uses the full 34 rows, while T.4 gets 32.
TEST_F(TIFWriterTest, RowsPerStripFollowsTheLineSize)
{
    struct Case {
        int kind, width, compression, rows;
    } cases[] = {{2, 1000, 0, 16}, {1, 100, 0, 81}, {0, 4096, 3, 16}, {0, 1900, 3, 32}, {0, 1900, 4, 34}, {5, 10, 1, 136}};
    for (const Case& c : cases) {
        CTIFWriter w;
        w.SetOptions(c.compression, false, nullptr, false, 0, false);
        w.SetFileName(Path("rps.tif"));
        ASSERT_EQ(w.BeginImage(c.kind, c.width, 0, 200, nullptr, 0), 0u);
        EXPECT_EQ(w.RowsPerStrip(), c.rows) << c.kind << " " << c.width << " " << c.compression;
        EXPECT_EQ(w.EndImage(false), 0u);
        // The value the writer reports must also be the one stored in the directory.
        EXPECT_EQ(Parse(ReadAll(Path("rps.tif"))).dirs.at(0).Value(278), static_cast<uint64_t>(c.rows));
    }
}

// The announced height is only a hint. One image announces 0 lines and writes 100, the other
// announces 10 and writes 5; both must store the number written.
TEST_F(TIFWriterTest, ImageLengthIsTheNumberOfLinesWritten)
{
    const auto img = MakeImage(1, 50, 100);
    ASSERT_EQ(WriteImage(Path("h0.tif"), 1, 50, 100, img, 0, false, false, nullptr, 0), 0u);
    EXPECT_EQ(Parse(ReadAll(Path("h0.tif"))).dirs.at(0).Value(257), 100u);
    ASSERT_EQ(WriteImage(Path("short.tif"), 1, 50, 5, img, 0, false, false, nullptr, 10), 0u);
    const Directory d = Parse(ReadAll(Path("short.tif"))).dirs.at(0);
    EXPECT_EQ(d.Value(257), 5u);
    // The strip's byte count follows the real lines as well: 5 * 50 = 250, not the 500 of the
    // announced height.
    EXPECT_EQ(d.Value(279), 250u);
}

// Even an image without lines needs a strip entry. Its byte count is 0 and its offset is the file
// size, so it points just past the last byte and not into other data.
TEST_F(TIFWriterTest, ImageWithoutLinesHasOneEmptyStripAtTheEnd)
{
    ASSERT_EQ(WriteImage(Path("e.tif"), 2, 10, 0, {}, 0), 0u);
    const auto f = ReadAll(Path("e.tif"));
    const Directory d = Parse(f).dirs.at(0);
    EXPECT_EQ(d.Find(273)->count, 1u);
    EXPECT_EQ(d.Value(279), 0u);
    EXPECT_EQ(d.Value(273), f.size());
    EXPECT_EQ(d.Value(257), 0u);
}

TEST_F(TIFWriterTest, StripsCoverTheImageAndOddLinesArePadded)
{
    // 3 bytes per line, 2730 rows per strip: 3 strips, the data padded to an even end.
    const int lines = 6000;
    // 8192 / 3 gives 2730 rows, so a full strip has 8190 bytes. Two full strips hold 5460 lines
    // and the third holds the remaining 540.
    const auto img = MakeImage(1, 3, lines);
    ASSERT_EQ(WriteImage(Path("s.tif"), 1, 3, lines, img, 0), 0u);
    const auto f = ReadAll(Path("s.tif"));
    const Directory d = Parse(f).dirs.at(0);
    ASSERT_EQ(d.Find(273)->count, 3u);
    EXPECT_EQ(d.Value(278), 2730u);
    EXPECT_EQ(d.Value(279, 0), 2730u * 3);
    EXPECT_EQ(d.Value(279, 1), 2730u * 3);
    EXPECT_EQ(d.Value(279, 2), (6000u - 5460u) * 3);  // 1620: already even
    // Each strip is looked up through its own offset, so the test doesn't assume that strips
    // follow each other without gaps.
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE(std::equal(img.begin() + s * 8190, img.begin() + s * 8190 + static_cast<long>(d.Value(279, s)),
                               f.begin() + static_cast<long>(d.Value(273, s))));
}

// Text is stored in the entry itself if it fits there with its closing zero: 4 bytes in a classic
// file, 8 in BigTIFF. The test stands on both sides of the limit: "abcd" needs 5 and goes
// elsewhere, "abcdefg" needs 8 and fits, "abcdefgh" needs 9 and doesn't.
TEST_F(TIFWriterTest, DescriptionInlineUpToTheValueWidth)
{
    const auto img = MakeImage(1, 4, 1);
    ASSERT_EQ(WriteImage(Path("d4.tif"), 1, 4, 1, img, 0, false, false, "abcd"), 0u);
    const Directory d4 = Parse(ReadAll(Path("d4.tif"))).dirs.at(0);
    EXPECT_EQ(d4.Find(270)->count, 5u);
    EXPECT_EQ(d4.Find(270)->ascii, std::string("abcd", 5));
    // 0x64636261 is what the field would hold if the letters "abcd" had been put there, low byte
    // first.
    EXPECT_NE(d4.Find(270)->valueField, 0x64636261u);  // an offset, not the text
    ASSERT_EQ(WriteImage(Path("b7.tif"), 1, 4, 1, img, 0, true, false, "abcdefg"), 0u);
    const Directory b7 = Parse(ReadAll(Path("b7.tif"))).dirs.at(0);
    EXPECT_EQ(b7.Find(270)->count, 8u);
    EXPECT_EQ(b7.Find(270)->ascii, std::string("abcdefg", 8));
    ASSERT_EQ(WriteImage(Path("b8.tif"), 1, 4, 1, img, 0, true, false, "abcdefgh"), 0u);
    EXPECT_EQ(Parse(ReadAll(Path("b8.tif"))).dirs.at(0).Find(270)->ascii, std::string("abcdefgh", 9));
}

// The same image is written in both byte orders. Header and directory numbers must read back
// equal, and the strip must hold the bytes of the lines just as they were handed in.
TEST_F(TIFWriterTest, BigEndianSwapsNumbersButNotImageBytes)
{
    const auto img = MakeImage(4, 20, 4);
    ASSERT_EQ(WriteImage(Path("le.tif"), 4, 20, 4, img, 0, false, false), 0u);
    ASSERT_EQ(WriteImage(Path("be.tif"), 4, 20, 4, img, 0, false, true), 0u);
    const auto le = ReadAll(Path("le.tif")), be = ReadAll(Path("be.tif"));
    ASSERT_EQ(le.size(), be.size());
    EXPECT_EQ(be[0], 'M');
    // The version number 42 now has its high byte first.
    EXPECT_EQ(be[2], 0);
    EXPECT_EQ(be[3], 42);
    const Parsed pl = Parse(le), pb = Parse(be);
    ASSERT_TRUE(pb.ok);
    // Must hold before the loop, which uses one index for both directories.
    ASSERT_EQ(pl.dirs[0].entries.size(), pb.dirs[0].entries.size());
    for (size_t i = 0; i < pl.dirs[0].entries.size(); ++i) {
        EXPECT_EQ(pl.dirs[0].entries[i].tag, pb.dirs[0].entries[i].tag);
        // This includes offsets, so the two files must also have the same layout.
        EXPECT_EQ(pl.dirs[0].entries[i].values, pb.dirs[0].entries[i].values);
    }
    const uint64_t data = pb.dirs[0].Value(273);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), be.begin() + static_cast<long>(data)));
}

TEST_F(TIFWriterTest, BigTiffHeaderAndEntries)
{
    const auto img = MakeImage(2, 7, 3);
    ASSERT_EQ(WriteImage(Path("big.tif"), 2, 7, 3, img, 0, true), 0u);
    const auto f = ReadAll(Path("big.tif"));
    // BigTIFF has version 43, then the offset size 8, two zero bytes and an 8-byte offset of the
    // first directory, which is 16, right after the header.
    const std::vector<uint8_t> header = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), f.begin()));
    const Parsed p = Parse(f);
    ASSERT_TRUE(p.ok && p.big);
    const Directory& d = p.dirs.at(0);
    // Type 16 is the 64-bit integer, needed for strip offsets that may pass 4 GiB. The byte count
    // of a single strip stays a 32-bit number, type 4.
    EXPECT_EQ(d.Find(273)->type, 16u);
    EXPECT_EQ(d.Find(279)->type, 4u);
    // One value for each of the three samples. They take 6 bytes, so they fit into BigTIFF's
    // 8-byte value field.
    EXPECT_EQ(d.Find(258)->values, (std::vector<uint64_t>{8, 8, 8}));
    EXPECT_EQ(d.Value(277), 3u);
    EXPECT_EQ(d.Value(262), 2u);
}

TEST_F(TIFWriterTest, BilevelWithoutCompressionHasNoBitsPerSample)
{
    const auto img = MakeImage(0, 20, 2);
    ASSERT_EQ(WriteImage(Path("bw.tif"), 0, 20, 2, img, 0), 0u);
    const Directory d = Parse(ReadAll(Path("bw.tif"))).dirs.at(0);
    EXPECT_EQ(d.entries.size(), 10u);
    // TIFF takes 1 bit per sample when the tag is absent, so a bilevel file can do without it.
    EXPECT_EQ(d.Find(258), nullptr);
    // Photometric value 1 means that 0 is black, which fits lines where a set bit is white.
    EXPECT_EQ(d.Value(262), 1u);
}

TEST_F(TIFWriterTest, PaletteBecomesAColourMap)
{
    // Each entry has four bytes in the order blue, green, red, unused, while the colour map stores
    // all reds, then all greens, then all blues.
    uint8_t palette[4 * 3] = {10, 20, 30, 0, 1, 2, 3, 0, 255, 128, 0, 0};  // blue, green, red, unused
    const auto img = MakeImage(3, 8, 2);
    ASSERT_EQ(WriteImage(Path("p.tif"), 3, 8, 2, img, 0, false, false, nullptr, -1, nullptr, palette, 3), 0u);
    const Directory d = Parse(ReadAll(Path("p.tif"))).dirs.at(0);
    const Entry* map = d.Find(320);
    ASSERT_NE(map, nullptr);
    // The map has 3 * 256 values for 8-bit pixels, however few entries the palette has.
    ASSERT_EQ(map->values.size(), 768u);
    // Colour map values have 16 bits. Multiplying by 257 spreads 0..255 over the full range: 255
    // becomes 65535 and 30 becomes 7710.
    EXPECT_EQ(map->values[0], 30u * 257);        // red of entry 0
    EXPECT_EQ(map->values[256], 20u * 257);      // green
    EXPECT_EQ(map->values[512], 10u * 257);      // blue
    EXPECT_EQ(map->values[2], 0u);               // red of entry 2
    EXPECT_EQ(map->values[512 + 2], 255u * 257);  // blue of entry 2
    EXPECT_EQ(map->values[3], 0u);               // beyond the palette
    EXPECT_EQ(d.Value(262), 3u);
}

// Private data is accepted only between BeginImage and the first PutLine. Several calls add to one
// value, and a refused call does not spoil the image.
TEST_F(TIFWriterTest, PrivateDataIsAppendedToTag32768)
{
    CTIFWriter w;
    w.SetOptions(0, false, nullptr, false, 0, true);
    w.SetFileName(Path("priv.tif"));
    EXPECT_EQ(w.AppendPrivateData("x", 1), kInvalidTiffArguments);  // no image yet
    ASSERT_EQ(w.BeginImage(1, 4, 1, 300, nullptr, 0), 0u);
    ASSERT_EQ(w.AppendPrivateData("hello ", 6), 0u);
    ASSERT_EQ(w.AppendPrivateData("world", 5), 0u);
    std::memset(w.GetLineBuffer(), 7, 4);
    ASSERT_EQ(w.PutLine(), 0u);
    EXPECT_EQ(w.AppendPrivateData("late", 4), kInvalidTiffArguments);
    ASSERT_EQ(w.EndImage(false), 0u);
    const Directory d = Parse(ReadAll(Path("priv.tif"))).dirs.at(0);
    ASSERT_NE(d.Find(32768), nullptr);
    EXPECT_EQ(d.Find(32768)->ascii, "hello world");
}

// Three pages are written into one open file but only the first two are confirmed. Closing must
// drop the third, end the chain at the second and only then give the file its name.
TEST_F(TIFWriterTest, ConfirmedPagesAreChainedAndAnUnconfirmedLastPageIsCut)
{
    const auto img = MakeImage(1, 16, 4);
    CTIFWriter w;
    w.SetOptions(0, false, nullptr, false, 0, false);
    w.SetFileName(Path("multi.tif"));
    ASSERT_EQ(w.SetKeepOpen(true), 0u);
    uint64_t firstEnd = 0;
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(w.BeginImage(1, 16, 4, 300, nullptr, 0), 0u);
        for (int y = 0; y < 4; ++y) {
            std::memcpy(w.GetLineBuffer(), img.data() + 16 * y, 16);
            ASSERT_EQ(w.PutLine(), 0u);
        }
        ASSERT_EQ(w.EndImage(false), 0u);
        EXPECT_FALSE(fs::exists(Path("multi.tif")));  // not before the file is complete
        // The flag is set after EndImage, for the page that has just been finished.
        if (page < 2)
            w.AppendFlag() = true;
        // Notes where the last confirmed page ends, as this is where the file must be cut.
        if (page == 1)
            firstEnd = w.Stream().Tell();
    }
    ASSERT_EQ(w.SetKeepOpen(false), 0u);
    const auto f = ReadAll(Path("multi.tif"));
    const Parsed p = Parse(f);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.dirs.size(), 2u);
    // The first directory must point at the second, and the second must hold 0. A leftover pointer
    // to the page that was cut would lead readers past the end of the file.
    EXPECT_EQ(p.dirs[0].next, p.dirs[1].offset);
    EXPECT_EQ(p.dirs[1].next, 0u);
    // An odd end is rounded up by one byte, so 1001 becomes 1002 and 1000 stays.
    EXPECT_EQ(f.size(), firstEnd + (firstEnd & 1));
    EXPECT_EQ(Files(), std::vector<std::string>{"multi.tif"});
}

// With an announced height the size is known in advance: 65536 * 65536 is 2^32 bytes, more than
// 32-bit offsets can reach. The page must be refused before a file exists, and accepted as
// BigTIFF.
TEST_F(TIFWriterTest, ClassicLimitIsCheckedBeforeAnythingIsWritten)
{
    CTIFWriter w;
    w.SetOptions(0, false, nullptr, false, 0, false);
    w.SetFileName(Path("huge.tif"));
    // 65536 × 65536 grey: 4 GiB of data.
    EXPECT_EQ(w.BeginImage(1, 65536, 65536, 300, nullptr, 0), kExceedsFormatLimit);
    EXPECT_TRUE(Files().empty());
    // One line less fits the limit of the format... only barely: header, directory and strip table count too.
    w.SetOptions(0, true, nullptr, false, 0, false);
    ASSERT_EQ(w.BeginImage(1, 65536, 65536, 300, nullptr, 0), 0u);
    EXPECT_EQ(w.EndImage(false), 0u);
    // No line was put, so the height is 0 despite the 65536 announced.
    EXPECT_EQ(Parse(ReadAll(Path("huge.tif"))).dirs.at(0).Value(257), 0u);
}

// Pretends to write: lets a test pass 4 GiB without a disk.
ssize_t DiscardWrite(int, const void*, size_t length, off_t) { return static_cast<ssize_t>(length); }

// With no announced height the limit can't be checked at the start, so the writer has to check it
// line by line and leave out the line that would go too far.
TEST_F(TIFWriterTest, LineThatWouldPassTheClassicLimitIsTakenBack)
{
    CTIFWriter w;
    w.SetOptions(0, false, nullptr, false, 0, false);
    w.SetFileName(Path("limit.tif"));
    // A line takes 1 MiB, so 4096 lines would make 4 GiB, and a strip has the minimum of 16 rows.
    const int width = 1 << 20;
    ASSERT_EQ(w.BeginImage(1, width, 0, 300, nullptr, 0), 0u);
    // From here on the data is dropped while the stream's position still advances, so Tell reports
    // the size the file would have.
    w.Stream().SetPositionalWrite(&DiscardWrite);
    int accepted = 0;
    QlnResult r = 0;
    while ((r = w.PutLine()) == 0)
        ++accepted;
    EXPECT_EQ(r, kExceedsFormatLimit);
    // Every accepted line plus its strip entries stays below 2^32.
    const uint64_t end = w.Stream().Tell();
    // A strip costs 8 bytes in the directory, 4 for its offset and 4 for its byte count. Rounding
    // up counts the last, partly filled strip: 4095 lines make 256 strips and 2048 bytes.
    EXPECT_LT(end + static_cast<uint64_t>((accepted + 15) / 16) * 8, 1ull << 32);
    // The other side of the limit: two more lines would reach it, so the writer didn't give up too
    // early.
    EXPECT_GE(end + static_cast<uint64_t>(width) * 2, (1ull << 32) - static_cast<uint64_t>((accepted + 15) / 16) * 8);
    EXPECT_GT(accepted, 4000);
    // The refused line is not part of the image, so the page can still be ended normally.
    EXPECT_EQ(w.EndImage(false), 0u);
}

// Each case must be refused by BeginImage itself, before a file is made.
TEST_F(TIFWriterTest, RefusedArgumentsLeaveNoFile)
{
    uint8_t palette[4] = {1, 2, 3, 0};
    // The last case is about the smallest strip: 50000000 pixels of 6 bytes are 300000000 bytes
    // per line, and 16 lines make 4800000000, above 2^32. The palette cases check both directions:
    // kind 3 needs a palette and other kinds must not have one.
    struct Case {
        const char* what;
        int kind, width, compression;
        const uint8_t* palette;
        int paletteCount;
    } cases[] = {
        {"16 bits per pixel", 6, 10, 0, nullptr, 0},
        {"32 bits per pixel", 7, 10, 0, nullptr, 0},
        {"unknown kind", 8, 10, 0, nullptr, 0},
        {"negative kind", -1, 10, 0, nullptr, 0},
        {"zero width", 1, 0, 0, nullptr, 0},
        {"negative width", 2, -5, 0, nullptr, 0},
        {"Modified Huffman on grey", 1, 10, 2, nullptr, 0},
        {"T.4 on grey", 1, 10, 3, nullptr, 0},
        {"T.6 on RGB", 2, 10, 4, nullptr, 0},
        {"T.6 on 16-bit grey", 4, 10, 4, nullptr, 0},
        {"palette kind without palette", 3, 10, 0, nullptr, 0},
        {"palette kind with CCITT", 3, 10, 4, palette, 1},
        {"palette on grey", 1, 10, 0, palette, 1},
        {"palette on bilevel", 0, 10, 4, palette, 1},
        {"unknown compression", 1, 10, 6, nullptr, 0},
        {"strip of 16 lines over 4 GiB", 5, 50000000, 1, nullptr, 0},
    };
    for (const Case& c : cases) {
        CTIFWriter w;
        w.SetOptions(c.compression, false, nullptr, false, 0, false);
        w.SetFileName(Path("bad.tif"));
        EXPECT_EQ(w.BeginImage(c.kind, c.width, 10, 300, c.palette, c.paletteCount), kInvalidTiffArguments) << c.what;
        // After a refusal the writer holds no image: there is no line buffer and PutLine is
        // refused, but EndImage returns 0, so a caller may end the page without asking how it
        // began.
        EXPECT_EQ(w.GetLineBuffer(), nullptr) << c.what;
        EXPECT_EQ(w.PutLine(), kInvalidTiffArguments) << c.what;
        EXPECT_EQ(w.EndImage(false), 0u) << c.what;
        EXPECT_TRUE(Files().empty()) << c.what;
    }
}

// Both calls use compression 5, PackBits, with the kinds that have two bytes per sample.
TEST_F(TIFWriterTest, PackbitsRefusesSixteenBitKinds)
{
    const auto img = MakeImage(4, 8, 1);
    EXPECT_EQ(WriteImage(Path("pb16.tif"), 4, 8, 1, img, 5), kInvalidTiffArguments);
    EXPECT_EQ(WriteImage(Path("pb48.tif"), 5, 8, 1, img, 5), kInvalidTiffArguments);
    EXPECT_TRUE(Files().empty());
}

TEST_F(TIFWriterTest, UnopenableTargetIsReported)
{
    const auto img = MakeImage(1, 8, 1);
    EXPECT_EQ(WriteImage(Path("missing/folder/x.tif"), 1, 8, 1, img, 0), kCantOpenTif);
    // A writer that was never given a file name reports the same code as one whose folder doesn't
    // exist.
    CTIFWriter w;
    EXPECT_EQ(w.BeginImage(1, 8, 1, 300, nullptr, 0), kCantOpenTif);  // no name
}

// A disk that fills up: writes beyond the first `g_room` bytes fail, writes
// into room already taken succeed (as on a real full file system).
uint64_t g_room = 0;
ssize_t FullDiskWrite(int fd, const void* data, size_t length, off_t offset)
{
    // Looks at where the write would end, not at how much was written in total, so going back to
    // patch earlier bytes still works. With room for 20000 bytes, 4096 bytes at 12288 pass, but at
    // 16384 they would end at 20480 and fail as a whole.
    if (static_cast<uint64_t>(offset) + length > g_room) {
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, data, length, offset);
}

// The new file is built under a temporary name, so when the write fails the older file of that
// name must keep its three bytes and nothing else may remain.
TEST_F(TIFWriterTest, FailedWriteLeavesNoFileAndKeepsAnOlderOne)
{
    WriteAll(Path("keep.tif"), {1, 2, 3});
    CTIFWriter w;
    w.SetOptions(1, false, nullptr, false, 0, false);
    w.SetFileName(Path("keep.tif"));
    ASSERT_EQ(w.BeginImage(2, 3000, 0, 300, nullptr, 0), 0u);
    // The limit is set only after BeginImage succeeded, so the failure falls into the lines or the
    // end of the page.
    g_room = 20000;
    w.Stream().SetPositionalWrite(&FullDiskWrite);
    const auto img = MakeImage(2, 3000, 1);
    // The loop stops at the first failure and keeps its code. One line of 9000 bytes is repeated,
    // so far more data is offered than the disk has room for.
    QlnResult first = 0;
    for (int y = 0; y < 3000 && first == 0; ++y) {
        std::memcpy(w.GetLineBuffer(), img.data(), 9000);
        first = w.PutLine();
    }
    const QlnResult end = w.EndImage(false);
    // Output may be held back before it reaches the disk, so the error can show in PutLine or only
    // in EndImage; the codes are printed in hex if none of them fits.
    EXPECT_TRUE(first == kUnableToWriteFile || end == kUnableToWriteFile || end == kCantWriteTif)
        << std::hex << first << " " << end;
    // EndImage must report the failure even if a line has already done so; otherwise a caller who
    // looks only at the end would take the page for complete.
    EXPECT_NE(end, 0u);
    EXPECT_EQ(ReadAll(Path("keep.tif")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Files(), std::vector<std::string>{"keep.tif"});
}

TEST_F(TIFWriterTest, FailedPageOfAMultiPageFileLeavesTheEarlierPages)
{
    const auto img = MakeImage(1, 1000, 40);
    CTIFWriter w;
    w.SetOptions(0, false, nullptr, false, 0, false);
    w.SetFileName(Path("pages.tif"));
    w.SetKeepOpen(true);
    ASSERT_EQ(w.BeginImage(1, 1000, 40, 300, nullptr, 0), 0u);
    for (int y = 0; y < 40; ++y) {
        std::memcpy(w.GetLineBuffer(), img.data() + 1000 * y, 1000);
        ASSERT_EQ(w.PutLine(), 0u);
    }
    ASSERT_EQ(w.EndImage(false), 0u);
    w.AppendFlag() = true;
    const uint64_t pageOneEnd = w.Stream().Tell();
    // The second page has 40000 bytes of pixels but finds room for only 5000 more, so it must fail
    // after the first page is complete.
    g_room = pageOneEnd + 5000;
    w.Stream().SetPositionalWrite(&FullDiskWrite);
    ASSERT_EQ(w.BeginImage(1, 1000, 40, 300, nullptr, 0), 0u);
    QlnResult failed = 0;
    // The lines go on after a failure and only the first code is kept. GetLineBuffer must
    // therefore stay usable until EndImage.
    for (int y = 0; y < 40; ++y) {
        std::memcpy(w.GetLineBuffer(), img.data() + 1000 * y, 1000);
        const QlnResult r = w.PutLine();
        if (failed == 0)
            failed = r;
    }
    const QlnResult end = w.EndImage(false);
    // The failure shows where the full disk is met: a line, or the seek that flushes at the end.
    EXPECT_TRUE(failed == kCantWriteTif || end == kCantWriteTif || end == kCantSeekTif)
        << std::hex << failed << " " << end;
    EXPECT_NE(end, 0u);
    w.AppendFlag() = true;  // a failed page is not kept even when confirmed
    // Closing succeeds although the second page failed, because the first page is still a complete
    // file.
    EXPECT_EQ(w.SetKeepOpen(false), 0u);
    const auto f = ReadAll(Path("pages.tif"));
    const Parsed p = Parse(f);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.dirs.size(), 1u);
    // The link to the failed page must not remain in the first directory.
    EXPECT_EQ(p.dirs[0].next, 0u);
    EXPECT_EQ(f.size(), pageOneEnd);
    const uint64_t data = p.dirs[0].Value(273);
    // Compares the first strip: 8192 / 1000 gives 8 rows, so 8000 bytes.
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 8000, f.begin() + static_cast<long>(data)));
    EXPECT_EQ(Files(), std::vector<std::string>{"pages.tif"});
}

// The destructor runs without EndImage and has to remove the temporary file itself. The content of
// the line doesn't matter here.
TEST_F(TIFWriterTest, WriterDestroyedMidImageLeavesNoFile)
{
    {
        CTIFWriter w;
        w.SetFileName(Path("gone.tif"));
        ASSERT_EQ(w.BeginImage(1, 10, 10, 300, nullptr, 0), 0u);
        ASSERT_EQ(w.PutLine(), 0u);
    }
    EXPECT_TRUE(Files().empty());
}

// A writer process killed before its file is renamed: at the start of the
// image, in the middle of its lines, and with a finished page kept open for
// the next one. The next write of that target leaves only the target.
TEST_F(TIFWriterTest, KilledWritersLeaveNothingAfterTheNextWriteOfTheTarget)
{
    // Each value is a moment at which a temporary file exists but has not been renamed yet.
    enum class Kill { AfterBegin, MidLines, PageKeptOpen };
    const auto img = MakeImage(1, 100, 20);
    for (Kill at : {Kill::AfterBegin, Kill::MidLines, Kill::PageKeptOpen}) {
        SCOPED_TRACE(static_cast<int>(at));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves only by _exit or SIGKILL and uses no gtest assertions, which would
        // return into the parent's test run. SIGKILL can't be caught, so the writer's destructor
        // never runs and its temporary file stays.
        if (child == 0) {
            CTIFWriter w;
            w.SetFileName(Path("page.tif"));
            w.SetKeepOpen(at == Kill::PageKeptOpen);
            if (w.BeginImage(1, 100, 20, 300, nullptr, 0) != 0)
                ::_exit(2);
            // No lines, half of the 20, or the complete page.
            const int lines = at == Kill::AfterBegin ? 0 : at == Kill::MidLines ? 10 : 20;
            for (int y = 0; y < lines; ++y) {
                std::memcpy(w.GetLineBuffer(), img.data() + 100 * y, 100);
                if (w.PutLine() != 0)
                    ::_exit(3);
            }
            // The page is ended but the file stays open for another one, so it still has its
            // temporary name.
            if (at == Kill::PageKeptOpen && w.EndImage(false) != 0)
                ::_exit(4);
            ::raise(SIGKILL);
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Makes sure the child died by the signal. If one of its steps failed it would have left
        // through _exit with a code of its own, which shows in the printed status.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        // Proves that the kill really left something behind; without it the check after the next
        // write would show nothing.
        ASSERT_EQ(Files().size(), 1u) << "the killed writer's temporary file";

        CTIFWriter w;
        w.SetFileName(Path("page.tif"));
        ASSERT_EQ(w.BeginImage(1, 100, 20, 300, nullptr, 0), 0u);
        for (int y = 0; y < 20; ++y) {
            std::memcpy(w.GetLineBuffer(), img.data() + 100 * y, 100);
            ASSERT_EQ(w.PutLine(), 0u);
        }
        ASSERT_EQ(w.EndImage(false), 0u);
        // The leftover must be gone as well, so the new writer has to find and remove what the
        // dead process left for this target.
        EXPECT_EQ(Files(), std::vector<std::string>{"page.tif"});
        ASSERT_TRUE(Parse(ReadAll(Path("page.tif"))).ok);
        // The next round must start with an empty folder, or its count after the kill would be 2.
        fs::remove(Path("page.tif"));
    }
}

// A new page gets the group's rights in a folder shared by a group, whatever
// the umask; in the user's own folders what the umask leaves, as the PNM page
// fopen writes.
TEST_F(TIFWriterTest, NewPageHasTheRightsOfItsFolder)
{
    fs::create_directory(Path("shared"));
    // The rights are set by chmod because those given by create_directory depend on the umask.
    // 02770 gives the group full access and sets the setgid bit that marks the folder as shared.
    ASSERT_EQ(::chmod(Path("shared").c_str(), 02770), 0);
    // In the user's folder the result is 0666 without the umask bits: 022 gives 0644 and 077 gives
    // 0600. In the shared folder both umasks must give 0660.
    struct Case {
        mode_t umask;
        const char* name;
        mode_t mode;
    } cases[] = {
        {022, "own022.tif", 0644},  {077, "own077.tif", 0600},        {0, "own000.tif", 0666},
        {022, "shared/g022.tif", 0660}, {077, "shared/g077.tif", 0660},
    };
    for (const Case& c : cases) {
        // The umask belongs to the whole process, so the old one is kept and put back once the
        // page is written.
        const mode_t oldMask = ::umask(c.umask);
        CTIFWriter w;
        w.SetFileName(Path(c.name));
        ASSERT_EQ(w.BeginImage(1, 10, 1, 300, nullptr, 0), 0u);
        ASSERT_EQ(w.PutLine(), 0u);
        ASSERT_EQ(w.EndImage(false), 0u);
        ::umask(oldMask);
        struct stat st{};
        ASSERT_EQ(::stat(Path(c.name).c_str(), &st), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a page
        // that took over the folder's setgid bit would fail here.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
    // Written again, a page of the user's keeps the rights it had.
    ASSERT_EQ(::chmod(Path("own022.tif").c_str(), 0604), 0);
    CTIFWriter again;
    again.SetFileName(Path("own022.tif"));
    ASSERT_EQ(again.BeginImage(1, 10, 1, 300, nullptr, 0), 0u);
    ASSERT_EQ(again.PutLine(), 0u);
    ASSERT_EQ(again.EndImage(false), 0u);
    struct stat st{};
    ASSERT_EQ(::stat(Path("own022.tif").c_str(), &st), 0);
    // 0604 is none of the modes in the table above, so finding it shows that the rights were taken
    // from the old file.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

}  // namespace

namespace {
// Reports missing memory by returning null, which is the way the writer is expected to notice it.
std::unique_ptr<uint8_t[]> RefuseRowBuffer(size_t) { return nullptr; }

// Puts a row-buffer allocator under every writer for the test's length.
struct ScopedRowBufferAllocator {
    // SetRowBufferAllocator returns the allocator it replaces, so one call both installs the new
    // one and saves the old.
    explicit ScopedRowBufferAllocator(CTIFWriter::RowBufferAllocator a) : previous(CTIFWriter::SetRowBufferAllocator(a))
    {
    }
    // The allocator is shared by all writers of the process, so it must be put back even when an
    // assertion leaves the test early.
    ~ScopedRowBufferAllocator() { CTIFWriter::SetRowBufferAllocator(previous); }
    CTIFWriter::RowBufferAllocator previous;
};
}  // namespace

// Without a coder the writer needs a buffer for one row; when there is no
// memory for it the page is refused with the coders' out-of-memory code
// before its directory, and the file is gone (it was built under a
// temporary name); a coded page does not use that buffer.
TEST_F(TIFWriterTest, RefusedRowBufferGivesOutOfMemoryAndLeavesNoFile)
{
    const std::vector<uint8_t> img = MakeImage(kPixelGray8, 64, 4);
    {
        // The inner block ends the replacement before the last write of the test.
        ScopedRowBufferAllocator refuse(&RefuseRowBuffer);
        // Classic and BigTIFF must both refuse the page and leave nothing behind.
        for (const bool big : {false, true}) {
            EXPECT_EQ(WriteImage(Path("a.tif"), kPixelGray8, 64, 4, img, kTifCompressNone, big),
                      kTifOutOfMemory) << big;
            EXPECT_TRUE(Files().empty()) << big;
        }
        // Still under the refusing allocator: an LZW page must succeed, which shows that it
        // doesn't ask for the row buffer.
        ASSERT_EQ(WriteImage(Path("lzw.tif"), kPixelGray8, 64, 4, img, kTifCompressLZW), 0u);
        EXPECT_TRUE(Parse(ReadAll(Path("lzw.tif"))).ok);
    }
    // With the default back the same page is written.
    ASSERT_EQ(WriteImage(Path("a.tif"), kPixelGray8, 64, 4, img, kTifCompressNone), 0u);
    EXPECT_TRUE(Parse(ReadAll(Path("a.tif"))).ok);
}
