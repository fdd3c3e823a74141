// The button panels' geometry and digit arithmetic.
#include <gtest/gtest.h>

#include "optotune/controls/ButtonMath.h"

namespace {

using namespace qln::optotune;

// The hundreds digit runs over 0 to 2 and the other digits over 0 to 9. Each digit wraps on its
// own, so no step changes a neighbouring digit.
TEST(ButtonDigits, WrapWithoutCarrying)
{
    struct Case {
        int digit;
        bool hundreds;
        int up, down;
    };
    // A digit outside its range is brought back inside rather than stepped: 7 as hundreds goes up
    // to 0 and down to 2, and -3 as another digit goes up to 0 and down to 9.
    const Case cases[] = {{0, true, 1, 2}, {1, true, 2, 0}, {2, true, 0, 1}, {0, false, 1, 9},
                          {9, false, 0, 8}, {5, false, 6, 4}, {7, true, 0, 2}, {-3, false, 0, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(DigitUp(c.digit, c.hundreds), c.up) << c.digit << c.hundreds;
        EXPECT_EQ(DigitDown(c.digit, c.hundreds), c.down) << c.digit << c.hundreds;
    }
    // The hundreds cycle 0, 1, 2, 0 and 0, 2, 1, 0.
    int d = 0;
    std::vector<int> up, down;
    // Each result is fed back in as the next input, so three steps must end where they began.
    for (int i = 0; i < 3; ++i)
        up.push_back(d = DigitUp(d, true));
    d = 0;
    for (int i = 0; i < 3; ++i)
        down.push_back(d = DigitDown(d, true));
    EXPECT_EQ(up, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(down, (std::vector<int>{2, 1, 0}));
}

TEST(ButtonDigits, SplitClampsTo255)
{
    EXPECT_EQ(SplitDigits(299), (std::array<int, 3>{2, 5, 5}));
    EXPECT_EQ(SplitDigits(259), (std::array<int, 3>{2, 5, 5}));
    EXPECT_EQ(SplitDigits(-1), (std::array<int, 3>{0, 0, 0}));
    // The 7 survives here although 259 above ends in 5: the limit of 255 applies to the whole
    // value, not to each digit.
    EXPECT_EQ(SplitDigits(107), (std::array<int, 3>{1, 0, 7}));
    // Joining does not clamp: 2 * 100 + 9 * 10 + 9 stays 299, so a caller can hold a value above
    // 255 until it is split or packed.
    EXPECT_EQ(JoinDigits(2, 9, 9), 299);
}

TEST(CameraSide, HitArithmetic)
{
    // Four cameras over 400 pixels: d = 50, each camera 100 wide.
    struct Case {
        int x, y, cameras;
        bool hit;
        int camera, side;
    };
    // The column x / d gives both results: 250 / 50 = 5, then 5 / 2 = camera 2 and 5 % 2 = side 1.
    // Hits need y from 0 to 19.
    const Case cases[] = {
        {250, 5, 4, true, 2, 1},   // right half of camera C's pair
        {200, 5, 4, true, 2, 0},   // left half of camera C
        {0, 0, 4, true, 0, 0},
        {399, 19, 4, true, 3, 1},
        {399, 20, 4, false, 0, 0},  // row 2 (H / 5 = 20)
        {400, 5, 4, false, 0, 0},   // beyond the last camera
        {10, 5, 0, false, 0, 0},    // no camera
        {-1, 5, 4, false, 0, 0},
        {10, -1, 4, false, 0, 0},
    };
    for (const Case& c : cases) {
        // -7 is no valid camera or side, so it shows whether a miss wrote to the output. On a miss
        // the camera must keep its old value.
        int camera = -7, side = -7;
        EXPECT_EQ(CameraSideHit(c.x, c.y, 400, 100, c.cameras, camera, side), c.hit) << c.x << "," << c.y;
        if (c.hit) {
            EXPECT_EQ(camera, c.camera) << c.x;
            EXPECT_EQ(side, c.side) << c.x;
        } else {
            EXPECT_EQ(camera, -7);
        }
    }
}

TEST(CameraSide, LayoutRowsAndGaps)
{
    // Right and bottom edges are inclusive, so the next button starts one pixel after the previous
    // one ends. Slots past the camera count stay empty.
    const CameraSideLayout l = LayoutCameraSide(300, 100, 3);
    // c = 50: camera B's pair from 100 to 149 and 150 to 199.
    EXPECT_EQ(l.side[1][0], (ButtonRect{100, 0, 149, 19}));
    EXPECT_EQ(l.side[1][1], (ButtonRect{150, 0, 199, 19}));
    EXPECT_EQ(l.align[1], (ButtonRect{100, 20, 199, 40}));
    EXPECT_TRUE(l.side[3][0].Empty());
    // A count above 8 empties even the first slot; it is not cut down to 8 cameras.
    EXPECT_TRUE(LayoutCameraSide(300, 100, 9).side[0][0].Empty());
}

TEST(GainOffset, Layout)
{
    // W 800, H 100: c = 20, columns of 100.
    const GainOffsetLayout l = LayoutGainOffset(800, 100, 4);
    // The camera row divides the full width by the count, 800 / 4 = 200 each, while the colour and
    // digit columns keep their width of W / 8.
    EXPECT_EQ(l.cameras[0], (ButtonRect{0, 0, 199, 19}));
    EXPECT_EQ(l.cameras[3], (ButtonRect{600, 0, 799, 19}));
    EXPECT_TRUE(l.cameras[4].Empty());
    EXPECT_EQ(l.colours[0], (ButtonRect{0, 20, 99, 39}));
    EXPECT_EQ(l.colours[3], (ButtonRect{0, 80, 99, 99}));
    // Gain hundreds from 1.5 W/8 = 150, offset units from (2 + 1.5 + 3.5) W/8 = 700.
    EXPECT_EQ(l.plus[0], (ButtonRect{150, 30, 249, 49}));
    // The three rows share edges at multiples of c = 20: plus from 1.5 c = 30, digits from 2.5 c =
    // 50, minus from 4 c = 80 down to the last row, 99.
    EXPECT_EQ(l.digits[0], (ButtonRect{150, 50, 249, 79}));
    EXPECT_EQ(l.minus[0], (ButtonRect{150, 80, 249, 99}));
    EXPECT_EQ(l.plus[5].left, 700);
    EXPECT_EQ(l.plus[5].right, 799);
}

TEST(Recorder, LayoutAndFolder)
{
    // A grid of two columns and three rows: 200 / 2 = 100 wide and 90 / 3 = 30 high.
    const RecorderLayout l = LayoutRecorder(200, 90);
    EXPECT_EQ(l.record, (ButtonRect{0, 0, 99, 29}));
    EXPECT_EQ(l.replay, (ButtonRect{100, 0, 199, 29}));
    EXPECT_EQ(l.stepBackward, (ButtonRect{100, 60, 199, 89}));
    EXPECT_EQ(LogFolderToOpen("/tmp/logs/"), "/tmp/logs");
    EXPECT_EQ(LogFolderToOpen("C:\\logs\\"), "C:\\logs");
    EXPECT_EQ(LogFolderToOpen("/tmp/logs"), "/tmp/logs");
    EXPECT_EQ(LogFolderToOpen(""), "");
    // Just one trailing separator is removed, so the root folder does not turn into an empty path.
    EXPECT_EQ(LogFolderToOpen("//"), "/");
    // A long path must come back whole, with only its separator gone.
    const std::string big(2000, 'x');
    EXPECT_EQ(LogFolderToOpen(big + "/"), big);
}

TEST(Displacement, GapsBetweenButtons)
{
    // Cells are 100 by 30, and each button stops one pixel short of its cell: columns 0 to 98 and
    // rows 0 to 28, leaving column 99 and row 29 free.
    const DisplacementLayout l = LayoutDisplacement(300, 90);
    EXPECT_EQ(l.pairs[0], (ButtonRect{0, 0, 98, 28}));
    EXPECT_EQ(l.moves[0], (ButtonRect{100, 0, 198, 28}));
    EXPECT_EQ(l.moves[5], (ButtonRect{200, 60, 298, 88}));
    // The 1-pixel gaps hold no button.
    for (const ButtonRect& r : l.pairs)
        EXPECT_FALSE(r.Contains(99, 10) || r.Contains(10, 29));
    for (const ButtonRect& r : l.moves)
        EXPECT_FALSE(r.Contains(199, 10) || r.Contains(150, 59));
}

TEST(Result, Mark)
{
    // Only the first four entries count for four cameras. The mark waits for done[3], while
    // entries 4 to 7 stay false without holding it back.
    bool done[8] = {true, true, true, false};
    bool failed[8] = {false, true};
    EXPECT_FALSE(ChooseResultMark(120, 60, 4, done, failed).draw);
    done[3] = true;
    ResultMark m = ChooseResultMark(120, 60, 4, done, failed);
    // One failed camera among the four is enough for the cross.
    EXPECT_TRUE(m.draw && m.cross);
    EXPECT_EQ(m.x, 60);
    EXPECT_EQ(m.y, 30);
    EXPECT_EQ(m.size, 15);
    EXPECT_EQ(m.thickness, 1);
    failed[1] = false;
    m = ChooseResultMark(120, 60, 4, done, failed);
    EXPECT_TRUE(m.draw && !m.cross);
    // The tick sits lower than the cross, at y 40 instead of 30 in the same area.
    EXPECT_EQ(m.y, 40);
    // A tiny area still gets a mark of at least one pixel.
    EXPECT_EQ(ChooseResultMark(6, 4, 4, done, failed).size, 1);
}

TEST(VerticalAlignment, Layout)
{
    // W 400, H 135: a = 100, c = 20.
    const VerticalLayout l = LayoutVerticalAlignment(400, 135, 4);
    // Rows follow each other at c + 3 = 23 pixels: centre at 23, up at 46, down at 92, stop at
    // 115. The right edge is 3 pixels short of the next column, 200 - 3 = 197.
    EXPECT_EQ(l.up[1], (ButtonRect{100, 46, 197, 66}));
    EXPECT_EQ(l.down[1], (ButtonRect{100, 92, 197, 112}));
    EXPECT_EQ(l.centre, (ButtonRect{0, 23, 397, 43}));
    EXPECT_EQ(l.stop, (ButtonRect{0, 115, 397, 135}));
    EXPECT_TRUE(LayoutVerticalAlignment(400, 135, 0).centre.Empty());
    EXPECT_TRUE(LayoutVerticalAlignment(400, 135, 9).centre.Empty());
}

TEST(VerticalAlignment, OapFrameAndLine)
{
    const OapGeometry o = LayoutOap(400, 200, 1.0, 0.4, -0.2);
    EXPECT_EQ(o.d, 11);
    EXPECT_EQ(o.frame, (ButtonRect{20, 39, 380, 161}));
    EXPECT_EQ(o.left.x, 60);    // (0.05 + 0.1) * 400
    EXPECT_EQ(o.left.y, 110);   // (0.2 * 0.25 + 0.5) * 200
    EXPECT_EQ(o.right.x, 380);  // (0.05 + 0.9) * 400
    // The same formula with 0.4 in place of 0.2: (0.4 * 0.25 + 0.5) * 200 = 120. Larger values lie
    // lower on the screen.
    EXPECT_EQ(o.right.y, 120);
    EXPECT_EQ(o.labelY, 180);
    // The label keeps its old position until the new one is at least 5 pixels away, in either
    // direction, so small changes do not make it jitter.
    EXPECT_EQ(FollowLabel(100, 104), 100);
    EXPECT_EQ(FollowLabel(100, 105), 105);
    EXPECT_EQ(FollowLabel(100, 95), 95);
    // Values beyond the drawing range stay finite.
    const OapGeometry far = LayoutOap(400, 200, 1e300, -1e300, 1e300);
    // Converting a double that does not fit into int is undefined in C++, so such values have to
    // be limited before the conversion.
    EXPECT_LE(far.left.x, 1000000);
}

TEST(LightLevels, LayoutForEveryCameraCount)
{
    // W 600, H 100: b = 20; thirds at 200 and 400.
    struct Case {
        int cameras;
        ButtonRect calib, save;
    };
    // Up to four cameras the two buttons take the first and last third. From five on they follow
    // the camera columns 2 and 4: with 5 cameras of 120 pixels they start at 240 and 480, with 8
    // of 75 at 150 and 300.
    const Case cases[] = {
        {1, {0, 20, 199, 29}, {400, 20, 599, 29}},
        {2, {0, 20, 199, 29}, {400, 20, 599, 29}},
        {4, {0, 20, 199, 29}, {400, 20, 599, 29}},
        {5, {240, 20, 359, 29}, {480, 20, 599, 29}},
        {8, {150, 20, 224, 29}, {300, 20, 374, 29}},
    };
    for (const Case& c : cases) {
        const LightLevelLayout l = LayoutLightLevels(600, 100, c.cameras);
        EXPECT_EQ(l.calib, c.calib) << c.cameras;
        EXPECT_EQ(l.saveCalib, c.save) << c.cameras;
        EXPECT_FALSE(l.cameras[static_cast<size_t>(c.cameras - 1)].Empty());
        // With 8 cameras there is no unused slot to look at, and index 8 would lie past the last
        // camera.
        if (c.cameras < 8)
            EXPECT_TRUE(l.cameras[static_cast<size_t>(c.cameras)].Empty());
    }
    const LightLevelLayout l = LayoutLightLevels(600, 100, 8);
    EXPECT_EQ(l.cameras[1], (ButtonRect{75, 0, 149, 19}));
    // Green hundreds at 3.5 columns of 60.
    EXPECT_EQ(l.up[3], (ButtonRect{210, 30, 269, 49}));
    // Columns are W / 10 = 60 wide: nine digits and two half-column gaps between the colours fill
    // the ten. Index 8 therefore starts at column 9, 540, and ends at the right edge.
    EXPECT_EQ(l.digit[3], (ButtonRect{210, 50, 269, 79}));
    EXPECT_EQ(l.down[8], (ButtonRect{540, 80, 599, 99}));
    EXPECT_TRUE(LayoutLightLevels(600, 100, 0).calib.Empty());
}

TEST(LightLevels, TransferLayout)
{
    int levels[8][3] = {};
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k)
            levels[c][k] = 10 * c + k + 1;
    levels[0][0] = 299;
    levels[0][1] = -1;
    // Each level takes two bytes, high byte first, and each camera six bytes. Levels are clamped
    // to 0 to 255 here, so 299 is sent as 0, 255 and -1 as 0, 0.
    const auto t = PackLevels(levels, 2);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 255);
    EXPECT_EQ(t[3], 0);
    EXPECT_EQ(t[5], 3);
    EXPECT_EQ(t[7], 11);  // camera B red
    EXPECT_EQ(t[11], 13);
    for (size_t i = 12; i < t.size(); ++i)
        EXPECT_EQ(t[i], 0) << i;
    // Byte 47 is 7 * 6 + 5, the last byte of the eighth camera, and its level is 10 * 7 + 2 + 1 =
    // 73. A count of 9 must not read past levels[7].
    EXPECT_EQ(PackLevels(levels, 9)[47], 73);  // camera H blue: 8 cameras at most

    // Reading uses a different stride from packing: 8 bytes per camera, of which the first six
    // hold three big-endian values. Currents are not limited to 255.
    uint8_t buffer[64] = {};
    buffer[8 * 1 + 2] = 0x01;  // camera B green 0x0123
    buffer[8 * 1 + 3] = 0x23;
    buffer[8 * 7 + 5] = 77;  // camera H blue
    buffer[6] = 0xFF;         // unused bytes are ignored
    int read[8][3];
    UnpackLightCurrents(buffer, read);
    EXPECT_EQ(read[1][1], 0x123);
    EXPECT_EQ(read[7][2], 77);
    EXPECT_EQ(read[0][0], 0);
}

}  // namespace
