// Colour line delay: the three colour rows of every camera brought into
// register from a ring of the camera's last lines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/calc/image_shape.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

namespace {
// Stores each incoming line per camera and builds the output from lines stored earlier, blending
// fractions of a line in 32nds. Full initialisation allocates the room once; the scan set-up calls
// Notify to turn the scanner's delays into a window length L, then derives the weights and checks
// them against that room. Process counts lines and decides whether a buffer yields output, and the
// chosen variant stores the line, blends if there is an output line and calls Advance. Eight-bit
// lines use c.pos, 16-bit lines go through c.planes, optionally on workers.
constexpr const char* kFile = "CalcLineDelay";
// Divides rounding up, so that a scale taken from it is never too small: 1200 over 600 gives 2,
// and 1000 over 600 gives 2 as well. A divisor of zero or less gives 1, which leaves the scaled
// value as it was.
int CeilRatio(int a, int b) { return b > 0 ? (a + b - 1) / b : 1; }
}  // namespace

CCalcLineDelay::CCalcLineDelay(CLog* log) : CCalculation(log) {
    m_Type = eLD;
    m_bRunsParallel = ReadPipralIniFile("PARALLEL", "PARALLEL_LD", 0, false) == 1;
    LogRunsParallel();
}

void CCalcLineDelay::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcLineDelay", kFile);
    // The entries alternate between 8 and 16 bits. The 16-bit one is the same in every pair
    // because the calculation mode reaches the kernels later, as an argument of c.planes.Push; the
    // 8-bit vector entry tests the processor again before it blends.
    static const tVariant table[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessNormal_16};
    ChooseVariant(table);
}

void CCalcLineDelay::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes) return;
    auto* data = dynamic_cast<CScannerData*>(m_pScannerData);
    if (m_Cameras.empty() && m_NrCameras > 0) {
        m_Cameras.resize(static_cast<size_t>(m_NrCameras));
        const int optical = m_pScannerData->GetOpticalResolution(), maxY = m_pScannerData->GetMaxDpiY();
        for (int i = 0; i < m_NrCameras; ++i) {
            tCamera& c = m_Cameras[i];
            int maxDelay = 0;
            if (data) data->GetMaxLineDelay(i, &maxDelay);
            // A longest delay of 20 lines gives a capacity of 25; with an optical resolution of
            // 600 and 1200 in y the delays get doubled, so 50 lines are kept. The scan set-up
            // compares the window L with this number.
            c.capacity = maxDelay + 5;
            if (optical < maxY) c.capacity *= CeilRatio(maxY, optical);
            c.lineBytes = static_cast<size_t>(data ? data->GetMaxNrPixels(i) : 0) * 6;
            // The colours' rings of 16-bit lines hold at most as many
            // samples; each plane may start up to a cache line later.
            const size_t lines = static_cast<size_t>(std::max(c.capacity, 0));
            c.block.assign(lines * c.lineBytes + (lines > 0 ? 3 * lines * 64 + 64 : 0), 0);
        }
    }
    if (m_bRunsParallel) SetupParallel(m_NrCameras);
    Notify(eMode);
}

void CCalcLineDelay::SetupParallel(int count) {
    if (count < 1)
        return;
    if (!m_pParallel)
        m_pParallel = std::make_unique<CParallel>();
    m_pParallel->Setup([](void* self, int camera) { static_cast<CCalcLineDelay*>(self)->ProcessOneCamera_16(camera); },
                       this, "VAD.LD", count, m_pErrorLog);
}

// Recomputes the delays and window of every camera from the scanner data. It reads m_bHigherMode,
// so a caller sets that flag first. Weights derived earlier no longer match afterwards, which is
// why the scan set-up calls this before LineDelayWeights.
void CCalcLineDelay::Notify(int notification) {
    if (notification != eMode || !m_pScannerData) return;
    m_OpticalResolution = m_pScannerData->GetOpticalResolution();
    m_OpticalResolutionY = m_pScannerData->GetMaxDpiY();
    auto* data = dynamic_cast<CScannerData*>(m_pScannerData);
    m_DelayScale = m_bHigherMode ? 2
                   : m_OpticalResolution > 0 && m_OpticalResolution < m_OpticalResolutionY
                       ? CeilRatio(m_OpticalResolutionY, m_OpticalResolution)
                       : 1;
    for (size_t j = 0; j < m_Cameras.size(); ++j) {
        tCamera& c = m_Cameras[j];
        int hi = 0, lo = 1000;
        for (int col = 0; col < 3; ++col) {
            int d = 0;
            if (data) data->GetLineDelay(static_cast<int>(j), col, &d);
            d *= m_DelayScale;
            c.delay[col] = d;
            hi = std::max(hi, d);
            lo = std::min(lo, d);
        }
        // The spread of the delays plus one slot for the current line and one for the older line
        // of a blend: delays of 0, 8 and 16 give L = 18. They are scaled before this, so a scale
        // of 2 gives 34.
        c.L = hi - lo + 2;
        if (g_LogLevel > 2)
            m_pLog->WriteLine("Maximum line delay difference (iCamNr = " + std::to_string(j) + ") = " + std::to_string(c.L));
        c.pos = 0;
    }
}

int CCalcLineDelay::IndividualSetupForScan(CLineMask*) {
    if (m_ImParsInput.colorsPerPixel != 3) Fail(__LINE__, "Line delay not for gray tone images", kFile);
    if (m_ImParsInput.multiExposuresPerLine > 1)
        Fail(__LINE__, "CCalcLineDelay does not support more than 1 exposure per line", kFile);
    const int Y = m_ImParsInput.dpi_y;
    auto values = [&] {
        m_pLog->WriteLine("Optical resolution  : " + std::to_string(m_OpticalResolution));
        m_pLog->WriteLine("Optical resolution Y: " + std::to_string(m_OpticalResolutionY));
        m_pLog->WriteLine("m_ImParsInput.dpi_y : " + std::to_string(Y));
    };
    // Higher mode is taken only if both resolutions are below the scan's y resolution: with 600
    // and 1200 a scan at 2400 uses it, one at 1200 does not. Notify runs in each case because a
    // former scan may have left the delays at another scale.
    if (m_OpticalResolution >= Y) {
        m_bHigherMode = false;
        Notify(eMode);
        if (g_LogLevel > 2 && m_OpticalResolutionY < Y) {
            values();
            m_pLog->WriteLine("Too high transport resolution for Line Delay calculation, but we can not switch to higher mode in y-direction");
        }
    } else if (m_OpticalResolutionY < Y) {
        if (g_LogLevel > 2) {
            values();
            m_pLog->WriteLine("Too high transport resolution for Line Delay calculation, we must switch to higher mode in y-direction");
        }
        m_bHigherMode = true;
        Notify(eMode);
    } else {
        m_bHigherMode = false;
        Notify(eMode);
    }
    // The flag is dropped at once so that a later Notify starts from normal mode; the scale it
    // caused lives on in m_DelayScale, which the weights below still need.
    m_bHigherMode = false;
    m_LineCounter = 0;
    m_MaxCurrentDelay = 0;
    for (size_t j = 0; j < m_Cameras.size(); ++j) {
        tCamera& c = m_Cameras[j];
        // The delays were multiplied into lines of a finer grid: the scan's
        // lines are counted against that grid, so a camera row as far away
        // as before is as many scan lines late (the window added that many).
        c.weights = kernels::LineDelayWeights(c.delay, std::max(m_OpticalResolution, 1) * std::max(m_DelayScale, 1), Y);
        m_MaxCurrentDelay = std::max(m_MaxCurrentDelay, c.weights.maxWhole);
        if (j == 0 && g_LogLevel > 2)
            for (int col = 0; col < 3; ++col)
                m_pLog->WriteLine("\tLine delay (0, " + std::to_string(col) + ") = " + std::to_string(c.weights.c[col].delay) +
                                  (col == 1 ? " (green is never interpolated)" : "") + ", WeightingFactor: " +
                                  std::to_string(c.weights.c[col].weight) + ", OneMinusWeightingFactor: " +
                                  std::to_string(32 - c.weights.c[col].weight));
        c.pos = 0;
        c.pixels = CamPixels(m_ImParsInput, static_cast<int>(j));
        // The ring must hold the newer and the older line of every colour:
        // a whole delay of L - 1 or more, or a ring longer than the lines
        // allocated, would index outside it.
        bool fits = c.L >= 1 ? c.L <= c.capacity : true;
        // With L = 10 the limit is 8: Process8 then reads slots pos + 2 and pos + 1. A delay of 9
        // would take the line just stored as the older one, and 10 would make t - 1 negative at
        // pos = 0.
        if (c.L >= 1)
            for (int col = 0; col < 3; ++col) fits = fits && static_cast<int>(c.weights.c[col].delay) <= c.L - 2;
        if (c.L >= 1) fits = fits && static_cast<size_t>(std::max(c.pixels, 0)) * 6 <= c.lineBytes;
        int whole[3], weight[3];
        for (int col = 0; col < 3; ++col) {
            whole[col] = static_cast<int>(c.weights.c[col].delay);
            weight[col] = c.weights.c[col].weight;
        }
        if (fits && c.L >= 1 && m_bCalc16Bit) fits = c.planes.Setup(std::max(c.pixels, 0), whole, weight, c.block);
        if (!fits) {
            if (g_LogLevel > 0) m_pLog->WriteLine("Line delay values are too high! (iCamNr = " + std::to_string(j) + ")");
            Fail(__LINE__, "Line delay values are too high!", kFile);
        }
        std::fill(c.block.begin(), c.block.end(), 0);
    }
    if (m_ImParsInput.outputType == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in LD", kFile);
    // The first m_MaxCurrentDelay + 1 lines only fill the rings (a blended
    // colour needs the line after its whole delay): the output is that much
    // shorter.
    if (m_ImParsOutput.height > 0) m_ImParsOutput.height -= m_MaxCurrentDelay + 1;
    m_Rewind = 0;
    m_LineCountAll = 0;
    return 0;
}

// Relies on a full set-up before it: delays, weights, pixel counts and m_MaxCurrentDelay are taken
// over unchanged.
int CCalcLineDelay::IndividualQuickSetupForScan() {
    m_LineCounter = 0;
    // Every ring starts empty, as after a full set-up: no line of an earlier
    // scan is left in a slot.
    for (auto& c : m_Cameras) {
        c.pos = 0;
        c.planes.Rewind();
        std::fill(c.block.begin(), c.block.end(), 0);
    }
    m_Rewind = 0;
    m_LineCountAll = 0;
    return 0;
}

void CCalcLineDelay::Process(tBuffer* in) {
    // A line the last buffer carries comes in as any other line: it gives an
    // output line only once the rings hold the delayed lines (the end would
    // otherwise blend slots this scan never filled); then the end alone.
    if (ProcessCarriedLastApart(in ? *in : m_Buffer, [this](tBuffer* b) { Process(b); })) return;
    try {
        const tBuffer* q = in ? in : &m_Buffer;
        m_Rewind = q->NrLineDelayLinesRewind;
        // After a rewind output pauses again while lines are stored: a rewind of 3 at a largest
        // delay of 8 sets the counter to 5, the lines counted 5 to 8 are only stored, and the one
        // after them gives output. The slot positions are not touched.
        if (m_Rewind > 0) {
            m_LineCounter = m_MaxCurrentDelay - m_Rewind;
            if (g_LogLevel > 2)
                m_pLog->WriteLine("---- ResetLineDelayBarrelRam (LD): " + std::to_string(m_Rewind) +
                                  ", Backing Up Nr Lines, m_LineCount : " + std::to_string(m_LineCounter) +
                                  ", m_MaxCurrentDelay: " + std::to_string(m_MaxCurrentDelay) +
                                  ", m_LineCountAll: " + std::to_string(m_LineCountAll));
            m_Rewind = 0;
        }
        m_InBytes = q->lNrUsed;
        // A buffer without a line and without the end fills no slot: it is
        // not counted among the lines, it passes on only what it reports.
        if (q->lNrUsed <= 0 && !q->bLastBuffer) {
            ProcessBuffer(in, false, false);
            return;
        }
        // With m_MaxCurrentDelay = 4 and no rewind, the lines counted 0 to 4 are stored without
        // output and the sixth is the first to give one, so 100 lines give the 95 that the set-up
        // announced.
        ProcessBuffer(in, m_LineCounter > m_MaxCurrentDelay || q->bLastBuffer, false);
        ++m_LineCounter;
        ++m_LineCountAll;
    } catch (...) {
        if (g_LogLevel > 0) m_pLog->WriteLine(" Caught ERROR in CCalcLineDelay::Process");
        Fail(__LINE__, "Caught ERROR in CCalcLineDelay::Process", kFile);
    }
}

bool CCalcLineDelay::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

// Called once per stored line, after all cameras are done, so that the rings move on together. The
// wrap at L keeps pos within 0 to L - 1. c.planes.Push is not handed this position.
void CCalcLineDelay::Advance() {
    for (auto& c : m_Cameras)
        if (c.L >= 1 && ++c.pos >= c.L) c.pos = 0;
}

bool CCalcLineDelay::Process8(unsigned char* data, bool vector) {
    if (!data || m_InBytes <= 0) return false;
    size_t total = 0;
    for (const auto& c : m_Cameras) total += static_cast<size_t>(c.pixels) * 3;
    const int32_t capacity = m_pBufOut ? m_pBufOut->lBufferSize : 0;
    if (static_cast<size_t>(m_InBytes) < total || (m_pBufOut && static_cast<size_t>(capacity) < total))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    const bool out = m_pBufOut && m_pBufOut->lNrUsed > 0;
    size_t x = 0;
    for (auto& c : m_Cameras) {
        const size_t bytes = static_cast<size_t>(c.pixels) * 3;
        if (c.L < 1) {
            if (out) std::memcpy(m_pBufOut->pData + x, data + x, bytes);
        } else {
            // Stored before the blend, because a colour with delay 0 reads its newer line from
            // this very slot.
            std::memcpy(c.Line(c.pos), data + x, bytes);
            if (out) {
                const uint8_t* newer[3];
                const uint8_t* older[3];
                int w[3];
                for (int col = 0; col < 3; ++col) {
                    // Adding L keeps the index from going negative. With L = 10, pos = 2 and a
                    // delay of 5, t is 7: slot 7 was written five lines ago and slot 6 one line
                    // earlier. A delay of 0 gives t = 12, hence slots 2 and 1.
                    const int t = c.pos + c.L - static_cast<int>(c.weights.c[col].delay);
                    newer[col] = c.Line(t % c.L);
                    older[col] = c.Line((t - 1) % c.L);
                    w[col] = c.weights.c[col].weight;
                }
                if (vector && kernels::HostCalcMode() >= eCalcSSE2)
                    kernels::LineDelayBlend8SSE2(newer, older, w, m_pBufOut->pData + x, c.pixels);
                else
                    kernels::LineDelayBlend8Normal(newer, older, w, m_pBufOut->pData + x, c.pixels);
            }
        }
        x += bytes;
    }
    Advance();
    return false;
}

bool CCalcLineDelay::ProcessNormal_8(unsigned char* data, bool&) { return Process8(data, false); }
bool CCalcLineDelay::ProcessSSE2_8(unsigned char* data, bool&) { return Process8(data, true); }

// May run on several workers at once: it reads the shared m_pCurrentLine and m_pBufOut and changes
// only its own camera's rings and its own stretch of the output line. Input and output use the
// same offset because this stage does not change the length of a line.
void CCalcLineDelay::ProcessOneCamera_16(int camera) {
    tCamera& c = m_Cameras[camera];
    const size_t first = static_cast<size_t>(m_FirstByte[camera]);
    const size_t bytes = static_cast<size_t>(c.pixels) * 6;
    const bool out = m_pBufOut && m_pBufOut->lNrUsed > 0;
    if (c.L < 1) {
        if (out) std::memcpy(m_pBufOut->pData + first, m_pCurrentLine + first, bytes);
        return;
    }
    const size_t samples = 3 * static_cast<size_t>(c.pixels);
    const std::span<const uint16_t> in(reinterpret_cast<const uint16_t*>(m_pCurrentLine + first), samples);
    std::span<uint16_t> o;
    if (out) o = {reinterpret_cast<uint16_t*>(m_pBufOut->pData + first), samples};
    if (!c.planes.Push(in, o, static_cast<eCalcMode>(m_CalcMode)))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
}

bool CCalcLineDelay::ProcessNormal_16(unsigned char* data, bool&) {
    if (!data || m_InBytes <= 0) return false;
    size_t total = 0;
    for (const auto& c : m_Cameras) total += static_cast<size_t>(c.pixels) * 6;
    const int32_t capacity = m_pBufOut ? m_pBufOut->lBufferSize : 0;
    if (static_cast<size_t>(m_InBytes) < total || (m_pBufOut && static_cast<size_t>(capacity) < total))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kFile);
    // Must be set before the cameras run, since they take the line from this member and not from
    // an argument.
    m_pCurrentLine = data;
    if (!RunCameras(m_pParallel.get(), static_cast<int>(m_Cameras.size()), [this](int i) { ProcessOneCamera_16(i); }))
        Fail(__LINE__, "A worker of CCalcLineDelay failed", kFile);
    Advance();
    return false;
}

}  // namespace pipral::stages
