// The record of the gray test that follows a PC-aided basic calibration: its
// settings and defaults, the result blocks of the measured colour values on
// both sides of every camera boundary, and its own stitch-area scan, which an
// abort stops. The test's steps belong to the basic calibration items and
// read and write the members here.
#pragma once
#include <atomic>
#include <cstdint>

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
