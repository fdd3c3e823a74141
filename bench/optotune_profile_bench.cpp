// Redraws of the camera alignment tool's profile picture: frame, level
// lines, class band and the three colour curves of a 36-inch 600 dpi line
// (21 600 pixels) on a 1600 x 300 item, at zoom 1, 8 and 64, against OpenCV
// doing the same work on a cv::Mat of the same size (the white picture with
// its frame, the level lines, one cv::line per classified column, and per
// column and curve cv::minMaxLoc over the same pixel spans and one cv::line),
// both on one thread. Rounds alternate which side goes first; printed are
// the median of the paired ratios (ours / OpenCV, goal: at most 1) with
// quartiles and extremes, and the best redraws per second of each side.
// Arguments: rounds (default 21).
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "optotune/controls/DrawLightProfile.h"
#include "paired_timing.h"

using namespace qln::optotune;

namespace {

constexpr int kPixels = 21600;
constexpr int kWidth = 1600;
constexpr int kHeight = 300;
// Redraws per timed sample. Compare divides it by a sample's seconds to get redraws per second: 20
// redraws in 0.1 s are 200.
constexpr int kBatch = 20;
// Both sides add a pixel of their finished picture here and main reads the sum, so the drawing has
// a result that is used.
volatile int g_sink = 0;

// channel[0], [1] and [2] are drawn as red, green and blue. classes holds one code per pixel, 0
// meaning no band there. Both pictures keep a reference to the line, so it must outlive them.
struct Line3 {
    std::vector<uint8_t> channel[3];
    std::vector<uint8_t> classes;
};

class ProfilePicture : public qln::controls::CBasicTestControl {
public:
    explicit ProfilePicture(const Line3& line) : m_line(line) {}
    bool DrawTest(QPainter* dc, int /*width*/, int /*height*/) override
    {
        m_profile.SetPosition(0, 0, kWidth, kHeight);
        m_profile.DrawFrame(dc, 0xFFFFFF);
        m_profile.DrawLevelLines(dc, Rgb(150, 150, 150));
        m_profile.DrawClassBand(dc, m_line.classes.data(), kPixels);
        const COLORREF colours[3] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
        for (int c = 0; c < 3; ++c)
            m_profile.Draw(dc, m_line.channel[c].data(), kPixels, colours[c]);
        return true;
    }
    // Public because Compare sets its zoom and centre before each redraw.
    CDrawLPF m_profile{this};

private:
    const Line3& m_line;
};

// The same picture drawn with OpenCV.
class OpenCvPicture {
public:
    explicit OpenCvPicture(const Line3& line) : m_line(line), m_mat(kHeight + 1, kWidth + 1, CV_8UC3), m_spans(kWidth)
    {
    }
    void Draw(int zoom, int centre)
    {
        m_mat.setTo(cv::Scalar(255, 255, 255));
        // The outer outline takes columns 0 to 1600 and rows 0 to 300. The white fill then clears
        // all of it but column 1600 and row 300, and the inner outline adds column 1599 and row
        // 299, so the right and bottom edges end up two pixels thick.
        cv::rectangle(m_mat, cv::Rect(0, 0, kWidth + 1, kHeight + 1), cv::Scalar(0, 0, 0));
        cv::rectangle(m_mat, cv::Rect(0, 0, kWidth, kHeight), cv::Scalar(255, 255, 255), cv::FILLED);
        cv::rectangle(m_mat, cv::Rect(0, 0, kWidth, kHeight), cv::Scalar(0, 0, 0));
        for (int level = 20; level <= 240; level += 20) {
            const int c = LevelLineOffset(kHeight, level);
            cv::line(m_mat, {1, kHeight - c}, {kWidth - 2, kHeight - c}, cv::Scalar(150, 150, 150));
            // Levels 100 and 200 get a second line one row lower, which makes them two pixels
            // thick.
            if (level == 100 || level == 200)
                cv::line(m_mat, {1, kHeight - c + 1}, {kWidth - 2, kHeight - c + 1}, cv::Scalar(150, 150, 150));
        }
        const ProfileWindow window = ComputeProfileWindow(kPixels, zoom, centre);
        ComputeColumnSpans(kPixels, kWidth, window, m_spans);
        for (int i = 0; i < kWidth; ++i) {
            const ColumnSpan& s = m_spans[static_cast<size_t>(i)];
            uint8_t code = 0;
            // The last non-zero class in the column wins: codes 2, 0, 5, 0 give 5. Without one the
            // column keeps its background.
            for (int p = s.first; p <= s.last; ++p)
                if (m_line.classes[static_cast<size_t>(p)] != 0)
                    code = m_line.classes[static_cast<size_t>(p)];
            if (code == 0)
                continue;
            const uint32_t ref = ClassColour(code);
            // ClassColour has red in its low byte while OpenCV wants blue first, so the bytes are
            // swapped: 0x0000FF becomes (0, 0, 255), red.
            cv::line(m_mat, {i, 1}, {i, kHeight - 2},
                     cv::Scalar((ref >> 16) & 0xFF, (ref >> 8) & 0xFF, ref & 0xFF));
        }
        const cv::Scalar colours[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
        for (int c = 0; c < 3; ++c) {
            ComputeColumnSpans(kPixels, kWidth, window, m_spans);
            const std::vector<uint8_t>& data = m_line.channel[c];
            for (int i = 0; i < kWidth; ++i) {
                const ColumnSpan& s = m_spans[static_cast<size_t>(i)];
                // An empty span has no pixels for minMaxLoc to search, so the column is left out.
                if (s.Empty())
                    continue;
                // A header over the curve's own bytes, with no copy. The cast only satisfies the
                // constructor, as minMaxLoc just reads. Both ends of the span count: 10 to 22 is
                // 13 pixels.
                const cv::Mat part(1, s.last - s.first + 1, CV_8U, const_cast<uint8_t*>(data.data() + s.first));
                double lo = 0, hi = 0;
                cv::minMaxLoc(part, &lo, &hi);
                cv::line(m_mat, {i, ProfileValueOffset(static_cast<int>(hi), kHeight)},
                         {i, ProfileValueOffset(static_cast<int>(lo), kHeight)}, colours[c]);
            }
        }
    }
    const cv::Mat& Mat() const { return m_mat; }

private:
    const Line3& m_line;
    cv::Mat m_mat;
    std::vector<ColumnSpan> m_spans;
};

void Compare(int zoom, int rounds, ProfilePicture& ours, OpenCvPicture& reference)
{
    auto drawOurs = [&] {
        for (int i = 0; i < kBatch; ++i) {
            ours.m_profile.m_iZoom = zoom;
            ours.m_profile.m_iCentre = kPixels / 2;
            ours.Redraw();
        }
        // Qt takes x before y and OpenCV row before column, so both sides read the blue byte of
        // the same centre pixel, once per batch.
        g_sink = g_sink + static_cast<int>(ours.CachedImage()->pixel(kWidth / 2, kHeight / 2) & 0xFF);
    };
    auto drawReference = [&] {
        for (int i = 0; i < kBatch; ++i)
            reference.Draw(zoom, kPixels / 2);
        g_sink = g_sink + reference.Mat().at<cv::Vec3b>(kHeight / 2, kWidth / 2)[0];
    };
    // One untimed batch a side, so that first-use costs stay out of the rounds.
    drawOurs();
    drawReference();
    std::vector<double> ratios;
    double best = 1e30, bestRef = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, drawOurs, drawReference);
        ratios.push_back(a / b);
        best = std::min(best, a);
        bestRef = std::min(bestRef, b);
    }
    std::sort(ratios.begin(), ratios.end());
    // main passes at least 3 rounds, which keeps the quartile indices in range: n = 3 gives 0, 1
    // and 2, n = 21 gives 5, 10 and 15.
    const size_t n = ratios.size();
    std::printf("zoom %-3d ours / OpenCV median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f)  redraws/s best %.0f vs %.0f\n",
                zoom, ratios[n / 2], ratios[n / 4], ratios[3 * n / 4], ratios.front(), ratios.back(), kBatch / best,
                kBatch / bestRef);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt gets arguments of its own, so it never sees the rounds. QApplication keeps references to
    // them, so they must live as long as it does.
    int qtArgc = 1;
    char name[] = "qln_bench_optotune_profile";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    cv::setNumThreads(1);

    Line3 line;
    // The fixed seed gives the same curves in every run.
    std::mt19937 random(11);
    // Each curve steps by 40 every 2700 pixels with noise of -15 to 14 on top: channel 0 runs from
    // 165 to 194 at first, then from 205 to 234. Channel 1 steps the opposite way to channels 0
    // and 2.
    for (int c = 0; c < 3; ++c) {
        line.channel[c].resize(kPixels);
        for (int p = 0; p < kPixels; ++p)
            line.channel[c][static_cast<size_t>(p)] =
                static_cast<uint8_t>(std::clamp(180 + 40 * ((p / 2700 + c) % 2) + static_cast<int>(random() % 30) - 15, 0, 255));
    }
    line.classes.assign(kPixels, 0);
    // One run of 300 pixels in every 2100 is classified, with the code going up from run to run:
    // 900 to 1199 get 1, 3000 to 3299 get 2. Ten runs fit, so after 7 the codes start again at 1.
    for (int p = 0; p < kPixels; ++p)
        if ((p / 300) % 7 == 3)
            line.classes[static_cast<size_t>(p)] = static_cast<uint8_t>(1 + (p / 2100) % 7);

    ProfilePicture ours(line);
    // One pixel more each way than the profile's area, the same size as the OpenCV picture.
    ours.resize(kWidth + 1, kHeight + 1);
    ours.InitControl();
    OpenCvPicture reference(line);
    for (int zoom : {1, 8, 64})
        Compare(zoom, rounds, ours, reference);
    // The sum starts at 0 and only grows, so the exit code is 0. A ratio above the goal is printed
    // but does not change it.
    return g_sink == -1 ? 1 : 0;
}
