// CCisBinLightCurrentCalibration: the light currents of a CIS scanner found
// by a binary search per camera and channel for the current at which the
// channel's average output reaches 220, then a last +-1 correction, a choice
// of best values and the transfer of the currents and the panchromatic
// currents into the scanner.
#pragma once
#include <cstdint>

#include "cis/LightBlocks.h"
#include "scanner/ContScan.h"
#include "task/SheetInfo.h"

class CScanner;

class CCisBinLightCurrentCalibration {
public:
    static constexpr int kChannels = 4;

    explicit CCisBinLightCurrentCalibration(CScanner* scanner);
    ~CCisBinLightCurrentCalibration();
    CCisBinLightCurrentCalibration(const CCisBinLightCurrentCalibration&) = delete;
    CCisBinLightCurrentCalibration& operator=(const CCisBinLightCurrentCalibration&) = delete;

    int Run();
    int Step();
    int DoScan();
    int DoScan_E0();
    int MeasureAverages(CContScan* scan);
    void LastCorrection();
    void DetermineBestValues();
    int SendValuesToScanner(CContScan* scan);
    int Send_PanChromatic_ValuesToScanner(CContScan* scan);
    void PollCancel();

    // Members without a caller in the calibration itself.
    int Initialize();
    int SendGain0Offset120(CContScan* scan);
    int GetResult() const { return m_iResult; }

    double SheetPosition() const;
    cislight::PixelRange CameraRange(const CContScan& scan, int camera, int length) const;
    // The channels of the run: 0-2 for a colour run, 3 for a grey run.
    int FirstChannel() const { return m_bColor ? 0 : 3; }
    int LastChannel() const { return m_bColor ? 2 : 3; }

    // Members in declaration order.
    CScanner* m_pScanner;
    bool m_bColor = true;
    CSheetInfo m_SheetInfo;
    int32_t m_iLightCurrent[cislight::kMaxCameras][kChannels];
    int32_t m_iBestCurrent[cislight::kMaxCameras][kChannels];
    int32_t m_iStep = 64;
    int32_t m_iLoopCount = 0;
    double m_dTargetAverage = 220.0;
    double m_dMaxLimit = 250.0;
    double m_dMinLimit = 5.0;
    bool m_bUseContinuousScan = true;
    CContScan m_ContScan;
    CContScan* m_pActiveContScan;
    bool m_bOwnsActiveContScan = false;
    int32_t m_iResult = 0;
    bool m_bFinished = true;
    bool m_bCancelled = false;
    int32_t m_iCameraCount = 0;
    bool m_bPositionPaper = false;
    double m_dAverage[cislight::kMaxCameras][kChannels];
    double m_dMax[cislight::kMaxCameras][kChannels] = {};
    double m_dMin[cislight::kMaxCameras][kChannels] = {};
    double m_dBestAverage[cislight::kMaxCameras][kChannels] = {};
    double m_dBestMax[cislight::kMaxCameras][kChannels] = {};

private:
    int Cameras() const;
    void LogCurrentRows(const int32_t (&values)[cislight::kMaxCameras][3]);
    int InitializeStep();
};
