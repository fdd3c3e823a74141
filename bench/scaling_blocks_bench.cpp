// The block steps of the long scans that keep only parts of every block, on
// the blocks of a 36-inch 600 dpi scan (21 600 pixels a line, 24 inches in
// blocks of 4 MiB), one thread:
//  * CMovementAreaScan::CopyAreas with four areas of 600 pixels, gray and
//    colour, against memcpy of the same rows into the same pictures;
//  * C2010ScalingTest_PicturePartScan::ProcessPart (gray: the two one-inch
//    strips of every block, the first-line search, the kept stretch) against
//    memcpy of the same strip rows and kept blocks into the same pictures and
//    block copies.
// Each round times the two back to back, alternating which goes first; the
// median of the paired rate ratios (memcpy time / ours: the share of
// memcpy's rate reached) is printed with its spread. Goal: at least 0.9.
// Argument: the number of rounds (default 11).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "measure/MovementAreaScan.h"
#include "measure/PicturePartScan.h"
#include "paired_timing.h"

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 36 * kDpi;
constexpr int kCameras = 4;
constexpr int kArea = 600;
constexpr double kLengthInch = 24.0;
constexpr int kBlockBytes = 4 << 20;
constexpr uint8_t kPaper = 220;
constexpr uint8_t kInk = 20;

struct Blocks {
    int lineBytes = 0;
    std::vector<std::vector<uint8_t>> bytes;
};

// The scan's blocks; gray pages carry the scaling sheet's first line across
// the width at 0.75 inch, so the kept stretch runs from 9.75 to 11.75 inches.
Blocks MakeBlocks(int channels)
{
    Blocks b;
    b.lineBytes = kWidth * channels;
    const int blockLines = kBlockBytes / b.lineBytes;
    const int total = static_cast<int>(kLengthInch * kDpi);
    const int line = kDpi * 3 / 4;
    for (int first = 0; first < total; first += blockLines) {
        const int lines = std::min(blockLines, total - first);
        std::vector<uint8_t> bytes(static_cast<size_t>(lines) * b.lineBytes);
        for (int y = 0; y < lines; ++y) {
            uint8_t* row = bytes.data() + static_cast<size_t>(y) * b.lineBytes;
            const bool ink = first + y >= line && first + y < line + 10;
            for (int i = 0; i < b.lineBytes; ++i)
                row[i] = ink ? kInk : static_cast<uint8_t>(kPaper - (i * 7 + y) % 13);
        }
        b.bytes.push_back(std::move(bytes));
    }
    return b;
}

void Lend(CPicture& shown, std::vector<uint8_t>& bytes)
{
    shown.m_Buffer = bytes.data();
    shown.m_iLength = static_cast<int32_t>(bytes.size());
    shown.m_iReceived = shown.m_iLength;
    shown.CalcHeight();
}

struct Figures {
    double median = 0, low = 0, high = 0;
};

Figures Measure(int rounds, const std::function<void()>& ours, const std::function<void()>& peer)
{
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const auto [a, b] = qlnbench::TimePair(r, ours, peer);
        ratios.push_back(b / a);
    }
    std::sort(ratios.begin(), ratios.end());
    return {ratios[ratios.size() / 2], ratios.front(), ratios.back()};
}

void Print(const char* name, const Figures& f)
{
    std::printf("%-34s memcpy/ours median %.3f (min %.3f, max %.3f)  goal >= 0.9: %s\n", name, f.median, f.low, f.high,
                f.median >= 0.9 ? "met" : "NOT met");
}

volatile int g_sink = 0;

Figures BenchCopyAreas(int rounds, int channels)
{
    Blocks blocks = MakeBlocks(channels);
    CMovementAreaScan scan;
    scan.m_iAreaWidth = kArea;
    scan.m_iAreaCount = kCameras;
    scan.m_iResolution = kDpi;
    scan.m_dLength = kLengthInch;
    scan.m_iScanType = channels == 3 ? 3 : 2;
    scan.AllocateAreaPictures();
    CPicture& shown = scan.m_BlockPicture;
    shown.m_PicData = channels == 3 ? PIC_RGB : PIC_GRAY;
    shown.m_iWidth = kWidth;
    shown.m_iWidth3 = 3 * kWidth;
    shown.m_iResolution = kDpi;
    for (int c = 0; c < kCameras; ++c)
        shown.SetCameraPixels(c, kWidth / kCameras);
    std::vector<int> starts(kCameras);
    for (int a = 0; a < kCameras; ++a)
        starts[static_cast<size_t>(a)] = scan.AreaStart(a);
    auto reset = [&] {
        for (int a = 0; a < kCameras; ++a) {
            scan.m_pAreaPictures[a].m_iReceived = 0;
            scan.m_pAreaPictures[a].m_iHeight = 0;
        }
    };
    const size_t rowBytes = static_cast<size_t>(scan.m_iAreaWidth) * channels;
    auto ours = [&] {
        reset();
        for (std::vector<uint8_t>& bytes : blocks.bytes) {
            Lend(shown, bytes);
            scan.CopyAreas();
        }
    };
    auto plain = [&] {
        reset();
        for (std::vector<uint8_t>& bytes : blocks.bytes) {
            const int lines = static_cast<int>(bytes.size() / static_cast<size_t>(blocks.lineBytes));
            for (int a = 0; a < kCameras; ++a) {
                CPicture& area = scan.m_pAreaPictures[a];
                const uint8_t* src = bytes.data() + static_cast<size_t>(starts[static_cast<size_t>(a)]) * channels;
                for (int j = 0; j < lines; ++j) {
                    std::memcpy(area.m_Buffer + area.m_iReceived, src + static_cast<int64_t>(j) * blocks.lineBytes,
                                rowBytes);
                    area.m_iReceived += static_cast<int32_t>(rowBytes);
                }
            }
        }
    };
    const Figures f = Measure(rounds, ours, plain);
    g_sink = scan.m_pAreaPictures[kCameras - 1].m_Buffer[17];
    shown.m_Buffer = nullptr;
    return f;
}

Figures BenchProcessPart(int rounds)
{
    Blocks blocks = MakeBlocks(1);
    C2010ScalingTest_PicturePartScan scan;
    scan.m_iResolution = kDpi;
    scan.m_dLength = kLengthInch;
    scan.m_iY1Column = kDpi;
    scan.m_iY2Column = kWidth - kDpi;
    for (CPicture* strip : {&scan.m_Y1Picture, &scan.m_Y2Picture})
        strip->AllocForScan(1.0, kLengthInch + 1.0, kDpi, PIC_GRAY);
    CPicture& shown = scan.m_ScanPicture;
    shown.m_PicData = PIC_GRAY;
    shown.m_iWidth = kWidth;
    shown.m_iWidth3 = 3 * kWidth;
    shown.m_iResolution = kDpi;
    auto reset = [&] {
        for (CPicture* strip : {&scan.m_Y1Picture, &scan.m_Y2Picture}) {
            strip->m_iReceived = 0;
            strip->m_iHeight = 0;
        }
        scan.m_iFirstLineLeft = scan.m_iFirstLineRight = -1;
        scan.m_iCaptureStart = scan.m_iCaptureEnd = -1;
        scan.m_bCapturing = false;
        scan.m_iKeptCount = 0;
        scan.m_iLinesSeen = 0;
    };
    auto ours = [&] {
        reset();
        for (std::vector<uint8_t>& bytes : blocks.bytes) {
            Lend(shown, bytes);
            scan.ProcessPart();
        }
    };
    // The same strip rows and the same kept blocks.
    reset();
    ours();
    const int keptFirst = static_cast<int>(scan.m_iCaptureStart / (kBlockBytes / blocks.lineBytes));
    const int keptCount = scan.m_iKeptCount;
    std::printf("ProcessPart keeps %d blocks from block %d; first lines %d and %d\n", keptCount, keptFirst,
                scan.m_iFirstLineLeft, scan.m_iFirstLineRight);
    std::vector<std::vector<uint8_t>> kept(static_cast<size_t>(keptCount));
    const size_t inch = kDpi;
    auto plain = [&] {
        reset();
        for (size_t b = 0; b < blocks.bytes.size(); ++b) {
            std::vector<uint8_t>& bytes = blocks.bytes[b];
            const int lines = static_cast<int>(bytes.size() / static_cast<size_t>(blocks.lineBytes));
            for (CPicture* strip : {&scan.m_Y1Picture, &scan.m_Y2Picture}) {
                const int column = (strip == &scan.m_Y1Picture ? scan.m_iY1Column : scan.m_iY2Column) - kDpi / 2;
                for (int j = 0; j < lines; ++j) {
                    std::memcpy(strip->m_Buffer + strip->m_iReceived,
                                bytes.data() + static_cast<int64_t>(j) * blocks.lineBytes + column, inch);
                    strip->m_iReceived += static_cast<int32_t>(inch);
                }
            }
            const int k = static_cast<int>(b) - keptFirst;
            if (k >= 0 && k < keptCount)
                kept[static_cast<size_t>(k)].assign(bytes.begin(), bytes.end());
        }
    };
    const Figures f = Measure(rounds, ours, plain);
    g_sink = scan.m_Y2Picture.m_Buffer[5];
    shown.m_Buffer = nullptr;
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    std::printf("36 inches at %d dpi: %d pixels a line, %.0f inches in blocks of %d bytes\n", kDpi, kWidth,
                kLengthInch, kBlockBytes);
    Print("CopyAreas, gray, 4 areas of 600", BenchCopyAreas(rounds, 1));
    Print("CopyAreas, colour, 4 areas of 600", BenchCopyAreas(rounds, 3));
    Print("ProcessPart, gray", BenchProcessPart(rounds));
    return 0;
}
