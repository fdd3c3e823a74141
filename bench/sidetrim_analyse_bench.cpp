// The live light path analysis (CSidetrimCCD::AnalysePicture) on a
// continuous-scan block of an A2 scanner at 600 dpi, 100 lines of 24 inches,
// with the K-plates and their dark lines in both strips, against memcpy of
// the bytes its two strips take from that block. Each round times the two
// back to back, alternating which goes first; the median of the paired
// ratios (ours / memcpy) and the blocks per second are printed. One thread;
// run it under taskset on one core. Goal: at most 40.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "paired_timing.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

constexpr int kDpi = 600;
constexpr int kWidth = 24 * kDpi;
constexpr int kLines = 100;
constexpr int kCisStop = 7000;

class BenchScanner : public CScanner {
public:
    int GetGeneration() override { return 10; }
    int GetResolution() override { return kDpi; }
    int GetCameraCount() override { return 2; }
    int ReadCisStartStop(int* starts, int* stops) override
    {
        starts[0] = 0;
        stops[0] = kCisStop;
        starts[1] = kCisStop;
        stops[1] = kWidth;
        return 0;
    }
};

void Dark(CPicture& p, int from, int width, int channel, uint8_t value)
{
    for (int y = 0; y < kLines; ++y)
        for (int x = from; x < from + width; ++x)
            for (int c = 0; c < 3; ++c)
                if (channel < 0 || c == channel)
                    p.m_Buffer[(static_cast<int64_t>(y) * kWidth + x) * 3 + c] = value;
}

}  // namespace

int main()
{
    log_InitDisable();
    BenchScanner scanner;
    CContScan scan(nullptr);
    CPicture& p = scan.m_Pic;
    if (!p.CreateFilled(kDpi, kWidth, kLines, PIC_RGB, 214, 214, 214))
        return 1;
    p.m_iHeight = kLines;
    const int front = kWidth - kDpi, rear = kCisStop + 10;
    // Front: K-plate over the strip's left part, first line, second lines per colour.
    Dark(p, front, 300, -1, 20);
    Dark(p, front + 340, 7, -1, 0);
    for (int c = 0; c < 3; ++c)
        Dark(p, front + 340 + 24 + 9 * (2 - c), 7, c, 0);
    // Rear: lines left of the K-plate.
    Dark(p, rear + 350, kDpi - 350, -1, 20);
    Dark(p, rear + 300, 7, -1, 0);
    for (int c = 0; c < 3; ++c)
        Dark(p, rear + 300 - 24 - 9 * (2 - c), 7, c, 0);
    CSidetrimCCD s;
    s.m_sDataFolder = "/nonexistent-folder/";
    s.m_pScanner = &scanner;
    A2LightPathResults results;
    s.m_ptrResults = &results;
    const size_t stripBytes = static_cast<size_t>(kDpi) * 3;
    std::vector<uint8_t> target(2 * stripBytes * kLines);
    const auto copy = [&] {
        for (int y = 0; y < kLines; ++y) {
            const uint8_t* line = p.m_Buffer + static_cast<int64_t>(y) * kWidth * 3;
            std::memcpy(target.data() + y * stripBytes, line + static_cast<int64_t>(front) * 3, stripBytes);
            std::memcpy(target.data() + (kLines + y) * stripBytes, line + static_cast<int64_t>(rear) * 3, stripBytes);
        }
    };
    s.AnalysePicture(scan);  // strips and profiles made once
    std::printf("line 0 found: front %d rear %d\n", s.m_A2_Data__Right[2].m_ptrDataValid[0],
                s.m_A2_Data__Left[2].m_ptrDataValid[0]);
    std::vector<double> ratios, ours;
    for (int round = 0; round < 41; ++round) {
        const auto [a, b] = qlnbench::TimePair(
            round, [&] { s.AnalysePicture(scan); },
            [&] {
                for (int i = 0; i < 10; ++i)
                    copy();
            });
        ratios.push_back(a / (b / 10));
        ours.push_back(a);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(ours.begin(), ours.end());
    std::printf("AnalysePicture / memcpy of the strips: median ratio %.1f (goal <= 40), %.0f blocks/s\n",
                ratios[ratios.size() / 2], 1.0 / ours[ours.size() / 2]);
    return 0;
}
