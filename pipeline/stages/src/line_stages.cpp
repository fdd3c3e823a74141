// Odd/even reordering and interpolation, and adding missing pixels.
#include <cstring>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/calc/image_shape.h"
#include "pipeline/stages/stages.h"

namespace pipral::stages {

namespace {
// Three stages that work line by line: one moves pixels to the places given by the line mask's
// index list, one interpolates between a line and the line before it, one adds missing pixels per
// camera. Their set-ups fix the geometry, and the last two also change the output's height or
// width; the variants write only when m_pBufOut has a line. Reordering holds pixel counts and a
// pointer to the mask, interpolation carries the previous line from buffer to buffer, and adding
// pixels keeps runs per camera and decides at set-up whether lines can be worked in place.
bool HasLine(const tBuffer* out) { return out && out->lNrUsed > 0; }
// Needs a non-null buffer, so callers test HasLine first. A negative size counts as 0; cast
// directly to size_t it would become a huge capacity.
size_t Capacity(const tBuffer* out) {
    const int32_t c = out->lBufferSize;
    return static_cast<size_t>(c > 0 ? c : 0);
}
}  // namespace

// ------------------------------------------------------------- reordering
CCalcOddEven::CCalcOddEven(CLog* log) : CCalculation(log) { m_Type = eOE; }

void CCalcOddEven::IndividualSetBitModes() {
    m_CalcMode = 0;
    ChooseUsualVariant();
}

void CCalcOddEven::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (!onlyBitModes) m_pNrActiveImagePixelsPerCam.assign(static_cast<size_t>(std::max(m_NrCameras, 0)), 0);
}

int CCalcOddEven::IndividualSetupForScan(CLineMask* lineMask) {
    for (size_t i = 0; i < m_pNrActiveImagePixelsPerCam.size(); ++i) {
        m_pNrActiveImagePixelsPerCam[i] = CamPixels(m_ImParsInput, static_cast<int>(i));
        if (g_LogLevel > 2)
            m_pLog->WriteLine("  m_pNrActiveImagePixelsPerCam[" + std::to_string(i) + "] = " +
                              std::to_string(m_pNrActiveImagePixelsPerCam[i]));
    }
    // Kept as a plain pointer, so the mask must outlive the scan; the index list itself is fetched
    // from it anew for every line.
    m_pLineMask = lineMask;
    return 0;
}

bool CCalcOddEven::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    // Without a mask the list is null and the line is refused, even where the output has no line
    // and Reorder would have moved nothing.
    m_pList = m_pLineMask ? m_pLineMask->GetListOfIndices() : nullptr;
    m_ListLength = m_pLineMask ? m_pLineMask->GetListOfIndicesLength() : 0;
    if (!m_pList) Fail(__LINE__, "No list of indices in CalcOddEven", "CalcOddEven");
    return CallVariant(data, produce);
}

bool CCalcOddEven::Reorder(unsigned char* data) {
    if (!HasLine(m_pBufOut) || !data) return false;
    int n = 0;
    for (int c : m_pNrActiveImagePixelsPerCam) n += std::max(c, 0);
    // The bytes that move together: three colours of 16 bits make 6, one colour of 8 bits makes 1.
    // That is why one routine serves both depths.
    const int bpp = m_ImParsInput.colorsPerPixel * (m_bCalc16Bit ? 2 : 1);
    // The smaller of buffer and output line bounds the writes, so an index is refused when it lies
    // beyond either.
    const size_t outBytes = std::min(Capacity(m_pBufOut), static_cast<size_t>(std::max(m_ImParsOutput.bytesPerLine, 0)));
    // Unused entries are skipped; an index beyond the output line is refused.
    // The stage has only its plain operations (its calculation mode is
    // Normal); inside them the runs of odd and even pixels are joined by the
    // vector form where the processor has it, which moves the same bytes.
    if (!kernels::ReorderPixels({data, static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0))},
                                {m_pBufOut->pData, outBytes}, {m_pList, static_cast<size_t>(m_ListLength)}, n, bpp,
                                true))
        Fail(__LINE__, "Index in the list of indices beyond the line in CalcOddEven", "CalcOddEven");
    return false;
}

bool CCalcOddEven::ProcessNormal_8(unsigned char* data, bool&) { return Reorder(data); }
bool CCalcOddEven::ProcessNormal_16(unsigned char* data, bool&) { return Reorder(data); }

// ------------------------------------------------------------- interpolation
CCalcInterpolationOddEven::CCalcInterpolationOddEven(CLog* log) : CCalculation(log) {
    m_Type = eIPOE;
    m_OddOverride = ReadPipralIniFile("EXTRAS", "ODD_IP", -1, false);
    m_EvenOverride = ReadPipralIniFile("EXTRAS", "EVEN_IP", -1, false);
}

void CCalcInterpolationOddEven::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcInterpolationOddEven", "CalcInterpolationOddEven");
    ChooseUsualVariant();
}

void CCalcInterpolationOddEven::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (!onlyBitModes) {
        auto* data = dynamic_cast<CScannerData*>(m_pScannerData);
        const int physical = data ? data->GetTotalNrPhysicalPixels() : 0;
        // One colour of 16 bits needs 2 bytes a pixel; 6 are reserved, for the larger of the
        // scanner's physical pixels and MaxTotalPixels. The scan set-up still compares the line
        // length with this size.
        const size_t bytes = 6 * static_cast<size_t>(std::max<int64_t>(physical, MaxTotalPixels()));
        m_Previous.assign(bytes, 0);
    }
    Notify(eMode);
}

// Takes the method and the default factors from the scanner data and turns the factors into 32nds,
// so 0.5 becomes 16; a factor of zero or less leaves the member as it is. The weights in use do
// not change here: they follow at the next GetFactors.
void CCalcInterpolationOddEven::Notify(int notification) {
    if (notification != eMode || !m_pScannerData) return;
    tFilterPars pars{};
    m_pScannerData->GetFilterPars(&pars);
    m_OddEvenInterpolationMethod = pars.iOddEvenInterpolationMethod;
    const double even = pars.dDefaultEvenInterpolationFactor, odd = pars.dDefaultOddInterpolationFactor;
    if (even > 0) m_DefaultEvenInterpolationFactor = even * 32;
    if (odd > 0) m_DefaultOddInterpolationFactor = odd * 32;
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("m_OddEvenInterpolationMethod : " + std::to_string(m_OddEvenInterpolationMethod));
        m_pLog->WriteLine("m_DefaultEvenInterpolationFactor : " + std::to_string(m_DefaultEvenInterpolationFactor));
        m_pLog->WriteLine("m_DefaultOddInterpolationFactor : " + std::to_string(m_DefaultOddInterpolationFactor));
    }
}

// Computes the weights from the method, the defaults, the overrides and the number of exposures
// used. It runs at every scan set-up with that number at -1, and again for each buffer that
// reports a positive one.
void CCalcInterpolationOddEven::GetFactors() {
    if (g_LogLevel > 2)
        m_pLog->WriteLine("---- GetFactors (IPOE), m_UsedExposuresPerLine: " + std::to_string(m_UsedExposuresPerLine));
    m_Weights = kernels::OddEvenFactors(m_OddEvenInterpolationMethod, m_DefaultOddInterpolationFactor,
                                        m_DefaultEvenInterpolationFactor, m_UsedExposuresPerLine, m_OddOverride,
                                        m_EvenOverride);
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("m_OddWeightingFactor         : " + std::to_string(m_Weights.odd));
        m_pLog->WriteLine("m_OddOneMinusWeightingFactor : " + std::to_string(m_Weights.oddOneMinus));
        m_pLog->WriteLine("m_EvenWeightingFactor        : " + std::to_string(m_Weights.even));
        m_pLog->WriteLine("m_EvenOneMinusWeightingFactor: " + std::to_string(m_Weights.evenOneMinus));
    }
}

int CCalcInterpolationOddEven::IndividualSetupForScan(CLineMask*) {
    if (m_ImParsInput.colorsPerPixel != 1)
        Fail(__LINE__, "InterpolationOddEven not for rgb images", "CalcInterpolationOddEven");
    // The first line has no predecessor and gives no output: 100 lines in give 99 out.
    if (m_ImParsOutput.height > 0) m_ImParsOutput.height -= 1;
    if (static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)) > m_Previous.size())
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", "CalcInterpolationOddEven");
    return IndividualQuickSetupForScan();
}

// m_Previous is not cleared, since with m_Counter at 0 the next line is stored without the old one
// being read. The weights are computed again so that those of the former scan's last exposures do
// not carry over.
int CCalcInterpolationOddEven::IndividualQuickSetupForScan() {
    m_Counter = 0;
    m_UsedExposuresPerLine = -1;
    GetFactors();
    return 0;
}

void CCalcInterpolationOddEven::Process(tBuffer* in) {
    // A line the last buffer carries comes in as any other line: the scan's
    // first line only fills the previous line, also when it is its only one.
    if (ProcessCarriedLastApart(in ? *in : m_Buffer, [this](tBuffer* b) { Process(b); })) return;
    tBuffer* q = in ? in : &m_Buffer;
    m_UsedExposuresPerLine = q->UsedExposuresPerLine;
    // A buffer without a positive count keeps the weights of the one before it. This comes ahead
    // of the test for empty buffers, so even a buffer without a line can change the weights.
    if (m_UsedExposuresPerLine > 0) GetFactors();
    m_InBytes = q->lNrUsed;
    // A buffer without a line and without the end is no line of the scan: it
    // passes on only what it reports and is not counted.
    if (q->lNrUsed <= 0 && !q->bLastBuffer) {
        ProcessBuffer(in, false, false);
        return;
    }
    // Output starts with the second line. The end alone is let through at any count; Interpolate
    // then returns at once because m_InBytes is not positive.
    ProcessBuffer(in, m_Counter > 0 || q->bLastBuffer, false);
    ++m_Counter;
}

bool CCalcInterpolationOddEven::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    return CallVariant(data, produce);
}

bool CCalcInterpolationOddEven::Interpolate(unsigned char* data, bool vector) {
    if (!data || m_InBytes <= 0) return false;
    const size_t bytes = static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0));
    if (static_cast<size_t>(m_InBytes) < bytes || bytes > m_Previous.size())
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", "CalcInterpolationOddEven");
    // The line is kept for the next one; with an output the interpolation
    // reads it where it is and puts it in place of the previous line in the
    // same pass (each sample of the previous line read before it is replaced).
    unsigned char* keep = m_Previous.data();
    if (!HasLine(m_pBufOut)) {
        std::memcpy(keep, data, bytes);
        return false;
    }
    // Counts samples of 2 bytes, limited by all three lengths: with 1000 pixels, a line of 2000
    // bytes and a buffer of 1800 bytes, n is 900.
    const size_t n = std::min(static_cast<size_t>(std::max(m_ImParsInput.actualPixelsPerLine, 0)),
                              std::min(bytes, Capacity(m_pBufOut)) / 2);
    // Pixels without a bit in the odd/even array count as even.
    const std::vector<unsigned char>* bitsSource = &OddEvenPixels();
    // Each byte carries eight pixels, so 12 bytes reach only 96 of them. For n = 100 a padded copy
    // of 100 / 8 + 1 = 13 bytes covers 104; copying into m_PaddedBits leaves the source array as
    // it is.
    if (bitsSource->size() * 8 < n) {
        m_PaddedBits.assign(bitsSource->begin(), bitsSource->end());
        m_PaddedBits.resize(n / 8 + 1, 0);
        bitsSource = &m_PaddedBits;
    }
    const std::vector<unsigned char>& bits = *bitsSource;
    const std::span<const uint16_t> cur(reinterpret_cast<const uint16_t*>(data), n);
    const std::span<const uint16_t> prev(reinterpret_cast<const uint16_t*>(keep), n);
    const std::span<uint16_t> out(reinterpret_cast<uint16_t*>(m_pBufOut->pData), n);
    // Lies over the same bytes as prev, so a kernel that works in blocks must load a block of prev
    // before it stores that block of kept.
    const std::span<uint16_t> kept(reinterpret_cast<uint16_t*>(keep), n);
    static const bool avx2 = kernels::HostHasAVX2();
    if (vector && kernels::HostCalcMode() >= eCalcSSE2)
        (avx2 ? kernels::InterpolateOddEven16AVX2 : kernels::InterpolateOddEven16SSE2)(
            cur, prev, out, bits, m_Weights.odd, m_Weights.even, kept);
    else
        kernels::InterpolateOddEven16Normal(cur, prev, out, bits, m_Weights.odd, m_Weights.even, kept);
    // Bytes beyond the interpolated samples are kept too, so that m_Previous holds the whole line:
    // with 2000 bytes and n = 900 the last 200 are copied.
    if (bytes > 2 * n) std::memcpy(keep + 2 * n, data + 2 * n, bytes - 2 * n);
    return false;
}

bool CCalcInterpolationOddEven::ProcessNormal_16(unsigned char* data, bool&) { return Interpolate(data, false); }
bool CCalcInterpolationOddEven::ProcessSSE2_16(unsigned char* data, bool&) { return Interpolate(data, true); }
bool CCalcInterpolationOddEven::ProcessNormal_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcInterpolationOddEven::ProcessNormal_8 is not yet implemented", "CalcInterpolationOddEven");
}
bool CCalcInterpolationOddEven::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcInterpolationOddEven::ProcessSSE2_8 is not yet implemented", "CalcInterpolationOddEven");
}

// ------------------------------------------------------------- missing pixels
CCalcAddPixels::CCalcAddPixels(CLog* log, bool markInterpolated)
    : CCalculation(log), m_bMarkInterpolated(markInterpolated) {
    m_Type = eSSTC;
}

void CCalcAddPixels::IndividualSetBitModes() {
    m_CalcMode = 0;
    ChooseUsualVariant();
}

void CCalcAddPixels::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes) return;
    if (m_bCreated) Fail(__LINE__, "m_pMissingPixelsData != NULL", "CalcAddPixels");
    m_pMissingPixelsData.assign(static_cast<size_t>(std::max(m_NrCameras, 0)), {});
    m_bCreated = true;
}

// Turns the mask's sets into runs per camera and lets each run change the camera's width in the
// output. The in-place tests must come last because they read these widths. A null mask gives no
// runs.
int CCalcAddPixels::IndividualSetupForScan(CLineMask* lineMask) {
    if (m_ImParsInput.outputType == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in CCalcAddPixels", "CalcAddPixels");
    for (size_t c = 0; c < m_pMissingPixelsData.size(); ++c) {
        const int cam = static_cast<int>(c);
        std::vector<tMissingPixelSet> sets;
        if (lineMask) lineMask->GetPixelsToAdd(cam, sets);
        auto& runs = m_pMissingPixelsData[c];
        runs.clear();
        if (g_LogLevel > 2 && sets.empty())
            m_pLog->WriteLine("  GetPixelsToAdd (iCamNr: " + std::to_string(cam) + ") : None");
        else if (g_LogLevel > 2)
            m_pLog->WriteLine("  GetPixelsToAdd (iCamNr: " + std::to_string(cam) + "), size: " + std::to_string(sets.size()) + ":");
        for (const auto& set : sets) {
            kernels::tMissingPixelRun r;
            r.pixel1Action = set.Pixel1.Action;
            r.pixel2Index = set.Pixel2.Index;
            r.pixel2Action = set.Pixel2.Action;
            // Clamped before the copy from IncludedInImage, whose length it sets: 300 becomes 256,
            // and -1 becomes 0, which copies nothing.
            r.nrMissing = std::clamp(set.NrMissingPixels, 0, 256);
            r.nrToBeAdded = set.NrPixelsToBeAdded;
            r.changeInPixels = set.ChangeInPixels;
            r.included.assign(set.IncludedInImage, set.IncludedInImage + r.nrMissing);
            if (g_LogLevel > 2)
                m_pLog->WriteLine("  P1: " + std::to_string(set.Pixel1.Index) + ", " + std::to_string(r.pixel1Action) +
                                  ", P2: " + std::to_string(r.pixel2Index) + ", " + std::to_string(r.pixel2Action) +
                                  ", NrMisPxs: " + std::to_string(r.nrMissing) + ", NrPxsAdd: " +
                                  std::to_string(r.nrToBeAdded) + ", ChngInPxs: " + std::to_string(r.changeInPixels));
            if (r.changeInPixels != 0 && cam < m_ImParsOutput.GetNrCam())
                m_ImParsOutput.ChangesPixelsPerCamera(cam, r.changeInPixels);
            runs.push_back(std::move(r));
        }
    }
    // Entry 0 is for samples of 1 byte, entry 1 for samples of 2 bytes; Add reads entry sizeof(T)
    // - 1.
    m_bInPlace[0] = FitsInPlace(1);
    m_bInPlace[1] = FitsInPlace(2);
    if (g_LogLevel > 2)
        m_pLog->WriteLine(std::string("  Lines worked where they are (8/16 bits): ") + (m_bInPlace[0] ? "YES" : "NO") +
                          "/" + (m_bInPlace[1] ? "YES" : "NO"));
    return 0;
}

// Walks the cameras forwards with x and y as the sample offsets of input and output. A camera that
// grows from 1000 to 1004 samples puts the next one at x = 1000 and y = 1004, which fits.
// Shrinking to 998 gives y = 998: the next camera, worked first, would write over two input
// samples of this one that are still to be read.
bool CCalcAddPixels::FitsInPlace(size_t sampleBytes) const {
    const int P = m_ImParsInput.colorsPerPixel;
    const int32_t inBytes = m_ImParsInput.bytesPerLine, outBytes = m_ImParsOutput.bytesPerLine;
    if (P <= 0 || inBytes < 0 || outBytes < 0 || inBytes % sampleBytes != 0 || outBytes % sampleBytes != 0)
        return false;
    const size_t inSamples = static_cast<size_t>(inBytes) / sampleBytes;
    const size_t outSamples = static_cast<size_t>(outBytes) / sampleBytes;
    size_t x = 0, y = 0;
    for (size_t c = 0; c < m_pMissingPixelsData.size(); ++c) {
        const int pixels = CamPixels(m_ImParsInput, static_cast<int>(c));
        const size_t inCam = static_cast<size_t>(pixels) * P;
        const size_t outCam = static_cast<size_t>(CamPixels(m_ImParsOutput, static_cast<int>(c))) * P;
        // std::min keeps the unsigned differences from wrapping once an offset has passed the end
        // of the line.
        if (y < x || inCam > inSamples - std::min(x, inSamples) || outCam > outSamples - std::min(y, outSamples) ||
            !kernels::AddsMissingPixelsInPlace(inCam, outCam, pixels, P, m_pMissingPixelsData[c], sampleBytes,
                                               m_bMarkInterpolated))
            return false;
        x += inCam;
        y += outCam;
    }
    // The copies leave no byte of the line unwritten either.
    return y == outSamples;
}

// The two rooms belong to different sample types, so the branch is settled at compile time; an
// ordinary if would have to compile both returns for one return type.
template <typename T>
kernels::tAddPixelsRoom<T>& CCalcAddPixels::Room() {
    if constexpr (sizeof(T) == 1)
        return m_Room8;
    else
        return m_Room16;
}

bool CCalcAddPixels::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

template <typename T>
bool CCalcAddPixels::Add(unsigned char* data) {
    if (!HasLine(m_pBufOut) || !data) return false;
    const int P = m_ImParsInput.colorsPerPixel;
    const size_t inSamples = static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)) / sizeof(T);
    const size_t outSamples =
        std::min(Capacity(m_pBufOut), static_cast<size_t>(std::max(m_ImParsOutput.bytesPerLine, 0))) / sizeof(T);
    auto report = [&](kernels::eAddPixelsResult r) {
        if (r == kernels::eAddPixelsResult::eBadCombination)
            Fail(__LINE__, "Combination may not occur", "CalcAddPixels");
        if (r == kernels::eAddPixelsResult::eNotInPlace)  // the set-up found the line fit
            Fail(__LINE__, "Missing pixels not added in place", "CalcAddPixels");
        // An out-of-range result is only logged and the next camera goes on, whereas the two
        // results above end in Fail.
        if (r == kernels::eAddPixelsResult::eOutOfRange && g_LogLevel > 0)
            m_pLog->WriteLine("DistanceInBytes < 0 in CalcAddPixels");
    };
    // Where the line can move on, every camera is worked where it is, from
    // the last one to the first: the output of each lies at or behind its
    // input, so no camera writes over the samples of one still to come.
    if (m_bInPlace[sizeof(T) - 1] && MoveLineOn(eOutLine::eLonger)) {
        T* line = reinterpret_cast<T*>(m_pBufOut->pData);
        size_t x = 0, y = 0;
        for (size_t c = 0; c < m_pMissingPixelsData.size(); ++c) {
            x += static_cast<size_t>(CamPixels(m_ImParsInput, static_cast<int>(c))) * P;
            y += static_cast<size_t>(CamPixels(m_ImParsOutput, static_cast<int>(c))) * P;
        }
        for (size_t c = m_pMissingPixelsData.size(); c-- > 0;) {
            const int pixels = CamPixels(m_ImParsInput, static_cast<int>(c));
            const size_t inCam = static_cast<size_t>(pixels) * P;
            const size_t outCam = static_cast<size_t>(CamPixels(m_ImParsOutput, static_cast<int>(c))) * P;
            x -= inCam;
            y -= outCam;
            int written = 0;
            // The span starts at the camera's input and ends with its output. Two cameras of 1000
            // samples that grow by 4 and 2 end at 2000 and 2006; the second has x = 1000, y = 1004
            // and a span of 4 + 1002 = 1006.
            report(kernels::AddMissingPixelsInPlace<T>({line + x, y - x + outCam}, inCam, y - x, outCam, pixels, P,
                                                       m_pMissingPixelsData[c], written, Room<T>(),
                                                       m_bMarkInterpolated));
        }
        return false;
    }
    const T* in = reinterpret_cast<const T*>(data);
    T* out = reinterpret_cast<T*>(m_pBufOut->pData);
    size_t x = 0, y = 0;
    for (size_t c = 0; c < m_pMissingPixelsData.size(); ++c) {
        const int pixels = CamPixels(m_ImParsInput, static_cast<int>(c));
        const int outPixels = CamPixels(m_ImParsOutput, static_cast<int>(c));
        const size_t inCam = std::min(static_cast<size_t>(std::max(pixels, 0)) * P, inSamples - std::min(x, inSamples));
        // A camera gets only what is left of the line: with 1500 output samples and y = 1004, one
        // of 1002 is cut to 496. x and y still advance by the full widths, so later cameras keep
        // their own offsets.
        const size_t outCam = std::min(static_cast<size_t>(std::max(outPixels, 0)) * P, outSamples - std::min(y, outSamples));
        int written = 0;
        report(kernels::AddMissingPixels<T>({in + x, inCam}, {out + y, outCam}, pixels, P, m_pMissingPixelsData[c],
                                            written, m_bMarkInterpolated));
        x += static_cast<size_t>(std::max(pixels, 0)) * P;
        y += static_cast<size_t>(std::max(outPixels, 0)) * P;
    }
    return false;
}

bool CCalcAddPixels::ProcessNormal_8(unsigned char* data, bool&) { return Add<uint8_t>(data); }
// The type argument also picks the room and the in-place entry, so it must match the bytes per
// sample of the chosen depth.
bool CCalcAddPixels::ProcessNormal_16(unsigned char* data, bool&) { return Add<uint16_t>(data); }
bool CCalcAddPixels::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcAddPixels::ProcessSSE2_8 is not yet implemented", "CalcAddPixels");
}
bool CCalcAddPixels::ProcessSSE2_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcAddPixels::ProcessSSE2_16 is not yet implemented", "CalcAddPixels");
}

}  // namespace pipral::stages
