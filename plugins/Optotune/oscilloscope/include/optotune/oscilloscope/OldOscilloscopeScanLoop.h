// COldOscilloscopeScanLoop: what the older software oscilloscope does with
// its scanner. The continuous scan loop runs on the dialog's thread and
// empties the event queue once per pass, so the dialog's handlers run
// between passes; a handler that needs the scanner idle sets a stop request
// and a pending action, and the loop carries the action out once it has
// stopped. A restart is the next run of the same loop in the same frame,
// however often it is asked for. The scanner's correction runs on a worker
// thread while the wait box shows the time it takes; the correction handler
// waits for it, so no thread outlives the handler or the dialog.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "optotune/oscilloscope/OldOscilloscopeOperations.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/ScanLoopSupport.h"

namespace qln::optotune {

class CameraToolRunRecord;
struct WidthCentreValues;

class COldOscilloscopeScanLoop : public IOldOscilloscopeOperations {
public:
    COldOscilloscopeScanLoop() = default;
    ~COldOscilloscopeScanLoop() override = default;
    COldOscilloscopeScanLoop(const COldOscilloscopeScanLoop&) = delete;
    COldOscilloscopeScanLoop& operator=(const COldOscilloscopeScanLoop&) = delete;

    // IOldOscilloscopeOperations.
    void OnExecuteCorrectionButton(COld_Oscilloscope_Dialog& dialog) override;
    void DoScan(COld_Oscilloscope_Dialog& dialog) override;
    void MotorStep(COld_Oscilloscope_Dialog& dialog, int id) override;
    void RunCameraTool(COld_Oscilloscope_Dialog& dialog, int mode) override;

    // Runs the camera alignment tool modally on the record (empty: the
    // tool's dialog); the tool's result.
    std::function<int(COld_Oscilloscope_Dialog&, CameraToolRunRecord&)> m_runTool;
    // Called after every pass of the loop (tests, benchmarks).
    std::function<void(COld_Oscilloscope_Dialog&)> m_onPass;
    // The views draw a new line once a display frame (the pacer's clock is
    // the platform clock); every pass still analyses its line, and a run
    // that ends or pauses shows the newest one. Off: every pass draws.
    bool m_bPaceViews = true;
    controls::CDrawPacer m_ViewPacer;
    // Set by a test or benchmark to leave the loop at once, without its end
    // steps (the scan is not stopped).
    bool m_bAbort = false;

    // The loop's figures: pictures processed, the rate, the deepest nesting
    // of DoScan frames, the runs of the loop and the polls of the last
    // correction.
    int m_iPictures = 0;
    double m_dPicturesPerSecond = 0.0;
    int m_iDepth = 0;
    int m_iMaxDepth = 0;
    int m_iRuns = 0;
    int m_iCorrectionPolls = 0;

private:
    // One run of the loop: the passes until a stop, then the end steps.
    // True when the dispatch asks for the next run.
    bool RunOnce(COld_Oscilloscope_Dialog& dialog);
    // One complete picture's analyses and views.
    void Picture(COld_Oscilloscope_Dialog& dialog);
    void KPlatePass(COld_Oscilloscope_Dialog& dialog);
    void FeedLpfControl(COld_Oscilloscope_Dialog& dialog);
    // The K-plate view's width-centre values and the LPF control's profiles
    // are stored every pass and drawn at the views' frames; the end of a run
    // draws what waits.
    void ShowWidthCentre(COld_Oscilloscope_Dialog& dialog, const WidthCentreValues& values);
    void DrawWaitingControls(COld_Oscilloscope_Dialog& dialog);
    void StitchAreaPass(COld_Oscilloscope_Dialog& dialog);
    void FocusTestPass(COld_Oscilloscope_Dialog& dialog);
    bool Dispatch(COld_Oscilloscope_Dialog& dialog);
    // Sets the scan up again after a restart or a resolution change.
    void SetUpAgain(COld_Oscilloscope_Dialog& dialog);
    bool NewerCameraHandling(COld_Oscilloscope_Dialog& dialog) const;
    void Pump(COld_Oscilloscope_Dialog& dialog);
    bool Leave(COld_Oscilloscope_Dialog& dialog) const;

    bool m_bWidthCentreWaits = false;
    bool m_bLpfWaits = false;
    CCorrectionThread m_Correction;
    bool m_bInCorrection = false;  // between the correction's start and its scan
    // The overview's MTF, drift and focus curves padded to the line.
    std::vector<uint8_t> m_Curves[7];
    // The flags the dispatch's own calls set instead of nesting a frame.
    bool m_bInDispatch = false;
    bool m_bRunAgain = false;
    bool m_bQuit = false;
    bool m_bQuitConnected = false;
};

}  // namespace qln::optotune
