// The stitching file viewer's picture of a 4000 x 2000 stitching file
// (BuildStitchPicture and the image the view paints from), gray and the
// same picture run-length coded, against a memcpy of the gray rows into a
// QImage. Rounds alternate which side goes first; printed are the mean time
// of each build (goal: below 50 ms) and the median paired ratio of the gray
// build (goal: within 2).
// Arguments: rounds (default 21).
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "paired_timing.h"
#include "pictures/Picture.h"
#include "viewer/StitchView.h"
#include "viewer/dialogs/ViewStitchDlg.h"

using namespace qln::viewer;

namespace {
constexpr int kWidth = 4000;
constexpr int kHeight = 2000;
volatile int g_sink = 0;

// The rows of a gray picture as runs: below 128 black, else white.
std::vector<uint8_t> RunLengthOf(const std::vector<uint8_t>& gray) {
    std::vector<uint8_t> out;
    for (int y = 0; y < kHeight; ++y) {
        int x = 0;
        while (x < kWidth) {
            const bool black = gray[static_cast<size_t>(y) * kWidth + x] < 128;
            int n = 0;
            while (x < kWidth && n < 127 && (gray[static_cast<size_t>(y) * kWidth + x] < 128) == black) {
                ++x;
                ++n;
            }
            out.push_back(static_cast<uint8_t>(black ? n : 128 + n));
        }
        out.push_back(0);
    }
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    ViewerStitchFile gray;
    gray.width = kWidth;
    gray.height = kHeight;
    gray.resolution = 600;
    gray.data.resize(static_cast<size_t>(kWidth) * kHeight);
    // Dark and light stripes of varying width, as a stitching sheet's lines.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            gray.data[static_cast<size_t>(y) * kWidth + x] =
                static_cast<uint8_t>(((x / (3 + y % 7)) % 3 == 0) ? 30 : 220);
    ViewerStitchFile coded = gray;
    coded.runLength = true;
    coded.data = RunLengthOf(gray.data);

    CPicture picture;
    auto build = [&picture](const ViewerStitchFile& f) {
        return [&picture, &f] {
            if (!BuildStitchPicture(f, picture))
                std::abort();
            const QImage image = StitchPictureImage(picture);
            g_sink = g_sink + image.constScanLine(kHeight / 2)[kWidth / 2];
        };
    };
    auto reference = [&gray] {
        QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(image.scanLine(y), gray.data.data() + static_cast<size_t>(y) * kWidth, kWidth);
        g_sink = g_sink + image.constScanLine(kHeight / 2)[kWidth / 2];
    };

    // The two builds show the same picture inside the outline.
    CPicture a, b;
    if (!BuildStitchPicture(gray, a) || !BuildStitchPicture(coded, b))
        return 1;
    for (int y = 1; y < kHeight - 1; ++y)
        for (int x = 1; x < kWidth - 1; ++x) {
            const size_t i = static_cast<size_t>(y) * kWidth + x;
            if ((a.m_Buffer[i] < 128) != (b.m_Buffer[i] < 128)) {
                std::printf("pixel %d, %d differs\n", x, y);
                return 1;
            }
        }

    const qlnbench::PairedRatios g = qlnbench::TimeRounds(rounds, build(gray), reference);
    const qlnbench::PairedRatios r = qlnbench::TimeRounds(rounds, build(coded), reference);
    const double grayMs = g.oursSeconds / rounds * 1000.0;
    const double codedMs = r.oursSeconds / rounds * 1000.0;
    std::printf("%d x %d stitching picture, gray: %.2f ms a build, median ratio to the memcpy %.3f (min %.3f, max "
                "%.3f) over %d rounds\n",
                kWidth, kHeight, grayMs, g.Median(), g.ratios.front(), g.ratios.back(), rounds);
    std::printf("run-length coded (%zu bytes): %.2f ms a build, median ratio to the memcpy %.3f\n", coded.data.size(),
                codedMs, r.Median());
    const bool met = g.Median() <= 2.0 && grayMs < 50.0 && codedMs < 50.0;
    std::printf("goal (gray within 2, both below 50 ms): %s\n", met ? "met" : "missed");
    return 0;
}
