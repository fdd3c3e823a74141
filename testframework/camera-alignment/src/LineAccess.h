// Bounded reads of one colour line of a continuous scan: every position is
// checked against the line, so no search leaves it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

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

// A gray picture of one row holding a copy of the line, for the picture's
// line searches: one per thread, made again only when the line's length or
// resolution changes, so that the analysis of every block allocates nothing.
// Null when no picture of that size can be had.
inline CPicture* GrayLineCopy(const LineView& line, int resolution)
{
    static thread_local CPicture picture;
    if (!line.data || line.length <= 0)
        return nullptr;
    if (!picture.m_Buffer || picture.m_iWidth != line.length || picture.m_iResolution != resolution ||
        !picture.IsGray()) {
        if (!picture.AllocBlank(line.length, 1, resolution, PIC_GRAY))
            return nullptr;
    }
    std::copy_n(line.data, line.length, picture.m_Buffer);
    picture.m_iHeight = 1;
    picture.m_iReceived = line.length;
    return &picture;
}

// Scratch room of at least `size` elements for the window means, one per
// thread, kept between calls.
inline uint8_t* ScratchBytes(size_t size)
{
    static thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < size)
        scratch.resize(size);
    return scratch.data();
}

}  // namespace qln::camalign
