// Overlap removal, camera stitching, multi-exposure summing and grey
// conversion.
#include <cmath>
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
// The cut is passed on as a negative change, so a cut of 3 asks for three pixels less and a
// negative cut asks for a wider camera. A cut of zero, or a camera index the parameters do not
// have, changes nothing.
void Shrink(CImPar& p, int cam, int cut) {
    if (cut != 0 && cam < p.GetNrCam()) p.ChangesPixelsPerCamera(cam, -cut);
}
// Bytes of the input line a stage may read, and of the output it may write.
// True when the output buffer is to receive a line (the end-of-scan call
// carries none).
bool HasLine(const tBuffer* out) { return out && out->lNrUsed > 0; }
// A null line counts as zero bytes, so a span built from it is empty. Otherwise the length comes
// from the input parameters and not from the data, and the caller must hand over at least
// bytesPerLine bytes.
size_t InBytes(const CImPar& in, const unsigned char* data) { return data ? static_cast<size_t>(in.bytesPerLine) : 0; }
// The line length is limited to what the buffer holds: a line of 6400 bytes in a buffer of 6000
// gives 6000. A missing buffer or a negative size gives zero, which keeps the cast to size_t from
// turning into a huge length.
size_t OutBytes(const tBuffer* out, const CImPar& p) {
    if (!out) return 0;
    const int32_t capacity = out->lBufferSize;
    return static_cast<size_t>(std::max(std::min(capacity, p.bytesPerLine), 0));
}
}  // namespace

// ------------------------------------------------------------- overlap removal
CCalcRemoveOverlap::CCalcRemoveOverlap(CLog* log) : CCalculation(log) { m_Type = eOVLP; }

// Pixels are only moved here, not converted, so both sides must have the same sample depth. The
// mode is cleared before the variant is chosen, so that an earlier mode has no part in the choice.
void CCalcRemoveOverlap::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcRemoveOverlap", "CalcRemoveOverlap");
    m_CalcMode = 0;
    ChooseUsualVariant();
}

void CCalcRemoveOverlap::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    // One cut per camera, zero until the scan is set up. A change of bit modes alone keeps the
    // cuts, because the set-up that worked them out need not run again for it.
    if (!onlyBitModes) m_Cuts.assign(static_cast<size_t>(std::max(m_NrCameras, 0)), {});
}

// Works out how much each camera loses at its left and right side and narrows the output
// parameters by the same amounts. Remove later uses the stored cuts, so cuts and output width must
// come from the same pass.
int CCalcRemoveOverlap::IndividualSetupForScan(CLineMask* lineMask) {
    const int type = m_ImParsInput.outputType;
    if (type == eRealPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eRealPixels in CCalcRemoveOverlap", "CalcRemoveOverlap");
    if (type == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in CCalcRemoveOverlap", "CalcRemoveOverlap");
    for (size_t c = 0; c < m_Cuts.size(); ++c) {
        const int cam = static_cast<int>(c);
        kernels::tCameraCut& cut = m_Cuts[c];
        cut.pixels = CamPixels(m_ImParsInput, cam);
        const tCameraOverlap o = CameraOverlap(m_ImParsInput, m_pScannerData, lineMask, cam);
        cut.left = o.left;
        cut.right = o.right;
        // Amounts beyond the camera are limited to it: the output never moves back.
        cut.left = std::clamp(cut.left, 0, std::max(cut.pixels, 0));
        // The right cut gets what the left cut leaves. With 100 pixels, a left overlap of 70 and a
        // right one of 50, left stays 70 and right becomes 30, so the camera keeps no pixels
        // rather than a negative number.
        cut.right = std::clamp(cut.right, 0, std::max(cut.pixels, 0) - cut.left);
        // The output is narrowed after the limits are applied. With the raw overlaps its width
        // would no longer agree with the pixels the cuts leave over.
        Shrink(m_ImParsOutput, cam, cut.left);
        Shrink(m_ImParsOutput, cam, cut.right);
        if (g_LogLevel > 2) {
            m_pLog->WriteLine("  m_pNrActiveImagePixelsPerCam[" + std::to_string(c) + "] = " + std::to_string(cut.pixels));
            m_pLog->WriteLine("    m_pNrPixOverlapLeft[" + std::to_string(c) + "]    = " + std::to_string(cut.left));
            m_pLog->WriteLine("    m_pNrPixOverlapRight[" + std::to_string(c) + "]   = " + std::to_string(cut.right));
        }
    }
    m_bMark = ReadPipralIniFile("EXTRAS", "MARK_STITCH", 0, false) != 0;
    m_Lines = 0;
    // The size grows with the output resolution: at 600 dpi, 600 * 0.03937008 is 23.6 and rounds
    // to 24. The same number serves as the count of marked lines and as the count of marked pixels
    // at each camera edge.
    m_MarkerSize = static_cast<int>(std::roundf(static_cast<float>(m_ImParsOutput.dpi_x) * 0.03937008f));
    return 0;
}

bool CCalcRemoveOverlap::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    const bool r = CallVariant(data, produce);
    ++m_Lines;
    return r;
}

// Does the work for both sample depths: the kernel closes the gaps using the cuts, and its
// negative answer means the line does not fit. The stitch marks are then drawn over the finished
// output line.
bool CCalcRemoveOverlap::Remove(unsigned char* data) {
    if (!HasLine(m_pBufOut) || !data) return false;
    const int P = m_ImParsInput.colorsPerPixel;
    // Bytes per pixel over all colours, for example 3 * 2 = 6 for 16-bit colour and 1 for 8-bit
    // grey. The cuts are in pixels, so the kernel needs this to find the byte positions.
    const int bpp = P * (m_bCalc16Bit ? 2 : 1);
    if (kernels::RemoveOverlap({data, InBytes(m_ImParsInput, data)}, {m_pBufOut->pData, OutBytes(m_pBufOut, m_ImParsOutput)},
                      m_Cuts, bpp) < 0)
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", "CalcRemoveOverlap");
    // The marks are written as single bytes, which is why 16-bit lines are left out. They replace
    // image pixels on the first m_MarkerSize lines.
    if (m_bMark && !m_bCalc16Bit && m_Lines < m_MarkerSize) {
        // First pixel of the current camera in the output line. It advances by what each camera
        // keeps, not by its input width, because the cuts are already gone from this line.
        size_t y = 0;
        const size_t outPixels = OutBytes(m_pBufOut, m_ImParsOutput) / static_cast<size_t>(P);
        for (const auto& c : m_Cuts) {
            const size_t keep = static_cast<size_t>(std::max(c.pixels - c.left - c.right, 0));
            // A camera narrower than the marker is marked over the width it has, so the positions
            // stay inside that camera.
            const size_t m = std::min<size_t>(static_cast<size_t>(m_MarkerSize), keep);
            for (size_t k = 0; k < m; ++k) {
                // One position counts in from the camera's left edge and the other from its right
                // edge. With y = 100 and keep = 50, k = 0 marks pixels 100 and 149, and k = 1
                // marks 101 and 148.
                for (size_t px : {y + k, y + keep - 1 - k}) {
                    // The output may hold less than the cuts add up to when the buffer is shorter
                    // than the line. Such positions are skipped instead of written behind the end.
                    if (px >= outPixels) continue;
                    const bool first = px == y + k;
                    unsigned char* d = m_pBufOut->pData + px * P;
                    if (P == 3) {
                        // The left edge gets the first channel at full value and the right edge
                        // the second. On a grey line the same pair is black and white, so a seam
                        // shows as two different bars side by side.
                        d[0] = first ? 255 : 0;
                        d[1] = first ? 0 : 255;
                        d[2] = 0;
                    } else {
                        d[0] = first ? 0 : 255;
                    }
                }
            }
            y += keep;
        }
    }
    return false;
}

bool CCalcRemoveOverlap::ProcessNormal_8(unsigned char* data, bool&) { return Remove(data); }
bool CCalcRemoveOverlap::ProcessNormal_16(unsigned char* data, bool&) { return Remove(data); }

// ------------------------------------------------------------- stitching
CCalcStitch::CCalcStitch(CLog* log) : CCalculation(log) { m_Type = eST; }

void CCalcStitch::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcStitch", "CalcStitch");
    m_CalcMode = 0;
    ChooseUsualVariant();
}

void CCalcStitch::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (!onlyBitModes) m_Cuts.assign(static_cast<size_t>(std::max(m_NrCameras, 0)), {});
}

// Splits the stitch overlap of each camera boundary between its two neighbours, adds the line
// mask's random pixels and narrows the output to match. Unlike the overlap removal it does not
// limit the amounts, so a negative one reaches Shrink and widens the camera.
int CCalcStitch::IndividualSetupForScan(CLineMask* lineMask) {
    if (m_ImParsInput.outputType == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in STITCH", "CalcStitch");
    if (m_ImParsInput.outputType == eRealPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eRealPixels in STITCH", "CalcStitch");
    const int n = static_cast<int>(m_Cuts.size());
    for (int i = 0; i < n; ++i) {
        m_Cuts[i].pixels = CamPixels(m_ImParsInput, i);
        if (g_LogLevel > 2)
            m_pLog->WriteLine("  m_pNrActiveImagePixelsPerCam[" + std::to_string(i) + "] = " +
                              std::to_string(m_Cuts[i].pixels));
    }
    // Boundary b lies between cameras b and b + 1. The overlap is asked for at the input
    // resolution, as the cuts are applied to input pixels. The scanner data must be set once there
    // is a boundary to ask about.
    auto s = [&](int b) { return m_pScannerData->GetCameraLiveStitchAtDpi(b, m_ImParsInput.dpi_x); };
    for (int i = 0; i < n; ++i) {
        int left = 0, right = 0;
        // Takes the half rounded towards zero, while the camera on the other side takes the half
        // rounded away from zero. Both ask whether the left camera of the boundary has pixels, so
        // they agree on whether it counts.
        if (i > 0 && m_Cuts[i - 1].pixels > 0) left = s(i - 1) / 2;
        if (i < n - 1 && m_Cuts[i].pixels > 0) {
            const int v = s(i);
            // Completes the other half so that nothing is lost in rounding. An overlap of 7 gives
            // 4 here and 3 to the next camera; an overlap of -7 gives -4 and -3.
            right = v >= 0 ? (v + 1) / 2 : (v - 1) / 2;
        }
        m_Cuts[i].left = left + (lineMask ? lineMask->GetNrRandomPixels(i, eLeft) : 0);
        m_Cuts[i].right = right + (lineMask ? lineMask->GetNrRandomPixels(i, eRight) : 0);
        Shrink(m_ImParsOutput, i, m_Cuts[i].right);
        Shrink(m_ImParsOutput, i, m_Cuts[i].left);
    }
    if (g_LogLevel > 2)
        for (int i = 0; i < n; ++i) {
            m_pLog->WriteLine("  m_pNrPixRemoveLeft[" + std::to_string(i) + "]    = " + std::to_string(m_Cuts[i].left));
            m_pLog->WriteLine("  m_pNrPixRemoveRight[" + std::to_string(i) + "]   = " + std::to_string(m_Cuts[i].right));
        }
    return 0;
}

bool CCalcStitch::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

bool CCalcStitch::Join(unsigned char* data) {
    if (!HasLine(m_pBufOut) || !data) return false;
    JoinLine(data, false, false);
    return false;
}

// Chooses the sample type once, so that the plain and the blurred stitch can share JoinSamples and
// differ only in the two flags.
void CCalcStitch::JoinLine(unsigned char* data, bool blend, bool mark) {
    if (m_bCalc16Bit)
        JoinSamples<uint16_t>(data, blend, mark);
    else
        JoinSamples<uint8_t>(data, blend, mark);
}

template <typename T>
void CCalcStitch::JoinSamples(unsigned char* data, bool blend, bool mark) {
    const int P = m_ImParsInput.colorsPerPixel;
    // Must stand before the divisions by P below.
    if (P <= 0) return;
    const size_t inSamples = InBytes(m_ImParsInput, data) / sizeof(T);
    const size_t outSamples = OutBytes(m_pBufOut, m_ImParsOutput) / sizeof(T);
    // Whole pixels only: 100 bytes of 16-bit colour are 50 samples and count as 16 pixels.
    const long inPixels = static_cast<long>(inSamples) / P, outPixels = static_cast<long>(outSamples) / P;
    // The fit is tested first because the line may be moved on only if it can be joined in place.
    // After the move the samples are read from the output buffer and no longer through data. The
    // mark is not handed to StitchJoinHere, so a line to be marked relies on the test turning it
    // down.
    if (kernels::StitchJoinFitsInPlace(inPixels, outPixels, m_Cuts, blend, mark) && MoveLineOn(eOutLine::eShorter)) {
        kernels::StitchJoinHere<T>(reinterpret_cast<T*>(m_pBufOut->pData), inPixels, outPixels, m_Cuts, P, blend);
        return;
    }
    kernels::StitchJoin<T>({reinterpret_cast<const T*>(data), inSamples}, {reinterpret_cast<T*>(m_pBufOut->pData), outSamples},
                           m_Cuts, P, blend, mark);
}

bool CCalcStitch::ProcessNormal_8(unsigned char* data, bool&) { return Join(data); }
bool CCalcStitch::ProcessNormal_16(unsigned char* data, bool&) { return Join(data); }
bool CCalcStitch::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcStitch::ProcessSSE2_8 is not yet implemented", "CalcStitch");
}
bool CCalcStitch::ProcessSSE2_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcStitch::ProcessSSE2_16 is not yet implemented", "CalcStitch");
}

CCalcBlurredStitch::CCalcBlurredStitch(CLog* log, bool mark) : CCalcStitch(log), m_bMark(mark) {}

bool CCalcBlurredStitch::Join(unsigned char* data) {
    // Clears the member and not a local copy, so later lines also stay unblended until something
    // sets it again. It happens even on a call without a line.
    if (m_bByPassCalculations) m_bBlend = false;
    if (!HasLine(m_pBufOut) || !data) return false;
    JoinLine(data, m_bBlend, m_bMark);
    return false;
}

// ------------------------------------------------------------- exposures
CCalcMultiExposureDownscale::CCalcMultiExposureDownscale(CLog* log) : CCalculation(log) { m_Type = eMEXP; }

void CCalcMultiExposureDownscale::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "CCalcMultiExposureDownscale doesn't support conversion between 8 and 16 bit",
             "CalcMultiExposureDownscale");
}

void CCalcMultiExposureDownscale::IndividualInit(bool) { IndividualSetBitModes(); }

int CCalcMultiExposureDownscale::IndividualSetupForScan(CLineMask*) {
    // Counted in samples, since each colour is summed on its own: 1000 colour pixels make 3000
    // sums.
    const int width = m_ImParsInput.actualPixelsPerLine * m_ImParsInput.colorsPerPixel;
    m_linesPerSum = m_ImParsInput.multiExposuresPerLine;
    // Becomes the smallest shift whose power of two reaches the line count: 4 lines give 2 and 5
    // lines give 3. It is used for the log alone; the summer is given the line count itself.
    int shift = 0;
    while ((1 << shift) < m_linesPerSum) ++shift;
    if (g_LogLevel > 0) {
        m_pLog->WriteLine("  m_bCalc16Bit  = " + std::to_string(m_bCalc16Bit ? 1 : 0));
        m_pLog->WriteLine("  m_width       = " + std::to_string(width));
        m_pLog->WriteLine("  m_linesPerSum = " + std::to_string(m_linesPerSum));
        m_pLog->WriteLine("  m_shift       = " + std::to_string(shift));
    }
    if (!m_Summer.Setup(width, m_linesPerSum))
        Fail(__LINE__, "Invalid m_ImParsInput.ExposuresPerLine in CCalcMultiExposureDownscale",
             "CalcMultiExposureDownscale");
    // The sum leaves as one line, so the stages behind must not count exposures again.
    m_ImParsOutput.multiExposuresPerLine = 1;
    m_NrLineDelayLinesRewind = 0;
    m_OutLines = 0;
    return 0;
}

// Drops a sum left half finished and restarts the counters. Width and lines per sum stay as the
// last full set-up left them, so one must have gone before.
int CCalcMultiExposureDownscale::IndividualQuickSetupForScan() {
    m_Summer.Clear();
    m_NrLineDelayLinesRewind = 0;
    m_OutLines = 0;
    return 0;
}

bool CCalcMultiExposureDownscale::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    if (!HasLine(m_pBufOut) || !data) return false;
    const size_t n = static_cast<size_t>(m_Summer.Width());
    const size_t outBytes = OutBytes(m_pBufOut, m_ImParsOutput);
    const size_t s = m_bCalc16Bit ? 2 : 1;
    // The width comes from the summer and not from the buffers, so both are checked before spans
    // of that length are made. With 3000 samples of 16 bits each side needs 6000 bytes.
    if (InBytes(m_ImParsInput, data) < n * s || outBytes < n * s)
        Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", "CalcMultiExposureDownscale");
    const eCalcMode mode = static_cast<eCalcMode>(m_CalcMode);
    const bool complete =
        m_bCalc16Bit ? m_Summer.Add<uint16_t>({reinterpret_cast<const uint16_t*>(data), n},
                                              {reinterpret_cast<uint16_t*>(m_pBufOut->pData), n}, mode)
                     : m_Summer.Add<uint8_t>({data, n}, {m_pBufOut->pData, n}, mode);
    // The rewind count can arrive on an exposure that completes no line, so it is kept until one
    // goes out. A second count within the same sum replaces the first.
    if (m_pBufOut->NrLineDelayLinesRewind > 0) {
        m_NrLineDelayLinesRewind = m_pBufOut->NrLineDelayLinesRewind;
        if (g_LogLevel > 0)
            m_pLog->WriteLine("Setting m_pBufOut->NrLineDelayLinesRewind = " + std::to_string(m_NrLineDelayLinesRewind));
    }
    if (!complete) {
        // An unfinished sum yields no line. The buffer is marked empty as well, since lNrUsed is
        // what HasLine goes by.
        m_pBufOut->lNrUsed = 0;
        produce = false;
        return false;
    }
    ++m_OutLines;
    if (m_NrLineDelayLinesRewind > 0) {
        // The count arrives in exposures and leaves in summed lines: 8 with four exposures per
        // line becomes 2. The division drops a remainder, so 10 becomes 2 as well.
        m_pBufOut->NrLineDelayLinesRewind = m_NrLineDelayLinesRewind / m_linesPerSum;
        if (g_LogLevel > 0) {
            m_pLog->WriteLine("Outputting m_pBufOut->NrLineDelayLinesRewind   = " +
                              std::to_string(m_pBufOut->NrLineDelayLinesRewind));
            m_pLog->WriteLine("           m_NrLineDelayLinesRewind            = " + std::to_string(m_NrLineDelayLinesRewind));
            m_pLog->WriteLine("           m_ImParsInput.MultiExposuresPerLine = " + std::to_string(m_linesPerSum));
            m_pLog->WriteLine("           m_LineCount                         = " + std::to_string(m_OutLines));
        }
        // Cleared once it is passed on, so that the next summed line does not report the same
        // rewind again.
        m_NrLineDelayLinesRewind = 0;
    } else {
        m_pBufOut->NrLineDelayLinesRewind = 0;
    }
    return false;
}

// ------------------------------------------------------------- grey
CCalcRGB2Gray::CCalcRGB2Gray(CLog* log) : CCalculation(log) { m_Type = eC2G; }

void CCalcRGB2Gray::IndividualSetBitModes() {
    m_CalcMode = 0;
    ChooseUsualVariant();
}

void CCalcRGB2Gray::IndividualInit(bool) { IndividualSetBitModes(); }

// Input without three colours is answered with a result code instead of Fail, and the output
// parameters are then left as they were.
int CCalcRGB2Gray::IndividualSetupForScan(CLineMask*) {
    if (m_ImParsInput.colorsPerPixel != 3) {
        if (g_LogLevel > 0) m_pLog->WriteLine("RGB2Gray does not have RGB data as input");
        return 9730;
    }
    m_ImParsOutput.colorsPerPixel = 1;
    // Has to change together with the colour count, because OutBytes takes the limit for writing
    // from it. A 16-bit line of 1000 colour pixels goes from 6000 bytes to 2000.
    m_ImParsOutput.bytesPerLine /= 3;
    return 0;
}

bool CCalcRGB2Gray::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

bool CCalcRGB2Gray::ProcessNormal_8(unsigned char* data, bool&) {
    if (!HasLine(m_pBufOut) || !data) return false;
    kernels::Rgb2Grey<uint8_t>({data, InBytes(m_ImParsInput, data)}, {m_pBufOut->pData, OutBytes(m_pBufOut, m_ImParsOutput)});
    return false;
}
bool CCalcRGB2Gray::ProcessNormal_16(unsigned char* data, bool&) {
    if (!HasLine(m_pBufOut) || !data) return false;
    // The helpers count in bytes and the spans in samples, hence the halves on both sides.
    kernels::Rgb2Grey<uint16_t>({reinterpret_cast<const uint16_t*>(data), InBytes(m_ImParsInput, data) / 2},
                                {reinterpret_cast<uint16_t*>(m_pBufOut->pData), OutBytes(m_pBufOut, m_ImParsOutput) / 2});
    return false;
}
bool CCalcRGB2Gray::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcRGB2Gray::ProcessSSE2_8 is not yet implemented", "CalcRGB2Gray");
}

}  // namespace pipral::stages
