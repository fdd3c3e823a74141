// COscilloscopeScanLoop: what the software oscilloscope does with its
// scanner. The continuous scan loop runs on the dialog's thread in the slot
// of timer 1 and empties the event queue once per pass, so the dialog's
// handlers run between passes; a handler that needs the scanner idle sets a
// stop request and a pending action, and the loop carries the action out
// when it has stopped. The scanner's own correction runs on a worker thread
// while the wait box shows the time it takes. Leaving checks the camera
// adjustment, sets the result code, restores the scanner and, when the
// dialog is destroyed, writes the service report.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "calport/CalportRecords.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/OscilloscopeOperations.h"

struct CsvLogFile;

namespace qln::optotune {

class CameraToolRunRecord;

class COscilloscopeScanLoop : public IOscilloscopeOperations {
public:
    COscilloscopeScanLoop();
    // Waits for a correction thread that still runs.
    ~COscilloscopeScanLoop() override;
    COscilloscopeScanLoop(const COscilloscopeScanLoop&) = delete;
    COscilloscopeScanLoop& operator=(const COscilloscopeScanLoop&) = delete;

    // IOscilloscopeOperations.
    void OnExecuteCorrectionButton(COscilloscope_Dialog& dialog) override;
    void ResetSwuAssistance(COscilloscope_Dialog& dialog) override;
    int SetUpScan(COscilloscope_Dialog& dialog) override;
    int DoScan(COscilloscope_Dialog& dialog) override;
    int MoveAndWait(COscilloscope_Dialog& dialog) override;
    void OnCommand(COscilloscope_Dialog& dialog, int id) override;
    void MotorStep(COscilloscope_Dialog& dialog, int id) override;
    void OnCancel(COscilloscope_Dialog& dialog) override;
    void OnDestroy(COscilloscope_Dialog& dialog) override;

    // The handlers of the scanner commands by name.
    void OnQuickCorrect(COscilloscope_Dialog& dialog);
    void OnMtf(COscilloscope_Dialog& dialog);
    void OnDpiMode(COscilloscope_Dialog& dialog, int mode);
    void OnCheckUsePixelMask(COscilloscope_Dialog& dialog);
    void OnMotor(COscilloscope_Dialog& dialog, int id);
    void OnLiftErrorChanged(COscilloscope_Dialog& dialog);
    void OnSaveStartStop(COscilloscope_Dialog& dialog);
    void OnA2Position(COscilloscope_Dialog& dialog, int id);
    void OnBnClickedButtonA2PositionFocus(COscilloscope_Dialog& dialog);
    void OnBnClickedButtonA2PositionReload(COscilloscope_Dialog& dialog);
    void OnFineTuneSwu(COscilloscope_Dialog& dialog);
    void OnCameraTool(COscilloscope_Dialog& dialog, int id);
    // Creates a new focus test for the dialog's scanner and continuous scan.
    void CreateFocusTest(COscilloscope_Dialog& dialog);

    // The creator's CameraAdjust.csv writer (not owned; may stay null). Null:
    // the one the dialog opened with its own settings (CameraAdjustLog).
    CsvLogFile* m_pCameraAdjustLog = nullptr;
    // The CameraAdjust.csv writer the loop writes and the close closes: the
    // creator's, else the dialog's own; null when there is none.
    CsvLogFile* CameraAdjustLog(COscilloscope_Dialog& dialog) const;
    // Runs the camera alignment tool modally on the record (empty: the
    // tool's dialog); the tool's result.
    std::function<int(COscilloscope_Dialog&, CameraToolRunRecord&)> m_runTool;
    // The flags the last camera alignment tool run was opened with (its
    // camera testing already requested and close when aligned).
    bool m_bToolCameraTesting = false;
    bool m_bToolCloseWhenAligned = false;
    // Called after every pass of the loop (tests, benchmarks).
    std::function<void(COscilloscope_Dialog&)> m_onPass;

    // The loop's figures: pictures read and processed, the rate, the deepest
    // nesting of DoScan frames and the runs of the loop.
    int m_iPictures = 0;
    double m_dPicturesPerSecond = 0.0;
    int m_iDepth = 0;
    int m_iMaxDepth = 0;
    int m_iRuns = 0;
    // The per-camera slope focus values of the last picture and the
    // overview's focus bar and sharpness line the loop fills.
    double m_dSlopeFocus[8] = {};
    std::vector<uint8_t> m_FocusBar;
    std::vector<uint8_t> m_Sharpness;
    // The curves handed to the views, padded to the line's length: the MTF
    // lines (red, green, blue, channel difference, pass band), the drift and
    // the focus curve.
    std::vector<uint8_t> m_Curves[7];
    int m_iFocusWindowStart = -1;
    int m_iFocusWindowEnd = -1;
    // Stop countdown of camera adjust mode (the last run's value).
    int m_iStopCountdown = 0;

    // The process-wide flags of MoveAndWait (retrying, skip the follow-up)
    // and of the standalone run's first automatic alignment click.
    static bool& MoveRetrying();
    static bool& MoveSkipFollowUp();
    static bool& StandaloneAlignmentStarted();
    static void ResetProcessFlagsForTesting();

private:
    // One run of the loop: the passes until a stop, then the end steps.
    // True when the dispatch asks for the next run.
    bool RunOnce(COscilloscope_Dialog& dialog);
    void CopyResults(COscilloscope_Dialog& dialog);
    // The camera analysis of the newest picture (C3X::Analyze).
    void AnalysePicture(COscilloscope_Dialog& dialog);
    void FeedLpfControl(COscilloscope_Dialog& dialog);
    void SwuAssistancePass(COscilloscope_Dialog& dialog);
    void StitchWires(COscilloscope_Dialog& dialog);
    void FocusWindowAndSlopeFocus(COscilloscope_Dialog& dialog);
    void MtfPass(COscilloscope_Dialog& dialog);
    void DiffScan(COscilloscope_Dialog& dialog);
    void ShowStartStop(COscilloscope_Dialog& dialog);
    void FocusTestPass(COscilloscope_Dialog& dialog);
    // The end dispatch; true when the next run is to start.
    bool Dispatch(COscilloscope_Dialog& dialog);
    // Sets the scan up again after a restart or a DPI change (gray mode 2
    // when the colour is gray, else 3).
    void SetUpAgain(COscilloscope_Dialog& dialog);
    void RunCorrectionThread(COscilloscope_Dialog& dialog);
    void JoinCorrectionThread();
    void CorrectionIndicator(COscilloscope_Dialog& dialog, bool on);
    void QuickCorrectionOff(COscilloscope_Dialog& dialog);
    void MtfOff(COscilloscope_Dialog& dialog);
    bool Page193Byte124Bit0(COscilloscope_Dialog& dialog);
    void Closing(COscilloscope_Dialog& dialog);
    const uint8_t* SelectedLine(COscilloscope_Dialog& dialog);
    void Pump();

    // The correction thread and its parameter.
    CCorrectionThread m_Correction;
    bool m_bInCorrection = false;  // between the correction's start and its scan
    // Set when the dispatch's own calls ask for DoScan: the dispatching run
    // starts the next run itself instead of nesting a frame.
    bool m_bInDispatch = false;
    bool m_bRunAgain = false;
    bool m_bQuit = false;
    bool m_bQuitConnected = false;
};

}  // namespace qln::optotune
