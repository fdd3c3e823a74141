// The stitching file as the viewer reads and draws it: the run-length rows
// against a plain decoder, the viewer's boxes around the stitch file reader,
// the older binary kinds and the sizes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "environment/ConHeader.h"
#include "pictures/Picture.h"
#include "viewer/StitchView.h"

using namespace qln::viewer;

namespace stitchviewtest {

// The rows as the rule says, one pixel at a time: 255 white, 0 black.
std::vector<uint8_t> PlainDecode(const std::vector<uint8_t>& data, int width, int height) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height, 255);
    int row = 0, x = 0;
    for (uint8_t b : data) {
        // Rows past the height are dropped here; without this check the write below would index
        // past the end of px.
        if (row >= height)
            break;
        if (b == 0) {
            ++row;
            x = 0;
            continue;
        }
        // The low seven bits are the run length and the top bit picks white: 0x85 is 5 white
        // pixels, 5 is 5 black. x keeps counting past the width, so a long run is cut at the edge
        // instead of spilling into the next row.
        for (int i = 0; i < (b & 127); ++i, ++x)
            if (x < width && b < 128)
                px[static_cast<size_t>(row) * width + x] = 0;
    }
    return px;
}

// Runs the viewer's decoder on a white gray picture and returns the pixels in PlainDecode's
// layout, width * height bytes with no padding between rows.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& data, int width, int height) {
    CPicture p;
    EXPECT_TRUE(p.CreateFilled(1, width, height, PIC_GRAY, 255, 255, 255));
    DecodeRunLengthRows(data.data(), data.size(), p);
    return std::vector<uint8_t>(p.m_Buffer, p.m_Buffer + static_cast<size_t>(width) * height);
}

// Builds a whole file in memory, a text header and then dataBytes bytes of a known pattern.
// withWidth = false leaves the Width line out; a non-empty widthLine takes its place, for a bad
// value.
std::vector<uint8_t> StitchTestFile(int width, int height, size_t dataBytes, bool withWidth = true,
                                    const std::string& widthLine = {}) {
    CConHeader h;
    h.AddLine("[Stitch Test]");
    h.AddDataPointerLine();
    h.AddLine("Height=" + std::to_string(height));
    if (withWidth)
        h.AddLine(widthLine.empty() ? "Width=" + std::to_string(width) : widthLine);
    h.AddLine("Resolution=600");
    // Comes after the last header line and before the copy, since a line added later would move
    // the start of the data.
    EXPECT_TRUE(h.SetDataPointer());
    std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
    for (size_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<uint8_t>(i * 7));
    return b;
}

// The header is 48 zeroed bytes with the kind at byte 11 and three ints at 24, 28 and 32, in the
// host's byte order; the data follow at 48.
std::vector<uint8_t> Legacy(uint8_t kind, int width, int height, int resolution100,
                            const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(48, 0);
    b[11] = kind;
    auto put = [&b](size_t at, int v) { std::memcpy(&b[at], &v, 4); };
    put(24, resolution100);
    put(28, width);
    put(32, height);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace stitchviewtest
using namespace stitchviewtest;

TEST(RunLengthRows, AgreeWithThePlainDecoder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int width, height;
    };
    // In the run past the width, 5 black and 5 white fill the 10 columns, the 20 black fall
    // outside, and row 1 still starts at column 0 with 2 black.
    const std::vector<Case> cases = {
        {"runs of one", {1, 0x81, 1, 0x81, 1, 0}, 8, 2},
        {"a run of 127", {127, 0}, 130, 1},
        {"a white run of 127 then black", {0xFF, 3, 0}, 140, 1},
        {"a row of only a zero byte", {0, 4, 0}, 6, 3},
        {"a run past the width", {5, 0x85, 20, 0, 2, 0}, 10, 2},
        {"data ending inside a row", {3, 0x82}, 10, 3},
        {"more rows than the picture", {1, 0, 1, 0, 1, 0, 1, 0}, 4, 2},
        {"zero-length runs (128)", {0x80, 2, 0x80, 0}, 4, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.data, c.width, c.height), PlainDecode(c.data, c.width, c.height)) << c.what;
}

// On a gray picture {4, 0} would blacken four pixels; here the first byte must keep its 9.
TEST(RunLengthRows, LeaveAPictureOfAnotherTypeAlone) {
    CPicture rgb;
    ASSERT_TRUE(rgb.CreateFilled(1, 4, 1, PIC_RGB, 9, 9, 9));
    const uint8_t data[] = {4, 0};
    DecodeRunLengthRows(data, sizeof data, rgb);
    EXPECT_EQ(rgb.m_Buffer[0], 9);
}

TEST(ViewerStitchFile, ShortDataShowsTheLengthBoxAndLoads) {
    // 100 x 50 needs 5000 bytes, so the data are one short. That adds a message, but the status
    // stays Loaded.
    const std::vector<uint8_t> b = StitchTestFile(100, 50, 4999);
    ViewerStitchFile f;
    ASSERT_EQ(ParseViewerStitchFile(b.data(), b.size(), f), StitchLoadStatus::Loaded);
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0],
              "Error Picture Length\nm_iDataLength = 4999\nm_iMemoryDC_Width = 100\nm_iMemoryDC_Height = 50");
    EXPECT_EQ(f.width, 100);
    EXPECT_EQ(f.height, 50);
    EXPECT_EQ(f.resolution, 600);
    EXPECT_FALSE(f.runLength);
    EXPECT_EQ(f.data.size(), 4999u);

    // The byte the data miss stays white; the outline is covered by the data.
    CPicture p;
    ASSERT_TRUE(BuildStitchPicture(f, p));
    // 4998 * 7 = 34986 is 170 modulo 256, so this byte can be neither the outline's 0 nor the
    // white 255.
    EXPECT_EQ(p.m_Buffer[4998], static_cast<uint8_t>(4998 * 7));
    EXPECT_EQ(p.m_Buffer[4999], 0);  // the outline's corner pixel
    EXPECT_EQ(p.m_Buffer[0], 0);
    // This pixel lies on the top row, so 7 instead of 0 shows the gray data drawn over the
    // outline.
    EXPECT_EQ(p.m_Buffer[1], 7);
}

TEST(ViewerStitchFile, MissingAndUnusableSizes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> messages;
    };
    // A missing Width gives two messages, the field's name first; Width=-5 is present but unusable
    // and gives one. 47 bytes are one short of the binary header.
    const std::vector<Case> cases = {
        {"Width missing", StitchTestFile(10, 10, 100, false),
         {"m_iMemoryDC_Width", "The stitching picture has no usable size."}},
        {"Width=-5", StitchTestFile(10, 10, 100, true, "Width=-5"), {"The stitching picture has no usable size."}},
        {"legacy 100000 x 100000", Legacy(18, 100000, 100000, 60000, {}),
         {"The stitching picture has no usable size."}},
        {"legacy width 0", Legacy(17, 0, 10, 60000, {1, 0}), {"The stitching picture has no usable size."}},
        {"47 bytes", std::vector<uint8_t>(47, 1), {"The stitching picture has no usable size."}},
    };
    for (const Case& c : cases) {
        ViewerStitchFile f;
        EXPECT_EQ(ParseViewerStitchFile(c.bytes.data(), c.bytes.size(), f), StitchLoadStatus::NoSize) << c.what;
        EXPECT_EQ(f.messages, c.messages) << c.what;
    }
}

TEST(ViewerStitchFile, LegacyKindsAndAFileOfOnlyItsHeader) {
    // Kind 18: gray bytes; the resolution is offset 24 / 100.
    ViewerStitchFile gray;
    const std::vector<uint8_t> g = Legacy(18, 3, 2, 60000, {10, 20, 30, 40, 50, 60});
    ASSERT_EQ(ParseViewerStitchFile(g.data(), g.size(), gray), StitchLoadStatus::Loaded);
    EXPECT_FALSE(gray.runLength);
    EXPECT_EQ(gray.resolution, 600);
    CPicture gp;
    ASSERT_TRUE(BuildStitchPicture(gray, gp));
    EXPECT_EQ(std::vector<uint8_t>(gp.m_Buffer, gp.m_Buffer + 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));

    // Kind 17: run-length rows on white, inside a black outline.
    ViewerStitchFile rle;
    // Row 0 is empty, row 1 is one white and two black, row 2 is six white, and row 3 has no data.
    // The white runs cross the left and right edges, yet the outline stays black there, unlike
    // under gray data.
    const std::vector<uint8_t> r = Legacy(17, 6, 4, 30000, {0, 0x81, 2, 0, 0x86, 0});
    ASSERT_EQ(ParseViewerStitchFile(r.data(), r.size(), rle), StitchLoadStatus::Loaded);
    EXPECT_TRUE(rle.runLength);
    EXPECT_TRUE(rle.messages.empty());
    CPicture rp;
    ASSERT_TRUE(BuildStitchPicture(rle, rp));
    const std::vector<uint8_t> expected = {
        0, 0, 0, 0, 0, 0,  //
        0, 255, 255, 255, 255, 0,  //
        0, 255, 255, 255, 255, 0,  //
        0, 0, 0, 0, 0, 0,
    };
    std::vector<uint8_t> want = expected;
    want[6 * 1 + 1] = 0;  // the black run of row 1
    want[6 * 1 + 2] = 0;
    EXPECT_EQ(std::vector<uint8_t>(rp.m_Buffer, rp.m_Buffer + 24), want);

    // Exactly 48 bytes: a picture with no data, white inside its outline.
    ViewerStitchFile empty;
    const std::vector<uint8_t> e = Legacy(18, 4, 3, 60000, {});
    ASSERT_EQ(e.size(), 48u);
    ASSERT_EQ(ParseViewerStitchFile(e.data(), e.size(), empty), StitchLoadStatus::Loaded);
    CPicture ep;
    ASSERT_TRUE(BuildStitchPicture(empty, ep));
    // Index 5 is column 1 of row 1, one of the two pixels inside the outline of a 4 x 3 picture.
    EXPECT_EQ(ep.m_Buffer[4 + 1], 255);
    EXPECT_EQ(ep.m_Buffer[0], 0);
}
