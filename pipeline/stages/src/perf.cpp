#include "pipeline/stages/perf.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "data/im_par.h"
#include "data/scanner_data.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/buffers/buffer.h"

CCalcPerf::CCalcPerf(CLog* log, int nrPixels) : CCalculation(log), m_NrPixels(nrPixels) { m_Type = ePERF; }

void CCalcPerf::LogState() {
    if (g_LogLevel > 0)
        m_pLog->WriteLine("CCalcPerf:");
}

void CCalcPerf::IndividualSetBitModes() {
    static const tVariant all[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                    &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessSSE2_16,
                                    &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessSSE2_16};
    ChooseVariant(all);
}

void CCalcPerf::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (!onlyBitModes)
        m_NrActiveImagePixelsPerCam.assign(static_cast<size_t>(m_NrCameras > 0 ? m_NrCameras : 0), 0);
}

int CCalcPerf::IndividualSetupForScan(pipral::CLineMask*) {
    for (size_t i = 0; i < m_NrActiveImagePixelsPerCam.size(); ++i) {
        const int c = static_cast<int>(i);
        m_NrActiveImagePixelsPerCam[i] =
            m_ImParsInput.perCameraLayout && c < m_ImParsInput.GetNrCam() ? m_ImParsInput.GetPixelsPerCamera(c) : 0;
        if (g_LogLevel > 2)
            m_pLog->WriteLine("  m_pNrActiveImagePixelsPerCam[" + std::to_string(i) +
                              "] = " + std::to_string(m_NrActiveImagePixelsPerCam[i]));
    }
    if (g_LogLevel > 2)
        m_pLog->WriteLine("  m_NrPixels: " + std::to_string(m_NrPixels));
    m_LineCount = 0;
    return 0;
}

int CCalcPerf::IndividualQuickSetupForScan() {
    m_LineCount = 0;
    return 0;
}

bool CCalcPerf::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    CallVariant(data, produce);
    return false;
}

// The 16-byte groups wrap at the last whole group of the line, and only the
// part of the output that exists is written: no byte outside the line or the
// output buffer is touched. A line without an output buffer to take it would
// be lost: that ends the scan with an error.
// (The line count is kept by the base for every line.)
bool CCalcPerf::DoCalc(unsigned char* line, bool&) {
    const int64_t bytes = m_ImParsInput.bytesPerLine;
    if (!line || bytes <= 0)
        return false;
    int64_t i = 0;
    try {
        if (!m_pBufOut)
            throw std::logic_error("no output buffer for the line");
        tBufferCopy(m_pBufOut, 0, line, bytes, m_pLog);
        const int64_t out = m_pBufOut->lBufferSize;
        const int64_t span = std::min(bytes, out) - 16;  // last start of a whole group
        float acc = 0.f;
        for (; i + 8 < m_NrPixels; ++i) {
            acc += 1.0f;
            if (span < 0)
                continue;
            const int64_t off = i % (span + 1);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + off));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_pBufOut->pData + off), _mm_add_epi32(v, v));
        }
        m_accumulator = acc;
    } catch (...) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("m_LineCount: " + std::to_string(m_LineCount) + ", i: " + std::to_string(i));
        Fail(__LINE__, "Error in CCalcPerf::DoCalc", "CalcPerf");
    }
    return false;
}
