// What the oscilloscope loop benchmarks share: the pictures option, the
// dialog's loop run for a number of pictures, and the baseline, the same
// window read by the continuous scan alone.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "paired_timing.h"
#include "plain_peers.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qlnbench {

// "--pictures=N" (40 without it) and, when given, the flag `name` are taken
// out of the arguments.
inline int TakePictures(int& argc, char** argv, const char* name = nullptr, bool* flag = nullptr)
{
    int pictures = 40;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--pictures=", 0) == 0)
            pictures = std::atoi(a.c_str() + 11);
        else if (name != nullptr && flag != nullptr && a == name)
            *flag = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return pictures;
}

// Whether the flag `name` is given; it is taken out of the arguments.
inline bool TakeFlag(int& argc, char** argv, const char* name)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == name)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

// `pictures` passes of a dialog's loop: `count()` is the loop's picture
// counter, `setUp()` its scan set-up (false: nothing is run). The pictures
// it processed.
template <typename Loop, typename Dialog, typename Count, typename SetUp>
int LoopPictures(Loop& loop, Dialog& d, int pictures, Count count, SetUp setUp)
{
    const int before = count();
    loop.m_onPass = [count, before, pictures](Dialog& dialog) {
        if (count() - before >= pictures)
            dialog.m_bStopRequested = true;
    };
    if (!setUp())
        return 0;
    (void)loop.DoScan(d);
    return count() - before;
}

// The window of `kind` (the continuous scan's window kinds; `colour` its
// colour when 0 or more) read `pictures` times by the continuous scan alone;
// the pictures that brought data.
inline int PlainPictures(CScanner& s, int pictures, int kind, int colour = -1)
{
    CContScan scan(&s);
    if (colour >= 0)
        scan.m_eColor = colour;
    if (scan.SetScanWindow(kind) != 0)
        return 0;
    int read = 0;
    for (int i = 0; i < pictures; ++i)
        if (scan.ReadNext() == 0 && scan.m_Pic.m_iReceived > 0)
            ++read;
    (void)scan.StopScan();
    return read;
}

// Paired rounds of `pictures` pictures, the side that goes first alternating:
// `ours()` runs the dialog's loop, `plain()` the baseline, each returning the
// pictures it read. Ends at the first round that read fewer.
struct LoopRounds {
    std::vector<double> ratios, loopRates, plainRates;
    bool complete = true;
    int ours = 0, plain = 0;  // the pictures of the last round
};

template <typename Ours, typename Plain>
LoopRounds PairedLoopRounds(int rounds, int pictures, Ours ours, Plain plain)
{
    LoopRounds r;
    for (int round = 0; r.complete && round < rounds; ++round) {
        const auto [a, b] = TimePair(round, [&] { r.ours = ours(); }, [&] { r.plain = plain(); });
        r.complete = r.ours == pictures && r.plain == pictures;
        if (!r.complete)
            break;
        r.loopRates.push_back(r.ours / a);
        r.plainRates.push_back(r.plain / b);
        r.ratios.push_back((r.ours / a) / (r.plain / b));
    }
    return r;
}

// The rounds' rates and ratio under the heading `title`; `goal` adds the goal.
inline void PrintLoopRounds(const LoopRounds& r, const std::string& title, const char* loopUnit, bool goal)
{
    std::printf("%s\n", title.c_str());
    std::printf("  DoScan %s, ReadNext loop %s\n", Text(SpreadOf(r.loopRates), 1.0, loopUnit).c_str(),
                Text(SpreadOf(r.plainRates), 1.0, " pictures/s").c_str());
    const Spread q = SpreadOf(r.ratios);
    std::printf("  DoScan / ReadNext loop: %.2f (min %.2f, max %.2f, %zu rounds%s)\n", q.median, q.min, q.max, q.n,
                goal ? "; goal: at least 0.80" : "");
}

}  // namespace qlnbench
