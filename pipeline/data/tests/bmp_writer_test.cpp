/*
 * Drives CBMPWriter through BeginImage, GetLineBuffer, PutLine and EndImage, then checks what is
 * on disk. Pixels go in through FillLine and come back through OpenCV, with Expected giving the
 * colour both sides must agree on; header fields are read straight from the bytes. Each test has a
 * directory of its own, so counting its entries shows whether a stray file was left behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "data/bmp_writer.h"

using namespace pipral;
namespace fs = std::filesystem;

namespace {

struct BmpFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // Process id and test name together keep parallel runs, and the tests within one run, out
        // of each other's directory.
        dir = fs::temp_directory_path() / ("bmp_writer_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }
    size_t FilesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    static std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Reads a little-endian field. The top byte is widened to uint32_t first, because shifting it
    // by 24 as an int could run into the sign bit.
    static uint32_t U32(const std::vector<uint8_t>& b, size_t at)
    {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
    }
};

// Expected colour (B, G, R) of pixel x on line y for each kind.
cv::Vec3b Expected(int kind, int x, int y)
{
    switch (kind) {
    case 0: return ((x + y) % 2) ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0);
    case 1: {
        uint8_t g = static_cast<uint8_t>(x * 20 + y * 3);
        return {g, g, g};
    }
    // Red passes 255 from x = 9 on and wraps: x = 10, y = 4 gives 304, stored as 48. FillLine
    // takes its values from here, so both sides wrap alike.
    case 2: return {static_cast<uint8_t>(y * 40), static_cast<uint8_t>(x * 10), static_cast<uint8_t>(x * 30 + y)};
    default: {
        // Stored as B, G, R with the same values as the palette bytes handed to BeginImage; the
        // two tables must be changed together.
        static const cv::Vec3b pal[3] = {{10, 20, 30}, {200, 100, 0}, {0, 255, 128}};
        return pal[(x + 2 * y) % 3];
    }
    }
}

void FillLine(int kind, uint8_t* line, int width, int y)
{
    for (int x = 0; x < width; ++x) {
        switch (kind) {
        case 0:
            // The leftmost pixel sits in the highest bit: x = 10 goes to 0x20 in byte 1. Bits are
            // only set here, not cleared, so the caller has to zero the line first.
            if ((x + y) % 2) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            break;
        case 1: line[x] = Expected(1, x, y)[0]; break;
        case 2: {
            cv::Vec3b c = Expected(2, x, y);
            line[3 * x] = c[2], line[3 * x + 1] = c[1], line[3 * x + 2] = c[0];  // red, green, blue
            break;
        }
        default: line[x] = static_cast<uint8_t>((x + 2 * y) % 3);
        }
    }
}

TEST_F(BmpFixture, EveryKindAndOrientationOpensWithTheRightPixels)
{
    const uint8_t palette[12] = {10, 20, 30, 0, 200, 100, 0, 0, 0, 255, 128, 0};
    // Width 11 makes each kind need padding to a multiple of 4: lines of 2, 11, 33 and 11 bytes
    // become 4, 12, 36 and 12.
    const int width = 11, height = 5;
    for (int kind = 0; kind <= 3; ++kind) {
        for (int topDown = 0; topDown <= 1; ++topDown) {
            // Height 0 announces an unknown row count; the header must still end up with 5 rows.
            for (int knownHeight = 0; knownHeight <= 1; ++knownHeight) {
                const std::string path = Path("image.bmp");
                {
                    CBMPWriter w;
                    w.m_OutputPath = path;
                    w.m_TopDown = topDown;
                    ASSERT_EQ(w.BeginImage(kind, width, knownHeight ? height : 0, 300, kind == 3 ? palette : nullptr,
                                           kind == 3 ? 3 : 0),
                              0u);
                    for (int y = 0; y < height; ++y) {
                        uint8_t* line = w.GetLineBuffer();
                        std::memset(line, 0, w.LineLength());
                        FillLine(kind, line, width, y);
                        ASSERT_EQ(w.PutLine(), 0u);
                    }
                    ASSERT_EQ(w.EndImage(), 0u);
                }
                cv::Mat img = cv::imread(path, cv::IMREAD_COLOR);
                ASSERT_FALSE(img.empty()) << kind << topDown << knownHeight;
                ASSERT_EQ(img.cols, width);
                ASSERT_EQ(img.rows, height);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(img.at<cv::Vec3b>(y, x), Expected(kind, x, y))
                            << "kind " << kind << " topDown " << topDown << " known " << knownHeight << " at " << x
                            << "," << y;
                auto bytes = Read(path);
                EXPECT_EQ(U32(bytes, 2), bytes.size());
                // Top-down images carry a negative height, here -5, so the field has to be
                // compared as signed.
                EXPECT_EQ(static_cast<int32_t>(U32(bytes, 22)), topDown ? -height : height);
                // 300 dots per inch is 300 / 0.0254 = 11811.02 per metre.
                EXPECT_EQ(U32(bytes, 38), 11811u);
                EXPECT_EQ(FilesInDir(), 1u);
            }
        }
    }
}

TEST_F(BmpFixture, LayoutPerKind)
{
    struct {
        int kind, width;
        // Strides round up to a multiple of 4, so 9 becomes 12. Offsets are 54 header bytes plus 4
        // per palette entry: 54 + 256 * 4 = 1078 for kind 1, 54 + 2 * 4 = 62 for kind 0.
        uint32_t lineLength, stride, offset;
    } rows[] = {{1, 1, 1, 4, 1078}, {0, 10, 2, 4, 62}, {2, 3, 9, 12, 54}};
    for (auto r : rows) {
        CBMPWriter w;
        w.m_OutputPath = Path("x.bmp");
        ASSERT_EQ(w.BeginImage(r.kind, r.width, 1, 100, nullptr, 0), 0u);
        EXPECT_EQ(w.LineLength(), r.lineLength);
        EXPECT_EQ(w.Stride(), r.stride);
        EXPECT_EQ(w.PixelDataOffset(), r.offset);
    }
    uint8_t unused[4] = {};
    CBMPWriter w;
    w.m_OutputPath = Path("x.bmp");
    // A palette pointer with zero entries is accepted for kind 3 and adds nothing to the 54 header
    // bytes.
    ASSERT_EQ(w.BeginImage(3, 4, 1, 100, unused, 0), 0u);
    EXPECT_EQ(w.PixelDataOffset(), 54u);
}

TEST_F(BmpFixture, RefusedKindsLeaveNoFile)
{
    uint8_t palette[8] = {};
    struct {
        int kind;
        const uint8_t* palette;
        int entries;
    } rows[] = {{4, nullptr, 0}, {5, nullptr, 0}, {6, nullptr, 0}, {-1, nullptr, 0},
                {3, nullptr, 2}, {0, palette, 2}, {1, palette, 2}, {2, palette, 1}};
    for (auto r : rows) {
        CBMPWriter w;
        w.m_OutputPath = Path("refused.bmp");
        EXPECT_EQ(static_cast<uint32_t>(w.BeginImage(r.kind, 10, 2, 100, r.palette, r.entries)), kBmpInvalidFormat)
            << r.kind;
        EXPECT_EQ(w.GetLineBuffer(), nullptr);
        EXPECT_EQ(static_cast<uint32_t>(w.PutLine()), kBmpInvalidFormat);
        EXPECT_EQ(FilesInDir(), 0u);
    }
}

TEST_F(BmpFixture, SizeLimitIsRefusedAndNothingAppears)
{
    CBMPWriter w;
    w.m_OutputPath = Path("huge.bmp");
    // Kind 2, width 100000: stride 300000, at most 14316 rows under 4 GiB.
    EXPECT_EQ(static_cast<uint32_t>(w.BeginImage(2, 100000, 20000, 100, nullptr, 0)), kBmpFormatLimit);
    // 20000 rows would need 6,000,000,000 bytes. The row limit can still be asked for after the
    // refusal.
    EXPECT_EQ(w.MaximumRows(), (4294967295u - 54u) / 300000u);
    EXPECT_FALSE(fs::exists(Path("huge.bmp")));
}

TEST_F(BmpFixture, BottomUpRowPlacementAndExtraLine)
{
    CBMPWriter w;
    w.m_OutputPath = Path("rows.bmp");
    ASSERT_EQ(w.BeginImage(1, 4, 3, 100, nullptr, 0), 0u);
    for (uint8_t v : {1, 2, 3}) {
        std::memset(w.GetLineBuffer(), v, 4);
        ASSERT_EQ(w.PutLine(), 0u);
    }
    // A fourth line for a height of 3 is refused, yet EndImage still succeeds with the three good
    // rows.
    EXPECT_EQ(static_cast<uint32_t>(w.PutLine()), kBmpInvalidFormat);
    ASSERT_EQ(w.EndImage(), 0u);
    auto bytes = Read(Path("rows.bmp"));
    // Rows are stored last line first: the third line is at 1078, the first one two strides of 4
    // bytes later.
    EXPECT_EQ(bytes[1078], 3);
    EXPECT_EQ(bytes[1078 + 8], 1);
}

TEST_F(BmpFixture, MissingRowsKeepTheGivenHeight)
{
    CBMPWriter w;
    w.m_OutputPath = Path("short.bmp");
    ASSERT_EQ(w.BeginImage(1, 4, 4, 100, nullptr, 0), 0u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.PutLine(), 0u);
    // EndImage reports the missing fourth row but still leaves a file, whose size field matches
    // its real length.
    EXPECT_EQ(static_cast<uint32_t>(w.EndImage()), kBmpInvalidFormat);
    auto bytes = Read(Path("short.bmp"));
    EXPECT_EQ(U32(bytes, 2), bytes.size());
    EXPECT_EQ(U32(bytes, 22), 4u);
    EXPECT_EQ(static_cast<uint32_t>(w.EndImage()), kBmpInvalidFormat);  // nothing left to close
}

TEST_F(BmpFixture, DestroyedWithoutEndImageLeavesNothing)
{
    {
        CBMPWriter w;
        w.m_OutputPath = Path("abandoned.bmp");
        ASSERT_EQ(w.BeginImage(1, 4, 0, 100, nullptr, 0), 0u);
        ASSERT_EQ(w.PutLine(), 0u);
    }
    EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(BmpFixture, AsAnImageReceiverItWritesOrDropsTheFile)
{
    std::ofstream(Path("kept.bmp")) << "old";
    // The aborted run has to come first: it needs the 3 bytes of old text in place, which the
    // second run replaces with 1078 + 4 bytes.
    for (bool abort : {true, false}) {
        CBMPWriter w;
        w.m_OutputPath = Path("kept.bmp");
        CImageReceiver& sink = w;
        ASSERT_EQ(sink.BeginImage(kPixelGray8, 4, 1, 100, nullptr, 0), 0u);
        std::memset(sink.GetLineBuffer(), 7, 4);
        ASSERT_EQ(sink.PutLine(), 0u);
        ASSERT_EQ(sink.EndImage(abort), 0u);
        EXPECT_EQ(sink.GetLineBuffer(), nullptr);
        EXPECT_EQ(FilesInDir(), 1u);
        const auto bytes = Read(Path("kept.bmp"));
        if (abort) {
            EXPECT_EQ(bytes.size(), 3u);  // the target stays as it was
        } else {
            ASSERT_EQ(bytes.size(), 1078u + 4u);
            EXPECT_EQ(bytes[1078], 7);
        }
    }
}

TEST(AllocateLargerBufferSize, ReturnsItsArgument) { EXPECT_EQ(AllocateLargerBufferSize(12345), 12345); }

}  // namespace
