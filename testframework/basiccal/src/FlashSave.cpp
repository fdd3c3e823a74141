// The calibration kept from the scanner written back and committed to flash.
#include <cstring>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "scanner/CScanner.h"

namespace {

// Indexed by the record number of m_ScannerProfiles; the last record is sent with code 4, not 3.
constexpr int kColourCodes[4] = {0, 1, 2, 4};

}  // namespace

int CPCAidedBasicCalibration::SaveCalibrationValuesToFLASH()
{
    // Without profiles read earlier there is nothing to write back, and that counts as success.
    if (!m_bScannerProfilesRead || !m_ptrScanner)
        return 0;
    CScanner& scanner = *m_ptrScanner;
    if (scanner.IsColorScanner()) {
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        matrix.Set(ColorMatrixNTSC, m_ColorMatrix0);
        matrix.Set(ColorMatrixSRGB, m_ColorMatrix1);
    }
    // Only the first half of the camera's pixels is looked at: 5000 pixels check up to 2500 bytes.
    // A count of 0 or less checks none, so no profile is written.
    const size_t halfCamera = static_cast<size_t>(std::max(m_iScannerProfilePixels[0], 0) / 2);
    for (int record = 0; record < 4; ++record) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t>& vector = m_ScannerProfiles[record].Kind[kind];
            if (vector.empty())
                continue;
            const size_t n = std::min(halfCamera, vector.size());
            bool any = false;
            for (size_t i = 0; i < n && !any; ++i)
                any = vector[i] != 0;
            // A profile that is all zero in the checked part is left out, so the one in the
            // scanner is not overwritten with an empty one.
            if (!any)
                continue;
            // The first failed write returns before StoreToFlash, so a partly written set is not
            // committed by this call.
            const int code = WriteProfilesToScanner(kind, kColourCodes[record], vector.data());
            if (code != 0)
                return code;
        }
    }
    if (!m_bPartialCalibration)
        Log_Msg("SaveCalibrationValuesToFLASH");
    if (scanner.InquiryPages().GetFlag(PageC6, 46, 0, false))
        scanner.WriteBuffer62FromPage198();
    // One byte longer than the member and zeroed, so the label is terminated even when it fills
    // its array.
    char label[sizeof m_szFlashLabel + 1] = {};
    std::memcpy(label, m_szFlashLabel, sizeof m_szFlashLabel);
    // A calibration that did not reach the flash is not reported as saved.
    const int stored = scanner.StoreToFlash(label);
    if (stored != 0) {
        Log_Msg_Int("SaveCalibrationValuesToFLASH: the flash commit failed", stored);
        return stored;
    }
    if (!m_bPartialCalibration)
        Log_Msg("PCAidedBasicCalibration DONE");
    return 0;
}

int CPCAidedBasicCalibration::SaveCalibrationToFlashFromDialog()
{
    if (!m_ptrScanner || m_ptrScanner->IsType7Or8())
        return 0;
    // The flag is set for this save only and cleared whatever it returns.
    m_bUploadWithoutDisplacement = true;
    const int result = SaveCalibrationValuesToFLASH();
    m_bUploadWithoutDisplacement = false;
    return result;
}
