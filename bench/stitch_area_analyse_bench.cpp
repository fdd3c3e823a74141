// The stitch-area scan's block analysis (CStitchAreaScan::Analyse) over the
// blocks of a six-camera 600 dpi colour scan (a 54-inch scanner, the scan's
// own window of 40.7 inches, 10 inches of length in blocks of 4 MiB) with a
// 600-pixel band, against memcpy of the same band rows into the same
// preallocated pictures, one thread. Each round times the two back to back,
// alternating which goes first; the median of the paired rate ratios
// (memcpy time / ours, so the share of memcpy's rate we reach) is printed
// with its spread. Goal: at least 0.9 against memcpy given the band's size
// at run time, as the analysis has it; against a copy whose size the
// compiler knows (and inlines) the ratio is reported.
// Argument: the number of rounds (default 15).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <cstdint>
#include <vector>

#include "colourstitchlens/StitchAreaScan.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kCameras = 6;
constexpr int kDpi = 600;
constexpr int kBand = 600;
constexpr double kWindowHeight = 10.0;
constexpr int kBlockBytes = 4 << 20;

class BenchScanner : public CScanner {
public:
    int GetCameraCount() override { return kCameras; }
};

volatile int g_sink = 0;

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    BenchScanner scanner;
    CStitchAreaScan scan;
    scan.m_pScanner = &scanner;
    scan.m_iBandWidth = kBand;
    scan.m_iDpi = kDpi;
    scan.m_dWindowHeight = kWindowHeight;
    scan.m_iWindowType = 3;
    scan.SetupScan();

    // The scan's window: 54 / 6 = 9 inches per camera, the outer cameras cut.
    const CStitchAreaScan::Window window = scan.ScanWindow(54.0, kCameras);
    const int width = static_cast<int>(window.width * kDpi);
    const int outer = (width - 4 * 9 * kDpi) / 2;
    const int cameraPixels[kCameras] = {outer, 9 * kDpi, 9 * kDpi, 9 * kDpi, 9 * kDpi, width - outer - 4 * 9 * kDpi};
    const int lineBytes = width * 3;
    const int blockLines = kBlockBytes / lineBytes;
    const int totalLines = static_cast<int>(kWindowHeight * kDpi);
    const int blocks = (totalLines + blockLines - 1) / blockLines;

    // Every block of the scan rendered once, so both sides read the same bytes.
    std::vector<std::vector<uint8_t>> blockBytes(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b) {
        const int lines = std::min(blockLines, totalLines - b * blockLines);
        std::vector<uint8_t>& bytes = blockBytes[static_cast<size_t>(b)];
        bytes.resize(static_cast<size_t>(lines) * lineBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + static_cast<size_t>(b));
    }
    // The scan picture as the scan leaves it after a read; its buffer is lent
    // the block's bytes for each call.
    CPicture& shown = scan.m_ScanPicture;
    shown.m_PicData = PIC_RGB;
    shown.m_iWidth = width;
    shown.m_iWidth3 = 3 * width;
    shown.m_iResolution = kDpi;
    for (int c = 0; c < kCameras; ++c)
        shown.SetCameraPixels(c, cameraPixels[c]);
    auto lend = [&](std::vector<uint8_t>& bytes) {
        shown.m_Buffer = bytes.data();
        shown.m_iLength = static_cast<int32_t>(bytes.size());
        shown.m_iReceived = shown.m_iLength;
        shown.CalcHeight();
    };

    std::vector<int> offsets(kCameras - 1);
    for (int a = 0, sum = 0; a + 1 < kCameras; ++a) {
        sum += cameraPixels[a];
        offsets[static_cast<size_t>(a)] = sum - kBand / 2;
    }
    auto reset = [&] {
        for (int a = 0; a < scan.m_iAreaCount; ++a) {
            scan.m_pAreaPictures[a].m_iReceived = 0;
            scan.m_pAreaPictures[a].m_iHeight = 0;
        }
    };
    auto ours = [&] {
        bool stop = false;
        for (std::vector<uint8_t>& bytes : blockBytes) {
            lend(bytes);
            scan.Analyse(&stop);
        }
    };
    // The band is a caller's setting: memcpy is given its size at run time,
    // as the analysis has it (with a constant size the compiler inlines the
    // copy; that variant is reported beside it).
    const size_t runtimeRowBytes = static_cast<size_t>(scan.m_iBandWidth) * 3;
    auto plain = [&] {
        for (std::vector<uint8_t>& bytes : blockBytes) {
            const int lines = static_cast<int>(bytes.size() / static_cast<size_t>(lineBytes));
            for (int a = 0; a < kCameras - 1; ++a) {
                CPicture& area = scan.m_pAreaPictures[a];
                const uint8_t* src = bytes.data() + offsets[static_cast<size_t>(a)] * 3;
                for (int j = 0; j < lines; ++j) {
                    std::memcpy(area.m_Buffer + area.m_iReceived, src + static_cast<int64_t>(j) * lineBytes,
                                runtimeRowBytes);
                    area.m_iReceived += static_cast<int32_t>(runtimeRowBytes);
                }
            }
        }
    };
    auto inlined = [&] {
        for (std::vector<uint8_t>& bytes : blockBytes) {
            const int lines = static_cast<int>(bytes.size() / static_cast<size_t>(lineBytes));
            for (int a = 0; a < kCameras - 1; ++a) {
                CPicture& area = scan.m_pAreaPictures[a];
                const uint8_t* src = bytes.data() + offsets[static_cast<size_t>(a)] * 3;
                for (int j = 0; j < lines; ++j) {
                    std::memcpy(area.m_Buffer + area.m_iReceived, src + static_cast<int64_t>(j) * lineBytes, kBand * 3);
                    area.m_iReceived += kBand * 3;
                }
            }
        }
    };

    std::printf("six cameras, %d dpi colour: %d pixels x %d lines in %d blocks of %d lines, band %d\n", kDpi, width,
                totalLines, blocks, blockLines, kBand);
    const double rowBytes = static_cast<double>(kCameras - 1) * totalLines * kBand * 3;
    auto report = [&](const char* name, const std::function<void()>& peer, const char* goal) {
        std::vector<double> ratios;
        double best = 1e30, bestPeer = 1e30;
        for (int r = 0; r < rounds; ++r) {
            // Each side starts with empty pictures.
            const auto [a, b] = qlnbench::TimePair(
                r, [&] { reset(); ours(); }, [&] { reset(); peer(); });
            ratios.push_back(b / a);
            best = std::min(best, a);
            bestPeer = std::min(bestPeer, b);
            g_sink = g_sink + scan.m_pAreaPictures[4].m_Buffer[1000];
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("Analyse vs %s: rate ratio median %.3f (q1 %.3f, q3 %.3f, min %.3f, max %.3f)  best %.2f vs "
                    "%.2f ms (%.2f GB/s)  goal %s\n",
                    name, ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                    ratios.front(), ratios.back(), best * 1e3, bestPeer * 1e3, rowBytes / best / 1e9, goal);
    };
    // Every page of the pictures touched once before the first round.
    reset();
    ours();
    report("memcpy of the same rows", plain, ">= 0.9");
    report("memcpy of a constant 1800 bytes (inlined)", inlined, "reported");
    shown.m_Buffer = nullptr;  // lent, not owned
    return 0;
}
