// The result records of the check, jig, light path and adjustment items of
// the plug-ins that a proxy task runs: the task creates the record, the item
// fills it by layout and the task writes its result lines from it after the
// item and its plug-in are gone. Each record's reset also runs at
// construction. Plug-ins are built apart and share the records by layout,
// checked below for a 64-bit host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "results/ResultsBase.h"

// The paper sensors the item tested, one entry each in the order tested.
class CResults_CheckSensor : public CResults_Base {
public:
    static constexpr int kMaxSensors = 32;

    CResults_CheckSensor();
    // Count 0, names empty, flags false.
    void Reset() override;

    int32_t m_iCount;
    std::string m_strName[kMaxSensors];
    bool m_bPassed[kMaxSensors];
};

class CResults_CheckUSB3 : public CResults_Base {
public:
    CResults_CheckUSB3();
    // Handle -1, both counts 0, extra 0.
    void Reset() override;

    // The handle under which the item reconnected the scanner; -1 none.
    int32_t m_iNewScannerHandle;
    int32_t m_iExpected4MbTransfers;
    int32_t m_iSucceeded4MbTransfers;
    // 0: nothing further to tell.
    int32_t m_iExtraResult;
};

class CResults_CheckUserConfirm : public CResults_Base {
public:
    static constexpr int kMaxAnswers = 10;
    static constexpr int32_t kNotAnswered = 2;
    static constexpr int32_t kConfirmed = 1;

    CResults_CheckUserConfirm();
    // 0 and every answer "not answered".
    void Reset() override;

    int32_t m_iValue;
    // 1 confirmed, 2 not answered, anything else refused.
    int32_t m_iAnswer[kMaxAnswers];
};

// Per camera (A to H) and colour (red, green, blue, gray); -1.0 not measured.
class CResults_Focus : public CResults_Base {
public:
    static constexpr int kCameras = 8;
    static constexpr int kColours = 4;
    static constexpr int kGreen = 1;

    CResults_Focus();
    // Code 0, every table entry -1.0.
    void Reset() override;

    double Focus_Homogenity[kCameras][kColours];
    // From camera k to camera k + 1.
    double Focus_Transition[kCameras][kColours];
    double m_dThird[kCameras][kColours];
    double MTF_Min[kCameras][kColours];
};

class CResults_MeasureWavelength : public CResults_Base {
public:
    CResults_MeasureWavelength();
    // Peaks -1.0, levels, maxima and their indexes 0, the all-colour base
    // level -1, bin "NO BIN", bin index -1.
    void Reset() override;

    // Nanometres, per colour red, green, blue.
    float m_fSinglePeak[3];
    float m_fAllPeak[3];
    int32_t m_iBaseLevel[3];
    int32_t m_iMaximum[3];
    int32_t m_iMaximumIndex[3];
    int32_t m_iAllBaseLevel;
    int32_t m_iAllAtMaximumIndex[3];
    std::string m_strBin;
    int32_t m_iBinIndex;
};

class CResults_Check_QR_Code : public CResults_Base {
public:
    CResults_Check_QR_Code();
    // 0 and an empty text.
    void Reset() override;

    int32_t m_iValue;
    // What the item read from the code.
    std::string m_strText;
};

// -1e9: not measured.
class CResults_A2LightPathAdjustment : public CResults_Base {
public:
    static constexpr double kNotMeasured = -1e9;

    CResults_A2LightPathAdjustment();
    void Reset() override;

    double m_dScanLineTilt;
    double m_dScanLineDeviation;
    double m_dMirrorCarriageTiltFront;
    double m_dMirrorCarriageTiltRear;
    double m_dFurther[2];
    double m_dSwuDeviation;
    double m_dSwuCentering;
};

class CResults_ScanLinePositioning : public CResults_Base {
public:
    CResults_ScanLinePositioning();
    // -1e9: not measured.
    void Reset() override;

    double m_dXAxisMax;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) == 8 && sizeof(bool) == 1 && sizeof(std::string) == 32,
              "the shared layout is that of a 64-bit host");
static_assert(offsetof(CResults_CheckSensor, m_iCount) == 12);
static_assert(offsetof(CResults_CheckSensor, m_strName) == 16);
static_assert(offsetof(CResults_CheckSensor, m_bPassed) == 16 + 32 * 32);
static_assert(sizeof(CResults_CheckSensor) == 1072);
static_assert(offsetof(CResults_CheckUSB3, m_iNewScannerHandle) == 12);
static_assert(offsetof(CResults_CheckUSB3, m_iExpected4MbTransfers) == 16);
static_assert(offsetof(CResults_CheckUSB3, m_iSucceeded4MbTransfers) == 20);
static_assert(offsetof(CResults_CheckUSB3, m_iExtraResult) == 24);
static_assert(sizeof(CResults_CheckUSB3) == 32);
static_assert(offsetof(CResults_CheckUserConfirm, m_iValue) == 12);
static_assert(offsetof(CResults_CheckUserConfirm, m_iAnswer) == 16);
static_assert(sizeof(CResults_CheckUserConfirm) == 56);
static_assert(offsetof(CResults_Focus, Focus_Homogenity) == 16);
static_assert(offsetof(CResults_Focus, Focus_Transition) == 16 + 256);
static_assert(offsetof(CResults_Focus, m_dThird) == 16 + 2 * 256);
static_assert(offsetof(CResults_Focus, MTF_Min) == 16 + 3 * 256);
static_assert(sizeof(CResults_Focus) == 16 + 4 * 256);
static_assert(offsetof(CResults_MeasureWavelength, m_fSinglePeak) == 12);
static_assert(offsetof(CResults_MeasureWavelength, m_fAllPeak) == 24);
static_assert(offsetof(CResults_MeasureWavelength, m_iBaseLevel) == 36);
static_assert(offsetof(CResults_MeasureWavelength, m_iMaximum) == 48);
static_assert(offsetof(CResults_MeasureWavelength, m_iMaximumIndex) == 60);
static_assert(offsetof(CResults_MeasureWavelength, m_iAllBaseLevel) == 72);
static_assert(offsetof(CResults_MeasureWavelength, m_iAllAtMaximumIndex) == 76);
static_assert(offsetof(CResults_MeasureWavelength, m_strBin) == 88);
static_assert(offsetof(CResults_MeasureWavelength, m_iBinIndex) == 120);
static_assert(sizeof(CResults_MeasureWavelength) == 128);
static_assert(offsetof(CResults_Check_QR_Code, m_iValue) == 12);
static_assert(offsetof(CResults_Check_QR_Code, m_strText) == 16);
static_assert(sizeof(CResults_Check_QR_Code) == 48);
static_assert(offsetof(CResults_A2LightPathAdjustment, m_dScanLineTilt) == 16);
static_assert(offsetof(CResults_A2LightPathAdjustment, m_dMirrorCarriageTiltFront) == 32);
static_assert(offsetof(CResults_A2LightPathAdjustment, m_dSwuDeviation) == 64);
static_assert(offsetof(CResults_A2LightPathAdjustment, m_dSwuCentering) == 72);
static_assert(sizeof(CResults_A2LightPathAdjustment) == 80);
static_assert(offsetof(CResults_ScanLinePositioning, m_dXAxisMax) == 16);
static_assert(sizeof(CResults_ScanLinePositioning) == 24);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
