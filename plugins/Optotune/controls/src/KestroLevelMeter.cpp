// Mode 7 of the camera alignment tool control: the level meter over camera
// A's line, with its window, level and gain sliders, the edge bar and the
// line calibration.
#include <algorithm>
#include <cstdio>

#include "controls/Gdi.h"
#include "optotune/controls/ItemMath.h"
#include "optotune/controls/KestroControl.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

using controls::GdiTextOut;
using controls::TA_CENTER;
using controls::TA_LEFT;
using controls::TA_TOP;

namespace {
constexpr COLORREF kChannelColour[3] = {kRed, kGreen, kBlue};

void FillBox(QPainter* dc, int x, int y, int w, int h, COLORREF colour)
{
    // When the bar is completely full or empty, one of its two parts has height 0 and is skipped
    // here.
    if (w > 0 && h > 0)
        dc->fillRect(QRect(x, y, w, h), controls::ColorFromRef(colour));
}

std::string Percent(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}
}  // namespace

// Draws one paint of the level meter and measures the line on the way. Window positions count up
// from the bottom while pixels run the other way: position v stands for pixel c - v. Without a
// scan the frame, sliders and buttons still appear, and the edge search finds nothing.
bool CKestroControl::DrawLevelMeterView(QPainter* dc, int width, int height)
{
    const int W = width;
    const int H = height;
    const int a = H / 20;
    CContScan* scan = Scan();
    CLineCalibration& cal = m_Calibration;
    const uint8_t* raw[3] = {nullptr, nullptr, nullptr};
    int length = 0;
    bool colour = false;
    int cameraA = 0;
    if (scan) {
        raw[0] = scan->GetColorBuffer(QLN_COLOR_RED);
        raw[1] = scan->GetColorBuffer(QLN_COLOR_GREEN);
        raw[2] = scan->GetColorBuffer(QLN_COLOR_BLUE);
        length = std::max(scan->m_iLineLength, 0);
        // Colour needs all three buffers, because the mean and the curves read them together;
        // otherwise the view falls back to the green buffer alone.
        colour = scan->m_Pic.IsRGB() && raw[0] && raw[1] && raw[2];
        cameraA = std::clamp(scan->m_Pic.GetCameraAPixels(), 0, length);
    }
    // 1. The white reference and the calibrated copy.
    if (scan && cal.m_bCalibrating)
        cal.AddLine(*scan);
    if (scan && cal.m_bCalibrated)
        cal.Apply(*scan);

    // 2. Frame; the panel is only placed.
    CommonFrame(dc);
    if (!m_pPanel)
        m_pPanel = std::make_unique<CDrawCutCornerRect>(this);
    m_pPanel->m_iCorner = a;
    m_pPanel->SetPosition(0, H - (H / 3 + 2 * a), W, H / 3 + 2 * a);
    const int b = m_pPanel->m_iCorner;

    // 3. The vertical profile.
    if (!m_pProfile90) {
        m_pProfile90 = std::make_unique<CDrawLPF_90>(this);
        m_pProfile90->m_iZoom = 1;
        m_pProfile90->m_iCentre = length / 2;
        m_pProfile90->m_bTopDown = scan && scan->m_ptrScanner && scan->m_ptrScanner->IsType7Or8();
    }
    m_pProfile90->SetPosition(b, b, W / 4 - 2 * b, H - 3 * b);
    m_rcProfileFrame = {0, 0, W / 4 + a, H + a};
    m_pProfile90->DrawFrame(dc, 0xFFFFFF);
    if (scan)
        scan->ClearMarkers();
    const int px = m_pProfile90->m_iLeft;
    const int py = m_pProfile90->m_iTop;
    const int pw = m_pProfile90->m_iCx;
    const int ph = m_pProfile90->m_iCy;

    // 4. Font.
    SelectFont(dc, 20);

    // 5. Window slider over the c shown pixels.
    const int c = std::max(cameraA - 2, 0);
    // Created on the first paint and then kept, so moved markers survive repaints; only the range
    // follows c each time. With c = 1000 the markers start at 220 and 730.
    if (!m_pWindowSlider) {
        m_pWindowSlider = std::make_unique<CDrawTriangleSlider>(this);
        m_pWindowSlider->m_iMin = 0;
        m_pWindowSlider->m_iMax = c;
        m_pWindowSlider->m_bEnabled[0] = true;
        m_pWindowSlider->m_iValue[0] = c * 22 / 100;
        m_pWindowSlider->m_Colour[0] = kGreen;
        m_pWindowSlider->m_bEnabled[1] = true;
        m_pWindowSlider->m_iValue[1] = c * 73 / 100;
        m_pWindowSlider->m_Colour[1] = kBlue;
    }
    CDrawTriangleSlider& ws = *m_pWindowSlider;
    ws.m_iValue[0] = ClampWindowStart(ws.m_iValue[0], ws.m_iValue[1]);
    ws.m_iOrientation = 0;
    ws.m_iMin = 0;
    ws.m_iMax = c;
    ws.SetPosition(px + pw + 1, py, pw / 4, ph);
    ws.Draw(dc);
    const int s0 = ws.m_iValue[0];
    const int s1 = ws.m_iValue[1];
    const int wsw = ws.m_iCx;

    // 6. Level slider.
    if (!m_pLevelSlider) {
        m_pLevelSlider = std::make_unique<CDrawTriangleSlider>(this);
        m_pLevelSlider->m_iMin = 0;
        m_pLevelSlider->m_iMax = 255;
        m_pLevelSlider->m_bEnabled[0] = true;
        m_pLevelSlider->m_iValue[0] = 127;
        m_pLevelSlider->m_Colour[0] = kChannelColour[std::clamp(cal.m_iChannel, 0, 2)];
    }
    CDrawTriangleSlider& ls = *m_pLevelSlider;
    ls.m_iOrientation = 2;
    ls.SetPosition(px, py + ph + 1, pw, wsw);
    ls.Draw(dc);

    // 7. Gain slider.
    if (!m_pGainSlider) {
        m_pGainSlider = std::make_unique<CDrawTriangleSlider>(this);
        m_pGainSlider->m_iMin = 0;
        m_pGainSlider->m_iMax = 1000;
        m_pGainSlider->m_bEnabled[0] = true;
        m_pGainSlider->m_iValue[0] = 100;
        m_pGainSlider->m_Colour[0] = 0xC8C8C8;
    }
    CDrawTriangleSlider& gs = *m_pGainSlider;
    gs.m_iOrientation = 2;
    gs.SetPosition(W / 2, ls.m_iTop, pw, wsw);
    gs.Draw(dc);

    // 8. Bar.
    cal.m_iBarX = px + 2 * wsw + pw;
    cal.m_iBarY = py;
    cal.m_iBarWidth = pw / 2;
    cal.m_iBarHeight = ph;

    // 9. Mean colour between the window start and the last edge, from the
    // calibrated copy (index i stands for calibrated offset + i) or the line.
    const bool calibrated = colour && cal.m_bCalibrated && cal.Calibrated(0);
    const bool useCopy = calibrated && cal.m_bUseCalibration;
    const uint8_t* copy[3] = {cal.Calibrated(0), cal.Calibrated(1), cal.Calibrated(2)};
    const uint8_t* const* measured = useCopy ? copy : raw;
    const int measuredLength = useCopy ? cal.m_iPixels : length;
    // Maps the slider to a gain from 0 to 10; its starting value of 100 out of 1000 gives 1.0.
    const double gain = gs.m_iMax > 0 ? gs.m_iValue[0] * 10.0 / gs.m_iMax : 1.0;
    MeanColour mean;
    if (colour || useCopy)
        mean = ComputeMeanColour(measured, measuredLength, 0, c, cal.m_iEdge, s0, gain);
    else if (raw[1]) {
        const uint8_t* grey[3] = {raw[1], raw[1], raw[1]};
        mean = ComputeMeanColour(grey, length, 0, c, cal.m_iEdge, s0, gain);
    }

    // 10. The history takes the edge of the previous paint.
    if (cal.m_iEdge >= 0)
        cal.m_EdgeHistory.Add(cal.m_iEdge);

    // 11. The bar.
    DeleteFont(dc);
    SelectFont(dc, cal.m_iBarWidth / 4);
    const int fh = m_iFontPx;
    // The last edge decides whether a level is shown, but the height comes from the history's
    // mean. An edge exactly on a window marker counts as outside. With s0 = 220, s1 = 730 and a
    // mean of 475, L is 50, so a bar 400 pixels high gets N = 200.
    if (s0 < cal.m_iEdge && cal.m_iEdge < s1) {
        const double L = LevelPercent(cal.m_EdgeHistory.GetMean(), s0, s1);
        const int N = std::clamp(RoundAway(cal.m_iBarHeight * L / 100.0), 0, cal.m_iBarHeight);
        FillBox(dc, cal.m_iBarX, cal.m_iBarY, cal.m_iBarWidth, cal.m_iBarHeight - N, kRed);
        FillBox(dc, cal.m_iBarX, cal.m_iBarY + cal.m_iBarHeight - N, cal.m_iBarWidth, N,
                Rgb(mean.fill[0], mean.fill[1], mean.fill[2]));
        GdiTextOut(*dc, cal.m_iBarX + cal.m_iBarWidth / 2, cal.m_iBarY + cal.m_iBarHeight - N - fh,
                   Percent("%.2f%%", L), 0xFFFFFF, TA_CENTER | TA_TOP);
    } else {
        FillBox(dc, cal.m_iBarX, cal.m_iBarY, cal.m_iBarWidth, cal.m_iBarHeight, 0xD2D2D2);
    }

    // 12. The averages.
    const int barRight = cal.m_iBarX + cal.m_iBarWidth;
    const int barBottom = cal.m_iBarY + cal.m_iBarHeight;
    for (int k = 0; k < 3; ++k)
        GdiTextOut(*dc, barRight + fh, barBottom - (3 - k) * fh,
                   std::to_string(RoundAway(mean.avg[k] * 100.0 / 255.0)) + "%", kChannelColour[k], TA_LEFT | TA_TOP);

    // 13. The calibration button.
    cal.m_iButtonSize = ls.m_iCy / 4;
    cal.m_ptCalibrateButton = {fh + barRight, cal.m_iBarY + 3 * cal.m_iButtonSize / 2};
    // Yellow covers both calibration switched off and one in progress; red means it is switched on
    // with no reference taken or under way.
    COLORREF buttonColour = kYellow;
    if (cal.m_bUseCalibration)
        buttonColour = cal.m_bCalibrated ? kGreen : (cal.m_bCalibrating ? kYellow : kRed);
    m_pSymbols->DrawTestSymbol(cal.m_bCalibrated ? 1 : 2, dc, cal.m_ptCalibrateButton.x + cal.m_iButtonSize / 2,
                               cal.m_ptCalibrateButton.y, cal.m_iButtonSize / 2, 1, buttonColour);
    const char* label = cal.m_bCalibrated ? "Use Calibration" : (cal.m_bCalibrating ? "Calibrating" : "Do Calibration");
    GdiTextOut(*dc, cal.m_ptCalibrateButton.x + 2 * cal.m_iButtonSize,
               cal.m_ptCalibrateButton.y - fh / 2 - cal.m_iButtonSize / 2, label, 0x000000, TA_LEFT | TA_TOP);
    DeleteFont(dc);
    SelectFont(dc, 20);

    // 14. Curves over c pixels.
    if (colour) {
        // The copy is shown even with calibration switched off, when Normalise passes the raw
        // values through. n also stops at the pixels the copy holds, a count fixed when the
        // reference was started.
        const uint8_t* const* shown = calibrated ? copy : raw;
        const int n = std::min(c, calibrated ? cal.m_iPixels : length);
        for (int k = 0; k < 3; ++k)
            m_pProfile90->Draw(dc, shown[k], n, kChannelColour[k]);
    } else if (raw[1]) {
        m_pProfile90->Draw(dc, raw[1], std::min(c, length), 0x000000);
    }

    // 15. The window markers' values.
    auto markerLabel = [&](int value) {
        // c is the divisor below and is 0 when camera A has two pixels or fewer.
        if (c <= 0)
            return;
        GdiTextOut(*dc, ws.m_iLeft + ws.m_iCx, ws.m_iTop + ws.m_iCy - RoundAway(value * static_cast<double>(ws.m_iCy) / c),
                   std::to_string(value), 0x000000, TA_LEFT | TA_TOP);
    };
    markerLabel(s0);
    markerLabel(s1);

    // 16. Edge search in the selected channel.
    const int threshold = 255 - ls.m_iValue[0];
    const uint8_t* searched = colour || useCopy ? measured[std::clamp(cal.m_iChannel, 0, 2)] : raw[1];
    const int edge = FindLevelEdge(searched, measuredLength, 0, c, s0, s1, threshold);
    // The slider was already drawn in step 5, so marker 2 shows its new place on the next paint,
    // while the label is drawn now.
    if (edge >= 0) {
        cal.m_iEdge = edge;
        ws.m_bEnabled[2] = true;
        ws.m_iValue[2] = edge;
        ws.m_Colour[2] = Rgb(mean.avg[0], mean.avg[1], mean.avg[2]);
        markerLabel(edge);
    }

    // 17. Channel buttons.
    const int bx = cal.m_iBarX + cal.m_iBarWidth / 2;
    const int by = ls.m_iTop + ls.m_iCy / 2;
    for (int k = 0; k < 3; ++k) {
        // Red, green and blue sit left of, on and right of the bar's centre line, one level slider
        // height apart.
        const KPoint p{bx + (k - 1) * ls.m_iCy, by};
        cal.m_ptChannelButton[static_cast<size_t>(k)] = p;
        m_pSymbols->DrawTestSymbol(k == cal.m_iChannel ? 1 : 2, dc, p.x, p.y, cal.m_iButtonSize / 2, 1,
                                   kChannelColour[k]);
    }
    DeleteFont(dc);
    return true;
}

}  // namespace qln::optotune
