// The live gain and offset object of the three-camera analysis as the
// PC-aided basic calibration uses it. Until that calibration is built every
// operation logs that it is missing and refuses ("not settled"), so no
// calibration step takes a result it did not measure.
#pragma once
#include <cstdint>

class CContScan;

class CLiveGainOffset_Data;

class CLiveGainOffset {
public:
    // The step counter the scanner echoes in the image data.
    int32_t m_iSequence = 0;
    int32_t m_iCall_Calibrating = 0;
    // The current mode's record; none while the analysis is missing.
    CLiveGainOffset_Data* GetModeData(CContScan& scan);
    void LogState();
};
