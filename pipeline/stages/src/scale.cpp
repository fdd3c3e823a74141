// Resampling from the scanned to the requested resolution, up or down in
// both directions at once.
#include <cmath>
#include <cstring>

#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

CCalcScale::CCalcScale(CLog* log, int calcType) : CCalculation(log) { m_Type = calcType; }

std::string CCalcScale::StateLabel() { return std::string("CCalcScale(") + ConvertCalcToString(m_Type) + "):"; }

void CCalcScale::IndividualSetBitModes() {
    m_CalcMode = 0;
    ChooseUsualVariant();
}

void CCalcScale::IndividualInit(bool) { IndividualSetBitModes(); }

// Brings the sums, kept lines and counters back to the start of a scan without changing any size.
// The m_AccClear flags tell the kernel that the sums are 0, so they must be set together with the
// filling.
void CCalcScale::Clear() {
    for (auto& a : m_Acc) std::fill(a.begin(), a.end(), 0u);
    m_AccClear[0] = m_AccClear[1] = true;
    for (auto& l : m_Line) std::fill(l.begin(), l.end(), 0);
    m_Halver.Clear();
    m_InLines = m_OutLines = 0;
    m_Cur = 0;
    m_OutLimit = INT32_MAX;
}

// Splits the scaling into whole blocks and a remaining factor. Scaling up uses steps of 1 and only
// interpolates; scaling down first sums blocks of m_xStep by m_yStep samples and then interpolates
// between the sums. Resolutions of 0 or less, and up in one direction with down in the other,
// return 9730.
int CCalcScale::IndividualSetupForScan(CLineMask*) {
    const CImPar& in = m_ImParsInput;
    const int rx = in.requested_dpi_x, ry = in.requested_dpi_y;
    if (in.dpi_x <= 0 || in.dpi_y <= 0 || rx <= 0 || ry <= 0) return 9730;
    // Compares the two ratios by cross products in 64 bits, which avoids both rounding and
    // overflow. The result only decides about the log.
    if (static_cast<int64_t>(ry) * in.dpi_x != static_cast<int64_t>(rx) * in.dpi_y && g_LogLevel > 2) {
        m_pLog->WriteLine("Scaling different for x and y direction:");
        m_pLog->WriteLine("  m_ImParsInput.dpi_x          : " + std::to_string(in.dpi_x));
        m_pLog->WriteLine("  m_ImParsInput.requested_dpi_x: " + std::to_string(rx));
        m_pLog->WriteLine("  m_ImParsInput.dpi_y          : " + std::to_string(in.dpi_y));
        m_pLog->WriteLine("  m_ImParsInput.requested_dpi_y: " + std::to_string(ry));
        m_pLog->WriteLine("  m_ImParsInput.dpi_x / m_ImParsInput.requested_dpi_x: " +
                          std::to_string(static_cast<double>(in.dpi_x) / rx));
        m_pLog->WriteLine("  m_ImParsInput.dpi_y / m_ImParsInput.requested_dpi_y: " +
                          std::to_string(static_cast<double>(in.dpi_y) / ry));
    }
    m_ImParsOutput.dpi_x = rx;
    m_ImParsOutput.dpi_y = ry;
    if ((rx > in.dpi_x && ry < in.dpi_y) || (rx < in.dpi_x && ry > in.dpi_y)) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("We do not support up/downscaling in one direction and down/upscaling in the other direction");
        return 9730;
    }
    const float c = static_cast<float>(rx) / static_cast<float>(in.dpi_x);
    // Equal resolutions in both directions count as scaling up, with both factors 1.
    m_bUp = rx > in.dpi_x || (rx == in.dpi_x && ry >= in.dpi_y);
    if (m_bUp) {
        m_xStep = m_yStep = 1;
        m_xFactor = c;
        m_yFactor = static_cast<float>(ry) / static_cast<float>(in.dpi_y);
    } else {
        // The step is the ratio rounded to the nearest whole number, and the factor is what
        // remains. From 600 to 250 the ratio is 2.4, the step 2 and the factor 2 * 250 / 600 =
        // 0.833; from 600 to 200 the step is 3 and the factor 1.
        m_xStep = std::max(static_cast<int>(1.0f / c + 0.5f), 1);
        m_xFactor = static_cast<float>(m_xStep) * c;
        const float g = static_cast<float>(ry) / static_cast<float>(in.dpi_y);
        m_yStep = std::max(static_cast<int>(1.0f / g + 0.5f), 1);
        m_yFactor = static_cast<float>(m_yStep) * g;
    }
    if (g_LogLevel > 2)
        m_pLog->WriteLine(std::string(" -- Scaling ") + (in.colorsPerPixel == 1 ? "Gray" : "Color") +
                          (m_bUp ? " ScaleUp" : " ScaleDown"));
    if (m_ImParsOutput.GetNrCam() < 1) Fail(__LINE__, "m_pPixelsPerCamera != NULL", "CalcScale");
    // Each camera is rounded by itself: 5000 pixels from 600 to 250 give 2083.3, so 2083.
    for (int cam = 0; cam < m_ImParsOutput.GetNrCam(); ++cam)
        m_ImParsOutput.SetPixelsPerCamera(
            cam, static_cast<int>(m_xFactor / m_xStep * in.GetPixelsPerCamera(cam) + 0.5f));
    const int P = std::max(in.colorsPerPixel, 1);
    // Exactly two to one in both directions, as from 600 to 300, needs no interpolation, and
    // m_Halver takes over. The general sums are then left empty.
    m_bHalve = !m_bUp && m_xStep == 2 && m_yStep == 2 && m_xFactor == 1.0f && m_yFactor == 1.0f && (P == 1 || P == 3);
    // The extra entry takes a partial block at the end: 5001 pixels in steps of 2 need 2501
    // entries, as ScaleDown counts them too.
    const size_t entries = static_cast<size_t>(std::max(in.actualPixelsPerLine, 0) / m_xStep + 1) * P;
    const size_t sampleBytes = m_bCalc16Bit ? 2 : 1;
    for (auto& a : m_Acc) a.assign(m_bHalve ? 0 : entries, 0);
    for (auto& l : m_Line) l.assign(m_bUp ? static_cast<size_t>(std::max(in.bytesPerLine, 0)) : 0, 0);
    if (m_bHalve)
        m_Halver.Setup(static_cast<size_t>(std::max(in.bytesPerLine, 0)) / sampleBytes, sampleBytes,
                       kernels::CLineHalver::BestForm(kernels::HostCalcMode()));
    // Has to follow the sizing, so that the flags and counters fit the new buffers.
    Clear();
    // The product is formed in 64 bits before the division: 1000 lines from 300 to 600 become
    // 2000. The height is changed here only when scaling up.
    if (in.dpi_y < ry) m_ImParsOutput.height = static_cast<int>(static_cast<int64_t>(ry) * in.height / in.dpi_y);
    return 0;
}

// Another scan with the same settings keeps steps, factors and buffers and starts over with empty
// ones.
int CCalcScale::IndividualQuickSetupForScan() {
    Clear();
    return 0;
}

// The split calls this method again, not the base, so that the end of the scan also passes through
// the part below that adds the owed lines.
void CCalcScale::Process(tBuffer* in) {
    // A line the last buffer carries may give several output lines: it comes
    // in as any other line, and only the end after it is marked last.
    if (ProcessCarriedLastApart(in ? *in : m_Buffer, [this](tBuffer* b) { Process(b); })) return;
    const tBuffer* q = in ? in : &m_Buffer;
    if (q->bLastBuffer && m_bUp && m_InLines > 0) {
        // Scaling up puts out the lines between two input lines with the
        // later one; the lines after the scan's last line (as many as the
        // scan owes: the requested over the scanned resolution times its
        // lines) come from that line once more, none beyond.
        const int64_t owed = static_cast<int64_t>(m_ImParsInput.requested_dpi_y) * m_InLines / m_ImParsInput.dpi_y;
        if (owed > m_OutLines) {
            m_OutLimit = static_cast<int32_t>(std::min<int64_t>(owed, INT32_MAX));
            tBuffer again = *q;
            // m_Cur was switched after the last line, so that line lies in the other slot. The
            // repeat copies it into the current slot, and the interpolation then runs between two
            // equal lines.
            again.pData = m_Line[1 - m_Cur].data();
            again.lBufferSize = again.lNrUsed = static_cast<int32_t>(m_Line[1 - m_Cur].size());
            // The copy must not carry the end mark, or the scan would end with this extra line and
            // again with the real end.
            again.bLastBuffer = false;
            again.ReturnVal = again.ErrVal = 0;  // the scan's result goes on with the end only
            CCalculation::Process(&again);
            m_OutLimit = INT32_MAX;
        }
    }
    CCalculation::Process(in);
}

bool CCalcScale::IndividualProcessor(unsigned char* data, bool again, bool& produce) {
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0) return false;  // end of the scan: no line
    m_bRepeat = again;  // a further output line of the same input line
    // Only the first call for a line copies it; further output lines come from the two kept lines.
    // Scaling down keeps sums instead and needs no copy.
    if (m_bUp && !m_bRepeat) std::memcpy(m_Line[m_Cur].data(), data, m_Line[m_Cur].size());
    return CallVariant(data, produce);
}

// Makes one output line from the previous and the current input line, and returns true as long as
// the current line still has another one to give.
template <typename T>
bool CCalcScale::ScaleUp(bool&) {
    // p is the position of the output line counted in input lines, and it lies between line b and
    // line b + 1, the current one. A position exactly on a line is counted to the pair before,
    // with the full weight of 16 on the current line. The first output line has p = 0 and b = -1,
    // so the empty previous line has no part in it.
    const float p = static_cast<float>(m_OutLines) / m_yFactor;
    int b = static_cast<int>(p);
    if (static_cast<float>(b) == p) --b;
    const int wc = static_cast<int>((p - static_cast<float>(b)) * 16);
    const int P = m_ImParsInput.colorsPerPixel;
    const int32_t capacity = m_pBufOut->lBufferSize;
    const size_t outSamples = std::min<size_t>(static_cast<size_t>(capacity), m_ImParsOutput.bytesPerLine) / sizeof(T);
    // The divisor 256 is the one ScaleDown uses, with both steps at 1.
    kernels::ScaleInterpolate<T, T>(reinterpret_cast<const T*>(m_Line[1 - m_Cur].data()),
                                    reinterpret_cast<const T*>(m_Line[m_Cur].data()), m_ImParsInput.actualPixelsPerLine,
                                    P, m_xFactor, std::clamp(wc, 0, 16), 256,
                                    std::span<T>(reinterpret_cast<T*>(m_pBufOut->pData), outSamples));
    ++m_OutLines;
    m_pBufOut->lNrUsed = m_ImParsOutput.bytesPerLine;
    if (static_cast<float>(b + 1) >= static_cast<float>(m_OutLines) / m_yFactor && m_OutLines < m_OutLimit) return true;
    m_Cur = 1 - m_Cur;
    return false;
}

// Adds the line to the sums of the current block and puts out a line only at the end of a block.
// Two sets of sums are kept, the block before and the current one, and output lines are
// interpolated between them.
template <typename T>
bool CCalcScale::ScaleDown(unsigned char* data, bool& produce) {
    const int P = m_ImParsInput.colorsPerPixel;
    const int entries = (m_ImParsInput.actualPixelsPerLine + m_xStep - 1) / m_xStep;
    const std::span<const T> line(reinterpret_cast<const T*>(data),
                                  static_cast<size_t>(m_ImParsInput.bytesPerLine) / sizeof(T));
    // A call without an output line must report this in both ways: no bytes used and produce
    // false.
    auto noLine = [&] {
        m_pBufOut->lNrUsed = 0;
        produce = false;
    };
    if (m_bHalve) {
        // Every output line comes from the current pair of lines alone (no
        // further line from the same sums): the first line is kept, the
        // second puts out the pair's means. A repeated call adds nothing.
        const size_t outSamples = std::min<size_t>(static_cast<size_t>(m_pBufOut->lBufferSize),
                                                   static_cast<size_t>(m_ImParsOutput.bytesPerLine)) / sizeof(T);
        const std::span<T> out(reinterpret_cast<T*>(m_pBufOut->pData), outSamples);
        // A result of 0 or less means that the pair is not complete yet.
        const int written = m_bRepeat ? 0 : m_Halver.Push<T>(line, m_ImParsInput.actualPixelsPerLine, P, out);
        if (written <= 0) {
            noLine();
            return false;
        }
        // output pixels beyond the line's blocks repeat the last block
        for (size_t o = static_cast<size_t>(written) * P; o + P <= out.size(); o += P)
            std::copy_n(out.data() + o - P, P, out.data() + o);
        ++m_OutLines;
        m_pBufOut->lNrUsed = m_ImParsOutput.bytesPerLine;
        return false;
    }
    // The finished block becomes the previous one, and the older sums are cleared to gather the
    // next block.
    auto swap = [&] {
        m_Cur = 1 - m_Cur;
        std::fill(m_Acc[m_Cur].begin(), m_Acc[m_Cur].end(), 0u);
        m_AccClear[m_Cur] = true;
    };
    const bool lastOfBlock = m_InLines % m_yStep == m_yStep - 1;
    if (!lastOfBlock ||
        static_cast<float>(m_OutLines) > static_cast<float>(m_InLines) * m_yFactor / static_cast<float>(m_yStep)) {
        if (!m_bRepeat) {
            kernels::ScaleAccumulate<T>(line, m_ImParsInput.actualPixelsPerLine, P, m_xStep, m_Acc[m_Cur],
                                        m_AccClear[m_Cur]);
            m_AccClear[m_Cur] = false;
        }
        noLine();
        if (lastOfBlock) swap();
        return false;
    }
    // Works as in ScaleUp, with blocks in place of input lines.
    const float p = static_cast<float>(m_OutLines) / m_yFactor;
    int b = static_cast<int>(p);
    if (static_cast<float>(b) == p) --b;
    const int wc = std::clamp(static_cast<int>((p - static_cast<float>(b)) * 16), 0, 16);
    // a further output line from the same sums follows, or the previous sums
    // are cleared for the next block
    const bool again = static_cast<float>(b + 1) >= static_cast<float>(m_OutLines + 1) / m_yFactor;
    const int32_t capacity = m_pBufOut->lBufferSize;
    const size_t outSamples = std::min<size_t>(static_cast<size_t>(capacity), m_ImParsOutput.bytesPerLine) / sizeof(T);
    const std::span<T> out(reinterpret_cast<T*>(m_pBufOut->pData), outSamples);
    // Each sum holds m_yStep * m_xStep samples, so the divisor takes the mean as well: 1024 for
    // blocks of 2 by 2.
    const uint32_t divisor = static_cast<uint32_t>(m_yStep * m_xStep * 256);
    // In a repeated call the line is already in the sums and must not be added twice, so only the
    // interpolation is run.
    if (m_bRepeat)
        kernels::ScaleInterpolate<uint32_t, T>(m_Acc[1 - m_Cur].data(), m_Acc[m_Cur].data(), entries, P, m_xFactor, wc,
                                               divisor, out);
    else  // the line's sums, the output and the clearing in one pass where it can
        kernels::ScaleAccumulateInterpolate<T>(line, m_ImParsInput.actualPixelsPerLine, P, m_xStep, m_Acc[m_Cur],
                                               m_Acc[1 - m_Cur], !again, entries, m_xFactor, wc, divisor, out);
    // Keeps the flags in step with the kernel, which has added to the current sums and, when no
    // further line follows, cleared the previous ones.
    if (!m_bRepeat) {
        m_AccClear[m_Cur] = false;
        if (!again) m_AccClear[1 - m_Cur] = true;
    }
    ++m_OutLines;
    m_pBufOut->lNrUsed = m_ImParsOutput.bytesPerLine;
    if (again) return true;
    if (m_bRepeat)
        swap();
    else
        m_Cur = 1 - m_Cur;  // the previous sums, cleared above, gather the next block
    return false;
}

bool CCalcScale::ProcessNormal_8(unsigned char* data, bool& produce) {
    const bool again = m_bUp ? ScaleUp<uint8_t>(produce) : ScaleDown<uint8_t>(data, produce);
    // Counted only when the line is finished, so during all calls for one line m_InLines is its
    // index from 0.
    if (!again) ++m_InLines;
    return again;
}

bool CCalcScale::ProcessNormal_16(unsigned char* data, bool& produce) {
    const bool again = m_bUp ? ScaleUp<uint16_t>(produce) : ScaleDown<uint16_t>(data, produce);
    if (!again) ++m_InLines;
    return again;
}

}  // namespace pipral::stages

namespace pipral::stages {

CCalcDownScale::CCalcDownScale(CLog* log) : CCalculation(log) { m_Type = eDWNS; }

void CCalcDownScale::IndividualSetBitModes() {
    m_CalcMode = 0;
    ChooseUsualVariant();
}

void CCalcDownScale::IndividualInit(bool) { IndividualSetBitModes(); }

// Reduces the number of lines only, and for color only. The block height is a whole-number
// quotient, so 600 to 250 gives 2; a requested resolution above the scanned one gives 0 and fails.
int CCalcDownScale::IndividualSetupForScan(CLineMask*) {
    if (m_ImParsInput.colorsPerPixel == 1)
        Fail(__LINE__, "CCalcDownScale currently only allowed for color scans", "CalcDownScale");
    m_ImParsOutput.dpi_y = m_ImParsInput.requested_dpi_y;
    m_Scale = m_ImParsInput.requested_dpi_y > 0 ? m_ImParsInput.dpi_y / m_ImParsInput.requested_dpi_y : 0;
    if (m_Scale == 0) Fail(__LINE__, "Error in CCalcDownScale::IndividualSetupForScan Scale = 0", "CalcDownScale");
    const size_t n = static_cast<size_t>(std::max(m_ImParsInput.actualPixelsPerLine, 0)) * m_ImParsInput.colorsPerPixel;
    // The sums only grow; the filling in the quick setup then clears them for the scan.
    for (auto& s : m_Sum)
        if (s.size() < n) s.resize(n);
    return IndividualQuickSetupForScan();
}

int CCalcDownScale::IndividualQuickSetupForScan() {
    m_Summed = m_OutLines = 0;
    for (auto& s : m_Sum) std::fill(s.begin(), s.end(), 0u);
    m_Cur = 0;
    return 0;
}

void CCalcDownScale::Process(tBuffer* in) {
    // as the scaling: the carried line first, then the end alone
    if (ProcessCarriedLastApart(in ? *in : m_Buffer, [this](tBuffer* b) { CCalculation::Process(b); })) return;
    CCalculation::Process(in);
}

bool CCalcDownScale::IndividualProcessor(unsigned char* data, bool again, bool& produce) {
    m_bRepeat = again;  // a call after a true result repeats the line
    // Down sets lNrUsed to 0 before it asks for the repeated call, so 0 means the end of the scan
    // only in a first call.
    if (!data || !m_pBufOut || (m_pBufOut->lNrUsed <= 0 && !m_bRepeat)) return false;  // end of the scan: no line
    return CallVariant(data, produce);
}

// Works in two kinds of call. The first call for a line adds it to the sums and returns true when
// a block of m_Scale lines is full; the repeated call then decides from the sums whether there is
// an output line.
template <typename T>
bool CCalcDownScale::Down(unsigned char* data, bool& produce) {
    const int s = m_Scale;
    const size_t n = static_cast<size_t>(std::max(m_ImParsOutput.actualPixelsPerLine, 0)) * 3;
    const size_t inSamples = static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)) / sizeof(T);
    const int32_t capacity = m_pBufOut->lBufferSize;
    // The loops index the line, the sums and the output by n alone, so all three are checked once
    // here.
    if (n > inSamples || n > m_Sum[0].size() || n * sizeof(T) > static_cast<size_t>(capacity))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", "CalcDownScale");
    m_pBufOut->lNrUsed = 0;
    if (!m_bRepeat) {
        const T* line = reinterpret_cast<const T*>(data);
        for (size_t k = 0; k < n; ++k) m_Sum[m_Cur][k] += line[k];
        ++m_Summed;
        produce = false;
        return m_Summed % s == 0;
    }
    // The first block gives no line, as there is no block before it to interpolate from: with
    // blocks of 2, m_Summed is 2 there and 1 > 2 is false.
    if (m_Summed - 1 > s) {
        int ry = m_ImParsInput.requested_dpi_y, dy = m_ImParsInput.dpi_y;
        float r, t;
        if (sizeof(T) == 1) {
            r = static_cast<float>(ry) * s / static_cast<float>(dy);
            t = static_cast<float>(m_Summed / s) * r;
        } else {
            if (ry % 2 == 1) {
                --ry;
                --dy;
            }
            r = static_cast<float>(ry) * s / static_cast<float>(dy);
            t = static_cast<float>(m_Summed) / static_cast<float>(s) * r;
        }
        const int target = static_cast<int>(t);
        const int at = static_cast<int>(static_cast<float>(m_OutLines) / r);
        if (m_OutLines < target && (m_Summed - 1) / s != at) {
            const float u = static_cast<float>(m_OutLines) / r - static_cast<float>(at);
            T* out = reinterpret_cast<T*>(m_pBufOut->pData);
            const uint32_t* prev = m_Sum[1 - m_Cur].data();
            const uint32_t* cur = m_Sum[m_Cur].data();
            // Blends the two block sums, takes the mean of the s lines and rounds. With prev 400,
            // cur 480, u = 0.25 and s = 2 this gives (300 + 120) / 2 = 210.
            for (size_t k = 0; k < n; ++k) {
                const float v = (static_cast<float>(prev[k]) * (1 - u) + static_cast<float>(cur[k]) * u) / static_cast<float>(s);
                out[k] = static_cast<T>(static_cast<int>(static_cast<double>(v) + 0.5));
            }
            m_pBufOut->lNrUsed = m_ImParsOutput.bytesPerLine;
            produce = true;
            ++m_OutLines;
            return m_OutLines < target;
        }
    }
    produce = false;
    m_Cur = 1 - m_Cur;
    std::fill(m_Sum[m_Cur].begin(), m_Sum[m_Cur].end(), 0u);
    return false;
}

bool CCalcDownScale::ProcessNormal_8(unsigned char* data, bool& produce) { return Down<uint8_t>(data, produce); }
bool CCalcDownScale::ProcessNormal_16(unsigned char* data, bool& produce) {
    if (m_Scale == 0) Fail(__LINE__, "Error in CCalcDownScale::ProcessNormal_16 Scale = 0", "CalcDownScale");
    return Down<uint16_t>(data, produce);
}

}  // namespace pipral::stages
