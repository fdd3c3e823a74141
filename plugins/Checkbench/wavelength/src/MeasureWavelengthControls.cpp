/*
 * Paints two views of a wavelength measurement: the spectrum curves with their peak markers, and
 * the text panel with peaks, bin and limits. Both read the test object they point to while
 * painting, and show results only once m_bDone is set. In the spectrum view the mouse handlers
 * change the zoom or the pixel under the pointer and then ask for a redraw. The text panel also
 * puts a finished module's line on the clipboard, from within its painting.
 */
#include "checkbench/wavelength/MeasureWavelengthControls.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "controls/Gdi.h"
#include "optotune/controls/DrawItem.h"
#include "optotune/controls/DrawLightProfile.h"

namespace qln::checkbench {

namespace {

using controls::COLORREF;
using controls::Rgb;

// Builds one printf text. The values must fit the format's specifiers in type and number, as
// nothing here compares them. A text over 255 characters is cut off.
std::string Format(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

CMeasureWavelengthControl::CMeasureWavelengthControl(QWidget* parent) : CBasicTestControl(parent) {}

CMeasureWavelengthControl::~CMeasureWavelengthControl() = default;

// The label for the pixel under the pointer: empty at -1, a wavelength when the spectrometer's
// table covers the pixel, otherwise the bare pixel number. With m_pWavelengths[100] at 450.127 the
// result is "450.13 nm"; without the table it is "100".
std::string CMeasureWavelengthControl::MouseText() const
{
    if (m_iMousePixel < 0)
        return {};
    if (m_iMousePixel < kSpectrumPixels && m_pTest && m_pTest->m_pSSM && m_pTest->m_pSSM->m_pWavelengths)
        return Format("%4.2f nm", static_cast<double>(m_pTest->m_pSSM->m_pWavelengths[static_cast<size_t>(m_iMousePixel)]));
    return Format("%d", m_iMousePixel);
}

bool CMeasureWavelengthControl::DrawTest(QPainter* dc, int width, int height)
{
    Log_Msg("CMeasureWavelengthControl::DrawTest() Start");
    const COLORREF face = optotune::GetSysColor(this, optotune::COLOR_BTNFACE);
    SelectNewPen(dc, controls::PS_SOLID, face, 1);
    SelectNewBrush(dc, face);
    controls::GdiRectangle(*dc, 0, 0, width, height);
    SelectNewPen(dc, controls::PS_SOLID, optotune::kBlack, 1);

    // The test has no scan settings of its own to centre on.
    if (!m_pDrawLPF) {
        // Made at the first paint and then kept, so that the zoom the operator has chosen outlives
        // repaints.
        m_pDrawLPF = std::make_unique<optotune::CDrawLPF>(this);
        m_pDrawLPF->m_iZoom = 1;
        m_pDrawLPF->m_iCentre = 0;
    }
    m_pDrawLPF->SetPosition(0, 0, width, height);
    m_pDrawLPF->DrawFrame(dc, optotune::kWhite);
    m_pDrawLPF->DrawLevelLines(dc, Rgb(150, 150, 150));

    // Checking the first curve is enough, as the test allocates all four together.
    if (m_pTest && m_pTest->m_bDone && m_pTest->m_pCurve[0]) {
        static const COLORREF kCurveColours[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(0, 0, 0)};
        // Index c is the test's colour number: red, green, blue, then all colours together in
        // black.
        for (int c = 0; c < 4; ++c)
            m_pDrawLPF->Draw(dc, m_pTest->m_pCurve[c].get(), m_pTest->m_iCurveLength, kCurveColours[c]);
        const CContScan& scan = m_pTest->m_ContScan;
        // The markers lie over the curves' pixels; a scan line shorter than
        // the spectrum marks only the pixels it holds.
        m_pDrawLPF->DrawClassBand(dc, scan.m_bufferMarker.get(), std::min(m_pTest->m_iCurveLength, scan.m_iMarkerLength));
        const std::string text = MouseText();
        if (!text.empty()) {
            SetTextColor(optotune::kBlack);
            SetTextAlign(controls::TA_CENTER | controls::TA_TOP);
            TextOut(dc, width / 2, 1, text);
        }
    }
    Log_Msg("CMeasureWavelengthControl::DrawTest() End");
    return true;
}

// True also means that m_pDrawLPF exists, which the mouse handlers rely on when they use it
// without a check; before the first paint the answer is false. All four borders count as inside.
bool CMeasureWavelengthControl::InsideCurves(QPoint point) const
{
    if (!m_pDrawLPF)
        return false;
    const optotune::CDrawLPF& d = *m_pDrawLPF;
    return point.x() >= d.m_iLeft && point.x() <= d.m_iLeft + d.m_iCx && point.y() >= d.m_iTop &&
           point.y() <= d.m_iTop + d.m_iCy;
}

void CMeasureWavelengthControl::OnLButtonDown(unsigned /*buttons*/, QPoint point)
{
    if (!InsideCurves(point))
        return;
    m_pDrawLPF->ZoomInAt(point.x());
    Redraw();
}

void CMeasureWavelengthControl::OnRButtonDown(unsigned /*buttons*/, QPoint point)
{
    if (!InsideCurves(point))
        return;
    m_pDrawLPF->ZoomOutAt(point.x());
    Redraw();
}

void CMeasureWavelengthControl::OnMouseMove(unsigned /*buttons*/, QPoint point)
{
    m_iMousePixel = -1;
    if (InsideCurves(point) && m_pDrawLPF->m_pColumnIndex) {
        const int column = point.x() - m_pDrawLPF->m_iLeft;
        // InsideCurves accepts the right border itself, so the column can reach m_iCx and needs
        // its own check against the index table. An entry below -1 becomes -1, the value for no
        // pixel.
        if (column >= 0 && column < m_pDrawLPF->m_iColumnCount)
            m_iMousePixel = std::max(m_pDrawLPF->m_pColumnIndex[static_cast<size_t>(column)], -1);
    }
    Redraw();
}

void CMeasureWavelengthControl::OnLButtonDblClk(unsigned /*buttons*/, QPoint /*point*/) {}

CMeasureWavelength_Result_Control::CMeasureWavelength_Result_Control(QWidget* parent) : CBasicTestControl(parent) {}

// One tab-separated line in the order serial, blue, green, red, hence the indices 2, 1, 0. Serial
// A17 with 631.07, 525.4 and 450.12 in m_fSinglePeak gives A17, 450.12, 525.40 and 631.07, with a
// space at the end.
std::string CMeasureWavelength_Result_Control::ClipboardText(const CMeasureWavelength_Test& test)
{
    return test.m_strSerialNumber + Format("\t%4.2f\t%4.2f\t%4.2f ", static_cast<double>(test.m_fSinglePeak[2]),
                                           static_cast<double>(test.m_fSinglePeak[1]),
                                           static_cast<double>(test.m_fSinglePeak[0]));
}

bool CMeasureWavelength_Result_Control::DrawTest(QPainter* dc, int width, int height)
{
    const COLORREF face = optotune::GetSysColor(this, optotune::COLOR_BTNFACE);
    SelectNewPen(dc, controls::PS_SOLID, face, 1);
    SelectNewBrush(dc, face);
    controls::GdiRectangle(*dc, 0, 0, width, height);
    dc->setBackgroundMode(Qt::TransparentMode);
    SetTextColor(optotune::kBlack);
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);
    SelectNewFont(dc, 20, "Microsoft Sans Serif", 400);
    TextOut(dc, 0, 5, "Done:");
    const CMeasureWavelength_Test* test = m_pTest;
    if (!test || !test->m_bDone) {
        DeleteFont(dc);
        return true;
    }
    TextOut(dc, 180, 4,
            Format("%4.2f   %4.2f   %4.2f", static_cast<double>(test->m_fSinglePeak[2]),
                   static_cast<double>(test->m_fSinglePeak[1]), static_cast<double>(test->m_fSinglePeak[0])));
    const CResults_MeasureWavelength* results = test->m_pResults;
    if (test->m_pSettings && results) {
        const int bin = results->m_iBinIndex;
        // -1 stands for no matching bin; an index past the list is treated the same way, so that
        // Bins is not read out of range.
        if (bin < 0 || static_cast<size_t>(bin) >= test->m_pSettings->Bins.size()) {
            SelectNewFont(dc, 60, "Microsoft Sans Serif", 400);
            TextOut(dc, 20, 44, "No Bin found!");
        } else {
            const WavelengthBin& b = test->m_pSettings->Bins[static_cast<size_t>(bin)];
            auto line = [&](int y, float low, float peak, float high) {
                TextOut(dc, 180, y,
                        Format("%3.2f < %3.2f <= %3.2f", static_cast<double>(low), static_cast<double>(peak),
                               static_cast<double>(high)));
            };
            line(84, b.LowPeak3, test->m_fAllPeak[2], b.HighPeak3);
            line(64, b.LowPeak2, test->m_fAllPeak[1], b.HighPeak2);
            line(44, b.LowPeak1, test->m_fAllPeak[0], b.HighPeak1);
            if (test->m_pSSM) {
                const int maximum = test->m_pSSM->m_nOverallMax;
                // The share is of 65536 and is cut down: 32768 gives 50%, 65535 gives 99%. The
                // product is formed in 64 bits because a large int times 100 would overflow.
                TextOut(dc, 180, 124,
                        Format("OverallMax %d (%d%%)", maximum, static_cast<int>(int64_t{maximum} * 100 / 65536)));
            }
            SelectNewFont(dc, 60, "Microsoft Sans Serif", 400);
            TextOut(dc, 20, 44, results->m_strBin);
        }
        SelectNewFont(dc, 20, "Microsoft Sans Serif", 400);
    }
    DeleteFont(dc);

    // Once per finished module, so a repaint does not overwrite what the
    // operator copied since.
    if (test->m_iMeasurements != m_iCopiedMeasurement && QGuiApplication::instance()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(QString::fromStdString(ClipboardText(*test)));
            // Noted only after the text was set, so a paint without a clipboard leaves the module
            // to be copied by a later one.
            m_iCopiedMeasurement = test->m_iMeasurements;
        }
    }
    return true;
}

// A click only repaints; once a module has been copied its count matches, and the clipboard is
// left alone.
void CMeasureWavelength_Result_Control::OnLButtonDown(unsigned /*buttons*/, QPoint /*point*/) { Redraw(); }

}  // namespace qln::checkbench
