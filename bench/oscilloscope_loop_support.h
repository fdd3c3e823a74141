// What the oscilloscope loop benchmarks share: the pictures option, the
// dialog's loop run for a number of pictures, and the baseline, the same
// window read by the continuous scan alone.
#pragma once

#include <cstdlib>
#include <string>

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

}  // namespace qlnbench
