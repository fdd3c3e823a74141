// The picture buffer: life cycle, camera layout, conversions, geometry and drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PictureTestSupport.h"

using namespace pictest;

namespace {

TEST(Picture, ResetStateAndCalcWidth)
{
    CPicture pic;
    // A new picture uses -1 for "nothing yet" in its length and received count, which differs from
    // a length of 0 after a failed Alloc.
    EXPECT_EQ(pic.m_iLength, -1);
    EXPECT_EQ(pic.m_iReceived, -1);
    EXPECT_EQ(pic.m_Buffer, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pic.m_BiC[i], i < 4 ? -1 : 0) << i;
    EXPECT_TRUE(pic.m_bNoCameraPixelInfo);
    EXPECT_EQ(pic.m_PicData, PIC_UNDEFINED);
    pic.m_PicData = PIC_GRAY;
    // The four counts of -1 add nothing, so the width becomes 0 and not -4.
    pic.CalcWidth();
    EXPECT_EQ(pic.m_iWidth, 0);
    EXPECT_EQ(pic.m_iWidth3, 0);
}

TEST(Picture, CameraECountDecidesHowManyCamerasAdd)
{
    CPicture pic;
    pic.m_PicData = PIC_RGB;
    // The counts are samples per line, three for each RGB pixel. All eight add up to 600, which
    // makes 200 pixels.
    const int32_t counts[8] = {30, 60, 90, 120, 0, 0, 0, 300};
    std::memcpy(pic.m_BiC, counts, sizeof counts);
    pic.CalcWidth();
    EXPECT_EQ(pic.m_iWidth, (30 + 60 + 90 + 120 + 300) / 3);
    EXPECT_EQ(pic.m_iWidth3, 30 + 60 + 90 + 120 + 300);
    // A negative count for the fifth camera takes the upper four out of the sum. The 300 in the
    // last slot is then ignored and 300 / 3 = 100 pixels remain.
    pic.m_BiC[4] = -1;
    pic.CalcWidth();
    EXPECT_EQ(pic.m_iWidth, (30 + 60 + 90 + 120) / 3);
}

TEST(Picture, CameraSumsAndRanges)
{
    CPicture pic;
    pic.m_PicData = PIC_GRAY;
    const int32_t counts[8] = {10, -1, 20, 5, 0, 0, 0, 0};
    std::memcpy(pic.m_BiC, counts, sizeof counts);
    // The sum runs from camera 0 up to and including the given one. Index -1 is therefore a valid
    // empty sum, while 8 and -2 are errors; PixCameras asks for one camera and refuses -1.
    EXPECT_EQ(pic.SumCameraPixels(-1), 0);
    EXPECT_EQ(pic.SumCameraPixels(8), -1);
    EXPECT_EQ(pic.SumCameraPixels(-2), -1);
    EXPECT_EQ(pic.PixCameras(8), -1);
    EXPECT_EQ(pic.PixCameras(-1), -1);
    EXPECT_EQ(pic.SumCameraPixels(2), 30);  // the negative camera B counts nothing
    int first = 0, last = 0;
    // Camera C follows the 10 columns of A, because B counts nothing. Its first column is 10 and
    // the returned value is its last, 10 + 20 - 1 = 29.
    EXPECT_EQ(pic.GetCameraPixelRange(2, first, last), 29);
    EXPECT_EQ(first, 10);
    int borders[9];
    // Each border is the running sum up to its camera, so the fourth is 10 + 20 + 5 = 35. The
    // ninth entry has no camera and is set to -1.
    pic.GetCameraBorders(borders, 9);
    EXPECT_EQ(borders[0], 10);
    EXPECT_EQ(borders[3], 35);
    EXPECT_EQ(borders[8], -1);
    // B is included in the number of cameras although its count is negative.
    EXPECT_EQ(pic.GetCameraCount(), 4);
    pic.m_PicData = PIC_RGB48;
    pic.m_BiC[0] = 60;
    // A 48-bit pixel takes 6 counts, so 60 counts are 10 pixels.
    EXPECT_EQ(pic.PixCameras(0), 10);
    pic.m_PicData = PIC_RGB;
    // The setter takes pixels and stores counts: 7 pixels of RGB become 21.
    pic.SetCameraPixels(1, 7);
    EXPECT_EQ(pic.m_BiC[1], 21);
    EXPECT_EQ(pic.GetCameraBPixels(), 7);
}

TEST(Picture, CreateFilledRefusesBadArgumentsAndChangesNothing)
{
    struct Case {
        int res, w, h, type, c0, c1, c2;
    };
    // In order: zero width, zero height, zero resolution, two types that cannot be filled, channel
    // values 256 and -1 outside a byte, and a size of about 14.7 billion bytes.
    const Case bad[] = {{300, 0, 5, 1, 0, 0, 0}, {300, 5, 0, 1, 0, 0, 0}, {0, 5, 5, 1, 0, 0, 0},
                        {300, 5, 5, 3, 0, 0, 0}, {300, 5, 5, 0, 0, 0, 0}, {300, 5, 5, 2, 0, 256, 0},
                        {300, 5, 5, 2, -1, 0, 0}, {300, 70000, 70000, 2, 0, 0, 0}};
    for (const Case& c : bad) {
        CPicture pic;
        // An existing picture shows that a refused call leaves the size, resolution and pixels
        // alone. For gray the fill value is the middle one of the three.
        ASSERT_TRUE(pic.CreateFilled(100, 2, 2, PIC_GRAY, 0, 9, 0));
        EXPECT_FALSE(pic.CreateFilled(c.res, c.w, c.h, c.type, c.c0, c.c1, c.c2)) << c.w << " " << c.type;
        EXPECT_EQ(pic.m_iWidth, 2);
        EXPECT_EQ(pic.m_iResolution, 100);
        EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{9, 9, 9, 9}));
    }
    CPicture rgb;
    ASSERT_TRUE(rgb.CreateFilled(200, 2, 1, PIC_RGB, 1, 2, 3));
    EXPECT_EQ(Bytes(rgb), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    // The whole width is assigned to camera A: 2 pixels of 3 bytes.
    EXPECT_EQ(rgb.m_BiC[0], 6);
    EXPECT_EQ(rgb.m_BiC[1], 0);
    EXPECT_FALSE(rgb.m_bNoCameraPixelInfo);
    CPicture inches;
    EXPECT_TRUE(inches.CreateFilledInches(100, 0.5, 0.2, PIC_GRAY, 0, 7, 0));
    EXPECT_EQ(inches.m_iWidth, 50);
    EXPECT_EQ(inches.m_iHeight, 20);
    // 0.001 inch at 100 dpi is a tenth of a pixel; that leaves no column, so the call is refused.
    EXPECT_FALSE(inches.CreateFilledInches(100, 0.001, 1, PIC_GRAY, 0, 7, 0));
}

TEST(Picture, AllocThrowsItsTexts)
{
    CPicture pic;
    // Alloc throws a plain text pointer, so a handler for std::exception would not catch it. FAIL
    // leaves the test if nothing is thrown.
    try {
        pic.Alloc(0);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "Error Alloc Memory CPicture::Alloc, zero length");
    }
    try {
        // 2^33 bytes do not fit a signed 32-bit length, so the request must fail before it is
        // narrowed.
        pic.Alloc(int64_t{1} << 33);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "Error Alloc Memory CPicture::Alloc");
    }
    // After a failed Alloc the picture has no buffer and a length of 0.
    EXPECT_EQ(pic.m_Buffer, nullptr);
    EXPECT_EQ(pic.m_iLength, 0);
}

TEST(Picture, AllocForScanRefusesSizesBeyondThe32BitMembers)
{
    CPicture pic;
    // 36 x 100 inches at 600 dpi RGB: 36 * 100 * 360000 * 1.1 * 3 bytes, far above 2 GiB.
    EXPECT_FALSE(pic.AllocForScan(36, 100, 600, PIC_RGB));
    EXPECT_EQ(pic.m_Buffer, nullptr);
    // The width is 2 * 100 pixels. The buffer has room for 2 * 1 * 100 * 100 pixels plus a tenth,
    // 22000 in all, at 3 bytes each.
    ASSERT_TRUE(pic.AllocForScan(2, 1, 100, PIC_RGB));
    EXPECT_EQ(pic.m_iWidth, 200);
    EXPECT_EQ(pic.m_iLength, static_cast<int>(2 * 1 * 100 * 100 * 1.1) * 3);
    // A scan buffer starts with nothing received and height 0, since the lines are still to come.
    // AllocBlank below sets the received count to 0 instead of -1.
    EXPECT_EQ(pic.m_iReceived, -1);
    EXPECT_EQ(pic.m_iHeight, 0);
    EXPECT_EQ(pic.m_PicData, PIC_RGB);
    EXPECT_FALSE(pic.AllocBlank(70000, 70000, 100, PIC_GRAY));
    ASSERT_TRUE(pic.AllocBlank(4, 3, 100, PIC_GRAY));
    EXPECT_EQ(pic.m_iReceived, 0);
    EXPECT_EQ(pic.m_iLength, 12);
    // AllocBlank fills the buffer with 255 up to its last byte, although none of it counts as
    // received.
    EXPECT_EQ(pic.m_Buffer[11], 255);
}

TEST(Picture, CopyIsDeepAndCopiesTheDescription)
{
    CPicture src;
    Ramp(src, PIC_RGB, 5, 4);
    // A second count shows that the copy takes more than the first camera.
    src.m_BiC[1] = 3;
    CPicture dst;
    ASSERT_TRUE(dst.Copy(src));
    EXPECT_NE(dst.m_Buffer, src.m_Buffer);
    EXPECT_EQ(Bytes(dst), Bytes(src));
    EXPECT_EQ(dst.m_BiC[1], 3);
    // The copy's buffer is sized by the bytes received, not by the length of the source buffer.
    EXPECT_EQ(dst.m_iLength, src.m_iReceived);
    CPicture empty;
    // Copying an empty picture fails and also drops what the target held before.
    EXPECT_FALSE(dst.Copy(empty));
    EXPECT_EQ(dst.m_Buffer, nullptr);
}

TEST(Picture, AppendOntoEmptyTakesDescriptionAndKeepsBufferSize)
{
    CPicture src;
    Make(src, PIC_GRAY, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    CPicture dst;
    ASSERT_TRUE(dst.AllocBlank(4, 5, 300, PIC_RGB));  // 60 bytes of room
    // The target has received nothing, so it takes over the gray type of the source while its 60
    // bytes stay allocated. Reallocating to 8 bytes would leave no room for the next append.
    ASSERT_TRUE(dst.AppendPicture(src));
    EXPECT_EQ(dst.m_iLength, 60);
    EXPECT_EQ(dst.m_PicData, PIC_GRAY);
    EXPECT_EQ(dst.m_iReceived, 8);
    EXPECT_EQ(dst.m_iHeight, 2);
    ASSERT_TRUE(dst.AppendPicture(src));
    EXPECT_EQ(dst.m_iHeight, 4);
    // The second picture starts at offset 8, so byte 12 is its fifth pixel.
    EXPECT_EQ(dst.m_Buffer[12], 5);
    CPicture big;
    Make(big, PIC_GRAY, 4, 12, {});
    EXPECT_FALSE(dst.AppendPicture(big));  // 16 + 48 > 60: nothing appended
    EXPECT_EQ(dst.m_iReceived, 16);
    EXPECT_EQ(dst.m_iHeight, 4);
}

TEST(Picture, GrayToBWCodesRunsAndDecodesBack)
{
    CPicture pic;
    ASSERT_TRUE(pic.CreateFilled(300, 300, 1, PIC_GRAY, 0, 255, 0));
    ASSERT_TRUE(pic.ConvertGrayToBW(128));
    EXPECT_EQ(pic.m_PicData, PIC_BW);
    // Each byte is a run: the high bit means white and the low seven bits hold the length, at most
    // 127. 300 white pixels become 127 + 127 + 46, and 128 + 46 = 174. A zero byte ends the line.
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{255, 255, 174, 0}));
    ASSERT_TRUE(pic.ConvertBWToGray());
    EXPECT_EQ(pic.m_iReceived, 300);
    EXPECT_EQ(Bytes(pic), std::vector<uint8_t>(300, 255));

    CPicture two;
    Make(two, PIC_GRAY, 5, 2, {0, 200, 200, 10, 10, 255, 255, 255, 255, 255});
    ASSERT_TRUE(two.ConvertGrayToBW(100));
    // The first line is 1 black, 2 white, 2 black and an end mark; the second is 5 white and an
    // end mark.
    EXPECT_EQ(Bytes(two), (std::vector<uint8_t>{1, 0x82, 2, 0, 0x85, 0}));
    // With the width made invalid, CalcWidth has to recover it from the coded runs, 1 + 2 + 2 = 5.
    // CalcHeight likewise finds the two lines in the coded data.
    two.m_iWidth = -1;
    two.CalcWidth();
    EXPECT_EQ(two.m_iWidth, 5);
    EXPECT_EQ(two.m_BiC[0], 5);
    two.CalcHeight();
    EXPECT_EQ(two.m_iHeight, 2);
    ASSERT_TRUE(two.ConvertBWToGray());
    // Thresholding loses the gray levels: 200 returns as 255 and 10 as 0.
    EXPECT_EQ(Bytes(two), (std::vector<uint8_t>{0, 255, 255, 0, 0, 255, 255, 255, 255, 255}));

    CPicture rgb;
    Make(rgb, PIC_RGB, 2, 1, {0, 200, 0, 0, 10, 0});
    EXPECT_FALSE(rgb.ConvertGrayToBW(100));
    // Channel 1 is green, with 200 above the threshold and 10 below: one white pixel, one black,
    // end of line.
    ASSERT_TRUE(rgb.ConvertChannelToBW(1, 100));
    EXPECT_EQ(Bytes(rgb), (std::vector<uint8_t>{0x81, 1, 0}));
}

TEST(Picture, GrayRgbConversionsScaleCameraCounts)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 3, 1, {10, 20, 30});
    pic.m_BiC[0] = 2;
    pic.m_BiC[1] = 1;
    ASSERT_TRUE(pic.ConvertGrayToRGB());
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30}));
    // The counts are samples, so they triple with the bytes per pixel and fall back to a third
    // when one channel is extracted. Otherwise the width derived from them would be wrong.
    EXPECT_EQ(pic.m_BiC[0], 6);
    EXPECT_EQ(pic.m_BiC[1], 3);
    EXPECT_FALSE(pic.ConvertGrayToRGB());
    // Byte 4 is the green of the second pixel. Changing it alone proves that channel 1 is
    // extracted and not just any of three equal bytes.
    pic.m_Buffer[4] = 99;
    ASSERT_TRUE(pic.ExtractChannel(1));
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{10, 99, 30}));
    EXPECT_EQ(pic.m_BiC[0], 2);
    EXPECT_EQ(pic.m_PicData, PIC_GRAY);
    EXPECT_FALSE(pic.ExtractChannel(0));
}

TEST(Picture, CropColumnsKeepsTheColumns)
{
    CPicture pic;
    Ramp(pic, PIC_RGB, 6, 3);
    // Cropping works in place, so the original columns are kept for the comparison.
    CPicture ref;
    ref.Copy(pic);
    // Refused are a first column beyond the last, a negative one, and a last column equal to the
    // width of 6.
    EXPECT_FALSE(pic.CropColumns(3, 2));
    EXPECT_FALSE(pic.CropColumns(-1, 2));
    EXPECT_FALSE(pic.CropColumns(0, 6));
    ASSERT_TRUE(pic.CropColumns(2, 4));
    EXPECT_EQ(pic.m_iWidth, 3);
    // Both edges are inclusive, so columns 2 to 4 leave 3 pixels, or 9 counts.
    EXPECT_EQ(pic.m_BiC[0], 9);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pic.GetPixelValue(x, y, 2), ref.GetPixelValue(x + 2, y, 2));
}

// Source: gray, width 10, camera A 4 columns (0-3), camera B 6 columns (4-9).
struct AreaCase {
    // The edges asked for are inclusive and may lie outside the source.
    int top, left, right, bottom;
    // What the copy should have: its size after clamping and the columns credited to each camera.
    int width, height, camA, camB;
};

class CopyAreaTest : public ::testing::TestWithParam<AreaCase> {};

TEST_P(CopyAreaTest, ClampsAndCountsCameras)
{
    const AreaCase c = GetParam();
    CPicture src;
    Ramp(src, PIC_GRAY, 10, 5);
    src.m_BiC[0] = 4;
    src.m_BiC[1] = 6;
    CPicture dst;
    // Edges outside the source are moved to its border instead of being refused.
    ASSERT_TRUE(dst.CopyArea(src, c.top, c.left, c.right, c.bottom));
    EXPECT_EQ(dst.m_iWidth, c.width);
    EXPECT_EQ(dst.m_iHeight, c.height);
    EXPECT_EQ(dst.m_BiC[0], c.camA);
    EXPECT_EQ(dst.m_BiC[1], c.camB);
    // Only the clamped top and left matter for the offset: -5 and -3 both become 0, so the copy's
    // first pixel is the source's first.
    const int top = std::max(0, c.top), left = std::max(0, c.left);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(dst.GetPixelValue(x, y, 0), src.GetPixelValue(x + left, y + top, 0));
}

// The expected width is right - left + 1 after clamping. Columns 2 to 6 give 5, split into 2 and 3
// for A and B. An area ending exactly on B's first column gives that column to A.
INSTANTIATE_TEST_SUITE_P(Picture, CopyAreaTest,
                         ::testing::Values(AreaCase{0, 0, 9, 4, 10, 5, 4, 6},     // both cameras
                                           AreaCase{1, 1, 4, 2, 4, 2, 4, 0},      // right on B's first column: to A
                                           AreaCase{0, 5, 8, 4, 4, 5, 0, 4},      // inside B
                                           AreaCase{0, 2, 6, 4, 5, 5, 2, 3},      // across the border
                                           AreaCase{-5, -3, 99, 99, 10, 5, 4, 6}, // clamped
                                           AreaCase{0, 2, 3, 0, 2, 1, 2, 0}));

TEST(Picture, CopyAreaRefusesEmptySources)
{
    CPicture empty;
    CPicture dst;
    EXPECT_FALSE(dst.CopyArea(empty, 0, 0, 1, 1));
    CPicture bw;
    Make(bw, PIC_GRAY, 2, 1, {0, 255});
    // Black and white data are run codes, not one byte per pixel, so columns cannot be cut out of
    // them.
    bw.ConvertGrayToBW(1);
    EXPECT_FALSE(dst.CopyArea(bw, 0, 0, 1, 1));
}

TEST(Picture, CopyCameraTakesItsColumns)
{
    CPicture src;
    Ramp(src, PIC_RGB, 6, 2);
    src.m_BiC[0] = 6;
    // A has 2 columns and B has 4, so B starts at column 2 of the source.
    src.m_BiC[1] = 12;
    CPicture cam;
    ASSERT_TRUE(src.CopyCamera(1, cam));
    EXPECT_EQ(cam.m_iWidth, 4);
    EXPECT_EQ(cam.m_iHeight, 2);
    // The count stays in the slot of its own camera and the others are zero, so the copy still
    // tells where it came from.
    EXPECT_EQ(cam.m_BiC[1], 12);
    EXPECT_EQ(cam.m_BiC[0], 0);
    EXPECT_EQ(cam.GetPixelValue(0, 1, 2), src.GetPixelValue(2, 1, 2));
    EXPECT_FALSE(src.CopyCamera(2, cam));
    // 6 + 30 counts exceed the 18 bytes of a line.
    src.m_BiC[1] = 30;  // reaches past the width
    EXPECT_FALSE(src.CopyCamera(1, cam));
}

TEST(Picture, CopyCameraKeepsTheBufferOfATargetOfTheSameSize)
{
    CPicture src;
    Ramp(src, PIC_RGB, 6, 3);
    src.m_BiC[0] = 6;
    src.m_BiC[1] = 6;
    src.m_BiC[2] = 6;
    CPicture cam;
    ASSERT_TRUE(src.CopyCamera(0, cam));
    // The address is kept to show that copying another camera of the same size reuses the memory.
    // A pointer into the target therefore stays valid between such copies, but sees new pixels.
    const uint8_t* buffer = cam.m_Buffer;
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(src.CopyCamera(n, cam));
        EXPECT_EQ(cam.m_Buffer, buffer);
        EXPECT_EQ(cam.m_iReceived, 2 * 3 * 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(cam.GetPixelValue(x, y, 1), src.GetPixelValue(2 * n + x, y, 1));
        EXPECT_EQ(cam.m_BiC[n], 6);
        // The count left by the previous camera must be cleared, or the reused target would appear
        // to be 4 columns wide.
        EXPECT_EQ(cam.m_BiC[n - 1], 0);
    }
    // Another width takes a buffer of its own; a failed copy leaves none.
    src.m_BiC[1] = 12;
    // B now covers columns 2 to 5 and just fits the line of 6, so the copy's column 3 is the
    // source's column 5.
    ASSERT_TRUE(src.CopyCamera(1, cam));
    EXPECT_EQ(cam.m_iWidth, 4);
    EXPECT_EQ(cam.GetPixelValue(3, 2, 0), src.GetPixelValue(5, 2, 0));
    // Index 8 is past the last camera. The target loses its buffer, so callers must not use it
    // after a failed copy.
    EXPECT_FALSE(src.CopyCamera(8, cam));
    EXPECT_EQ(cam.m_Buffer, nullptr);
}

TEST(Picture, Rotate180ReversesPixelsAndCameraOrder)
{
    CPicture pic;
    Make(pic, PIC_RGB, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const int32_t counts[8] = {3, 6, 9, 12, 0, 0, 0, 0};
    std::memcpy(pic.m_BiC, counts, sizeof counts);
    // Only the first three counts change places, 3, 6, 9 to 9, 6, 3; the fourth camera keeps its
    // slot.
    pic.Rotate180(3);
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(pic.m_BiC[0], 9);
    EXPECT_EQ(pic.m_BiC[1], 6);
    EXPECT_EQ(pic.m_BiC[2], 3);
    EXPECT_EQ(pic.m_BiC[3], 12);
    // Now all four are reversed: 9, 6, 3, 12 becomes 12, 3, 6, 9.
    pic.Rotate180(4);
    EXPECT_EQ(pic.m_BiC[0], 12);
    EXPECT_EQ(pic.m_BiC[3], 9);
    // Nine is more than the eight slots, so the counts stay as they are.
    pic.Rotate180(9);
    EXPECT_EQ(pic.m_BiC[0], 12);
}

TEST(Picture, Rotate90And270MovePixels)
{
    for (int type : {PIC_GRAY, PIC_RGB}) {
        CPicture src;
        Ramp(src, type, 5, 3);
        CPicture r90;
        r90.Copy(src);
        r90.Rotate90();
        CPicture r270;
        r270.Copy(src);
        r270.Rotate270();
        ASSERT_EQ(r90.m_iWidth, 3);
        ASSERT_EQ(r90.m_iHeight, 5);
        // A turned picture has no camera columns any more, so its new width is given entirely to
        // camera A.
        EXPECT_EQ(r90.m_BiC[0], 3 * src.GetBytesPerPixel());
        EXPECT_EQ(r270.m_BiC[0], 3 * src.GetBytesPerPixel());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c) {
                    // A pixel at (x, y) moves to (height - 1 - y, x) for 90 degrees and to (y,
                    // width - 1 - x) for 270. The source's top left pixel ends up at (2, 0) and
                    // (0, 4).
                    EXPECT_EQ(r90.GetPixelValue(3 - 1 - y, x, c), src.GetPixelValue(x, y, c));
                    EXPECT_EQ(r270.GetPixelValue(y, 5 - 1 - x, c), src.GetPixelValue(x, y, c));
                }
    }
}

TEST(Picture, PixelAccessStaysInsideTheData)
{
    CPicture pic;
    Make(pic, PIC_RGB, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    uint8_t r = 0, g = 0, b = 0;
    EXPECT_TRUE(pic.GetPixel(1, 1, r, g, b));
    EXPECT_EQ(r + g + b, 10 + 11 + 12);
    EXPECT_FALSE(pic.GetPixel(0, 2, r, g, b));
    EXPECT_FALSE(pic.GetPixel(-1, 0, r, g, b));
    EXPECT_EQ(pic.GetPixelValue(1, 0, 2), 6);
    // -1 marks a pixel outside the data, since 0 to 255 are all valid samples.
    EXPECT_EQ(pic.GetPixelValue(0, 5, 0), -1);
    EXPECT_FALSE(pic.SetPixel(2, 0, 0, 0, 0));
    EXPECT_TRUE(pic.SetPixel(0, 1, 70, 71, 72));
    EXPECT_EQ(pic.GetPixelValue(0, 1, 1), 71);
    pic.ClearPixel(1, 0);
    EXPECT_EQ(pic.GetPixelValue(1, 0, 2), 0);
    // The limit is what has been received, not the height: 6 bytes are a single line of two RGB
    // pixels.
    pic.m_iReceived = 6;  // second line not received yet
    EXPECT_FALSE(pic.SetPixel(0, 1, 0, 0, 0));
    EXPECT_EQ(pic.GetPixelValue(0, 1, 0), -1);
}

TEST(Picture, SegmentsClampToThePicture)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 4, 4, {});
    // Column 9 becomes 3, and the lines from -3 to 99 become 0 to 3 with the end left out, so the
    // last line is never drawn. Gray takes the last of the four colour values.
    EXPECT_TRUE(pic.DrawVerticalSegment(9, -3, 99, 1, 2, 3, 200));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(pic.GetPixelValue(3, y, 0), y < 3 ? 200 : 0) << y;  // end clamped to height - 1, exclusive
    EXPECT_TRUE(pic.DrawHorizontalSegment(1, 0, 2, 1, 2, 3, 100));
    EXPECT_EQ(pic.GetPixelValue(0, 1, 0), 100);
    EXPECT_EQ(pic.GetPixelValue(2, 1, 0), 0);
    CPicture none;
    EXPECT_FALSE(none.DrawVerticalSegment(0, 0, 1, 0, 0, 0, 0));
}

TEST(Picture, DottedRectangleAlternates)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 6, 6, std::vector<uint8_t>(36, 7));
    // The outline is drawn one pixel outside the given rectangle, on lines and columns 1 and 4.
    // The sum of column and line decides the colour: even is black, odd is white.
    pic.DrawDottedRectangle(2, 2, 3, 3);
    EXPECT_EQ(pic.GetPixelValue(1, 1, 0), 0);    // 1 + 1 even
    EXPECT_EQ(pic.GetPixelValue(2, 1, 0), 255);  // odd
    EXPECT_EQ(pic.GetPixelValue(4, 4, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(1, 2, 0), 255);
    EXPECT_EQ(pic.GetPixelValue(2, 2, 0), 7);  // inside untouched
    pic.DrawDottedRectangle(0, 0, 5, 5);     // outline outside: ignored
}

TEST(Picture, DrawTextPlacesGlyphsFourColumnsApart)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 20, 10, std::vector<uint8_t>(200, 50));
    // Text is right-aligned: column 10 is where the last glyph starts, and earlier glyphs go 4
    // columns to the left each. The values 0 and 255 are the text and background colours.
    pic.DrawText("12", 0, 255, 10, 2);
    // '1' at column 6: row 1 ".#." so (7, 2) set; '2' at column 10: row 1 "###".
    EXPECT_EQ(pic.GetPixelValue(6, 2, 0), 255);
    EXPECT_EQ(pic.GetPixelValue(7, 2, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(10, 2, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(12, 2, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(5, 1, 0), 255);   // background box starts one left, one up
    EXPECT_EQ(pic.GetPixelValue(14, 8, 0), 50);   // outside both boxes
    EXPECT_EQ(pic.GetPixelValue(10, 3, 0), 255);  // '2' row 2 "..#"
    EXPECT_EQ(pic.GetPixelValue(12, 3, 0), 0);
    pic.DrawChar('A', 0, 0, 1, 1);  // no glyph: nothing drawn
    EXPECT_EQ(pic.GetPixelValue(1, 1, 0), 50);
    // Only the absence of a failure is tested here; the box and the glyphs extend past the right
    // and lower edges.
    pic.DrawText("88", 0, 255, 19, 8);  // reaches outside: clipped
}

TEST(Picture, FontHasSeventeenGlyphs)
{
    int count = 0;
    // All 256 byte values are tried, which includes negative characters where char is signed.
    for (int c = 0; c < 256; ++c)
        count += PictureGlyph(static_cast<char>(c)) != nullptr;
    EXPECT_EQ(count, 17);
    // Each glyph row holds three bits with the left column in the highest. The middle row of 4 is
    // full, and 0b001 sets only the right column.
    EXPECT_EQ((*PictureGlyph('4'))[2], 0b111);
    EXPECT_EQ((*PictureGlyph('%'))[1], 0b001);
}

TEST(Picture, ScaleChannelsClamps)
{
    CPicture pic;
    Make(pic, PIC_RGB, 2, 1, {100, 100, 100, 200, 10, 0});
    // One set of three factors per column. 100 * 3 = 300 and 200 * 1.5 = 300 are cut to 255, and
    // 10 * -1 is raised to 0.
    std::vector<std::array<double, 3>> f = {{{0.5, 2.0, 3.0}}, {{1.5, -1.0, 1.0}}};
    ASSERT_TRUE(pic.ScaleChannels(f));
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{50, 200, 255, 255, 0, 0}));
    // One set for two columns is too few, so the call is refused.
    f.pop_back();
    EXPECT_FALSE(pic.ScaleChannels(f));
}

TEST(Picture, HalveAndCompactCameras)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 8, 1, {0, 1, 2, 3, 4, 5, 6, 7});
    pic.m_BiC[0] = 4;
    pic.m_BiC[1] = 4;
    // The old counts are saved before halving and the width follows the new ones, 2 + 2 = 4.
    pic.HalveCameraCounts();
    EXPECT_EQ(pic.m_BiCSaved[0], 4);
    EXPECT_EQ(pic.m_BiC[0], 2);
    EXPECT_EQ(pic.m_iWidth, 4);
    // Runs after the halving and closes the gaps: of each pair the first pixel stays, so A keeps 0
    // and 2, and B's 4 and 6 follow directly.
    pic.CompactHalvedCameras();
    EXPECT_EQ(pic.m_Buffer[0], 0);
    EXPECT_EQ(pic.m_Buffer[1], 2);
    EXPECT_EQ(pic.m_Buffer[2], 4);
    EXPECT_EQ(pic.m_Buffer[3], 6);
}

TEST(Picture, CameraSignalRangeSkipsDarkEnds)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 6, 1, {0, 1, 50, 60, 1, 0});
    pic.m_BiC[0] = 6;
    int first = 0, last = 0;
    // Values 0 and 1 both count as dark. The result is the last bright column, 3, not the number
    // of bright columns.
    EXPECT_EQ(pic.GetCameraSignalRange(0, first, last), 3);
    EXPECT_EQ(first, 2);
}

TEST(Picture, FillColumnAndMarkCameraBorder)
{
    CPicture pic;
    Make(pic, PIC_GRAY, 4, 3, std::vector<uint8_t>(12, 9));
    pic.m_BiC[0] = 2;
    pic.m_BiC[1] = 2;
    pic.FillColumn(1, 77);
    pic.MarkCameraBorder(0, 2);
    EXPECT_EQ(pic.GetPixelValue(1, 2, 0), 77);
    EXPECT_EQ(pic.GetPixelValue(2, 0, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(2, 1, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(2, 2, 0), 9);
    pic.FillColumn(4, 1);  // outside: ignored
}

TEST(Picture, FillRectInchesClips)
{
    CPicture pic;
    // At 10 dpi a pixel is a tenth of an inch, which keeps the rectangle easy to follow.
    ASSERT_TRUE(pic.CreateFilled(10, 5, 5, PIC_RGB, 0, 0, 0));
    pic.FillRectInches(0.3, 0.2, 5.0, 0.1, 9, 8, 7);
    EXPECT_EQ(pic.GetPixelValue(3, 2, 1), 8);
    EXPECT_EQ(pic.GetPixelValue(4, 2, 2), 7);
    EXPECT_EQ(pic.GetPixelValue(2, 2, 0), 0);
    EXPECT_EQ(pic.GetPixelValue(3, 3, 0), 0);
}

TEST(Picture, UnitConversions)
{
    CPicture pic;
    // 254 dpi is exactly 10 pixels per millimetre, since an inch is 25.4 mm.
    pic.m_iResolution = 254;
    EXPECT_DOUBLE_EQ(pic.GetPixelsPerMm(), 10.0);
    EXPECT_DOUBLE_EQ(pic.PixelsToMm(25), 2.5);
    EXPECT_DOUBLE_EQ(pic.MmToPixels(1.25), 12.5);
    // The whole-number version turns 12.5 into 12, not 13.
    EXPECT_EQ(pic.MmToPixelsInt(1.25), 12);
}

}  // namespace
