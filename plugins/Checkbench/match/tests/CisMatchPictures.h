// Scans of the CIS match sheet drawn by the tests: the sheet fed with its
// long side across the scanner, so that every camera sees the same rows of
// the sheet (its bars become dark rows, its ramps run down the scan). A
// camera's colour gain scales its channels.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pictures/Picture.h"

namespace cismatchtest {

using Triple = std::array<uint8_t, 3>;
using Gain = std::array<double, 3>;

struct Sheet {
    double firstBar = 0.9;   // inches from the scan's first row
    double secondBar = 19.0;
    double barWidth = 0.1;
    double offset = 0.0;  // the sheet's leading edge below the scan's first row
};

// The sheet's colour at `inch` along the feed, as the saved sheet prints it.
inline Triple SheetColour(const Sheet& s, double inch, bool withSecondBar = true)
{
    if (inch >= s.firstBar && inch < s.firstBar + s.barWidth) return {0, 0, 0};
    if (withSecondBar && inch >= s.secondBar && inch < s.secondBar + s.barWidth) return {0, 0, 0};
    const double stripe = 9.0 / 255.0;
    inch -= s.offset;
    if (inch >= 1.0 && inch < 10.0) {
        const auto i = static_cast<uint8_t>(std::min(254.0, std::floor((inch - 1.0) / stripe)));
        return {0, 0, i};
    }
    if (inch >= 10.0 && inch < 19.0) {
        const auto i = static_cast<uint8_t>(std::min(254.0, std::floor((inch - 10.0) / stripe)));
        return {i, i, 255};
    }
    return {255, 255, 255};
}

inline uint8_t Scaled(uint8_t v, double gain)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v * gain), 0L, 255L));
}

struct CameraLook {
    Gain gain{1.0, 1.0, 1.0};
    bool secondBar = true;
};

// lines x (cameras x pixels) at dpi, all lines received.
inline void MakeScan(CPicture& pic, const Sheet& sheet, const std::vector<CameraLook>& cameras, int pixels,
                     int lines, int dpi)
{
    const int width = static_cast<int>(cameras.size()) * pixels;
    if (!pic.AllocBlank(width, lines, dpi, PIC_RGB)) return;
    pic.m_iHeight = lines;
    pic.m_iReceived = static_cast<int32_t>(pic.ImageBytes());
    for (size_t c = 0; c < cameras.size(); ++c) pic.SetCameraPixels(static_cast<int>(c), pixels);
    for (int y = 0; y < lines; ++y) {
        for (size_t c = 0; c < cameras.size(); ++c) {
            const Triple t = SheetColour(sheet, (y + 0.5) / dpi, cameras[c].secondBar);
            uint8_t* row = pic.m_Buffer + (static_cast<int64_t>(y) * width + static_cast<int64_t>(c) * pixels) * 3;
            for (int x = 0; x < pixels; ++x)
                for (int ch = 0; ch < 3; ++ch) row[x * 3 + ch] = Scaled(t[static_cast<size_t>(ch)], cameras[c].gain[static_cast<size_t>(ch)]);
        }
    }
}

// The mean of a channel over rows [top, bottom] as camera `look` sees it.
inline double BandMean(const Sheet& sheet, const CameraLook& look, int channel, int top, int bottom, int dpi)
{
    double sum = 0;
    for (int y = top; y <= bottom; ++y)
        sum += Scaled(SheetColour(sheet, (y + 0.5) / dpi, look.secondBar)[static_cast<size_t>(channel)],
                      look.gain[static_cast<size_t>(channel)]);
    return sum / (bottom - top + 1);
}

// The row the analysis takes for a line: the integer mean of the rows in
// [from, to) whose grey (the mean of the channels as the camera sees them)
// lies below 25; -1 without one. On the printed sheet the first search also
// takes the dark start of the blue ramp.
inline int DarkRowsMean(const Sheet& sheet, const CameraLook& look, int from, int to, int dpi)
{
    long sum = 0;
    int n = 0;
    for (int y = std::max(from, 0); y < to; ++y) {
        const Triple t = SheetColour(sheet, (y + 0.5) / dpi, look.secondBar);
        int grey = 0;
        for (int ch = 0; ch < 3; ++ch) grey += Scaled(t[static_cast<size_t>(ch)], look.gain[static_cast<size_t>(ch)]);
        if (grey / 3.0 < 25.0) {
            sum += y;
            ++n;
        }
    }
    return n ? static_cast<int>(sum / n) : -1;
}

inline int FirstLine(const Sheet& sheet, const CameraLook& look, int dpi) { return DarkRowsMean(sheet, look, 0, 2 * dpi, dpi); }

inline int LastLine(const Sheet& sheet, const CameraLook& look, int lines, int dpi)
{
    const int first = FirstLine(sheet, look, dpi);
    return first < 0 ? -1 : DarkRowsMean(sheet, look, first + 17 * dpi, std::min(lines, first + 19 * dpi), dpi);
}

}  // namespace cismatchtest
