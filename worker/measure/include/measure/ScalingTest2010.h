// The ALE and Y axis scaling measurement on the scaling sheet: one scan gives
// the centimetre ruler across the width (measured per camera and in total by
// the lens-correction measurement) and two vertical rulers near the left and
// the right edge, each with two thick lines 467 mm apart. From them come the
// X deviation per camera and in total, the Y deviation of each side and the
// skew between the sides; the measurement can correct the scanner's Y
// calibration, its X factor and its lens correction, and checks everything
// against its limits in an uncorrected pass (correction table 0) and a
// corrected pass (table 1).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "errors/QlnResult.h"
#include "measure/PicturePartScan.h"
#include "settings/TaskSettingsScaling.h"

class CScanner;
class CLensCorrection;
class CPicture;

struct C2010ScalingTestResult {
    static constexpr int kCameras = 8;
    static constexpr double kUnset = -1e9;

    int m_iResolution = -1;
    double m_dYPercent = kUnset;
    double m_dXPercent = kUnset;
    // Two flags this measurement does not set, then its five.
    bool m_bFlag0 = false;
    bool m_bFlag1 = false;
    bool m_bYFailed = false;
    bool m_bSkewFailed = false;
    bool m_bTotalXFailed = false;
    bool m_bCameraXFailed = false;
    bool m_bCameraWorstFailed = false;
    std::array<double, kCameras> m_dCameraWorstDeviation{};
    std::array<double, kCameras> m_dCameraDeviation{};
    std::array<double, kCameras> m_dCameraLength{};
    double m_dTotalDeviation = kUnset;
    double m_dTotalLength = kUnset;
    double m_dFirstLineCenter[2] = {kUnset, kUnset};
    double m_dLastLineCenter[2] = {kUnset, kUnset};
    double m_dYDistance[2] = {-1.0, -1.0};
    double m_dSkew = kUnset;
    std::string m_szTime;
    bool m_bDone = false;
    bool m_bStarted = false;

    C2010ScalingTestResult() { Reset(); }
    void Reset();
};

// The centre of the first dark run (values below the threshold) in one
// column between two rows, after the dark rows the search starts in; the
// edges are interpolated between the pixel centres on either side of the
// threshold. False, and nothing written, when the column has no such run
// that ends inside the rows or the rows leave the picture's data.
bool FindLineInColumn(const CPicture& picture, int column, int firstRow, int lastRow, int threshold, double& centre,
                      int channel, double* width = nullptr);

class C2010ScalingTest {
public:
    static constexpr double kRulerLineDistanceInch = 18.385826771653544;  // 467 mm
    static constexpr double kSecondLineSearchInch = 17.11023622047244;    // 434.6 mm
    static constexpr double kMinLineWidthInch = 0.15748031496062992;      // 4 mm
    static constexpr int kMarksPerCamera = 15;
    static constexpr double kYCorrectionClamp = 1.9;
    static constexpr double kSkewBaseMetre = 0.467;
    static constexpr double kScanTopInch = 0.5;
    static constexpr double kScanLengthInch = 24.0;
    static constexpr int kEighthScanValue = 255;
    static constexpr int kSpeedByte = 105;
    static constexpr int kInitialGrayPivot = 100;
    static constexpr int kCameras = 8;
    static constexpr qln::worker::ScalingLimits kNormalLimits{0.071047, 0.3, 0, 0.08, -0.08, 0.08, -0.08, 1.2};
    static constexpr qln::worker::ScalingLimits kExtendedLimits{0.1776175, 0.35, 0, 0.1, -0.3, 0.1, -0.3, 1.2};

    C2010ScalingTest();
    ~C2010ScalingTest();
    C2010ScalingTest(const C2010ScalingTest&) = delete;
    C2010ScalingTest& operator=(const C2010ScalingTest&) = delete;

    void SetScanner(CScanner* scanner);
    // A null folder changes only the flags; the folder is kept whole.
    void SetSaveOptions(bool save, bool saveOnError, const char* folder);
    void SetLimits(const qln::worker::ScalingLimits* normal, const qln::worker::ScalingLimits* extended);
    int Run();
    int Evaluate();
    bool CheckYScale(bool pass, int side, double& deviation, double& length);
    bool CheckSkew(bool pass, double& skew);
    bool CheckTotalX(bool pass, double& deviation, double& length);
    bool CheckCameraX(bool pass, int camera, double& deviation, double& length);
    bool CheckCameraWorst(bool pass, int camera, double& deviation);
    C2010ScalingTestResult* GetResult(bool pass);
    double GetLeftRulerPosition() const;
    double GetRightRulerPosition() const;

    void ResetResult(bool pass);
    void Begin();
    void Scan();
    void Analyse();
    bool CheckCancel();
    // ResetResult of the current pass, Scan, Analyse; the result (m_Measure
    // in their place when it is set).
    int Measure();
    // The X values of a pass from its lens measurement; false after a cancel.
    bool AnalyseX(const CLensCorrection& lens, C2010ScalingTestResult& result);
    // The Y lines of both strips of the part scan.
    void AnalyseY(C2010ScalingTestResult& result);
    // The Y deviation of a side in percent, with the Y offset of the limits.
    double YDeviation(const C2010ScalingTestResult& result, int side) const;
    // The limits of the scanner's present paper mode; null without them.
    const qln::worker::ScalingLimits* Limits() const;
    int CameraCount() const;
    CLensCorrection& Lens(bool pass) { return *m_pLensCorrection[pass ? 1 : 0]; }

    // A result code (0: success).
    int m_iResult = 0;
    CScanner* m_pScanner = nullptr;
    C2010ScalingTest_PicturePartScan m_PartScan;
    std::unique_ptr<CLensCorrection> m_pLensCorrection[2];
    bool m_bCorrectedPass = false;
    std::unique_ptr<qln::worker::ScalingLimits> m_pLimits[2];
    std::string m_szScannerName = "Default";
    double m_dLeftMargin = 1.0;
    double m_dRightMargin = 1.0;
    int m_iResolution = -1;
    C2010ScalingTestResult m_Results[2];
    bool m_bMeasureALE = true;
    bool m_bYPreCorrection = true;
    bool m_bVerifyCorrected = true;
    bool m_bVerifyUncorrected = false;
    bool m_bSavePictures = false;
    bool m_bSavePicturesOnError = false;
    std::string m_szFolder;
    bool m_bStopStartCheck = false;
    int m_iSpeedOverride = -1;
    // Replaces the scan and analysis of a pass when set.
    std::function<int(C2010ScalingTest&)> m_Measure;

private:
    void AnalyseYSide(C2010ScalingTestResult& result, int side, int& pivot);
};
