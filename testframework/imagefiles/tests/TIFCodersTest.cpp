// The coders' exact output on small rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "TiffTestSupport.h"

using namespace tifftest;
using namespace qln::imagefiles;

namespace {

// Runs `code` against a stream on a scratch file and returns the bytes it wrote.
template <typename F>
std::vector<uint8_t> Coded(F&& code)
{
    // The folder and its file last only as long as this call, so the bytes are returned as a copy.
    // The stream is closed before the file is read back, and a failed Open or Close is reported
    // against the calling test.
    plat::testing::TempRoot root;
    const std::string path = root.sub("coded.bin");
    CTIFFileStream stream;
    EXPECT_EQ(stream.Open(path), 0);
    code(stream);
    EXPECT_EQ(stream.Close(), 0);
    return ReadAll(path);
}

std::vector<uint8_t> PackRow(const std::vector<uint8_t>& row)
{
    return Coded([&](CTIFFileStream& s) {
        EXPECT_TRUE(CPackbitCoder::EncodeRow(row.data(), static_cast<int>(row.size()), s));
    });
}

TEST(PackbitCoder, LongRunIsSplitAt128)
{
    // 300 equal bytes become runs of 128, 128 and 44. The header of a run of n is 257 - n, which
    // gives 0x81, 0x81 and 0xD5.
    const std::vector<uint8_t> row(300, 0x5A);
    EXPECT_EQ(PackRow(row), (std::vector<uint8_t>{0x81, 0x5A, 0x81, 0x5A, 0xD5, 0x5A}));
}

TEST(PackbitCoder, LastByteIsALiteralOfItsOwn)
{
    // The header of a literal of n bytes is n - 1, so A and B go out behind a 1. The last byte
    // follows behind its own 0, although one literal of three would be shorter.
    EXPECT_EQ(PackRow({'A', 'B', 'C'}), (std::vector<uint8_t>{1, 'A', 'B', 0, 'C'}));
    EXPECT_EQ(PackRow({'A'}), (std::vector<uint8_t>{0, 'A'}));
}

TEST(PackbitCoder, PairStaysInsideLiteralDataOnlyAfterLiteralData)
{
    // The pair of C stays within one literal of five bytes (header 4), as leaving the literal for
    // a two-byte run would save nothing.
    EXPECT_EQ(PackRow({'A', 'B', 'C', 'C', 'D', 'E'}), (std::vector<uint8_t>{4, 'A', 'B', 'C', 'C', 'D', 0, 'E'}));
    // Here the pair of B comes after a literal of only one byte that itself follows a run, and it
    // is coded as a run: 257 - 2 = 0xFF. D is the last byte, so C is left as a literal of one.
    EXPECT_EQ(PackRow({'X', 'X', 'X', 'A', 'B', 'B', 'C', 'D'}),
              (std::vector<uint8_t>{0xFE, 'X', 0, 'A', 0xFF, 'B', 0, 'C', 0, 'D'}));
    // A pair followed by a third equal byte always starts a run.
    EXPECT_EQ(PackRow({'A', 'B', 'C', 'C', 'C', 'D', 'E', 'F'}),
              (std::vector<uint8_t>{1, 'A', 'B', 0xFE, 'C', 1, 'D', 'E', 0, 'F'}));
}

TEST(PackbitCoder, LiteralOf128IsFollowedByAnotherLiteral)
{
    // Neighbouring values all differ, so no run can interrupt the literals. The 200 bytes split
    // into 128, 71 and the lone last one, each with a header: 203 bytes of output.
    std::vector<uint8_t> row(200);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i);
    const auto out = PackRow(row);
    ASSERT_EQ(out.size(), 1 + 128 + 1 + 71 + 1 + 1u);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 70);  // 71 bytes; the last byte is never taken into a literal
    EXPECT_EQ(out[129 + 72], 0);
}

// Reads TIFF LZW codes back with the decoder's rules (width grows one entry early).
std::vector<uint32_t> LzwCodes(const std::vector<uint8_t>& data, std::vector<uint8_t>* decoded)
{
    // The codes are returned in reading order, Clear and EndOfInformation included. The data bytes
    // are appended to decoded, which the caller passes in empty.
    std::vector<uint32_t> codes;
    std::vector<std::vector<uint8_t>> table;
    auto reset = [&] {
        // Places 256 and 257 belong to Clear and EndOfInformation. They are kept as empty entries
        // so that the first string added gets number 258.
        table.assign(258, {});
        for (int i = 0; i < 256; ++i)
            table[static_cast<size_t>(i)] = {static_cast<uint8_t>(i)};
    };
    reset();
    size_t bit = 0;
    int width = 9;
    std::vector<uint8_t> previous;
    while (bit + static_cast<size_t>(width) <= data.size() * 8) {
        uint32_t code = 0;
        // Codes are packed from the highest bit of each byte downwards and may straddle byte
        // boundaries, so they are gathered bit by bit.
        for (int i = 0; i < width; ++i, ++bit)
            code = code << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
        codes.push_back(code);
        if (code == 257)
            break;
        if (code == 256) {
            reset();
            width = 9;
            previous.clear();
            continue;
        }
        std::vector<uint8_t> entry;
        // A code may name the entry that is only about to be added. That entry must be the
        // previous string plus its own first byte: in a row of 3s, code 3 is followed by 258,
        // which stands for 3, 3.
        if (code < table.size())
            entry = table[code];
        else if (code == table.size() && !previous.empty()) {
            entry = previous;
            entry.push_back(previous[0]);
        } else {
            ADD_FAILURE() << "bad code " << code;
            break;
        }
        // The first code after a Clear has no predecessor and adds nothing. Without the check, the
        // numbering would be one ahead of the coder's.
        if (!previous.empty()) {
            auto added = previous;
            added.push_back(entry[0]);
            table.push_back(added);
        }
        decoded->insert(decoded->end(), entry.begin(), entry.end());
        previous = entry;
        // With 511 entries in the table the next code already has 10 bits, not only at 512. The
        // same happens at 1023 and 2047; 12 bits is the limit, and the width stays there until a
        // Clear.
        if (table.size() + 1 >= (1u << width) && width < 12)
            ++width;
    }
    // Whatever follows EndOfInformation is zero fill inside the last byte.
    EXPECT_LT(data.size() * 8 - bit, 8u);
    for (size_t b = bit; b < data.size() * 8; ++b)
        EXPECT_EQ((data[b / 8] >> (7 - b % 8)) & 1, 0);
    return codes;
}

TEST(LZWCoder, StripStartsWithClearCodeAndEndsWithEndOfInformation)
{
    // Bytes that make a new entry with almost every code, so the width passes 9, 10 and 11 bits.
    std::vector<uint8_t> row(6000);
    uint32_t x = 7;
    for (auto& b : row) {
        // The byte is taken from bits 23 to 30, because the low bits of such a generator repeat
        // after short cycles and would give the coder long matches.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    const auto out = Coded([&](CTIFFileStream& s) {
        CLZWCoder lzw;
        lzw.AttachStream(&s);
        // A failed ASSERT leaves only the lambda. Coded still closes the stream and returns what
        // was written, so the checks below run on short data.
        ASSERT_EQ(lzw.BeginImage(1, static_cast<int>(row.size()), 1, 300, nullptr, 0), 0u);
        std::memcpy(lzw.GetLineBuffer(), row.data(), row.size());
        ASSERT_EQ(lzw.PutLine(), 0u);
        ASSERT_EQ(lzw.EndImage(false), 0u);
    });
    std::vector<uint8_t> decoded;
    const auto codes = LzwCodes(out, &decoded);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), 256u);
    EXPECT_EQ(codes.back(), 257u);
    EXPECT_EQ(decoded, row);
    // One Clear opens the strip, so a count above 1 proves that a second came later. Entries start
    // at 258 and codes have at most 12 bits, so thousands of hardly repeating bytes fill the
    // table.
    EXPECT_GT(std::count(codes.begin(), codes.end(), 256u), 1);  // the table filled up and was cleared
}

TEST(LZWCoder, EveryStripIsCodedByItself)
{
    const std::vector<uint8_t> row(100, 3);
    const auto out = Coded([&](CTIFFileStream& s) {
        CLZWCoder lzw;
        lzw.AttachStream(&s);
        ASSERT_EQ(lzw.BeginImage(1, 100, 2, 300, nullptr, 0), 0u);
        std::memcpy(lzw.GetLineBuffer(), row.data(), 100);
        ASSERT_EQ(lzw.PutLine(), 0u);
        // EndStrip must finish the codes and fill up the last byte. If table, width or leftover
        // bits were carried over, the second half of the output would differ from the first.
        ASSERT_EQ(lzw.EndStrip(), 0u);
        const uint64_t second = s.Tell();
        std::memcpy(lzw.GetLineBuffer(), row.data(), 100);
        ASSERT_EQ(lzw.PutLine(), 0u);
        ASSERT_EQ(lzw.EndImage(false), 0u);
        EXPECT_GT(second, 0u);
    });
    // Both strips are the same bytes.
    ASSERT_EQ(out.size() % 2, 0u);
    const size_t half = out.size() / 2;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(half), out.begin() + static_cast<long>(half)));
}

TEST(HuffmanCoder, LongWhiteRowUsesExtendedMakeUpCodes)
{
    const auto out = Coded([](CTIFFileStream& s) {
        CHuffmanCoder c;
        c.SetMode(0);
        c.AttachStream(&s);
        ASSERT_EQ(c.BeginImage(0, 3000, 1, 300, nullptr, 0), 0u);
        // Set bits are white, and 3000 pixels take 375 bytes. The run is split into 2560 + 384 +
        // 56, whose codes have 12 + 8 + 8 = 28 bits; four zero bits complete the fourth byte.
        std::memset(c.GetLineBuffer(), 0xFF, 375);
        ASSERT_EQ(c.PutLine(), 0u);
    });
    // 2560: 000000011111, 384: 00110111, 56: 01011001, zero fill.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x01, 0xF3, 0x75, 0x90}));
}

TEST(HuffmanCoder, RowStartingBlackBeginsWithWhiteZero)
{
    const auto out = Coded([](CTIFFileStream& s) {
        CHuffmanCoder c;
        c.SetMode(0);
        c.AttachStream(&s);
        ASSERT_EQ(c.BeginImage(0, 8, 1, 300, nullptr, 0), 0u);
        // 0x7F clears only the top bit, which is the leftmost pixel. A coded row has to open with
        // a white run, so a black start is announced by a white run of length 0.
        c.GetLineBuffer()[0] = 0x7F;
        ASSERT_EQ(c.PutLine(), 0u);
    });
    // white 0: 00110101, black 1: 010, white 7: 1111, one fill bit.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x35, 0x5E}));
}

TEST(HuffmanCoder, TwoDimensionalRowAgainstAWhiteReference)
{
    const auto out = Coded([](CTIFFileStream& s) {
        CHuffmanCoder c;
        c.SetMode(2);
        c.AttachStream(&s);
        ASSERT_EQ(c.BeginImage(0, 16, 2, 300, nullptr, 0), 0u);
        std::memset(c.GetLineBuffer(), 0xFF, 2);  // white row: V0 against the white reference
        ASSERT_EQ(c.PutLine(), 0u);
        // Two rows were announced and one was put, yet EndImage(false) must succeed. One bit of
        // V0, two EOLs of 12 bits and seven fill bits make the four bytes.
        ASSERT_EQ(c.EndImage(false), 0u);
    });
    // V0 (1), then the end: two EOLs and zero fill.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0x08, 0x00, 0x80}));
}

TEST(HuffmanCoder, RefusesOtherKindsAndModes)
{
    CHuffmanCoder c;
    c.SetMode(0);
    EXPECT_EQ(c.BeginImage(1, 10, 1, 300, nullptr, 0), kInvalidHuffmanArguments);
    EXPECT_EQ(c.BeginImage(2, 10, 1, 300, nullptr, 0), kInvalidHuffmanArguments);
    // The kind is a valid one here, so the refusal can only come from the mode. The two calls
    // above test the kind under a valid mode.
    c.SetMode(3);
    EXPECT_EQ(c.BeginImage(0, 10, 1, 300, nullptr, 0), kInvalidHuffmanArguments);
}

TEST(DifferencingFilter, FirstPixelStaysAndSamplesWrapModuloTheirSize)
{
    uint8_t rgb[6] = {10, 20, 30, 11, 22, 33};
    // The third argument counts bytes, not pixels. Each colour is subtracted from the same colour
    // one pixel back: 11 - 10, 22 - 20, 33 - 30.
    CDifferencingFilter::DifferenceRow(rgb, 2, 6, false);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{10, 20, 30, 1, 2, 3}));
    uint8_t gray[3] = {5, 3, 250};
    // 3 - 5 wraps to 254, and 250 - 3 is 247. Each difference is taken against the original
    // neighbour, not against one already replaced.
    CDifferencingFilter::DifferenceRow(gray, 1, 3, false);
    EXPECT_EQ(std::vector<uint8_t>(gray, gray + 3), (std::vector<uint8_t>{5, 254, 247}));
    // 16-bit samples in the file's byte order: 0x0100 then 0x0001, big-endian.
    uint8_t be[4] = {0x01, 0x00, 0x00, 0x01};
    // 0x0001 - 0x0100 wraps to 0xFF01, stored high byte first. Taken as little-endian, the same
    // bytes would give 0x00FF and be stored as FF 00.
    CDifferencingFilter::DifferenceRow(be, 4, 4, true);
    EXPECT_EQ(std::vector<uint8_t>(be, be + 4), (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0x01}));
}

TEST(DifferencingFilter, UndoRestoresEveryKindInBothByteOrders)
{
    for (int kind : {1, 2, 4, 5})
        for (bool big : {false, true}) {
            auto row = MakeImage(kind, 37, 1, static_cast<uint32_t>(kind));
            const auto original = row;
            CDifferencingFilter::DifferenceRow(row.data(), kind, static_cast<uint32_t>(row.size()), big);
            // Without this check, a pair of functions that did nothing would pass the test too.
            EXPECT_NE(row, original);
            CDifferencingFilter::UndoRow(row.data(), kind, static_cast<uint32_t>(row.size()), big);
            EXPECT_EQ(row, original) << kind << big;
        }
}

TEST(TIFWriterCoders, RgbWithLzwWritesThePredictor)
{
    plat::testing::TempRoot root;
    const auto img = MakeImage(2, 10, 2);
    ASSERT_EQ(WriteImage(root.sub("p.tif"), 2, 10, 2, img, 1), 0u);
    const Directory d = Parse(ReadAll(root.sub("p.tif"))).dirs.at(0);
    EXPECT_EQ(d.entries.size(), 13u);
    // Predictor 2 is horizontal differencing and Compression 5 is LZW. The writer's own option
    // numbers are not the TIFF values: option 1 becomes 5 in the file.
    EXPECT_EQ(d.Value(317), 2u);
    EXPECT_EQ(d.Value(259), 5u);
    ASSERT_EQ(WriteImage(root.sub("g.tif"), 0, 1900, 2, MakeImage(0, 1900, 2), 3), 0u);
    const Directory g = Parse(ReadAll(root.sub("g.tif"))).dirs.at(0);
    // The T.4 file is marked WhiteIsZero (0), and its T4Options value of 1 announces
    // two-dimensional coding.
    EXPECT_EQ(g.Value(262), 0u);
    EXPECT_EQ(g.Value(292), 1u);
    EXPECT_EQ(g.Value(259), 3u);
}

// A link at the picture's name is not followed: what it names stays as it was.
TEST(TIFFileStream, ALinkAtTheNameIsNotFollowed)
{
    plat::testing::TempRoot root;
    const std::string target = root.sub("elsewhere.txt");
    {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        // The text has to be on disk before the stream is tried, since it is compared afterwards
        // to show that the refused Open neither emptied nor changed the target.
        std::fclose(f);
    }
    ASSERT_EQ(::symlink(target.c_str(), root.sub("picture.tif").c_str()), 0);
    CTIFFileStream stream;
    EXPECT_EQ(stream.Open(root.sub("picture.tif")), 1);
    EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
