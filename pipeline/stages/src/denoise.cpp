// The 3 × 3 denoise filters on 16-bit lines; output one line late.
#include <cstring>

#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

CCalcDenoiseBase::CCalcDenoiseBase(CLog* log, CSharedMemory* memory, bool median, int pipe)
    : CCalculation(log), m_pMemory(memory), m_bMedian(median), m_Pipe(pipe) {
    m_Type = median ? eDNS2 : eDNS;
}

CCalcDenoiseBase::~CCalcDenoiseBase() {
    for (auto*& line : m_Ring)
        if (line && !(m_pMemory && m_pMemory->Contains(line))) DeleteNotSharedMemory(m_pMemory, &line);
}

void CCalcDenoiseBase::IndividualSetBitModes() {
    if ((m_bInput16Bit || m_bCalc16Bit) && !m_bOutput16Bit)
        Fail(__LINE__, "No downgrade 16/8 Bit done by " + Name(), m_bMedian ? "CalcDenoise2" : "CalcDenoise");
    static const tVariant table[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16};
    ChooseVariant(table);
}

void CCalcDenoiseBase::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes) return;
    const int64_t perPixel = m_bCalc16Bit ? 6 : 3;
    int64_t size = 0;
    if (m_MemoryMode == eRegular) {
        size = MaxTotalPixels() * perPixel;
    } else if (m_MemoryMode == eLight && m_pScannerData && m_pScannerData->GetMaxDpiY() > 0) {
        size = MaxTotalPixels() * perPixel / m_pScannerData->GetMaxDpiY() * m_pScannerData->GetRestrictedDpiX();
    }
    m_RingBytes = static_cast<size_t>(size > 0 ? size : 0);
    if (m_RingBytes > 0 && !m_Ring[0]) {
        for (int k = 0; k < 3; ++k) {
            char base[32];
            std::snprintf(base, sizeof base, m_bMedian ? "DNS2-Ring-%d" : "DNS-Ring-%d", k);
            const std::string name = StageBlockName(base, m_Type, m_Pipe);
            m_Ring[k] = m_pMemory ? m_pMemory->GetMemory(m_RingBytes, name.c_str()) : new unsigned char[m_RingBytes];
        }
    }
    if (m_bRunsParallel) SetupParallel(m_NrCameras);
}

void CCalcDenoiseBase::SetupParallel(int count) {
    if (count < 1)
        return;
    if (!m_pParallel)
        m_pParallel = std::make_unique<CParallel>();
    m_pParallel->Setup([](void* self, int camera) { static_cast<CCalcDenoiseBase*>(self)->FilterCamera(camera); }, this,
                       m_bMedian ? "VAD.DNS2" : "VAD.DNS", count, m_pErrorLog);
}

int CCalcDenoiseBase::IndividualSetupForScan(CLineMask*) {
    if (m_ImParsInput.outputType == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in DNS", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
    if (m_ImParsInput.outputType == eRealPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eRealPixels in DNS", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
    // A line longer than the ring's lines cannot be kept.
    if (m_Ring[0] && static_cast<size_t>(m_ImParsInput.bytesPerLine) > m_RingBytes)
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
    m_Counter = 0;
    for (auto* line : m_Ring)
        if (line) std::memset(line, 0, m_RingBytes);
    m_ZeroLine.assign(static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)), 0);
    return 0;
}

int CCalcDenoiseBase::IndividualQuickSetupForScan() {
    // The scan's first line is filtered against a zero line, as after a full
    // set-up, never against a line the previous scan left in the ring.
    m_Counter = 0;
    for (auto* line : m_Ring)
        if (line) std::memset(line, 0, m_RingBytes);
    return 0;
}

void CCalcDenoiseBase::Process(tBuffer* in) {
    tBuffer* q = in ? in : &m_Buffer;
    // A buffer without a line and without the end changes nothing: it takes
    // no ring slot, so it must not move the ring either.
    if (q->lNrUsed <= 0 && !q->bLastBuffer) {
        // no line: a result it reports still goes on
        if (q->ReturnVal || q->ErrVal) {
            m_InBytes = 0;
            ProcessBuffer(in, false, false);
        }
        return;
    }
    // A line the last buffer carries comes in as any other line, then the end.
    if (ProcessCarriedLastApart(*q, [this](tBuffer* b) { Process(b); })) return;
    ++m_Counter;
    const bool last = q->bLastBuffer;
    if (last) {
        // The scan's last line comes out with a zero line after it; the zero
        // line is the stage's own, the caller's buffer is left as it is. A
        // scan without lines has no line waiting: the end goes on alone.
        tBuffer zero = *q;
        zero.ReturnVal = zero.ErrVal = 0;  // the scan's result goes on with the end only
        zero.pData = m_ZeroLine.data();
        zero.lBufferSize = static_cast<int32_t>(m_ZeroLine.size());
        zero.lNrUsed = static_cast<int32_t>(m_ZeroLine.size());
        zero.bLastBuffer = false;
        m_InBytes = zero.lNrUsed;
        if (zero.lNrUsed > 0 && m_Counter > 1) ProcessBuffer(&zero, true, false);
        ++m_Counter;
    }
    m_InBytes = q->lNrUsed;
    ProcessBuffer(in, m_Counter > 1 || last, false);
}

bool CCalcDenoiseBase::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

void CCalcDenoiseBase::FilterCamera(int camera) {
    const int P = m_ImParsInput.colorsPerPixel;
    const size_t first = static_cast<size_t>(m_FirstPixel[camera]) * P;
    const long pixels = static_cast<long>(m_LastPixel[camera]) - m_FirstPixel[camera] + 1;
    if (pixels <= 0) return;
    const size_t count = static_cast<size_t>(pixels) * P;
    const size_t limit = std::min<size_t>(m_RingBytes, static_cast<size_t>(m_pBufOut->lBufferSize)) / 2;
    if (first + count > limit) return;
    const int64_t b = m_Counter;
    const kernels::tDenoiseLines l{reinterpret_cast<const uint16_t*>(m_Ring[(b + 1) % 3]),
                                   reinterpret_cast<const uint16_t*>(m_Ring[(b + 2) % 3]),
                                   reinterpret_cast<const uint16_t*>(m_Ring[b % 3]),
                                   reinterpret_cast<uint16_t*>(m_pBufOut->pData)};
    const bool vector = m_CalcMode >= eCalcSSE41 && kernels::HostCalcMode() >= eCalcSSE41;
    if (m_bMedian)
        vector ? kernels::MedianZoneBest(l, first, count, P) : kernels::MedianZoneNormal(l, first, count, P);
    else
        vector ? kernels::DenoiseZoneSSE41(l, first, count, P) : kernels::DenoiseZoneNormal(l, first, count, P);
}

bool CCalcDenoiseBase::ProcessNormal_16(unsigned char* data, bool&) {
    if (!data || !m_Ring[0] || m_InBytes <= 0) return false;
    if (m_InBytes < m_ImParsInput.bytesPerLine)
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
    const size_t bytes = std::min<size_t>(static_cast<size_t>(m_ImParsInput.bytesPerLine), m_RingBytes);
    std::memcpy(m_Ring[m_Counter % 3], data, bytes);
    if (m_pBufOut && m_pBufOut->lNrUsed > 0 &&
        !RunCameras(m_pParallel.get(), static_cast<int>(m_FirstPixel.size()), [this](int i) { FilterCamera(i); }))
        Fail(__LINE__, "A worker of " + Name() + " failed", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
    return false;
}

bool CCalcDenoiseBase::ProcessNormal_8(unsigned char*, bool&) {
    Fail(__LINE__, Name() + "::ProcessNormal_8 is not yet implemented", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
}
bool CCalcDenoiseBase::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, Name() + "::ProcessSSE2_8 is not yet implemented", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
}
bool CCalcDenoiseBase::ProcessSSE2_16(unsigned char*, bool&) {
    Fail(__LINE__, Name() + "::ProcessSSE2_16 is not yet implemented", m_bMedian ? "CalcDenoise2" : "CalcDenoise");
}

}  // namespace pipral::stages
