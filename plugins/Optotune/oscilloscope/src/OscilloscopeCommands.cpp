// The software oscilloscope's correction, with the scanner's own correction
// on a worker thread, and its scanner commands.
#include <QAbstractButton>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "cameraalignment/LiveGainOffset.h"
#include "errors/ErrorTextClient.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/kestro/KestroDialog.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"
#include "optotune/oscilloscope/ScanLoopSupport.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "task/StationChecks.h"

namespace qln::optotune {

namespace {

// Shorthand for the handlers below: the result code goes to ReportScannerResult with the dialog's
// scanner and a caption naming the calling step.
void Report(COscilloscope_Dialog& d, int code, const char* caption) { ReportScannerResult(*d.m_pScanner, code, caption); }

// An exception from the station check is logged and counts as "no factory station".
// OnSaveStartStop then asks its question instead of skipping it.
bool FactoryStation()
{
    try {
        return task::IsFactoryStationSwitchPresent();
    } catch (const std::exception& e) {
        Log_Msg(std::string("IsFactoryStationSwitchPresent: ") + e.what());
        return false;
    }
}

void SetWaitText(COscilloscope_Dialog& d, const std::string& text) { SetWaitDialogText(d.m_pWaitDialog, text); }

std::string Where(const char* function, int line) { return CallerText(function, __FILE__, line); }
}  // namespace

// ---- Correction ----

void COscilloscopeScanLoop::ResetSwuAssistance(COscilloscope_Dialog& d)
{
    // Step 0 means that no SWU assistance is under way, so handlers may call this on each press at
    // no cost. Before the first paint it does nothing either.
    if (!d.m_bPainted || d.m_SWU.m_iSwuStep == 0)
        return;
    CScanner& s = *d.m_pScanner;
    (void)s.StopScan();
    d.m_iScanStatusMask = 0xFD00;
    // The step is back at 0 before the waits and scanner calls below, so a further call in the
    // meantime returns at the test above.
    d.m_SWU.m_iSwuStep = 0;
    plat::SleepMs(500);
    (void)s.Q8_PaperReady(90, false);
    (void)s.Adjust().Disable(AdjustWait);
    plat::SleepMs(500);
    d.m_pSwuControl->Redraw();
    d.Enable(1143, true);
    // This closes the wait dialog whoever opened it. Handlers that want one of their own therefore
    // call ResetSwuAssistance first and ShowWaitDialog afterwards; the other order would lose
    // their text.
    d.CloseWaitDialog();
}

// Keeps 1064 and 1062 as opposites. In factory mode or on an older scanner the MTF box 1130
// follows the correction too, and an MTF display still running is ended with it.
void COscilloscopeScanLoop::CorrectionIndicator(COscilloscope_Dialog& d, bool on)
{
    d.Check(1064, on);
    d.Check(1062, !on);
    if (d.m_bFactoryMode || d.m_bOlderScanner) {
        d.Enable(1130, on);
        if (!on && d.m_bMtfDisplay)
            MtfOff(d);
    }
}

// Clears the box, the flag and the overview's three extra curve pointers together, so that the
// overview no longer refers to curves of the ended display.
void COscilloscopeScanLoop::MtfOff(COscilloscope_Dialog& d)
{
    d.Check(1130, false);
    d.m_bMtfDisplay = false;
    d.m_pOverview->m_pCurveRed = d.m_pOverview->m_pCurveGreen = d.m_pOverview->m_pCurveBlue = nullptr;
}

void COscilloscopeScanLoop::QuickCorrectionOff(COscilloscope_Dialog& d)
{
    d.m_ContScan.FreeBackground();
    d.Check(1129, false);
}

// Any earlier focus test is replaced. The new one works on the dialog's own m_ContScan, and the
// start/stop values are read again after its alternative settings are made.
void COscilloscopeScanLoop::CreateFocusTest(COscilloscope_Dialog& d)
{
    d.m_pFocusTest = std::make_unique<CFocusTest>(d.m_pScanner, &d.m_ContScan);
    (void)d.m_pFocusTest->SetAltSettings();
    (void)d.m_ContScan.CIS_ReadStartStop();
}

void COscilloscopeScanLoop::JoinCorrectionThread() { m_Correction.Join(); }

// Runs the scanner's correction through m_Correction, with one callback that pumps and one that
// puts progress text into the wait dialog. The result is only reported: the caller goes on to mark
// the scan as corrected whatever the code.
void COscilloscopeScanLoop::RunCorrectionThread(COscilloscope_Dialog& d)
{
    const int result = m_Correction.Run(
        *d.m_ContScan.m_ptrScanner, OscString(633), [this] { Pump(); }, [&d](const std::string& text) { SetWaitText(d, text); });
    Report(d, result, "OnExecuteCorrectionButton 0 (3)");
}

// Switches the correction on or off according to 1003, then sets the scan up again and enters the
// scan loop. While a loop is active it merely leaves requests behind; the work needs a later call
// made with the loop stopped.
void COscilloscopeScanLoop::OnExecuteCorrectionButton(COscilloscope_Dialog& d)
{
    CCorrectionEntry entry(m_bInCorrection);
    if (entry.Refused())
        return;
    ResetSwuAssistance(d);
    if (!d.m_bPainted)
        return;
    for (int id : {2, 1039, 1106, 1107})
        d.Enable(id, false);
    // The scan loop is still using the scanner, so the correction is noted as pending and the loop
    // is asked to stop. The four controls are given back at once, among them exit button 2,
    // because OnCancel ignores an exit while that button is disabled.
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bCorrectionPending = true;
        for (int id : {2, 1039, 1106, 1107})
            d.Enable(id, true);
        return;
    }
    d.m_bCorrectionPending = false;
    // The entry is taken only here, after the deferring return above, so putting a correction off
    // does not occupy it.
    entry.Enter();
    d.ShowWaitDialog("");
    // Live gain/offset (1148) is available only with both 1003 and 1103 unchecked, the same rule
    // as ApplyLgoRule in the dialog.
    if (QWidget* lgo = d.Control(1148); lgo && !lgo->isHidden())
        lgo->setEnabled(!d.IsChecked(1003) && !d.IsChecked(1103));
    CScanner& s = *d.m_pScanner;
    CScanner& scanner = *d.m_ContScan.m_ptrScanner;
    const bool cis = Page193Byte124Bit0(d);
    if (!d.IsChecked(1003)) {
        if (cis) {
            AddList list;
            s.InitCalculations(&list);
            // InitCalculations fills the list first; clearing each entry afterwards asks the
            // scanner to run none of the calculations. The branch for correction on sets entry 2
            // instead and leaves the others as initialised.
            for (bool& e : list.entry)
                e = false;
            (void)s.EnableCalculations(&list, Where("OnExecuteCorrectionButton", __LINE__));
        }
        (void)scanner.Adjust().Disable(AdjustNoWait);
        d.m_ContScan.m_bCorrected = false;
        CorrectionIndicator(d, false);
        // Gray is a scan mode of its own and survives the switch. Another colour becomes green
        // without correction and blue with it.
        if (d.m_ContScan.m_eColor != QLN_COLOR_GRAY)
            d.m_ContScan.m_eColor = QLN_COLOR_GREEN;
        Log_Msg("green 8");
        d.RefreshViews();
        d.UpdateColourButtons();
    } else {
        // The quick correction's background is dropped before the scanner corrects itself, so that
        // the two are not applied on top of each other.
        QuickCorrectionOff(d);
        CreateFocusTest(d);
        if (cis) {
            AddList list;
            s.InitCalculations(&list);
            list.entry[2] = true;
            (void)s.EnableCalculations(&list, Where("OnExecuteCorrectionButton", __LINE__));
        }
        // Without this confirmation nothing is corrected and no scan is started: the wait dialog
        // goes, the four controls come back, and the function ends.
        if (!ConfirmExtendedThicknessOff(s)) {
            d.CloseWaitDialog();
            d.setFocus();
            for (int id : {2, 1039, 1106, 1107})
                d.Enable(id, true);
            return;
        }
        if (d.m_pWaitDialog)
            d.m_pWaitDialog->setFocus();
        Pump();
        SetWaitText(d, OscString(633) + "\n0.00");
        RunCorrectionThread(d);
        if (d.m_ContScan.m_eColor != QLN_COLOR_GRAY)
            d.m_ContScan.m_eColor = QLN_COLOR_BLUE;
        Log_Msg("Blue 6\t");
        d.RefreshViews();
        d.UpdateColourButtons();
        CorrectionIndicator(d, true);
        d.m_ContScan.m_bCorrected = true;
    }
    // Closing sets m_bAbort, and it may have run while the correction was waiting. A dialog being
    // left must not start another scan.
    if (d.m_bAbort)
        return;
    (void)SetUpScan(d);
    for (int id : {2, 1106, 1107})
        d.Enable(id, true);
    d.CloseWaitDialog();
    // The entry is given up before DoScan, which holds the scan loop. If it were kept, a
    // correction asked for during the loop would be refused at the top instead of stopping the
    // loop and being marked as pending.
    entry.Leave();
    (void)DoScan(d);
}

// ---- Commands ----

void COscilloscopeScanLoop::OnCommand(COscilloscope_Dialog& d, int id)
{
    switch (id) {
    case 1002: OnDpiMode(d, 0); return;
    case 1004: OnDpiMode(d, 1); return;
    case 1106:
    case 1107: OnMotor(d, id); return;
    case 1111: OnBnClickedButtonA2PositionFocus(d); return;
    case 1112: OnBnClickedButtonA2PositionReload(d); return;
    case 1114:
    case 1115:
    case 1121: OnA2Position(d, id); return;
    case 1120: OnCheckUsePixelMask(d); return;
    case 1129: OnQuickCorrect(d); return;
    case 1130: OnMtf(d); return;
    // Gamma applies to the scan as a whole, so the change asks the loop to stop and to start
    // again.
    case 1141:
        d.m_bRestartRequested = true;
        d.m_bStopRequested = true;
        d.m_ContScan.m_bGamma22 = d.IsChecked(1141);
        return;
    case 1148:
        d.m_3X.m_bLiveGainOffset = d.IsChecked(1148);
        // A fresh object is made at each click, also when the box is cleared, and filled with the
        // scanner's present gain and offset values.
        d.m_3X.m_pLiveGainOffset = std::make_unique<CLiveGainOffset>(*d.m_pScanner);
        d.m_3X.m_pLiveGainOffset->CopyGainOffsetFromScanner(d.m_ContScan);
        // 1003 is locked while live gain/offset is on, as 1148 is locked while 1003 is checked, so
        // the operator cannot have both at once.
        if (QWidget* corrected = d.Control(1003); corrected && !corrected->isHidden())
            d.Enable(1003, !d.m_3X.m_bLiveGainOffset);
        return;
    case 1146:
        d.m_bSCA = d.IsChecked(1146);
        // Switching on also turns on the stitch-wire mode and the label. Switching off clears
        // m_bSCA alone; m_bStitchWireMode stays set until OnColour clears it.
        if (d.m_bSCA) {
            d.m_bStitchWireMode = true;
            d.m_pLeftDetail->m_bShowTextLabel = true;
        }
        return;
    case 1147: d.m_bDiffScan = d.IsChecked(1147); return;
    case 1165:
        d.m_bRGB = d.IsChecked(1165);
        if (!d.m_bRGB)
            for (auto* v : {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail})
                v->m_pCurveRed = v->m_pCurveGreen = v->m_pCurveBlue = nullptr;
        return;
    case 1149:
        d.m_bShowStartStop = d.IsChecked(1149);
        if (!d.m_bShowStartStop) {
            d.m_ContScan.ClearMarkers();
            d.m_pOverview->m_bMarkersOn = false;
        }
        return;
    case 1163: d.m_3X.m_bFixX = true; return;
    case 1167: OnSaveStartStop(d); return;
    case 1183: OnLiftErrorChanged(d); return;
    case 1143: OnFineTuneSwu(d); return;
    case 1160:
    case 1161:
    case 1164:
    case 1166:
    case 1168:
    case 1171: OnCameraTool(d, id); return;
    default: break;
    }
    Log_Msg("COscilloscopeScanLoop::OnCommand: no handler for control " + std::to_string(id));
}

// The repeat entry for the motor timer: a held button takes the same route as a click.
void COscilloscopeScanLoop::MotorStep(COscilloscope_Dialog& d, int id) { OnMotor(d, id); }

void COscilloscopeScanLoop::OnQuickCorrect(COscilloscope_Dialog& d)
{
    // Quick correction is for uncorrected scans, so it starts only with 1129 checked and 1003
    // unchecked. Any other combination frees the background and ends the MTF display that relied
    // on it.
    if (d.IsChecked(1129) && !d.IsChecked(1003)) {
        d.m_ContScan.ResetBackground();
        d.Enable(1130, true);
        const int model = d.m_pScanner->InquiryPages().GetUInt8(PageC0, 65, 0);
        if (d.m_bFactoryMode || d.m_bOlderScanner || model == 36) {
            // Released first so that the old test's destructor has finished before the new one
            // makes its settings. The assignment in CreateFocusTest alone would build the new test
            // before destroying the old.
            d.m_pFocusTest.reset();
            CreateFocusTest(d);
        }
    } else {
        d.m_ContScan.FreeBackground();
        if (d.m_bMtfDisplay)
            MtfOff(d);
    }
}

void COscilloscopeScanLoop::OnMtf(COscilloscope_Dialog& d)
{
    // MTF is not offered in gray mode: the tick is taken back at once.
    if (d.m_ContScan.m_eColor == QLN_COLOR_GRAY) {
        d.Check(1130, false);
        return;
    }
    // MTF needs a corrected line, from the scanner (1003) or from quick correction (1129).
    if (d.IsChecked(1130) && (d.IsChecked(1003) || d.IsChecked(1129))) {
        d.m_bMtfDisplay = true;
        auto mtf = std::make_unique<CMTFPatternTest>();
        // A text that gives no level leaves the value set by the constructor, here and for white.
        if (const std::optional<int> black = MtfLevelFromText(d.Text(1131)))
            mtf->m_iBlack = *black;
        if (const std::optional<int> white = MtfLevelFromText(d.Text(1132)))
            mtf->m_iWhite = *white;
        if (Page193Byte124Bit0(d)) {
            C3X_Layout layout;
            InitCameraLayout(layout, *d.m_pScanner);
            const int n = std::clamp(layout.m_iCameraCount, 0, 8);
            for (int c = 0; c < n; ++c) {
                int first = 0, last = 0;
                d.m_ContScan.m_Pic.GetCameraPixelRange(c, first, last);
                // The layout counts pixels within one camera, the picture counts them along the
                // whole line, so the camera's first pixel is added. With first = 7000, image start
                // 50 and image stop 6900, the range is 7050 to 13900.
                mtf->m_iRangeStart[c] = layout.m_iImageStart[c] + first;
                mtf->m_iRangeEnd[c] = layout.m_iImageStop[c] + first;
            }
            mtf->m_bKeepCameraRanges = n > 0;
        }
        d.m_pMTF = std::move(mtf);
    } else {
        // Only the display flag goes. The test object is kept, which is why users of m_pMTF check
        // the flag as well.
        d.m_bMtfDisplay = false;
    }
}

void COscilloscopeScanLoop::OnDpiMode(COscilloscope_Dialog& d, int mode)
{
    const int dpi = d.m_pScanner->GetDpiOfMode(mode);
    // Choosing the resolution already in use does not interrupt the scan. A new one is only noted
    // here, for use once the loop has stopped. The marker reset further down happens in both
    // cases.
    if (dpi != d.m_iDpiMode) {
        d.m_iDpiMode = dpi;
        d.m_bDpiChangePending = true;
        d.m_bStopRequested = true;
        if (d.m_pMTF)
            d.m_pMTF->m_iRangeStart[0] = -1;
    }
    for (auto* v : {d.m_pOverview, d.m_pLeftDetail, d.m_pRightDetail})
        v->m_iMarkerCount = 0;
    // Allocated at first need and zeroed by make_unique, ten bytes longer than the line: a line of
    // 60000 gives 60010.
    if (!d.m_ContScan.m_bufferMarker) {
        d.m_ContScan.m_iMarkerLength = d.m_ContScan.m_iLineLength + 10;
        d.m_ContScan.m_bufferMarker = std::make_unique<uint8_t[]>(static_cast<size_t>(d.m_ContScan.m_iMarkerLength));
    }
    d.m_ContScan.ClearMarkers();
}

void COscilloscopeScanLoop::OnCheckUsePixelMask(COscilloscope_Dialog& d)
{
    // Ticks made while the dialog is being set up must not reach the scanner.
    if (!d.m_bPainted)
        return;
    Report(d, d.m_pScanner->Set_UseLostPixelMask(d.IsChecked(1120)), "OnCheckUsePixelMask()");
}

void COscilloscopeScanLoop::OnMotor(COscilloscope_Dialog& d, int id)
{
    // Only 1106 ends the SWU assistance. While the button is held this runs at each motor tick,
    // but after the first reset the step is 0 and the call returns at once.
    if (id == 1106)
        ResetSwuAssistance(d);
    (void)CameraMotorStep(*d.m_pScanner, d.m_ContScan.m_iSelectedCamera, id, Page193Byte124Bit0(d));
}

void COscilloscopeScanLoop::OnLiftErrorChanged(COscilloscope_Dialog& d)
{
    auto* settings = d.m_3X.m_ptrSettingsCameraAdjustment;
    if (!settings) {
        Log_Msg("OnLiftErrorChanged: no settings record, the lift error correction factor is not taken");
        return;
    }
    const LiftFactorEdit e = ApplyLiftErrorFactorText(d.Text(1183), settings->LiftErrorCorrectionFactor);
    // The factor goes into the settings record before SyncLimit is called, so that the limit is
    // brought into line with the new value.
    if (e.takeOver) {
        settings->LiftErrorCorrectionFactor = e.factor;
        d.m_3X.SyncLimit();
    }
    // The box is rewritten only if its text really differs, so that correcting the entry does not
    // raise needless changes of the control this handler serves.
    if (e.boxText && d.Text(1183) != *e.boxText)
        d.SetText(1183, *e.boxText);
}

void COscilloscopeScanLoop::OnSaveStartStop(COscilloscope_Dialog& d)
{
    // A factory station saves without a question. Elsewhere the operator must agree in the warning
    // dialog, and otherwise nothing changes.
    if (!FactoryStation()) {
        CWarningDialog ask(&d);
        ask.m_pContScan = &d.m_ContScan;
        ask.m_bSingleCamera = d.m_3X.m_bSingleCamera;
        ask.m_iCamera = d.m_ContScan.m_iSelectedCamera;
        ask.DoModal();
        if (!ask.m_bSave)
            return;
    }
    // This is a request; nothing is written here. The button stays disabled until
    // OnDetailLightProfile enables it again in camera adjust mode.
    d.m_3X.m_bSaveStartStop = true;
    d.Enable(1167, false);
}

void COscilloscopeScanLoop::OnA2Position(COscilloscope_Dialog& d, int id)
{
    ResetSwuAssistance(d);
    d.ShowWaitDialog(OscString(633));
    // 1115 asks for a carriage calibration, 1121 for position 2400, and the remaining button 1114
    // for 6000.
    if (id == 1115)
        d.m_bCalibrateCarriagePending = true;
    else
        d.m_iTargetPosition = id == 1121 ? 2400 : 6000;
    // The move has to wait for the loop to stop. The wait dialog stays open meanwhile, and exit
    // button 2 is enabled so that the operator can still leave.
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bMovePending = true;
        d.Enable(2, true);
        return;
    }
    (void)MoveAndWait(d);
    d.CloseWaitDialog();
}

void COscilloscopeScanLoop::OnBnClickedButtonA2PositionFocus(COscilloscope_Dialog& d)
{
    // The pending flag tells a first press from the repeated call after the loop has stopped. The
    // repeat finds the wait dialog already open and skips the reset, which would close it.
    if (!d.m_bPendingAdjustPattern) {
        ResetSwuAssistance(d);
        d.ShowWaitDialog(OscString(633));
    }
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bPendingAdjustPattern = true;
        d.Enable(2, true);
        return;
    }
    // A failed command is reported, but the scan is set up and resumed all the same.
    if (ScanFwd_Send(d.m_pScanner->GetHandle(), nullptr, 0, 137, 1) != 0)
        Report(d, d.m_pScanner->GetRealError(), "OnBnClickedButtonA2PositionFocus()");
    // Cleared before DoScan, because the loop runs inside that call and would otherwise still find
    // the request pending.
    d.m_bPendingAdjustPattern = false;
    (void)SetUpScan(d);
    (void)DoScan(d);
    d.CloseWaitDialog();
}

void COscilloscopeScanLoop::OnBnClickedButtonA2PositionReload(COscilloscope_Dialog& d)
{
    if (!d.m_bPendingParkingPosition) {
        ResetSwuAssistance(d);
        d.ShowWaitDialog(OscString(633));
    }
    if (d.m_bLoopActive) {
        d.m_bStopRequested = true;
        d.m_bPendingParkingPosition = true;
        d.Enable(2, true);
        return;
    }
    if (ScanFwd_Send(d.m_pScanner->GetHandle(), nullptr, 0, 137, 3) != 0)
        Report(d, d.m_pScanner->GetRealError(), "OnBnClickedButtonA2PositionReload()");
    d.m_bPendingParkingPosition = false;
    (void)SetUpScan(d);
    (void)DoScan(d);
}

void COscilloscopeScanLoop::OnFineTuneSwu(COscilloscope_Dialog& d)
{
    // At step 8 the sequence starts over: the reset brings the step back to 0 before
    // OnSwuAssistance acts on it.
    if (d.m_SWU.m_iSwuStep == 8)
        ResetSwuAssistance(d);
    // The assistance works on the uncorrected scan. The buttons, indicator, quick correction,
    // focus test and colour are therefore switched over here, and the scan is marked for a
    // restart.
    if (d.IsChecked(1003)) {
        d.Check(1001, true);
        d.Check(1003, false);
        CorrectionIndicator(d, false);
        QuickCorrectionOff(d);
        d.m_pFocusTest.reset();
        d.m_ContScan.m_eColor = QLN_COLOR_GREEN;
        d.UpdateColourButtons();
        d.m_bRestartRequested = true;
        // CorrectionIndicator ends the MTF display only in factory mode or on older scanners; this
        // covers the others.
        if (d.m_bMtfDisplay)
            MtfOff(d);
    }
    d.OnSwuAssistance();
}

void COscilloscopeScanLoop::OnCameraTool(COscilloscope_Dialog& d, int id)
{
    static const std::pair<int, int> kModes[] = {{1160, 0}, {1166, 2}, {1168, 5}, {1171, 6}, {1161, 9}, {1164, 10}};
    int mode = -1;
    for (const auto& [button, m] : kModes)
        if (button == id)
            mode = m;
    if (mode < 0)
        return;
    // The record lives on the stack and points at the dialog's own analysis and scan, so it is
    // valid only until the tool returns.
    CameraToolRunRecord record;
    record.mode = mode;
    record.analysis = &d.m_3X;
    record.scan = &d.m_ContScan;
    record.ResetForRun();
    d.m_pOverview->m_bMarkersOn = true;
    m_bToolCameraTesting = false;
    m_bToolCloseWhenAligned = false;
    // Mode 6, from button 1171, is the one that passes extra wishes to the tool. Camera testing
    // needs a standalone run that does not ignore warnings; without a settings record it stays
    // off.
    if (mode == 6) {
        auto* settings = d.m_3X.m_ptrSettingsCameraAdjustment;
        m_bToolCameraTesting = settings && settings->StandaloneRun && !settings->IgnoreWarnings;
        m_bToolCloseWhenAligned = d.m_bVerticalAlignmentStarted;
    }
    // An installed m_runTool takes the place of the modal dialog. It gets the same record, while
    // the two wishes stay readable in the members.
    if (m_runTool) {
        (void)m_runTool(d, record);
    } else {
        CKestro_Dialog tool(&d);
        tool.m_pRunRecord = &record;
        tool.m_bCameraTestingRequested = m_bToolCameraTesting;
        tool.m_bCloseWhenAligned = m_bToolCloseWhenAligned;
        (void)tool.exec();
    }
    d.SelectCamera(d.m_ContScan.m_iSelectedCamera, d.m_Kind.cameraCount);
    if (mode == 6) {
        // An alignment that did not become stable returns the view to normal: 1103 is checked, the
        // rest of its radio group is cleared by hand, and the handler is called directly.
        if (d.m_bVerticalAlignmentStarted && !d.m_3X.m_bStable) {
            d.Check(1103, true);
            for (int other : {1108, 1104, 1105, 1150})
                d.Check(other, false);
            d.OnDetailNormal();
        }
        d.m_bVerticalAlignmentStarted = false;
    }
    if (mode == 9)
        d.m_3X.m_Recorder.ResetCounts();
}

}  // namespace qln::optotune
