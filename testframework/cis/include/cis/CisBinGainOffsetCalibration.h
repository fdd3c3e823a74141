// CCisBinGainOffsetCalibration: the analogue offsets and gains of every
// camera and channel of a CIS scanner by a binary search. All values start
// at 128 and move by a step that starts at 64 and halves after every
// measured scan: first the offsets (a mean of at least 15 and no pixel
// below 5, lamps off), then the gains (a mean of at most 200 and no pixel
// above 250); a last measurement marks failing cameras. On a cancel the
// scanner gets back the values it had before.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/ContScan.h"
#include "task/SheetInfo.h"

class CScanner;
class CGainOffset;

class CCisBinGainOffsetCalibration {
public:
    // Per camera: the histograms of red, green, blue and gray, then per
    // channel the mean, the minimum and the maximum.
    struct CameraStats {
        uint32_t histogram[4][256] = {};
        double mean[4] = {};
        double minimum[4] = {};
        double maximum[4] = {};
    };

    enum Phase : int { kOffsetPhase = 0, kGainPhase = 1, kCheckPhase = 2, kIdle = 3 };
    static constexpr int kMaxSteps = 100;
    static constexpr int kDiscardedReads = 20;
    static constexpr int kOffsetTarget = 15;
    static constexpr int kOffsetMin = 5;
    static constexpr int kGainTarget = 200;
    static constexpr int kGainMax = 250;

    explicit CCisBinGainOffsetCalibration(CScanner* scanner);
    ~CCisBinGainOffsetCalibration();
    CCisBinGainOffsetCalibration(const CCisBinGainOffsetCalibration&) = delete;
    CCisBinGainOffsetCalibration& operator=(const CCisBinGainOffsetCalibration&) = delete;

    // 0, a scanner error, the code of error 120 (cancel), 980 (the
    // continuous scan's window failed) or 1150 (100 steps).
    int Run();
    int Step();
    int Initialize();
    int DoScan();
    int DoScan_E0();
    int MeasureAverages();
    int ReadStartStop();
    int CheckCancel();
    void CheckCameras();

    void LogCurrentAverage() const;
    void LogMinMax() const;
    void LogHistograms() const;
    void LogStartStop() const;

    // The scan position in inches.
    double ScanPositionY() const;
    // The channels of the current pass: red to blue, or gray.
    int FirstChannel() const { return m_bColorPass ? 0 : 3; }
    int LastChannel() const { return m_bColorPass ? 2 : 3; }
    // The number of cameras the statistics cover (0-8).
    int Cameras() const;

    // Members in the order of the object.
    CContScan m_ContScan;
    CSheetInfo m_SheetInfo;
    CScanner* m_pScanner;
    CGainOffset* m_pGainOffset = nullptr;
    CGainOffset* m_pOriginalGainOffset = nullptr;
    CGainOffset* m_pPreviousGainOffset = nullptr;
    std::vector<CameraStats> m_CameraStats;
    int m_iCameraCount = 0;
    bool m_bColorPass = true;
    int m_iPhase = kIdle;
    bool m_bCancelled = false;
    bool m_bUseContinuousScan = true;
    int m_iStepGain = 0;
    int m_iStepOffset = 0;
    int m_iLoop = 0;
    std::vector<int> m_CisStart;
    std::vector<int> m_CisStop;
    bool m_bPositionPaper = false;
    // The bound of the steps of a run (kMaxSteps; tests lower it).
    int m_iMaxSteps = kMaxSteps;

private:
    void RestoreOriginalIfCancelled();
    bool HasCalculationList();
    void EnableDefaultList(bool lgo, const char* operation, int line);
};
