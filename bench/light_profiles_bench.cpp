// The light-profile mathematics of the basic calibration over a full-size
// strip of the cis-full preset (RGB, every camera side by side, 200 lines of
// the sheet's white area rendered by the optical model), each against a
// plain or library peer on the same bytes, one thread. Each round times the
// two back to back, alternating which goes first; the median of the paired
// ratios (ours / peer) is printed with its goal:
//   - the white and black scratch removals against a plain row-wise
//     accumulation of the 256 x n column histograms (goal <= 1.2), and
//     against cv::calcHist per column (reported);
//   - SumColumns against cv::reduce (REDUCE_SUM, CV_32S) (goal <= 1.0);
//   - DustReduction_AddBuffer against memcpy of the same bytes (goal <= 3.0);
//   - the straight-line fits of the combined black profile against the
//     straightforward per-element loop (the same values; goal: the loop takes
//     at least 10 x as long, i.e. ratio <= 0.1).
// Arguments: the number of rounds (default 11) and a part of the names of the
// measurements to run (default: all).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/BlackProfileFit.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "white_strip.h"

using namespace qlnemu;

namespace {

constexpr int kLines = 200;
volatile int64_t g_sink = 0;

class BenchScanner : public CScanner {
public:
    int cameras = 1;
    int GetCameraCount() override { return cameras; }
    int GetScannerType() override { return 2; }
    int GetScannerFamily() override { return 17; }
};

// The part of a name the measurements run for (empty: all of them).
std::string g_only;

void Report(const char* name, int rounds, const std::function<void()>& ours, const std::function<void()>& peer,
            const char* goal, const std::function<void()>& reset = {})
{
    if (!g_only.empty() && std::string(name).find(g_only) == std::string::npos)
        return;
    std::vector<double> ratios;
    double best = 1e30, bestPeer = 1e30;
    for (int r = 0; r < rounds; ++r) {
        if (reset)
            reset();
        const auto [a, b] = qlnbench::TimePair(r, ours, peer);
        ratios.push_back(a / b);
        best = std::min(best, a);
        bestPeer = std::min(bestPeer, b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-58s ratio median %.3f (q1 %.3f, q3 %.3f)  best %.2f vs %.2f ms  goal %s\n", name,
                ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4], best * 1e3,
                bestPeer * 1e3, goal);
}

// The fit of the Part element by element: every window summed afresh.
void StraightforwardFits(const int32_t* profile, int64_t f, int64_t l, int ch, int64_t W, int64_t M, int32_t* fitted)
{
    double meanX[3] = {}, meanY[3] = {};
    for (int s = 0; s < ch; ++s) {
        double sy = 0, sx = 0;
        int64_t n = 0;
        for (int64_t e = f; e <= l; ++e)
            if (e % ch == s && profile[e] > 0) {
                sy += profile[e];
                sx += static_cast<double>(e / ch);
                ++n;
            }
        meanY[s] = sy / static_cast<double>(n);
        meanX[s] = sx / static_cast<double>(n);
    }
    for (int64_t q = f; q <= l;) {
        for (int s = 0; s < ch && q <= l; ++s, ++q) {
            int64_t w = W;
            if (q - f < W)
                w = std::max(q - f, M);
            if (l - q < W)
                w = std::max(l - q, M);
            const int64_t h = w / 2;
            int64_t start = std::max(f, q - h);
            start += s - start % ch;
            while (start < f)
                start += ch;
            int64_t end = std::min(q + h, l);
            auto sums = [&](int64_t from, int64_t to, int64_t& n, double& sxy, double& sxx) {
                n = 0;
                sxy = sxx = 0;
                for (int64_t e = from; e < to; e += ch) {
                    const int32_t v = profile[e];
                    if (v <= 0)
                        continue;
                    const double x = static_cast<double>(e / ch) - meanX[s];
                    ++n;
                    sxy += (v - meanY[s]) * x;
                    sxx += x * x;
                }
            };
            int64_t n;
            double sxy, sxx;
            sums(start, end, n, sxy, sxx);
            const int64_t minPoints = (end - start) / ch / 4;
            while (n < minPoints && end - start < W) {
                bool moved = false;
                if (end < l) {
                    end = std::min(end + ch, l + 1);
                    moved = true;
                }
                if (f < start) {
                    start -= ch;
                    moved = true;
                }
                if (!moved)
                    break;
                sums(start, end, n, sxy, sxx);
            }
            double value = meanY[s];
            if (sxx > 0.0)
                value = meanY[s] - (sxy / sxx) * meanX[s] + static_cast<double>(q / ch) * (sxy / sxx);
            fitted[q] = static_cast<int32_t>(value);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    if (argc > 2)
        g_only = argv[2];
    cv::setNumThreads(1);
    log_InitDisable();

    const qlnbench::WhiteStrip sheetStrip("cis-full");
    const optics::OpticsConfig& config = sheetStrip.config;
    const optics::COpticalModel& model = *sheetStrip.model;
    const size_t bytes = sheetStrip.lineBytes;
    const int width = static_cast<int>(bytes / 3);

    BenchScanner scanner;
    scanner.cameras = config.cameras;
    CPCAidedBasicCalibration cal(nullptr, 0);
    cal.m_ptrScanner = &scanner;
    qln::worker::CalibrateBasicParameters taskSettings;
    cal.m_ptrSettings = &taskSettings;
    cal.m_iAreaBufferLength = width;

    CPicture strip;
    if (!strip.CreateFilled(config.opticalDpi, width, kLines, PIC_RGB, 0, 0, 0))
        return 1;
    sheetStrip.Render(kLines, strip.m_Buffer);
    for (int c = 0; c < config.cameras; ++c)
        strip.m_BiC[c] = 3 * model.PixelCount(c, config.opticalDpi);
    std::printf("cis-full strip: %d pixels x %d lines, RGB (%zu bytes)\n", width, kLines, bytes * kLines);
    CPicture work;
    work.Copy(strip);
    auto restore = [&] { std::memcpy(work.m_Buffer, strip.m_Buffer, bytes * kLines); };

    // Column histograms.
    const size_t n = bytes;
    std::vector<uint32_t> table(256 * n);
    auto plainHistograms = [&] {
        std::fill(table.begin(), table.end(), 0u);
        for (int y = 0; y < kLines; ++y) {
            const uint8_t* line = strip.m_Buffer + y * n;
            for (size_t e = 0; e < n; ++e)
                ++table[line[e] * n + e];
        }
        g_sink = g_sink + table[n / 2];
    };
    auto white = [&] { cal.WhiteLightProfileScanRemoveScratches(work, 10); };
    auto black = [&] { cal.BlackLightProfileScanRemoveScratches(work); };
    Report("WhiteLightProfileScanRemoveScratches vs 256 x n table", rounds, white, plainHistograms, "<= 1.2", restore);
    Report("BlackLightProfileScanRemoveScratches vs 256 x n table", rounds, black, plainHistograms, "<= 1.2", restore);
    const cv::Mat view(kLines, static_cast<int>(n), CV_8U, strip.m_Buffer);
    auto calcHistPerColumn = [&] {
        const int channels[] = {0};
        const int size[] = {256};
        const float range[] = {0, 256};
        const float* ranges[] = {range};
        cv::Mat hist;
        for (int e = 0; e < static_cast<int>(n); ++e) {
            const cv::Mat column = view.col(e);
            cv::calcHist(&column, 1, channels, cv::Mat(), hist, 1, size, ranges);
        }
        g_sink = g_sink + static_cast<int64_t>(hist.at<float>(128));
    };
    Report("WhiteLightProfileScanRemoveScratches vs cv::calcHist/column", std::max(3, rounds / 3), white,
           calcHistPerColumn, "report", restore);

    // Column sums.
    std::vector<int32_t> sums(n);
    int32_t lineCount = 0;
    cv::Mat reduced;
    auto ourSums = [&] {
        cal.SumColumns(strip, sums.data(), &lineCount);
        g_sink = g_sink + sums[n / 3];
    };
    auto reduceSums = [&] {
        cv::reduce(view, reduced, 0, cv::REDUCE_SUM, CV_32S);
        g_sink = g_sink + reduced.at<int32_t>(0, static_cast<int>(n / 3));
    };
    ourSums();
    reduceSums();
    for (size_t e = 0; e < n; ++e)
        if (sums[e] != reduced.at<int32_t>(0, static_cast<int>(e))) {
            std::printf("SumColumns and cv::reduce disagree at %zu\n", e);
            return 1;
        }
    Report("SumColumns vs cv::reduce (REDUCE_SUM, CV_32S)", rounds, ourSums, reduceSums, "<= 1.0");

    // Dust reduction: twelve sub-CIS per camera.
    cal.m_Pic.Copy(strip);
    cal.m_iSubCisCount = 12;
    cal.m_SubCisPixels.assign(static_cast<size_t>(12 * config.cameras), 0);
    for (int c = 0; c < config.cameras; ++c) {
        const int pixels = model.PixelCount(c, config.opticalDpi);
        for (int s = 0; s < 12; ++s)
            cal.m_SubCisPixels[static_cast<size_t>(12 * c + s)] =
                static_cast<uint16_t>(pixels / 12 + (s == 11 ? pixels % 12 : 0));
    }
    std::vector<int32_t> dust(n, 0);
    std::vector<uint8_t> copy(bytes * kLines);
    auto ourDust = [&] {
        cal.DustReduction_AddBuffer(dust.data());
        g_sink = g_sink + dust[n / 2];
    };
    auto plainCopy = [&] {
        std::memcpy(copy.data(), strip.m_Buffer, copy.size());
        g_sink = g_sink + copy[copy.size() / 2];
    };
    // The best form the processor has is the one the calibration uses and
    // the one with the goal; the others are reported.
    const struct {
        int form;
        const char* name;
    } forms[] = {{3, "DustReduction_AddBuffer (AVX2) vs memcpy"},
                 {2, "DustReduction_AddBuffer (SSE4.1) vs memcpy"},
                 {1, "DustReduction_AddBuffer (SSE2) vs memcpy"},
                 {0, "DustReduction_AddBuffer (plain) vs memcpy"}};
    bool best = true;
    for (const auto& f : forms) {
        if (!SetDustReductionForm(f.form))
            continue;
        Report(f.name, rounds, ourDust, plainCopy, best ? "<= 3.0" : "report");
        best = false;
    }
    SetDustReductionSimd(true);

    // Straight-line fits of a black profile (hundredths of a level, a few
    // missing values) over each camera.
    std::vector<int32_t> profile(n);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (size_t e = 0; e < n; ++e)
        profile[e] = (e % 97 == 5) ? -1 : static_cast<int32_t>(800 + 0.002 * static_cast<double>(e) + noise(random));
    const int64_t W = static_cast<int64_t>(3 * 1.0 * config.opticalDpi);
    const int64_t M = config.opticalDpi > 600 ? (32LL * 3 * config.opticalDpi) / 600 : 96;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int64_t before = 0;
    for (int c = 0; c < config.cameras; ++c) {
        const int64_t length = 3LL * model.PixelCount(c, config.opticalDpi);
        ranges.push_back({before, before + length - 1});
        before += length;
    }
    std::vector<int32_t> fittedOurs(n), fittedLoop(n);
    auto ourFits = [&] {
        for (size_t c = 0; c < ranges.size(); ++c)
            basiccal::FitBlackProfileCamera(profile.data(), ranges[c].first, ranges[c].second, 3, W, M,
                                            static_cast<int>(c), fittedOurs.data(), nullptr);
    };
    auto loopFits = [&] {
        for (const auto& r : ranges)
            StraightforwardFits(profile.data(), r.first, r.second, 3, W, M, fittedLoop.data());
    };
    ourFits();
    loopFits();
    size_t differ = 0;
    for (size_t e = 0; e < n; ++e)
        differ += fittedOurs[e] != fittedLoop[e];
    std::printf("fits: %zu of %zu values differ from the straightforward loop\n", differ, n);
    Report("CalcCombinedLightProfile fits vs straightforward loop", std::max(3, rounds / 4), ourFits, loopFits,
           "<= 0.1");
    return 0;
}
