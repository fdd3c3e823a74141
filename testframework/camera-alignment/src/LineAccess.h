// Bounded reads of one colour line of a continuous scan: every position is
// checked against the line, so no search leaves it.
#pragma once
#include <algorithm>
#include <cstdint>

#include "pictures/Picture.h"
#include "scanner/ContScan.h"

namespace qln::camalign {

struct LineView {
    const uint8_t* data = nullptr;
    int length = 0;

    bool Holds(int i) const { return data && i >= 0 && i < length; }
    uint8_t operator[](int i) const { return data[i]; }
    // Integer mean of [from, to); false when the range is empty or leaves the line.
    bool IntMean(int from, int to, int& mean) const
    {
        if (!data || from < 0 || to > length || to <= from)
            return false;
        long long sum = 0;
        for (int i = from; i < to; ++i)
            sum += data[i];
        mean = static_cast<int>(sum / (to - from));
        return true;
    }
    // Mean of first .. last, both included, over the part inside the line; 0 when none is.
    double Average(int first, int last) const
    {
        first = std::max(first, 0);
        last = std::min(last, length - 1);
        if (!data || last < first)
            return 0.0;
        long long sum = 0;
        for (int i = first; i <= last; ++i)
            sum += data[i];
        return static_cast<double>(sum) / (last - first + 1);
    }
};

// The colour line (0 red, 1 and 3 green or gray, 2 blue) as long as both the
// line buffer and the picture's line are.
inline LineView LineOf(CContScan& scan, int colour)
{
    LineView v;
    v.data = scan.GetColorBuffer(colour);
    v.length = v.data ? std::max(0, std::min(scan.m_iLineLength, scan.m_Pic.m_iWidth)) : 0;
    return v;
}

}  // namespace qln::camalign
