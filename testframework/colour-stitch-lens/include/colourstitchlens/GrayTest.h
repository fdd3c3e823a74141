// The record of the gray test that follows a PC-aided basic calibration: its
// settings and defaults, the result blocks of the measured colour values on
// both sides of every camera boundary, and its own stitch-area scan, which an
// abort stops. The test's steps belong to the basic calibration items and
// read and write the members here.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pictures/Picture.h"

class CScanner;
class CStitchAreaScan;

// Gray test results (m_iError).
enum {
    QLN_GRAY_TEST_NOT_RUNNED = 0,
    QLN_GRAY_TEST_NO_ERROR = 1,
    QLN_GRAY_TEST_SCANNER_ERROR_NO = 2,
    QLN_GRAY_TEST_ERROR_NO_PAPER = 3,
    QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES = 4,
    // No name of its own: the analysis found no black area, no gray area or
    // no camera edge ("Gray Test Unknown Error : 5" in the log).
    QLN_GRAY_TEST_ERROR_ANALYSIS = 5,
};

// Areas of a result block (GrayTestModeResults::At).
enum GrayTestArea : int {
    GRAY_TEST_AREA_WHITE = 0,
    GRAY_TEST_AREA_BLACK = 1,
    GRAY_TEST_AREA_GRAY_1 = 2,
    GRAY_TEST_AREA_GRAY_2 = 3,
    GRAY_TEST_AREA_GRAY_3 = 4,
};

// Mean values of one measured area on one side of one boundary; -1.0 is a
// value not measured.
struct AreaColorValues {
    AreaColorValues();
    double red;
    double green;
    double blue;
    double gray;
};

// The results of one use mode: record s * 35 + a * 7 + k for side s (0 left
// of the boundary, 1 right), area a (white, black, gray 1, gray 2, gray 3)
// and stitch area k (cameras k and k + 1); 280 doubles in that order.
struct GrayTestModeResults {
    static constexpr int kSides = 2;
    static constexpr int kAreas = 5;
    static constexpr int kStitchAreas = 7;
    static constexpr int kRecords = kSides * kAreas * kStitchAreas;

    GrayTestModeResults();
    AreaColorValues& At(int side, int area, int stitchArea) { return values[Index(side, area, stitchArea)]; }
    const AreaColorValues& At(int side, int area, int stitchArea) const
    {
        return values[Index(side, area, stitchArea)];
    }
    static constexpr int Index(int side, int area, int stitchArea)
    {
        return side * kAreas * kStitchAreas + area * kStitchAreas + stitchArea;
    }

    AreaColorValues values[kRecords];
};

class CGrayTest {
public:
    static constexpr int kFolderSize = 260;
    static constexpr int kChassisSize = 100;
    static constexpr int kDateSize = 50;
    static constexpr int kLogLineSize = 1024;

    CGrayTest();
    ~CGrayTest();
    CGrayTest(const CGrayTest&) = delete;
    CGrayTest& operator=(const CGrayTest&) = delete;

    // Stores no gray tone match values from now on and stops a running
    // stitch-area scan at its next block; may come from any thread.
    void Abort();

    // ---- The run (GrayTestRun.cpp) ----
    // Prepares a run: result 1, the old pictures removed, the stored values
    // and unity matrices set, one result block per use mode.
    void Reset();
    // Scans and analyses every stitch area, saves the gray tone match values
    // while calibrating, writes the log and frees m_Pic; the scans' answer.
    bool DoTest_Impl();
    // The adjustment check and every scan of the run.
    bool Scan();
    // Loads the paper, restores the matrices and the adjustment.
    void Finish();
    // Reset, DoTest_Impl and Finish; true.
    bool RunAll();
    // Deletes the pictures of earlier runs in m_szFolder.
    void RemoveTiffFiles();

    // ---- The picture analysis (GrayTestAnalysis.cpp) ----
    // Analyses m_Pic as the strip of stitch area k (0 = AB): the gray-only
    // analysis while calibrating, else the full one.
    bool AnalyzePicture(int k);
    bool AnalyzePicture_Only_Gray_1(int k);
    // The next band of `band` + 1 rows below `start` darker than the
    // threshold, and its end; positions found earlier stay.
    bool FindArea(int start, int& areaStart, int& areaEnd, int threshold, int band);
    bool FindStitchLines(double& left, double& right, int k, int row);
    // Mean colour of the windows left of leftCentre and right of rightCentre
    // over the area's rows, into element k of the two rows; true.
    bool ExtractColorFromPicture(const char* name, int top, int bottom, AreaColorValues* leftRow,
                                 AreaColorValues* rightRow, int k, int leftCentre, int rightCentre, int width);
    // Logs the 40-column profile around a wire and the displacement warnings.
    void CheckStitchWireProfile(int k, int x, int side, int top, int bottom);
    // The measuring windows around the wires at left and right (pixels);
    // `round` rounds the wire positions (gray-only analysis), else they are
    // truncated. Logs the three values.
    void PlaceMeasuringWindows(int k, double left, double right, bool round, int& leftCentre, int& rightCentre,
                               int& width);

    // ---- Gray tone match values (GrayToneMatch.cpp) ----
    bool OKToSaveGrayToneMatch();
    // All values the scanner needs of one gray area measured (rows of the
    // current block).
    bool CheckGrayValues(const AreaColorValues* leftRow, const AreaColorValues* rightRow);
    bool HasGray2Values();
    // Computes the values and stores them on type 7/8 scanners; m_iError == 1.
    bool SaveGrayMatchingValues();
    bool StoreGrayToneMatchPerUseMode();
    bool SaveGrayMatchingValuesMilli();
    // One 32-position block (32 bytes, or 128 in thousandths) of one gray area.
    void FormatGrayToneBytes(uint8_t* destination, const AreaColorValues* leftRow, const AreaColorValues* rightRow);
    void FormatGrayToneMilli(uint8_t* destination, const AreaColorValues* leftRow, const AreaColorValues* rightRow);
    // The value of camera j's end s (0 left, 1 right) in gray area g (0-2) and
    // colour c of the current block; 0.0 for a camera beyond the count.
    double GetGrayToneValue(int resolution, int g, int c, int j, int s);
    uint8_t GetGrayToneByte(int resolution, int g, int c, int j, int s);
    bool CheckDiffLimit(const AreaColorValues& left, const AreaColorValues& right, double limitRGB, double limitGray);
    bool ExamineDiffLimits(double limitRGB, double limitGray);
    bool ExtractedColorsWithinLimit(double limit);
    void LinearizeGamma22(AreaColorValues& color);

    // ---- Log and report (GrayTestReport.cpp) ----
    void WriteGrayTestLog();
    // The left / right / difference text of one area of stitch area k.
    std::string FormatAreaDiff(const char* name, const AreaColorValues* leftRow, const AreaColorValues* rightRow,
                               int k);
    bool LogAreaDiff(const char* name, const AreaColorValues* leftRow, const AreaColorValues* rightRow, int k);
    // Writes the tab-separated report; nothing when the path cannot be opened.
    void WriteGrayTestReport(const char* path);
    bool WriteReportRow(FILE* file, const char* name, const AreaColorValues* leftRow, const AreaColorValues* rightRow,
                        int k);

    // The block of the current use mode (null before the reset) and its row
    // [side][area] (seven stitch areas).
    GrayTestModeResults* CurrentResults();
    AreaColorValues* Row(int side, int area);

    std::atomic<bool> m_bAbort{false};
    bool m_bNoPictureFiles = true;
    char m_szFolder[kFolderSize] = {};
    int32_t m_iError = QLN_GRAY_TEST_NOT_RUNNED;
    int32_t m_iScannerError = 0;
    CScanner* m_pScanner = nullptr;  // borrowed
    bool m_bGammaScan = false;
    char m_szChassisNumber[kChassisSize] = {};
    char m_szDate[kDateSize] = {};
    char m_szTime[kDateSize] = {};
    GrayTestModeResults* m_pModeResults = nullptr;  // owned, m_iModeCount blocks
    int32_t m_iModeCount = 0;
    int32_t m_iModeIndex = 0;
    CStitchAreaScan* m_pStitchAreaScan = nullptr;  // owned, may be null
    bool m_bCalibrate = false;
    bool m_bVerifyOnly = false;
    bool m_bNoFinalAdjust = false;
    bool m_bUseMode_OnlyScanPhysicalDPI = false;
    int32_t m_iStitchSpace[7];
    CPicture m_Pic;
    char m_szLogLine[kLogLineSize] = {};
};
