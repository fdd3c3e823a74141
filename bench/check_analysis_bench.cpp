// The focus analysis and the column signal-to-noise analysis of the check
// tasks against plain library work on the same pictures, one thread each;
// every round times the two sides back to back, alternating which goes
// first, and the median of the paired ratios (ours / peer) is printed with
// its goal:
//
// 1. CCheckFocus::ExtractData on a 0.5-inch 600 dpi focus strip of a 36-inch
//    scanner (four cameras of 5400 pixels) against OpenCV finding the same
//    extrema (cv::compare of each row's channel with its shifted neighbours,
//    cv::findNonZero) and sorting the same 60-value blocks (cv::sort).
//    Goal <= 1.0.
// 2. The order search of eight cameras with its 40 320 log lines against
//    formatting the same lines and writing them with fwrite. Goal <= 2.0
//    (at least half the speed of fwrite).
// 3. CSnrColumnAnalysis::Analyse of a 2-inch 600 dpi colour picture of the
//    36-inch scanner against cv::reduce (REDUCE_SUM, CV_64F) of the picture
//    and of its square and cv::log of the column ratios. Goal <= 1.0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "measure/CheckFocus.h"
#include "measure/SnrColumnAnalysis.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 36 * kDpi;
constexpr int kCameras = 4;

void Report(const char* what, std::vector<double> ratios, double goal)
{
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("%-58s median ratio %.3f (spread %.3f - %.3f), goal <= %.1f: %s\n", what, median, ratios.front(),
                ratios.back(), goal, median <= goal ? "met" : "NOT met");
}

// A focus strip: stripes of 12 pixels period around 125 with noise.
void FocusStrip(CPicture& picture, int lines)
{
    picture.CreateFilled(kDpi, kWidth, lines, PIC_RGB, 0, 0, 0);
    for (int c = 0; c < 8; ++c)
        picture.SetCameraPixels(c, c < kCameras ? kWidth / kCameras : 0);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const double phase = std::sin(2 * 3.14159265358979 * x / 12.0);
                const double v = 125 + 70 * phase + noise(random);
                picture.m_Buffer[(static_cast<int64_t>(y) * kWidth + x) * 3 + k] =
                    static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
}

// The peer of ExtractData: per line, channel and camera the extrema by
// comparison with the shifted neighbours, their values, and the sorted blocks.
int OpenCvExtrema(const CPicture& picture)
{
    const cv::Mat image(picture.m_iHeight, picture.m_iWidth, CV_8UC3, picture.m_Buffer);
    const int cameraWidth = kWidth / kCameras;
    int blocks = 0;
    cv::Mat channel, maxima, minima, a, b, points;
    for (int y = 0; y < image.rows; ++y)
        for (int k = 0; k < 3; ++k) {
            cv::extractChannel(image.row(y), channel, k);
            for (int c = 0; c < kCameras; ++c) {
                const cv::Mat part = channel.colRange(c * cameraWidth, (c + 1) * cameraWidth);
                const cv::Mat mid = part.colRange(1, cameraWidth - 1);
                cv::compare(mid, part.colRange(0, cameraWidth - 2), a, cv::CMP_GT);
                cv::compare(mid, part.colRange(2, cameraWidth), b, cv::CMP_GE);
                cv::bitwise_and(a, b, maxima);
                cv::compare(mid, part.colRange(0, cameraWidth - 2), a, cv::CMP_LT);
                cv::compare(mid, part.colRange(2, cameraWidth), b, cv::CMP_LE);
                cv::bitwise_and(a, b, minima);
                cv::bitwise_or(maxima, minima, maxima);
                cv::findNonZero(maxima, points);
                std::vector<uint8_t> values(points.total());
                for (size_t i = 0; i < points.total(); ++i)
                    values[i] = mid.at<uint8_t>(0, points.at<cv::Point>(static_cast<int>(i)).x);
                for (size_t start = 0; start + 60 < values.size(); start += 60) {
                    cv::Mat block(1, 60, CV_8U, values.data() + start);
                    cv::Mat sorted;
                    cv::sort(block, sorted, cv::SORT_EVERY_ROW | cv::SORT_DESCENDING);
                    blocks += sorted.at<uint8_t>(0, 10) - sorted.at<uint8_t>(0, 49) >= 0;
                }
            }
        }
    return blocks;
}

// The peer of the order search: the same 40 320 lines formatted and written.
void FwriteOrders(const CCheckFocus& focus, FILE* file)
{
    char line[96];
    int length = std::snprintf(line, sizeof line, "Best Permutation %3d : %s %6d : %s\n", focus.m_iBestIndex,
                               focus.m_strBestOrder.c_str(), focus.m_iBestScore, focus.m_bBestOk ? "OK" : "Failed");
    std::fwrite(line, 1, static_cast<size_t>(length), file);
    for (int k = 0; k < focus.m_iOrderCount; ++k) {
        length = std::snprintf(line, sizeof line, "Permutation %3d : %s %6d %s\n", k,
                               focus.m_OrderTexts[static_cast<size_t>(k)].c_str(),
                               focus.m_OrderScores[static_cast<size_t>(k)],
                               focus.m_OrderOk[static_cast<size_t>(k)] ? "OK" : "Failed");
        std::fwrite(line, 1, static_cast<size_t>(length), file);
    }
    std::fflush(file);
}

// The peer of Analyse: column sums of the picture and of its square, the
// ratios and their logarithm.
void OpenCvColumns(const CPicture& picture, cv::Mat& ratio)
{
    const cv::Mat image(picture.m_iHeight, picture.m_iWidth, CV_8UC3, picture.m_Buffer);
    cv::Mat sums, squares, square;
    cv::reduce(image, sums, 0, cv::REDUCE_SUM, CV_64F);
    cv::multiply(image, image, square, 1.0, CV_32F);
    cv::reduce(square, squares, 0, cv::REDUCE_SUM, CV_64F);
    const double n = image.rows;
    const cv::Mat mean = sums / n;
    const cv::Mat variance = squares / n - mean.mul(mean);
    cv::Mat noise;
    cv::sqrt(variance, noise);
    cv::log(mean / noise, ratio);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    cv::setNumThreads(1);

    {
        CCheckFocus focus;
        focus.m_iCamerasWithoutScanner = kCameras;
        const double white[3] = {230, 230, 230};
        const double black[3] = {20, 20, 20};
        focus.m_SheetInfo.SetReferenceRgb(false, white, black);
        focus.m_dLimitCamera = focus.m_dLimitStitchArea = 0.5;
        log_InitDisable();
        FocusStrip(focus.m_pictureFocus, kDpi / 2);
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            int blocks = 0;
            const auto [ours, peer] = qlnbench::TimePair(
                r,
                [&] {
                    focus.Setup();
                    focus.ResetFailCounts();
                    if (focus.ExtractData() != 0)
                        std::abort();
                },
                [&] { blocks = OpenCvExtrema(focus.m_pictureFocus); });
            if (blocks == 0)
                std::abort();
            ratios.push_back(ours / peer);
        }
        Report("ExtractData / OpenCV extrema and block sorts", ratios, 1.0);
    }

    {
        CCheckFocus focus;
        focus.m_iCamerasWithoutScanner = 8;
        const double white[3] = {230, 230, 230};
        const double black[3] = {20, 20, 20};
        focus.m_SheetInfo.SetReferenceRgb(false, white, black);
        focus.Setup();
        for (int i = 0; i < 8; ++i)
            focus.m_LocalMaxDiffs[static_cast<size_t>(i)][1] = {static_cast<uint8_t>(20 + 10 * i), static_cast<uint8_t>(30 + 10 * i)};
        const std::string ourLog = "/tmp/qln_check_orders_bench_ours.log";
        const std::string peerLog = "/tmp/qln_check_orders_bench_peer.log";
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            std::remove(ourLog.c_str());
            std::remove(peerLog.c_str());
            SetLogFile(ourLog);
            FILE* file = std::fopen(peerLog.c_str(), "wb");
            const auto [ours, peer] = qlnbench::TimePair(
                r, [&] { focus.FindLegalCisOrder(); }, [&] { FwriteOrders(focus, file); });
            std::fclose(file);
            SetLogFile("");
            ratios.push_back(ours / peer);
        }
        std::remove(ourLog.c_str());
        std::remove(peerLog.c_str());
        Report("Order search of 8 cameras, 40 320 log lines / fwrite", ratios, 2.0);
    }

    {
        CPicture picture;
        picture.CreateFilled(kDpi, kWidth, 2 * kDpi, PIC_RGB, 0, 0, 0);
        for (int c = 0; c < 8; ++c)
            picture.SetCameraPixels(c, c < kCameras ? kWidth / kCameras : 0);
        std::mt19937 random(5);
        for (int64_t i = 0; i < picture.m_iLength; ++i)
            picture.m_Buffer[i] = static_cast<uint8_t>(200 + random() % 7);
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            cv::Mat ratio;
            CSnrColumnAnalysis snr;
            snr.m_pPicture = &picture;
            snr.m_iCameraCount = kCameras;
            const auto [ours, peer] = qlnbench::TimePair(
                r,
                [&] {
                    if (snr.Analyse(1) != 0)
                        std::abort();
                },
                [&] { OpenCvColumns(picture, ratio); });
            ratios.push_back(ours / peer);
        }
        Report("Analyse of a 2-inch colour picture / cv::reduce and cv::log", ratios, 1.0);
    }
    return 0;
}
