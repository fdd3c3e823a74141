// Brings the scanner to a known state before a calibration run.
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "scanner/CScanner.h"

int CPCAidedBasicCalibration::PrepareScannerForCalibration()
{
    m_bAbort = false;
    if (!m_ptrScanner)
        return kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    // The steps that follow check the paper; a scanner that is gone ends the
    // preparation here.
    scanner.ResetScanSystem();
    const int loaded = scanner.LoadPaperAndWait();
    const int ready = scanner.Q8_PaperReady(90, false);
    for (const int wait : {loaded, ready}) {
        if (const int stop = scanner.PaperWaitStop(wait); stop != 0) {
            Log_Msg_Hex("PrepareScannerForCalibration: the scanner is gone or the run cancelled", wait);
            return stop;
        }
    }
    scanner.SetRGBLevels(214, 214, 214, 0, 0, 0, false);

    int result = 0;
    if (scanner.IsColorScanner()) {
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        // The backup is what the restore writes back at the end: without it
        // the scanner's matrices are left alone.
        result = matrix.LoadUnityAll(m_ColorMatrixBackup);
        if (result == 0) {
            const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            result = matrix.Set(ColorMatrixNTSC, identity);
        }
    }

    const std::string switchFile = ProgramFolder() + "PCABC_SaveTiff.txt";
    FILE* file = std::fopen(switchFile.c_str(), "r");
    m_bSaveDebugFiles = file != nullptr;
    if (file)
        std::fclose(file);

    m_bBuffer13Flag = scanner.GetBuffer13Flag();
    return result;
}
