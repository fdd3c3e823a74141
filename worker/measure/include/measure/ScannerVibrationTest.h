// CScannerVibrationTest: how much a straight, dark, slightly tilted line of
// the test sheet wobbles in a scan. One small window is scanned at one
// resolution and speed value; the line is followed column by column with
// sub-pixel centre rows, its slope is removed and CLineCenterSeries reports
// the mean peak-to-valley step of what remains, in pixel rows of the scan.
//
// The vibration check owns one object and runs on the worker's runner
// thread; nothing here is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/SheetInfo.h"

class CScanner;

// "Software is passing an unexpected argument to one of its functions"
inline constexpr int kErrorUnexpectedArgument = 1261;

// One scan's detrended line centres and their amplitude.
class CLineCenterSeries {
public:
    // The amplitude of a series without a step.
    static constexpr double kNoStep = 1e9;

    explicit CLineCenterSeries(int capacity);

    // The extrema of values 6 .. n - 7 (against their neighbours), the steps
    // between consecutive ones and the mean of the sorted steps without the
    // lowest and the highest tenth; 1e9 when that leaves none. Once per
    // series until Reset.
    void ComputeAmplitude();
    // Empties extrema and steps and clears the analysed flag.
    void Reset();

    int m_iSpeed = -1;
    // value[k] for k = 5 .. n - 6: the centre less the fitted line.
    std::vector<double> m_Values;
    double m_dMean = -1.0;
    int m_iCapacity = 0;
    int m_iPointCount = -1;
    bool m_bAnalysed = false;
    std::vector<int> m_Extrema;
    std::vector<double> m_Steps;
    double m_dAmplitude = -1.0;
};

class CScannerVibrationTest {
public:
    // The fit reads points 5 .. 14 and the ten ending five before the last:
    // a series needs this many points to get values.
    static constexpr int kFitPoints = 15;
    static constexpr int kDarkLevel = 100;

    CScannerVibrationTest();
    CScannerVibrationTest(const CScannerVibrationTest&) = delete;
    CScannerVibrationTest& operator=(const CScannerVibrationTest&) = delete;
    ~CScannerVibrationTest();

    void SetScanner(CScanner* scanner) { m_ptrScanner = scanner; }

    // One entry: option 28 set to the mode flag for the scan (its old value
    // written back), the window scanned and analysed, a new series at index
    // count - 1. 0, or the error of the option, mode selection or scan.
    int ScanAndAnalyse(int resolution, bool gray, int speed, double x, bool half, bool modeFlag);
    int ScanArea(double x, bool half);
    // Type 2 gray or 3 colour.
    int ScanPicture(double x, double y, double width, double length, int resolution, int type);
    // Plane 0-2 red, green, blue with separate planes; any other the scan.
    bool AnalysePicture(int plane);
    // The centre row of the dark line in one column within the rows
    // [row - half, row + half) of 8-bit data of `stride` bytes a row.
    static bool FindLineCenter_Gray(double& centre, const uint8_t* data, int stride, int height, int column, int row,
                                    int half);
    // Reallocates both point arrays when the capacity differs; false when it
    // does not change or memory fails.
    bool AllocPointArrays(int capacity);
    // The series of the analysed points at index count (the count is not
    // raised): values only from kFitPoints points on.
    void StoreSeries(int speed);
    // Deletes the scan files the test may have written under its prefix.
    void RemoveScanFiles();

    // A resolution below 50 as an index into the resolution list; -1 for an
    // index beyond it.
    int LookupResolution(int resolution) const;
    // The file name of the newest scan: "<prefix>_MVT_ScanSpeed__C_600_100.tif".
    std::string ScanFileName() const;
    CLineCenterSeries* Series(int index) const;

    bool m_bKeepFiles = false;
    int m_iPerResolutionMode = 0;
    std::vector<int> m_Resolutions{1200, 600, 300, 200, 100};
    int m_iResolution = 0;
    bool m_bColour = false;
    int m_iSpeed = 100;
    std::string m_strFilePrefix;
    CScan m_Scan;
    CScanner* m_ptrScanner = nullptr;
    std::vector<std::unique_ptr<CLineCenterSeries>> m_Series;
    int m_iSeriesCount = 0;
    bool m_bSavePictures = false;
    std::string m_strLastScanName;
    CSheetInfo m_SheetInfo;
    bool m_bSeparatePlanes = false;
    CPicture m_Picture;
    CPicture m_Red;
    CPicture m_Green;
    CPicture m_Blue;
    int m_iReferenceRow = -1;
    int m_iLimitRow = -1;
    std::vector<int> m_PointColumns;
    std::vector<double> m_PointCentres;
    int m_iPointCapacity = 0;
    int m_iPointCount = 0;
    double m_dSlope = 0.0;
    double m_dIntercept = 0.0;
    bool m_bReloadAfterScan = true;

private:
    void NewSeries(int speed);
};
