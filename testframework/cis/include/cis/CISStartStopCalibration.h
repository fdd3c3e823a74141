// The start/stop calibration of a CIS scanner: for every DPI mode and colour
// pass a short E0 scan of the calibration sheet is fed into a line data
// object, the patch intensities are checked against limits, and at the end
// the start/stop block (buffer 146) and the patch block (buffer 151) are
// written into the scanner and the mean lines into .con files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cis/CISStartStopLineData.h"
#include "pictures/Picture.h"
#include "task/SheetInfo.h"

class CScanner;
class CResults_BasicCalibration;

// Status of a start/stop calibration run.
enum : int32_t {
    CIS_SSC_OK = 0,
    CIS_SSC_ERROR_NOT_ENOUGH_LIGHT_PIXELS = 1,
    CIS_SSC_ERROR_START_STOP_NEGATIVE = 2,
    CIS_SSC_ERROR_PATCH_NEGATIVE = 3,
    CIS_SSC_ERROR_DEAD_SUB_CIS = 4,
    CIS_SSC_ERROR_START_STOP_VALUE = 5,
    CIS_SSC_ERROR_WHITE_PATCH_MISSING = 6,
    CIS_SSC_ERROR_BLACK_PATCH_MISSING = 7,
    CIS_SSC_ERROR_BLACK_SATURATED = 8,
    CIS_SSC_ERROR_WHITE_SATURATED = 9,
};

// One record of the patch block as the scanner keeps it.
struct CISPatchRecord {
    int start = 0;
    int end = 0;
    // Red, green, blue, gray on the 0-255 scale (8.8 fixed point in the block).
    double intensity[4] = {};
};

class CCISStartStopCalibration {
public:
    static constexpr int kCameras = 8;
    static constexpr int kStartStopBytes = 6;
    static constexpr int kPatchRecordBytes = 12;
    static constexpr int kPatchRows = 3;

    CCISStartStopCalibration();
    ~CCISStartStopCalibration();
    CCISStartStopCalibration(const CCISStartStopCalibration&) = delete;
    CCISStartStopCalibration& operator=(const CCISStartStopCalibration&) = delete;

    int Do();
    int DoWithDarkCycle();
    void Cancel() { m_bCancelled = true; }

    void CheckBlackPatch(CCISStartStopLineData* lineData, int channel, int camera);
    void CheckWhitePatch(CCISStartStopLineData* lineData, int channel, int camera);
    void CheckWhitePatch2(CCISStartStopLineData* lineData, int channel, int camera);
    void CheckSaturatedPixels(int cameras);

    int InitScan_E0();
    int DoScan_E0();

    int StoreResults();
    void WriteConFiles(CCISStartStopLineData* lineData, bool colour, int dpi);

    // The line data of both arrays, made anew by every run (2 per DPI mode:
    // index 2 x mode + pass, pass 0 colour, 1 gray).
    void MakeLineData(int modes);
    int LineDataCount() const { return m_iLineDataCount; }
    CCISStartStopLineData* MainLineData(int index);
    CCISStartStopLineData* DarkLineData(int index);
    void SetCurrentLineData(CCISStartStopLineData* lineData) { m_pCurrentLineData = lineData; }
    const uint8_t* StartStopBlock() const { return m_StartStopBlock; }
    const uint8_t* PatchBlock() const { return m_PatchBlock; }

    // Readers of the blocks as the scanner returns them: false when the
    // length does not hold the cameras (1 to 8) or rows (1 to 3) asked for.
    static bool ParseStartStopBlock(const uint8_t* data, int length, int cameras, int* starts, int* stops);
    static bool ParsePatchBlock(const uint8_t* data, int length, int cameras, int rows,
                                CISPatchRecord (*records)[kCameras]);

    // The start/stop values remembered from the highest resolution, kept per
    // scanner serial number for the life of the process.
    static void ForgetRememberedStartStop();

    int32_t m_iStatus = CIS_SSC_OK;
    int32_t m_iResultCode = 0;
    CResults_BasicCalibration* m_pResults = nullptr;
    bool m_bDeadSubCis = false;
    uint8_t m_StartStopBlock[kStartStopBytes * kCameras] = {};
    uint8_t m_PatchBlock[kPatchRecordBytes * kPatchRows * kCameras] = {};
    bool m_bResultsSaved = false;
    bool m_bSecondWhitePatch = false;
    bool m_bLongScan = false;
    bool m_bStop = false;
    int32_t m_iLineDataCount = 0;
    std::unique_ptr<CCISStartStopLineData[]> m_pLineData;
    std::unique_ptr<CCISStartStopLineData[]> m_pDarkLineData;
    bool m_bDarkPass = false;
    bool m_bDarkCycle = false;
    bool m_bPatchScan = false;
    bool m_bSecondWhitePatchPresent = false;
    double m_WhitePatch2_MinLimit = 50.0;
    double m_WhitePatch2_MaxLimit = 255.0;
    double m_WhitePatch_MinLimit = 50.0;
    double m_WhitePatch_MaxLimit = 255.0;
    double m_BlackPatch_MinLimit = 0.0;
    double m_BlackPatch_MaxLimit = 255.0;
    CCISStartStopLineData* m_pCurrentLineData = nullptr;
    CScanner* m_pScanner = nullptr;
    bool m_bOnlyCurrentResolution = false;
    bool m_bScanUsing_E0 = true;
    // The continuous-scan colour mode: 1 colour, 4 gray.
    int32_t m_iContScanMode = 1;
    bool m_bReading = false;
    int32_t m_iGrayPass = 0;
    CPicture m_Pic;
    char m_szCalibrationFolder[260] = {};
    bool m_bCancelled = false;
    CSheetInfo m_SheetInfo;
    std::vector<uint8_t> m_ChannelLines[3];

private:
    // The run's state and the paper's place; non-zero when a paper wait was
    // cancelled or lost the scanner (the run ends with it).
    int BeginRun();
    void LogFailedCheck(const char* value, const char* minimum, const char* maximum, const char* camera, double v,
                        double low, double high, int cameraIndex, int status);
    void TakeResults(CCISStartStopLineData& lineData, int channel, int camera);
    int RunModes(bool withChecks, int firstMode, int lastMode, int firstPass, int lastPass, bool darkArray);
    void RestoreScanner();
};
