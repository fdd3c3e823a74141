// The gray test's gray-only analysis (CGrayTest::AnalyzePicture_Only_Gray_1)
// of a 600 dpi RGB strip of 6 x 6 inches around one overlap (black area, three
// gray areas, two stitch wires), against OpenCV doing the same work: the
// brightest 5 % from cv::calcHist of each channel, the band searches over the
// row means of one cv::reduce, and cv::mean of the measuring windows and the
// wire profile's columns; one thread. Each round times the two back to back,
// alternating which goes first; the median of the paired time ratios (ours /
// OpenCV's) is printed with its spread. Goal: at most 1.2.
// Argument: the number of rounds (default 15).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/GrayTest.h"
#include "paired_timing.h"

namespace {

constexpr int kDpi = 600;
constexpr int kSize = 6 * kDpi;
constexpr int kBoundary = 1000;  // camera A's pixels in the strip
constexpr int kWireOffset = 30;

int Level(double inch)
{
    if (inch >= 1.0 && inch < 2.0)
        return 20;
    if (inch >= 2.2 && inch < 3.0)
        return 120;
    if (inch >= 3.2 && inch < 4.0)
        return 130;
    if (inch >= 4.2 && inch < 5.0)
        return 140;
    return 210;
}

void DrawStrip(CPicture& pic)
{
    pic.CreateFilled(kDpi, kSize, kSize, PIC_RGB, 210, 210, 210);
    for (int y = 0; y < kSize; ++y) {
        uint8_t* row = pic.m_Buffer + static_cast<size_t>(y) * kSize * 3;
        const int level = Level(static_cast<double>(y) / kDpi);
        for (int x = 0; x < kSize; ++x) {
            // A little texture so that the histograms are not one bin.
            const int v = level + ((x * 7 + y * 13) % 5) - 2;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<uint8_t>(v);
        }
        for (int x : {kBoundary - kWireOffset, kBoundary - kWireOffset + 1, kBoundary + kWireOffset,
                      kBoundary + kWireOffset + 1})
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 10;
    }
    pic.SetCameraPixels(0, kBoundary);
    pic.SetCameraPixels(1, kSize - kBoundary);
}

// The brightest `percent` of a channel's histogram, as a mean.
double BrightestMean(const cv::Mat& hist, double total, double percent)
{
    const double want = std::max(1.0, total * percent / 100.0);
    double count = 0, sum = 0;
    for (int v = 255; v >= 0 && count < want; --v) {
        const double n = std::min<double>(hist.at<float>(v), want - count);
        count += n;
        sum += n * v;
    }
    return count > 0 ? sum / count : 0;
}

volatile double g_sink = 0;

// OpenCV's side of the same analysis.
void OpenCvAnalysis(const cv::Mat& img)
{
    // Brightness: the brightest 5 % of each channel.
    double w = 0;
    for (int c = 0; c < 3; ++c) {
        cv::Mat hist;
        const int channels[] = {c};
        const int bins[] = {256};
        const float range[] = {0, 256};
        const float* ranges[] = {range};
        cv::calcHist(&img, 1, channels, cv::Mat(), hist, 1, bins, ranges);
        w += BrightestMean(hist, static_cast<double>(img.total()), 5);
    }
    const int W = static_cast<int>(w) / 3;
    // Pivot from the bottom rows left of the boundary.
    const cv::Scalar bottom = cv::mean(img(cv::Rect(kBoundary / 2, kSize - 10, kBoundary / 2, 10)));
    const int P = static_cast<int>(bottom[1]) / 2;
    // Row sums once; every band level from their prefix sums.
    cv::Mat rows;
    cv::reduce(img, rows, 1, cv::REDUCE_SUM, CV_64F);
    std::vector<double> prefix(static_cast<size_t>(kSize) + 1, 0);
    for (int y = 0; y < kSize; ++y) {
        const cv::Vec3d s = rows.at<cv::Vec3d>(y, 0);
        prefix[static_cast<size_t>(y) + 1] = prefix[static_cast<size_t>(y)] + s[0] + s[1] + s[2];
    }
    auto band = [&](int a, int b) {
        b = std::min(b, kSize - 1);
        return static_cast<int>((prefix[static_cast<size_t>(b) + 1] - prefix[static_cast<size_t>(a)]) /
                                (static_cast<double>(b - a + 1) * kSize)) /
               3;
    };
    int blackStart = -1, blackEnd = -1;
    for (int c = 100; c < kSize; c += kDpi / 25) {
        const int m = band(c, c + 10);
        if (blackStart < 0) {
            if (m < P)
                blackStart = c + 5;
        } else if (m > 2 * P / 3) {
            blackEnd = c + 5;
            break;
        }
    }
    const int T = static_cast<int>(W * 0.7);
    int starts[3] = {-1, -1, -1}, ends[3] = {-1, -1, -1};
    int from = blackEnd;
    for (int a = 0; a < 3; ++a) {
        for (int row = from + kDpi / 12; row < kSize - 12; ++row) {
            const int m = band(row, row + 10);
            if (starts[a] < 0) {
                if (m < T) {
                    starts[a] = row + 5;
                    row += kDpi / 2;
                }
            } else if (m > T) {
                ends[a] = row + 5;
                break;
            }
        }
        from = ends[a];
    }
    // The wires along the seek row.
    const uint8_t* seek = img.ptr<uint8_t>(blackEnd + 25);
    int left = -1, right = -1;
    for (int x = 10; x < kSize - 10; ++x)
        if (seek[3 * x + 1] < 60) {
            (left < 0 ? left : right) = x;
            if (right >= 0)
                break;
            x += 5;
        }
    // The wire profiles of gray 2 and the windows of the three areas.
    double s = 0;
    for (int wire : {left, right})
        for (int x = wire - 20; x < wire + 20; ++x)
            s += cv::mean(img(cv::Rect(x, starts[1], 1, ends[1] - starts[1] + 1)))[1];
    for (int a = 0; a < 3; ++a) {
        const int t = (ends[a] - starts[a]) / 10;
        for (int centre : {left - 26, right + 24})
            s += cv::mean(img(cv::Rect(centre - 14, starts[a] + t, 29, ends[a] - starts[a] - 2 * t + 1)))[0];
    }
    g_sink = s + W + P;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const std::string log = (std::filesystem::temp_directory_path() / "qln_gray_test_bench.log").string();
    SetLogFile(log);

    CGrayTest test;
    test.m_pModeResults = new GrayTestModeResults[1];
    test.m_iModeCount = 1;
    test.m_bCalibrate = true;
    DrawStrip(test.m_Pic);
    const cv::Mat img(kSize, kSize, CV_8UC3, test.m_Pic.m_Buffer);
    // A copy for OpenCV: the analysis marks its own picture.
    const cv::Mat copy = img.clone();

    if (!test.AnalyzePicture_Only_Gray_1(0)) {
        std::fprintf(stderr, "analysis failed: code %d\n", test.m_iError);
        return 1;
    }
    std::printf("gray 1 left %.2f right %.2f, gray 3 left %.2f\n", test.m_pModeResults[0].At(0, 2, 0).red,
                test.m_pModeResults[0].At(1, 2, 0).red, test.m_pModeResults[0].At(0, 4, 0).red);

    std::vector<double> ratios;
    double oursTotal = 0, cvTotal = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto [ours, ref] = qlnbench::TimePair(
            r, [&] { test.AnalyzePicture_Only_Gray_1(0); }, [&] { OpenCvAnalysis(copy); });
        ratios.push_back(ours / ref);
        oursTotal += ours;
        cvTotal += ref;
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("AnalyzePicture_Only_Gray_1 600 dpi 6 x 6 inch RGB: ours %.2f ms, OpenCV %.2f ms (means)\n",
                1000 * oursTotal / rounds, 1000 * cvTotal / rounds);
    std::printf("median time ratio ours / OpenCV = %.3f (min %.3f, max %.3f; goal <= 1.2)\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
    SetLogFile("");
    std::filesystem::remove(log);
    return 0;
}
