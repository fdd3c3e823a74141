// The colour space conversion stage: every RGB pixel times the 3 x 3 matrix
// of the scan's colour space (256 = 1.0), pulled towards grey or away from it
// by the requested saturation; 16-bit lines are split between two workers.
#include <algorithm>
#include <cstring>

#include "data/scanner_data.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/tone_stages.h"

namespace pipral::stages {

namespace {
// A negative length becomes 0 here; cast directly to size_t it would turn into a huge byte count.
size_t Bytes(int32_t n) { return static_cast<size_t>(std::max(n, 0)); }
void LogMatrix(const kernels::tCscMatrix& m) {
    int16_t rows[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rows[r][c] = m[static_cast<size_t>(3 * r + c)];
    LogCSC("Used CSC:", rows);
}
}  // namespace

CCalcCSC::CCalcCSC(CLog* log) : CCalculation(log) {
    m_Type = eCSC;
    m_bRunsParallel = true;
}

CCalcCSC::~CCalcCSC() {
    m_pParallel.reset();  // workers stop before the part vectors go
}

// The table holds an 8-bit and a 16-bit entry in turn. The 16-bit entry is the same throughout
// because Convert16 picks the kernel from m_CalcMode itself.
void CCalcCSC::IndividualSetBitModes() {
    // Input and output lines are read and written with the same sample type, so both must have the
    // same bit depth.
    if (m_bInput16Bit != m_bOutput16Bit) Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcCSC", "CalcCSC");
    if (g_LogLevel > 2) m_pLog->WriteLine("CCalcCSC::m_CalcMode: " + std::to_string(m_CalcMode));
    static const tVariant table[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessNormal_16};
    ChooseVariant(table);
}

void CCalcCSC::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    // Loads the matrices through the same path a later change takes; a change of bit modes alone
    // keeps those already loaded.
    if (!onlyBitModes) Notify(eCSCMatrix);
}

// Refreshes m_Source only. Lines are converted with m_Used, which IndividualSetupForScan derives,
// so a new matrix takes effect at the next full set-up and not in the middle of a scan.
void CCalcCSC::Notify(int notification) {
    if ((notification != eCSCMatrix && notification != eMode) || !m_pScannerData) return;
    for (int space = 0; space < 2; ++space) {
        int16_t m[9];
        m_pScannerData->GetCSC(space, 0, m);
        for (int16_t v : m) {
            // With 256 as 1.0, the accepted range is -2.0 to 2.0, both ends included.
            if (v > 512) Fail(__LINE__, "csc coefficient too large", "CalcCSC");
            if (v < -512) Fail(__LINE__, "csc coefficient too small", "CalcCSC");
        }
        std::copy_n(m, 9, m_Source[static_cast<size_t>(space)].begin());
    }
}

int CCalcCSC::IndividualSetupForScan(CLineMask*) {
    if (m_ImParsInput.colorsPerPixel != 3) Fail(__LINE__, "CSC not for gray tone images", "CalcCSC");
    m_Space = m_ImParsInput.colorSpace;
    // Only colour spaces 0 and 1 have a matrix; any other converts nothing.
    m_bConvert = m_Space == 0 || m_Space == 1;
    if (m_bConvert) {
        const auto s = static_cast<size_t>(m_Space);
        // Saturation is applied to the untouched source matrix each time, so its effect does not
        // build up from scan to scan.
        m_Used[s] = kernels::ApplySaturation(m_Source[s], m_ImParsInput.saturationLevel);
        if (g_LogLevel > 2) LogMatrix(m_Used[s]);
    } else if (g_LogLevel > 0) {
        m_pLog->WriteLine("CCalcCSC: no matrix for colour space " + std::to_string(m_Space) + ", lines pass unchanged");
    }
    if (m_bRunsParallel && !m_bParallelSetup) SetupParallel(m_NrParts);
    const int n = std::max(m_ImParsInput.actualPixelsPerLine, 0);
    const int step = n / m_NrParts;
    m_BeginPixel.assign(static_cast<size_t>(m_NrParts), 0);
    m_EndPixel.assign(static_cast<size_t>(m_NrParts), 0);
    std::string text = "CCalcCSC - m_BeginPixel, m_EndPixel: ";
    for (int k = 0; k < m_NrParts; ++k) {
        m_BeginPixel[static_cast<size_t>(k)] = k * step;
        // The last part also takes the remainder: 1001 pixels in 2 parts give a step of 500 and
        // the ranges 0 to 500 and 500 to 1001, the end being exclusive.
        m_EndPixel[static_cast<size_t>(k)] = k == m_NrParts - 1 ? n : (k + 1) * step;
        text += "(" + std::to_string(k * step) + "," + std::to_string(m_EndPixel[static_cast<size_t>(k)]) + ") ";
    }
    if (g_LogLevel > 2) m_pLog->WriteLine(text);
    return 0;
}

// Keeps the matrix and the pixel ranges of the last full set-up; a changed saturation, colour
// space or line width needs IndividualSetupForScan.
int CCalcCSC::IndividualQuickSetupForScan() {
    if (g_LogLevel > 2 && m_bConvert) LogMatrix(m_Used[static_cast<size_t>(m_Space)]);
    return 0;
}

void CCalcCSC::SetupParallel(int count) {
    // Without parts no worker object is made, and ProcessNormal_16 then converts the whole line on
    // the calling thread.
    if (count < 1) return;
    if (!m_pParallel) m_pParallel = std::make_unique<CParallel>();
    m_pParallel->Setup([](void* self, int part) { static_cast<CCalcCSC*>(self)->ConvertPart(part); }, this, "VAD.CSC",
                       count, m_pErrorLog);
    m_bParallelSetup = true;
}

bool CCalcCSC::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

// m_Space is used as an index, so this may run only while m_bConvert is set; ProcessNormal_16
// checks that before either way of getting here.
void CCalcCSC::Convert16(const uint16_t* in, uint16_t* out, size_t pixels) const {
    const auto& m = m_Used[static_cast<size_t>(m_Space)];
    switch (m_CalcMode) {
    case 1: kernels::Csc16SSE2(in, out, pixels, m); break;
    case 2: kernels::Csc16SSE41Best(in, out, pixels, m); break;
    default: kernels::Csc16Normal(in, out, pixels, m); break;
    }
}

// Runs once per part. The parts' pixel ranges do not overlap, so they write to the same output
// line without a lock.
void CCalcCSC::ConvertPart(int part) {
    const unsigned char* line = m_pLine.load();
    if (!line || !m_pBufOut || part < 0 || part >= static_cast<int>(m_BeginPixel.size())) return;
    const int begin = m_BeginPixel[static_cast<size_t>(part)], end = m_EndPixel[static_cast<size_t>(part)];
    // A line with fewer pixels than parts has a step of 0, which leaves all parts but the last
    // empty.
    if (end <= begin) return;
    const auto* in = reinterpret_cast<const uint16_t*>(line) + 3 * static_cast<size_t>(begin);
    auto* out = reinterpret_cast<uint16_t*>(m_pBufOut->pData) + 3 * static_cast<size_t>(begin);
    Convert16(in, out, static_cast<size_t>(end - begin));
}

bool CCalcCSC::ProcessNormal_16(unsigned char* data, bool&) {
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0) return false;
    // The shortest of input line, output buffer and pixel data (three 2-byte samples per pixel)
    // limits the work, so neither buffer is overrun.
    const size_t bytes = std::min({Bytes(m_ImParsInput.bytesPerLine), Bytes(m_pBufOut->lBufferSize),
                                   static_cast<size_t>(std::max(m_ImParsInput.actualPixelsPerLine, 0)) * 6});
    if (!m_bConvert) {
        std::memcpy(m_pBufOut->pData, data, bytes);
        return false;
    }
    const size_t pixels = bytes / 6;
    // The part ranges cover the full line width. If the buffer holds less, say 5400 bytes for 1000
    // pixels, only 900 pixels fit and the parts would run past its end, so this thread converts
    // the shorter length.
    if (pixels < static_cast<size_t>(std::max(m_ImParsInput.actualPixelsPerLine, 0)) || !m_bRunsParallel ||
        !m_pParallel) {
        Convert16(reinterpret_cast<const uint16_t*>(data), reinterpret_cast<uint16_t*>(m_pBufOut->pData), pixels);
        return false;
    }
    // The line must be set before the workers start, as ConvertPart reads it from here and does
    // nothing on null.
    m_pLine.exchange(data);
    // A worker that did not run leaves its part to this thread.
    if (!m_pParallel->RunAll())
        Convert16(reinterpret_cast<const uint16_t*>(data), reinterpret_cast<uint16_t*>(m_pBufOut->pData), pixels);
    m_pLine.exchange(nullptr);
    return false;
}

// Follows the 16-bit path with 3 bytes per pixel, but always converts the whole line on the
// calling thread.
bool CCalcCSC::ProcessNormal_8(unsigned char* data, bool&) {
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0) return false;
    const size_t bytes = std::min({Bytes(m_ImParsInput.bytesPerLine), Bytes(m_pBufOut->lBufferSize),
                                   static_cast<size_t>(std::max(m_ImParsInput.actualPixelsPerLine, 0)) * 3});
    if (!m_bConvert) {
        std::memcpy(m_pBufOut->pData, data, bytes);
        return false;
    }
    kernels::Csc8Normal(data, m_pBufOut->pData, bytes / 3, m_Used[static_cast<size_t>(m_Space)]);
    return false;
}

// 8-bit lines in the vector modes are converted by the plain form, so the
// output line is always written.
bool CCalcCSC::ProcessSSE2_8(unsigned char* data, bool& produce) { return ProcessNormal_8(data, produce); }

}  // namespace pipral::stages
