// The manual stitching dialog's bitmap: an 800 x 1400 gray picture (a stitch
// area's window at 600 dpi) filled into the QImage row by row
// (stitch::FillGrayBitmap, the dialog's own path with its per-row progress
// call, into the bitmap of the same size a rescan has), against a plain
// memcpy of the same bytes into a buffer of the same size; also into a new
// bitmap, as the first scan does. The two sides alternate; the note gives the median of the paired
// ratios (ours / memcpy, goal: at most 2) and its spread.
//
//   qln_bench_stitch_picture_bitmap [rounds]
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "paired_timing.h"
#include "stitch/StitchTestDialog.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    constexpr int kWidth = 800, kHeight = 1400;
    std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(181);
    for (uint8_t& b : picture)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> copy(picture.size());
    QImage image;
    int rows = 0;
    // The dialog's bitmap of a rescan or an alignment pass: the same size again.
    auto ours = [&] {
        stitch::FillGrayBitmap(image, picture.data(), static_cast<int64_t>(picture.size()), kWidth, kHeight,
                               [&rows](int) { return ++rows > 0; });
    };
    // The first scan's: a new bitmap.
    auto fresh = [&] {
        image = stitch::MakeGrayBitmap(picture.data(), static_cast<int64_t>(picture.size()), kWidth, kHeight,
                                       [&rows](int) { return ++rows > 0; });
    };
    auto reference = [&] { std::memcpy(copy.data(), picture.data(), picture.size()); };

    ours();
    reference();
    for (int y = 0; y < kHeight; ++y)
        if (std::memcmp(image.constScanLine(y), picture.data() + static_cast<size_t>(y) * kWidth, kWidth) != 0) {
            std::printf("bitmap row %d differs\n", y);
            return 1;
        }
    const qlnbench::PairedRatios timed = qlnbench::TimeRounds(rounds, ours, reference);
    const double median = timed.Median();
    std::printf("%d x %d gray picture into the bitmap by rows / memcpy: median %.3f (min %.3f, max %.3f) over %d "
                "rounds; ours %.3f ms\n",
                kWidth, kHeight, median, timed.ratios.front(), timed.ratios.back(), rounds,
                1000.0 * timed.oursSeconds / rounds);
    const qlnbench::PairedRatios first = qlnbench::TimeRounds(rounds, fresh, reference);
    std::printf("the same into a new bitmap (the first scan) / memcpy: median %.3f (min %.3f, max %.3f)\n",
                first.Median(), first.ratios.front(), first.ratios.back());
    std::printf("goal (median at most 2): %s\n", median <= 2.0 ? "met" : "missed");
    return 0;
}
