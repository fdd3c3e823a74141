// The line gain/offset family's common part: patch areas and image ranges
// from the line mask, reference values from the scanner data, patch means,
// the dither noise tables and the per-camera workers; and the variant that
// only passes the image pixels on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/gain_offset.h"
#include "pipeline/stages/kernels.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

namespace {
// The colour table holds whole triplets: 167 * 3 = 501 entries, the first multiple of three that
// covers the 500 samples of the gray table.
constexpr int kNoiseSamples = 500;
constexpr int kColourTriplets = 167;

// The source shares ownership of the engine, so the engine lives as long as the source does, and a
// state written through another shared pointer takes effect at the next draw. The modulo limits a
// draw to 0..32767.
tRandomSource EngineSource(const std::shared_ptr<std::minstd_rand>& engine) {
    return [engine] { return static_cast<int>((*engine)() % 32768u); };
}
}  // namespace

// A diagnostic setting fixes the dither's seed, so that two scans of the same
// page can be compared byte for byte; without it every stage draws its own.
static int DitherSeed() { return ReadPipralIniFile("EXTRAS", "DITHER_SEED", -1, false); }

// A seed of zero or more gives a repeatable engine, which m_SeededEngine shares with the returned
// source; that pointer being set is what marks the dither as seeded elsewhere. With a negative
// seed it stays null and the engine starts from random_device. Seeds 0 and 1 give the same
// sequence, because minstd_rand replaces a zero state by 1.
tRandomSource CCalcLineGainOffset::DefaultRandom() {
    const int seed = DitherSeed();
    m_SeededEngine.reset();
    if (seed >= 0) {
        m_SeededEngine = std::make_shared<std::minstd_rand>(static_cast<std::minstd_rand::result_type>(seed));
        m_EngineAfterTables = *m_SeededEngine;
        return EngineSource(m_SeededEngine);
    }
    return EngineSource(std::make_shared<std::minstd_rand>(std::random_device{}()));
}

// Five bytes starting 0a ff with maxBytes 2 give "0a, ff ... (5 bytes)". Null data prints no
// bytes, but a size above zero is still reported.
std::string BoundedHexDump(const unsigned char* data, size_t size, size_t maxBytes) {
    std::string text;
    const size_t shown = data ? std::min(size, maxBytes) : 0;
    char hex[4];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", data[i]);
        if (i)
            text += ", ";
        text += hex;
    }
    if (shown < size)
        text += " ... (" + std::to_string(size) + " bytes)";
    return text;
}

// Uses the stream's default format of six significant digits, so 1234567 becomes 1.23457e+06; the
// text is for reading, not for restoring the value.
std::string StreamNumber(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// Both bounds are inclusive, and from > to gives an empty string.
std::string JoinNumbers(const double* values, int from, int to, const char* sep) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        if (i > from)
            text += sep;
        text += StreamNumber(values[i]);
    }
    return text;
}

// NaN is caught first because clamp would let it through and converting it to an integer is
// undefined. The cast cuts off the fraction (2.7 gives 2), so callers that want the nearest value
// round before the call.
int16_t CCalcLineGainOffset::Sat16(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// The random source must be in place before CreateNoiseSamples, which draws from it. m_NrPatches
// and m_LastPatch start at -1, so loops over the patches do nothing until a variant sets them.
CCalcLineGainOffset::CCalcLineGainOffset(CLog* log, tRandomSource random)
    : CCalculation(log) {
    m_Random = random ? std::move(random) : DefaultRandom();
    m_Type = eLGO;
    CreateNoiseSamples(64);
    m_bLogBWPatches = ReadPipralIniFile("EXTRAS", "LOG_BW_PATCHES", 0, false) == 1 && g_LogLevel > 0;
    m_LastPatch = -1;
    m_NrPatches = -1;
    m_Start_extra = m_Stop_extra = 0;
    m_bRunsParallel = ReadPipralIniFile("PARALLEL", "PARALLEL_LGO", 1, false) == 1;
    LogRunsParallel();
}

CCalcLineGainOffset::~CCalcLineGainOffset() {
    m_pParallel.reset();  // the workers read this object
    if (m_LocalLog.is_open())
        m_LocalLog.Close();
}

// The mask keeps whatever an injected source returns within 0..32767, the range by which
// CreateNoiseSamples scales.
int CCalcLineGainOffset::Random() { return m_Random() & 0x7FFF; }

// An injected source is not rewound between scans, since m_SeededEngine is cleared; an empty one
// falls back to DefaultRandom. The tables are drawn again with the amplitude in use, so that they
// belong to the new source.
void CCalcLineGainOffset::SetRandomSource(tRandomSource random) {
    m_SeededEngine.reset();
    m_Random = random ? std::move(random) : DefaultRandom();
    CreateNoiseSamples(m_NoiseAmplitude);
}

// Draws the colour triplets first, then a gray sample and an index in turn; with a fixed seed,
// changing this order changes the tables. The amplitude must be even because A / 2 is an integer
// division.
void CCalcLineGainOffset::CreateNoiseSamples(int A) {
    if (A % 2 != 0)
        Fail(__LINE__, "Invalid amplitude value in CreateNoiseSamples", "CalcLineGainOffset");
    m_NoiseAmplitude = A;
    auto sample = [&] {
        // For A = 64 a draw of 0 gives -32, and 32767 gives 64 - 32 = 32, which the minimum below
        // lowers to 31, so samples lie in -32..31.
        const int v = static_cast<int>(Random() * static_cast<double>(A) / 32767.0 - A / 2);
        return static_cast<int16_t>(std::min(v, A / 2 - 1));
    };
    m_NoiseSamplesColorScan.assign(kColourTriplets * 3, 0);
    for (int i = 0; i < kColourTriplets; ++i) {
        const int16_t s = sample();
        // The three colours of a triplet get the same noise value, so that the dither does not
        // tint a pixel.
        for (int k = 0; k < 3; ++k) m_NoiseSamplesColorScan[static_cast<size_t>(i) * 3 + k] = s;
    }
    m_NoiseSamplesGrayScan.assign(kNoiseSamples, 0);
    // The extra last slot is no table entry: StartLine writes the start value of the current line
    // there.
    m_RandomIndices.assign(kNoiseSamples + 1, 0);
    for (int i = 0; i < kNoiseSamples; ++i) {
        m_NoiseSamplesGrayScan[i] = sample();
        // Rounds down to a multiple of three, so that an index points at the start of a colour
        // triplet: 488 becomes 486. The largest index is 489, from which eight samples end at 496,
        // inside both tables.
        m_RandomIndices[i] = (Random() % 490) / 3 * 3;
    }
    // The cycles are derived from the tables and the indices, so they have to be rebuilt whenever
    // either changes.
    kernels::MakeDitherCycle(m_NoiseSamplesGrayScan.data(), m_RandomIndices.data(), m_GrayScanCycle);
    kernels::MakeDitherCycle(m_NoiseSamplesColorScan.data(), m_RandomIndices.data(), m_ColorScanCycle);
    // With a fixed seed every scan draws its line starts as the first one did.
    if (m_SeededEngine)
        m_EngineAfterTables = *m_SeededEngine;
    if (m_bLogMatlabData)
        LogMatlabNoise();
}

// Written as Matlab assignments, whose indices start at one; hence the i + 1.
void CCalcLineGainOffset::LogMatlabNoise() {
    std::string t;
    for (int i = 0; i < kNoiseSamples; ++i)
        t += "m_NoiseSamplesColorScan(" + std::to_string(i + 1) + ")= " + std::to_string(m_NoiseSamplesColorScan[i]) + ";\n";
    for (int i = 0; i < kNoiseSamples; ++i)
        t += "m_NoiseSamplesGrayScan(" + std::to_string(i + 1) + ")=" + std::to_string(m_NoiseSamplesGrayScan[i]) + ";\n";
    for (int i = 0; i < kNoiseSamples; ++i)
        t += "m_RandomIndices(" + std::to_string(i + 1) + ")=" + std::to_string(m_RandomIndices[i]) + ";\n";
    m_pLog->WriteRaw(t);
}

void CCalcLineGainOffset::IndividualSetBitModes() {
    // Three pairs of an 8 bit and a 16 bit method; the third pair repeats the SSE2 one, as there
    // is no separate version for it.
    static const tVariant table[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessSSE2_16,
                                      &CCalculation::ProcessSSE2_8,   &CCalculation::ProcessSSE2_16};
    ChooseVariant(table);
    // AreaAverage picks its sample width by this flag, so it has to follow the input depth each
    // time the bit modes change.
    m_bAverage16 = m_bInput16Bit;
}

// With onlyBitModes set the tables and their contents stay as they are. Otherwise everything is
// sized by cameras and patches, so m_NrPatches must be set before; the reference values are
// cleared here and then filled by the Notify call at the end.
void CCalcLineGainOffset::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes)
        return;
    const int n = m_NrCameras;
    // The factor tables hold eight cameras.
    if (n > kMaxCameras)
        Fail(__LINE__, "More than 8 cameras are not supported by the line gain/offset", m_File);
    const size_t cams = static_cast<size_t>(std::max(n, 0));
    const size_t patches = static_cast<size_t>(std::max(m_NrPatches, 0));
    m_pRefValues.assign(cams * patches * 4, 0.0);
    m_pMeasValues.assign(cams * patches, tMeasValues{});
    m_pNrPixels.assign(cams, 0);
    m_pStartIdxAbs.assign(cams, 0);
    // An end of -1 with start 0 and no pixels is an empty range, which the processing loops skip
    // until SetupAreas fills it in.
    m_pEndIdxAbs.assign(cams, -1);
    m_pFirstMaskedPixel.assign(cams, -1);
    if (m_pCamPixOffset.size() != cams)
        m_pCamPixOffset.assign(cams, 0);
    if (m_bRunsParallel)
        SetupParallel(n);
    Notify(eDummyPatchRef);
}

// Reloads the dummy patch references for each camera, patch and colour slot, and sets the slow
// values to -1, as ResetSlowValues does, because they were measured under the former state. Other
// notifications, or a call without scanner data or cameras, change nothing.
void CCalcLineGainOffset::Notify(int notification) {
    if ((notification != eMode && notification != eDummyPatchRef) || !m_pScannerData || m_NrCameras <= 0)
        return;
    for (int i = 0; i < m_NrCameras; ++i)
        for (int k = 0; k <= m_LastPatch && k < m_NrPatches; ++k) {
            const int area = GetAreaType(k);
            for (int c = 0; c < 4; ++c) {
                m_pRefValues[Idx(i, k) * 4 + c] = m_pScannerData->GetDummyPatchRef(i, static_cast<eAreaType>(area), c);
                m_pMeasValues[Idx(i, k)].SlowValue[c] = -1;
            }
        }
}

// The tables have four colour slots: 0 to 2 for a colour scan and slot 3 for a gray one. Loops
// from m_FirstColour to m_LastColour thus serve both.
void CCalcLineGainOffset::ColourRange() {
    if (Colours() == 3) {
        m_FirstColour = 0;
        m_LastColour = 2;
    } else {
        m_FirstColour = m_LastColour = 3;
    }
}

// With fill set, the patch areas, image ranges and output offsets are taken anew from the mask,
// which must then not be null. Without it these stay from an earlier call, and only the filter
// parameters, margins, dither and line state are renewed.
int CCalcLineGainOffset::SetupAreas(CLineMask* mask, bool fill) {
    // A scan set up in full (a new window) starts its dither where the first
    // scan did, as one set up quickly does.
    RestartSeededDither();
    // Contrary to its name, true means that the full report of a garbage line is still to come;
    // LogGarbageLine clears it after writing one.
    m_bErrorLogged = true;
    if (m_pScannerData)
        m_pScannerData->GetFilterPars(&m_FilterPars);
    m_bIgnoreSomeBlackPixels = m_FilterPars.bIgnoreSomeBlackPixels;
    if (m_bIgnoreSomeBlackPixels) {
        // At an optical resolution of 285 the margins cut from a patch are half as wide in pixels:
        // 4 and 2 instead of 8 and 4.
        const bool low = m_pScannerData && m_pScannerData->GetOpticalResolution() == 285;
        m_Start_extra = low ? 4 : 8;
        m_Stop_extra = low ? 2 : 4;
    } else {
        m_Start_extra = m_Stop_extra = 0;
    }
    if (g_LogLevel > 2)
        m_pLog->WriteLine("m_bIgnoreSomeBlackPixels: " + std::to_string(m_bIgnoreSomeBlackPixels ? 1 : 0) +
                          "  m_Start_extra: " + std::to_string(m_Start_extra) + "  m_Stop_extra: " +
                          std::to_string(m_Stop_extra));
    if (fill) {
        if (!mask)
            Fail(__LINE__, "No line mask for the line gain/offset areas", m_File);
        // Starts at -1 so that the first camera begins at pixel 0.
        int previousEnd = -1;
        for (int i = 0; i < m_NrCameras; ++i) {
            if (m_ImParsInput.outputType == eTotalPixels)
                Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in LGO", m_File);
            for (int k = 0; k <= m_LastPatch && k < m_NrPatches; ++k) {
                tMeasValues& m = m_pMeasValues[Idx(i, k)];
                const int area = GetAreaType(k);
                mask->GetAreaAbs(i, static_cast<eAreaType>(area), &m.NrPixels, &m.IdxStart, &m.IdxEnd);
                if (g_LogLevel > 2)
                    m_pLog->WriteLine(std::string("  GetAreaAbs(") + ConvertToAreaString(area) +
                                      "), iCamNr: " + std::to_string(i) + ", NrPixels: " + std::to_string(m.NrPixels) +
                                      ", IdxStart: " + std::to_string(m.IdxStart) + ", IdxEnd: " + std::to_string(m.IdxEnd));
            }
            if (m_ImParsInput.outputType == eRealPixels) {
                // The cameras lie back to back in the line: camera i starts
                // after the last pixel of camera i - 1.
                m_pNrPixels[i] = i < m_ImParsInput.GetNrCam() ? m_ImParsInput.GetPixelsPerCamera(i) : 0;
                // Cameras of 100, 0 and 50 pixels get the ranges 0..99, 100..99 (empty) and
                // 100..149.
                m_pStartIdxAbs[i] = previousEnd + 1;
                m_pEndIdxAbs[i] = m_pStartIdxAbs[i] + m_pNrPixels[i] - 1;
                previousEnd = m_pNrPixels[i] > 0 ? m_pEndIdxAbs[i] : previousEnd;
            } else {
                mask->GetAreaAbs(i, eIM, &m_pNrPixels[i], &m_pStartIdxAbs[i], &m_pEndIdxAbs[i]);
            }
            m_pFirstMaskedPixel[i] = mask->GetFirstMaskedPixel(i, eIM);
            m_ImParsOutput.SetPixelsPerCamera(i, m_pNrPixels[i]);
            if (g_LogLevel > 2) {
                m_pLog->WriteLine("  GetAreaAbs(IM), iCamNr: " + std::to_string(i) + ", NrPixels: " +
                                  std::to_string(m_pNrPixels[i]) + ", StartIdxAbs: " + std::to_string(m_pStartIdxAbs[i]) +
                                  ", EndIdxAbs: " + std::to_string(m_pEndIdxAbs[i]));
                m_pLog->WriteLine("    m_pFirstPixelIdx[" + std::to_string(i) + "]: " + std::to_string(m_pFirstMaskedPixel[i]));
            }
        }
    }
    m_LineCounter = 0;
    m_FactorScale = 64.0;
    m_pCurrentNoise = Colours() == 3 ? &m_NoiseSamplesColorScan : &m_NoiseSamplesGrayScan;
    ColourRange();
    if (fill)
        for (int i = 0; i < m_NrCameras; ++i) {
            // Output positions are packed without gaps and can differ from the input positions in
            // m_pStartIdxAbs. Counts of 100, 0 and 50 give the offsets 0, 100 and 100.
            m_pCamPixOffset[i] = i == 0 ? 0 : m_pCamPixOffset[i - 1] + m_pNrPixels[i - 1];
            if (g_LogLevel > 2)
                m_pLog->WriteLine("m_pCamPixOffset[" + std::to_string(i) + "]: " + std::to_string(m_pCamPixOffset[i]));
        }
    return 0;
}

// Assigns the saved state to the engine itself instead of replacing the pointer, because the
// source in m_Random holds the same engine. Without a fixed seed nothing happens.
void CCalcLineGainOffset::RestartSeededDither() {
    if (m_SeededEngine)
        *m_SeededEngine = m_EngineAfterTables;
}

// Resets only what belongs to one scan; areas, offsets and margins are kept, so a full setup must
// have come before.
int CCalcLineGainOffset::IndividualQuickSetupForScan() {
    RestartSeededDither();
    m_bErrorLogged = true;
    m_LineCounter = 0;
    ColourRange();
    return 0;
}

// Covers at most the first three patches and only the colour slots in use, so ColourRange must
// have run for the current mode.
void CCalcLineGainOffset::ResetSlowValues() {
    for (int i = 0; i < m_NrCameras; ++i)
        for (int k = 0; k < std::min(3, m_NrPatches); ++k)
            for (int c = m_FirstColour; c <= m_LastColour; ++c) m_pMeasValues[Idx(i, k)].SlowValue[c] = -1;
}

void CCalcLineGainOffset::Process(tBuffer* in) {
    // A line the last buffer carries is corrected as any other line (the
    // end's codes would read as a line flagged before): the line, then the
    // end alone.
    if (ProcessCarriedLastApart(in ? *in : m_Buffer, [this](tBuffer* b) { Process(b); })) return;
    // Stored before the base class runs, because the bounds check in IndividualProcessor and the
    // choice of workers in RunAllCameras need the length of this line. The counter goes up only
    // afterwards, so the first line of a scan is processed with m_LineCounter at 0.
    m_InBytes = (in ? in : &m_Buffer)->lNrUsed;
    const bool line = m_InBytes > 0;
    CCalculation::Process(in);
    // A buffer that only carries a result or the end is no line of the scan:
    // counting it would move the first-line work (border curve positions,
    // the K-plates' first lines) past the scan's first line.
    if (line)
        ++m_LineCounter;
}

bool CCalcLineGainOffset::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    // Nothing to measure in the scan's closing buffer without a line.
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0)
        return false;
    // Every index the stage reads must lie inside the line it was given.
    const int64_t sampleBytes = m_bInput16Bit ? 2 : 1;
    // Stays -1 if no area has pixels; the check below then asks for zero bytes and passes.
    int64_t highest = -1;
    for (int i = 0; i < m_NrCameras; ++i) {
        if (m_pNrPixels[i] > 0)
            highest = std::max<int64_t>(highest, m_pEndIdxAbs[i]);
        for (int k = 0; k <= m_LastPatch && k < m_NrPatches; ++k)
            if (m_pMeasValues[Idx(i, k)].NrPixels > 0)
                highest = std::max<int64_t>(highest, m_pMeasValues[Idx(i, k)].IdxEnd);
    }
    // The end indices are inclusive. A highest index of 999 with three colours of 16 bits needs
    // 1000 * 3 * 2 = 6000 bytes, which must fit both the configured line length and the bytes
    // received.
    if ((highest + 1) * Colours() * sampleBytes > std::min(m_ImParsInput.bytesPerLine, m_InBytes))
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", m_File);
    return CallVariant(data, produce);
}

bool CCalcLineGainOffset::ProcessNormal_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcLineGainOffset::ProcessNormal_8 is not yet implemented", "CalcLineGainOffset");
}
bool CCalcLineGainOffset::ProcessNormal_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcLineGainOffset::ProcessNormal_16 is not yet implemented", "CalcLineGainOffset");
}
bool CCalcLineGainOffset::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcLineGainOffset::ProcessSSE2_8 is not yet implemented", "CalcLineGainOffset");
}

// Either depth gives a mean on the 8 bit scale, so callers need not know the input depth.
double CCalcLineGainOffset::AreaAverage(int camera, int colourOffset, int patch, const unsigned char* line,
                                        bool ignoreExtras) const {
    return m_bAverage16 ? AreaAverage16(camera, colourOffset, patch, line, ignoreExtras)
                        : AreaAverage8(camera, colourOffset, patch, line, ignoreExtras);
}

namespace {
// Sums the pixels from `from` up to but not including `to`, which is why the divisor is NrPixels -
// 1: an area 10..19 of 10 pixels sums 10..18 and divides by 9. NrPixels must therefore agree with
// the two indices.
template <typename T>
double Mean(const CCalcLineGainOffset::tMeasValues& m, int colourOffset, int colours, const T* line, bool ignore,
            unsigned startExtra, unsigned stopExtra) {
    int from = m.IdxStart, to = m.IdxEnd, divisor = m.NrPixels - 1;
    // An area 10..49 of 40 pixels with margins 8 and 4 sums 18..44, which is 27 pixels, and the
    // divisor is 39 - 12 = 27.
    if (ignore) {
        from += static_cast<int>(startExtra);
        to -= static_cast<int>(stopExtra);
        divisor -= static_cast<int>(startExtra + stopExtra);
    }
    // An empty area, or one that the margins use up, gives 0.0, which a caller cannot tell from a
    // truly black patch.
    if (m.NrPixels <= 0 || from >= to || divisor <= 0 || from < 0)
        return 0.0;
    double sum = 0;
    for (int p = from; p < to; ++p) sum += line[colourOffset + static_cast<ptrdiff_t>(p) * colours];
    return sum / divisor;
}
}  // namespace

double CCalcLineGainOffset::AreaAverage8(int camera, int colourOffset, int patch, const unsigned char* line,
                                         bool ignoreExtras) const {
    return Mean(m_pMeasValues[Idx(camera, patch)], colourOffset, Colours(), line, ignoreExtras, m_Start_extra,
                m_Stop_extra);
}

double CCalcLineGainOffset::AreaAverage16(int camera, int colourOffset, int patch, const unsigned char* line,
                                          bool ignoreExtras) const {
    // The factor 1/256 brings 16 bit samples to the 8 bit scale: a mean of 25600 becomes 100.
    return Mean(m_pMeasValues[Idx(camera, patch)], colourOffset, Colours(), reinterpret_cast<const uint16_t*>(line),
                ignoreExtras, m_Start_extra, m_Stop_extra) *
           (1.0 / 256.0);
}

// Has to run for each line before the cameras are processed: it draws one dither start, again a
// multiple of three, that all cameras of the line share. Only the pointer to the line is kept, so
// the data must stay valid until the cameras are done.
void CCalcLineGainOffset::StartLine(const unsigned char* line) {
    m_RandomIndices[kNoiseSamples] = (Random() % 65535) * 3;
    m_pCurrentLine = line;
}

// Table and cycle must belong together, so the cycle is chosen by the address of the table; a
// table that is neither of the two gets none. The pointers lead into this object and do not
// survive a new CreateNoiseSamples.
kernels::tDither CCalcLineGainOffset::Dither() const {
    kernels::tDither d;
    d.table = (m_pCurrentNoise ? *m_pCurrentNoise : m_NoiseSamplesGrayScan).data();
    d.indices = m_RandomIndices.data();
    d.start = m_RandomIndices[kNoiseSamples];
    d.cycle = d.table == m_NoiseSamplesColorScan.data() ? &m_ColorScanCycle
              : d.table == m_NoiseSamplesGrayScan.data() ? &m_GrayScanCycle
                                                          : nullptr;
    return d;
}

// Start and length count samples, not pixels: start pixel 100 and 50 pixels in three colours give
// first = 300 and n = 150.
kernels::tCameraSamples CCalcLineGainOffset::CameraSamples(int camera) const {
    kernels::tCameraSamples s;
    const int colours = Colours();
    s.line = m_pCurrentLine;
    s.is16Bit = m_bInput16Bit;
    s.colours = colours;
    s.first = static_cast<size_t>(std::max(m_pStartIdxAbs[camera], 0)) * colours;
    s.n = m_pNrPixels[camera] > 0 ? static_cast<size_t>(m_pNrPixels[camera]) * colours : 0;
    return s;
}

// Treats the output as 16 bit samples, so it fits only variants that write that depth.
uint16_t* CCalcLineGainOffset::CameraOutput(int camera) const {
    return reinterpret_cast<uint16_t*>(m_pBufOut->pData) + static_cast<size_t>(m_pCamPixOffset[camera]) * Colours();
}

// Both the configured mode and the processor must allow it.
bool CCalcLineGainOffset::UseSSE2() const {
    return m_CalcMode >= eCalcSSE2 && kernels::HostCalcMode() >= eCalcSSE2;
}

// The object passes itself as a plain pointer, so it must outlive the workers; the destructor
// stops them first for that reason. A repeated call keeps the pool and sets it up again.
void CCalcLineGainOffset::StartParallel(const char* threadName) {
    if (m_NrCameras < 1)
        return;
    if (!m_pParallel)
        m_pParallel = std::make_unique<CParallel>();
    m_pParallel->Setup([](void* self, int camera) { static_cast<CCalcLineGainOffset*>(self)->ProcessCamera(camera); },
                       this, threadName, m_NrCameras, m_pErrorLog);
}

void CCalcLineGainOffset::RunAllCameras(const char* file) {
    // Workers are used only if each camera's share of the line reaches the minimum: 60000 bytes
    // over four cameras count as 15000. The maximum with 1 avoids a division by zero without
    // cameras.
    CParallel* workers =
        m_InBytes / std::max(m_NrCameras, 1) >= m_ParallelMinimumBytes ? m_pParallel.get() : nullptr;
    if (!RunCameras(workers, m_NrCameras, [this](int i) { ProcessCamera(i); }))
        Fail(__LINE__, "A worker of the line gain/offset failed", file);
}

// The input line is dumped only for the first garbage line after a setup; later ones get a short
// note, which keeps the log small if a whole scan is bad.
void CCalcLineGainOffset::LogGarbageLine(int camera, const std::string& condition, const std::string& assumption) {
    if (g_LogLevel <= 0)
        return;
    m_pLog->WriteLine("m_LineCounter of garbage buffer: " + std::to_string(m_LineCounter) + " (iCamNr: " +
                      std::to_string(camera) + ")");
    if (m_bErrorLogged) {
        m_pLog->WriteLine("Logging of this error buffer only done once !");
        m_pLog->WriteLine(condition);
        m_pLog->WriteLine("Input line: " + BoundedHexDump(m_pCurrentLine, static_cast<size_t>(std::max(m_InBytes, 0))));
        m_pLog->WriteLine(assumption);
        m_bErrorLogged = false;
    } else {
        m_pLog->WriteLine("Garbage buffer again (iCamNr: " + std::to_string(camera) + ")");
    }
}

// ------------------------------------------------------------------ Dummy
CCalcLGO_Dummy::CCalcLGO_Dummy(CLog* log, tRandomSource random) : CCalcLineGainOffset(log, std::move(random)) {
    // IndividualInit sizes the patch tables by this number, and GetAreaType must handle each patch
    // below it.
    m_NrPatches = 3;
    m_File = "CalcLGO_Dummy";
}

int CCalcLGO_Dummy::GetAreaType(int patch) {
    switch (patch) {
    case 0: return eDB_R;
    case 1: return eDW_R;
    case 2: return eDW_L;
    default: Fail(__LINE__, "Unhandled patch", "CalcLGO_Dummy");
    }
}

// Always fills the areas, so a null mask ends in a failure here.
int CCalcLGO_Dummy::IndividualSetupForScan(CLineMask* mask) {
    if (m_pScannerData)
        m_pScannerData->GetFilterPars(&m_FilterPars);
    return SetupAreas(mask, true);
}

// Copies each camera's pixels to its packed place in the output. Equal depths are copied as bytes,
// 8 bit input is widened for 16 bit output, and the opposite direction is refused. Positions count
// samples, hence the factor 2 in the 16 bit copy.
bool CCalcLGO_Dummy::ProcessSSE2_16(unsigned char* data, bool&) {
    if (m_bInput16Bit && !m_bOutput16Bit)
        Fail(__LINE__, "No downgrade 16 to 8 bit done by CCalcLGO_Dummy", "CalcLGO_Dummy");
    m_pCurrentLine = data;
    const int colours = Colours();
    for (int i = 0; i < m_NrCameras; ++i) {
        if (m_pNrPixels[i] <= 0)
            continue;
        const kernels::tCameraSamples s = CameraSamples(i);
        const size_t at = static_cast<size_t>(m_pCamPixOffset[i]) * colours;
        if (m_bInput16Bit) {
            std::memcpy(m_pBufOut->pData + at * 2, data + s.first * 2, s.n * 2);
        } else if (!m_bOutput16Bit) {
            std::memcpy(m_pBufOut->pData + at, data + s.first, s.n);
        } else {
            uint16_t* out = reinterpret_cast<uint16_t*>(m_pBufOut->pData) + at;
            // Multiplying by 256 is the inverse of the scaling in AreaAverage16; 255 becomes
            // 65280, which still fits 16 bits.
            for (size_t k = 0; k < s.n; ++k) out[k] = static_cast<uint16_t>(data[s.first + k] * 256);
        }
    }
    ++m_LineCounter;
    return false;
}

// With B as the slow value of patch 0 times 64, this is the offset o for which (B - o) * F / 16384
// gives B again, so the gain leaves black where it is. F = 16384 gives 0; F = 32768 with a slow
// value of 10 gives 0.5 * 640 = 320. Sat16 catches the infinity or NaN that a zero factor leads
// to.
int16_t CCalcLineGainOffset::BlackKeepingOffset(double F, int camera, int colour) const {
    return Sat16(std::round((1.0 - 16384.0 / F) * (m_pMeasValues[Idx(camera, 0)].SlowValue[colour] * 64.0)));
}

// Corrects one camera with a gain that moves from the left factor (slots 0 to 3) to the right one
// (slots 4 to 7) until the position, a fraction of the camera's real pixels, reaches breakPoint.
// Beyond it the right factor holds for the rest. Gains change once per group of eight samples.
void CCalcLineGainOffset::ApplyBorderCurve(int i, double breakPoint, bool ignoreLeft, std::vector<double>& positions,
                                           bool recompute) {
    if (m_pNrPixels[i] <= 0 || !m_pBufOut)
        return;
    const int colours = Colours();
    const kernels::tCameraSamples all = CameraSamples(i);
    uint16_t* out = CameraOutput(i);
    const kernels::tDither dither = Dither();
    const bool sse2 = UseSSE2();
    // A gray line uses colour slot 3 for all three kernel slots.
    auto colourOf = [&](int slot) { return colours == 3 ? slot : 3; };
    // The rest of the camera from sample k on with fixed gains and offsets.
    auto rest = [&](size_t k, const int16_t o[3], const int16_t g[3]) {
        kernels::tCameraSamples part = all;
        part.first += k;
        part.n -= k;
        kernels::tLineGain lg;
        lg.kind = kernels::eAroundBlack;
        for (int slot = 0; slot < 3; ++slot) {
            lg.o[slot] = o[slot];
            lg.g[slot] = g[slot];
            lg.f[slot] = m_dFactors[i][4 + colourOf(slot)];
        }
        if (sse2)
            kernels::LineGainVector(part, dither, lg, out + k);
        else
            kernels::LineGainNormal(part, dither, lg, out + k);
    };
    int16_t oR[3], gR[3];
    for (int slot = 0; slot < 3; ++slot) {
        const int c = colourOf(slot);
        gR[slot] = m_sFactors[i][4 + c];
        oR[slot] = BlackKeepingOffset(m_dFactors[i][4 + c], i, c);
    }
    if (ignoreLeft) {
        rest(0, oR, gR);
        return;
    }
    const double brk = breakPoint;
    const double realPixels = m_pScannerData ? m_pScannerData->GetNrRealPixels(i) : 0;
    // Converts output pixels to pixels of the optical resolution: 600 over 300 dpi gives 2, so
    // output pixel 100 lies 200 sensor pixels after the first masked one.
    const double dpiRatio =
        m_ImParsInput.dpi_x > 0 && m_pScannerData ? double(m_pScannerData->GetOpticalResolution()) / m_ImParsInput.dpi_x : 1.0;
    // Starts with the right offsets for a camera of fewer than nine samples, where the loop below
    // never runs.
    int16_t oLast[3] = {oR[0], oR[1], oR[2]};
    size_t k = 0;
    // Takes eight samples but asks for nine, so at least one is left for the closing call. With 24
    // samples the groups start at 0 and 8, and the last eight go to rest.
    for (; all.n >= 9 && k + 9 <= all.n; k += 8) {
        const size_t s = static_cast<size_t>(m_pCamPixOffset[i]) * colours + k;  // in the output line
        double pos;
        // Positions are cached at the output index of each group's first sample and reused on
        // later lines. If the vector is too short, the value is computed each time and not stored.
        // Without a real pixel count the position equals the break point, so the right factor
        // applies at once.
        if (recompute || s >= positions.size()) {
            pos = realPixels > 0 ? ((double(s) / colours - m_pCamPixOffset[i]) * dpiRatio + m_pFirstMaskedPixel[i]) / realPixels
                                 : brk;
            if (s < positions.size())
                positions[s] = pos;
        } else {
            pos = positions[s];
        }
        // Written as a negation so that a NaN position also ends the curve. Positions grow along
        // the camera, so no later group can fall below the break point again.
        if (!(pos < brk)) {
            rest(k, oR, gR);
            return;
        }
        const double d = brk - pos;
        int16_t og[3], gg[3];
        for (int slot = 0; slot < 3; ++slot) {
            const int c = colourOf(slot);
            const double L = m_dFactors[i][c], R = m_dFactors[i][4 + c];
            gg[slot] = Sat16(std::round((d * L + pos * R + 0.5) / brk));
            // The offset follows the blended factor, so black stays put along the curve. With L =
            // 16000, R = 20000, brk = 0.1 and pos = 0.025 the weights are 0.075 and 0.025, and the
            // factor is 1700 / 0.1 = 17000.
            og[slot] = BlackKeepingOffset((pos * R + d * L) / brk, i, c);
            oLast[slot] = og[slot];
        }
        int16_t o8[8], g8[8];
        for (int j = 0; j < 8; ++j) {
            // Eight is no multiple of three, so the colour of a group's first sample shifts from
            // group to group: with first = 300 and k = 8 it is 308 % 3 = 2. Gains and offsets are
            // laid out per sample to match.
            const int slot = colours == 3 ? static_cast<int>((all.first + k + j) % 3) : 0;
            o8[j] = og[slot];
            g8[j] = gg[slot];
        }
        kernels::tCameraSamples group = all;
        group.first += k;
        group.n = 8;
        if (sse2)
            kernels::LineGainGroupSSE2(group, dither, o8, g8, kernels::eAroundBlack, out + k);
        else
            kernels::LineGainGroupNormal(group, dither, o8, g8, kernels::eAroundBlack, out + k);
    }
    rest(k, oLast, gR);  // fewer than nine samples left: one by one with the right factor
}

}  // namespace pipral::stages
