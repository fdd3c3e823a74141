// CCisGainOffsetCalibration: finds, per camera of a CIS scanner and for the
// colour and the gray mode, the analogue offset that puts the dark signal
// (lamps off) near a black of 15 and the analogue gain that puts the white
// near 225, step by step: each step takes the previous step's table, changes
// it by one estimate rule, sends it, scans 50 lines with the E0 window,
// averages them and keeps the measurement for later interpolation.
//
// One thread at a time; cancellation comes through the process-wide cancel
// flag and Cancel(). Waits and tick counts are on the platform clock.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cis/LineAverageBuffers.h"
#include "pictures/Picture.h"
#include "task/SheetInfo.h"

class CScanner;
class CGainOffset;

namespace cis {

// The plain failure value of the CIS calibrations (returned with m_bFailed
// set); it is not a result code.
inline constexpr int kCalibrationFailed = 37168;

// The values of one channel block of CGainOffset::CameraData: block b holds
// its values at b * 8 + these.
inline constexpr int kOddGain = 0;
inline constexpr int kOddOffset = 1;
inline constexpr int kEvenGain = 4;
inline constexpr int kEvenOffset = 5;
inline constexpr int kBlockValues = 8;

// Channels and their blocks.
inline constexpr int kRed = 0;
inline constexpr int kGreen = 1;
inline constexpr int kBlue = 2;
inline constexpr int kGray = 3;

inline constexpr int kMaxCameras = 8;

// The averaged line's level and black value of one channel of one camera.
struct ChannelLevel {
    double level = -1.0;
    double black = -1.0;
};
// 64 bytes per camera: red, green, blue, gray.
struct CameraLevels {
    ChannelLevel channel[4];
};
static_assert(sizeof(CameraLevels) == 64);

// "{} ({} line {})" of an operation, a source file and a line.
std::string CallerText(const char* operation, const char* file, int line);

}  // namespace cis

class CCisGainOffsetCalibration;

// What a thread entry takes: the caller fills it, sets running and starts the
// entry on a thread of its own; the entry stores the result and clears running.
struct CisGainOffsetThreadParameter {
    int result = 0;
    std::atomic<bool> running{false};
    CCisGainOffsetCalibration* calibration = nullptr;
};

class CCisGainOffsetCalibration {
public:
    using UpdateCallback = void (*)(const char* text);
    static constexpr int kStepSlots = 100;
    static constexpr int kTestSlot = 100;
    static constexpr int kMaxTries = 50;

    explicit CCisGainOffsetCalibration(CScanner* scanner);
    ~CCisGainOffsetCalibration();
    CCisGainOffsetCalibration(const CCisGainOffsetCalibration&) = delete;
    CCisGainOffsetCalibration& operator=(const CCisGainOffsetCalibration&) = delete;

    // The whole calibration: 0, a scanner error, the code of error 120 on a
    // cancel, or 37168 with m_bFailed.
    int Run(int divisor = 4, bool useOldEstimate = false);
    int RunDivisorVariants();
    int RunPasses();

    // The calibration line scan.
    int InitScan_E0();
    int DoScan_E0();

    // One measured scan of the current step and its evaluation.
    int DoScanning();
    void DoCalculate();
    double GetHistogramLevel(int camera, int channel);
    double GetAverage_Black(int camera, int channel);
    void EvaluateIntensities(cis::CameraLevels* levels);
    void LogLevelTables(const cis::CameraLevels* levels);
    // False (37168, m_bFailed) when the step has no slot.
    bool PrepareStep();

    void Cancel() { m_bCancelled = true; }
    bool SetUpdateCallback(UpdateCallback callback);
    void ClearHistograms();
    void ReleaseScanData();
    void SpreadCameraAValues();
    void InitGainOffsetDefaults(CGainOffset* table);

    // The estimates.
    int StartEstimate();
    int FirstEstimate();
    int SecondEstimate();
    int TestEstimate(bool& rescan);
    double EstimateGainFromHistory(int camera, int firstChannel, int lastChannel);
    double InterpolateGain(int camera, int levelChannel, int gainChannel, int stepA, int stepB);
    int CheckBlackLevels();

    // Thread entries: each runs one operation and returns 0.
    static int StartEstimateThread(CisGainOffsetThreadParameter* parameter);
    static int FirstEstimateThread(CisGainOffsetThreadParameter* parameter);
    static int RunThread(CisGainOffsetThreadParameter* parameter);
    static int SecondEstimateThread(CisGainOffsetThreadParameter* parameter);
    static int TestEstimateThread(CisGainOffsetThreadParameter* parameter);
    static int DoScanningThread(CisGainOffsetThreadParameter* parameter);

    // Helpers over the members (public for the owner and the tests).
    // The number of cameras the tables and level arrays are used for (0-8).
    int CameraCount() const;
    // Odd and even value of a block of a step's table.
    int GetOdd(int step, int camera, int block, int value) const;
    void SetOddAndEven(int step, int camera, int block, bool gain, double value);
    // Passes of the scanner: first .. last (0 colour, 1 gray).
    void Passes(int& first, int& last);
    // The scan position in inches.
    double ScanPositionY() const;

    // Members in the order of the object.
    uint32_t* m_Histogram[4][cis::kMaxCameras] = {};
    bool m_bStopScan = false;
    std::unique_ptr<uint8_t[]> m_pScratch1;
    std::unique_ptr<uint8_t[]> m_pScratch2;
    std::unique_ptr<LineAverageBuffers> m_pLineAverages;
    CScanner* m_pScanner = nullptr;
    int m_iDivisor = 4;
    bool m_bUseOldEstimate = false;
    bool m_bLightOff = false;
    bool m_bTooDark = false;
    bool m_bTooBright = false;
    bool m_bAllInWishedRange = false;
    bool m_bCurrentResolutionOnly = false;
    bool m_bKeepPaperPosition = true;
    bool m_bScanning = false;
    int m_iScanMode = 0;
    CPicture m_Pic;
    char m_szFolder[260] = {};
    uint8_t m_MaxGain[2] = {255, 255};
    bool m_bCancelled = false;
    CGainOffset* m_pGainOffset[kStepSlots] = {};
    CGainOffset** m_ppResultGainOffset = nullptr;
    int m_iStepCount = kStepSlots;
    int m_iStep = -1;
    int m_iFirstLightStep = -1;
    char m_szStepName[15] = {};
    cis::CameraLevels* m_pLevels[kStepSlots + 1] = {};
    UpdateCallback m_pfnUpdate = nullptr;
    bool m_bFailed = false;
    CSheetInfo m_SheetInfo;
    int m_iCameraFailures[cis::kMaxCameras] = {};

private:
    int Measure(const char* title);
    void SetStepName(const char* name);
    void Update();
    int ColourKind();
    static int Guarded(CisGainOffsetThreadParameter* parameter, int (*body)(CCisGainOffsetCalibration&));
};
