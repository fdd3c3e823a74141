/*
 * Draws two focus views of a scanned picture's line: one stretch at a CIS edge, and the contrast
 * curve of a whole CIS. Both DrawTest methods pass the picture through PictureLine and hand the
 * span to an evaluation that updates m_State and fills m_Last, then draw from those two. Painting
 * is therefore also measuring: a repaint with a picture evaluates the line again. Curves use y
 * functions that put level 0 at the bottom. A false result means no painter, or a line that could
 * not be evaluated.
 */
#include "sidetrim/cis/CisViews.h"

#include <algorithm>
#include <cstdio>

#include "pictures/Picture.h"

namespace sidetrim {

using qln::controls::PS_SOLID;
using qln::controls::TA_CENTER;
using qln::controls::TA_LEFT;
using qln::controls::TA_RIGHT;
using qln::controls::TA_TOP;

namespace {
// COLORREF holds its bytes as 0xBBGGRR, so 0x0000FF is red and 0xFF0000 is blue.
constexpr COLORREF kGrid = 0x646464;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kFaultRed = 0x0000FF;
constexpr COLORREF kFaultBlue = 0xFF0000;
}  // namespace

// Returns a view into the picture's own buffer, so the picture must outlive the span. A missing or
// empty picture gives a default span.
LineSpan PictureLine(const CPicture* picture)
{
    LineSpan line;
    if (!picture || !picture->m_Buffer || picture->m_iLength <= 0 || picture->m_iWidth <= 0)
        return line;
    line.data = picture->m_Buffer;
    line.bytesPerPixel = picture->GetBytesPerPixel();
    line.width = picture->m_iWidth;
    // The smaller of what the line needs and what the block holds, which stops readers at the
    // buffer's end: 1200 pixels of 3 bytes need 3600, but a block of 3000 gives 3000. Widening to
    // 64 bits first keeps the product from overflowing.
    line.bytes = std::min<int64_t>(static_cast<int64_t>(picture->m_iWidth) * std::max(line.bytesPerPixel, 0),
                                   picture->m_iLength);
    return line;
}

CA2ScanViewControl::CA2ScanViewControl(QWidget* parent) : CSymbolTestControl(parent) {}

bool CA2ScanViewControl::DrawTest(QPainter* dc, int w, int h)
{
    if (!dc)
        return false;
    const int font = static_cast<int>(h * m_fTextHeightRatio / 3.0f + 0.5f);
    SelectNewFont(dc, font, "", 700);
    bool drawn = true;
    if (m_pPicture) {
        const LineSpan line = PictureLine(m_pPicture);
        // One sample is drawn every two screen pixels, so half the width fills the view.
        const int n = w / 2;
        // On failure the curves are skipped, but the wait text below is still painted.
        if (!EvaluateEdgeLine(m_State, line, n, m_Last)) {
            drawn = false;
        } else {
            // Three text rows stay free above the curves: with h 120 and font 10, plot is 90, so
            // level 255 lies at y 30 and level 0 at 120.
            const int plot = h - 3 * font;
            auto y = [&](int v) { return h - v * plot / 255; };
            // Odd edges are the right-hand ends of a CIS, so their text hugs the right border.
            const bool odd = m_State.edge % 2 == 1;
            for (int c = 0; c < m_Last.colours; ++c) {
                if (!m_State.coloursOn[c])
                    continue;
                SelectNewPen(dc, PS_SOLID, m_crCurvePen[c], 1);
                const auto& samples = m_Last.samples[c];
                for (size_t k = 1; k < samples.size(); ++k)
                    dc->drawLine(2 * static_cast<int>(k - 1), y(samples[k - 1]), 2 * static_cast<int>(k), y(samples[k]));
                SelectNewPen(dc, PS_SOLID, m_crLimitPen[c], 1);
                // Limits without a measured value lie outside 0 to 255 (pixelMax starts at -1) and
                // get no line.
                for (int level : {m_State.pixelMin[c], m_State.pixelMax[c]})
                    if (level >= 0 && level <= 255)
                        dc->drawLine(0, y(level), w, y(level));
                SetTextColor(m_crTextColour[c]);
                SetTextAlign((odd ? TA_RIGHT : TA_LEFT) | TA_TOP);
                const int x = odd ? w - 2 : 2;
                // This is -1 when the stretch has too few bar cycles, while m_State.now keeps its
                // last good value.
                const int now = m_Last.nowText[c];
                if (m_iTextMode == 0) {
                    TextOut(dc, x, font * c + 1, EdgeTextMode0(m_State.nowMin[c], now, m_State.nowMax[c]));
                } else {
                    const bool two = m_iTextMode == 2;
                    TextOut(dc, x, 1, EdgeTextMin(m_State.nowMin[c], two));
                    TextOut(dc, x, font + 1, EdgeTextMax(m_State.nowMax[c], two));
                    TextOut(dc, x, 2 * font + 1, EdgeTextNow(now, m_State.nowMax[c], two));
                }
            }
        }
    }
    if (m_bPleaseWait) {
        SelectNewFont(dc, h / 10, "", 400);
        SetTextColor(0x0000FF);
        SetTextAlign(TA_CENTER | TA_TOP);
        TextOut(dc, w / 2, h / 4, "Please Wait");
    }
    return drawn;
}

CA2CISViewControl::CA2CISViewControl(QWidget* parent) : CSymbolTestControl(parent) {}

bool CA2CISViewControl::DrawTest(QPainter* dc, int w, int h)
{
    if (!dc)
        return false;
    SelectNewFont(dc, h / 15, "", 400);
    SetTextColor(kBlack);
    SetTextAlign(TA_CENTER | TA_TOP);
    char title[64];
    // The clamp keeps the letter within A to Z for any index; 1 gives B.
    std::snprintf(title, sizeof title, "<< CIS %c focus curve >>", 'A' + std::clamp(m_State.cis, 0, 25));
    TextOut(dc, w / 2, 5, title);
    if (m_State.colour == 0 || !m_pPicture)
        return true;
    if (!EvaluateCisLine(m_State, PictureLine(m_pPicture), m_Last))
        return false;
    // Colours count from 1, as 0 means none chosen: 2 becomes index 1, green.
    const int k = m_State.colour - 1;
    const COLORREF colour = k == 0 ? m_crRed : k == 1 ? m_crGreen : m_crBlue;
    // Faults on the red curve are drawn blue, since red ones would not stand out.
    const COLORREF fault = k == 0 ? kFaultBlue : kFaultRed;
    if (!m_Last.found) {
        char text[96];
        std::snprintf(text, sizeof text, "Focus pattern not found : %d, %d, %d", static_cast<int>(m_Last.peaks.size()),
                      static_cast<int>(m_Last.valleys.size()), static_cast<int>(m_Last.contrasts.size()));
        SetTextColor(0x0000FF);
        TextOut(dc, w / 2, (h + h / 15) / 2, text);
        return true;
    }
    auto y = [&](int v) { return h - v * h / 256; };
    SelectNewPen(dc, PS_SOLID, kGrid, 1);
    for (int level : {50, 100, 150, 200})
        dc->drawLine(0, y(level), w, y(level));
    auto curve = [&](const std::vector<int>& list) {
        // A signed length makes empty and one-entry lists skip the loop, and with it the division
        // by len.
        const int len = static_cast<int>(list.size());
        for (int i = 1; i < len; ++i)
            dc->drawLine((i - 1) * w / len, y(list[static_cast<size_t>(i - 1)]), i * w / len,
                         y(list[static_cast<size_t>(i)]));
    };
    if (m_bRawCurves) {
        SelectNewPen(dc, PS_SOLID, colour, 1);
        curve(m_Last.peaks);
        SelectNewPen(dc, PS_SOLID, kBlack, 1);
        curve(m_Last.valleys);
    }
    const auto& list = m_Last.contrasts;
    const int len = static_cast<int>(list.size());
    for (int i = 1; i < len; ++i) {
        // A segment is marked when either end is faulty, so a single bad entry still shows, on
        // both sides.
        const bool bad = m_Last.contrastFault[static_cast<size_t>(i)] || m_Last.contrastFault[static_cast<size_t>(i - 1)];
        if (bad)
            SelectNewPen(dc, PS_SOLID, fault, 5);
        else
            SelectNewPen(dc, PS_SOLID, m_bRawCurves ? kGrid : colour, 2);
        dc->drawLine((i - 1) * w / len, y(list[static_cast<size_t>(i - 1)]), i * w / len,
                     y(list[static_cast<size_t>(i)]));
    }
    const int flen = static_cast<int>(m_Last.filtered.size());
    const int windows = static_cast<int>(m_Last.windowMeans.size());
    for (int i = 1; i < windows; ++i) {
        const bool bad = m_Last.windowFault[static_cast<size_t>(i)];
        SelectNewPen(dc, PS_SOLID, bad ? fault : kGrid, bad ? 5 : 1);
        // Each mean is drawn at the middle of its window: with a window of 10, the first one sits
        // at filtered entry 5.
        const int c0 = i - 1 + m_Last.window / 2, c1 = i + m_Last.window / 2;
        dc->drawLine(c0 * w / flen, y(m_Last.windowMeans[static_cast<size_t>(i - 1)]), c1 * w / flen,
                     y(m_Last.windowMeans[static_cast<size_t>(i)]));
    }
    return true;
}

}  // namespace sidetrim
