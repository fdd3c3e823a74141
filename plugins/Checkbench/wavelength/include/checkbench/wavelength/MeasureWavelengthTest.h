// CMeasureWavelength_Test: measures the red, green and blue LEDs of a loose
// CIS module that sits in a scanner used as a test station. A continuous scan
// keeps the module lit, one colour at a time (then all three) is switched on
// through the panchromatic level block, the spectrometer reads each spectrum
// (CSSM), and the module is sorted into the last bin of the settings whose
// ranges hold its three single-colour peaks.
//
// SetLightLevel and DoMeasureWavelength run on a worker thread of the
// wavelength dialog, one at a time; the dialog reads the fields after the
// thread has ended. Both poll CCancel between colours and between block
// reads, so the dialog's Exit ends a measurement within one block.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "checkbench/wavelength/SSM.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsCheckItems.h"
#include "scanner/ContScan.h"

class CScanner;

namespace qln::checkbench {

// The settings record of the wavelength task.
using MeasureWavelengthSettings = worker::WavelengthParamRecord;
using worker::WavelengthBin;

inline constexpr int kCurveLength = 2048;
inline constexpr int kLightTableBytes = 64;
inline constexpr int kLightTableCameras = 8;
// Colour 3 of ScanWavelength lights all three.
inline constexpr int kAllColours = 3;
// The first continuous-scan block of at least this many bytes starts the
// measurement; 10 s of the platform clock are waited for it.
inline constexpr int kFirstBlockBytes = 10;
inline constexpr uint32_t kFirstBlockWaitMs = 10000;
inline constexpr int kSettleBlocks = 50;

// The light levels into a 64-byte light table: for the first `cameras`
// cameras (at most 8) bytes 0-5 become 0 and the red, green, blue level
// (each as one byte), bytes 6-7 stay.
void ApplyLightLevels(std::span<uint8_t, kLightTableBytes> table, int cameras, int red, int green, int blue);
// The display curve of one spectrum: (intensity - base) * 240 /
// max(1, maximum - base) + 10 in double precision, cut toward zero, low byte.
void MakeDisplayCurve(std::span<const float> intensities, double base, int maximum, std::span<uint8_t> curve);
// The bin rule: the index of the last bin whose (low, high] ranges hold the
// red, green and blue peak (a NaN fits none); -1 when none does.
int MatchingBin(const std::vector<WavelengthBin>& bins, const float peaks[3]);

class CMeasureWavelength_Test {
public:
    CMeasureWavelength_Test();
    ~CMeasureWavelength_Test();
    CMeasureWavelength_Test(const CMeasureWavelength_Test&) = delete;
    CMeasureWavelength_Test& operator=(const CMeasureWavelength_Test&) = delete;

    QlnResult SetLightLevel();
    QlnResult DoMeasureWavelength();
    void ScanWavelength(int colour);
    void FindBin();

    // The dialog's own copy of the settings, freed with the test; a record
    // a host handed in stays the host's.
    void AdoptSettings(std::unique_ptr<MeasureWavelengthSettings> settings);

    // Fields in the order of the object.
    bool m_bDone = false;
    std::unique_ptr<CSSM> m_pSSM;
    float m_fSinglePeak[3] = {-1.0f, -1.0f, -1.0f};
    float m_fAllPeak[3] = {-1.0f, -1.0f, -1.0f};
    int m_iBinIndex = -1;
    MeasureWavelengthSettings* m_pSettings = nullptr;
    CResults_MeasureWavelength* m_pResults = nullptr;
    QlnResult m_Result = 0;
    CScanner* m_pScanner = nullptr;
    std::string m_strLogRoot;
    std::string m_strOutputFolder;
    std::string m_strSerialNumber;
    std::unique_ptr<uint8_t[]> m_pCurve[4];
    int m_iCurveLength = 0;
    CContScan m_ContScan{nullptr};

    // Finished measurements of this test, counted so the result view copies
    // each module's values once.
    int m_iMeasurements = 0;
    // How long the first block is waited for (tests shorten it).
    uint32_t m_uFirstBlockWaitMs = kFirstBlockWaitMs;

private:
    // The copy AdoptSettings took.
    std::unique_ptr<MeasureWavelengthSettings> m_pOwnedSettings;
    // Ends the lit scan: the light table back and the scan stopped.
    void Finalize();
    // True once a block of at least 10 bytes has come within the wait.
    bool WaitForFirstBlock();
};

}  // namespace qln::checkbench
