// The live gain and offset calibration: called once per continuous-scan
// buffer over a uniform target, it drives the pixel halves apart to learn the
// scanner's delay and pixel phases, then steps offsets and gains (classic
// halving law, or the one-step law when inquiry page 198 byte 88 is 2) until
// every camera's black and white levels lie within their limits, and checks
// the resulting light profile part by part. It never scans or waits itself.
#pragma once
#include <cstdint>

#include "cameraalignment/LiveGainOffsetData.h"
#include "results/ResultsBasicCalibration.h"

class CContScan;
class CScanner;

class CLiveGainOffset {
public:
    static constexpr int kModeSlots = 3;

    explicit CLiveGainOffset(CScanner& scanner);
    ~CLiveGainOffset();
    CLiveGainOffset(const CLiveGainOffset&) = delete;
    CLiveGainOffset& operator=(const CLiveGainOffset&) = delete;

    // One step for this buffer: 0, -1 (no record for the picture's
    // resolution) or the result code of the failure.
    int Do(CContScan& scan);
    bool IsDone(CContScan& scan);
    void LogState(CContScan& scan);
    void CopyGainOffsetFromScanner(CContScan& scan);
    CLiveGainOffset_Data* GetModeData(CContScan& scan);
    int DoLearningSetup(CContScan& scan);
    int DoLearning(CContScan& scan);
    int DoCalibrateAllCameras(CContScan& scan);
    int DoCalibrateAllCamerasOneStep(CContScan& scan);
    // The light profile of the buffer in parts; 0, or the result code of a
    // saturated (305) or too low (985) part.
    int CheckLevelAfterCalibration(CContScan& scan, bool oneStep);

    bool m_bUseWindow[8] = {};
    int m_iWindowStart[8];
    int m_iWindowEnd[8];
    bool m_bSingleCamera = false;
    int m_iCall_Do = 0;
    int m_iCall_EmptyBuffer = 0;
    int m_iCall_LastDPI = -1;
    int m_iTopModeDPI = -1;
    int m_iModeCount = 0;
    int m_iCall_LastKind = 0;
    int m_iSequence = 0;
    int m_iCall_LearningSetup = 0;
    int m_iCall_Learning = 0;
    int m_iCall_Calibrating = -1;
    int m_iOverride_DataWidth = -1;
    int m_iOverride_Black_Target = -1;
    int m_iOverride_Black_Done_Limit[3][2];
    int m_iOverride_Black_MaxAllowed = -1;
    int m_iOverride_White_Target = -1;
    int m_iOverride_White_Done_Limit = -1;
    int m_iOverride_White_MinAllowed = -1;
    int16_t m_OverrideGainLimitMin = -1;
    int16_t m_OverrideGainLimitMax = -1;
    bool m_bCheckLevelAfterCalibration = false;
    int m_iLevelCheckParts = 50;
    int m_iLevelMin = 50;
    int m_iLevelMinAtEdges = 50;
    int m_iLevelMax = 254;
    int m_iFailedCameraMask = -1;
    CResults_BasicCalibration::LevelBlock* m_pLevelRecord = nullptr;
    CLiveGainOffset_Data* m_pModeData[kModeSlots] = {};
    bool m_bSetupPhase0Dark[8][4] = {};
    double m_dSetupLevel[8][4][4];

private:
    struct Levels {
        int blackOdd, whiteOdd, blackEven, whiteEven;
    };
    Levels Measure(CContScan& scan, CLiveGainOffset_Data& record, int camera, int channel, bool oneStep);
    double SetupLevel(CContScan& scan, int camera, int channel, int phase);
    void EnsureBlackArea(CContScan& scan, CLiveGainOffset_Data& record);
    int Step(CContScan& scan, CLiveGainOffset_Data& record, bool oneStep);
    // The one-step law's first colour call: a channel whose halves differ
    // starts both from their mean.
    static void StartHalvesTogether(CLiveGainOffset_Data& record, int camera, int channel);
};
