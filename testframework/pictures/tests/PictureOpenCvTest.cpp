// The picture's files, statistics and rotations against OpenCV.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "PictureTestSupport.h"
#include "TiffTestSupport.h"
#include "pictures/PictureTiff.h"

using namespace pictest;

namespace {

// Noise with structure, so sums and histograms are not trivial.
void Noise(CPicture& pic, int type, int width, int height, unsigned seed)
{
    // CreateFilled has to come first: it sets the buffer and m_iReceived, which bounds the loop
    // below.
    pic.CreateFilled(300, width, height, type, 0, 0, 0);
    // The fixed seed gives the same picture on every run. The exact bytes may differ between
    // standard libraries, which does not matter because the tests compare two results for the same
    // picture.
    std::mt19937 rng(seed);
    // Adding i % 97 shifts the noise by 0 to 96, so part of it piles up at 255. Clamping comes
    // before the cast because converting an out-of-range double to uint8_t is undefined.
    std::normal_distribution<double> n(128, 40);
    for (int i = 0; i < pic.m_iReceived; ++i)
        pic.m_Buffer[i] = static_cast<uint8_t>(std::clamp(n(rng) + (i % 97), 0.0, 255.0));
}

// The picture as a Mat in OpenCV's BGR order for colour pictures.
cv::Mat AsMat(const CPicture& pic, bool bgr = true)
{
    // This Mat only borrows the picture's buffer and assumes lines without padding. Both return
    // paths therefore hand out a matrix with its own pixels, which stays valid when the picture
    // changes or goes away.
    const cv::Mat m(pic.m_iHeight, pic.m_iWidth, pic.IsRGB() ? CV_8UC3 : CV_8UC1, pic.m_Buffer);
    if (!pic.IsRGB() || !bgr)
        return m.clone();
    cv::Mat out;
    cv::cvtColor(m, out, cv::COLOR_RGB2BGR);
    return out;
}

// Size and type are compared first because cv::norm raises an error for matrices that do not
// match. The infinity norm is the largest single difference, so 0 means that every sample is
// equal.
bool Same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(PictureOpenCv, BitmapFilesOpenWithTheSamePixels)
{
    plat::testing::TempRoot root;
    // BMP lines are padded to a multiple of 4 bytes. Widths 1 to 4 give colour lines of 3, 6, 9
    // and 12 bytes and so need 1, 2, 3 and 0 bytes of padding; width 101 repeats the case of 1 on
    // a longer line.
    for (int width : {1, 2, 3, 4, 5, 101}) {
        CPicture pic;
        Noise(pic, PIC_RGB, width, 7, static_cast<unsigned>(width));
        const std::string file = root.sub("p" + std::to_string(width) + ".bmp");
        ASSERT_EQ(pic.WriteBitmapFile(file), 1);
        // IMREAD_UNCHANGED keeps the channel count of the file, so the type check in Same also
        // covers the bit depth written.
        const cv::Mat read = cv::imread(file, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(read.empty()) << width;
        EXPECT_TRUE(Same(read, AsMat(pic))) << width;
        // And files OpenCV writes read back the same (8-bit gray and 24-bit).
        const std::string cvFile = root.sub("cv" + std::to_string(width) + ".bmp");
        ASSERT_TRUE(cv::imwrite(cvFile, AsMat(pic)));
        // The same object reads two files in turn, so the second read must fully replace a colour
        // picture of 7 lines with one of 5.
        CPicture back;
        ASSERT_TRUE(back.ReadBitmapFile(cvFile));
        EXPECT_EQ(Bytes(back), Bytes(pic)) << width;
        CPicture gray;
        Noise(gray, PIC_GRAY, width, 5, 99);
        ASSERT_TRUE(cv::imwrite(cvFile, AsMat(gray)));
        ASSERT_TRUE(back.ReadBitmapFile(cvFile));
        // An 8-bit gray file comes back as RGB with three equal bytes per pixel, so the source is
        // widened before the bytes are compared.
        gray.ConvertGrayToRGB();
        EXPECT_EQ(Bytes(back), Bytes(gray)) << width;
    }
}

TEST(PictureOpenCv, TiffFilesOpenWithTheSamePixels)
{
    plat::testing::TempRoot root;
    for (int type : {PIC_GRAY, PIC_RGB}) {
        CPicture pic;
        Noise(pic, type, 203, 31, 5);
        // A recognisable count for camera B, which must turn up in the tiffinfo text as m_iB=33.
        pic.m_BiC[1] = 33;
        const std::string file = root.sub("p" + std::to_string(type) + ".tif");
        // WriteTiff reports success as 0, whereas WriteBitmapFile above returns 1.
        ASSERT_EQ(pic.WriteTiff(file.c_str()), 0u);
        const cv::Mat read = cv::imread(file, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(read.empty());
        EXPECT_TRUE(Same(read, AsMat(pic))) << type;
        // The description text is checked only where the command line tools exist; the pixel
        // comparison above runs everywhere.
        if (tifftest::HaveTiffTools()) {
            const tifftest::ToolResult r = tifftest::RunTool("tiffinfo " + file);
            EXPECT_NE(r.output.find("QLN"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("m_iB=33"), std::string::npos) << r.output;
        } else {
            std::printf("libtiff-tools not installed: the tiffinfo check is skipped\n");
        }
    }
}

TEST(PictureOpenCv, MeansDeviationsAndHistograms)
{
    CPicture gray, rgb;
    Noise(gray, PIC_GRAY, 257, 61, 1);
    Noise(rgb, PIC_RGB, 257, 61, 2);
    const cv::Rect area(13, 7, 200, 50);  // x, y, width, height
    // The same area as the Rect, but with inclusive edges: right = 13 + 200 - 1 = 212 and bottom =
    // 7 + 50 - 1 = 56.
    const int top = 7, left = 13, right = 212, bottom = 56;
    const double n = 200.0 * 50;
    // OpenCV divides the squared deviations by n, the picture by n - 1. The factor sqrt(10000 /
    // 9999) turns the first into the second.
    const double toSample = std::sqrt(n / (n - 1));

    // The area is a view into the temporary from AsMat; OpenCV's reference count keeps those
    // pixels alive after the temporary is gone.
    const cv::Mat g = AsMat(gray)(area);
    cv::Scalar mean, dev;
    cv::meanStdDev(g, mean, dev);
    double m = 0, d = 0;
    ASSERT_TRUE(gray.GetAreaAverage(top, left, right, bottom, m));
    EXPECT_NEAR(m, cv::mean(g)[0], 1e-9);
    ASSERT_TRUE(gray.GetGrayStdDev(top, left, right, bottom, d));
    EXPECT_NEAR(d, dev[0] * toSample, 1e-9);

    // Without the swap to BGR, index 0 of mean and dev is red, matching the order of the output
    // arguments.
    const cv::Mat c = AsMat(rgb, false)(area);  // channels in R, G, B order
    cv::meanStdDev(c, mean, dev);
    double r, gg, b;
    ASSERT_TRUE(rgb.GetAreaAverage(top, left, right, bottom, r, gg, b));
    EXPECT_NEAR(r, mean[0], 1e-9);
    EXPECT_NEAR(gg, mean[1], 1e-9);
    EXPECT_NEAR(b, mean[2], 1e-9);
    ASSERT_TRUE(rgb.GetChannelStdDev(top, left, right, bottom, r, gg, b));
    EXPECT_NEAR(r, dev[0] * toSample, 1e-9);
    EXPECT_NEAR(gg, dev[1] * toSample, 1e-9);
    EXPECT_NEAR(b, dev[2] * toSample, 1e-9);

    CPicture::ValueHistograms lists;
    ASSERT_TRUE(rgb.GetValueHistograms(top, left, right, bottom, lists));
    for (int ch = 0; ch < 3; ++ch) {
        cv::Mat hist;
        const int channels[] = {ch};
        const int size[] = {256};
        // The upper bound of a calcHist range is exclusive, so 256 is needed to count the value
        // 255.
        const float range[] = {0, 256};
        const float* ranges[] = {range};
        cv::calcHist(&c, 1, channels, cv::Mat(), hist, 1, size, ranges);
        // The picture's lists hold only values that occur. Spreading them over 256 zeroed entries
        // lets absent values compare equal to OpenCV's empty bins.
        std::vector<uint32_t> ours(256, 0);
        for (const auto& vc : lists[static_cast<size_t>(ch)])
            ours[vc.value] = vc.count;
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(ours[static_cast<size_t>(v)], static_cast<uint32_t>(hist.at<float>(v))) << ch << " " << v;
    }
}

TEST(PictureOpenCv, RotationsEqualCvRotate)
{
    for (int type : {PIC_GRAY, PIC_RGB}) {
        CPicture pic;
        // Unequal sides make a mix-up of width and height visible as a size mismatch.
        Noise(pic, type, 37, 23, 3);
        const cv::Mat src = AsMat(pic, false);
        struct Case {
            int code;
            // A pointer to member lets one loop body drive both quarter turns. Rotate270 is paired
            // with the counterclockwise turn, so the picture's angles run clockwise.
            void (CPicture::*turn)();
        };
        for (const Case& c : {Case{cv::ROTATE_90_CLOCKWISE, &CPicture::Rotate90},
                              Case{cv::ROTATE_90_COUNTERCLOCKWISE, &CPicture::Rotate270}}) {
            // The turns work in place, so each case starts from a fresh copy of the picture.
            CPicture turned;
            turned.Copy(pic);
            (turned.*c.turn)();
            cv::Mat expected;
            cv::rotate(src, expected, c.code);
            EXPECT_TRUE(Same(AsMat(turned, false), expected)) << type << " " << c.code;
        }
        CPicture half;
        half.Copy(pic);
        // The argument concerns the order of the camera counts; only the pixels are compared here.
        half.Rotate180(3);
        cv::Mat expected;
        cv::rotate(src, expected, cv::ROTATE_180);
        EXPECT_TRUE(Same(AsMat(half, false), expected)) << type;
    }
}

}  // namespace
