// CA2OscilloscopeScanLoop: what the A2 oscilloscope does with its scanner.
// The continuous scan loop runs on the dialog's thread in the slot of timer
// 1, reads one picture a pass (none while a paper key is held), sends the
// paper keys' requests and empties the event queue once a pass, so the
// dialog's handlers run between passes; a handler that needs the scanner
// idle sets a stop request and a pending action, and the loop carries the
// action out when it has stopped, starting the next run in the same frame.
// The sheet moves to the fixed A2 positions, the SWU assistance steps with
// the K-plates, and the scanner's correction runs on a worker thread while
// the wait box shows the time it takes.
#pragma once
#include <cstdint>
#include <functional>
#include <thread>

#include "calport/CalportRecords.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/ScanLoopSupport.h"

class CSidetrimCCD;

namespace qln::optotune {

class CameraToolRunRecord;

// The K-plate columns of the analysis's last picture as the SWU assistance
// takes them: each strip's start column plus its blue first-line centre of
// the first line, rounded; -1 for a strip without it. True when both exist.
bool A2KPlateColumns(const CSidetrimCCD& analysis, int& front, int& rear);

class CA2OscilloscopeScanLoop : public IA2OscilloscopeOperations {
public:
    CA2OscilloscopeScanLoop() = default;
    // Waits for a correction thread that still runs.
    ~CA2OscilloscopeScanLoop() override;
    CA2OscilloscopeScanLoop(const CA2OscilloscopeScanLoop&) = delete;
    CA2OscilloscopeScanLoop& operator=(const CA2OscilloscopeScanLoop&) = delete;

    // IA2OscilloscopeOperations.
    void OnExecuteCorrectionButton(CA2_Oscilloscope_Dialog& dialog) override;
    void OnCommand(CA2_Oscilloscope_Dialog& dialog, int id) override;
    void MotorStep(CA2_Oscilloscope_Dialog& dialog, int id) override;

    // The loop: passes until a stop, then the pending action.
    void DoScan(CA2_Oscilloscope_Dialog& dialog);
    // One read of the continuous scan and its book-keeping; 0 or the read's
    // result.
    int ReadPicture(CA2_Oscilloscope_Dialog& dialog);
    // The RGB levels and the scan window; false (shown) when it failed.
    bool SetUpScan(CA2_Oscilloscope_Dialog& dialog);
    // Moves the sheet to the dialog's target position and scans on.
    void MoveToPosition(CA2_Oscilloscope_Dialog& dialog);

    // The A2 positions.
    void OnGotoWhite(CA2_Oscilloscope_Dialog& dialog);
    void OnGotoEnd(CA2_Oscilloscope_Dialog& dialog);
    void OnFocus33(CA2_Oscilloscope_Dialog& dialog);
    void OnAdjustPattern(CA2_Oscilloscope_Dialog& dialog);
    void OnStartPosition(CA2_Oscilloscope_Dialog& dialog);
    // "SWU", "Fine tune SWU" and "Scan Width".
    void OnSwu(CA2_Oscilloscope_Dialog& dialog);
    void StepSwuAssistance(CA2_Oscilloscope_Dialog& dialog);
    void AbortSwuAssistance(CA2_Oscilloscope_Dialog& dialog);
    // The checked detail-view mode's handler; "E&xit" enabled.
    void ApplyDetailMode(CA2_Oscilloscope_Dialog& dialog);
    void OnMotor(CA2_Oscilloscope_Dialog& dialog, int id);
    void OnTest(CA2_Oscilloscope_Dialog& dialog);

    // Runs the camera alignment tool modally on the record (empty: the
    // tool's dialog).
    std::function<int(CA2_Oscilloscope_Dialog&, CameraToolRunRecord&)> m_runTool;
    // Called after every pass of the loop (tests, benchmarks).
    std::function<void(CA2_Oscilloscope_Dialog&)> m_onPass;
    // The views draw a new line once a display frame (the pacer's clock is
    // the platform clock); every pass still analyses its line, and a run
    // that ends or pauses shows the newest one. Off: every pass draws.
    bool m_bPaceViews = true;
    controls::CDrawPacer m_ViewPacer;

    // Quick correction and MTF as the check boxes switched them.
    bool m_bQuickCorrection = false;
    bool m_bMtf = false;
    // The loop's figures: pictures read with data, the rate, the deepest
    // nesting of DoScan frames and the runs of the loop.
    int m_iPictures = 0;
    double m_dPicturesPerSecond = 0.0;
    int m_iDepth = 0;
    int m_iMaxDepth = 0;
    int m_iRuns = 0;
    // The mode the camera alignment tool was last opened with.
    int m_iToolMode = -1;

    // The process-wide flags of MoveToPosition (those of the main dialog's
    // move) and the start/stop search's resolution table.
    static void ResetProcessFlagsForTesting();

private:
    bool RunOnce(CA2_Oscilloscope_Dialog& dialog);
    bool Dispatch(CA2_Oscilloscope_Dialog& dialog);
    void PaperKeys(CA2_Oscilloscope_Dialog& dialog);
    // False when the dialog was closed.
    bool ReadError(CA2_Oscilloscope_Dialog& dialog, int code);
    void LiveGainOffset(CA2_Oscilloscope_Dialog& dialog);
    void SwuPass(CA2_Oscilloscope_Dialog& dialog);
    bool KPlatePositions(CA2_Oscilloscope_Dialog& dialog, int& front, int& rear);
    void StitchWires(CA2_Oscilloscope_Dialog& dialog);
    void MtfPass(CA2_Oscilloscope_Dialog& dialog);
    void FocusTestPass(CA2_Oscilloscope_Dialog& dialog);
    void SaveLightProfile(CA2_Oscilloscope_Dialog& dialog);
    void ChangeDpiMode(CA2_Oscilloscope_Dialog& dialog);
    void SetUpAndScan(CA2_Oscilloscope_Dialog& dialog);
    void RunCorrectionThread(CA2_Oscilloscope_Dialog& dialog);

    void OnColour(CA2_Oscilloscope_Dialog& dialog, int colour);
    void SyncColourButtons(CA2_Oscilloscope_Dialog& dialog);
    void OnCamera(CA2_Oscilloscope_Dialog& dialog, int camera);
    void OnDpiButton(CA2_Oscilloscope_Dialog& dialog, int mode);
    void OnQuickCorrect(CA2_Oscilloscope_Dialog& dialog);
    void OnMtf(CA2_Oscilloscope_Dialog& dialog);
    void OnMtfEdit(CA2_Oscilloscope_Dialog& dialog, int id);
    void OnLight(CA2_Oscilloscope_Dialog& dialog, int id);
    void CreateFocusTest(CA2_Oscilloscope_Dialog& dialog);
    void ApplyAverageCount(CA2_Oscilloscope_Dialog& dialog);
    void Pump();

    CCorrectionThread m_Correction;
    bool m_bInCorrection = false;  // between the correction's start and its scan
    int m_iLastResult = 0;
    uint32_t m_uStartTick = 0;
    bool m_bInDispatch = false;
    bool m_bRunAgain = false;
    bool m_bQuit = false;
    bool m_bQuitConnected = false;
};

}  // namespace qln::optotune
