// The three-camera (K-plate and camera alignment) analysis as the PC-aided
// basic calibration uses it: the live gain/offset analysis, the K-plate
// record and the camera layout. Until that analysis is built every operation
// logs that it is missing and refuses (a failure code, "not found", "not
// settled"), so no calibration step takes a result it did not measure.
#pragma once
#include <cstdint>

#include "errors/QlnResult.h"

class CContScan;
class CScanner;

// The per-camera layout record: 45 values, all -1 until read.
struct C3X_Layout {
    static constexpr int kValues = 45;
    int32_t m_iValue[kValues];
};

// Every value -1 (not read); the reading from the scanner is not available.
void InitCameraLayout(C3X_Layout& layout, CScanner& scanner);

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

class C3X {
public:
    C3X() = default;
    C3X(const C3X&) = delete;
    C3X& operator=(const C3X&) = delete;

    void ApplyModelSettings(int family);
    // Refuses with kEFail.
    QlnResult DoLiveGainOffset(CContScan& scan);
    // False: nothing settled.
    bool GetLiveGainOffsetResult(CContScan& scan);

    CLiveGainOffset* m_pLiveGainOffset = nullptr;
};

class C3X_KPlate {
public:
    static constexpr int kNotFound = 2;

    double m_dKPlateBlackMaxVal = 50.0;
    int32_t m_iBlackLevelStableWarningCount = -1;
    bool m_bFixAndIgnoreWrongKPlatePosition = false;
    double m_dReference = -1.0;
    int32_t m_iPosition[4] = {-1, -1, -1, -1};

    // kNotFound.
    int Find_Position(C3X& analysis, CContScan& scan, int camera, int side);
    int Find_Lines(C3X& analysis, CContScan& scan, int camera, int side, int option);
    void Find_WhitePatchIntensity(C3X& analysis, CContScan& scan);
    // kEFail.
    QlnResult CheckPatchValues(C3X& analysis, CScanner& scanner);
    QlnResult Save_StartStop(C3X& analysis, CContScan& scan);
    void CorrectImagePixelStartStop(C3X& analysis, CScanner& scanner);
    void CheckStartStop(C3X& analysis, CScanner& scanner);
};
