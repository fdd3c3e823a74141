#include "camera/views/LightPathViews.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camera/SidetrimCCD.h"
#include "pictures/Picture.h"

namespace qln::camera::views {

using qln::controls::PS_DOT;
using qln::controls::PS_SOLID;
using qln::controls::TA_CENTER;
using qln::controls::TA_LEFT;
using qln::controls::TA_TOP;

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kGrey = 0x808080;
constexpr COLORREF kLimit = 0x0000C0;
constexpr COLORREF kMarker = 0xC000C0;
constexpr COLORREF kLightProfile = 0x00A0A0;
constexpr COLORREF kCutting = 0x00C0FF;
constexpr int kRear = CSidetrimCCD::kRear, kFront = CSidetrimCCD::kFront;

COLORREF ColourPen(int c) { return c == 0 ? 0x0000FF : c == 1 ? 0x00B000 : 0xFF0000; }

// The held rows of a picture as an image (RGB; grey repeated).
QImage PictureImage(const CPicture& p, int fromRow, int rows)
{
    const int held = HeldRows(p);
    fromRow = std::clamp(fromRow, 0, held);
    rows = std::clamp(rows, 0, held - fromRow);
    if (rows <= 0)
        return {};
    QImage image(p.m_iWidth, rows, QImage::Format_RGB888);
    for (int y = 0; y < rows; ++y) {
        const auto s = Section(p, fromRow + y);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < p.m_iWidth; ++x) {
            out[3 * x] = s[0][static_cast<size_t>(x)];
            out[3 * x + 1] = s[1][static_cast<size_t>(x)];
            out[3 * x + 2] = s[2][static_cast<size_t>(x)];
        }
    }
    return image;
}

template <class T>
bool At(const std::vector<T>& v, int32_t i)
{
    return i >= 0 && static_cast<size_t>(i) < v.size();
}

// A value for the texts: "---" for the analysis's "none" values.
std::string Value(double v)
{
    if (!std::isfinite(v) || v <= -1e8 || v >= 1e8)
        return "---";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

// ------------------------------------------------------------ scan line view

CAdjustCenterCCD_Control::CAdjustCenterCCD_Control(QWidget* parent) : CSymbolTestControl(parent) {}

bool CAdjustCenterCCD_Control::DrawTest(QPainter* dc, int w, int h)
{
    if (!dc)
        return false;
    const int font = std::max(8, h / 22);
    SelectNewFont(dc, font, "", 400);
    SetTextColor(kBlack);
    SetTextAlign(TA_LEFT | TA_TOP);
    CSidetrimCCD* s = m_pSidetrim;
    int top = 2 * font + 4;
    int bottom = h - 3 * font;
    if (s) {
        // Raw scan: the strips' last block, rear left, front right.
        if (m_bViewRawScan) {
            const int band = std::max(h / 6, 4);
            for (int side : {kRear, kFront}) {
                const CPicture& strip = side == kRear ? s->m_RearStrip : s->m_FrontStrip;
                const QImage image = PictureImage(strip, 0, HeldRows(strip));
                if (!image.isNull())
                    dc->drawImage(QRect(side == kRear ? 0 : w / 2, top, w / 2 - 2, band), image);
            }
            top += band + 2;
        }
        // Light profile of the live line across the whole scanner.
        if (m_bViewLPF) {
            const auto profile = LightProfile(s->m_ContScan.m_Pic);
            const int band = std::max(h / 5, 4);
            const Box box{0, bottom - band, w, bottom};
            SelectNewPen(dc, PS_SOLID, kLightProfile, 1);
            const int n = static_cast<int>(profile.size());
            for (int i = 1; i < n; ++i)
                dc->drawLine(static_cast<int>(static_cast<int64_t>(i - 1) * w / n),
                             box.bottom - 1 - Scale(profile[static_cast<size_t>(i - 1)], 0, 255, box.Height()),
                             static_cast<int>(static_cast<int64_t>(i) * w / n),
                             box.bottom - 1 - Scale(profile[static_cast<size_t>(i)], 0, 255, box.Height()));
            bottom -= band + 2;
        }
        const Box plots[2] = {{w / 2 + 2, top, w, bottom}, {0, top, w / 2 - 2, bottom}};  // front, rear
        SelectNewPen(dc, PS_SOLID, kGrey, 1);
        for (const Box& b : plots)
            dc->drawRect(b.left, b.top, b.Width() - 1, b.Height() - 1);
        for (int side : {kRear, kFront}) {
            const bool on = side == kRear ? m_bViewRear : m_bViewFront;
            const CPicture& strip = side == kRear ? s->m_RearStrip : s->m_FrontStrip;
            const Box& b = plots[side];
            const int held = HeldRows(strip);
            const int line = held / 2;
            const auto section = Section(strip, line);
            const int n = strip.m_iWidth;
            const auto xOf = [&](double column) {
                return b.left + static_cast<int>(std::lround(column * (b.Width() - 1) / std::max(n - 1, 1)));
            };
            if (on && held > 0) {
                for (int c = 0; c < 3; ++c) {
                    if (!ColourOn(c))
                        continue;
                    SelectNewPen(dc, PS_SOLID, ColourPen(c), 1);
                    const auto& v = section[static_cast<size_t>(c)];
                    for (int x = 1; x < n; ++x)
                        dc->drawLine(xOf(x - 1), b.bottom - 1 - Scale(v[static_cast<size_t>(x - 1)], 0, 255, b.Height()),
                                     xOf(x), b.bottom - 1 - Scale(v[static_cast<size_t>(x)], 0, 255, b.Height()));
                }
            }
            // Section: the first and second line the analysis found in that line.
            if (m_bViewSection && held > 0) {
                const CA2EdgeData* data = side == kRear ? s->m_A2_Data__Left : s->m_A2_Data__Right;
                for (int c = 0; c < 3; ++c) {
                    if (!ColourOn(c))
                        continue;
                    const CA2EdgeData& d = data[c];
                    if (!At(d.m_dFirstCentre, line) || !At(d.m_dSecondCentre, line))
                        continue;
                    SelectNewPen(dc, PS_DOT, ColourPen(c), 1);
                    for (double centre : {d.m_dFirstCentre[static_cast<size_t>(line)], d.m_dSecondCentre[static_cast<size_t>(line)]})
                        if (centre >= 0 && centre < n)
                            dc->drawLine(xOf(centre), b.top + 1, xOf(centre), b.bottom - 2);
                }
            }
        }
        // The gauge of the blue offsets against the deviation limits.
        const double lo = std::min(s->m_dLowerLimit, -1.0) * 1.5, hi = std::max(s->m_dUpperLimit, 1.0) * 1.5;
        const int gy = h - 2 * font - 2;
        const auto gx = [&](double v) { return Scale(v, lo, hi, w); };
        SelectNewPen(dc, PS_SOLID, kBlack, 1);
        dc->drawLine(0, gy, w - 1, gy);
        SelectNewPen(dc, PS_SOLID, kLimit, 2);
        for (double limit : {s->m_dLowerLimit, s->m_dUpperLimit})
            dc->drawLine(gx(limit), gy - font / 2, gx(limit), gy + font / 2);
        const double means[2] = {s->m_Set0BlueAverage.GetMean(), s->m_Set1BlueAverage.GetMean()};
        SelectNewBrush(dc, ColourPen(2));
        SelectNewPen(dc, PS_SOLID, ColourPen(2), 1);
        for (double m : means)
            dc->drawRect(gx(m) - 2, gy - font / 3, 4, 2 * (font / 3));
        DeleteBrush(dc);
        // A failed measurement gives no markers to show.
        if (s->m_bMirrorCarriageShown && s->m_dMirrorCarriageTilt[0] > -1e8) {
            SelectNewPen(dc, PS_SOLID, kMarker, 2);
            for (double m : s->m_dMirrorCarriageMarker)
                dc->drawLine(gx(m), gy - font, gx(m), gy + font);
        }
        // Texts.
        TextOut(dc, 2, 1, "Rear");
        SetTextAlign(qln::controls::TA_RIGHT | TA_TOP);
        TextOut(dc, w - 2, 1, "Front");
        SetTextAlign(TA_LEFT | TA_TOP);
        TextOut(dc, 2, font + 2,
                "Centre offset: " + Value(s->m_dCentreOffset) + "   Blue: " + Value(means[0]) + " / " + Value(means[1]));
        std::string limits = "Limits: " + Value(s->m_dLowerLimit) + " .. " + Value(s->m_dUpperLimit) +
                             "   Tilt: " + Value(s->m_dAllowedBlueDifference);
        if (s->m_bMirrorCarriageShown)
            limits += "   Mirror carriage: " + Value(s->m_dMirrorCarriageTilt[0]) + " / " +
                      Value(s->m_dMirrorCarriageTilt[1]);
        TextOut(dc, 2, h - font - 2, limits);
    }
    if (m_bPleaseWait) {
        SelectNewFont(dc, h / 10, "", 400);
        SetTextColor(0x0000FF);
        SetTextAlign(TA_CENTER | TA_TOP);
        TextOut(dc, w / 2, h / 3, "Please Wait");
    }
    return true;
}

// ------------------------------------------------------ mirror carriage view

CVerticalCameraVerification_Control::CVerticalCameraVerification_Control(QWidget* parent)
    : CSymbolTestControl(parent)
{
}

bool CVerticalCameraVerification_Control::DrawTest(QPainter* dc, int w, int h)
{
    if (!dc)
        return false;
    const int font = std::max(8, h / 24);
    SelectNewFont(dc, font, "", 400);
    SetTextColor(kBlack);
    SetTextAlign(TA_LEFT | TA_TOP);
    m_RearBox = m_FrontBox = Box{};
    CSidetrimCCD* s = m_pSidetrim;
    if (s) {
        const int top = font + 4;
        const int sectionBand = m_bViewSection ? std::max(h / 5, 4) : 0;
        const int textBand = m_bViewAnalyze ? 2 * font + 4 : 0;
        const int bottom = h - sectionBand - textBand - 2;
        const int line = s->m_iCurrentLine;
        for (int side : {kRear, kFront}) {
            const bool on = side == kRear ? m_bViewRear : m_bViewFront;
            const CPicture& strip = side == kRear ? (m_bViewRawScan ? s->m_PrevRearStrip : s->m_RearStrip)
                                                  : (m_bViewRawScan ? s->m_PrevFrontStrip : s->m_FrontStrip);
            const Box b = side == kRear ? Box{0, top, w / 2 - 2, bottom} : Box{w / 2 + 2, top, w, bottom};
            (side == kRear ? m_RearBox : m_FrontBox) = b;
            SetTextAlign(TA_LEFT | TA_TOP);
            TextOut(dc, b.left + 2, 1, side == kRear ? "Rear" : "Front");
            const int held = HeldRows(strip);
            if (!on || held <= 0 || b.Width() <= 0 || b.Height() <= 0)
                continue;
            const QImage image = PictureImage(strip, 0, held);
            dc->drawImage(QRect(b.left, b.top, b.Width(), b.Height()), image);
            const int n = strip.m_iWidth;
            const auto xOf = [&](double column) {
                return b.left + static_cast<int>(std::lround((column + 0.5) * b.Width() / n));
            };
            const auto yOf = [&](int row) {
                return b.top + static_cast<int>(static_cast<int64_t>(row) * b.Height() / held);
            };
            const bool kLines = side == kRear ? m_bViewKLineRear : m_bViewKLineFront;
            if (kLines) {
                const CA2EdgeData* data = side == kRear ? s->m_A2_Data__Left : s->m_A2_Data__Right;
                for (int c = 0; c < 3; ++c) {
                    if (!ColourOn(c))
                        continue;
                    SelectNewPen(dc, PS_SOLID, ColourPen(c), 1);
                    const CA2EdgeData& d = data[c];
                    const int rows = std::min<int>(held, d.m_iCount);
                    for (const std::vector<double>* centres : {&d.m_dFirstCentre, &d.m_dSecondCentre}) {
                        int lastX = -1, lastY = -1;
                        for (int y = 0; y < rows && At(*centres, y); ++y) {
                            const double v = (*centres)[static_cast<size_t>(y)];
                            if (!(v >= 0 && v < n)) {
                                lastX = -1;
                                continue;
                            }
                            const int x = xOf(v), yy = yOf(y);
                            if (lastX >= 0)
                                dc->drawLine(lastX, lastY, x, yy);
                            lastX = x;
                            lastY = yy;
                        }
                    }
                }
            }
            if (m_bViewCutting && line >= 0 && line < held) {
                SelectNewPen(dc, PS_SOLID, kCutting, 1);
                dc->drawLine(b.left, yOf(line), b.right - 1, yOf(line));
            }
            if (m_bViewSection) {
                const auto section = Section(strip, line);
                const Box sb{b.left, bottom + 2, b.right, bottom + 2 + sectionBand};
                SelectNewPen(dc, PS_SOLID, kGrey, 1);
                dc->drawRect(sb.left, sb.top, sb.Width() - 1, sb.Height() - 1);
                for (int c = 0; c < 3; ++c) {
                    if (!ColourOn(c) || section[static_cast<size_t>(c)].empty())
                        continue;
                    SelectNewPen(dc, PS_SOLID, ColourPen(c), 1);
                    const auto& v = section[static_cast<size_t>(c)];
                    for (int x = 1; x < n; ++x)
                        dc->drawLine(xOf(x - 1), sb.bottom - 1 - Scale(v[static_cast<size_t>(x - 1)], 0, 255, sb.Height()),
                                     xOf(x), sb.bottom - 1 - Scale(v[static_cast<size_t>(x)], 0, 255, sb.Height()));
                }
            }
        }
        if (m_ptMarked.x() >= 0 && m_RearBox.Width() > 0 && m_iPictureWidth > 0 && m_iPictureHeight > 0) {
            const int x = m_RearBox.left + static_cast<int>(static_cast<int64_t>(m_ptMarked.x()) * m_RearBox.Width() / m_iPictureWidth);
            const int y = m_RearBox.top + static_cast<int>(static_cast<int64_t>(m_ptMarked.y()) * m_RearBox.Height() / m_iPictureHeight);
            SelectNewPen(dc, PS_SOLID, kMarker, 1);
            dc->drawLine(x - 6, y, x + 6, y);
            dc->drawLine(x, y - 6, x, y + 6);
        }
        if (m_bViewAnalyze) {
            SetTextAlign(TA_LEFT | TA_TOP);
            const int32_t verdict = s->EvaluateMirrorCarriage();
            char lineText[48];
            std::snprintf(lineText, sizeof lineText, "Line: %d", line);
            // Tilts the last evaluation did not fit read "---".
            const double front = s->m_bTiltFitted[0] ? s->m_dTiltFit[5] : -1e9;
            const double rear = s->m_bTiltFitted[1] ? s->m_dTiltFit[4] : -1e9;
            TextOut(dc, 2, h - textBand + 1,
                    "Tilt front: " + Value(front) + "   rear: " + Value(rear) +
                        "   limit: " + Value(s->m_dUnused) + "   " + lineText);
            SetTextColor(verdict == 0 ? 0x008000 : 0x0000FF);
            TextOut(dc, 2, h - textBand + font + 2,
                    verdict == 0                            ? "Within limits"
                    : verdict == CSidetrimCCD::kNotWithinLimits ? "Not within limits"
                                                            : "No result");
            SetTextColor(kBlack);
        }
    }
    if (m_bPleaseWait) {
        SelectNewFont(dc, h / 10, "", 400);
        SetTextColor(0x0000FF);
        SetTextAlign(TA_CENTER | TA_TOP);
        TextOut(dc, w / 2, h / 3, "Please Wait");
    }
    return true;
}

void CVerticalCameraVerification_Control::OnLButtonDown(unsigned buttons, QPoint point)
{
    CSymbolTestControl::OnLButtonDown(buttons, point);
    // While the measurement runs the object is being written.
    if (m_bPleaseWait)
        return;
    int x = 0, y = 0;
    if (!BoxToPicture(m_RearBox, m_iPictureWidth, m_iPictureHeight, point.x(), point.y(), x, y))
        return;
    m_ptMarked = QPoint(x, y);
    Redraw();
    if (m_pfnPosition)
        m_pfnPosition(x, y);
}

}  // namespace qln::camera::views
