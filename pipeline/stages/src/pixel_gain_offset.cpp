// Pixel gain/offset: the per-pixel calibration of the current mode, gathered
// once per scan for exactly the pixels the line holds, applied per sample.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/calc/scan_start_info.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/gain_offset.h"
#include "pipeline/stages/kernels.h"

namespace pipral::stages {

namespace {
constexpr const char* kFile = "CalcPixelGainOffset";
}

CCalcPixelGainOffset::CCalcPixelGainOffset(CLog* log) : CCalculation(log) { m_Type = ePGO; }

// The output may be wider than the input, never narrower than the input or the calculation: 8 to
// 8, 8 to 16 and 16 to 16 bits pass this test.
void CCalcPixelGainOffset::IndividualSetBitModes() {
    if ((m_bInput16Bit && !m_bOutput16Bit) || (m_bCalc16Bit && !m_bOutput16Bit))
        Fail(__LINE__, "No downgrade 16/8 Bit done by CCalcPixelGainOffset", kFile);
    ChooseUsualVariant();
}

void CCalcPixelGainOffset::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes)
        return;
    const size_t n = static_cast<size_t>(std::max(m_NrCameras, 0));
    m_pNrPixels.assign(n, 0);
    m_Start.assign(n, 0);
    // An end of -1 with a start of 0 is an empty range; the ranges are inclusive, with end = start
    // + count - 1.
    m_End.assign(n, -1);
    // The shift can be read only from a CScannerData; with no data, or another implementation of
    // the interface, it is 0.
    auto* data = dynamic_cast<CScannerData*>(m_pScannerData);
    m_Shift = data ? data->GetPixelShiftOffset() : 0;
    // The offsets are stored multiplied by this power of two: a shift of 4 gives 16, and an offset
    // of 64 then means 4.
    m_Pow2Shift = std::ldexp(1.0, m_Shift);
    m_256OverPow2Shift = 256.0 / m_Pow2Shift;
    // Room for three colours of every pixel, so a gray scan fits too. The arrays are allocated
    // anew only when this size changes; the setup overwrites the part that it uses.
    const size_t S = static_cast<size_t>(std::max<int64_t>(MaxTotalPixels(), 0)) * 3;
    if (m_GainHigh.size() != S) {
        m_GainHigh.assign(S, 0);
        m_GainLow.assign(S, 0);
        m_OffsetHigh.assign(S, 0);
        m_OffsetLow.assign(S, 0);
    }
}

// The factor counts as a shift: 0 leaves the gains, 1 doubles and 2 quadruples them. A null record
// ends in the failure below. IndividualSetupForScan puts the factor back to 0, so it has to be set
// after the setup of the scan it is meant for.
void CCalcPixelGainOffset::SetScanOptions(const unsigned char* record) {
    const int v = record ? pipral::ReadScanStartInfo(record).braille : -1;
    // the factor is a shift of the 16-bit gains: only doubling and quadrupling
    if (v < 0 || v > 2)
        Fail(__LINE__, "Invalid gain factor in scan options", kFile);
    m_iGainBrailleFactor = v;
    if (g_LogLevel > 2)
        m_pLog->WriteLine("m_iGainBrailleFactor: " + std::to_string(v));
}

// Unlike SetScanOptions, this accepts a null record and then keeps the current factor.
void CCalcPixelGainOffset::SetScanStartInfo(const unsigned char* record) {
    if (record)
        SetScanOptions(record);
}

// Appends the calibration of one pixel, entry p of the camera that the m_pSource pointers stand
// for, as pixel i of the line, and moves i on. The sources of that camera must have been fetched
// before.
void CCalcPixelGainOffset::Gather(int camera, int colours, int p, int& i) {
    for (int l = 0; l < colours; ++l) {
        // Colours lie side by side as in the line: pixel 10, colour 2 of 3 goes to entry 32.
        const size_t at = static_cast<size_t>(l) + static_cast<size_t>(i) * colours;
        const int c = colours == 1 ? 3 : l;
        // The four source arrays report their own lengths, so p is checked against each one before
        // anything is read.
        if (at >= m_GainHigh.size() || p < 0 || p >= m_SourcePixels[0][l] || p >= m_SourcePixels[1][l] ||
            p >= m_SourcePixels[2][l] || p >= m_SourcePixels[3][l]) {
            if (g_LogLevel > 0)
                m_pLog->WriteLine("PGO: no calibration for pixel " + std::to_string(p) + " of camera " +
                                  std::to_string(camera) + ", colour " + std::to_string(c));
            Fail(__LINE__, "incorrect number of pixels in mask", kFile);
        }
        m_GainHigh[at] = m_pSource[0][l][p];
        m_GainLow[at] = m_pSource[1][l][p];
        m_OffsetHigh[at] = m_pSource[2][l][p];
        m_OffsetLow[at] = m_pSource[3][l][p];
    }
    ++i;
}

// Collects the calibration in the order of the line's pixels, so that sample k of the line meets
// entry k of the arrays. For real pixels it takes each camera in full; otherwise the line mask
// picks the pixels.
int CCalcPixelGainOffset::IndividualSetupForScan(CLineMask* mask) {
    if (m_ImParsInput.outputType == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in PGO", kFile);
    if (!m_bInput16Bit && m_Shift > 7)
        Fail(__LINE__, "Offset shift above 7 with 8-bit input in CCalcPixelGainOffset", kFile);
    const int colours = m_ImParsInput.colorsPerPixel == 3 ? 3 : 1;
    // Gray calibration is colour 3 of the scanner data but is kept in slot 0, where Gather looks
    // for it.
    auto sources = [&](int j) {
        for (int l = 0; l < colours; ++l) {
            const int c = colours == 1 ? 3 : l;
            m_pSource[0][l] = m_pScannerData->GetPixelGain(j, c, &m_SourcePixels[0][l], true);
            m_pSource[1][l] = m_pScannerData->GetPixelGain(j, c, &m_SourcePixels[1][l], false);
            m_pSource[2][l] = m_pScannerData->GetPixelOffset(j, c, &m_SourcePixels[2][l], true);
            m_pSource[3][l] = m_pScannerData->GetPixelOffset(j, c, &m_SourcePixels[3][l], false);
        }
    };
    // Each range starts after the one before, so the cameras must be taken in rising order: with
    // 5000 pixels each, camera 0 covers 0 to 4999 and camera 1 starts at 5000.
    auto range = [&](int j) {
        m_pNrPixels[j] = j < m_ImParsInput.GetNrCam() ? m_ImParsInput.GetPixelsPerCamera(j) : 0;
        m_Start[j] = j == 0 ? 0 : m_End[j - 1] + 1;
        m_End[j] = m_Start[j] + m_pNrPixels[j] - 1;
    };
    if (!m_pScannerData)
        Fail(__LINE__, "incorrect number of pixels in mask", kFile);
    int i = 0;
    int expected = 0;
    if (m_ImParsInput.outputType == eRealPixels) {
        const int fix = mask ? mask->GetNrFixAreaPixelsAfterWhitePatchLeft() : 0;
        if (g_LogLevel > 2)
            m_pLog->WriteLine("PGO: GetNrFixAreaPixelsAfterWhitePatchLeft: " + std::to_string(fix));
        for (int j = 0; j < m_NrCameras; ++j) {
            sources(j);
            range(j);
            if (g_LogLevel > 2)
                m_pLog->WriteLine("--all real pixels (abs), iCamNr: " + std::to_string(j) + ", pNrPixels: " +
                                  std::to_string(m_pNrPixels[j]) + ", StartIdxAbs: " + std::to_string(m_Start[j]) +
                                  ", EndIdxAbs: " + std::to_string(m_End[j]));
            int e = 0;
            if (fix > 0 && mask)
                mask->GetArea(j, eDW_L, nullptr, nullptr, &e);
            // Past pixel e the calibration entries of the fix area are skipped. With e = 99 and an
            // area of 20, pixel 99 reads entry 99 and pixel 100 reads entry 120.
            for (int k = 0; k < m_pNrPixels[j]; ++k) Gather(j, colours, fix > 0 && k > e ? k + fix : k, i);
            expected += std::max(m_pNrPixels[j], 0);
        }
        if (i != expected) {
            if (g_LogLevel > 0) {
                m_pLog->WriteLine("iActivePixel : " + std::to_string(i));
                m_pLog->WriteLine("TotNrPixelsExpected : " + std::to_string(expected));
            }
            Fail(__LINE__, "incorrect number of pixels in mask", kFile);
        }
    } else {
        if (!mask)
            Fail(__LINE__, "incorrect number of pixels in mask", kFile);
        int lineTotal = 0;
        for (int k = 0; k < m_NrCameras; ++k) {
            sources(k);
            int count = 0, first = 0, last = 0;
            mask->GetArea(k, eIM, &count, &first, &last);
            if (g_LogLevel > 2)
                m_pLog->WriteLine("  pLineMask->GetArea, iCamNr: " + std::to_string(k) + ", NrPixels:" +
                                  std::to_string(count) + ", IdxStart:" + std::to_string(first) + ", IdxEnd:" +
                                  std::to_string(last));
            // Only pixels with a mask value of 1 are gathered. The mask counts from the start of
            // the area and the calibration from the start of the camera: with first = 40, mask
            // pixel 3 reads entry 43.
            for (int l = 0; l < count; ++l)
                if (mask->GetMaskValue(k, eIM, l) == 1)
                    Gather(k, colours, first + l, i);
            range(k);
            lineTotal += std::max(m_pNrPixels[k], 0);
            if (g_LogLevel > 2)
                m_pLog->WriteLine("    pLineMask->GetAreaAbs, NrPixels: " + std::to_string(m_pNrPixels[k]) +
                                  ", StartIdxAbs: " + std::to_string(m_Start[k]) + ", EndIdxAbs: " + std::to_string(m_End[k]));
        }
        expected = mask->GetTotNrActivePixels(eIM);
        // The line must hold exactly the gathered pixels too, or samples would
        // meet the calibration of other pixels.
        if (i != expected || lineTotal != i) {
            if (g_LogLevel > 0) {
                m_pLog->WriteLine("iActivePixel                         : " + std::to_string(i));
                m_pLog->WriteLine("pLineMask->GetTotNrActivePixels(eIM) : " + std::to_string(expected));
            }
            Fail(__LINE__, "incorrect number of pixels in mask", kFile);
        }
    }
    m_Samples = i * colours;
    // The gain shift is left at 0 here, as the factor for the scan comes later and ProcessSSE2_16
    // passes it with each line.
    kernels::tPixelCalibration cal{m_GainHigh.data(), m_GainLow.data(), m_OffsetHigh.data(), m_OffsetLow.data(), m_Shift, 0};
    m_GainWords.assign(static_cast<size_t>(m_Samples) + 8, 0);
    m_GroupOffsets.assign(static_cast<size_t>(m_Samples) + 8, 0);
    kernels::MakePixelWords(cal, m_bInput16Bit, static_cast<size_t>(m_Samples), m_GainWords.data(), m_GroupOffsets.data());
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("  iActivePixel : " + std::to_string(i));
        m_pLog->WriteLine("  m_ImParsInput.actualPixelsPerLine: " + std::to_string(m_ImParsInput.actualPixelsPerLine));
    }
    // A factor from the last scan must not carry over; SetScanOptions sets it again when the new
    // scan wants one.
    m_iGainBrailleFactor = 0;
    return 0;
}

void CCalcPixelGainOffset::Process(tBuffer* in) {
    // Notes how many bytes the line really holds before the base takes over, because
    // IndividualProcessor receives only the data pointer.
    m_InBytes = (in ? in : &m_Buffer)->lNrUsed;
    CCalculation::Process(in);
}

bool CCalcPixelGainOffset::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0)
        return false;
    const int sampleBytes = m_bInput16Bit ? 2 : 1;
    // The variants run over m_Samples without a look at the line's length, so this test guards
    // their reads. 21900 samples at 16 bits need 43800 bytes, both in the line format and in the
    // buffer that came in.
    if (static_cast<int64_t>(m_Samples) * sampleBytes > std::min(m_ImParsInput.bytesPerLine, m_InBytes))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    return CallVariant(data, produce);
}

bool CCalcPixelGainOffset::ProcessNormal_8(unsigned char* data, bool&) {
    if (m_bInput16Bit)
        Fail(__LINE__, "Downgrade 16->8 Bit not yet implemented in CCalcPixelGainOffset", kFile);
    unsigned char* out = m_pBufOut->pData;
    for (int i = 0; i < m_Samples; ++i) {
        // The gain is a 16-bit number with 4096 as 1.0, and only the high part of the offset is
        // used. For a sample of 100, offset 64 at shift 4 and gain 24 * 256 = 6144, it gives (100
        // - 4) * 1.5 + 0.5 = 144.5, stored as 144. The clamp precedes the cast, since converting a
        // double outside the range of the type is undefined.
        const double v = (data[i] - m_OffsetHigh[i] / m_Pow2Shift) * (m_GainHigh[i] * 256 + m_GainLow[i]) / 4096.0 + 0.5;
        out[i] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
    }
    return false;
}

bool CCalcPixelGainOffset::ProcessNormal_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcPixelGainOffset::ProcessNormal_16 is not valid anymore (only SSE2 code is Ok)", kFile);
}

bool CCalcPixelGainOffset::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcPixelGainOffset::ProcessSSE2_8 is not yet implemented", kFile);
}

// Takes 8-bit or 16-bit samples and writes 16-bit ones. It hands the kernel the whole line as one
// run, as the gathered arrays already follow the order of the line.
bool CCalcPixelGainOffset::ProcessSSE2_16(unsigned char* data, bool&) {
    kernels::tCameraSamples in;
    in.line = data;
    in.is16Bit = m_bInput16Bit;
    in.first = 0;
    in.n = static_cast<size_t>(m_Samples);
    in.colours = m_ImParsInput.colorsPerPixel == 3 ? 3 : 1;
    kernels::tPixelCalibration cal;
    cal.gainHigh = m_GainHigh.data();
    cal.gainLow = m_GainLow.data();
    cal.offsetHigh = m_OffsetHigh.data();
    cal.offsetLow = m_OffsetLow.data();
    cal.shift = m_Shift;
    cal.gainShift = m_iGainBrailleFactor;
    // The prepared words are passed on only if they cover every sample of the line.
    if (m_GainWords.size() >= in.n) {
        cal.gainWords = m_GainWords.data();
        cal.groupOffsets = m_GroupOffsets.data();
    }
    // A 16-bit line that can move on is corrected where it is.
    if (in.is16Bit)
        MoveLineOn();
    // Read after MoveLineOn, because that call can make the input line the output.
    uint16_t* out = reinterpret_cast<uint16_t*>(m_pBufOut->pData);
    // The vector kernel needs both the chosen mode and the host to allow it; otherwise the plain
    // kernel does the same job from the same inputs.
    if (m_CalcMode >= eCalcSSE2 && kernels::HostCalcMode() >= eCalcSSE2)
        kernels::PixelGainOffsetVector(in, cal, out);
    else
        kernels::PixelGainOffsetNormal(in, cal, out);
    return false;
}

}  // namespace pipral::stages
