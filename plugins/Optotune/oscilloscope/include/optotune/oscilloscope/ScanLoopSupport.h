// What the oscilloscope dialogs' scan loops do alike: the event pump of a
// pass, the scanner's correction on a thread of its own while the wait box
// counts the time, the caller text of a calculation list and the quick
// correction's step of a picture.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calport/CalportRecords.h"

class CContScan;
class CScanner;

namespace qln::optotune {

class CWait_Dialog;

// Empties the event queue once; true when the application is closing down
// (the loop is to end).
bool PumpLoopEvents();

// Shows a scanner's non-zero result (ReportErrorCode with its handle and
// the caption); nothing for 0.
void ReportScannerResult(CScanner& scanner, int code, const char* caption);

// "{function} ({file} line {line})": the caller text of
// CScanner::EnableCalculations.
std::string CallerText(const char* function, const char* file, int line);

// The wait box's text after `passes` polls of 100 ms: string 633, then the
// minutes, the tens and the units of the seconds ("Please wait...\n0.12").
std::string CorrectionWaitText(int passes);

// Puts the text into the wait box when one is shown.
void SetWaitBoxText(std::unique_ptr<CWait_Dialog>& waitBox, const std::string& text);

// Runs CAdjust::AdjustAndStitch with the wait option on `scanner` in
// `thread` over `parameter`; meanwhile the caller's thread sleeps 100 ms,
// calls `pump` and, every tenth poll, `waitText` with CorrectionWaitText.
// Joins the thread; the correction's result.
int RunScannerCorrection(ScannerThreadParameter& parameter, std::thread& thread, CScanner& scanner,
                         const std::function<void()>& pump, const std::function<void(const std::string&)>& waitText);

// A line handed to a view as a curve: the view reads a value for every
// sample of its profile, so a line shorter than the profile (the measured
// picture's width against the scan line's length) is handed over padded
// with 0 in the store; an empty line is not handed over (null).
const uint8_t* CurveOf(std::vector<uint8_t>& store, const std::vector<uint8_t>& line, int length);

// Quick correction of one picture: the first lines after a reset are summed
// into the flat-field background, every later one is corrected by it.
// Nothing before the first reset.
void QuickCorrectionStep(CContScan& scan);

}  // namespace qln::optotune
