/*
 * Measures the peak wavelengths of a module's light, one colour at a time and then all together,
 * and picks the bin that fits. SetLightLevel writes the light levels of the settings to the
 * scanner. DoMeasureWavelength opens a scan, waits for its first data, has ScanWavelength read the
 * spectrometer for each colour, stops the scan and calls FindBin. Peaks, curves and markers
 * collect in the test object, and m_bDone is set last, after the bin search. A cancel request is
 * looked for between reads and ends the measurement early.
 */
#include "checkbench/wavelength/MeasureWavelengthTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

// Error of a cancelled measurement, as the scanner waits give it.
constexpr int kCancelledError = 120;
// Pause between block reads that brought nothing, so an idle station does
// not spin the worker thread.
constexpr uint32_t kEmptyBlockPauseMs = 10;

const char* const kColourWords[4] = {"Red", "Green", "Blue", "RGB"};

void Step(int n) { Log_Msg("CMeasureWavelength_Test::ScanWavelength " + std::to_string(n)); }
void BinStep(int n) { Log_Msg("CMeasureWavelength_Test::FindBin() " + std::to_string(n)); }

// Inside (low, high]; false for a NaN peak or limit.
bool InRange(float peak, float low, float high) { return peak > low && peak <= high; }

int CutToInt(double value)
{
    // Only NaN differs from itself; it becomes 0. The clamp keeps the cast within int, as casting
    // a larger value would be undefined.
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

// Each camera has 8 bytes, of which the first six are three pairs: a zero, then the low byte of
// the level. Green of camera 1 starts at 8 * 1 + 2 * 1 = 10, so byte 10 becomes 0 and byte 11 the
// level. Bytes 6 and 7 of a camera keep their content. The clamp keeps a large camera count inside
// the table.
void ApplyLightLevels(std::span<uint8_t, kLightTableBytes> table, int cameras, int red, int green, int blue)
{
    const int levels[3] = {red, green, blue};
    const int count = std::clamp(cameras, 0, kLightTableCameras);
    for (int c = 0; c < count; ++c)
        for (int rgb = 0; rgb < 3; ++rgb) {
            table[static_cast<size_t>(8 * c + 2 * rgb)] = 0;
            table[static_cast<size_t>(8 * c + 2 * rgb + 1)] = static_cast<uint8_t>(levels[rgb]);
        }
}

void MakeDisplayCurve(std::span<const float> intensities, double base, int maximum, std::span<uint8_t> curve)
{
    // At least 1, so a flat spectrum does not divide by zero. The base lands on 10 and the maximum
    // on 250: with base 1000 and maximum 49000, an intensity of 25000 gives 24000 * 240 / 48000 +
    // 10 = 130.
    const double range = std::max(1.0, static_cast<double>(maximum) - base);
    const size_t n = std::min(intensities.size(), curve.size());
    for (size_t i = 0; i < n; ++i) {
        const double value = (static_cast<double>(intensities[i]) - base) * 240.0 / range + 10.0;
        // Cut toward zero to a whole number; only its low byte is kept.
        const int64_t whole = std::isfinite(value) ? static_cast<int64_t>(std::clamp(value, -9.0e18, 9.0e18)) : 0;
        curve[i] = static_cast<uint8_t>(static_cast<uint64_t>(whole) & 0xFFu);
    }
}

// The search runs to the end, so of several matching bins the last one wins; -1 means none. A peak
// equal to a limit two bins share belongs to the lower bin: 630 fits 620 to 630, not 630 to 640.
int MatchingBin(const std::vector<WavelengthBin>& bins, const float peaks[3])
{
    int found = -1;
    for (size_t b = 0; b < bins.size(); ++b) {
        const WavelengthBin& bin = bins[b];
        if (InRange(peaks[0], bin.LowPeak1, bin.HighPeak1) && InRange(peaks[1], bin.LowPeak2, bin.HighPeak2) &&
            InRange(peaks[2], bin.LowPeak3, bin.HighPeak3))
            found = static_cast<int>(b);
    }
    return found;
}

CMeasureWavelength_Test::CMeasureWavelength_Test() = default;

CMeasureWavelength_Test::~CMeasureWavelength_Test()
{
    Log_Msg("CMeasureWavelength_Test::~CMeasureWavelength_Test() Start");
    m_pSSM.reset();
    for (auto& curve : m_pCurve)
        curve.reset();
    m_pOwnedSettings.reset();
    Log_Msg("CMeasureWavelength_Test::~CMeasureWavelength_Test() End");
}

void CMeasureWavelength_Test::AdoptSettings(std::unique_ptr<MeasureWavelengthSettings> settings)
{
    // Frees a record adopted earlier, so pointers to it must not be kept beyond this call.
    m_pOwnedSettings = std::move(settings);
    m_pSettings = m_pOwnedSettings.get();
}

QlnResult CMeasureWavelength_Test::SetLightLevel()
{
    Log_Msg("CMeasureWavelength_Test::SetLightLevel() Start ");
    if (!m_pSettings || !m_pScanner) {
        Log_Msg("CMeasureWavelength_Test::SetLightLevel() End");
        return m_Result;
    }
    uint8_t table[kLightTableBytes] = {};
    m_Result = static_cast<QlnResult>(m_pScanner->GetLightCurrents(table));
    ApplyLightLevels(table, m_pScanner->GetCameraCount(), m_pSettings->LightLevelRed, m_pSettings->LightLevelGreen,
                     m_pSettings->LightLevelBlue);
    // Written back even when the reading failed: the levels are what counts.
    m_Result = static_cast<QlnResult>(m_pScanner->SetLightCurrents(table, 0));
    Log_Msg("CMeasureWavelength_Test::SetLightLevel() End");
    return m_Result;
}

bool CMeasureWavelength_Test::WaitForFirstBlock()
{
    const uint64_t start = plat::CurrentClock().NowMs();
    for (;;) {
        if (CCancel::IsCancelRequested())
            return false;
        const int code = m_ContScan.ReadNext();
        if (code == 0 && m_ContScan.m_Pic.m_iReceived >= kFirstBlockBytes)
            return true;
        // Tested after a read, so even a wait of 0 ms allows one try. A read that succeeds but
        // leaves too few bytes counts as waiting too.
        if (plat::CurrentClock().NowMs() - start >= m_uFirstBlockWaitMs) {
            Log_Msg("CMeasureWavelength_Test::DoMeasureWavelength() no scan data, last read " + std::to_string(code));
            return false;
        }
        plat::SleepMs(kEmptyBlockPauseMs);
    }
}

// Needs a scanner. DoMeasureWavelength calls it on each way out after SetScanWindow, whether the
// window was refused, the wait failed, the operator cancelled or all colours were read.
void CMeasureWavelength_Test::Finalize()
{
    m_pScanner->SetPanchromaticLevelsFromLightCurrents(0, true);
    m_pScanner->StopScan();
}

QlnResult CMeasureWavelength_Test::DoMeasureWavelength()
{
    Log_Msg("CMeasureWavelength_Test::DoMeasureWavelength() Start");
    // No results are drawn while it runs, nor after it failed.
    m_bDone = false;
    for (int c = 0; c < 3; ++c)
        m_fSinglePeak[c] = m_fAllPeak[c] = -1.0f;
    if (m_pResults)
        m_pResults->Reset();
    if (!m_pScanner) {
        Log_Msg("CMeasureWavelength_Test::DoMeasureWavelength() End");
        return ToQlnResult(kSpectrometerScanFailed);
    }
    // The light table to restore is the one of this measurement, not one an
    // earlier item or measurement left in the process.
    CScanner::ForgetSavedLightCurrents();

    // Kept for later modules, so the spectrometer is opened again only when its library is not
    // open.
    if (!m_pSSM)
        m_pSSM = std::make_unique<CSSM>();
    if (!m_pSSM->m_bLibraryOpen)
        m_pSSM->OpenSpectrometer();

    Log_Msg("Pre CS");
    m_ContScan.m_ptrScanner = m_pScanner;
    m_ContScan.ClearMarkers();
    const QlnResult code = static_cast<QlnResult>(m_ContScan.SetScanWindow(3));
    Log_Msg("Post CS");
    // A window the scanner refused delivers no block: its code ends the
    // measurement at once.
    if (code != 0) {
        Finalize();
        Log_Msg("CMeasureWavelength_Test::DoMeasureWavelength() End");
        return code;
    }
    if (!WaitForFirstBlock()) {
        Finalize();
        Log_Msg("CMeasureWavelength_Test::DoMeasureWavelength() End");
        // A wait ended by a cancel and one that ran out of time both return false; the request
        // tells which code to give.
        return ToQlnResult(CCancel::IsCancelRequested() ? kCancelledError : kSpectrometerScanFailed);
    }

    Log_Msg("Pre ScanWavelength");
    // The single colours must come first: the all-colour pass looks up the pixels at which they
    // had their maxima.
    for (int colour = 0; colour <= kAllColours && !CCancel::IsCancelRequested(); ++colour) {
        ScanWavelength(colour);
        Log_Msg(colour < kAllColours ? "Post ScanWavelength" : "Post ScanWavelength RGB");
    }
    Log_Msg("Pre Finalize");
    Finalize();
    Log_Msg("Post Finalize");
    if (CCancel::IsCancelRequested()) {
        Log_Msg("CMeasureWavelength_Test::DoMeasureWavelength() End");
        return ToQlnResult(kCancelledError);
    }
    FindBin();
    Log_Msg("Done BIN");
    // Counts only measurements that got through; the result view compares this number to copy each
    // module once.
    ++m_iMeasurements;
    m_bDone = true;
    Log_Msg("CMeasureWavelength_Test::DoMeasureWavelength() End");
    return code;
}

void CMeasureWavelength_Test::ScanWavelength(int colour)
{
    Log_Msg("CMeasureWavelength_Test::ScanWavelength Start");
    if (colour < 0 || colour > kAllColours || !m_pScanner || !m_pSSM) {
        Log_Msg("CMeasureWavelength_Test::ScanWavelength End");
        return;
    }
    m_pScanner->SetPanchromaticLevelsFromLightCurrents(colour, false);
    Step(1);
    // These blocks pass between the change of light and the spectrometer reading; their codes are
    // not looked at.
    for (int block = 0; block < kSettleBlocks && !CCancel::IsCancelRequested(); ++block)
        m_ContScan.ReadNext();
    Step(2);
    if (CCancel::IsCancelRequested()) {
        Log_Msg("CMeasureWavelength_Test::ScanWavelength End");
        return;
    }
    if (!m_pCurve[0]) {
        for (auto& curve : m_pCurve) {
            curve = std::make_unique<uint8_t[]>(kCurveLength);
            std::memset(curve.get(), 0, kCurveLength);
        }
        m_iCurveLength = kCurveLength;
    }
    Step(3);
    // A failed reading keeps the previous intensities; the operator has
    // seen the spectrometer's message.
    m_pSSM->ReadSpectrometer();
    Step(4);
    CSSM& s = *m_pSSM;
    MakeDisplayCurve(std::span<const float>(s.m_pIntensities.get(), kSpectrumPixels), s.m_fBaseLevel,
                     s.m_nOverallMax, std::span<uint8_t>(m_pCurve[colour].get(), kCurveLength));
    Step(5);
    if (m_pSettings && m_pSettings->SaveSpectrometerFiles && !m_strOutputFolder.empty()) {
        // Serial 12345 and colour 1 give 12345_Green.SSM in the module's folder.
        const std::filesystem::path file = std::filesystem::path(m_strOutputFolder) /
                                           (m_strSerialNumber + "_" + kColourWords[colour] + ".SSM");
        s.Save(file.string());
    }
    Step(6);
    s.FindPeaks();
    Step(7);
    if (colour < kAllColours) {
        m_fSinglePeak[colour] = s.m_fPeakWavelength[colour];
        // Marker values 1, 2 and 3 stand for red, green and blue, here and in the all-colour pass.
        m_ContScan.SetMarker(s.m_nPeakIndex[colour], static_cast<uint8_t>(colour + 1));
        Step(8);
        if (m_pResults) {
            m_pResults->m_fSinglePeak[colour] = s.m_fPeakWavelength[colour];
            m_pResults->m_iBaseLevel[colour] = CutToInt(s.m_fBaseLevel);
            m_pResults->m_iMaximum[colour] = s.m_nOverallMax;
            m_pResults->m_iMaximumIndex[colour] = s.m_nOverallMaxIndex;
        }
        Step(9);
    } else {
        for (int c = 0; c < 3; ++c)
            m_fAllPeak[c] = s.m_fPeakWavelength[c];
        Step(10);
        if (m_pResults) {
            for (int c = 0; c < 3; ++c) {
                m_pResults->m_fAllPeak[c] = s.m_fPeakWavelength[c];
                // The all-colour intensity is taken at the pixel where this colour alone was
                // brightest: with m_iMaximumIndex[0] at 700, entry 0 gets m_pIntensities[700]. An
                // index outside the spectrum gives 0.
                const int index = m_pResults->m_iMaximumIndex[c];
                m_pResults->m_iAllAtMaximumIndex[c] =
                    index >= 0 && index < kSpectrumPixels ? CutToInt(s.m_pIntensities[static_cast<size_t>(index)]) : 0;
            }
            m_pResults->m_iAllBaseLevel = CutToInt(s.m_fBaseLevel);
        }
        Step(11);
        for (int c = 0; c < 3; ++c)
            m_ContScan.SetMarker(s.m_nPeakIndex[c], static_cast<uint8_t>(c + 1));
    }
    Step(12);
    Log_Msg("CMeasureWavelength_Test::ScanWavelength End");
}

void CMeasureWavelength_Test::FindBin()
{
    Log_Msg("CMeasureWavelength_Test::FindBin() Start");
    // Both indices go back to -1 first, so a search that is left early or finds nothing does not
    // keep the former bin.
    m_iBinIndex = -1;
    if (m_pResults)
        m_pResults->m_iBinIndex = -1;
    BinStep(1);
    if (!m_pSettings || !m_pResults) {
        Log_Msg("CMeasureWavelength_Test::FindBin() End");
        return;
    }
    BinStep(2);
    const int bin = MatchingBin(m_pSettings->Bins, m_pResults->m_fSinglePeak);
    BinStep(3);
    if (bin >= 0) {
        // Name and index are set together, and only for a match, so the index tells whether the
        // name belongs to this module.
        m_pResults->m_strBin = m_pSettings->Bins[static_cast<size_t>(bin)].Name;
        m_pResults->m_iBinIndex = bin;
        m_iBinIndex = bin;
    }
    BinStep(4);
    Log_Msg("CMeasureWavelength_Test::FindBin() End");
}

}  // namespace qln::checkbench
