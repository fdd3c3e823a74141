// The operations of the older software oscilloscope that scan or drive the
// scanner's mechanics: the correction with its scan start, the scan loop,
// the camera motor steps and the camera alignment tool. The dialog is given
// an implementation when it is made; it never scans itself.
#pragma once

namespace qln::optotune {

class COld_Oscilloscope_Dialog;

class IOldOscilloscopeOperations {
public:
    virtual ~IOldOscilloscopeOperations() = default;
    // Timer 1's first tick, "Execute", and "&Uncorrected" / "C&orrected" once
    // the views are initialised: applies the chosen correction, sets the
    // scan up and enters the scan loop.
    virtual void OnExecuteCorrectionButton(COld_Oscilloscope_Dialog& dialog) = 0;
    // Runs the continuous scan loop until it is asked to stop, then
    // dispatches the pending request.
    virtual void DoScan(COld_Oscilloscope_Dialog& dialog) = 0;
    // "Forward (1)" (1106) or "Reverse (2)" (1107): one step of the selected
    // camera's motor (a click, or timer 2 while the button is held).
    virtual void MotorStep(COld_Oscilloscope_Dialog& dialog, int id) = 0;
    // "Kestro", "3X_W", "OSA", "Test" and "STD": the camera alignment tool
    // in mode 0, 1, 2, 3 or 5.
    virtual void RunCameraTool(COld_Oscilloscope_Dialog& dialog, int mode) = 0;
};

}  // namespace qln::optotune
