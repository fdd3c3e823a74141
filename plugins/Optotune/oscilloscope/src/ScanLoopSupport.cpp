/*
 * Gives scan loops paced drawing for the lifetime of a CPacedViews object, plus event pumping,
 * error reporting and caller texts.
 */
#include "optotune/oscilloscope/ScanLoopSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#include "controls/LPFControle.h"
#include "errors/ErrorTextClient.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

// The pacer and the views are borrowed, so both must outlive this object. Null views are skipped.
CPacedViews::CPacedViews(controls::CDrawPacer& pacer, std::initializer_list<controls::CLPFControle*> views, bool on)
    : m_pacer(pacer)
{
    m_pacer.SetOn(on);
    for (controls::CLPFControle* v : views)
        if (v) {
            m_views.push_back(v);
            v->SetDrawPacer(&m_pacer);
        }
}

// The pacer is detached before the last flush, so the views no longer refer to it once the object
// is gone.
CPacedViews::~CPacedViews()
{
    for (controls::CLPFControle* v : m_views)
        v->SetDrawPacer(nullptr);
    Flush();
    m_pacer.Restart();
}

void CPacedViews::Flush()
{
    for (controls::CLPFControle* v : m_views)
        (void)v->FlushDrawing();
}

// Returns true only when the application is closing, which callers can use as their signal to
// quit.
bool PumpLoopEvents()
{
    QCoreApplication::processEvents();
    return QCoreApplication::closingDown();
}

void ReportScannerResult(CScanner& scanner, int code, const char* caption)
{
    if (code != 0)
        ReportErrorCode(static_cast<QlnResult>(code), scanner.GetHandle(), caption);
}

std::string CallerText(const char* function, const char* file, int line)
{
    char text[320];
    std::snprintf(text, sizeof text, "%s (%s line %d)", function, file, line);
    return text;
}

}  // namespace qln::optotune
