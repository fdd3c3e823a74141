// The whole sensor consistency scan (CTaskCheckSensorConsistency: mode,
// levels, gamma, the window without paper movement, paper move, SCAN, reads
// of the scanner's buffer size, the cycle sums, stop, statistics and
// "Data.xls") against a plain scanRead loop over the same window with reads
// of the same size, both from the network scanner emulator on loopback in
// the same run: 100 lines kept, 400 skipped, 3 cycles (1100 lines) of a
// colour window 36 inches wide at 600 dpi. The two sides alternate round by
// round (which goes first turns too); the figure is the median of the
// per-round ratios (the task's rate / the plain loop's) with their spread
// (goal: at least 0.9). The task's fixed pauses run on a clock that lets
// them pass at once.
//
// Options: --rounds=N (default 9), --scanner-cpus=LIST (the emulator's
// processors, default those the client does not use).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "binding/ScanFwd.h"
#include "checks/TaskCheckSensorConsistency.h"
#include "emulated_station.h"
#include "paired_timing.h"
#include "plain_peers.h"
#include "scanner/CScanner.h"

namespace {

constexpr int kDpi = 600;
constexpr int kLines = 1100;

// The window the task left in the scanner object, sent again, and scanRead
// of the task's block size until the task's lines have arrived.
uint64_t PlainPage(CScanner& s, std::vector<uint8_t>& buffer, uint64_t wanted)
{
    if (s.SendSetWindowCommand() != 0 || s.SendScanCommand(0) != 0)
        return 0;
    uint64_t have = 0;
    const int handle = s.GetHandle();
    while (have < wanted) {
        int got = 0;
        const int rc = ScanFwd_Read(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
        have += static_cast<uint64_t>(got > 0 ? got : 0);
        if (rc != 0)
            break;
    }
    s.StopScan();
    return have;
}

// The plain loop with the commands the task sends around it, through the
// same wrapper calls and in its order: the mode, the levels (with their paper
// wait), the gamma curve, the window the task left in the scanner object, the
// paper wait, move and wait, SCAN, the reads, the camera widths after the
// first data, the stop. What stays on the task's side alone is its own work:
// the sums, the statistics and "Data.xls".
uint64_t SameCommandsPage(CScanner& s, std::vector<uint8_t>& buffer, uint64_t wanted)
{
    if (s.WriteDpiMode(kDpi) != 0 || s.SetRGBLevels(255, 255, 255, 0, 0, 0, true) != 0 ||
        s.SendGammaCurve(1.0, 0, 0) != 0 || s.SendSetWindowCommand() != 0)
        return 0;
    s.Q8_PaperReady(90, false);
    if (s.MovePaperToWindow() != 0)
        return 0;
    s.Q8_PaperReady(90, false);
    if (s.SendScanCommand(0) != 0)
        return 0;
    uint64_t have = 0;
    const int handle = s.GetHandle();
    while (have < wanted) {
        int got = 0;
        const int rc = ScanFwd_Read(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
        if (got > 0 && have == 0) {
            int widths[8] = {};
            s.GetCameraPixels_8(widths, 8);
        }
        have += static_cast<uint64_t>(got > 0 ? got : 0);
        if (rc != 0)
            break;
    }
    s.StopScan();
    return have;
}

// The task's set-up alone (mode, levels, gamma, window, paper move): the
// commands it sends before the scan, which the plain loop does not.
void Prepare(qln::worker::CTaskCheckSensorConsistency& task, CScanner& s, const std::string& folder)
{
    task.m_ptrScanner = &s;
    task.m_SheetInfo.WhitePatch.Set(true, 0, 36, 6.0, 3.0);
    task.SetResultFolder(folder);
    task.m_iResolution = kDpi;
    task.m_iKeepLines = 100;
    task.m_iSkipLines = 400;
    task.m_iKeepCycles = 3;
}

double SetupSeconds(CScanner& s, const std::string& folder)
{
    qln::worker::CTaskCheckSensorConsistency task(&s);
    Prepare(task, s, folder);
    return qlnbench::Seconds([&] { task.SetupScan(); });
}

// Each run writes "Data.xls" into a result folder of its own, as the worker
// gives every run one (its time stamp and task key): a run that replaced the
// last run's file would also pay for the file system's flush of the new data
// that a rename over an existing file starts (ext4), 0.2 to 150 ms here.
int TaskPage(CScanner& s, const std::string& folder, int& lineLength)
{
    static int run = 0;
    const std::string own = folder + "/run" + std::to_string(++run);
    qln::worker::CTaskCheckSensorConsistency task(&s);
    Prepare(task, s, own);
    const int result = task.DoTaskUnsafe();
    lineLength = task.m_iLineLength;
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    qlnbench::Placement placement;
    int rounds = 0;
    if (!qlnbench::TakeStationOptions(argc, argv, placement, rounds))
        return 2;
    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-consistency.XXXXXX", "QLNEMU-CONSIST",
                                      "CONSIST00001");
    if (!station.Opened())
        return 1;
    CScanner& s = station.Scanner();
    s.LoadPaper(false);
    // A folder of this run's own: another run of the benchmark at the same
    // time must not remove it under this one.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qln-bench-consistency-out.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "no folder for Data.xls\n");
        return 1;
    }
    const std::string folder = pattern;
    int lineLength = 0;
    int result = TaskPage(s, folder, lineLength);
    const int block = s.InquiryPages().GetInt32(PageC1, 24, 0);
    if (result != 0 || lineLength <= 0 || block <= 0) {
        std::fprintf(stderr, "warm-up: task 0x%X, line length %d, block %d\n", static_cast<unsigned>(result),
                     lineLength, block);
        return 1;
    }
    const uint64_t wanted = static_cast<uint64_t>(lineLength) * kLines;
    std::vector<uint8_t> buffer(static_cast<size_t>(block));
    std::vector<double> ratios, reading, freshRatios, sameRatios, ourMs, plainMs, our2Ms, sameMs;
    for (int round = 0; round < rounds; ++round) {
        uint64_t plainBytes = 0;
        const auto [ours, plain] = qlnbench::TimePair(
            round, [&] { result = TaskPage(s, folder, lineLength); },
            [&] { plainBytes = PlainPage(s, buffer, wanted); });
        if (result != 0 || plainBytes < wanted) {
            std::fprintf(stderr, "round %d: task 0x%X, plain loop %llu bytes\n", round, static_cast<unsigned>(result),
                         static_cast<unsigned long long>(plainBytes));
            return 1;
        }
        ratios.push_back((static_cast<double>(wanted) / ours) / (static_cast<double>(plainBytes) / plain));
        ourMs.push_back(ours * 1e3);
        plainMs.push_back(plain * 1e3);
        // The plain loop with a buffer of its own per scan, as the task
        // makes its read buffer per run.
        const double fresh = qlnbench::Seconds([&] {
            std::vector<uint8_t> own(static_cast<size_t>(block));
            plainBytes = PlainPage(s, own, wanted);
        });
        freshRatios.push_back((static_cast<double>(wanted) / ours) / (static_cast<double>(plainBytes) / fresh));
        // The task again against the loop that sends the same commands.
        uint64_t sameBytes = 0;
        const auto [ours2, same] = qlnbench::TimePair(
            round + 1, [&] { result = TaskPage(s, folder, lineLength); },
            [&] { sameBytes = SameCommandsPage(s, buffer, wanted); });
        if (result != 0 || sameBytes < wanted) {
            std::fprintf(stderr, "round %d: task 0x%X, loop with the same commands %llu bytes\n", round,
                         static_cast<unsigned>(result), static_cast<unsigned long long>(sameBytes));
            return 1;
        }
        our2Ms.push_back(ours2 * 1e3);
        sameMs.push_back(same * 1e3);
        sameRatios.push_back((static_cast<double>(wanted) / ours2) / (static_cast<double>(sameBytes) / same));
        // The runs' folders go outside the timing.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove_all(entry.path());
        // The same without the task's set-up commands, timed apart.
        const double setup = SetupSeconds(s, folder);
        s.StopScan();
        reading.push_back((static_cast<double>(wanted) / std::max(ours - setup, 1e-9)) /
                          (static_cast<double>(plainBytes) / plain));
    }
    std::filesystem::remove_all(folder);
    const qlnbench::Spread r = qlnbench::SpreadOf(ratios);
    std::printf("sensor consistency scan, %d lines of %d bytes, reads of %d bytes\n", kLines, lineLength, block);
    std::printf("  task / scanRead loop: %.2f (min %.2f, max %.2f, %zu rounds; goal: at least 0.90)\n", r.median, r.min,
                r.max, r.n);
    const qlnbench::Spread om = qlnbench::SpreadOf(ourMs);
    const qlnbench::Spread pm = qlnbench::SpreadOf(plainMs);
    std::printf("  task %.1f ms (min %.1f, max %.1f), scanRead loop %.1f ms (min %.1f, max %.1f)\n", om.median, om.min,
                om.max, pm.median, pm.min, pm.max);
    const qlnbench::Spread f = qlnbench::SpreadOf(freshRatios);
    std::printf("  against the loop with a fresh buffer per scan: %.2f (min %.2f, max %.2f)\n", f.median, f.min, f.max);
    const qlnbench::Spread e = qlnbench::SpreadOf(sameRatios);
    std::printf("  against the loop with the same commands: %.2f (min %.2f, max %.2f; goal: at least 0.90; task %.1f ms, "
                "loop %.1f ms)\n",
                e.median, e.min, e.max, qlnbench::SpreadOf(our2Ms).median, qlnbench::SpreadOf(sameMs).median);
    const qlnbench::Spread w = qlnbench::SpreadOf(reading);
    std::printf("  without the task's set-up commands: %.2f (min %.2f, max %.2f)\n", w.median, w.min, w.max);
    return 0;
}
