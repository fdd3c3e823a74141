// A whole scan into a picture through the test programs' CScan against the
// scanner library's own read loop, both from the network scanner emulator on
// loopback in the same run: a colour window 36 inches wide and 5 inches long
// at 600 dpi (21 600 x 3 000 pixels, 194 400 000 bytes). CScan::Scan does what
// a test program's scan does (scan options, levels, gamma, SET WINDOW, paper
// move, SCAN, reads of the scanner's buffer size with a status read after
// each, dark columns, stop); the plain side sends the same window through the
// same scanner object and reads it with scanRead in blocks of the scanner's
// buffer size into a buffer of the picture's size. The two sides alternate
// round by round (which goes first turns too); the figure is the median of the
// per-round ratios (CScan's rate / the plain loop's) with their spread (goal:
// at least 0.9).
//
// The wrapper's fixed pauses (one second after the paper move, one after the
// scan) are mechanical waits, not data: they run on a clock that lets them
// pass at once and are printed apart. The library finds the emulator through
// Settings.ini below a private QLN_ROOT that the run removes.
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
#include "pictures/Picture.h"
#include "plain_peers.h"
#include "plain_scan.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace {

constexpr double kWidthInches = 36;
constexpr double kLengthInches = 5;
constexpr int kDpi = 600;
constexpr int kColour = 3;
constexpr uint64_t kPageBytes = 36ull * 600 * 5 * 600 * 3;


}  // namespace

int main(int argc, char** argv)
{
    qlnbench::Placement placement;
    int rounds = 0;
    if (!qlnbench::TakeStationOptions(argc, argv, placement, rounds))
        return 2;

    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-picture.XXXXXX", "QLNEMU-PICTURE", "PICTURE00001");
    if (!station.Opened())
        return 1;
    int status = 1;
    CScanner& s = station.Scanner();
    qlnbench::SkipSleepClock& clock = station.Clock();
    s.m_bUse_CIS_LightOff = false;
    s.LoadPaper(false);
    const int block = static_cast<int>(s.InquiryPages().GetUInt32(PageC1, 24, 0) & 0x7FFFFFFF);
    CPicture picture;
    CScan scan;
    scan.m_ptrScanner = &s;
    scan.m_ptrPic = &picture;
    std::vector<uint8_t> page(kPageBytes + static_cast<uint64_t>(block));
    for (size_t i = 0; i < page.size(); i += 4096)
        page[i] = 0;
    // One scan of each first: the picture buffer is allocated and
    // touched once, as a test program's reused picture is.
    int scanResult = scan.Scan(0, 0, kWidthInches, kLengthInches, kDpi, kColour, false, 255, 0, 50, 0, 1.0, 0,
                               0, -1);
    const uint64_t warm = qlnbench::PlainPage(s, page, block);
    std::vector<double> ratios, cscanRates, plainRates, pauses;
    bool complete = scanResult == 0 && warm == kPageBytes && picture.m_iReceived == static_cast<int>(kPageBytes);
    for (int round = 0; complete && round < rounds; ++round) {
        uint64_t plainBytes = 0;
        const uint64_t skippedBefore = clock.Skipped();
        const auto [ours, plain] = qlnbench::TimePair(
            round,
            [&] {
                scanResult = scan.Scan(0, 0, kWidthInches, kLengthInches, kDpi, kColour, false, 255, 0, 50, 0,
                                       1.0, 0, 0, -1);
            },
            [&] { plainBytes = qlnbench::PlainPage(s, page, block); });
        complete = scanResult == 0 && plainBytes == kPageBytes &&
                   picture.m_iReceived == static_cast<int>(kPageBytes);
        const double cscanRate = static_cast<double>(picture.m_iReceived) / ours / 1e6;
        const double plainRate = static_cast<double>(plainBytes) / plain / 1e6;
        cscanRates.push_back(cscanRate);
        plainRates.push_back(plainRate);
        ratios.push_back(cscanRate / plainRate);
        pauses.push_back(static_cast<double>(clock.Skipped() - skippedBefore));
    }
    if (!complete) {
        std::fprintf(stderr, "a page was not complete (CScan result 0x%X, %d bytes in the picture)\n",
                     static_cast<unsigned>(scanResult), picture.m_iReceived);
    } else {
        using qlnbench::SpreadOf;
        using qlnbench::Text;
        std::printf("colour window %.0f x %.0f inches at %d dpi (%llu bytes), reads of %d bytes\n",
                    kWidthInches, kLengthInches, kDpi, static_cast<unsigned long long>(kPageBytes), block);
        std::printf("  CScan::Scan %s, scanRead loop %s\n", Text(SpreadOf(cscanRates), 1.0, " MB/s").c_str(),
                    Text(SpreadOf(plainRates), 1.0, " MB/s").c_str());
        const qlnbench::Spread r = SpreadOf(ratios);
        std::printf("  CScan / scanRead loop: %.2f (min %.2f, max %.2f, %zu rounds; goal: at least 0.90)\n",
                    r.median, r.min, r.max, r.n);
        std::printf("  the wrapper's pauses let pass per scan: %.0f ms\n", SpreadOf(pauses).median);
        status = 0;
    }
    return status;
}
