// Colour fringe correction: colour differences replaced by their median over
// the 2d + 1 lines around each pixel, output d lines late.
#include <atomic>
#include <cstring>

#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/cfc/cfc.h"
#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

namespace {
constexpr const char* kFile = "CalcCFC";
std::atomic<int> g_CfcNumber{0};
size_t Mod(int64_t a, int64_t m) { return static_cast<size_t>(((a % m) + m) % m); }
}  // namespace

CCalcCFC::CCalcCFC(CLog* log, int areaIndex, int nrAreas, CSharedMemory* memory)
    : CCalculation(log), m_AreaIndex(areaIndex), m_NrAreas(std::max(nrAreas, 1)), m_pMemory(memory) {
    m_Type = eCFC;
}

CCalcCFC::~CCalcCFC() {
    if (m_pLum && !(m_pMemory && m_pMemory->Contains(m_pLum))) DeleteNotSharedMemory(m_pMemory, &m_pLum);
}

void CCalcCFC::IndividualSetBitModes() {
    static const tVariant table[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16};
    ChooseVariant(table);
}

void CCalcCFC::ReadDepth(const char* label) {
    tFilterPars pars{};
    if (m_pScannerData) m_pScannerData->GetFilterPars(&pars);
    const int configured = pars.iCFCCorrectionDepth;
    m_Depth = std::clamp(configured, 0, kMaxDepth);
    m_R = 2 * m_Depth + 1;
    if (g_LogLevel > 2) m_pLog->WriteLine(std::string(label) + std::to_string(configured));
}

void CCalcCFC::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes) return;
    ReadDepth("iCFCCorrectionDepth set to: ");
    if (g_LogLevel > 2) m_pLog->WriteLine("Used CFC Correction Depth: " + std::to_string(m_Depth));
    if (m_MemoryMode == eZero || m_pLum) return;
    // The rings are made for the largest depth, so a later change of depth
    // always finds room. The colour differences, the median and the
    // luminance are kept for this instance's slice only; raw lines are kept
    // only when other slices pass through (more than one area), and then
    // d + 1 of them, for the delayed pass-through.
    const size_t pixels = static_cast<size_t>(std::max<int64_t>(MaxTotalPixels(), 0));
    m_LineBytes = pixels * 6;
    m_SlicePixels = m_NrAreas > 1 ? pixels / static_cast<size_t>(m_NrAreas) + 8 : pixels;
    m_Raw.assign(m_NrAreas > 1 ? static_cast<size_t>(kMaxDepth + 1) * m_LineBytes : 0, 0);
    m_Diff.assign(static_cast<size_t>(2 * kMaxDepth + 1) * m_SlicePixels * 2, 0);
    m_Median.assign(m_SlicePixels * 2, 0);
    m_LumBytes = static_cast<size_t>(kMaxDepth + 1) * m_SlicePixels * sizeof(int32_t);
    const std::string name = "CFC" + std::to_string(++g_CfcNumber);
    m_pLum = m_pMemory ? m_pMemory->GetMemory(m_LumBytes, name.c_str()) : new unsigned char[m_LumBytes];
}

void CCalcCFC::Notify(int notification) {
    if (notification == eMode) ReadDepth("iCFCCorrectionDepth set to: ");
}

int CCalcCFC::IndividualSetupForScan(CLineMask*) {
    for (int i = 0; i < m_ImParsInput.GetNrCam() && g_LogLevel > 2; ++i)
        m_pLog->WriteLine("  m_pNrActiveImagePixelsPerCam[" + std::to_string(i) + "] = " +
                          std::to_string(m_ImParsInput.GetPixelsPerCamera(i)));
    m_Counter = 0;
    if (g_LogLevel > 2) m_pLog->WriteLine("iCFCCorrectionDepth used: " + std::to_string(m_Depth));
    const int width = std::max(m_ImParsInput.actualPixelsPerLine, 0);
    auto edge = [&](int k) { return k >= m_NrAreas ? width : (width * k / m_NrAreas) / 4 * 4; };
    m_StartPixel = edge(m_AreaIndex);
    m_EndPixel = edge(m_AreaIndex + 1);
    if (m_MemoryMode != eZero && (static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)) > m_LineBytes ||
                                  static_cast<size_t>(m_EndPixel - m_StartPixel) > m_SlicePixels))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    m_ZeroLine.assign(static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)), 0);
    return IndividualQuickSetupForScan();
}

int CCalcCFC::IndividualQuickSetupForScan() {
    m_Counter = 0;
    // Every ring starts empty: no line of an earlier scan takes part.
    if (m_pLum) std::memset(m_pLum, 0, m_LumBytes);
    std::fill(m_Diff.begin(), m_Diff.end(), 0);
    std::fill(m_Raw.begin(), m_Raw.end(), 0);
    for (tKept& k : m_Kept) k.line = false;
    return 0;
}

void CCalcCFC::Process(tBuffer* in) {
    if (m_ImParsInput.colorsPerPixel == 1) Fail(__LINE__, "m_ImParsInput.colorsPerPixel == 1", kFile);
    tBuffer* q = in ? in : &m_Buffer;
    if (q->lNrUsed <= 0 && !q->bLastBuffer) {
        // no line: a result it reports still goes on
        if (q->ReturnVal || q->ErrVal) ProcessBuffer(in, false, false);
        return;
    }
    if (!m_pLum) {  // no rings (memory mode 2): the line passes unchanged
        ProcessBuffer(in, true, false);
        return;
    }
    // A line the last buffer carries comes in as any other line, then the end.
    if (ProcessCarriedLastApart(*q, [this](tBuffer* b) { Process(b); })) return;
    const int64_t n = m_Counter + 1;
    const size_t bytes = std::min<size_t>(static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)), m_LineBytes);
    const int32_t used = q->lNrUsed;
    if (used > 0 && static_cast<size_t>(used) < bytes)
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    // The new line is read where it is, while the buffer is processed; it is
    // never written to while it is the buffer's memory.
    if (!q->bLastBuffer) {
        m_Counter = n;
        m_pFreshBuffer = q;
        ProcessBuffer(in, m_Counter > m_Depth, false);
        m_pFreshBuffer = nullptr;
        return;
    }
    // End of the scan (no line with it): d more lines bring out the scan's
    // last lines, and the end itself goes on without a line. The caller's
    // buffer is left as it is. No new line comes into the rings during the d
    // lines: the colour differences of a line not refilled are the ones the
    // ring already holds.
    tBuffer zero = *q;
    zero.ReturnVal = zero.ErrVal = 0;  // the scan's result goes on with the end only
    zero.pData = m_ZeroLine.data();
    zero.lBufferSize = zero.lNrUsed = static_cast<int32_t>(m_ZeroLine.size());
    zero.bLastBuffer = false;
    // A closing line puts out a line only where a line of the scan is due
    // (a scan shorter than d has fewer lines to bring out).
    for (int k = 0; k < m_Depth && zero.lNrUsed > 0; ++k) {
        ++m_Counter;
        ProcessBuffer(&zero, m_Counter > m_Depth, false);
    }
    ProcessBuffer(in, true, false);
}

// Line n's other slices are kept for d lines. When the processor that
// brought the line can hand over the buffer's memory, the line is kept as it
// is and the processor gets a spare block instead: nothing is copied.
void CCalcCFC::Keep(int64_t n, const unsigned char* fresh, size_t inBytes, size_t startBytes, size_t endBytes) {
    tKept& k = m_Kept[Mod(n, m_Depth + 1)];
    k.line = false;
    tBuffer* q = m_pFreshBuffer;
    if (m_pInputOwner && q->lBufferSize > 0 &&
        static_cast<size_t>(q->lBufferSize) >= inBytes &&
        m_ImParsOutput.bytesPerLine == m_ImParsInput.bytesPerLine) {
        if (k.Fit(q->lBufferSize) && m_pInputOwner->ExchangeReadBlock(q, k.block, k.capacity)) {
            k.line = true;
            return;
        }
    }
    unsigned char* keep = m_Raw.data() + Mod(n, m_Depth + 1) * m_LineBytes;
    std::memcpy(keep, fresh, startBytes);
    std::memcpy(keep + endBytes, fresh + endBytes, inBytes - endBytes);
}

// The kept line, its slice already written into it, becomes the output: its
// memory goes to the next unit in exchange for the output buffer's, or it is
// copied where the next unit cannot take it.
void CCalcCFC::HandOut(tKept& kept, size_t lineBytes) {
    kept.line = false;
    if (!m_pNext || !m_pNext->ExchangeWriteBlock(m_pBufOut, kept.block, kept.capacity))
        std::memcpy(m_pBufOut->pData, kept.block, lineBytes);
}

void CCalcCFC::ReturnBlocks() {
    CCalculation::ReturnBlocks();
    for (tKept& k : m_Kept) {
        k.Return();
        k.line = false;
    }
}

bool CCalcCFC::IndividualProcessor(unsigned char*, bool, bool& produce) {
    // The line itself is taken from the input ring.
    return CallVariant(nullptr, produce);
}

template <typename T>
bool CCalcCFC::Correct() {
    const int64_t n = m_Counter;
    const int d = m_Depth, R = m_R;
    const size_t slice = m_SlicePixels;
    const int maxValue = sizeof(T) == 1 ? 255 : 65535;
    constexpr size_t kPixelBytes = 3 * sizeof(T);
    int32_t* lum = reinterpret_cast<int32_t*>(m_pLum);
    const size_t start = static_cast<size_t>(m_StartPixel), end = static_cast<size_t>(m_EndPixel);
    const int count = static_cast<int>(end - start);
    // The raw lines other slices pass through: d + 1 kept, line n - d goes
    // out after line n came in.
    const bool passThrough = m_NrAreas > 1;
    const size_t inBytes = std::min<size_t>(static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)), m_LineBytes);
    const size_t startBytes = std::min(start * kPixelBytes, inBytes);
    const size_t endBytes = std::min(end * kPixelBytes, inBytes);
    const unsigned char* fresh = m_pFreshBuffer ? m_pFreshBuffer->pData : nullptr;
    if (fresh) {
        const T* line = reinterpret_cast<const T*>(fresh);
        int32_t* diffOut = m_Diff.data() + Mod(n - d, R) * slice * 2;
        int32_t* lumOut = lum + Mod(n, d + 1) * slice;
        // The helpers refuse only null pointers and negative counts, which a
        // set-up stage never passes; a refusal writes nothing.
        if constexpr (sizeof(T) == 2) {
            static_cast<void>(CFC::ToOpponent16ByMode(line + 3 * start, diffOut, lumOut, count, m_CalcMode));
        } else {
            for (size_t x = start; x < end; ++x) {
                const size_t i = x - start;
                CFC::ToOpponentPixel(line[3 * x], line[3 * x + 1], line[3 * x + 2], diffOut[2 * i], diffOut[2 * i + 1],
                                     lumOut[i]);
            }
        }
        if (passThrough) Keep(n, fresh, inBytes, startBytes, endBytes);
    }
    if (!m_pBufOut || m_pBufOut->lNrUsed <= 0) return false;
    const size_t lineBytes = static_cast<size_t>(m_ImParsOutput.bytesPerLine);
    const int32_t capacity = m_pBufOut->lBufferSize;
    if (static_cast<size_t>(capacity) < lineBytes || end * kPixelBytes > lineBytes ||
        (passThrough && lineBytes > m_LineBytes))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    // A line kept whole gets its slice where it is and is handed on.
    tKept& due = m_Kept[Mod(n - d, d + 1)];
    tKept* whole = passThrough && due.line ? &due : nullptr;
    if (passThrough && !whole) {
        // Everything but this slice, which the inverse below writes.
        const unsigned char* kept = m_Raw.data() + Mod(n - d, d + 1) * m_LineBytes;
        const size_t sliceEnd = std::min(end * kPixelBytes, lineBytes);
        std::memcpy(m_pBufOut->pData, kept, std::min(start * kPixelBytes, lineBytes));
        std::memcpy(m_pBufOut->pData + sliceEnd, kept + sliceEnd, lineBytes - sliceEnd);
    }
    T* out = reinterpret_cast<T*>(whole ? whole->block : m_pBufOut->pData);
    const int32_t* lumIn = lum + Mod(n + 1, d + 1) * slice;
    const int32_t* rows[2 * kMaxDepth + 1];
    for (int k = 0; k < R; ++k) rows[k] = m_Diff.data() + static_cast<size_t>(k) * slice * 2;
    int32_t* median = m_Median.data();
    if constexpr (sizeof(T) == 2) {
        static_cast<void>(CFC::MedianFromOpponent16(rows, 0, R, lumIn, median, out + 3 * start, count, m_CalcMode));
    } else {
        static_cast<void>(CFC::MedianOfRows32(rows, 0, R, median, count, m_CalcMode));
        for (size_t x = start; x < end; ++x) {
            const size_t i = x - start;
            int32_t s0, s1, s2;
            CFC::FromOpponentPixel(lumIn[i], median[2 * i], median[2 * i + 1], maxValue, s0, s1, s2);
            out[3 * x] = static_cast<T>(s0);
            out[3 * x + 1] = static_cast<T>(s1);
            out[3 * x + 2] = static_cast<T>(s2);
        }
    }
    if (whole) HandOut(*whole, lineBytes);
    return false;
}

bool CCalcCFC::ProcessNormal_8(unsigned char*, bool&) { return m_pLum ? Correct<uint8_t>() : false; }
bool CCalcCFC::ProcessNormal_16(unsigned char*, bool&) { return m_pLum ? Correct<uint16_t>() : false; }

}  // namespace pipral::stages
