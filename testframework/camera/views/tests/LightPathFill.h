// A light path measurement object filled the way the analysis leaves it, for
// the views' and the dialog's tests: rear and front strips of `lines` lines
// and `width` columns (white 214) with a dark first and second line per
// colour that move by `tiltPx` over the strip, the edge data with those
// centres, a few blue offsets in the moving averages and a live line.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/SidetrimCCD.h"
#include "pictures/Picture.h"

namespace lightpathtest {

inline void FillStrip(CPicture& strip, CA2EdgeData* data, int width, int lines, double first, double second,
                      double tiltPx)
{
    strip.Free();
    strip.CreateFilled(400, width, lines, PIC_RGB, 214, 214, 214);
    strip.m_iReceived = width * lines * 3;
    for (int c = 0; c < 3; ++c)
        data[c].Alloc(lines);
    for (int y = 0; y < lines; ++y) {
        const double shift = tiltPx * y / std::max(lines - 1, 1);
        for (int c = 0; c < 3; ++c) {
            const double f = first + shift, s = second + 4.0 * c + shift;
            data[c].m_dFirstCentre[static_cast<size_t>(y)] = f;
            data[c].m_dSecondCentre[static_cast<size_t>(y)] = s;
            data[c].m_ptrDataValid[static_cast<size_t>(y)] = 1;
            for (int x = 0; x < width; ++x) {
                uint8_t& v = strip.m_Buffer[(static_cast<size_t>(y) * width + x) * 3 + c];
                if (std::fabs(x - f) < 3)
                    v = 30;
                if (std::fabs(x - s) < 2)
                    v = 60;
            }
        }
    }
    for (int c = 0; c < 3; ++c)
        data[c].m_iCount = lines;
}

inline void Fill(CSidetrimCCD& s, int width = 160, int lines = 120, double tiltPx = 6.0)
{
    FillStrip(s.m_RearStrip, s.m_A2_Data__Left, width, lines, width * 0.35, width * 0.6, -tiltPx);
    FillStrip(s.m_FrontStrip, s.m_A2_Data__Right, width, lines, width * 0.4, width * 0.65, tiltPx);
    s.m_PrevRearStrip.Free();
    s.m_PrevFrontStrip.Free();
    s.m_PrevRearStrip.Copy(s.m_RearStrip);
    s.m_PrevFrontStrip.Copy(s.m_FrontStrip);
    for (int i = 0; i < 5; ++i) {
        s.m_Set0BlueAverage.Add(3.0 + 0.1 * i);
        s.m_Set1BlueAverage.Add(-2.0 - 0.1 * i);
    }
    s.m_dCentreOffset = 1.25;
    s.m_dTiltFit[4] = -tiltPx;
    s.m_dTiltFit[5] = tiltPx;
    s.m_bTiltFitted[0] = s.m_bTiltFitted[1] = 1;
    CPicture& live = s.m_ContScan.m_Pic;
    live.Free();
    live.CreateFilled(400, 800, 1, PIC_RGB, 0, 0, 0);
    for (int x = 0; x < 800; ++x)
        for (int c = 0; c < 3; ++c)
            live.m_Buffer[x * 3 + c] = static_cast<uint8_t>(40 + 170 * std::sin(3.14159 * x / 800));
    live.m_iReceived = 800 * 3;
}

}  // namespace lightpathtest
