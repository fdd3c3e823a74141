// What the oscilloscope dialogs' scan loops do alike besides
// OscilloscopeLoopParts.h: the event pump of a pass, a scanner's result
// shown, the caller text of a calculation list.
#pragma once
#include <string>

class CScanner;

namespace qln::optotune {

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
