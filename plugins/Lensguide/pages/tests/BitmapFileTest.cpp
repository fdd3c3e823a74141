// The wizard's bitmap reader: what it accepts, what it refuses, the dialog's
// sizing, and the one report per path of a picture that failed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "lensguide/BitmapFile.h"
#include "lensguide/BlendItems.h"
#include "operator/OperatorPrompt.h"

using namespace qln::lensguide;
using namespace pagestest;

namespace {
// Writes v least significant byte first, the byte order of BMP header fields.
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

TEST(BitmapFile, ReadsPixelsAsRedGreenBlueInFileOrder)
{
    Picture p(3, 2, {0, 0, 0});
    p.At(0, 1) = {10, 20, 30};  // bottom-left: the first stored pixel
    p.At(2, 0) = {40, 50, 60};  // top-right: the last one
    const auto pixels = DecodeBmp24(BmpBytes(p));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 3);
    EXPECT_EQ(pixels->height, 2);
    // Row 0 is the bottom row of the picture, since the decoder keeps the file's row order. The
    // file stores blue first, so 10, 20, 30 also proves that the colour bytes are swapped.
    EXPECT_EQ(std::vector<uint8_t>(pixels->Pixel(0, 0), pixels->Pixel(0, 0) + 3), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(std::vector<uint8_t>(pixels->Pixel(2, 1), pixels->Pixel(2, 1) + 3), (std::vector<uint8_t>{40, 50, 60}));
}

TEST(BitmapFile, RefusesFilesThatWouldBeReadPastTheirEnd)
{
    const std::vector<uint8_t> good = BmpBytes(Picture(5, 4, {1, 2, 3}));
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Each entry damages one thing in a fresh copy, so a refusal can be traced to it. Rows of 5
    // pixels take 15 bytes padded to 16, and cutting 4 bytes therefore leaves the last row
    // incomplete.
    const Case cases[] = {
        {"signature", [](auto& b) { b[1] = 'X'; }},
        {"short information header", [](auto& b) { Put32(b, 14, 12); }},
        {"two planes", [](auto& b) { b[26] = 2; }},
        {"8 bits per pixel", [](auto& b) { b[28] = 8; }},
        {"compressed", [](auto& b) { Put32(b, 30, 1); }},
        {"zero width", [](auto& b) { Put32(b, 18, 0); }},
        {"negative height", [](auto& b) { Put32(b, 22, static_cast<uint32_t>(-4)); }},
        {"oversized", [](auto& b) { Put32(b, 18, 8193); }},
        {"pixel offset past the end", [](auto& b) { Put32(b, 10, static_cast<uint32_t>(b.size())); }},
        {"truncated rows", [](auto& b) { b.resize(b.size() - 4); }},
        {"header only", [](auto& b) { b.resize(30); }},
    };
    // The undamaged bytes must decode, or the refusals below would prove nothing.
    ASSERT_TRUE(DecodeBmp24(good));
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        EXPECT_FALSE(DecodeBmp24(bytes)) << c.what;
    }
}

TEST(BitmapFile, SizeOfTheDialogPicture)
{
    TempFolder folder;
    const std::string path = folder.WriteBmp("NeutralScreen.bmp", Picture(800, 600, {200, 200, 200}));
    int width = 0, height = 0;
    ASSERT_TRUE(ReadBitmapSize(width, height, path.c_str()));
    EXPECT_EQ(width, 800);
    // The reported height is the picture's 600 rows plus 22.
    EXPECT_EQ(height, 622);

    std::vector<uint8_t> eightBit = BmpBytes(Picture(8, 8, {0, 0, 0}));
    eightBit[28] = 8;
    const std::string refused = folder.Write("Eight.bmp", eightBit);
    // A value no picture can have, to show that a failed read leaves the width alone.
    width = height = -5;
    EXPECT_FALSE(ReadBitmapSize(width, height, refused.c_str()));
    EXPECT_FALSE(ReadBitmapSize(width, height, folder.File("missing.bmp").c_str()));
    EXPECT_EQ(width, -5);
}

TEST(BitmapFile, AFailedPictureIsReportedOncePerPathAndRetriedWhenItChanges)
{
    App();
    // Failed paths are remembered across objects, so reports from earlier tests are cleared first.
    ResetPictureReports();
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scope(prompt);
    TempFolder folder;
    const std::string path = folder.File("Symbol.bmp");

    // Two items share one path and draw five times each, yet the ten failures must give one
    // prompt.
    CBlend first, second;
    first.SetFileName(path);
    second.SetFileName(path);
    CDibBuffer page(20, 20, 100);
    for (int i = 0; i < 5; ++i) {
        first.Draw(page.Bits(), 20, 20);
        second.Draw(page.Bits(), 20, 20);
    }
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Couldn't open file:....\n" + path);

    // The file appears (a replaced picture while the wizard runs): the next
    // draw loads and draws it without another box.
    Picture p(3, 3, {255, 255, 255});
    p.At(1, 1) = {0, 0, 0};
    folder.WriteBmp("Symbol.bmp", p);
    // A 3 x 3 picture centred at (10, 10) puts its middle pixel exactly there, which is memory row
    // 20 - 10.
    first.SetCentre(10, 10);
    first.Draw(page.Bits(), 20, 20);
    EXPECT_TRUE(first.HasPixels());
    EXPECT_EQ(PageAt(page, 10, 20 - 10), (Rgb{0, 0, 0}));
    // Still the single prompt from before: the successful retry adds none.
    EXPECT_EQ(prompt.Asked().size(), 1u);
}
