// CAutoStitch::Scan of the default stitch window at 600 dpi (a gray scan of
// the stitch window, scan type 2: the stitching sheet's scan without the
// analysis after it) from the network scanner emulator on loopback, against
// the scanner library's own scanRead loop over the same window in the same
// run. The emulated scanner is 36 inches wide with four cameras, so the
// window is 22 x 4 inches (13 200 x 2 400 pixels, 31 680 000 bytes).
// CAutoStitch::Scan does all that its scan does (the picture allocated and
// filled for the window and 100 spare lines, status reads, gamma, levels,
// SET WINDOW, paper move, SCAN, reads of the scanner's read size, dark
// columns, the stops); the plain side sends the window that scan left in the
// scanner object and reads it with scanRead in blocks of the same size into
// a buffer of the picture's size. The two sides alternate round by round
// (which goes first turns too); the figure is the median of the per-round
// ratios (CAutoStitch's rate / the plain loop's) with their spread (goal: at
// least 0.9). The scanner reads itself here (no CScan), as on every family
// outside the second group.
//
// The wrapper's fixed pauses are mechanical waits, not data: they run on a
// clock that lets them pass at once and are printed apart.
//
// Options: --rounds=N (default 9), --scanner-cpus=LIST (the emulator's
// processors, default those the client does not use).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "binding/ScanFwd.h"
#include "colourstitchlens/AutoStitch.h"
#include "emulated_station.h"
#include "paired_timing.h"
#include "pictures/Picture.h"
#include "plain_peers.h"
#include "plain_scan.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kDpi = 600;
constexpr int kGrayScan = 2;

// The plain loop with the commands CAutoStitch::Scan sends around it, through
// the same wrapper calls and in its order: the paper status, the mode and
// calculations of a CIS scanner, the gamma curve, the levels (with their
// paper wait), the hardware type, the window the scan left in the scanner
// object, the paper move and its wait, SCAN, the reads, the camera widths
// after the first data, the two stops and the paper check. What stays on the
// stitching side alone is its own work on the picture.
uint64_t SameCommandsPage(CScanner& s, std::vector<uint8_t>& page, int block)
{
    s.GetPaperStatus();
    if (s.IsType7Or8()) {
        if (s.GetDpiModeCount() > 1)
            s.CIS_SelectModeForDPI(kDpi);
        s.EnableAllCalculations(true);
    }
    if (s.SendGammaCurve(1.0, 0, 0) != 0)
        return 0;
    s.SetRGBLevels(214, 214, 214, 0, 0, 0, true);
    (void)s.GetHardwareType();
    if (s.SendSetWindowCommand() != 0 || s.MovePaperToWindow() != 0)
        return 0;
    s.Q8_PaperReady(90, false);
    if (s.SendScanCommand(0) != 0)
        return 0;
    const std::optional<uint64_t> have = qlnbench::ReadPage(s, page, block, [&] {
        int widths[8] = {};
        s.GetCameraPixels_8(widths, 8);
    });
    if (!have)
        return 0;  // more than the window
    s.StopScan();
    s.StopScan();
    s.EnsurePaperLoaded();
    return *have;
}


}  // namespace

int main(int argc, char** argv)
{
    qlnbench::Placement placement;
    int rounds = 0;
    if (!qlnbench::TakeStationOptions(argc, argv, placement, rounds))
        return 2;

    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-autostitch.XXXXXX", "QLNEMU-STITCH",
                                      "STITCH000001");
    if (!station.Opened())
        return 1;
    CScanner& s = station.Scanner();
    qlnbench::SkipSleepClock& clock = station.Clock();
    s.m_bUse_CIS_LightOff = false;
    s.LoadPaper(false);

    CAutoStitch as;
    as.AttachScanner(s.GetHandle());
    as.m_Scanner.m_bUse_CIS_LightOff = false;
    if (as.m_Scanner.IsFamilyGroup2()) {
        std::fprintf(stderr, "the emulated scanner scans through CScan: not the case measured here\n");
        return 1;
    }
    as.m_Scanner.WriteDpiMode(kDpi);
    if (as.m_Scanner.GetResolution() != kDpi) {
        std::fprintf(stderr, "the emulated scanner did not take %d dpi\n", kDpi);
        return 1;
    }
    const int block = as.m_Scanner.InquiryPages().GetInt32(PageC1, 24, 0);
    const double widthInches = as.m_Scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    const AutoStitchWindow w = CAutoStitch::DefaultWindow(widthInches, as.m_Scanner.GetCameraCount());
    const uint64_t pageBytes = static_cast<uint64_t>(w.width * kDpi) * static_cast<uint64_t>(w.height * kDpi);

    // One scan of each first (the plain page allocated and touched once).
    bool scanned = as.Scan(kGrayScan);
    std::vector<uint8_t> page(pageBytes + static_cast<uint64_t>(block));
    for (size_t i = 0; i < page.size(); i += 4096)
        page[i] = 0;
    const uint64_t warm = qlnbench::PlainPage(as.m_Scanner, page, block);
    bool complete = scanned && warm == pageBytes && static_cast<uint64_t>(as.m_Pic.m_iReceived) == pageBytes;
    std::vector<double> ratios, ourRates, plainRates, pauses, sameRatios;
    for (int round = 0; complete && round < rounds; ++round) {
        uint64_t plainBytes = 0;
        const uint64_t skippedBefore = clock.Skipped();
        const auto [ours, plain] = qlnbench::TimePair(
            round, [&] { scanned = as.Scan(kGrayScan); }, [&] { plainBytes = qlnbench::PlainPage(as.m_Scanner, page, block); });
        complete = scanned && plainBytes == pageBytes && static_cast<uint64_t>(as.m_Pic.m_iReceived) == pageBytes;
        const double ourRate = static_cast<double>(as.m_Pic.m_iReceived) / ours / 1e6;
        const double plainRate = static_cast<double>(plainBytes) / plain / 1e6;
        ourRates.push_back(ourRate);
        plainRates.push_back(plainRate);
        ratios.push_back(ourRate / plainRate);
        pauses.push_back(static_cast<double>(clock.Skipped() - skippedBefore));
        // The same scan again against the loop that sends the same commands.
        uint64_t sameBytes = 0;
        const auto [ours2, same] = qlnbench::TimePair(
            round + 1, [&] { scanned = as.Scan(kGrayScan); },
            [&] { sameBytes = SameCommandsPage(as.m_Scanner, page, block); });
        complete = complete && scanned && sameBytes == pageBytes &&
                   static_cast<uint64_t>(as.m_Pic.m_iReceived) == pageBytes;
        sameRatios.push_back(same / ours2);
    }
    if (!complete) {
        std::fprintf(stderr, "a page was not complete (scan %s, %d of %llu bytes in the picture, %llu plain)\n",
                     scanned ? "ended" : "failed", as.m_Pic.m_iReceived, static_cast<unsigned long long>(pageBytes),
                     static_cast<unsigned long long>(warm));
        return 1;
    }
    using qlnbench::SpreadOf;
    using qlnbench::Text;
    std::printf("gray stitch window %.1f x %.1f inches at %d dpi (%llu bytes), reads of %d bytes\n", w.width,
                w.height, kDpi, static_cast<unsigned long long>(pageBytes), block);
    std::printf("  CAutoStitch::Scan %s, scanRead loop %s\n", Text(SpreadOf(ourRates), 1.0, " MB/s").c_str(),
                Text(SpreadOf(plainRates), 1.0, " MB/s").c_str());
    const qlnbench::Spread r = SpreadOf(ratios);
    std::printf("  CAutoStitch::Scan / scanRead loop: %.2f (min %.2f, max %.2f, %zu rounds; goal: at least 0.90)\n",
                r.median, r.min, r.max, r.n);
    const qlnbench::Spread e = SpreadOf(sameRatios);
    std::printf("  against the loop with the same commands: %.2f (min %.2f, max %.2f, %zu rounds; goal: at least 0.90)\n",
                e.median, e.min, e.max, e.n);
    std::printf("  the wrapper's pauses let pass per round: %.0f ms\n", SpreadOf(pauses).median);
    return 0;
}
