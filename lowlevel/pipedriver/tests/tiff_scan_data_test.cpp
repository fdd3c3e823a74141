// A TIFF file as the same-data block: lines taken, lines left zero, the line
// length by pixel kind, and files whose lines would not fit the block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefiles/TIFWriter.h"
#include "lowlevel/pipedriver/tiff_scan_data.h"
#include "qln_test_root.h"

namespace qln::lowlevel::pipedriver {
using imagefiles::kOk;

namespace {

// Writes an uncompressed image whose line i, byte j holds (i * 7 + j) mod 251.
void WriteImage(const std::string& path, int kind, int width, int height) {
    CTIFWriter w;
    w.SetFileName(path);
    ASSERT_EQ(w.BeginImage(kind, width, height, 300, nullptr, 0), kOk);
    const uint64_t bytes = PixelKindBytesPerLine(kind, width);
    for (int i = 0; i < height; ++i) {
        uint8_t* line = w.GetLineBuffer();
        ASSERT_NE(line, nullptr);
        for (uint64_t j = 0; j < bytes; ++j)
            line[j] = static_cast<uint8_t>((i * 7 + static_cast<int>(j)) % 251);
        ASSERT_EQ(w.PutLine(), kOk);
    }
    ASSERT_EQ(w.EndImage(false), kOk);
}

uint8_t Expected(int line, int byte) { return static_cast<uint8_t>((line * 7 + byte) % 251); }

class TiffScanData : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    std::string Path() { return SameDataFilePath(root.path()); }
};

TEST_F(TiffScanData, TheFilesFirstLinesFillTheBlockTheRestStaysZero) {
    struct Case {
        int kind, width, height, bytesPerLine, lineLength, taken;
    };
    const Case cases[] = {
        {kPixelGray8, 40, 50, 40, 40, 50},     // 50 lines: lines 50-95 stay zero
        {kPixelGray8, 40, 200, 40, 40, 96},    // 200 lines: only the first 96
        {kPixelRgb24, 20, 96, 60, 60, 96},     // colour: 3 x width
        {kPixelGray8, 30, 96, 64, 30, 96},     // narrower than the input line: packed at its own length
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kind << " " << k.width << "x" << k.height);
        WriteImage(Path(), k.kind, k.width, k.height);
        std::vector<uint8_t> block;
        EXPECT_EQ(FillSameDataBlock(Path(), k.bytesPerLine, block), k.taken);
        ASSERT_EQ(block.size(), static_cast<size_t>(k.bytesPerLine) * kSameDataLines);
        int wrong = 0;
        for (size_t i = 0; i < block.size(); ++i) {
            const int line = static_cast<int>(i) / k.lineLength;
            const int byte = static_cast<int>(i) % k.lineLength;
            const uint8_t want = line < k.taken ? Expected(line, byte) : 0;
            wrong += block[i] != want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TiffScanData, WithoutFileOrFolderTheBlockIsZero) {
    std::vector<uint8_t> block(5, 7);
    EXPECT_EQ(FillSameDataBlock(Path(), 16, block), 0);
    EXPECT_EQ(block, std::vector<uint8_t>(16 * kSameDataLines, 0));
    EXPECT_EQ(FillSameDataBlock(SameDataFilePath(""), 16, block), 0);
    EXPECT_EQ(block, std::vector<uint8_t>(16 * kSameDataLines, 0));
    EXPECT_EQ(SameDataFilePath("/a/b/"), "/a/b/sendsamedatamanytimes.tif");
    EXPECT_EQ(SameDataFilePath("/a/b"), "/a/b/sendsamedatamanytimes.tif");
}

// Lines longer than the pipeline's input line, and 16-bit lines (which the
// reader decodes at two bytes per pixel into a one-byte-per-pixel line),
// would run past the block: such files are refused and the block stays zero.
TEST_F(TiffScanData, LinesThatWouldLeaveTheBlockAreRefused) {
    struct Case {
        int kind, width, bytesPerLine;
    };
    for (const Case& k : {Case{kPixelGray8, 100, 40}, Case{kPixelRgb24, 20, 59}, Case{kPixelGray16, 40, 40},
                          Case{kPixelRgb48, 10, 60}}) {
        SCOPED_TRACE(testing::Message() << k.kind << " " << k.width);
        WriteImage(Path(), k.kind, k.width, 96);
        std::vector<uint8_t> block;
        EXPECT_EQ(FillSameDataBlock(Path(), k.bytesPerLine, block), 0);
        EXPECT_EQ(block, std::vector<uint8_t>(static_cast<size_t>(k.bytesPerLine) * kSameDataLines, 0));
    }
}

TEST(TifReaderReceiver, CountsAtMost96Lines) {
    std::vector<uint8_t> block(4 * kSameDataLines);
    CTifReaderReceiver r;
    r.SetBuffer(block.data(), block.size());
    ASSERT_EQ(r.BeginImage(kPixelGray8, 4, 300, 300, nullptr, 0), kOk);
    for (int i = 0; i < kSameDataLines; ++i) {
        ASSERT_EQ(r.GetLineBuffer(), block.data() + 4 * i);
        ASSERT_EQ(r.PutLine(), kOk);
    }
    EXPECT_EQ(r.GetLineBuffer(), nullptr);
    EXPECT_EQ(r.PutLine(), 1);
    EXPECT_EQ(r.Count(), kSameDataLines);
    EXPECT_EQ(r.EndImage(false), kOk);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
