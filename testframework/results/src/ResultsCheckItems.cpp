// Resets of the check, jig, light path and adjustment result records.
#include "results/ResultsCheckItems.h"

CResults_CheckSensor::CResults_CheckSensor() { CResults_CheckSensor::Reset(); }

void CResults_CheckSensor::Reset() {
    CResults_Base::Reset();
    m_iCount = 0;
    for (int i = 0; i < kMaxSensors; ++i) {
        m_strName[i].clear();
        m_bPassed[i] = false;
    }
}

CResults_CheckUSB3::CResults_CheckUSB3() { CResults_CheckUSB3::Reset(); }

void CResults_CheckUSB3::Reset() {
    CResults_Base::Reset();
    m_iNewScannerHandle = -1;
    m_iExpected4MbTransfers = 0;
    m_iSucceeded4MbTransfers = 0;
    m_iExtraResult = 0;
}

CResults_CheckUserConfirm::CResults_CheckUserConfirm() { CResults_CheckUserConfirm::Reset(); }

void CResults_CheckUserConfirm::Reset() {
    CResults_Base::Reset();
    m_iValue = 0;
    for (int32_t& answer : m_iAnswer)
        answer = kNotAnswered;
}

CResults_Focus::CResults_Focus() { CResults_Focus::Reset(); }

void CResults_Focus::Reset() {
    CResults_Base::Reset();
    for (int camera = 0; camera < kCameras; ++camera)
        for (int colour = 0; colour < kColours; ++colour) {
            Focus_Homogenity[camera][colour] = -1.0;
            Focus_Transition[camera][colour] = -1.0;
            m_dThird[camera][colour] = -1.0;
            MTF_Min[camera][colour] = -1.0;
        }
}

CResults_MeasureWavelength::CResults_MeasureWavelength() { CResults_MeasureWavelength::Reset(); }

void CResults_MeasureWavelength::Reset() {
    CResults_Base::Reset();
    for (int c = 0; c < 3; ++c) {
        m_fSinglePeak[c] = -1.0f;
        m_fAllPeak[c] = -1.0f;
        m_iBaseLevel[c] = 0;
        m_iMaximum[c] = 0;
        m_iMaximumIndex[c] = 0;
        m_iAllAtMaximumIndex[c] = 0;
    }
    m_iAllBaseLevel = -1;
    m_strBin = "NO BIN";
    m_iBinIndex = -1;
}

CResults_Check_QR_Code::CResults_Check_QR_Code() { CResults_Check_QR_Code::Reset(); }

void CResults_Check_QR_Code::Reset() {
    CResults_Base::Reset();
    m_iValue = 0;
    m_strText.clear();
}

CResults_A2LightPathAdjustment::CResults_A2LightPathAdjustment() { CResults_A2LightPathAdjustment::Reset(); }

void CResults_A2LightPathAdjustment::Reset() {
    CResults_Base::Reset();
    m_dScanLineTilt = kNotMeasured;
    m_dScanLineDeviation = kNotMeasured;
    m_dMirrorCarriageTiltFront = kNotMeasured;
    m_dMirrorCarriageTiltRear = kNotMeasured;
    m_dFurther[0] = kNotMeasured;
    m_dFurther[1] = kNotMeasured;
    m_dSwuDeviation = kNotMeasured;
    m_dSwuCentering = kNotMeasured;
}

CResults_ScanLinePositioning::CResults_ScanLinePositioning() { CResults_ScanLinePositioning::Reset(); }

void CResults_ScanLinePositioning::Reset() {
    CResults_Base::Reset();
    m_dXAxisMax = -1e9;
}
