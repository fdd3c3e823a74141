// The 593 oscilloscope's correction routine, the set-up of its continuous
// scan and the scan loop.
#include "optotune/oscilloscope/Oscilloscope593ScanLoop.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "camera/FocusTest.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"
#include "optotune/oscilloscope/ScanLoopSupport.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

namespace {

using D = C593_Oscilloscope_Dialog;

void Report(D& d, int code, const char* caption) { ReportScannerResult(*d.m_pScanner, code, caption); }

}  // namespace

C593OscilloscopeScanLoop::~C593OscilloscopeScanLoop() = default;

void C593OscilloscopeScanLoop::Pump()
{
    // The flag is only ever set here, so one quit seen in any call persists. Handlers run inside
    // this call and may change the dialog's flags, which is why callers test them again
    // afterwards.
    if (PumpLoopEvents())
        m_bQuit = true;
}

// ---- The correction routine ----

void C593OscilloscopeScanLoop::EnableCorrection(D& d, bool on, int line)
{
    CScanner& s = *d.m_pScanner;
    if (!s.IsType7Or8())
        return;
    AddList list;
    // Must come before entry 2 is set, so that the chosen value is the last one written to the
    // list.
    s.InitCalculations(&list);
    list.entry[2] = on;
    (void)s.EnableCalculations(&list, CallerText("C593_Oscilloscope_Dialog::OnExecuteCorrectionButton", __FILE__, line));
}

void C593OscilloscopeScanLoop::OnExecuteCorrectionButton(D& d)
{
    // Pump() further down can deliver another click while a correction is still running, so
    // re-entry is tested before anything else.
    CCorrectionEntry entry(m_bInCorrection);
    if (entry.Refused())
        return;
    // 1.
    if (!d.m_bPainted || d.m_pScanner == nullptr)
        return;
    d.Enable(2, false);
    // 2.
    if (d.m_bScanning) {
        // During a scan the work is only requested: the stop flag ends the loop in RunOnce(), and
        // Dispatch() then calls this method again with m_bScanning cleared.
        d.m_bStopRequested = true;
        d.m_bCorrectionRequested = true;
        d.Enable(2, true);
        return;
    }
    // 3.
    d.m_bCorrectionRequested = false;
    entry.Enter();
    d.ShowWaitDialog("");
    CScanner& s = *d.m_pScanner;
    // The continuous scan has no scanner until one is assigned, as SetUpScan() does, hence the
    // fallback.
    CScanner& scanner = d.m_ContScan.m_ptrScanner ? *d.m_ContScan.m_ptrScanner : s;
    if (d.IsChecked(1003)) {
        // 4.1
        d.m_bQuickCorrection = false;
        d.m_ContScan.FreeBackground();
        if (d.IsChecked(1139))
            d.m_bFocusResultsCurve = true;
        d.Check(1129, false);
        d.CreateFocusTest();
        // 4.2
        EnableCorrection(d, true, 1900);
        // 4.3
        if (!ConfirmExtendedThicknessOff(s)) {
            d.CloseWaitDialog();
            d.setFocus();
            d.Enable(2, true);
            return;
        }
        // 4.4
        if (d.m_pWaitDialog)
            d.m_pWaitDialog->setFocus();
        Pump();
        SetWaitDialogText(d.m_pWaitDialog, CorrectionElapsedText(OscString(633), 0));
        // 4.5-4.7
        const int result = m_Correction.Run(scanner, OscString(633), [this] { Pump(); }, [&d](const std::string& text) {
            SetWaitDialogText(d.m_pWaitDialog, text);
            if (d.m_pWaitDialog)
                d.m_pWaitDialog->setFocus();
        });
        Report(d, result, "OnExecuteCorrectionButton 0 (3)");
        // 4.8
        if (d.m_ContScan.m_eColor != D::kGray) {
            // Gray is left alone. Any other colour becomes blue, and then green for a software
            // scanner outside factory mode.
            d.m_ContScan.m_eColor = D::kBlue;
            Log_Msg("Blue 6\t");
            if (!d.m_bFactoryMode && d.IsSoftwareScanner()) {
                d.m_ContScan.m_eColor = D::kGreen;
                Log_Msg("Green 6");
            }
        }
        // 4.9
        d.SyncColourButtons();
        if (d.m_bFactoryMode)
            d.Enable(1130, true);
        d.m_ContScan.m_bCorrected = true;
    } else {
        // 5.1
        EnableCorrection(d, false, 2001);
        // 5.2
        d.m_bFocusResultsCurve = false;
        (void)scanner.Adjust().Disable(AdjustNoWait);
        d.m_ContScan.m_bCorrected = false;
        // 5.3
        if (d.m_bFactoryMode) {
            d.Enable(1130, false);
            // MTF is switched off together with its control, or it would stay on while 1130 is
            // disabled.
            if (d.m_bMtf) {
                d.Check(1130, false);
                d.m_bMtf = false;
            }
        }
        // 5.4
        if (d.m_ContScan.m_eColor != D::kGray)
            d.m_ContScan.m_eColor = D::kGreen;
        Log_Msg("green 8");
        d.SyncColourButtons();
    }
    if (m_bQuit)
        return;
    // 6.
    (void)SetUpScan(d);
    d.Enable(2, true);
    d.CloseWaitDialog();
    // Given up before DoScan(), which outside a dispatch stays in the scan loop until that ends; a
    // click during the scan must get past the entry test to leave its request.
    entry.Leave();
    DoScan(d);
}

// ---- The set-up ----

bool C593OscilloscopeScanLoop::SetUpScan(D& d)
{
    CScanner& s = *d.m_pScanner;
    // 1.
    if (s.IsType7Or8())
        d.m_ContScan.m_bLightOffRow1 = d.IsChecked(1151);
    // 2.
    const int level = s.IsColorScanner() ? 193 : 214;
    (void)s.SetRGBLevels(level, level, level, 0, 0, 0, false);
    // 3.
    d.m_ContScan.m_ptrScanner = d.m_pScanner;
    // 4.
    const int colour = d.m_ContScan.m_eColor;
    // Red, green and blue all use the RGB mode; the chosen colour itself is kept in m_eColor.
    const int kind = colour == D::kGray ? static_cast<int>(ScanModeType::Gray) : static_cast<int>(ScanModeType::RGB);
    const int result = d.m_ContScan.SetScanWindow(kind);
    // Written back so that the user's choice holds whatever SetScanWindow() did to it.
    d.m_ContScan.m_eColor = colour;
    // 5.
    d.CloseWaitDialog();
    // 6.
    if (result != 0) {
        Report(d, result, "Cont Scan SetUpScan()");
        d.m_bStopRequested = false;
        // If this stayed set with no loop running, the correction button would merely record a
        // request that nobody picks up.
        d.m_bScanning = false;
        return false;
    }
    return true;
}

// ---- The loop ----

int C593OscilloscopeScanLoop::ReadAndProcess(D& d)
{
    CContScan& scan = d.m_ContScan;
    // 1.
    const int code = scan.ReadNext();
    // Counts failed reads too, as it comes before the test of the code.
    ++m_iReads;
    if (code != 0)
        return code;
    // 2.
    Pump();
    // 3.
    if (scan.m_Pic.m_iReceived == 0)
        return 0;
    // 4.
    if (d.m_bQuickCorrection)
        QuickCorrectionPass(scan);
    // 5.
    if (d.m_bSaveRequested)
        d.SaveFiles();
    // 6.
    if (d.m_bFirstPicture) {
        // Centres the view once, on the first picture with data: a line length of 10000 gives
        // 5000. Later passes leave the position alone.
        d.m_bFirstPicture = false;
        d.m_pView->m_iCenter = scan.m_iLineLength / 2;
    }
    return 0;
}

void C593OscilloscopeScanLoop::DoScan(D& d)
{
    if (m_bInDispatch) {
        // Asked for by the end dispatch's action: the dispatching run starts
        // the next run in its own frame.
        m_bRunAgain = true;
        return;
    }
    ++m_iDepth;
    m_iMaxDepth = std::max(m_iMaxDepth, m_iDepth);
    // Each restart is another turn of this loop, so repeated restarts do not deepen the call
    // stack.
    while (RunOnce(d)) {
    }
    --m_iDepth;
}

void C593OscilloscopeScanLoop::ReadError(D& d, int code, bool& closed)
{
    CScanner& s = *d.m_pScanner;
    const bool type7or8 = s.IsType7Or8();
    // Types 7 and 8 scan on after a read error. Their loop stays the running
    // one (its flags stay), so that the handlers keep leaving their actions
    // to it instead of closing the dialog under it or starting a loop of
    // their own inside this one.
    if (!type7or8) {
        d.m_bStopRequested = false;
        d.m_bScanning = false;
    } else {
        s.GetRealError(code);
        // Compared after GetRealError() has been given the code. Report() is still called, then
        // with 0.
        if (code == 0x2C00) {
            Log_Msg("Removing error 0x2C00 Incorrect scanner status");
            code = 0;
        }
    }
    Report(d, code, "Cont Scan ReadBuffer()");
    closed = !type7or8;
    if (closed)
        d.EndDialog();
}

// Returns true when another run should follow, false when the loop is to end. One run lasts from
// the first read to the stop and the action chosen after it.
bool C593OscilloscopeScanLoop::RunOnce(D& d)
{
    ++m_iRuns;
    // 1.
    d.m_bScanning = true;
    // Held in an optional so that pacing can end before the wait box and StopScan(); on an early
    // return the destructor ends it.
    std::optional<CPacedViews> paced(std::in_place, m_ViewPacer, std::initializer_list<controls::CLPFControle*>{d.m_pView},
                                     m_bPaceViews);
    // 2.
    while (!d.m_bStopRequested) {
        paced->BeginPass();
        if (d.m_bExiting || m_bQuit) {
            d.m_bScanning = false;
            return false;
        }
        // 2.1-2.2
        int r = ReadAndProcess(d);
        // A difference scan reads on until BufferWithoutCISNoise() accepts the buffer, an error
        // occurs or 100 extra reads are used up, so a pass makes at most 101 reads.
        if (d.m_bDiffScan)
            for (int extra = 0; r == 0 && extra < 100 && !d.m_ContScan.BufferWithoutCISNoise(); ++extra) {
                r = ReadAndProcess(d);
                ++m_iExtraReads;
            }
        // 2.3
        if (d.m_bShowStartStop)
            d.MarkCameraStartStop();
        // 2.4
        d.SendPaperKeyRequests();
        // 2.5
        if (r != 0) {
            // For types 7 and 8 closed stays false, and the pass goes on to the evaluations and
            // the event pump despite the error.
            bool closed = false;
            ReadError(d, r, closed);
            if (closed)
                return false;
        }
        // 2.6-2.9
        d.EvaluateMtf();
        d.EvaluateLineDrift();
        d.EvaluateFocus(d.m_ContScan.m_Pic.m_iReceived != 0);
        d.UpdateView();
        ++m_iPasses;
        if (m_onPass)
            m_onPass(d);
        // 2.10
        Pump();
        if (m_bQuit) {
            d.m_bScanning = false;
            return false;
        }
    }
    // 4.
    paced.reset();
    d.ShowWaitDialog(OscString(633));
    (void)d.m_ContScan.StopScan();
    // Both flags must be down before Dispatch(): a stop flag left set would end the next run at
    // once, and a scanning flag left set would make the correction button defer itself again.
    d.m_bStopRequested = false;
    d.m_bScanning = false;
    return Dispatch(d);
}

bool C593OscilloscopeScanLoop::Dispatch(D& d)
{
    m_bRunAgain = false;
    m_bInDispatch = true;
    // Clears m_bInDispatch on every way out; if it stayed set, DoScan() would only note a request
    // and not scan.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_bInDispatch};
    bool restart = false;
    // One action is taken per stop, in this order: exit, correction, light-off change, restart,
    // resolution change. A flag further down stays set for a later stop.
    if (d.m_bExitRequested) {
        d.m_bExitRequested = false;
        d.OnCancel();
        return false;
    }
    if (d.m_bCorrectionRequested) {
        OnExecuteCorrectionButton(d);
        // m_bRunAgain is set when the correction reaches DoScan(). If the user declines the
        // thickness question, it stays false and scanning ends.
        return m_bRunAgain && !m_bQuit && !d.m_bExiting;
    }
    if (d.m_bLightOffChange) {
        d.m_bLightOffChange = false;
        restart = true;
    } else if (d.m_bRestartRequested) {
        d.m_bRestartRequested = false;
        restart = true;
    } else if (d.m_bResolutionChange) {
        // The flag stays set: every later stop without another action
        // selects the mode and makes the focus test again.
        CScanner& s = *d.m_ContScan.m_ptrScanner;
        (void)s.CIS_SelectModeForDPI(d.m_iResolution);
        const int previous = d.m_ContScan.m_Pic.m_iResolution;
        // Keeps the same spot in view: centre 2500 at 300 becomes 5000 at 600. Multiplying first
        // avoids losing the fraction in integer division, and the test above keeps out a zero
        // divisor.
        if (previous > 0)
            d.m_pView->m_iCenter = d.m_pView->m_iCenter * d.m_iResolution / previous;
        if (d.m_pFocusTest) {
            // The results window holds a plain pointer to the focus test, so it is detached before
            // the test is destroyed.
            if (d.m_pFocusResults)
                d.m_pFocusResults->m_pFocusTest = nullptr;
            d.m_pFocusTest.reset();
            d.m_ContScan.m_Pic.Free();
            d.CreateFocusTest();
        }
        restart = true;
    }
    if (!restart) {
        // Idle until Corrected, Uncorrected or Exit: no wait box over it.
        d.CloseWaitDialog();
        return false;
    }
    (void)SetUpScan(d);
    return !m_bQuit && !d.m_bExiting;
}

}  // namespace qln::optotune
