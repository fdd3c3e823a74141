// The square search of the golden thread sheet analysis on a 12 x 16 inch
// sheet at 300 dpi (QR code, patch 21, other squares, noise): the 96 level
// images of the search against cv::threshold making the same images, and the
// whole search against its 97 cv::findContours passes alone on the same
// binary images, made here with OpenCV's own calls (cv::Canny among them);
// their squares must be the search's. Prints the median paired ratios, the
// search on OpenCV's threads and on one thread.
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "SheetPictures.h"
#include "paired_timing.h"
#include "primetune/sheet/GoldenThreadSheet.h"

namespace {

using namespace primetune::sheet;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    sheettest::SheetPicture sheet(12.0, 16.0);
    const cv::Point qr = sheet.AddQrCode(sheettest::QrText(sheettest::ThirtyTriples()), {600, 600});
    sheet.AddPatch21(qr, cv::Scalar(40, 60, 80));
    for (int i = 0; i < 20; ++i) sheet.AddSquare({300 + 160 * i, 2400}, 0.22, cv::Scalar(10 * i, 200 - 5 * i, 90));
    sheet.AddNoise(2.0);

    cv::Mat pyr, filtered;
    cv::pyrDown(sheet.image, pyr, cv::Size(sheet.image.cols / 2, sheet.image.rows / 2));
    cv::pyrUp(pyr, filtered, sheet.image.size());
    std::vector<cv::Mat> channels(3);
    cv::split(filtered, channels);

    // The binary images of one search: the gradient image, then per channel
    // the Canny image and the 31 levels.
    const std::vector<cv::Mat> binaries = sheettest::PlainSearchBinaries(sheet.image);

    // The same squares from the binary images as from the search.
    std::vector<Quad> fromBinaries;
    for (const cv::Mat& b : binaries) findSquaresInBinary(b, fromBinaries, 300, 300, kModePatch21);
    std::vector<Quad> searched;
    findSquareCandidates(SquareSettings{}, sheet.image, searched, 300, 300, kModePatch21);
    if (searched != fromBinaries) {
        std::printf("the search's %zu squares are not those of the binary images (%zu)\n", searched.size(),
                    fromBinaries.size());
        return 1;
    }

    const int threads = cv::getNumThreads();
    std::vector<double> levelRatio, wholeRatio, oneThreadRatio;
    cv::Mat out;
    std::vector<std::vector<cv::Point>> contours;
    auto contourPasses = [&] {
        for (const cv::Mat& b : binaries) cv::findContours(b, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    };
    for (int round = 0; round < 7; ++round) {
        const auto levels = qlnbench::TimePair(
            round,
            [&] {
                for (const cv::Mat& c : channels)
                    for (int l = 2; l < 64; l += 2) LevelImage(c, l, 64, out);
            },
            [&] {
                for (const cv::Mat& c : channels)
                    for (int l = 2; l < 64; l += 2)
                        cv::threshold(c, out, (l + 1) * 255 / 64 - 1, 255, cv::THRESH_BINARY);
            });
        levelRatio.push_back(levels.first / levels.second);
        std::vector<Quad> squares;
        const auto whole = qlnbench::TimePair(
            round, [&] { findSquareCandidates(SquareSettings{}, sheet.image, squares, 300, 300, kModePatch21); },
            contourPasses);
        wholeRatio.push_back(whole.first / whole.second);
        cv::setNumThreads(1);
        const auto single = qlnbench::TimePair(
            round, [&] { findSquareCandidates(SquareSettings{}, sheet.image, squares, 300, 300, kModePatch21); },
            contourPasses);
        cv::setNumThreads(threads);
        oneThreadRatio.push_back(single.first / single.second);
    }
    std::printf("level images / cv::threshold: %.3f (goal <= 1.2)\n", Median(levelRatio));
    std::printf("findSquareCandidates / 97 cv::findContours: %.3f (goal <= 1.5; %d threads)\n", Median(wholeRatio),
                threads);
    std::printf("findSquareCandidates on one thread / 97 cv::findContours: %.3f\n", Median(oneThreadRatio));
    return 0;
}
