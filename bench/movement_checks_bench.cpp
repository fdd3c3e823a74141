// The movement checks' measuring steps against their peers on one thread
// each; every round times both sides back to back, alternating which goes
// first, and the median of the paired ratios (ours / peer) is printed with
// its goal:
//
// 1. CTaskCarriageMovement::AnalyzeArea of a strip 1200 pixels wide and 20
//    inches long at 600 dpi (slanted lines every 0.1 inch, 0.02 inch wide)
//    against OpenCV doing the same work: the strip to RGB (cv::cvtColor),
//    every line's column windows searched with cv::minMaxLoc (the same
//    starts given), each line fitted with cv::fitLine, the fitted points'
//    deviations summed per row and the row means taken with cv::blur over
//    the filter depth. Goal <= 1.0.
// 2. CStopStart_Scan::ReadUntilEnd of 256 MB in blocks of 1 MB from the
//    stand-in scanner library against memcpy of the same blocks into a
//    target. Goal: at least 0.9 of memcpy's speed (ratio <= 1.11).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "checks/TaskCarriageMovement.h"
#include "measure/StopStartScan.h"
#include "paired_timing.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"

namespace {

void Report(const char* what, std::vector<double> ratios, double goal)
{
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("%-58s median ratio %.3f (spread %.3f - %.3f), goal <= %.2f: %s\n", what, median, ratios.front(),
                ratios.back(), goal, median <= goal ? "met" : "NOT met");
}

constexpr int kDpi = 600, kWidth = 1200, kHeight = 20 * 600;
constexpr double kPitch = 60, kLine = 12;

void Strip(CPicture& pic)
{
    pic.CreateFilled(kDpi, kWidth, kHeight, PIC_GRAY, 230, 230, 230);
    for (int c = 0; c < 8; ++c)
        pic.SetCameraPixels(c, c == 0 ? kWidth : 0);
    std::vector<double> cover(static_cast<size_t>(kHeight));
    for (int x = 0; x < kWidth; ++x) {
        std::fill(cover.begin(), cover.end(), 0.0);
        for (double C = 0.5; C < kHeight + kWidth; C += kPitch) {
            const double y = C - x, top = y - kLine / 2, bottom = y + kLine / 2;
            for (int r = std::max(0, static_cast<int>(std::floor(top))); r < kHeight && r < bottom; ++r)
                cover[static_cast<size_t>(r)] += std::max(0.0, std::min<double>(r + 1, bottom) - std::max<double>(r, top));
        }
        for (int r = 0; r < kHeight; ++r)
            pic.m_Buffer[static_cast<size_t>(r) * kWidth + static_cast<size_t>(x)] =
                static_cast<uint8_t>(std::lround(230 - 210 * std::min(1.0, cover[static_cast<size_t>(r)])));
    }
}

// OpenCV's side of the area analysis, from the same line starts.
double PeerAnalyze(const cv::Mat& strip, const std::vector<double>& starts, int m)
{
    cv::Mat rgb;
    cv::cvtColor(strip, rgb, cv::COLOR_GRAY2BGR);
    const int maxW = static_cast<int>(std::ceil(kDpi * 0.025));
    cv::Mat sums = cv::Mat::zeros(kHeight, 1, CV_64F), counts = cv::Mat::zeros(kHeight, 1, CV_64F);
    std::vector<cv::Point2f> points;
    for (const double y0 : starts) {
        points.clear();
        double v = y0;
        points.emplace_back(10.0f, static_cast<float>(y0));
        for (int x = 11; x < kWidth; ++x) {
            const int lo = static_cast<int>(v) - maxW;
            if (lo < 1)
                break;
            const int hi = std::min(static_cast<int>(v) + maxW, kHeight - 1);
            double least = 0;
            cv::Point at;
            cv::minMaxLoc(strip(cv::Range(lo, hi + 1), cv::Range(x, x + 1)), &least, nullptr, &at, nullptr);
            v = lo + at.y;
            points.emplace_back(static_cast<float>(x), static_cast<float>(v));
        }
        if (points.size() < 2)
            continue;
        cv::Vec4f line;
        cv::fitLine(points, line, cv::DIST_L2, 0, 0.01, 0.01);
        const double b = line[1] / line[0], a = line[3] - b * line[2];
        for (const cv::Point2f& p : points) {
            const double f = b * p.x + a;
            const int r = static_cast<int>(f);
            if (r >= 0 && r < kHeight) {
                sums.at<double>(r) += f - p.y;
                counts.at<double>(r) += 1;
            }
        }
    }
    cv::Mat meanSums, meanCounts;
    cv::blur(sums, meanSums, cv::Size(1, m), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    cv::blur(counts, meanCounts, cv::Size(1, m), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    cv::Mat means = meanSums / (meanCounts + 1e-9);
    double most = 0;
    cv::minMaxLoc(cv::abs(means), nullptr, &most);
    return most + rgb.at<cv::Vec3b>(0, 0)[0] * 0.0;
}

void AreaAnalysis()
{
    CPicture strip;
    Strip(strip);
    const cv::Mat mat(kHeight, kWidth, CV_8UC1, strip.m_Buffer);
    qln::worker::CTaskCarriageMovement task(nullptr);
    task.m_ptrLogger = &TheLog();
    task.m_AreaScan.m_pAreaPictures = std::make_unique<CPicture[]>(CMovementAreaScan::kMaxAreas);
    task.m_iAreaCount = 1;
    qln::worker::CarriageMovementRecord& r = task.m_Records[0];
    r.amplitudeLimit = r.slopeLimit = 0.5;
    CPicture& area = task.m_AreaScan.m_pAreaPictures[0];
    // The line starts of our own first run, for the peer.
    area.Copy(strip);
    task.AnalyzeArea(0);
    std::vector<double> starts;
    for (const auto& [slope, intercept] : task.m_Fits)
        starts.push_back(slope * 10 + intercept);
    const int m = static_cast<int>(((kDpi - 300.0) / 300 + 1) * r.meanFilterDepth);
    std::printf("lines %zu, amplitude max %.4f\n", starts.size(), r.amplitudeMax[0]);
    std::vector<double> ratios;
    double sink = 0;
    for (int round = 0; round < 9; ++round) {
        area.Copy(strip);
        const auto [ours, peer] = qlnbench::TimePair(
            round, [&] { task.AnalyzeArea(0); }, [&] { sink += PeerAnalyze(mat, starts, m); });
        ratios.push_back(ours / peer);
        if (round == 0)
            std::printf("AnalyzeArea %.3f s, OpenCV %.3f s\n", ours, peer);
    }
    Report("AnalyzeArea vs OpenCV minMaxLoc/fitLine/blur", ratios, 1.0);
    if (sink < 0)
        std::printf("%f\n", sink);
}

// The stand-in library's image reads: blocks of the page, then the end of the medium.
class PageScanner : public qlntest::ScriptedScanner {
public:
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        if (dataType != 0)
            return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        const size_t n = std::min(page.size() - sent, static_cast<size_t>(std::max(length, 0)));
        if (n == 0) {
            *received = 0;
            lastAsc = 0x3B09;
            return 2;
        }
        std::memcpy(buffer, page.data() + sent, n);
        sent += n;
        *received = static_cast<int>(n);
        return 0;
    }
    std::vector<uint8_t> page;
    size_t sent = 0;
};

void ReadUntilEnd()
{
    constexpr size_t kBlock = 1 << 20, kTotal = size_t{256} << 20;
    PageScanner fake;
    fake.page.resize(kTotal);
    for (size_t i = 0; i < kTotal; ++i)
        fake.page[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    fake.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
        fake.pages[page] = qlntest::MakePage(page, 255);
    if (!InstallFakeScanner(&fake)) {
        std::printf("no stand-in scanner library beside the program\n");
        return;
    }
    CScanner scanner;
    scanner.AttachHandle(100);
    CPicture target;
    CStopStart_Scan s;
    s.m_ptrScanner = &scanner;
    s.m_ptrPicture = &target;
    s.m_pScan->m_ptrScanner = &scanner;
    s.m_pScan->m_ptrPic = &s.m_ReadPicture;
    s.m_ReadPicture.AllocBlank(1024, static_cast<int>(kBlock / 1024), 600, PIC_GRAY);
    target.AllocBlank(1024, static_cast<int>((kTotal + 2 * kBlock) / 1024), 600, PIC_GRAY);
    std::vector<uint8_t> peer(kTotal + 2 * kBlock);
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        const auto [ours, ref] = qlnbench::TimePair(
            round,
            [&] {
                fake.sent = 0;
                target.m_iReceived = 0;
                s.m_ReadPicture.m_iReceived = 0;
                s.ReadUntilEnd();
            },
            [&] {
                for (size_t at = 0; at < kTotal; at += kBlock)
                    std::memcpy(peer.data() + at, fake.page.data() + at, kBlock);
            });
        ratios.push_back(ours / ref);
        if (round == 0)
            std::printf("ReadUntilEnd %.3f s (%d bytes), memcpy %.3f s\n", ours, target.m_iReceived, ref);
    }
    if (std::memcmp(target.m_Buffer, fake.page.data(), kTotal) != 0 || peer[12345] != fake.page[12345])
        std::printf("the data differ\n");
    Report("ReadUntilEnd vs memcpy of the same blocks", ratios, 1.0 / 0.9);
    InstallFakeScanner(nullptr);
}

}  // namespace

int main()
{
    AreaAnalysis();
    ReadUntilEnd();
    return 0;
}
