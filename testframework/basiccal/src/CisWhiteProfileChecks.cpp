// The checks a CIS scanner's white profile passes before its upload.
#include "basiccal/PCAidedBasicCalibration.h"
#include "scanner/CScanner.h"

void CPCAidedBasicCalibration::RunCisWhiteProfileChecks(uint8_t* profile)
{
    const int length = ScannerProfileLength();
    if (m_bMedian_Use)
        MedianFilter(profile, length, m_iMedian_Limit, m_iMedian_Width);
    if (!m_bUseReducedIntensityCheck || !ReducedIntensityCheck(profile, length))
        return;
    // The upload goes on either way; the task reports the camera afterwards.
    m_bReducedIntensityCheckFailed = true;
    if (!m_bUseReducedIntensityCheck_SaveDontFail) {
        m_bCalibrationFailed = true;
        if (m_ptrScanner)
            m_ptrScanner->DumpFirmwareTrace();
    }
}
