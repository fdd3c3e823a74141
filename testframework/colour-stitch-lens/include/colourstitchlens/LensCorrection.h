// The lens correction of a multi-camera scanner: per camera 16 correction
// factors (100000 = 1.0), one for each of 16 equal divisions of the camera's
// visible width, measured on the centimetre ruler of the calibration sheet.
// This header holds the object's data from construction to destruction and
// its stop request; the measurement and the ruler scan build on it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/SheetInfo.h"

class CScanner;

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
};
