// The operations of the 593 oscilloscope that scan: the correction routine
// (the scanner's own correction on or off, then the scan), the scan's
// set-up and the continuous scan loop. The dialog is given an
// implementation when it is made; its start timer and the "&Uncorrected"
// and "C&orrected" buttons call it once the dialog has been painted.
#pragma once

namespace qln::optotune {

class C593_Oscilloscope_Dialog;

class IOscilloscope593Operations {
public:
    virtual ~IOscilloscope593Operations() = default;
    // Applies the chosen correction and enters the scan loop (or asks the
    // running loop to do so after it has stopped).
    virtual void OnExecuteCorrectionButton(C593_Oscilloscope_Dialog& dialog) = 0;
    // Prepares the scanner and the continuous scan; true on success.
    virtual bool SetUpScan(C593_Oscilloscope_Dialog& dialog) = 0;
    // Runs the continuous scan loop until it is asked to stop.
    virtual void DoScan(C593_Oscilloscope_Dialog& dialog) = 0;
};

}  // namespace qln::optotune
