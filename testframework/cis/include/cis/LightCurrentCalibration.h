// CLightCurrentCalibration: sets the LED currents of a colour CIS scanner.
// First the black level loop raises the analogue offsets with the lights off
// until every camera's black lies clear of zero; then the white level loop
// drives the currents of red, green and blue up until each channel saturates
// or reaches the ceiling, and brings the three colours of each camera to the
// same output; finally the currents and the panchromatic currents derived
// from them go into the scanner.
//
// The stored record (buffer 24) and the panchromatic block (buffer 25) are
// read before the black initialisation writes zero currents into them, and
// written back when the run ends without its final write (failure, cancel,
// loop limit), so that the scanner never loses its light calibration.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cis/LightBlocks.h"
#include "scanner/ContScan.h"
#include "task/SheetInfo.h"

class CGainOffset;
class CScanner;

class CLightCurrentCalibration {
public:
    static constexpr int kRingLines = 30;

    CLightCurrentCalibration(CScanner* scanner, double lightCurrentReductionFactor);
    ~CLightCurrentCalibration();
    CLightCurrentCalibration(const CLightCurrentCalibration&) = delete;
    CLightCurrentCalibration& operator=(const CLightCurrentCalibration&) = delete;

    // The whole calibration.
    int FindLevels();
    int FindBlackLevel();
    int FindWhiteLevel();
    int BlackLevelStep();
    int InitializeBlackLevels();
    int AnalyzeBlackLevels(CContScan* scan);
    int DoScan(bool lightOff);
    int DoScan_E0(bool lightOff);
    void PollCancel();

    // The white level loop.
    void WhiteLevelStep();
    int InitializeWhiteLevels();
    int AverageRingBuffer();
    int AnalyzeWhiteLevels();
    int MaximizeChannels();
    int EqualizeCoarseChannels();
    int EqualizeFineChannels();
    bool AreLevelsEqual(const double* values, int count);
    int SendLightLevelToScanner(CContScan* scan);
    int Send_PanChromatic_ValuesToScanner(CContScan* scan);

    // Log tables.
    int LogIntTable(const char* name, const int32_t (&table)[cislight::kMaxCameras][3]);
    int LogDoubleTable(const char* name, const double (&table)[cislight::kMaxCameras][3]);
    int LogLightCurrentLevels();
    int LogPanChromaticCurrents();

    // Members without a caller in the calibration itself.
    void Reset();
    int SendGainOffset();
    int IndexOfMinimum(const double* values, int count);
    bool IsDustOnly(int camera, int colour, int pixelCount);

    void AllocateRingBuffer();
    void FreeRingBuffer();

    // The sheet's measuring position in inches.
    double SheetPosition() const;
    // Camera c's pixels in a line of the active scan (clipped to `length`).
    cislight::PixelRange CameraRange(int camera, int length);

    // Members in declaration order.
    CScanner* m_pScanner;
    CSheetInfo m_SheetInfo;
    bool m_bUseContinuousScan = true;
    CContScan m_ContScan;
    CContScan* m_pActiveContScan;
    bool m_bOwnsActiveContScan = false;
    int32_t m_iResult = 0;
    bool m_bFinished = true;
    bool m_bCancelled = false;
    int32_t m_iLightCurrent[cislight::kMaxCameras][3] = {};
    int32_t m_iLastStep[cislight::kMaxCameras][3] = {};
    bool m_bChannelDone[cislight::kMaxCameras][3] = {};
    int32_t m_iCameraCount = 0;
    bool m_bPositionPaper = false;
    double m_dAverage[cislight::kMaxCameras][3];
    double m_dMin[cislight::kMaxCameras][3];
    double m_dMax[cislight::kMaxCameras][3];
    double m_dMinDiff[cislight::kMaxCameras][3];
    int32_t m_iMinDiffCount[cislight::kMaxCameras][3] = {};
    double m_dMaxDiff[cislight::kMaxCameras][3];
    double m_dAvgDiff[cislight::kMaxCameras][3] = {};
    CGainOffset* m_pGainOffset;
    bool m_bBlackOk = false;
    bool m_bMaximized = false;
    bool m_bCoarseEqual = false;
    bool m_bFineEqual = false;
    bool m_bBlackInitialized = false;
    bool m_bWhiteInitialized = false;
    int32_t m_iReferenceChannel[cislight::kMaxCameras] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_iPanChromatic[cislight::kMaxCameras][3] = {};
    std::vector<std::vector<uint8_t>> m_RingBuffer;
    int32_t m_iRingLines = 0;
    std::vector<double> m_Average[3];
    std::vector<double> m_Previous[3];
    int32_t m_iPixelCount = 0;
    int32_t m_iLineBytes = 0;
    double m_dLightCurrentReductionFactor;

    // The scanner's stored light values as read before the run.
    uint8_t m_SavedRecord[cislight::kRecordBytes] = {};
    uint8_t m_SavedPanchromatic[cislight::kBlockBytes] = {};
    bool m_bSaved = false;
    // The last black analysis raised an offset (also one now held at 255).
    bool m_bOffsetRaised = false;
    // Cameras whose reference channel averaged 0 in a coarse pass.
    bool m_bReferenceFailed[cislight::kMaxCameras] = {};
    // Per camera and colour the brightest pixel of the last lamp-off line
    // (-1 before any): a lit pixel at or below it has seen no light at all.
    double m_dLampOffMax[cislight::kMaxCameras][3];
    // Per camera and colour the pixels of the last maximizing pass that saw
    // no light (a dead sub-CIS or pixel), left out of the saturation rule.
    int32_t m_iUnlitCount[cislight::kMaxCameras][3] = {};
    // The dust pixels of the channel being evaluated: position, increase.
    std::vector<std::pair<int, double>> m_DustList;

private:
    // Puts the saved record and panchromatic block back; logs each failure.
    void RestoreSavedLightValues();
    void EnableCalculationsWithEntry2(bool on, int line);
    bool CalculationListSwitching();
    int Cameras() const;
};
