// The TIFF reader: read-back of the writer's files, files made by libtiff's
// tiffcp, and crafted files that must be refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "TiffTestSupport.h"
#include "imagefiles/TIFReader.h"

using namespace tifftest;
using namespace qln::imagefiles;

namespace {

// Stands in for the consumer of a picture. The reader calls BeginImage once, then fills the line
// buffer and calls PutLine for each row; the rows are joined in m_image without gaps. Nothing is
// reset between pictures except the line, so a second picture needs a new collector.
class LineCollector : public CImageReceiver {
public:
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t*, int) override
    {
        m_kind = kind;
        m_width = width;
        m_height = height;
        m_resolution = resolution;
        // Sized here because the row length is known only from kind and width. The pointer from
        // GetLineBuffer is valid from now until the next BeginImage.
        m_line.assign(PixelKindBytesPerLine(kind, width), 0);
        return 0;
    }
    uint8_t* GetLineBuffer() override { return m_line.data(); }
    QlnResult PutLine() override
    {
        // The line is copied, not cleared. A row that the reader fills only in part therefore
        // keeps the bytes of the row before it.
        m_image.insert(m_image.end(), m_line.begin(), m_line.end());
        return 0;
    }
    QlnResult EndImage(bool abort) override
    {
        m_ended = true;
        m_aborted = abort;
        return 0;
    }
    // A kind of -1 means that BeginImage was never called. The tests for refused files rely on it.
    int m_kind = -1, m_width = 0, m_height = 0, m_resolution = 0;
    bool m_ended = false, m_aborted = false;
    std::vector<uint8_t> m_line;
    std::vector<uint8_t> m_image;
};

// After a failed Open only the open code has a meaning, and the other members keep their defaults.
// A firstLineFailure of 0 means that no row failed.
struct ReadResult {
    QlnResult open = 0;
    QlnResult firstLineFailure = 0;
    int32_t lines = 0;
    LineCollector sink;
    std::string description;
};

// Reads a whole file as a caller would: receiver and name first, then Open, one ReadLine per
// announced row, and Close. The result is filled in place because the reader keeps a pointer to
// the collector inside it.
void ReadFile(const std::string& path, ReadResult& out, const char16_t* icc = nullptr)
{
    CTIFReader reader;
    reader.m_receiver = &out.sink;
    reader.SetFileName(path);
    out.open = reader.Open(&out.lines, icc);
    if (out.open != 0)
        return;
    for (int32_t y = 0; y < out.lines; ++y) {
        const QlnResult r = reader.ReadLine();
        // Only the first failure is kept, but the loop goes on, so the reader is also called again
        // after an error.
        if (r != 0 && out.firstLineFailure == 0)
            out.firstLineFailure = r;
    }
    // One ReadLine past the last row must say so. This is asked only if every row was read, as a
    // failed row may leave the reader in another state.
    if (out.firstLineFailure == 0) {
        EXPECT_EQ(reader.ReadLine(), kTifReadTooLong);
    }
    out.description = reader.Description();
    EXPECT_EQ(reader.Close(false), 0u);
}

std::vector<uint8_t> Swap16(std::vector<uint8_t> v)
{
    // Swaps the two bytes of each 16-bit sample: 34 12 becomes 12 34. A single byte left at the
    // end stays as it is.
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        std::swap(v[i], v[i + 1]);
    return v;
}

// Padding bits after the last pixel of a bilevel row are not image data.
void MaskPadding(std::vector<uint8_t>& img, int width)
{
    // For 1803 pixels a row has 226 bytes or 1808 bits, so the mask is 0xFF shifted by 5, 0xE0,
    // and keeps three pixels of the last byte. With a width divisible by 8 the mask is 0xFF and
    // nothing changes.
    const size_t bpl = (static_cast<size_t>(width) + 7) / 8;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 * bpl - static_cast<size_t>(width)));
    // Starts at the last byte of the first row and moves on by whole rows, so the image must be
    // packed without gaps.
    for (size_t i = bpl - 1; i < img.size(); i += bpl)
        img[i] &= mask;
}

// Both numbers are the writer's own: the pixel kind and the compression option, not the value
// stored in the Compression tag.
struct Combo {
    int kind;
    int compression;
};

class TIFReadBackTest : public ::testing::TestWithParam<std::tuple<Combo, bool>> {
protected:
    plat::testing::TempRoot root;
};

TEST_P(TIFReadBackTest, WriterFileReadsBackToTheSameLines)
{
    const auto [combo, bigEndian] = GetParam();
    // 1803 is not divisible by 8, so bilevel rows end in padding bits. The odd 211 does the same
    // for byte alignment in the other kinds.
    const int width = combo.kind == 0 ? 1803 : 211, lines = 300;
    const auto img = MakeImage(combo.kind, width, lines, static_cast<uint32_t>(combo.compression + 3));
    uint8_t palette[256 * 4] = {};
    for (int i = 0; i < 256 * 4; ++i)
        palette[i] = static_cast<uint8_t>(i);
    const std::string path = root.sub("rb.tif");
    // Palette bytes and a count of 256 go only with kind 3. The other kinds pass a null pointer
    // and 0.
    ASSERT_EQ(WriteImage(path, combo.kind, width, lines, img, combo.compression, false, bigEndian, "abc", -1, nullptr,
                         combo.kind == 3 ? palette : nullptr, combo.kind == 3 ? 256 : 0),
              0u);
    ReadResult r;
    ReadFile(path, r);
    ASSERT_EQ(r.open, 0u);
    EXPECT_EQ(r.firstLineFailure, 0u);
    EXPECT_EQ(r.lines, lines);
    EXPECT_EQ(r.sink.m_kind, combo.kind);
    EXPECT_EQ(r.sink.m_width, width);
    EXPECT_EQ(r.sink.m_resolution, 300);
    // The stored text includes its terminating zero, so four characters come back. A comparison
    // with plain "abc" would fail.
    EXPECT_EQ(r.description, std::string("abc", 4));
    auto got = r.sink.m_image;
    auto want = img;
    // Compressed bilevel rows are compared with their padding cleared on both sides, while
    // uncompressed ones must match to the last bit. The expected image is not byte-swapped for
    // big-endian files, not even for 16-bit samples: the rows must come back as they were given to
    // the writer.
    if (combo.kind == 0 && combo.compression != 0) {
        MaskPadding(got, width);
        MaskPadding(want, width);
    }
    EXPECT_TRUE(got == want);
}

std::vector<Combo> ReadableCombos()
{
    // Gives 5 + 9 + 4 = 18 pairs, which the two byte orders double to 36 tests. Option 3 is left
    // out because the reader refuses T.4 files.
    std::vector<Combo> c;
    for (int comp : {0, 1, 2, 4, 5})
        c.push_back({0, comp});
    for (int kind : {1, 2, 3})
        for (int comp : {0, 1, 5})
            c.push_back({kind, comp});
    for (int kind : {4, 5})
        for (int comp : {0, 1})
            c.push_back({kind, comp});
    return c;
}

std::string ReadBackName(const ::testing::TestParamInfo<std::tuple<Combo, bool>>& info)
{
    // Test names may hold only letters, digits and underscores and must be unique, hence
    // spelled-out parts such as kind0_comp4_MM.
    const Combo combo = std::get<0>(info.param);
    return "kind" + std::to_string(combo.kind) + "_comp" + std::to_string(combo.compression) +
           (std::get<1>(info.param) ? "_MM" : "_II");
}

INSTANTIATE_TEST_SUITE_P(Matrix, TIFReadBackTest,
                         ::testing::Combine(::testing::ValuesIn(ReadableCombos()), ::testing::Bool()), ReadBackName);

TEST(TIFReader, RefusesT4AndBigTiff)
{
    plat::testing::TempRoot root;
    const auto img = MakeImage(0, 64, 8);
    ASSERT_EQ(WriteImage(root.sub("t4.tif"), 0, 64, 8, img, 3), 0u);
    ReadResult t4;
    ReadFile(root.sub("t4.tif"), t4);
    // A file that is sound but uses a coding the reader lacks gets a different code from one it
    // does not accept as TIFF, such as BigTIFF below, and from one that is not there.
    EXPECT_EQ(t4.open, kUnsupportedTif);
    ASSERT_EQ(WriteImage(root.sub("big.tif"), 1, 64, 8, MakeImage(1, 64, 8), 0, true), 0u);
    ReadResult big;
    ReadFile(root.sub("big.tif"), big);
    EXPECT_EQ(big.open, kTifFormatError);
    ReadResult missing;
    ReadFile(root.sub("none.tif"), missing);
    EXPECT_EQ(missing.open, kCantOpenTif);
}

struct TiffcpCase {
    int kind;
    const char* option;
};

class TIFReaderFromTiffcp : public ::testing::TestWithParam<std::tuple<TiffcpCase, bool>> {
protected:
    plat::testing::TempRoot root;
};

TEST_P(TIFReaderFromTiffcp, ReadsTheLinesLibtiffWrote)
{
    REQUIRE_TIFF_TOOLS();
    const TiffcpCase c = std::get<0>(GetParam());
    const int kind = c.kind;
    const std::string option = c.option;
    const bool bigEndian = std::get<1>(GetParam());
    // 1000 pixels fill exactly 125 bytes, so for bilevel images the padding mask below is 0xFF and
    // every bit is compared.
    const int width = kind == 0 ? 1000 : 123, lines = 97;
    const auto img = MakeImage(kind, width, lines, 9);
    uint8_t palette[256 * 4] = {};
    const std::string source = root.sub("src.tif"), made = root.sub("made.tif");
    // The source is uncompressed and little-endian, so tiffcp alone decides the coding and byte
    // order of the file that is read.
    ASSERT_EQ(WriteImage(source, kind, width, lines, img, 0, false, false, nullptr, -1, nullptr,
                         kind == 3 ? palette : nullptr, kind == 3 ? 256 : 0),
              0u);
    // -c selects the compression, while -B and -L force big-endian or little-endian output. The
    // tool's own messages are shown if it fails.
    const ToolResult cp = RunTool("tiffcp -c " + option + (bigEndian ? " -B " : " -L ") + source + " " + made);
    ASSERT_EQ(cp.status, 0) << cp.output;
    ReadResult r;
    ReadFile(made, r);
    ASSERT_EQ(r.open, 0u);
    EXPECT_EQ(r.firstLineFailure, 0u);
    ASSERT_EQ(r.lines, lines);
    auto want = (bigEndian && (kind == 4 || kind == 5)) ? Swap16(img) : img;  // samples arrive as stored
    auto got = r.sink.m_image;
    if (kind == 0) {
        MaskPadding(got, width);
        MaskPadding(want, width);
    }
    EXPECT_TRUE(got == want);
}

std::string TiffcpName(const ::testing::TestParamInfo<std::tuple<TiffcpCase, bool>>& info)
{
    std::string option = std::get<0>(info.param).option;
    // The colon of lzw:2 is not allowed in a test name, so the case appears as lzw_2.
    std::replace(option.begin(), option.end(), ':', '_');
    return "kind" + std::to_string(std::get<0>(info.param).kind) + "_" + option +
           (std::get<1>(info.param) ? "_MM" : "_II");
}

// CCITT only for bilevel images, differencing only for 8 and 16-bit samples.
std::vector<TiffcpCase> TiffcpCases()
{
    std::vector<TiffcpCase> cases;
    for (int kind = 0; kind <= 5; ++kind)
        for (const char* option : {"none", "lzw", "lzw:2", "packbits", "g4"}) {
            const std::string o = option;
            // Of 30 combinations, g4 drops out for five kinds and lzw:2 for one. The remaining 24
            // run in both byte orders, 48 tests in all.
            if ((o == "g4" && kind != 0) || (o == "lzw:2" && kind == 0))
                continue;
            cases.push_back({kind, option});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tiffcp, TIFReaderFromTiffcp,
                         ::testing::Combine(::testing::ValuesIn(TiffcpCases()), ::testing::Bool()),
                         TiffcpName);

// ---------------------------------------------------------------------------
// Crafted files

void Put16(std::vector<uint8_t>& f, uint64_t at, uint16_t v)
{
    // Low byte first, so this suits only files written little-endian, as those patched here are.
    // Both bytes must already lie inside the vector.
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& f, uint64_t at, uint32_t v)
{
    // Writes the four bytes low byte first: 0x7FFFFFF0 is stored as F0 FF FF 7F.
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<uint64_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// One way to damage a file and the code Open must return for it. mutate is a plain function
// pointer, so its lambdas cannot capture; they get the positions from the directory, which was
// parsed before the damage.
struct Crafted {
    const char* what;
    int kind;
    QlnResult expected;
    void (*mutate)(std::vector<uint8_t>& f, const Directory& d);
};

// An entry has 12 bytes: tag (2), type (2), count (4), value (4). Hence valueFieldOffset - 8 is
// the start of an entry and - 4 is its count. Writing at valueFieldOffset changes a value kept in
// the entry, while writing at valueField changes data the entry points to.
const Crafted kCrafted[] = {
    {"truncated in the header", 1, kCantReadTif, [](std::vector<uint8_t>& f, const Directory&) { f.resize(6); }},
    {"truncated in the directory", 1, kTifFormatError, [](std::vector<uint8_t>& f, const Directory&) { f.resize(40); }},
    {"truncated in the image data", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { f.resize(d.Value(273) + 10); }},
    {"tags not in increasing order", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) {
         // The two entries trade places as a whole, so each remains valid by itself and only the
         // ascending order is broken.
         const uint64_t a = d.Find(259)->valueFieldOffset - 8, b = d.Find(262)->valueFieldOffset - 8;
         std::swap_ranges(f.begin() + static_cast<long>(a), f.begin() + static_cast<long>(a + 12),
                          f.begin() + static_cast<long>(b));
     }},
    {"directory chain looping back", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) {
         // The link to the next directory follows the two-byte entry count and the entries. With
         // 13 entries it lies 2 + 156 = 158 bytes after the start. Here it points back to its own
         // directory.
         Put32(f, d.offset + 2 + 12 * d.entries.size(), static_cast<uint32_t>(d.offset));
     }},
    {"directory beyond the end", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory&) { Put32(f, 4, 0x7FFFFFF0u); }},
    {"strip table shorter than the image", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { Put32(f, d.Find(278)->valueFieldOffset, 1); }},
    {"strip beyond the end", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { Put32(f, d.Find(273)->valueField, 0xFFFFFF00u); }},
    {"strip byte count beyond the end", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { Put32(f, d.Find(279)->valueField, 0xFFFFFF00u); }},
    {"width times height over 32 bits", 1, kUnsupportedTif,
     [](std::vector<uint8_t>& f, const Directory& d) {
         // 70000 times 70000 is 4,900,000,000, more than the 4,294,967,295 that 32 bits hold,
         // although either side alone would fit easily.
         Put32(f, d.Find(256)->valueFieldOffset, 70000);
         Put32(f, d.Find(257)->valueFieldOffset, 70000);
     }},
    {"width beyond the cap", 1, kUnsupportedTif,
     [](std::vector<uint8_t>& f, const Directory& d) { Put32(f, d.Find(256)->valueFieldOffset, 0xFFFFFFFFu); }},
    {"zero width", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { Put32(f, d.Find(256)->valueFieldOffset, 0); }},
    {"no strip offsets", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { Put16(f, d.Find(273)->valueFieldOffset - 8, 274); }},
    {"palette on 16-bit grey", 3, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { Put16(f, d.Find(258)->valueFieldOffset, 16); }},
    {"palette on RGB", 2, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) {
         // The RGB file's Predictor-less directory: turn ResolutionUnit into a ColorMap of 768 values.
         const uint64_t e = d.Find(296)->valueFieldOffset - 8;
         // The type stays SHORT, and 768 is three times 256 values. Offset 8 is just behind the
         // file header, and the 1536 bytes from there lie within the file, so the table itself is
         // readable and only its use with RGB is wrong.
         Put16(f, e, 320);
         Put32(f, e + 4, 768);
         Put32(f, e + 8, 8);
     }},
    {"four samples", 2, kUnsupportedTif,
     [](std::vector<uint8_t>& f, const Directory& d) { Put32(f, d.Find(258)->valueFieldOffset - 4, 4); }},
    {"twelve bits per sample", 1, kUnsupportedTif,
     [](std::vector<uint8_t>& f, const Directory& d) { Put16(f, d.Find(258)->valueFieldOffset, 12); }},
    {"JPEG compression", 1, kUnsupportedTif,
     [](std::vector<uint8_t>& f, const Directory& d) { Put16(f, d.Find(259)->valueFieldOffset, 7); }},
    {"CCITT on grey", 1, kUnsupportedTif,
     [](std::vector<uint8_t>& f, const Directory& d) { Put16(f, d.Find(259)->valueFieldOffset, 4); }},
    {"two planes", 2, kUnsupportedTif,
     [](std::vector<uint8_t>& f, const Directory& d) {
         const uint64_t e = d.Find(278)->valueFieldOffset - 8;  // RowsPerStrip becomes PlanarConfiguration 2
         Put16(f, e, 284);
         // Type 3 is SHORT. The 32-bit write that follows puts the 2 into the first two bytes of
         // the value field and clears the other two.
         Put16(f, e + 2, 3);
         Put32(f, e + 8, 2);
     }},
    {"not a TIFF", 1, kTifFormatError, [](std::vector<uint8_t>& f, const Directory&) { f[0] = 'X'; }},
    {"wrong version", 1, kTifFormatError, [](std::vector<uint8_t>& f, const Directory&) { Put16(f, 2, 41); }},
    {"description beyond the end", 1, kTifFormatError,
     [](std::vector<uint8_t>& f, const Directory& d) { Put32(f, d.Find(270)->valueFieldOffset - 4, 0x10000000u); }},
};

TEST(TIFReaderCrafted, EveryCraftedFileIsRefused)
{
    plat::testing::TempRoot root;
    for (const Crafted& c : kCrafted) {
        uint8_t palette[256 * 4] = {};
        // With two strips, the offsets and byte counts are tables outside the directory. The cases
        // that patch at valueField depend on this, as they overwrite the first item of such a
        // table.
        const int width = 50, lines = 200;  // two strips for grey (163 rows per strip)
        const std::string path = root.sub("crafted.tif");
        ASSERT_EQ(WriteImage(path, c.kind, width, lines, MakeImage(c.kind, width, lines), 0, false, false,
                             "a description", -1, nullptr, c.kind == 3 ? palette : nullptr, c.kind == 3 ? 256 : 0),
                  0u);
        auto f = ReadAll(path);
        const Parsed p = Parse(f);
        // Shows that the file was sound before the damage, so a refusal is due to the mutation
        // alone. Every pass writes a new file, and no damage carries over.
        ASSERT_TRUE(p.ok);
        c.mutate(f, p.dirs.at(0));
        WriteAll(path, f);
        ReadResult r;
        // The reader is made here and not by ReadFile, which returns after a failed Open and takes
        // its reader with it. This test must still call ReadLine on the refused reader.
        CTIFReader reader;
        reader.m_receiver = &r.sink;
        reader.SetFileName(path);
        EXPECT_EQ(reader.Open(&r.lines, nullptr), c.expected) << c.what;
        EXPECT_EQ(r.sink.m_kind, -1) << c.what << ": the receiver was begun";
        EXPECT_EQ(reader.ReadLine(), kInvalidTiffArguments) << c.what;
    }
}

TEST(TIFReader, ReadsTheStrip1PageAndInvertsMinIsWhiteBilevel)
{
    plat::testing::TempRoot root;
    const auto img = MakeImage(0, 40, 3);
    ASSERT_EQ(WriteImage(root.sub("bw.tif"), 0, 40, 3, img, 0), 0u);
    auto f = ReadAll(root.sub("bw.tif"));
    // Photometric 0 means WhiteIsZero. Only the tag is changed, so the stored bits now mean the
    // opposite and the reader has to flip them.
    Put16(f, Parse(f).dirs.at(0).Find(262)->valueFieldOffset, 0);
    WriteAll(root.sub("bw.tif"), f);
    ReadResult r;
    ReadFile(root.sub("bw.tif"), r);
    ASSERT_EQ(r.open, 0u);
    std::vector<uint8_t> inverted(img);
    // 40 pixels are exactly five bytes, so there is no padding and whole bytes can be inverted for
    // the comparison.
    for (auto& b : inverted)
        b = static_cast<uint8_t>(~b);
    EXPECT_EQ(r.sink.m_image, inverted);
}

TEST(TIFReader, ResolutionPerCentimetreIsConvertedToInch)
{
    plat::testing::TempRoot root;
    ASSERT_EQ(WriteImage(root.sub("cm.tif"), 1, 8, 1, MakeImage(1, 8, 1), 0), 0u);
    auto f = ReadAll(root.sub("cm.tif"));
    const Directory d = Parse(f).dirs.at(0);
    // The resolution is a RATIONAL of eight bytes, too long for the entry, so valueField is its
    // offset. The numerator comes first and the denominator four bytes later; ResolutionUnit 3
    // then stands for centimetres.
    Put32(f, d.Find(282)->valueField, 236);
    Put32(f, d.Find(282)->valueField + 4, 1);
    Put16(f, d.Find(296)->valueFieldOffset, 3);
    WriteAll(root.sub("cm.tif"), f);
    ReadResult r;
    ReadFile(root.sub("cm.tif"), r);
    ASSERT_EQ(r.open, 0u);
    EXPECT_EQ(r.sink.m_resolution, 93);
}

// A strip whose byte count holds five and a half of its ten lines:
// uncompressed, the shortfall is plain from the directory and the file is
// refused before the receiver makes room for the lines; compressed, it shows
// only when the data run out, as a failed line.
TEST(TIFReader, ShortStripData)
{
    plat::testing::TempRoot root;
    const struct {
        int compression;
        QlnResult open;
        QlnResult firstLineFailure;
    } cases[] = {
        {kTifCompressNone, kTifFormatError, 0},
        {kTifCompressPackbits, 0, kCantReadTif},
    };
    for (const auto& c : cases) {
        const std::string path = root.sub("s.tif");
        ASSERT_EQ(WriteImage(path, 1, 100, 10, MakeImage(1, 100, 10), c.compression), 0u);
        auto f = ReadAll(path);
        const Directory d = Parse(f).dirs.at(0);
        // With a single strip the byte count sits in the directory entry itself, so it is patched
        // at valueFieldOffset. With more strips that field would be an offset to a table.
        ASSERT_EQ(d.Find(279)->values.size(), 1u);
        // Uncompressed, 100 x 10 pixels take 1000 bytes, and 1000 * 55 / 100 leaves 550, five and
        // a half rows. Only the stated count shrinks; the file keeps its length.
        Put32(f, d.Find(279)->valueFieldOffset, static_cast<uint32_t>(d.Value(279) * 55 / 100));
        WriteAll(path, f);
        ReadResult r;
        ReadFile(path, r);
        EXPECT_EQ(r.open, c.open) << c.compression;
        // The refused file must leave the collector at -1. The compressed one passes Open, so its
        // kind has arrived even though a row fails later.
        EXPECT_EQ(r.sink.m_kind, c.open == 0 ? 1 : -1) << c.compression << ": the receiver was begun";
        EXPECT_EQ(r.firstLineFailure, c.firstLineFailure) << c.compression;
    }
}

// LZW data that end inside a line leave the rest of that line as it was; the
// lines after their end have no data and fail, so a strip cannot deliver
// more lines than its data hold.
TEST(TIFReader, LinesAfterTheEndOfLzwDataFail)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("lzw.tif");
    const std::vector<uint8_t> img = MakeImage(1, 100, 40);
    ASSERT_EQ(WriteImage(path, 1, 100, 40, img, kTifCompressLZW), 0u);
    auto f = ReadAll(path);
    const Directory d = Parse(f).dirs.at(0);
    ASSERT_EQ(d.Find(279)->values.size(), 1u);
    // Halving the stated count makes the codes stop somewhere in the strip, without their
    // EndOfInformation. The single strip checked above makes sure that this entry governs all 40
    // rows.
    Put32(f, d.Find(279)->valueFieldOffset, static_cast<uint32_t>(d.Value(279) / 2));
    WriteAll(path, f);
    LineCollector sink;
    CTIFReader reader;
    reader.m_receiver = &sink;
    reader.SetFileName(path);
    int32_t lines = 0;
    ASSERT_EQ(reader.Open(&lines, nullptr), 0u);
    ASSERT_EQ(lines, 40);
    int32_t delivered = 0;
    // Stops at the first failure, so delivered counts only the rows before it. The ReadLine after
    // the loop shows that the error persists and no later row succeeds.
    while (delivered < lines && reader.ReadLine() == 0)
        ++delivered;
    EXPECT_GT(delivered, 0);
    EXPECT_LT(delivered, 40);
    EXPECT_EQ(reader.ReadLine(), kCantReadTif);
    // The last row delivered may be only partly decoded, so it is left out: if 21 rows arrive, the
    // first 2000 bytes are compared.
    const size_t whole = 100 * static_cast<size_t>(delivered - 1);
    EXPECT_EQ(std::vector<uint8_t>(sink.m_image.begin(), sink.m_image.begin() + static_cast<long>(whole)),
              std::vector<uint8_t>(img.begin(), img.begin() + static_cast<long>(whole)));
    EXPECT_EQ(reader.Close(false), 0u);
}

TEST(TIFReader, SecondPageOfAChain)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("two.tif");
    CTIFWriter w;
    w.SetOptions(5, false, nullptr, false, 0, false);
    w.SetFileName(path);
    // Must be set before the first page, as both pages go through one writer and have to end up in
    // the same file.
    w.SetKeepOpen(true);
    std::vector<std::vector<uint8_t>> pages;
    for (int page = 0; page < 2; ++page) {
        // The pages are 30 and 31 pixels wide and have different seeds, so both width and content
        // tell which page was read.
        pages.push_back(MakeImage(1, 30 + page, 5, static_cast<uint32_t>(page)));
        ASSERT_EQ(w.BeginImage(1, 30 + page, 5, 300, nullptr, 0), 0u);
        for (int y = 0; y < 5; ++y) {
            std::memcpy(w.GetLineBuffer(), pages.back().data() + (30 + page) * y, static_cast<size_t>(30 + page));
            ASSERT_EQ(w.PutLine(), 0u);
        }
        ASSERT_EQ(w.EndImage(false), 0u);
        // Set only after the first page is finished: that page creates the file and the next one
        // is added to it. The method returns a reference, hence the assignment to a call.
        w.AppendFlag() = true;
    }
    // Ends the sequence of pages. The result is checked because the file is read next.
    ASSERT_EQ(w.SetKeepOpen(false), 0u);
    LineCollector sink;
    CTIFReader reader;
    reader.m_receiver = &sink;
    reader.SetFileName(path);
    // Pages count from 1, so page 2 is pages[1].
    reader.SetPage(2);
    int32_t lines = 0;
    ASSERT_EQ(reader.Open(&lines, nullptr), 0u);
    for (int y = 0; y < lines; ++y)
        ASSERT_EQ(reader.ReadLine(), 0u);
    reader.Close(false);
    EXPECT_EQ(sink.m_width, 31);
    EXPECT_EQ(sink.m_image, pages[1]);
    reader.SetPage(3);
    // The same reader is opened again after Close. Asking for a page past the end of the chain is
    // a format error and does not fall back to the last page.
    EXPECT_EQ(reader.Open(&lines, nullptr), kTifFormatError);
}

class MemoryProfile : public CIccProfileReader {
public:
    explicit MemoryProfile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint32_t GetSize() override { return static_cast<uint32_t>(m_bytes.size()); }
    size_t Read(void* buffer, size_t length) override
    {
        // m_at never passes the size, so the subtraction cannot wrap. At the end of the data n is
        // 0, while GetSize goes on giving the full length.
        const size_t n = std::min(length, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
};

TEST(TIFReader, EmbeddedProfileIsCopiedOut)
{
    plat::testing::TempRoot root;
    std::vector<uint8_t> profile(1234);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<uint8_t>(i * 7);
    MemoryProfile icc(profile);
    ASSERT_EQ(WriteImage(root.sub("icc.tif"), 2, 10, 2, MakeImage(2, 10, 2), 1, false, false, nullptr, -1, &icc), 0u);
    ReadResult r;
    const std::u16string out = qln::errors::Utf8ToUtf16(root.sub("out.icc"));
    ReadFile(root.sub("icc.tif"), r, out.c_str());
    ASSERT_EQ(r.open, 0u);
    EXPECT_EQ(ReadAll(root.sub("out.icc")), profile);
    ReadResult bad;
    const std::u16string nowhere = qln::errors::Utf8ToUtf16(root.sub("no/such/folder/out.icc"));
    // The picture is the same sound file as before, but the profile has nowhere to go. That alone
    // makes Open fail, with a code of its own.
    ReadFile(root.sub("icc.tif"), bad, nowhere.c_str());
    EXPECT_EQ(bad.open, kCantOpenIcc);
}

}  // namespace

namespace {

TEST(TIFReader, CcittRunLongerThanTheRowIsAFormatError)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("mh.tif");
    std::vector<uint8_t> white(8, 0xFF);
    // A white row of 64 pixels gives a valid file whose directory stays untouched. Only the coded
    // data are replaced.
    ASSERT_EQ(WriteImage(path, 0, 64, 1, white, 2), 0u);
    auto f = ReadAll(path);
    const Directory d = Parse(f).dirs.at(0);
    const uint64_t data = d.Value(273);
    // The five bytes written below must fit into the strip, or they would overwrite whatever
    // follows it.
    ASSERT_GE(d.Value(279), 5u);
    // Make-up codes of 2560 white pixels, one after the other.
    const uint8_t makeUps[5] = {0x01, 0xF0, 0x1F, 0x01, 0xF0};
    std::copy(makeUps, makeUps + 5, f.begin() + static_cast<long>(data));
    WriteAll(path, f);
    ReadResult r;
    ReadFile(path, r);
    // Open examines the directory and not the coded data, so the error can show only when the row
    // is read.
    ASSERT_EQ(r.open, 0u);
    EXPECT_EQ(r.firstLineFailure, kTifFormatError);
}

}  // namespace
