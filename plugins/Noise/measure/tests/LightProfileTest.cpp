// Column means of pictures built by the test, the buffer size rule and what
// a picture without width, lines or data gives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "noise/NoiseTest.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"

namespace {

// An RGB or gray picture whose byte at (x, y, channel) is f(x, y, channel).
template <class F>
void Fill(CPicture& pic, int type, int width, int height, F f)
{
    pic.m_PicData = type;
    pic.m_iResolution = 100;
    const int p = type == PIC_RGB ? 3 : 1;
    pic.Alloc(static_cast<int64_t>(width) * height * p);
    pic.m_iWidth = width;
    pic.m_iHeight = height;
    pic.m_iReceived = width * height * p;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < p; ++c)
                pic.m_Buffer[(static_cast<int64_t>(y) * width + x) * p + c] = static_cast<uint8_t>(f(x, y, c));
}

TEST(LightProfile, RgbColumnsAreMeanOverTheLines)
{
    CPicture pic;
    // Column x, line y: red x + y, green 200 - x, blue 7 on even and 8 on odd lines.
    Fill(pic, PIC_RGB, 6, 4, [](int x, int y, int c) { return c == 0 ? x + y : c == 1 ? 200 - x : 7 + (y & 1); });
    noise::CNoiseTest t;
    EXPECT_EQ(t.MakeLightProfile(&pic), 0);
    ASSERT_TRUE(t.m_red.bytes && t.m_green.bytes && t.m_blue.bytes);
    EXPECT_FALSE(t.m_gray.bytes);
    EXPECT_EQ(t.m_iProfileLength, 16);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(t.m_red.bytes[x], (4 * x + 6) / 4) << x;  // 1.5 truncated
        EXPECT_DOUBLE_EQ(t.m_red.means[x], x + 1.5) << x;
        EXPECT_EQ(t.m_green.bytes[x], 200 - x);
        EXPECT_EQ(t.m_blue.bytes[x], 7);
        EXPECT_DOUBLE_EQ(t.m_blue.means[x], 7.5);
    }
    for (int x = 6; x < 16; ++x)
        EXPECT_EQ(t.m_red.bytes[x] + t.m_green.bytes[x] + t.m_blue.bytes[x], 0) << x;
    // Averages: integer mean of the first width bytes.
    EXPECT_EQ(t.m_red.average, (1 + 2 + 3 + 4 + 5 + 6) / 6);
    EXPECT_EQ(t.m_green.average, (200 + 199 + 198 + 197 + 196 + 195) / 6);
    t.m_iSelectedColour = noise::kColourGreen;
    EXPECT_EQ(t.GetAverage(), 197);
    t.m_iSelectedColour = 3;
    EXPECT_EQ(t.GetAverage(), 0);
}

TEST(LightProfile, GrayWithoutScannerGoesToTheGreenSlot)
{
    CPicture pic;
    Fill(pic, PIC_GRAY, 5, 3, [](int x, int y, int) { return 250 + (x == 2 ? -100 : 0) + y; });
    noise::CNoiseTest t;
    t.MakeLightProfile(&pic);
    ASSERT_TRUE(t.m_green.bytes);
    EXPECT_FALSE(t.m_red.bytes);
    EXPECT_FALSE(t.m_gray.bytes);
    EXPECT_EQ(t.m_green.bytes[2], 151);
    EXPECT_EQ(t.m_green.bytes[0], 251);
}

TEST(LightProfile, LongStripsSumPastTheSixteenBitBlocks)
{
    // 1000 lines of full white but for column 1, whose lines count 0..999
    // mod 256: sums far past 16 bits, exact means.
    CPicture pic;
    Fill(pic, PIC_RGB, 3, 1000, [](int x, int y, int c) { return x == 1 && c == 2 ? y % 256 : 255; });
    noise::CNoiseTest t;
    t.MakeLightProfile(&pic);
    ASSERT_TRUE(t.m_blue.bytes);
    int64_t sum = 0;
    for (int y = 0; y < 1000; ++y)
        sum += y % 256;
    EXPECT_EQ(t.m_blue.bytes[1], sum / 1000);
    EXPECT_DOUBLE_EQ(t.m_blue.means[1], sum / 1000.0);
    EXPECT_EQ(t.m_blue.bytes[0], 255);
    EXPECT_DOUBLE_EQ(t.m_red.means[2], 255.0);
}

TEST(LightProfile, PicturesWithoutWidthLinesOrDataLeaveTheProfiles)
{
    noise::CNoiseTest t;
    EXPECT_EQ(t.MakeLightProfile(nullptr), 0);
    CPicture empty;
    EXPECT_EQ(t.MakeLightProfile(&empty), 0);
    CPicture pic;
    Fill(pic, PIC_RGB, 4, 2, [](int, int, int) { return 9; });
    pic.m_iHeight = 0;
    t.MakeLightProfile(&pic);
    pic.m_iHeight = 2;
    pic.m_iWidth = 0;
    t.MakeLightProfile(&pic);
    EXPECT_FALSE(t.m_red.bytes);
}

TEST(LightProfile, OnlyTheLinesTheBufferHoldsCount)
{
    // The height claims 8 lines; the scan brought 2 of 4 allocated.
    CPicture pic;
    Fill(pic, PIC_GRAY, 3, 4, [](int x, int y, int) { return y < 2 ? 10 * (x + 1) : 255; });
    pic.m_iHeight = 8;
    pic.m_iReceived = 3 * 2;
    noise::CNoiseTest t;
    t.MakeLightProfile(&pic);
    ASSERT_TRUE(t.m_green.bytes);
    EXPECT_EQ(t.m_green.bytes[0], 10);
    EXPECT_EQ(t.m_green.bytes[2], 30);
}

TEST(NoiseBuffer, SizeRuleAndTheRefusalAboveOnePicture)
{
    // int((R x L + 100) x (R x W)), then x 3.
    EXPECT_EQ(noise::NoiseBufferSize(100, 2.0, 10.0, false), (200 + 100) * 1000);
    EXPECT_EQ(noise::NoiseBufferSize(100, 2.0, 10.0, true), 3 * (200 + 100) * 1000);
    EXPECT_EQ(noise::NoiseBufferSize(300, 1.1, 36.5, true), 3 * static_cast<int64_t>((330.0 + 100) * 10950.0));
    // 1200 dpi over 60 inches still fits; 2400 dpi over 62 inches would wrap
    // the int of the size times 3: refused instead.
    EXPECT_EQ(noise::NoiseBufferSize(1200, 2.0, 60.0, true), 540000000);
    EXPECT_EQ(noise::NoiseBufferSize(2400, 2.0, 62.0, true), -1);
    EXPECT_EQ(noise::NoiseBufferSize(2400, 2.0, 62.0, false), 4900LL * 148800);
    EXPECT_EQ(noise::NoiseBufferSize(600, 2.0, -1.0, true), -1);
    EXPECT_DOUBLE_EQ(noise::StripLength(true), 1.1);
    EXPECT_DOUBLE_EQ(noise::StripLength(false), 2.0);
}

TEST(NoiseFile, FilterOfTheOriginalFormAsNameFilters)
{
    EXPECT_STREQ(noise::kNoiseFileFilter, "Noise file (*.CON)|*.con|*_NCF.CON)|*_NCF.con|All Files (*.*)|*.*||");
    const std::vector<std::string> f = noise::NoiseFileNameFilters();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], "Noise file (*.con)");
    EXPECT_EQ(f[2], "All Files (*)");
}

}  // namespace

namespace {

// The save: the proposed name made unique in the folder of the id, the
// filters, and the file written where the person chose; a file that cannot
// be made is told and leaves nothing.
TEST(NoiseSave, ProposesAUniqueNameAndWritesTheChosenFile)
{
    plat::testing::TempRoot root;
    const std::string folder = root.path() + "/data/";
    std::filesystem::create_directories(folder + "S77");
    std::ofstream(folder + "S77/NOISE.CON") << "taken";
    CPicture pic;
    Fill(pic, PIC_GRAY, 4, 2, [](int x, int, int) { return 100 + x; });
    noise::CNoiseTest t;
    t.MakeLightProfile(&pic);
    noise::SaveRequest seen;
    const std::string chosen = root.path() + "/mine.con";
    EXPECT_EQ(t.SaveAs(folder.c_str(), "S77", 4, [&](const noise::SaveRequest& r, std::string& out) {
        seen = r;
        out = chosen;
        return true;
    }), 1);
    EXPECT_EQ(seen.startFolder, folder + "S77/");
    EXPECT_EQ(seen.proposedName, "NOISE-1.CON");
    EXPECT_EQ(seen.defaultExtension, "*.con");
    EXPECT_EQ(seen.nameFilters, noise::NoiseFileNameFilters());
    std::ifstream in(chosen, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_NE(bytes.find("Scanner ID=S77\n"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("defg"));
    // Declined: nothing written, still 1.
    EXPECT_EQ(t.SaveAs(folder.c_str(), "", 4, [](const noise::SaveRequest&, std::string&) { return false; }), 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "NOISE.CON"));

    // A width beyond the profiles writes what they hold (width + 10 entries), no more.
    const std::string wide = root.path() + "/wide.con";
    ASSERT_TRUE(t.WriteNoiseFile(wide.c_str(), false, "", 100));
    const std::string header = t.NoiseFileHeader(false, "", 100);
    EXPECT_EQ(std::filesystem::file_size(wide), header.size() + 14u);

    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    const std::string bad = root.path() + "/no/such/folder/x.con";
    EXPECT_FALSE(t.WriteNoiseFile(bad.c_str(), true, "", 4));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Noise file not saved: " + bad);
}

}  // namespace
