// CAutoStitch::WriteBitmap and CAutoStitch::ReadBitmap of a 38 x 4 inch
// colour picture at 600 dpi (22 800 x 2 400 pixels, 164 MB) against
// cv::imwrite and cv::imread of the same picture as a .bmp file, in the same
// folder, one thread on both sides. OpenCV starts from (and reads into) its
// own BGR matrix; ours from the picture's RGB buffer, so the byte swap is on
// our side of the timing. Each round times the two back to back, alternating
// which goes first; the figure is the median of the per-round speed ratios
// (OpenCV's time / ours; goal: at least 1.0) with their spread.
//
// Options: --rounds=N (default 9), --folder=PATH (default a fresh folder
// below /tmp, removed at the end).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>
#include <vector>

#include "colourstitchlens/AutoStitch.h"
#include "paired_timing.h"

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 38 * kDpi;
constexpr int kHeight = 4 * kDpi;

struct Spread {
    double median = 0, min = 0, max = 0;
    size_t n = 0;
};
Spread SpreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.n = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

void Report(const char* name, const std::vector<double>& ratios, const std::vector<double>& ours,
            const std::vector<double>& ref)
{
    const Spread r = SpreadOf(ratios);
    const Spread a = SpreadOf(ours);
    const Spread b = SpreadOf(ref);
    std::printf("%-34s speed ratio %.2f (min %.2f, max %.2f, %zu rounds; goal: at least 1.00)"
                "  median %.0f vs %.0f ms\n",
                name, r.median, r.min, r.max, r.n, a.median * 1e3, b.median * 1e3);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0)
            rounds = std::atoi(a.c_str() + 9);
        else if (a.rfind("--folder=", 0) == 0)
            folder = a.substr(9);
    }
    bool made = false;
    if (folder.empty()) {
        char pattern[] = "/tmp/qln-bench-bitmap.XXXXXX";
        if (!mkdtemp(pattern)) {
            std::fprintf(stderr, "no folder\n");
            return 1;
        }
        folder = pattern;
        made = true;
    }
    if (rounds < 1)
        rounds = 1;
    cv::setNumThreads(1);

    // A picture with structure (a colour ramp with noise), not a flat field.
    CAutoStitch as;
    CPicture& pic = as.m_Pic;
    if (!pic.CreateFilled(kDpi, kWidth, kHeight, PIC_RGB, 0, 0, 0)) {
        std::fprintf(stderr, "no picture\n");
        return 1;
    }
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = pic.m_Buffer + static_cast<size_t>(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x) {
            const unsigned n = rng() & 15;
            row[3 * x] = static_cast<uint8_t>((x / 90 + n) & 255);
            row[3 * x + 1] = static_cast<uint8_t>((y / 10 + n) & 255);
            row[3 * x + 2] = static_cast<uint8_t>((x + y) / 180 + n);
        }
    }
    cv::Mat bgr(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* in = pic.m_Buffer + static_cast<size_t>(y) * kWidth * 3;
        uint8_t* out = bgr.ptr<uint8_t>(y);
        for (int x = 0; x < kWidth; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    const std::string ours = folder + "/ours.bmp";
    const std::string theirs = folder + "/opencv.bmp";
    std::printf("colour picture %d x %d (%d dpi, %.0f MB) in %s\n", kWidth, kHeight, kDpi,
                kWidth * 3.0 * kHeight / 1e6, folder.c_str());

    // The same file both ways: each reader reads the other's file too.
    bool ok = as.WriteBitmap(ours.c_str()) && cv::imwrite(theirs, bgr);
    if (ok) {
        const cv::Mat back = cv::imread(ours, cv::IMREAD_COLOR);
        ok = !back.empty() && cv::norm(back, bgr, cv::NORM_INF) == 0;
        CAutoStitch reader;
        reader.m_Pic.m_PicData = PIC_RGB;
        ok = ok && reader.ReadBitmap(theirs.c_str()) && reader.m_Pic.m_iWidth == kWidth &&
             reader.m_Pic.m_iHeight == kHeight &&
             std::memcmp(reader.m_Pic.m_Buffer, pic.m_Buffer, static_cast<size_t>(kWidth) * kHeight * 3) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "the two files differ or could not be written\n");
        if (made)
            std::filesystem::remove_all(folder);
        return 1;
    }

    std::vector<double> ratios, a, b;
    bool writes = true;
    for (int r = 0; r < rounds; ++r) {
        const auto [t, u] = qlnbench::TimePair(
            r, [&] { writes = as.WriteBitmap(ours.c_str()) && writes; },
            [&] { writes = cv::imwrite(theirs, bgr) && writes; });
        ratios.push_back(u / t);
        a.push_back(t);
        b.push_back(u);
    }
    Report("WriteBitmap vs cv::imwrite", ratios, a, b);

    ratios.clear();
    a.clear();
    b.clear();
    CAutoStitch reader;
    reader.m_Pic.m_PicData = PIC_RGB;
    cv::Mat read;
    bool reads = true;
    for (int r = 0; r < rounds; ++r) {
        const auto [t, u] = qlnbench::TimePair(
            r, [&] { reads = reader.ReadBitmap(ours.c_str()) && reads; },
            [&] {
                read = cv::imread(ours, cv::IMREAD_COLOR);
                reads = !read.empty() && reads;
            });
        ratios.push_back(u / t);
        a.push_back(t);
        b.push_back(u);
    }
    Report("ReadBitmap vs cv::imread", ratios, a, b);
    if (made)
        std::filesystem::remove_all(folder);
    if (!writes || !reads) {
        std::fprintf(stderr, "a write or read failed during the rounds\n");
        return 1;
    }
    return 0;
}
