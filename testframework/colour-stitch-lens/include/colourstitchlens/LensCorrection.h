// The lens correction of a multi-camera scanner: per camera 16 correction
// factors (100000 = 1.0), one for each of 16 equal divisions of the camera's
// visible width, measured on the centimetre ruler of the calibration sheet.
// The object scans the ruler strip (or takes a picture handed in), finds the
// centre of every centimetre mark in every camera, turns the mark spacing
// into the factors and stores them in the scanner.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/SheetInfo.h"

class CScanner;
class CLensCorrection;

// The ruler window of a scan, inches.
struct LensRulerWindow {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The record of the thread form of RunWithStitch: the starter sets m_bBusy
// before it starts the thread and polls it.
struct LensCorrectionThreadParameter {
    int m_iResult = 0;
    std::atomic<bool> m_bBusy{false};
    // The thread's own wrapper; it takes over m_hScanner first (0: keep).
    CScanner* m_pScanner = nullptr;
    int m_hScanner = 0;
    CLensCorrection* m_pLensCorrection = nullptr;
};

// The whole-picture statistics of a measurement.
struct LensPictureStatistics {
    int pivot = 100;
    int percentUnderPivot = 0;
    int blackSaturationPercent = 0;
    int whiteSaturationPercent = 0;
};

// The record of one camera A to H.
class CLensCameraData {
public:
    static constexpr int kMaxCenters = 100;
    static constexpr int kDivisions = 16;
    static constexpr int kNeutralFactor = 100000;

    CLensCameraData();
    CLensCameraData(const CLensCameraData&) = delete;
    CLensCameraData& operator=(const CLensCameraData&) = delete;

    // Failed off, no centres, 16 divisions, neutral factors, start pixels
    // unset, no stitch wires.
    void Reset();

    bool m_bFailed = false;
    // Centres of the centimetre marks, pixel columns of the camera picture.
    std::array<double, kMaxCenters> ptr_dCenter{};
    int32_t m_iCountCenter = 0;
    // 1 - measured span / nominal span of the camera's marks.
    double m_dScaleDeviation = 0.0;
    int32_t m_iDivisions = kDivisions;
    std::array<int32_t, kDivisions + 1> ptr_iCorrectionFactor{};
    // Entry 16: the end of the last division.
    std::array<int32_t, kDivisions + 1> ptr_iStartPixel{};
    int32_t m_iStitchWire[2] = {0, 0};
    int32_t m_iStitchWireCount = 0;
    int32_t m_iFirstVisible = -1;
    int32_t m_iLastVisible = -1;
    // The camera's columns copied out of the ruler picture.
    CPicture m_CameraPicture;
};

class CLensCorrection {
public:
    static constexpr int kCameras = 8;
    static constexpr int kTextSize = 260;

    CLensCorrection();
    CLensCorrection(const CLensCorrection&) = delete;
    CLensCorrection& operator=(const CLensCorrection&) = delete;

    // Asks a running measurement or scan to stop; may come from another thread.
    void Abort();
    bool IsAborted() const { return m_bAbort.load(); }

    // ---- Measurement and factors ----
    // The scanner's inquiry page 193 byte 86 flag.
    bool IsSupported();
    // Measures m_Picture and stores the factors; false when a camera could
    // not be measured, the picture is saturated or storing failed.
    bool Calculate();
    // The marks of camera m_iCamera in its m_CameraPicture.
    bool FindCmLines();
    // Fills gaps wider than 1.5 cm between the marks of camera m_iCamera.
    bool Enforce_CM_Rule();
    bool CalculateDivisionFactors();
    // Scan-wide centimetres and X factor, all factors normalised together.
    void CalculateScanWideValues();
    bool SaveFactors();
    int SaveXFactor();
    bool GetOldLensCorrectionValues();
    void SetTestFactors();
    // Each byte becomes (byte - black[x] / divisor) / white[x] * gain, x the
    // byte's place in its line; false when the rows are shorter than a line,
    // the divisor is 0 or there is no picture.
    bool FlatField(double gain, int divisor, std::span<const uint8_t> black, std::span<const uint8_t> white);
    bool FlatField(double gain, int divisor, std::span<const int8_t> black, std::span<const uint8_t> white);
    // Pivot and percentages in one pass over the picture's bytes.
    static LensPictureStatistics WholePictureStatistics(const CPicture& picture, int cameras);

    // ---- Ruler scan and runs ----
    void SetFilePrefix(const char* folder, const char* name);
    LensRulerWindow RulerWindow();
    int ScanRuler();
    // The scan's result; the measurement's outcome is m_bResult.
    int Run();
    int RunWithStitch();
    static uint32_t RunWithStitchThread(LensCorrectionThreadParameter* parameter);
    // Takes the picture's pixels over (the picture is left empty) and
    // measures them without scanning.
    int MeasurePicture(CPicture* picture);
    QlnResult LoadDebugPicture();

    uint8_t m_iGrayPivot = 0;
    // The ruler picture, all cameras side by side.
    CPicture m_Picture;
    // Ends with a path separator; stands before every debug picture name.
    char m_szFolder[kTextSize] = {};
    char m_szName[kTextSize] = {};
    int32_t m_iCamera = 0;
    std::string m_szDate;
    std::string m_szTime;
    CLensCameraData m_Camera[kCameras];
    double m_dXFactor = 1.0;
    int32_t m_iDivisions = CLensCameraData::kDivisions;
    double m_dMeasuredCm = -1.0;
    double m_dNominalCm = -1.0;
    // Not owned; set before any run.
    CScanner* m_ptrScanner = nullptr;
    bool m_bCheckOnly = false;
    bool m_bResult = false;
    bool m_bPictureGiven = false;
    // Not owned.
    CPicture* m_pGivenPicture = nullptr;
    bool m_bSaveXFactor = false;
    bool m_bSaveFactors = true;
    bool m_bDebugPictures = false;
    bool m_bAllResolutions = false;
    bool m_bNeutralDuringScan = false;
    CSheetInfo m_SheetInfo;
    char m_szMessage[kTextSize] = {};
    CScan m_Scan;
    std::atomic<bool> m_bAbort{false};

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogFactors(const CLensCameraData& camera, int divisions, const char* format);
    void WriteDebugPicture(const CPicture& picture, const char* kind, bool withCamera);
    void ScanDebugPicture();
    int CameraCount();
    bool PageFlag(int byte);
};
