// What the oscilloscope dialogs' scan loops do alike besides
// OscilloscopeLoopParts.h: the event pump of a pass, a scanner's result
// shown, the caller text of a calculation list, the views paced while a
// run lasts.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/DrawPacer.h"

class CScanner;

namespace qln::controls {
class CLPFControle;
}

namespace qln::optotune {

// The views a loop's run feeds, paced by the loop's pacer while the run
// lasts when `on` (a view then draws a new line once a display frame; the
// line's analysis runs every pass): hooked for the run, and at its end
// unhooked with the newest line drawn, so that a stopped or paused loop
// shows what it read last. The loop opens each pass with BeginPass.
class CPacedViews {
public:
    CPacedViews(controls::CDrawPacer& pacer, std::initializer_list<controls::CLPFControle*> views, bool on);
    ~CPacedViews();
    CPacedViews(const CPacedViews&) = delete;
    CPacedViews& operator=(const CPacedViews&) = delete;

    // Opens a pass (a frame or not); true when the views draw in it.
    bool BeginPass() { return m_pacer.BeginPass(); }
    // Draws what the views keep now.
    void Flush();

private:
    controls::CDrawPacer& m_pacer;
    std::vector<controls::CLPFControle*> m_views;
};

// Empties the event queue once; true when the application is closing down
// (the loop is to end).
bool PumpLoopEvents();

// Shows a scanner's non-zero result (ReportErrorCode with its handle and
// the caption); nothing for 0.
void ReportScannerResult(CScanner& scanner, int code, const char* caption);

// "{function} ({file} line {line})": the caller text of
// CScanner::EnableCalculations.
std::string CallerText(const char* function, const char* file, int line);

}  // namespace qln::optotune
