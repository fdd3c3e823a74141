// The worker's empty scan (CScanEmpty: a scan whose data are read and thrown
// away) against a plain scanRead loop over the same window with 1 MiB reads,
// both from the network scanner emulator on loopback in the same run: a
// colour window 36 inches wide and 10 inches long at 600 dpi (21 600 x 6 000
// pixels, 388 800 000 bytes). CScanEmpty does what the empty-scan task does
// (mode, levels, gamma, SET WINDOW, paper move, SCAN, reads of the scanner's
// buffer size, the per-camera byte counts, stop); the plain side sends the
// same window through the same scanner object and reads it with scanRead into
// one 1 MiB buffer until the scanner reports the end. The two sides alternate
// round by round (which goes first turns too); the figure is the median of
// the per-round ratios (CScanEmpty's rate / the plain loop's) with their
// spread (goal: at least 0.8).
//
// The empty scan's fixed pauses (one second after the paper move, one after
// the scan) are mechanical waits, not data: they run on a clock that lets
// them pass at once and are printed apart. The library finds the emulator
// through Settings.ini below a private QLN_ROOT that the run removes.
//
// Options: --rounds=N (default 9), --scanner-cpus=LIST (the emulator's
// processors, default those the client does not use).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binding/ScanFwd.h"
#include "emulated_station.h"
#include "paired_timing.h"
#include "plain_peers.h"
#include "scanner/CScanner.h"
#include "tasks/ScanEmpty.h"

namespace {

constexpr double kWidthInches = 36;
constexpr double kLengthInches = 10;
constexpr int kDpi = 600;
constexpr uint64_t kPageBytes = 36ull * 600 * 10 * 600 * 3;
constexpr int kPlainBlock = 1 << 20;

// The same window through the library's own calls: SET WINDOW and SCAN as
// the scanner object sends them, then scanRead of 1 MiB at a time into one
// buffer until the scanner reports the end. The bytes that arrived.
uint64_t PlainPage(CScanner& s, std::vector<uint8_t>& buffer)
{
    if (s.SendSetWindowCommand() != 0 || s.SendScanCommand(0) != 0)
        return 0;
    uint64_t have = 0;
    const int handle = s.GetHandle();
    for (;;) {
        int got = 0;
        const int rc = ScanFwd_Read(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
        have += static_cast<uint64_t>(got > 0 ? got : 0);
        if (rc != 0)
            break;
    }
    s.StopScan();
    return have;
}

// One empty scan of the window; its result.
int EmptyPage(CScanner& s)
{
    qln::worker::CScanEmpty scan;
    scan.m_pScanner = &s;
    scan.m_dLength = kLengthInches;
    scan.m_iResolution = kDpi;
    scan.m_SpeedByte = 50;
    scan.m_ScanParameter = 0;
    scan.m_bColor = true;
    return scan.Run();
}

}  // namespace

int main(int argc, char** argv)
{
    qlnbench::Placement placement;
    int rounds = 0;
    if (!qlnbench::TakeStationOptions(argc, argv, placement, rounds))
        return 2;

    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-empty.XXXXXX", "QLNEMU-EMPTY", "EMPTY0000001");
    if (!station.Opened())
        return 1;
    int status = 1;
    CScanner& s = station.Scanner();
    qlnbench::SkipSleepClock& clock = station.Clock();
    s.m_bUse_CIS_LightOff = false;
    s.LoadPaper(false);
    std::vector<uint8_t> buffer(kPlainBlock);
    // One scan of each first, as a station's first empty scan.
    int scanResult = EmptyPage(s);
    const uint64_t warm = PlainPage(s, buffer);
    std::vector<double> ratios, emptyRates, plainRates, pauses;
    bool complete = scanResult == 0 && warm == kPageBytes;
    if (!complete)
        std::fprintf(stderr, "warm-up: empty scan 0x%X, plain loop %llu bytes\n", static_cast<unsigned>(scanResult),
                     static_cast<unsigned long long>(warm));
    for (int round = 0; complete && round < rounds; ++round) {
        uint64_t plainBytes = 0;
        const uint64_t skippedBefore = clock.Skipped();
        const auto [ours, plain] = qlnbench::TimePair(
            round, [&] { scanResult = EmptyPage(s); }, [&] { plainBytes = PlainPage(s, buffer); });
        complete = scanResult == 0 && plainBytes == kPageBytes;
        const double emptyRate = static_cast<double>(kPageBytes) / ours / 1e6;
        const double plainRate = static_cast<double>(plainBytes) / plain / 1e6;
        emptyRates.push_back(emptyRate);
        plainRates.push_back(plainRate);
        ratios.push_back(emptyRate / plainRate);
        pauses.push_back(static_cast<double>(clock.Skipped() - skippedBefore));
    }
    if (!complete) {
        std::fprintf(stderr, "a page was not complete (empty scan result 0x%X)\n", static_cast<unsigned>(scanResult));
    } else {
        using qlnbench::SpreadOf;
        using qlnbench::Text;
        std::printf("colour window %.0f x %.0f inches at %d dpi (%llu bytes), plain reads of %d bytes\n",
                    kWidthInches, kLengthInches, kDpi, static_cast<unsigned long long>(kPageBytes), kPlainBlock);
        std::printf("  CScanEmpty %s, scanRead loop %s\n", Text(SpreadOf(emptyRates), 1.0, " MB/s").c_str(),
                    Text(SpreadOf(plainRates), 1.0, " MB/s").c_str());
        const qlnbench::Spread r = SpreadOf(ratios);
        std::printf("  CScanEmpty / scanRead loop: %.2f (min %.2f, max %.2f, %zu rounds; goal: at least 0.80)\n",
                    r.median, r.min, r.max, r.n);
        std::printf("  the empty scan's pauses let pass per scan: %.0f ms\n", SpreadOf(pauses).median);
        status = 0;
    }
    return status;
}
