// The operations of the software oscilloscope that the scan loop, the
// correction and the scanner commands carry out. The dialog is given an
// implementation when it is made; its timers, those controls and "E&xit"
// call it. The dialog itself never scans.
#pragma once

namespace qln::optotune {

class COscilloscope_Dialog;

class IOscilloscopeOperations {
public:
    virtual ~IOscilloscopeOperations() = default;
    // From OnInitDialog, timer 1, "Execute", "&Uncorrected" and "C&orrected":
    // applies the chosen correction and enters the scan loop.
    virtual void OnExecuteCorrectionButton(COscilloscope_Dialog& dialog) = 0;
    virtual void ResetSwuAssistance(COscilloscope_Dialog& dialog) = 0;
    // Sets the continuous scan up (0 or the result code).
    virtual int SetUpScan(COscilloscope_Dialog& dialog) = 0;
    // Runs the continuous scan loop until it is asked to stop.
    virtual int DoScan(COscilloscope_Dialog& dialog) = 0;
    // Moves the A2 carriage to the dialog's target position and waits.
    virtual int MoveAndWait(COscilloscope_Dialog& dialog) = 0;
    // The handlers of the correction and scanner command controls (DPI modes,
    // camera motor, A2 positions, pixel mask, Quick Correct, MTF, sRGB, LGO,
    // SCA, Diff Scan, RGB, Show/Save Start Stop, Fix X, "Fine tune SWU", the camera alignment
    // tool buttons and the lift error edit).
    virtual void OnCommand(COscilloscope_Dialog& dialog, int id) = 0;
    // Timer 2 found a motor button (1106 or 1107) held down.
    virtual void MotorStep(COscilloscope_Dialog& dialog, int id) = 0;
    // "E&xit", Escape and the close box; closes through
    // COscilloscope_Dialog::CloseDialog once the checks allow.
    virtual void OnCancel(COscilloscope_Dialog& dialog) = 0;
    // The dialog is being destroyed (its members still live).
    virtual void OnDestroy(COscilloscope_Dialog& dialog) { (void)dialog; }
};

}  // namespace qln::optotune
