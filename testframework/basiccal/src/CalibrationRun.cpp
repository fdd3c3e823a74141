// The PC-aided basic calibration run: the steps of the calibration object
// chained once per resolution of the scanner, the failed step left in the
// parameter record; and the small members that belong to the run.
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "basiccal/BasicCalibrationThread.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CInquiryPages.h"
#include "scanner/CScanner.h"

const char* CalibrationSheetKindName(int32_t kind)
{
    switch (kind) {
    case QLN_CALIBRATION_SHEET_UNDEFINED:
        return "QLN_CALIBRATION_SHEET_UNDEFINED";
    case QLN_CALIBRATION_SHEET_WHITE:
        return "QLN_CALIBRATION_SHEET_WHITE";
    case QLN_CALIBRATION_SHEET_2001:
        return "QLN_CALIBRATION_SHEET_2001";
    case QLN_CALIBRATION_SHEET_MANUAL:
        return "QLN_CALIBRATION_SHEET_MANUAL";
    default:
        return nullptr;
    }
}

void CPCAidedBasicCalibration::SetLowPassFiltration(bool on, int32_t width)
{
    m_bLowPassFiltration = on;
    // An even width has no middle element; the next odd one is used.
    m_iLowPassFiltrationWidth = (width % 2 != 0) ? width : width + 1;
    if (!on)
        m_iLowPassFiltrationWidth = 1;
}

bool CPCAidedBasicCalibration::SupportsOldBasicCalibration() const
{
    if (!m_ptrScanner)
        return false;
    const uint8_t kind = m_ptrScanner->InquiryPages().GetUInt8(PageC1, 68, 0);
    return kind == 1 || kind == 2;
}

bool CPCAidedBasicCalibration::IsSupported() const
{
    return m_ptrScanner && m_ptrScanner->UsesPcAidedCalibration();
}
