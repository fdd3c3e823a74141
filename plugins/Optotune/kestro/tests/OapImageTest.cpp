// The optical alignment pattern: its width and name, the frame with its
// border, the crosses, gratings, bands and bars at the columns of the
// pattern's formulas, the refused prefixes and the written file read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "optotune/kestro/OapImage.h"
#include "pictures/Picture.h"
#include "ScannerTestFiles.h"

namespace {

using namespace qln::optotune;

int Px(const CPicture& p, int x, int y) { return p.GetPixelValue(x, y, 0); }

TEST(OapImage, TwoCamerasGiveFourHundredTwentyNineMillimetresAndSeventeenInches)
{
    const OapPatternGeometry g;
    EXPECT_NEAR(OapPatternWidthMm(g, 2), 429.0, 1e-9);
    EXPECT_NEAR(OapPatternWidthMm(g, 3), 643.5, 1e-9);
    EXPECT_EQ(OapImagePath("/logs/run7/Cam_", OapPatternWidthMm(g, 2)), "/logs/run7/OAP_17_inch.tif");
    // Only the folder of the prefix: nothing after its last slash.
    EXPECT_EQ(OapImagePath("/logs/x/..\\evil_", 429.0), "/logs/x/OAP_17_inch.tif");
    EXPECT_EQ(OapImagePath("NoSlashPrefix", 429.0), "");
}

TEST(OapImage, TheFrameHasItsBorderAndThePatternCentred)
{
    const OapPatternGeometry g;
    CPicture pattern;
    ASSERT_TRUE(DrawOapPattern(g, 3, pattern));
    EXPECT_EQ(pattern.m_iWidth, 15200);
    EXPECT_EQ(pattern.m_iHeight, 300);
    CPicture frame;
    ASSERT_TRUE(DrawOapFrame(g, 3, frame));
    EXPECT_EQ(frame.m_PicData, PIC_GRAY);
    EXPECT_EQ(frame.m_iResolution, 600);
    ASSERT_EQ(frame.m_iWidth, 37370);   // 1582 mm
    ASSERT_EQ(frame.m_iHeight, 944);    // 40 mm
    for (int x : {0, 1, 5000, 37368, 37369}) {
        EXPECT_EQ(Px(frame, x, 0), 0) << x;
        EXPECT_EQ(Px(frame, x, 943), 0) << x;
    }
    for (int y : {0, 1, 400, 943}) {
        EXPECT_EQ(Px(frame, 0, y), 0) << y;
        EXPECT_EQ(Px(frame, 37369, y), 0) << y;
    }
    EXPECT_EQ(Px(frame, 1, 1), 255);
    EXPECT_EQ(Px(frame, 37368, 942), 255);
    // The pattern at ((37370 - 15200) / 2, (944 - 300) / 2), pixel for pixel.
    const int ox = 11085, oy = 322;
    int differ = 0;
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 15200; x += 3)
            differ += Px(frame, ox + x, oy + y) != Px(pattern, x, y);
    EXPECT_EQ(differ, 0);
    // White round it.
    EXPECT_EQ(Px(frame, ox - 1, oy + 150), 255);
    EXPECT_EQ(Px(frame, ox + 200, oy - 1), 255);
}

TEST(OapImage, ThreeCamerasDrawTheMarksAtTheirColumns)
{
    CPicture p;
    ASSERT_TRUE(DrawOapPattern(OapPatternGeometry{}, 3, p));
    struct Case {
        const char* what;
        int x, y, value;
    };
    // With the default geometry: p = 5066.93, d = 2533.46, m = 112.20,
    // g = h = 70.87, o = 2129.53 pixels; camera i's centre t = i p + d.
    const Case cases[] = {
        // Camera A's centre cross: edge 2378, stroke of 10 columns.
        {"cross top left", 2378, 0, 0},      {"cross top left stroke", 2387, 0, 0},
        {"cross top middle", 2530, 0, 255},  {"cross top right", 2683, 0, 0},
        {"cross centre", 2530, 150, 0},      {"cross bottom left", 2678, 299, 0},
        // The grating right of it: every second column from 2694.
        {"grating first", 2694, 150, 0},     {"grating gap", 2695, 150, 255},
        {"grating far", 3600, 40, 0},        {"grating far gap", 3601, 40, 255},
        // The grating left of it, from 2373 towards the left.
        {"left grating", 2373, 150, 0},      {"left grating gap", 2372, 150, 255},
        // Camera A's end band: 12 black columns from 112 down, 12 white.
        {"end band", 112, 150, 0},           {"end band last", 101, 150, 0},
        {"end band gap", 100, 150, 255},     {"end band gap last", 89, 150, 255},
        {"end band next", 88, 150, 0},
        // The solid bar from m + g = 183 over 71 columns.
        {"bar before", 182, 150, 255},       {"bar first", 183, 150, 0},
        {"bar last", 253, 150, 0},           {"bar after", 254, 150, 255},
        // Camera A's bar ending at t + p/2 - m - g = 4884.
        {"bar end", 4884, 150, 0},           {"bar end first", 4814, 150, 0},
        {"bar end before", 4813, 150, 255},  {"bar end after", 4885, 150, 255},
        // The band on the boundary A/B from 4955 over 224 columns.
        {"boundary band", 4955, 150, 0},     {"boundary band line", 4966, 150, 0},
        {"boundary band gap", 4967, 150, 255},
        // Camera B's bar from t - p/2 + m + g = 5250.
        {"B bar first", 5250, 150, 0},       {"B bar before", 5249, 150, 255},
        // The last camera's end band from 15089 and its bar ending at 15018.
        {"last band", 15089, 150, 0},        {"last band gap", 15101, 150, 255},
        {"last bar", 15018, 150, 0},         {"last bar first", 14948, 150, 0},
        {"last bar after", 15019, 150, 255},
        // Camera C's right cross at t + o = 14796.85: edge 14642.
        {"C right cross", 14642, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Px(p, c.x, c.y), c.value) << c.what << " at " << c.x << "," << c.y;
}

TEST(OapImage, APatternWiderThanTheFrameGrowsTheFrame)
{
    OapPatternGeometry g;
    CPicture frame;
    // Eight cameras: 1716 mm, wider than the 1582 mm frame.
    ASSERT_TRUE(DrawOapFrame(g, 8, frame));
    CPicture pattern;
    ASSERT_TRUE(DrawOapPattern(g, 8, pattern));
    EXPECT_EQ(frame.m_iWidth, pattern.m_iWidth + 2);
    EXPECT_EQ(frame.m_iHeight, 944);
    g.frameHeight = 5.0;
    ASSERT_TRUE(DrawOapFrame(g, 8, frame));
    EXPECT_EQ(frame.m_iHeight, pattern.m_iHeight + 2);
    EXPECT_EQ(Px(frame, 1, 1), Px(pattern, 0, 0));
    EXPECT_FALSE(DrawOapFrame(g, 0, frame));
    EXPECT_FALSE(DrawOapFrame(g, 9, frame));
}

TEST(OapImage, TheWrittenFileReadsBackAtSixHundredDpi)
{
    qlntest::LibraryTestRoot root;
    const std::string folder = root.sub("oap");
    std::filesystem::create_directories(folder);
    std::string path;
    ASSERT_TRUE(WriteOapImage(OapPatternGeometry{}, 2, folder + "/Run_", &path));
    EXPECT_EQ(path, folder + "/OAP_17_inch.tif");
    CPicture back;
    ASSERT_EQ(back.ReadTiff(path.c_str()), 0);
    EXPECT_EQ(back.m_iResolution, 600);
    EXPECT_EQ(back.m_iWidth, 37370);
    EXPECT_EQ(back.m_iHeight, 944);
    EXPECT_EQ(back.m_PicData, PIC_GRAY);
    EXPECT_EQ(Px(back, 0, 0), 0);
    EXPECT_EQ(Px(back, 1, 1), 255);
    // Nothing beside the picture (no temporary file left).
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);

    // No slash, or a folder that is not there: refused, nothing written.
    EXPECT_FALSE(WriteOapImage(OapPatternGeometry{}, 2, "Run_", &path));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(WriteOapImage(OapPatternGeometry{}, 2, folder + "/missing/Run_", &path));
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

}  // namespace
