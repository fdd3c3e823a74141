// CLightLevelCalibration: sets the light levels of a colour CIS scanner so
// that every colour of every camera gives the same average output on the
// white patch: the output of the darkest channel of the first measurement,
// at most 150. Levels come down by 10 while a channel is too bright and then
// go up by single steps; they are written after every measurement, and at the
// end per-pixel standard deviations show whether the calibrated scan
// saturates.
#pragma once
#include <cstdint>
#include <vector>

#include "cis/LightBlocks.h"

class CContScan;
class CScanner;

class CLightLevelCalibration {
public:
    static constexpr int kSteadyRecords = 25;
    static constexpr int kMaxCleanWait = 50;
    static constexpr int kSaturationSamples = 20;

    explicit CLightLevelCalibration(CScanner* scanner);
    ~CLightLevelCalibration();
    CLightLevelCalibration(const CLightLevelCalibration&) = delete;
    CLightLevelCalibration& operator=(const CLightLevelCalibration&) = delete;

    int Run();
    int Initialize(CContScan* scan);
    int MeasureAverages(CContScan* scan);
    int SendValuesToScanner(CContScan* scan);
    int Send_PanChromatic_ValuesToScanner(CContScan* scan);
    int CheckForSaturatedCalibration(CContScan* scan);
    int WaitScans(CContScan* scan);
    void PollCancel();
    int LoadCameraPixelRanges();

    // Members without a caller in the calibration itself.
    bool Measure(CContScan* scan);
    int SendGain200Offset201(CContScan* scan);
    void LogSteadyState(CContScan* scan);

    // Camera c's pixels [offset + start, offset + stop) in a line of `length`.
    cislight::PixelRange CameraRange(const CContScan& scan, int camera, int length) const;

    struct SteadyState {
        int32_t level = 0;
        int32_t lineLength = 0;
        std::vector<float> sums[3];
        int32_t count = 0;
        double average[cislight::kMaxCameras][3] = {};
    };

    // Members in declaration order.
    CScanner* m_pScanner;
    CContScan* m_pContScan = nullptr;
    bool m_bOwnsContScan = false;
    bool m_bStdDev_Use = true;
    double m_dStdDevLimit = 0.2;
    int32_t m_iStdDevLimit_Count = 100;
    int32_t m_iResult = 0;
    int32_t m_iSkipScans = 15;
    bool m_bDone = false;
    bool m_bCameraDone[cislight::kMaxCameras] = {};
    bool m_bCancelled = false;
    uint8_t m_SavedLightLevels[cislight::kRecordBytes] = {};
    bool m_bLevelsSaved = false;
    int32_t m_iLightLevel[cislight::kMaxCameras][3] = {};
    int32_t m_iCameraCount = 0;
    int32_t* m_pCameraStart = nullptr;
    int32_t* m_pCameraStop = nullptr;
    int32_t m_iMaxLightLevel = 200;
    int32_t m_iTargetCap = 150;
    double m_dAverage[cislight::kMaxCameras][3] = {};
    bool m_bReached[cislight::kMaxCameras][3] = {};
    int32_t m_iFineSteps[cislight::kMaxCameras][3] = {};
    double m_dTarget[cislight::kMaxCameras] = {};
    bool m_bTargetSet = false;
    SteadyState m_SteadyState[kSteadyRecords];
    int32_t m_iSteadyPass = 0;
    int32_t m_iSteadyRecord = 0;

private:
    int Cameras() const;
    void LogLevelRows(const int32_t (&levels)[cislight::kMaxCameras][3]);
    bool m_bRangesLoaded = false;
};
