// C593OscilloscopeScanLoop: what the 593 oscilloscope does with its scanner.
// The correction routine switches the scanner's own correction on (on a
// worker thread, while the wait box counts the time) or off and starts the
// scan; the continuous scan loop runs on the dialog's thread and empties the
// event queue once per picture, so the dialog's handlers run between
// pictures. A handler that needs the scanner idle sets a stop request and a
// pending action; the loop carries the action out when it has stopped and,
// when the action asks for the loop again (a correction, a restart, a new
// resolution), starts the next run in the same frame.
#pragma once
#include <functional>
#include <thread>

#include "calport/CalportRecords.h"
#include "optotune/oscilloscope/Oscilloscope593Operations.h"
#include "optotune/oscilloscope/OscilloscopeLoopParts.h"
#include "optotune/oscilloscope/ScanLoopSupport.h"

namespace qln::optotune {

class C593OscilloscopeScanLoop : public IOscilloscope593Operations {
public:
    C593OscilloscopeScanLoop() = default;
    // Waits for a correction thread that still runs.
    ~C593OscilloscopeScanLoop() override;
    C593OscilloscopeScanLoop(const C593OscilloscopeScanLoop&) = delete;
    C593OscilloscopeScanLoop& operator=(const C593OscilloscopeScanLoop&) = delete;

    // IOscilloscope593Operations.
    void OnExecuteCorrectionButton(C593_Oscilloscope_Dialog& dialog) override;
    bool SetUpScan(C593_Oscilloscope_Dialog& dialog) override;
    void DoScan(C593_Oscilloscope_Dialog& dialog) override;
    // One read and what follows it at once (the events, the quick
    // correction, a requested save, the view's centre at the first
    // picture); the read's result.
    int ReadAndProcess(C593_Oscilloscope_Dialog& dialog);

    // Called after every pass of the loop (tests, benchmarks).
    std::function<void(C593_Oscilloscope_Dialog&)> m_onPass;
    // The views draw a new line once a display frame (the pacer's clock is
    // the platform clock); every pass still analyses its line, and a run
    // that ends or pauses shows the newest one. Off: every pass draws.
    bool m_bPaceViews = true;
    controls::CDrawPacer m_ViewPacer;

    // The loop's figures: passes, reads, the extra reads of "Diff Scan", the
    // runs of the loop and the deepest nesting of DoScan frames.
    int m_iPasses = 0;
    int m_iReads = 0;
    int m_iExtraReads = 0;
    int m_iRuns = 0;
    int m_iDepth = 0;
    int m_iMaxDepth = 0;

private:
    // One run: the passes until a stop, then the end steps; true when the
    // next run is to start.
    bool RunOnce(C593_Oscilloscope_Dialog& dialog);
    bool Dispatch(C593_Oscilloscope_Dialog& dialog);
    void ReadError(C593_Oscilloscope_Dialog& dialog, int code, bool& closed);
    void EnableCorrection(C593_Oscilloscope_Dialog& dialog, bool on, int line);
    void Pump();

    CCorrectionThread m_Correction;
    bool m_bInCorrection = false;  // between the correction's start and its scan
    // Set while the end dispatch runs its action: a DoScan the action asks
    // for only asks the dispatching run for the next run.
    bool m_bInDispatch = false;
    bool m_bRunAgain = false;
    bool m_bQuit = false;
};

}  // namespace qln::optotune
