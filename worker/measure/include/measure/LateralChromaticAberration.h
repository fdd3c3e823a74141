// CLateralChromaticAberration: how far the red, green and blue images of each
// camera lie apart. The sheet's ruler, a horizontal line with short vertical
// ticks above it, is scanned in colour; every tick's centre column is found
// in each channel (offsets across the scan, X) and straight below it the
// line's centre row in each channel (offsets along it, Y). Per camera the
// four series are cleaned of single spikes, smoothed over 21 ticks, scaled
// and reduced to the 95 % fractile of their absolute values.
//
// A plain member of the chromatic aberration check; runs on the worker's
// runner thread. The first run remembers the scanner's colour matrices of
// types 0 and 1 before it sets them to unity; RestoreColorMatrices writes
// them back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/SheetInfo.h"

class CScanner;
class CScannerInterface;
class CColorMatrix;

// "LateralChromaticAberration_XY: Unable to find horizontal line."
inline constexpr int kErrorLcaNoLine = 889;
// "LateralChromaticAberration: Unable to load scan. ..."
inline constexpr int kErrorLcaLoad = 923;
// "LateralChromaticAberration_XY: Unable to find vertical ticks."
inline constexpr int kErrorLcaNoTicks = 1155;

class CLateralChromaticAberration {
public:
    static constexpr int kCameras = 8;
    static constexpr double kNotMeasured = 1e9;
    // The limits above which the chart and the result sheet are written.
    static constexpr double kLimitX = 2.0;
    static constexpr double kLimitY = 2.0;
    static constexpr int kSmoothing = 21;
    // Series of a camera.
    enum Series { X1 = 0, X2 = 1, Y1 = 2, Y2 = 3 };

    CLateralChromaticAberration();
    CLateralChromaticAberration(const CLateralChromaticAberration&) = delete;
    CLateralChromaticAberration& operator=(const CLateralChromaticAberration&) = delete;
    ~CLateralChromaticAberration();

    // Prepares, gets the chart (scan or load), measures all cameras; false
    // when a step gave a result code (m_iResult).
    bool Run(bool freePicture);
    void GetMaxResults(double& maxX, double& maxY);
    // Writes back the matrices the first run remembered; 0 when none were.
    int RestoreColorMatrices();
    bool MatricesRemembered() const { return m_bMatricesRemembered; }

    void Prepare();
    int ScanChart();
    void ReadSheetCalibration();
    int LoadChart();
    int MeasureAllCameras();
    int LateralChromaticAberration_XY(int camera);
    // The next tick right of column x around row r in one channel: its
    // centre column, its middle row and its bottom row.
    bool FindNextTick(int channel, int x, int r, double& centre, int& middle, int& bottom);
    // The threshold and the scanner resolution of the measurement of m_Work.
    void SetWorkLevels(int threshold, int scannerResolution)
    {
        m_iThreshold = threshold;
        m_Thresholds.fill(threshold);
        m_iScannerResolution = scannerResolution;
    }
    static void RemoveSpikes(double* values, int n);
    void Smooth(int camera, int n);
    void ComputeCameraResults(int camera, int n);
    static double Percentile95(const double* values, int m);

    // The file of the sheet description read when no ruler is known.
    std::string SheetCalibrationFile() const;

    // Inputs.
    CScanner* m_ptrScanner = nullptr;
    CSheetInfo m_SheetInfo;
    bool m_bMode = false;
    std::string m_strLoadPath;
    bool m_bSaveChart = false;
    std::string m_strBasePath;
    // The program folder the sheet calibration file is looked for in, with
    // its separator; empty: the running program's.
    std::string m_strProgramFolder;

    // Working state.
    CPicture m_Chart;
    CScan m_Scan;
    int m_iState = 0;
    int m_iResult = 0;
    double m_dScaleFactor = 1.0;
    bool m_bLineOrder = true;
    int m_iCapacity = 0;
    bool m_bPrepared = false;
    std::array<int, kCameras> m_StoredTicks{};
    std::array<int, kCameras> m_FirstColumn{};
    struct CameraSeries {
        std::vector<double> position;
        std::array<std::vector<double>, 4> raw;
        std::array<std::vector<double>, 4> smooth;
    };
    std::array<CameraSeries, kCameras> m_Series;
    std::array<std::array<double, 4>, kCameras> m_Results{};
    // The camera being measured and its thresholds: the green channel's, and
    // per channel the one its searches take.
    CPicture m_Work;
    int m_iThreshold = 100;
    std::array<int, 3> m_Thresholds{100, 100, 100};

private:
    int CameraCount();
    int m_iScannerResolution = 0;
    int m_iHandle = -1;
    std::unique_ptr<CScannerInterface> m_pLink;
    std::unique_ptr<CColorMatrix> m_pMatrix;
    bool m_bMatricesRemembered = false;
};
