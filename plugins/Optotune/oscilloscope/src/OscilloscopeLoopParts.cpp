// What the oscilloscope dialogs' scan loops do alike.
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "camera/LineDriftMeter.h"
#include "camera/MTFPatternTest.h"
#include "cameraalignment/C3X.h"
#include "controls/LPFControle.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

// Count is in polls of about 100 ms, so 600 make a minute and the two digits after the point are
// whole seconds. A count of 754 gives 754 / 600 = 1, 154 / 100 = 1 and 15 % 10 = 5, shown as
// "1.15" under the wait text.
std::string CorrectionElapsedText(const std::string& wait, int count)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s\n%d.%d%d", wait.c_str(), count / 600, (count % 600) / 100,
                  (count % 600) / 10 % 10);
    return text;
}

void CCorrectionThread::Join()
{
    if (m_Thread.joinable())
        m_Thread.join();
    m_bRunning = false;
}

// Runs the adjustment on a worker thread but blocks the caller until it ends, calling pump after
// each sleep so that the caller can go on handling its events. Both callbacks may be empty.
int CCorrectionThread::Run(CScanner& scanner, const std::string& wait, const std::function<void()>& pump,
                           const std::function<void(const std::string&)>& showText)
{
    // The worker holds a pointer to m_Parameter, so an earlier thread must have ended before the
    // record is overwritten.
    Join();
    m_Parameter = ScannerThreadParameter{};
    m_Parameter.scanner = &scanner;
    m_Parameter.handle = scanner.GetHandle();
    // Marked before the thread starts, since the loop below tests this record and could otherwise
    // end before the worker has begun.
    CScanner::MarkThreadRunning(m_Parameter);
    m_bRunning = true;
    m_Thread = std::thread(&CScanner::AdjustAndStitchThreadBody, &m_Parameter);
    m_iPolls = 0;
    while (CScanner::IsThreadRunning(m_Parameter)) {
        plat::SleepMs(100);
        if (pump)
            pump();
        ++m_iPolls;
        // Every tenth poll, roughly once a second, which is the finest step the text can show.
        if (m_iPolls % 10 == 0 && showText)
            showText(CorrectionElapsedText(wait, m_iPolls));
    }
    // The result is read only after the join, when the worker can no longer write to it.
    Join();
    return m_Parameter.result;
}

// Repeats the prompt until the scanner reports the mode off (true) or the operator cancels
// (false). Any other answer only leads to a fresh reading of the mode.
bool ConfirmExtendedThicknessOff(CScanner& scanner)
{
    bool extended = scanner.IsExtendedThicknessMode();
    plat::SleepMs(1000);
    while (extended) {
        qln::op::Prompt prompt;
        prompt.caption = "CCD Adjustment Test";
        prompt.text = OscString(659);
        prompt.buttons = qln::op::Buttons::OkCancel;
        prompt.defaultAnswer = qln::op::Answer::Cancel;
        if (qln::op::Ask(prompt) == qln::op::Answer::Cancel)
            return false;
        extended = scanner.IsExtendedThicknessMode();
    }
    return true;
}

int ReadErrorToReport(CScanner& scanner, int code)
{
    if (code == 0 || !scanner.IsType7Or8())
        return code;
    // The continuous scan has put the sense code in place of a CHECK
    // CONDITION already; this resolves one it has not.
    scanner.GetRealError(code);
    // Dropped only for type 7 or 8 scanners; the others returned above with the code unchanged.
    if (code == 0x2C00) {
        Log_Msg("Removing error 0x2C00 Incorrect scanner status");
        return 0;
    }
    return code;
}

// Does at most one step per call: a negative count means nothing to do, a count below
// m_iBackgroundLines adds a line, and otherwise the background is applied. With 8 lines wanted,
// counts 0 to 7 add and 8 applies.
void QuickCorrectionPass(CContScan& scan)
{
    if (scan.m_iBackgroundCount < 0)
        return;
    if (scan.m_iBackgroundCount < scan.m_iBackgroundLines)
        scan.AddBackgroundLine();
    else
        scan.ApplyBackground();
}

// Gives a curve with at least length readable bytes, or null for none. The pointer leads into line
// or store, so neither may be resized or destroyed while a view uses it. A line of 300 values for
// length 1000 is copied to store with 700 zeros behind it.
const uint8_t* CurveOf(std::vector<uint8_t>& store, const std::vector<uint8_t>& line, int length)
{
    if (length <= 0 || line.empty())
        return nullptr;
    if (line.size() >= static_cast<size_t>(length))
        return line.data();
    store.assign(static_cast<size_t>(length), 0);
    std::copy(line.begin(), line.end(), store.begin());
    return store.data();
}

void ShowColourCurves(CContScan& scan, std::initializer_list<controls::CLPFControle*> views)
{
    if (!scan.m_pRed)
        return;
    for (controls::CLPFControle* v : views) {
        v->m_pCurveRed = scan.m_pRed.get();
        v->m_pCurveGreen = scan.m_pGreen.get();
        v->m_pCurveBlue = scan.m_pBlue.get();
    }
}

// True only on the pass whose LogLine call ends the logging, so a caller can react to the end
// once.
bool LogPassLine(CContScan& scan)
{
    if (!scan.m_bLoggingActive)
        return false;
    scan.LogLine();
    return !scan.m_bLoggingActive;
}

// The curves argument must point to at least five vectors, one per curve, because the view may
// keep pointers into them after the return.
bool MtfOverlays(CMTFPatternTest& mtf, CContScan& scan, int cameras, controls::CLPFControle& o,
                 std::vector<uint8_t>* curves)
{
    const bool gray = scan.m_eColor == QLN_COLOR_GRAY;
    mtf.m_pRedLine = gray ? nullptr : scan.GetColorBuffer(0);
    mtf.m_pGreenLine = scan.GetColorBuffer(1);
    mtf.m_pBlueLine = gray ? nullptr : scan.GetColorBuffer(2);
    mtf.m_iCameraCount = cameras;
    mtf.m_pPicture = &scan.m_Pic;
    if (!mtf.Run()) {
        o.m_pCurveRed = o.m_pCurveGreen = o.m_pCurveBlue = nullptr;
        return false;
    }
    const int length = scan.m_iLineLength;
    // The view's segments are the test's cameras.
    o.m_iSegmentCount = mtf.m_iCameraCount;
    o.m_pCurveRed = CurveOf(curves[0], mtf.m_MtfRed, length);
    o.m_pCurveGreen = CurveOf(curves[1], mtf.m_MtfGreen, length);
    o.m_pCurveBlue = CurveOf(curves[2], mtf.m_MtfBlue, length);
    o.m_pBandValues = CurveOf(curves[3], mtf.m_ChannelDiff, length);
    o.m_pBandPass = CurveOf(curves[4], mtf.m_PassBand, length);
    o.m_iGreenLevel = mtf.m_iMinLimit;
    o.m_iUpperLevel = mtf.m_iWhite;
    o.m_iLowerLevel = mtf.m_iBlack;
    return true;
}

void DiffScanOverlay(CLineDriftMeter& drift, CContScan& scan, controls::CLPFControle& o, std::vector<uint8_t>& store)
{
    const int length = scan.m_iLineLength;
    // A changed line length needs new buffers before any line is added.
    if (drift.m_iLength != length || drift.m_Sum[0].empty())
        drift.Alloc(length);
    const int colour = scan.m_eColor;
    drift.AddLines(colour, scan.GetColorBuffer(0), scan.GetColorBuffer(1), scan.GetColorBuffer(2),
                   scan.GetColorBuffer(1));
    // The clamp keeps the index within the three colour results for any colour value other than
    // gray.
    const int channel = colour == QLN_COLOR_GRAY ? CLineDriftMeter::kGray : std::clamp(colour, 0, 2);
    const uint8_t* curve = CurveOf(store, drift.m_Result[channel], length);
    if (colour == QLN_COLOR_RED)
        o.m_pCurveRed = curve;
    else if (colour == QLN_COLOR_BLUE)
        o.m_pCurveBlue = curve;
    else
        o.m_pCurveGreen = curve;
    o.m_iMarkB1 = o.m_iMarkB2 = -1;
}

// Returns 0 without moving anything for camera 1 under the older handling. Id 1106 calls the
// Backward move and any other id the Forward one, each by 100; a failure is reported here and also
// returned.
int CameraMotorStep(CScanner& scanner, int camera, int id, bool newerCameraHandling)
{
    if (camera == 1 && !newerCameraHandling)
        return 0;
    const bool forward = id == 1106;
    const int code = forward ? scanner.MoveCameraMotorBackward(camera, 100) : scanner.MoveCameraMotorForward(camera, 100);
    if (code != 0)
        ReportErrorCode(static_cast<QlnResult>(code), scanner.GetHandle(), forward ? "Turn Camera Right" : "Turn Camera left");
    return code;
}

bool MeasureCameraScanWidth(C3X& analysis, CContScan& scan, int camera)
{
    return analysis.WriteCameraWidthCsv(scan, camera);
}

}  // namespace qln::optotune
