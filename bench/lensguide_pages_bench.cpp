// The wizard page's blended items against OpenCV doing the same work on the
// same region, one thread, in alternating pairs (median of the paired
// ratios): CBlend::Draw of a 300 x 200 photograph with a colour key onto an
// 800 x 800 page (OpenCV: cv::compare for the key mask, cv::multiply with
// scale 1/255, copyTo with the mask), and CReliefArea::DrawArea over
// 578 x 500 pixels (OpenCV: cv::resize of the frame bitmap with nearest
// neighbour and the same relief arithmetic in a cv::Mat loop). Then how many
// compositions of the items of the fine scan-width page fit in the 50 ms of
// the blink timer.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "lensguide/BlendItems.h"
#include "lensguide/DibBuffer.h"
#include "paired_timing.h"

using namespace qln::lensguide;

namespace {

// A 24-bit bitmap file of w x h with a keyed border and a photograph-like
// gradient inside.
std::string WriteBmp(const std::filesystem::path& folder, const std::string& name, int w, int h, uint8_t key)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b(54 + static_cast<std::size_t>(stride) * h, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1, b[28] = 24;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + static_cast<std::size_t>(r) * stride + x * 3];
            const bool border = x < 4 || r < 4 || x >= w - 4 || r >= h - 4 || (x + r) % 7 == 0;
            p[0] = border ? key : static_cast<uint8_t>(x * 255 / w);
            p[1] = border ? key : static_cast<uint8_t>(r * 255 / h);
            p[2] = border ? key : static_cast<uint8_t>((x + r) & 0xFF);
        }
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

struct Ratios {
    std::vector<double> values;
    void Print(const char* what)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        std::printf("%-28s ours / OpenCV median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f, %zu rounds)\n", what,
                    values[n / 2], values[n / 4], values[3 * n / 4], values.front(), values.back(), n);
    }
};

uint8_t Relief(int s, int t, int k)
{
    const double f = (s - k) * 2.0 / 255.0;
    const int r = f < 0 ? t + static_cast<int>(t * f) : t + static_cast<int>((255 - t) * f);
    return static_cast<uint8_t>(std::clamp(r, 0, 255));
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(4, std::atoi(argv[1])) : 200;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lensguide_pages_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    CDibBuffer page(800, 800, 180);
    const int W = page.Width(), H = page.Height();
    // The page as OpenCV sees it: the same bytes, bottom-up rows.
    cv::Mat pageMat(H, W, CV_8UC3, page.Bits(), static_cast<std::size_t>(page.Stride()));

    // --- CBlend::Draw -------------------------------------------------------
    CBlend blend;
    blend.SetFileName(WriteBmp(folder, "photo.bmp", 300, 200, 255));
    blend.SetCentre(400, 400);
    blend.Draw(page.Bits(), W, H);  // loads the picture
    // The same picture for OpenCV, already in page order and blue-green-red.
    cv::Mat photo(200, 300, CV_8UC3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint8_t* s = blend.Pixel(x, 200 - 1 - y);
            // Memory row H - (300 + y) is region row 199 - y.
            photo.at<cv::Vec3b>(199 - y, x) = {s[2], s[1], s[0]};
        }
    const cv::Scalar key(blend.Key()[2], blend.Key()[1], blend.Key()[0]);
    // Page rows 300..499 live in memory rows H - 499 .. H - 300.
    cv::Mat region = pageMat(cv::Rect(250, H - 499, 300, 200));
    cv::Mat differs, mask, product;
    Ratios blendRatios;
    for (int r = 0; r < rounds; ++r) {
        const auto [ours, ref] = qlnbench::TimePair(
            r, [&] { blend.Draw(page.Bits(), W, H); },
            [&] {
                cv::compare(photo, key, differs, cv::CMP_NE);
                cv::reduce(differs.reshape(1, photo.rows * photo.cols), mask, 1, cv::REDUCE_MAX);
                mask = mask.reshape(1, photo.rows);
                cv::multiply(photo, region, product, 1.0 / 255.0);
                product.copyTo(region, mask);
            });
        blendRatios.values.push_back(ours / ref);
    }

    // --- CReliefArea::DrawArea ----------------------------------------------
    CReliefArea area;
    area.m_Bmp.SetFileName(WriteBmp(folder, "field.bmp", 40, 40, 127));
    area.SetRect(100, 150, 577, 499);  // 578 x 500
    area.DrawArea(page.Bits(), W, H);
    cv::Mat frame(40, 40, CV_8UC3);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t* s = area.m_Bmp.Pixel(x, 40 - 1 - y);
            frame.at<cv::Vec3b>(39 - y, x) = {s[2], s[1], s[0]};
        }
    const cv::Vec3b frameKey(area.m_Bmp.Key()[2], area.m_Bmp.Key()[1], area.m_Bmp.Key()[0]);
    cv::Mat spread;
    cv::Mat reliefRegion = pageMat(cv::Rect(100, H - 1 - 649, 578, 500));
    Ratios reliefRatios;
    for (int r = 0; r < rounds; ++r) {
        const auto [ours, ref] = qlnbench::TimePair(
            r, [&] { area.DrawArea(page.Bits(), W, H); },
            [&] {
                cv::resize(frame, spread, reliefRegion.size(), 0, 0, cv::INTER_NEAREST);
                for (int y = 0; y < spread.rows; ++y) {
                    const cv::Vec3b* s = spread.ptr<cv::Vec3b>(y);
                    cv::Vec3b* t = reliefRegion.ptr<cv::Vec3b>(y);
                    for (int x = 0; x < spread.cols; ++x)
                        for (int c = 0; c < 3; ++c)
                            t[x][c] = Relief(s[x][c], t[x][c], frameKey[c]);
                }
            });
        reliefRatios.values.push_back(ours / ref);
    }
    blendRatios.Print("CBlend::Draw 300 x 200");
    reliefRatios.Print("CReliefArea::DrawArea 578x500");

    // --- the fine scan-width page's items -----------------------------------
    CBlend background, camera, circle, circle2, screw;
    background.SetFileName(WriteBmp(folder, "NeutralScreen.bmp", 800, 578, 255));
    background.m_iLeft = 0, background.m_iTop = 0;
    camera.SetFileName(WriteBmp(folder, "CameraD.bmp", 300, 200, 255));
    camera.SetCentre(410, 350);
    circle.SetFileName(WriteBmp(folder, "RedCirkel_130.bmp", 130, 130, 255));
    circle.SetCentre(394, 225);
    circle2.SetFileName(circle.FileName());
    circle2.SetCentre(450, 300);
    screw.SetFileName(WriteBmp(folder, "ScanWidthScrew.bmp", 220, 120, 255));
    screw.SetCentre(169, 672);
    CReliefArea fields[3] = {CReliefArea(false), CReliefArea(true), CReliefArea(true)};
    const int rects[3][4] = {{607, 270, 27, 249}, {645, 381, 58, 28}, {671, 308, 104, 28}};
    const std::string fieldPath = WriteBmp(folder, "NumberField.bmp", 40, 40, 127);
    CGaugeBar gauge;
    gauge.SetRect(607, 270, 27, 249, 0);
    gauge.SetRange(0, 5.9, 6.1, 12);
    CIBeamMarker brackets[2];
    brackets[0].x = 620, brackets[0].y = 261, brackets[0].w = 66, brackets[0].h = 15;
    brackets[1].x = 620, brackets[1].y = 528, brackets[1].w = 36, brackets[1].h = 15;
    auto compose = [&] {
        background.Draw(page.Bits(), W, H);
        camera.Draw(page.Bits(), W, H);
        circle.Draw(page.Bits(), W, H);
        circle2.Draw(page.Bits(), W, H);
        screw.Draw(page.Bits(), W, H);
        for (int i = 0; i < 3; ++i) {
            fields[i].m_Bmp.SetFileName(fieldPath);
            fields[i].x0 = rects[i][0] - 10, fields[i].y0 = rects[i][1] - 10;
            fields[i].x1 = rects[i][0] + rects[i][2] + 9, fields[i].y1 = rects[i][1] + rects[i][3] + 9;
            fields[i].m_bOption = i > 0;
            fields[i].DrawFrame(page.Bits(), W, H);
        }
        gauge.Draw(page.Bits(), W, H);
        for (auto& b : brackets)
            b.Draw(page.Bits(), W, H);
    };
    compose();
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r)
        times.push_back(qlnbench::Seconds(compose));
    std::sort(times.begin(), times.end());
    std::printf("fine scan-width page composition: median %.3f ms; %.0f fit in the 50 ms blink\n",
                times[times.size() / 2] * 1e3, 0.050 / times[times.size() / 2]);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
