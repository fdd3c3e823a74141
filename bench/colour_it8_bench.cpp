// The colour arithmetic and the IT8 chart finder against Little CMS and
// OpenCV doing the same work on the same data:
//   - DeltaE2000 against cmsCIE2000DeltaE over the same 10^6 pairs;
//   - RgbToLab against the same matrix followed by cmsXYZ2Lab over the same
//     10^6 colours;
//   - SearchThreshold on a 300 dpi chart picture (2400 x 2100, RGB) that is
//     found only after 20 failed attempts, against the same probes (the
//     boxes the search asked for, in its order) computed from one
//     cv::integral image, each the truncated 8-bit mean and 255 outside;
//   - MeasureAllPatches against cv::mean with cv::inRange masks (and
//     cv::meanStdDev for the deviations) over the same 288 boxes.
// Each round times ours and the reference back to back in alternating
// order; the run prints the median of the paired ratios (reference time /
// our time: above 1 ours is faster) with the lowest and highest ratio.
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "emulator/it8_chart.h"
#include "paired_timing.h"
#include "pictures/Picture.h"

namespace {

// An odd count makes ratios[21 / 2], the element at index 10 after sorting, a true median with ten
// rounds on either side.
constexpr int kRounds = 21;
constexpr int kPairs = 1000000;

// Each timed body stores a result here. The volatile write is observable, so the optimiser can't
// discard the work that result depends on.
volatile double g_sink;

// Takes the ratios by value, so the sort leaves the caller's vector alone. The vector must not be
// empty, because the median, front and back are read unconditionally.
void Print(const char* name, const char* refName, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-26s vs %-40s ratio median %.2f  (min %.2f, max %.2f)\n", name, refName, ratios[ratios.size() / 2],
                ratios.front(), ratios.back());
}

// Runs each side once untimed to warm caches and buffers, then times kRounds pairs. The optional
// between step restores state outside the timing. In the rounds it runs once ahead of the pair,
// not between its two halves, so neither side may depend on data the other one changes.
void Report(const char* name, const char* refName, const std::function<void()>& ours, const std::function<void()>& ref,
            const std::function<void()>& between = nullptr)
{
    if (between)
        between();
    ours();
    if (between)
        between();
    ref();
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        if (between)
            between();
        const auto [a, b] = qlnbench::TimePair(r, ours, ref);
        // Reference over ours: 3 ms against 2 ms gives 1.5.
        ratios.push_back(b / a);
    }
    Print(name, refName, ratios);
}

void DeltaE()
{
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> L(0, 100), ab(-128, 128);
    std::vector<cmsCIELab> a(kPairs), b(kPairs);
    for (int i = 0; i < kPairs; ++i) {
        // Braced initialisers are evaluated left to right, so the draws go to L, a and b in a
        // fixed order and the seed gives the same pairs on every run with the same library.
        a[static_cast<size_t>(i)] = {L(rng), ab(rng), ab(rng)};
        b[static_cast<size_t>(i)] = {L(rng), ab(rng), ab(rng)};
    }
    Report("DeltaE2000", "cmsCIE2000DeltaE",
           [&] {
               // Summing makes every call count towards the stored result. DeltaE2000 gets a
               // pointer to L and reads the colour as consecutive doubles, which fits because
               // cmsCIELab holds L, a and b in that order.
               double s = 0;
               for (int i = 0; i < kPairs; ++i)
                   s += DeltaE2000(&a[static_cast<size_t>(i)].L, &b[static_cast<size_t>(i)].L);
               g_sink = s;
           },
           [&] {
               double s = 0;
               for (int i = 0; i < kPairs; ++i)
                   s += cmsCIE2000DeltaE(&a[static_cast<size_t>(i)], &b[static_cast<size_t>(i)], 1, 1, 1);
               g_sink = s;
           });
}

void RgbLab()
{
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> v(0, 255);
    std::vector<double> rgb(3 * static_cast<size_t>(kPairs)), out(3 * static_cast<size_t>(kPairs));
    for (double& x : rgb)
        x = v(rng);
    const ColourSpaceSet& s = ColourSpaceOf(kColourSpaceSrgb);
    // The white point comes from the same set as the matrix. Passing it explicitly matters, since
    // Little CMS falls back to D50 when given a null white point.
    const cmsCIEXYZ white{s.white[0], s.white[1], s.white[2]};
    Report("RgbToLab", "matrix + cmsXYZ2Lab",
           [&] {
               for (size_t i = 0; i < static_cast<size_t>(kPairs); ++i)
                   RgbToLab(&rgb[3 * i], &out[3 * i], 255.0, kColourSpaceSrgb, false);
               g_sink = out[7];
           },
           [&] {
               for (size_t i = 0; i < static_cast<size_t>(kPairs); ++i) {
                   const double* p = &rgb[3 * i];
                   double c[3];
                   // Caps each channel at 255 and brings it to 0..1, so 51 becomes 0.2. The values
                   // go into the matrix linearly, with no tone curve applied.
                   for (int k = 0; k < 3; ++k)
                       c[k] = std::min(p[k] * 255.0 / 255.0, 255.0) / 255.0;
                   const cmsCIEXYZ xyz{s.toXyz[0][0] * c[0] + s.toXyz[0][1] * c[1] + s.toXyz[0][2] * c[2],
                                       s.toXyz[1][0] * c[0] + s.toXyz[1][1] * c[1] + s.toXyz[1][2] * c[2],
                                       s.toXyz[2][0] * c[0] + s.toXyz[2][1] * c[1] + s.toXyz[2][2] * c[2]};
                   cmsCIELab lab;
                   cmsXYZ2Lab(&white, &lab, &xyz);
                   out[3 * i] = lab.L;
                   out[3 * i + 1] = lab.a;
                   out[3 * i + 2] = lab.b;
               }
               g_sink = out[7];
           });
}

// Renders the chart and fills the picture's fields by hand. The 8 x 7 inch window at 300 dpi gives
// 2400 x 2100 pixels, hence 7200 bytes per row without padding and 15,120,000 bytes in all. On a
// failed rendering the picture is left untouched.
bool ChartPicture(CPicture& pic)
{
    namespace optics = qlnemu::optics;
    optics::IT8ChartPlacement p;
    p.centreX = 4.0;
    p.centreY = 4.3;
    p.skewDegrees = 0.2;
    optics::SheetOptions options;
    options.it8 = std::make_shared<optics::IT8ChartPlacement>(p);
    const auto sheet = optics::CSheet::MakeIT8Chart(12.0, options);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!optics::RenderSheetWindow(*sheet, 0.0, 1.0, 8.0, 7.0, 300, rgb, w, h))
        return false;
    pic.Alloc(static_cast<int64_t>(rgb.size()));
    std::memcpy(pic.m_Buffer, rgb.data(), rgb.size());
    pic.m_iWidth = w;
    pic.m_iWidth3 = 3 * w;
    pic.m_iHeight = h;
    pic.m_iResolution = 300;
    pic.m_PicData = PIC_RGB;
    pic.m_iReceived = static_cast<int32_t>(rgb.size());
    return true;
}

// Learns the threshold on the plain chart, draws a strip derived from it, records the boxes one
// search probes, then times the search against those same boxes.
void Search(const CPicture& chart)
{
    // A gray strip at the left edge fails the attempts until the threshold
    // is 10 below the one of the dark band: 20 failed attempts, then found.
    CPicture clean;
    clean.Copy(chart);
    CFindIT8 probe;
    probe.m_ptrPic = &clean;
    probe.FindWithThreshold(nullptr, 0);
    const int strip = probe.m_THR - 10;
    // The trial run had a writable pointer to this picture, so it is copied afresh before the
    // strip is drawn.
    clean.Copy(chart);
    for (int y = 0; y < clean.m_iHeight; ++y)
        for (int x = 0; x < 20; ++x)
            clean.SetPixel(x, y, static_cast<uint8_t>(strip), static_cast<uint8_t>(strip), static_cast<uint8_t>(strip));
    // The searches run on this copy, while clean stays the master from which it is restored before
    // every round. The reference reads clean directly, so it doesn't matter what a search leaves
    // in work.
    CPicture work;
    work.Copy(clean);
    std::vector<IT8ProbeBox> boxes;
    {
        // Only this untimed run has the probe log attached, which keeps the cost of recording out
        // of the timed searches.
        CFindIT8 f;
        f.m_ptrPic = &work;
        f.m_pProbeLog = &boxes;
        // 21 attempts means 20 failures and one success. With another count the workload would not
        // be the intended one, so nothing is timed.
        if (!f.SearchThreshold(nullptr) || f.AttemptCount() != 21) {
            std::printf("SearchThreshold: the chart was not found after 20 failed attempts\n");
            return;
        }
    }
    const cv::Mat image(clean.m_iHeight, clean.m_iWidth, CV_8UC3, clean.m_Buffer);
    std::vector<int> results(boxes.size());
    const size_t bytes = static_cast<size_t>(clean.m_iReceived);
    Report("SearchThreshold", "the same probes on one cv::integral",
           [&] {
               CFindIT8 f;
               f.m_ptrPic = &work;
               g_sink = f.SearchThreshold(nullptr);
           },
           [&] {
               cv::Mat sum;
               // The 32-bit sums can't overflow here: 2400 x 2100 x 255 is 1,285,200,000, below
               // 2,147,483,647.
               cv::integral(image, sum, CV_32S);
               const int W = image.cols, H = image.rows;
               for (size_t i = 0; i < boxes.size(); ++i) {
                   const IT8ProbeBox& b = boxes[i];
                   // Empty or overhanging boxes are answered before the division and the lookups.
                   // A box ending exactly at W or H is valid, because the integral image has one
                   // extra row and column.
                   if (b.w < 1 || b.h < 1 || b.x < 0 || b.y < 0 || b.x + b.w > W || b.y + b.h > H) {
                       results[i] = 255;
                       continue;
                   }
                   const int x0 = static_cast<int>(b.x), y0 = static_cast<int>(b.y);
                   const int x1 = static_cast<int>(b.x + b.w), y1 = static_cast<int>(b.y + b.h);
                   // Four corners give the box sum with exclusive far edges: x = 10 and w = 5 use
                   // columns 10 and 15 and cover pixels 10 to 14.
                   const cv::Vec3i s = sum.at<cv::Vec3i>(y1, x1) - sum.at<cv::Vec3i>(y0, x1) - sum.at<cv::Vec3i>(y1, x0) +
                                       sum.at<cv::Vec3i>(y0, x0);
                   const double n = static_cast<double>(b.w * b.h);
                   // Truncated only once, at the end: channel means of 100, 101 and 101 average
                   // 100.67 and give 100.
                   results[i] = static_cast<int>((s[0] / n + s[1] / n + s[2] / n) / 3.0);
               }
               g_sink = results.back();
           },
           [&] { std::memcpy(work.m_Buffer, clean.m_Buffer, bytes); });
    std::printf("  (%zu probes per search)\n", boxes.size());
}

// Finds the chart once, untimed, and derives the reference's boxes from the geometry left in the
// finder, which then serves all the timed measurements.
void Measure(const CPicture& chart)
{
    CPicture work;
    work.Copy(chart);
    CFindIT8 f;
    f.m_ptrPic = &work;
    if (!f.SearchThreshold(nullptr)) {
        std::printf("MeasureAllPatches: no chart\n");
        return;
    }
    // Brings back the unsearched pixels. This has to come before the cv::Mat below, which wraps
    // the raw buffer without owning it.
    work.Copy(chart);
    const cv::Mat image(work.m_iHeight, work.m_iWidth, CV_8UC3, work.m_Buffer);
    // Half extents are a quarter of the summed steps, so a box spans about half a cell. Steps of
    // (40, 0) and (0, 40) give hw = 10 and hh = 10, a box of 21 x 21, and hh14 = 30, so gray boxes
    // are 61 high.
    const int hw = static_cast<int>((f.m_dColStep.x + f.m_dRowStep.x) * 0.25);
    const int hh = static_cast<int>((f.m_dColStep.y + f.m_dRowStep.y) * 0.25);
    const int hh14 = static_cast<int>((f.m_dColStep.y + f.m_dRowStep.y) * 3 * 0.25);
    std::vector<cv::Rect> boxes;
    for (int k = 0; k < kIT8Patches; ++k) {
        const bool gray = k >= kIT8GrayFirst;
        // Colour patches lie 22 to a row with indices starting at 1, so k = 45 reads [3][2]. Gray
        // patches read row 14 from index 0.
        const IT8Point c = gray ? f.m_ptCellCenter[14][k - kIT8GrayFirst] : f.m_ptCellCenter[k / 22 + 1][k % 22 + 1];
        const int h = gray ? hh14 : hh;
        boxes.emplace_back(c.x - hw, c.y - h, 2 * hw + 1, 2 * h + 1);
    }
    std::vector<double> values(3 * boxes.size()), deviations(3 * boxes.size());
    // The mark points are emptied before each round, so none carry over from earlier ones.
    Report("MeasureAllPatches", "cv::mean + cv::inRange masks",
           [&] {
               f.MeasureAllPatches(nullptr);
               g_sink = f.m_dMeasuredRGB[100][1];
           },
           [&] {
               cv::Mat channel, mask;
               for (size_t k = 0; k < boxes.size(); ++k) {
                   const cv::Mat box = image(boxes[k]);
                   cv::Scalar mean, dev;
                   // The deviation covers the whole box, while the mean is taken again below from
                   // only the pixels near this first mean.
                   cv::meanStdDev(box, mean, dev);
                   for (int c = 0; c < 3; ++c) {
                       cv::extractChannel(box, channel, c);
                       // |v - mean| < 10 for whole values v
                       const double lo = std::floor(mean[c] - 10) + 1, hi = std::ceil(mean[c] + 10) - 1;
                       // inRange includes both bounds, hence the shift by one: a mean of 100 keeps
                       // 91 to 109, and 100.4 keeps 91 to 110.
                       cv::inRange(channel, lo, hi, mask);
                       values[3 * k + static_cast<size_t>(c)] = cv::mean(channel, mask)[0];
                       deviations[3 * k + static_cast<size_t>(c)] = dev[c];
                   }
               }
               g_sink = values[300];
           },
           [&] { f.m_vMarkPoints.clear(); });
}

}  // namespace

int main()
{
    // Logging is switched off before any finder runs, so log output can't enter the timings.
    log_InitDisable();
    DeltaE();
    RgbLab();
    CPicture chart;
    if (!ChartPicture(chart)) {
        std::printf("no chart picture\n");
        return 1;
    }
    // Both chart benchmarks take the picture as const and work on copies, so the second starts
    // from the same pixels as the first.
    Search(chart);
    Measure(chart);
    return 0;
}
