// The continuous scan itself: the window over the whole width, the blocks read
// one after another, the line buffers, replay and the OSA recorder.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "ScannerInternal.h"
#include "calport/CInquiryPages.h"
#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

using namespace scannerimpl;

namespace {

// Returned when a line is too long to hold, and also when a buffer for it cannot be allocated.
constexpr int kBytesPerLineTooBig = -11;
// Read results that ReadBuffer turns into success: running past either end of the paper is no
// failure of the scan.
constexpr int kEndOfMedium = 0x3B09;
constexpr int kBeginningOfMedium = 0x3B0A;
constexpr const char* kOsaName = "_OSA.osa";
constexpr int kOsaHighestNumber = 999;

bool RgbCorrection(CScanner& s) { return s.InquiryPages().GetFlag(PageC1, 85, 0, false); }

// The scanner's width in inches (inquiry page 193 bytes 28-31, 1/1200 inch).
double ScannerWidthInches(CScanner& s) { return s.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0; }

// The nothrow form gives null instead of throwing, so callers must test the pointer. The trailing
// parentheses zero the bytes, and a size of zero or less still yields one byte.
std::unique_ptr<uint8_t[]> NewZeroed(int64_t n)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<int64_t>(n, 1))]());
}

// Creates one level, so a parent must be made before its child. The result is ignored, and a
// folder that already exists is left as it is.
void MakeFolder(const std::string& folder)
{
    if (!folder.empty())
        ::mkdir(folder.c_str(), 0777);
}

}  // namespace

// ---------------------------------------------------------------- results

void CContScan::ResolveResult(int& code)
{
    // The substitution must come first: a check condition says only that sense data exist, and the
    // code fetched here may itself lie in the 3Axx range that is cleared next. So a check
    // condition with 3A00 ends as 0.
    if (code == kCheckCondition)
        code = m_ptrScanner->GetLastAsc();
    if (code >= 0x3A00 && code <= 0x3AFF)
        code = 0;
}

// ---------------------------------------------------------------- window

int CContScan::SetScanWindow(int kind)
{
    CScanner& s = *m_ptrScanner;
    if (s.IsPipralScanner())
        m_eColor = kind == static_cast<int>(ScanModeType::RGB) ? QLN_COLOR_GREEN : QLN_COLOR_GRAY;
    const double width = ScannerWidthInches(s);
    // Without a colour scanner or the correction flag the request is forced to gray, whatever the
    // caller asked for.
    if (!s.IsColorScanner() && !RgbCorrection(s)) {
        Log_Msg("IsBWScanner()==TRUE set ScanMode = ScanModeType::Gray;");
        kind = static_cast<int>(ScanModeType::Gray);
    }
    // An override below 1 means there is none, and the scanner's own resolution is taken.
    const int resolution = m_iResolutionOverride >= 1 ? m_iResolutionOverride : s.GetResolution();
    m_Pic.Free();
    // Armed anew for each window started here; PrepareBuffers halves the camera counts at its
    // first block and clears the flag.
    m_bHalvePending = m_bHalfResolution;
    return SetWindow(0, m_dTopInches, width, m_dLengthInches, kind, resolution, m_iByte68);
}

void CContScan::ResetMarkerBuffer(int length)
{
    length = std::max(length, 0);
    // The ten extra bytes take the three tail bytes that ClearMarkers writes behind the markers.
    // If the allocation fails, the length becomes 0, so SetMarker accepts no position.
    m_bufferMarker = NewZeroed(static_cast<int64_t>(length) + 10);
    m_iMarkerLength = m_bufferMarker ? length : 0;
}

// Settles the picture type and line size first, then allocates, and talks to the scanner about the
// window last, so an oversized line is refused before gamma, window or scan command is sent.
// Returns 0, kBytesPerLineTooBig or the scanner's resolved code.
int CContScan::SetWindow(double left, double top, double width, double length, int kind, int resolution,
                         int byte68)
{
    CScanner& s = *m_ptrScanner;
    if (s.IsPipralScanner()) {
        // A one-time skip: the flag is used up here, so the following window selects the mode for
        // its resolution again.
        if (m_bSkipDpiModeOnce)
            m_bSkipDpiModeOnce = false;
        else
            s.CIS_SelectModeForDPI(resolution);
    }
    // Kinds other than 2, 3 and 4 keep the picture's present type, so the comparison below frees
    // nothing for them.
    const int wanted = kind == 2 ? PIC_GRAY : kind == 3 ? PIC_RGB : kind == 4 ? PIC_RGB48 : m_Pic.m_PicData;
    if (m_Pic.m_PicData != wanted)
        m_Pic.Free();
    // A marker buffer made for another resolution has the wrong length; dropping it makes the code
    // below build one for the new line. At an unchanged resolution the buffer is reused and merely
    // cleared.
    if (resolution != m_Pic.m_iResolution)
        m_bufferMarker.reset();
    m_Pic.m_iResolution = resolution;

    const bool rgbCorrection = RgbCorrection(s);
    // At 300 dpi and a width of 10 inches this gives 300 * 10 * 1.9 = 5700 pixels, and 11400 with
    // half resolution, whose lines PrepareBuffers halves after they arrive.
    const double factor = m_bHalfResolution ? 3.8 : 1.9;
    double pixels = std::trunc(resolution * ScannerWidthInches(s) * factor);
    if (!s.IsColorScanner() && rgbCorrection) {
        Log_Msg("BW -> RGB correction");
        pixels *= 3;
    }

    switch (m_eColor) {
    case QLN_COLOR_RED: Log_Msg("m_eColor = QLN_COLOR_RED"); break;
    case QLN_COLOR_GREEN: Log_Msg("m_eColor = QLN_COLOR_GREEN"); break;
    case QLN_COLOR_BLUE: Log_Msg("m_eColor = QLN_COLOR_BLUE"); break;
    case QLN_COLOR_RGB: Log_Msg("m_eColor = QLN_COLOR_RGB"); break;
    case QLN_COLOR_GRAY: Log_Msg("m_eColor = QLN_COLOR_GRAY"); break;
    default: break;
    }
    bool rgb = false;
    if (kind == static_cast<int>(ScanModeType::RGB)) {
        Log_Msg("ScanModeType = ScanModeType::RGB");
        rgb = true;
    } else {
        if (kind == static_cast<int>(ScanModeType::Gray)) {
            Log_Msg("ScanModeType = ScanModeType::Gray");
        } else if (kind == static_cast<int>(ScanModeType::RGB16)) {
            Log_Msg("ScanModeType = ScanModeType::RGB16");
            Log_Msg("ScanModeType = ScanModeType::RGB16. Is maybe not handled correctly!");
        }
        rgb = rgbCorrection;
    }
    double bytesPerLine = pixels;
    // Three bytes a pixel, so 5700 pixels need 17100 bytes. With m_eColor gray the window and
    // picture become gray, but the line keeps the threefold byte count.
    if (rgb) {
        bytesPerLine *= 3;
        if (m_eColor == QLN_COLOR_GRAY) {
            kind = static_cast<int>(ScanModeType::Gray);
            m_Pic.m_PicData = PIC_GRAY;
        } else {
            kind = static_cast<int>(ScanModeType::RGB);
            m_Pic.m_PicData = PIC_RGB;
        }
    } else {
        kind = static_cast<int>(ScanModeType::Gray);
        m_Pic.m_PicData = PIC_GRAY;
    }

    // The block holds two of these lines; beyond the picture's 32-bit
    // members (or without a width) it cannot be held.
    if (!(pixels >= 1) || !(2 * bytesPerLine <= static_cast<double>(kMaxPictureBytes))) {
        // Both tests are written as negated comparisons, so a size that is not a number is refused
        // too. Past this point the conversions to 32 bits cannot overflow.
        std::snprintf(m_szError, sizeof m_szError, "m_Pic.m_iLength = %.0f", bytesPerLine);
        return kBytesPerLineTooBig;
    }
    m_iLineLength = static_cast<int32_t>(pixels);
    const int32_t lineBytes = static_cast<int32_t>(bytesPerLine);
    // The length grows but does not shrink here: a narrower line keeps the larger block size,
    // which is also the amount ReadBuffer asks for.
    if (m_Pic.m_iLength < lineBytes) {
        m_Pic.ReleaseBuffer();
        m_Pic.m_iLength = lineBytes;
    }
    // Zero means the width is not known yet; ReadBuffer then asks the scanner for the camera
    // pixels when the first bytes arrive.
    m_Pic.m_iWidth = 0;
    if (!m_Pic.m_Buffer) {
        try {
            // Alloc reports failure by throwing a text pointer, so that type is caught and turned
            // into a return code.
            m_Pic.Alloc(2 * static_cast<int64_t>(m_Pic.m_iLength));
        } catch (const char*) {
            std::snprintf(m_szError, sizeof m_szError, "m_Pic.m_iLength = %d", m_Pic.m_iLength);
            return kBytesPerLineTooBig;
        }
    }

    // One byte per pixel in each channel buffer, not per picture byte; they are replaced for each
    // window.
    const size_t n = static_cast<size_t>(m_iLineLength);
    m_pRed = NewZeroed(static_cast<int64_t>(n));
    m_pGreen = NewZeroed(static_cast<int64_t>(n));
    m_pBlue = NewZeroed(static_cast<int64_t>(n));
    if (!m_bufferMarker)
        ResetMarkerBuffer(m_iLineLength);
    if (!m_pRed || !m_pGreen || !m_pBlue || !m_bufferMarker) {
        std::snprintf(m_szError, sizeof m_szError, "m_Pic.m_iLength = %d", m_Pic.m_iLength);
        return kBytesPerLineTooBig;
    }
    ClearMarkers();

    const int level = s.IsPipralScanner() ? 255 : s.IsColorScanner() ? 193 : 214;
    s.SetRGBLevels(level, level, level, 0, 0, 0, false);

    // Every scanner answer passes through ResolveResult before it is tested, since a raw check
    // condition says nothing about the cause and may stand for a harmless code.
    int result = s.SendGammaCurve(m_bGamma22 ? 2.2 : 1.0, 0, 0);
    ResolveResult(result);
    if (result != 0)
        return result;

    s.m_bUse_CIS_LightOff = m_bLightOffRow1;
    s.m_bUse_CIS_LightOff_Row2 = m_bLightOffRow2;

    // Inches become 1/1200 inch, truncated: 8.5 inches give 10200.
    const int x = static_cast<int>(left * 1200);
    const int y = static_cast<int>(top * 1200);
    const int w = static_cast<int>(width * 1200);
    const int l = static_cast<int>(length * 1200);
    result = s.SetScanWindow(kind, m_Pic.m_iResolution, x, y, w, l, 0, 1, 0, 0, 0, lineBytes,
                             static_cast<uint8_t>(byte68));
    ResolveResult(result);
    if (result != 0) {
        std::snprintf(m_szError, sizeof m_szError, "Error in SetWindow\n%d\n%d\n%d\n%d\nLength = %d", x, y, w, l,
                      m_Pic.m_iLength);
        return result;
    }

    // kind has been settled above, so a request reduced to gray gets the gray window. A custom id
    // applies to colour windows alone.
    const uint8_t windowId =
        kind == static_cast<int>(ScanModeType::Gray) ? 0xFC : m_bCustomWindowId ? m_WindowId : 0xFD;
    result = s.SendScanCommand(windowId);
    ResolveResult(result);
    if (result != 0)
        return result;
    m_Pic.m_iReceived = 0;
    m_Pic.m_iWidth = 0;
    return 0;
}

// ---------------------------------------------------------------- blocks

int64_t CContScan::HeldLineBytes() const
{
    if (!m_Pic.m_Buffer || m_Pic.m_iLength <= 0 || m_Pic.m_iWidth <= 0)
        return 0;
    // The cap at m_iLength keeps callers inside the block even when the cameras report more pixels
    // than the window was sized for. Without a buffer, a length or a width the answer is 0, which
    // turns their loops into no-ops.
    return std::min<int64_t>(static_cast<int64_t>(m_Pic.m_iWidth) * m_Pic.GetBytesPerPixel(), m_Pic.m_iLength);
}

int CContScan::ReadNext()
{
    int result = 0;
    if (m_Pic.m_iLength > 0 && m_Pic.m_Buffer) {
        // A block that comes in short, or not at all, then leaves zeros behind its bytes instead
        // of the previous block's.
        std::memset(m_Pic.m_Buffer, 0, static_cast<size_t>(m_Pic.m_iLength));
        result = ReadBuffer();
    }
    // Recording comes before playback, because playback overwrites the buffer: the file gets what
    // was read, not what is being played. Both run even if the read failed, and its code is still
    // returned.
    if (m_pOsa) {
        m_pOsa->WriteOsaFile();
        m_pOsa->ReadOsaFile();
    }
    return result;
}

int CContScan::ReadBuffer()
{
    // In replay mode the scanner is not touched, and a missing replay file simply leaves the
    // cleared block.
    if (m_bReplayMode) {
        if (m_pReplayData && m_Pic.m_Buffer)
            CopyReplayLine();
        return 0;
    }
    if (!m_Pic.m_Buffer || m_Pic.m_iLength <= 0)
        return 0;
    CScanner& s = *m_ptrScanner;
    const uint64_t start = NowMs();
    int received = 0;
    int result = ScanFwd_Read(s.GetHandle(), m_Pic.m_Buffer, m_Pic.m_iLength, 0, 0, &received);
    // The count comes from the device and later serves as a byte limit, so it is held within the
    // block that was asked for.
    m_Pic.m_iReceived = std::clamp(received, 0, m_Pic.m_iLength);
    m_iLastReadMs = static_cast<int32_t>(std::min<uint64_t>(NowMs() - start, INT32_MAX));
    if (m_iLastReadMs > 1000)
        Log_Msg_Int("ERROR: scanRead milli Sec", m_iLastReadMs);

    if (m_Pic.m_iReceived > 0) {
        int status = 0;
        int position = 0;
        s.GetPaperStatusAndPosition(status, position);
        char line[128];
        std::snprintf(line, sizeof line, "CContScan::ReadBuffer received %d bytes @ paper status %02Xh, position %d",
                      m_Pic.m_iReceived, status, position);
        Log_Msg(line);
    }

    ResolveResult(result);
    // Past either end of the paper the read counts as good, and bytes that came with it are still
    // processed below.
    if (result == kEndOfMedium || result == kBeginningOfMedium)
        result = 0;
    if (result != 0)
        return result;
    if (m_Pic.m_iReceived <= 0)
        return 0;

    // Happens at the first block with data after SetWindow, which set the width to 0. The camera
    // counts must be in place before CalcWidth and CalcHeight. If the query fails, the line is
    // still prepared and the code goes back to the caller.
    if (m_Pic.m_iWidth <= 0) {
        const int code = s.GetCameraPixels_8(m_Pic.m_BiC, 8);
        if (code != 0) {
            Log_Msg_Hex("m_ptrScanner->GetCameraPixels_8::ErrorNo", code);
            result = code;
        }
        m_Pic.CalcWidth();
        m_Pic.CalcHeight();
    }
    // The channel buffers are filled here, and the blanking below works on those buffers, so the
    // order cannot be changed.
    PrepareBuffers();
    if (m_bBlankOutsideStartStop)
        BlankOutsideStartStop();
    return result;
}

// Turns the first line of the block into the red, green and blue line buffers. The steps build on
// each other: border runs, buffer growth, halving, gain, split, swaps and shifts. Live blocks,
// replayed lines and OSA playback all pass through it.
void CContScan::PrepareBuffers()
{
    CScanner& s = *m_ptrScanner;
    if (m_bClearBorderRuns)
        ClearBorderRuns();

    // The cameras may report more pixels than SetWindow estimated. The line buffers and the marker
    // buffer then grow together, which clears the markers set so far.
    if (m_iLineLength < m_Pic.m_iWidth) {
        m_iLineLength = m_Pic.m_iWidth;
        const int64_t n = m_iLineLength;
        m_pRed = NewZeroed(n);
        m_pGreen = NewZeroed(n);
        m_pBlue = NewZeroed(n);
        ResetMarkerBuffer(m_iLineLength);
        Log_Msg("m_bufferMarker = new 2");
        ClearMarkers();
        if (!m_pRed || !m_pGreen || !m_pBlue) {
            // With length 0 the next block finds the line too short again and repeats the
            // allocation.
            m_iLineLength = 0;
            return;
        }
    }

    if (m_bHalfResolution) {
        // The counts and lengths are halved once per window; doing it at each block would shrink
        // the line again and again. The compaction below works on the bytes themselves and so runs
        // for each block.
        if (m_bHalvePending) {
            m_bHalvePending = false;
            m_Pic.HalveCameraCounts();
            m_iLineLength /= 2;
            m_iMarkerLength /= 2;
        }
        m_Pic.CompactHalvedCameras();
    }

    if (!m_Pic.m_Buffer || m_Pic.m_iWidth <= 0)
        return;
    const int64_t held = HeldLineBytes();
    uint8_t* line = m_Pic.m_Buffer;

    // Saturating: 63 becomes 252, while 64 and above become 255. It changes the picture's own line
    // before the split, so the channel buffers receive the raised values as well.
    if (m_bFourfoldGain && m_bLightOffRow1)
        for (int64_t i = 0; i < held; ++i)
            line[i] = static_cast<uint8_t>(std::min(4 * line[i], 255));

    // The line buffers hold m_iLineLength pixels; the block may hold fewer.
    const int64_t pixels = std::min<int64_t>(m_Pic.m_iWidth, m_iLineLength);
    const bool split = (s.IsColorScanner() || RgbCorrection(s)) && m_eColor != QLN_COLOR_GRAY;
    // A gray line goes to the green buffer alone; the red and blue buffers keep what they held.
    if (!split) {
        const int64_t n = std::min(pixels, std::min<int64_t>(held, m_Pic.m_iLength));
        std::memcpy(m_pGreen.get(), line, static_cast<size_t>(std::max<int64_t>(n, 0)));
    } else {
        // Pixels are interleaved, so pixel 2 takes bytes 6, 7 and 8. The bound of m_iLength / 3
        // keeps the last blue byte inside the block.
        const int64_t n = std::min<int64_t>(pixels, m_Pic.m_iLength / 3);
        uint8_t* red = m_pRed.get();
        uint8_t* green = m_pGreen.get();
        uint8_t* blue = m_pBlue.get();
        for (int64_t i = 0; i < n; ++i) {
            red[i] = line[3 * i];
            green[i] = line[3 * i + 1];
            blue[i] = line[3 * i + 2];
        }
    }

    if (!s.IsPipralScanner())
        return;
    // The picture's channels are only touched in a colour line.
    const int64_t linePixels = m_Pic.GetBytesPerPixel() == 3 ? held / 3 : 0;
    // The line buffers trade owners without copying, while the picture's bytes are exchanged one
    // by one, so buffers and picture go on showing the same colours.
    auto swapChannels = [&](std::unique_ptr<uint8_t[]>& a, std::unique_ptr<uint8_t[]>& b, int ca, int cb) {
        std::swap(a, b);
        for (int64_t k = 0; k < linePixels; ++k)
            std::swap(line[3 * k + ca], line[3 * k + cb]);
    };
    // The swaps are applied one after another, so their order counts. With red-green and
    // blue-green both set, red ends with the old green, green with the old blue and blue with the
    // old red.
    if (m_bSwapRedGreen)
        swapChannels(m_pRed, m_pGreen, 0, 1);
    if (m_bSwapBlueGreen)
        swapChannels(m_pBlue, m_pGreen, 2, 1);
    if (m_bSwapRedBlue)
        swapChannels(m_pRed, m_pBlue, 0, 2);
    const int64_t n = std::max<int64_t>(m_iLineLength, 0);
    auto shiftRight = [&](uint8_t* buffer, int channel) {
        // Runs downwards so that a value is read before it is overwritten; upwards, the first
        // pixel would spread over the line. 10, 20, 30 becomes 10, 10, 20.
        for (int64_t i = n - 1; i >= 1; --i)
            buffer[i] = buffer[i - 1];
        for (int64_t k = linePixels - 1; k >= 1; --k)
            line[3 * k + channel] = line[3 * (k - 1) + channel];
    };
    auto shiftLeft = [&](uint8_t* buffer, int channel) {
        // Runs upwards for the same reason, and the buffer's last pixel stays: 10, 20, 30 becomes
        // 20, 30, 30.
        for (int64_t i = 0; i + 1 < n; ++i)
            buffer[i] = buffer[i + 1];
        for (int64_t k = 0; k + 2 < linePixels; ++k)
            line[3 * k + channel] = line[3 * (k + 1) + channel];
    };
    // The shifts come after the swaps, so a flag names the channel as it stands once the colours
    // have been exchanged.
    if (m_bShiftRedRight)
        shiftRight(m_pRed.get(), 0);
    if (m_bShiftGreenRight)
        shiftRight(m_pGreen.get(), 1);
    if (m_bShiftBlueRight)
        shiftRight(m_pBlue.get(), 2);
    if (m_bShiftRedLeft)
        shiftLeft(m_pRed.get(), 0);
    if (m_bShiftGreenLeft)
        shiftLeft(m_pGreen.get(), 1);
    if (m_bShiftBlueLeft)
        shiftLeft(m_pBlue.get(), 2);
}

// Zeroes runs of 255 that touch the left or right edge of a camera's range, channel by channel; a
// 255 further inside stays. A channel reading 255, 255, 40, 255, 9, 255 becomes 0, 0, 40, 255, 9,
// 0.
void CContScan::ClearBorderRuns()
{
    CScanner& s = *m_ptrScanner;
    if (!(s.IsColorScanner() || s.GetGeneration() == 6) || m_eColor == QLN_COLOR_GRAY || !m_Pic.m_Buffer)
        return;
    // The camera byte ranges come from the scanner: only the first line's
    // bytes are touched.
    const int64_t held = HeldLineBytes();
    const int cameras = std::clamp(s.GetCameraCount(), 0, 8);
    uint8_t* line = m_Pic.m_Buffer;
    int64_t first = 0;
    for (int i = 0; i < cameras; ++i) {
        // A negative count is taken as 0, so a camera's range cannot reach back into its
        // neighbour's.
        const int64_t end = first + std::max(m_Pic.m_BiC[i], 0);
        for (int c = 0; c < 3; ++c) {
            const int64_t lo = first + c;
            // The channel's last byte in the range, or the last held byte if the range reaches
            // beyond the line. An empty or cut-off range gives hi below lo and is skipped.
            const int64_t hi = std::min<int64_t>(end - 3 + c, held - 1);
            if (hi < lo)
                continue;
            int64_t p = lo;
            while (p <= hi && line[p] == 255) {
                line[p] = 0;
                p += 3;
            }
            // Downwards from the channel's last byte in the range.
            int64_t q = lo + (hi - lo) / 3 * 3;
            // Rounding to a multiple of three keeps q on the same channel even where hi was cut:
            // lo 1 and hi 9 give q 7.
            while (q >= lo && line[q] == 255) {
                line[q] = 0;
                q -= 3;
            }
        }
        first = end;
    }
}

void CContScan::BlankOutsideStartStop()
{
    CScanner& s = *m_ptrScanner;
    if (m_Pic.m_iReceived <= 0 || !s.IsPipralScanner())
        return;
    m_Pic.CalcHeight();
    const bool gray = m_Pic.IsGray();
    const int cameras = std::clamp(s.GetCameraCount(), 0, 8);
    const int limit = std::max(m_iLineLength, 0);
    // Zeroes pixels from up to but not including to. Clamping to at no less than from keeps the
    // byte count from going negative, and gray lines leave out the red and blue buffers.
    auto blank = [&](int from, int to) {
        from = std::clamp(from, 0, limit);
        to = std::clamp(to, from, limit);
        for (uint8_t* b : {m_pGreen.get(), gray ? nullptr : m_pRed.get(), gray ? nullptr : m_pBlue.get()})
            if (b)
                std::memset(b + from, 0, static_cast<size_t>(to - from));
    };
    for (int i = 0; i < cameras; ++i) {
        int start = 0;
        int stop = 0;
        // A camera whose limits cannot be read keeps its pixels.
        if (s.ReadCameraStartStop(i, &start, &stop, false) != 0)
            continue;
        // The sum up to the previous camera is where this one begins. stop is the last pixel to
        // keep, hence the + 1. With a camera from 1000 to 2000, start 10 and stop 980, pixels 1000
        // to 1009 and 1981 to 1999 are blanked. The 64-bit sums let extreme limits be clamped
        // instead of overflowing.
        const int first = m_Pic.SumCameraPixels(i - 1);
        const int end = m_Pic.SumCameraPixels(i);
        const int64_t startAt = static_cast<int64_t>(first) + start;
        const int64_t stopAt = static_cast<int64_t>(first) + stop + 1;
        blank(first, static_cast<int>(std::clamp<int64_t>(startAt, first, end)));
        blank(static_cast<int>(std::clamp<int64_t>(stopAt, first, end)), end);
    }
}

// ---------------------------------------------------------------- markers and colours

void CContScan::ClearMarkers()
{
    if (!m_bufferMarker && m_iLineLength > 0)
        ResetMarkerBuffer(m_iLineLength);
    if (!m_bufferMarker)
        return;
    const size_t n = static_cast<size_t>(std::max(m_iMarkerLength, 0));
    std::memset(m_bufferMarker.get(), 0, n);
    // Three fixed bytes at the end of the ten spare ones: with 100 markers they lie at 107 to 109.
    // After halving, the shorter length moves them forward, still inside the buffer.
    m_bufferMarker[n + 7] = 'j';
    m_bufferMarker[n + 8] = 'k';
    m_bufferMarker[n + 9] = 'n';
}

void CContScan::SetMarker(int position, uint8_t value)
{
    // Positions outside the line are ignored, which also keeps callers off the tail bytes.
    if (m_bufferMarker && position >= 0 && position < m_iMarkerLength)
        m_bufferMarker[static_cast<size_t>(position)] = value;
}

int CContScan::GetGreenOrGray() { return RgbCorrection(*m_ptrScanner) ? QLN_COLOR_GREEN : QLN_COLOR_GRAY; }

int CContScan::GetBlueOrGray() { return RgbCorrection(*m_ptrScanner) ? QLN_COLOR_BLUE : QLN_COLOR_GRAY; }

void CContScan::SelectBlueOrGray()
{
    CScanner& s = *m_ptrScanner;
    const bool bit = RgbCorrection(s);
    if (!s.IsColorScanner() && !bit)
        m_eColor = QLN_COLOR_GRAY;
    else
        m_eColor = bit ? QLN_COLOR_BLUE : QLN_COLOR_GRAY;
}

// ---------------------------------------------------------------- paper

int CContScan::StopScan()
{
    CScanner& s = *m_ptrScanner;
    s.StopScan();
    // For these types the stop command is all that is sent and the answer is 1; for the others the
    // result of loading paper is returned.
    if (s.IsType3Or8Or9())
        return 1;
    return s.LoadPaperAndWait();
}

int CContScan::RefeedAndLoad()
{
    CScanner& s = *m_ptrScanner;
    if (const int stop = s.PaperWaitStop(s.RefeedPaper(true)); stop != 0)
        return stop;
    Sleep(1000);
    // The positioning result is held back: a stop code from the wait for paper takes precedence
    // over it.
    const int result = ObjectPositionOnHandle(s.GetHandle(), 1, 7200);
    if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(90, false)); stop != 0)
        return stop;
    return result;
}

// ---------------------------------------------------------------- replay

void CContScan::CopyReplayLine()
{
    const int64_t lineBytes = HeldLineBytes();
    // The file is stepped in whole blocks of m_iLength though one line's width is copied: with
    // 17100 bytes a block, index 2 starts at 34200.
    const int64_t at = static_cast<int64_t>(m_iReplayIndex) * std::max(m_Pic.m_iLength, 0);
    const int64_t have = std::max<int64_t>(std::max(m_iReplayLength, 0) - at, 0);
    const int64_t n = std::min(lineBytes, have);
    if (n > 0)
        std::memcpy(m_Pic.m_Buffer, m_pReplayData.get() + at, static_cast<size_t>(n));
    ++m_iReplayIndex;
    // Wraps once the next block would start at or behind the end, so replay repeats endlessly.
    // With 30 bytes and blocks of 12 the starts are 0, 12 and 24, then 0 again, and the third copy
    // gets at most 6 bytes.
    if (m_Pic.m_iLength <= 0 || static_cast<int64_t>(m_iReplayIndex) * m_Pic.m_iLength >= m_iReplayLength)
        m_iReplayIndex = 0;
    PrepareBuffers();
}

bool CContScan::ReplayNext()
{
    if (m_pReplayData && m_Pic.m_Buffer)
        CopyReplayLine();
    return true;
}

bool CContScan::LoadReplayFile(const std::string& path)
{
    m_iReplayIndex = 0;
    File f = OpenForReading(path);
    if (!f)
        return false;
    CConHeader header;
    if (!header.ReadFromFile(f.get())) {
        Log_Msg("CContScan::LoadReplayFile: no data-file header");
        return false;
    }
    const int64_t dataPointer = header.GetDataPointer();
    const int64_t size = FileSize(f.get());
    // Keeps the length plus its ten spare bytes within kMaxPictureBytes, so the later conversion
    // to 32 bits holds.
    if (size < 0 || size - dataPointer > kMaxPictureBytes - 10)
        return false;
    // A data pointer at or beyond the end of the file gives an empty replay, not an error.
    const int64_t length = std::max<int64_t>(size - dataPointer, 0);
    auto data = NewZeroed(length + 10);
    if (!data)
        return false;
    if (length > 0) {
        if (std::fseek(f.get(), static_cast<long>(dataPointer), SEEK_SET) != 0)
            return false;
        const size_t got = std::fread(data.get(), 1, static_cast<size_t>(length), f.get());
        if (static_cast<int64_t>(got) != length)
            return false;
    }
    // The members change after the whole file has been read, so a failed load keeps the earlier
    // replay data, though its index already went back to 0.
    m_pReplayData = std::move(data);
    m_iReplayLength = static_cast<int32_t>(length);
    return true;
}

// ---------------------------------------------------------------- OSA recorder

void CContScan::CreateOsa()
{
    // Repeated calls keep the existing recorder with its state. It holds a plain pointer back to
    // this scan, which owns it.
    if (!m_pOsa)
        m_pOsa = std::make_unique<CContScanOsa>(this);
}

CContScanOsa::CContScanOsa(CContScan* owner) : m_pOwner(owner)
{
    std::string folder;
    try {
        // Looking up the log folder can throw; the folder then stays empty, and recording or
        // playback asks for the program path when it first needs one.
        IsLocalLogOn(folder, "Fidello");
    } catch (const std::filesystem::filesystem_error&) {
        folder.clear();
    }
    if (!folder.empty()) {
        if (folder.back() != '/')
            folder += '/';
        MakeFolder(folder);
        folder += "Temp/";
        MakeFolder(folder);
    }
    m_Folder = folder;
    m_PlaybackBase = folder;
}

namespace {
// The owner's first block line: its bytes and where they are.
int64_t OwnerLineBytes(const CContScan& owner)
{
    // Not limited to the block's length, so callers that copy into or out of the buffer apply
    // m_iLength themselves.
    const CPicture& pic = owner.m_Pic;
    if (pic.m_iWidth <= 0)
        return 0;
    return static_cast<int64_t>(pic.m_iWidth) * pic.GetBytesPerPixel();
}
}  // namespace

bool CContScanOsa::StartRecording()
{
    if (m_Folder.empty())
        GetProgramPath(m_Folder);
    std::string name = kOsaName;
    if (!MakeUniqueFileName(m_Folder, name)) {
        Log_Msg("CContScanOsa::WriteOsaFile: no free file name");
        return false;
    }
    m_RecordPath = m_Folder + name;
    File f(std::fopen(m_RecordPath.c_str(), "wb"));
    if (!f) {
        Log_Msg(("CContScanOsa::WriteOsaFile: cannot create " + m_RecordPath).c_str());
        return false;
    }
    bool ok = std::fprintf(f.get(), "CameraCount %d\n", m_pOwner->m_ptrScanner->GetCameraCount()) > 0;
    // All eight cameras are written whatever the real count, because ReadOsaHeader recognises the
    // end of the header by the line for camera H.
    for (int c = 0; c < 8; ++c)
        ok = ok && std::fprintf(f.get(), "Camera %c %d\n", 'A' + c, m_pOwner->m_Pic.m_BiC[c]) > 0;
    // fclose stands first so that it runs even after a failed write, and its own result counts
    // because buffered text may fail only then. release() keeps f from closing the file a second
    // time.
    ok = std::fclose(f.release()) == 0 && ok;
    if (!ok)
        Log_Msg(("CContScanOsa::WriteOsaFile: cannot write " + m_RecordPath).c_str());
    return ok;
}

void CContScanOsa::WriteOsaFile()
{
    // Start and stop are requests left in flags and taken up here, start first. If both are set, a
    // file with just a header results.
    if (m_bStartRecording) {
        m_bStartRecording = false;
        m_bRecording = StartRecording();
    }
    if (m_bStopRecording) {
        m_bStopRecording = false;
        m_bRecording = false;
        return;
    }
    if (!m_bRecording)
        return;
    const CPicture& pic = m_pOwner->m_Pic;
    const int64_t n = std::min<int64_t>(OwnerLineBytes(*m_pOwner), pic.m_Buffer ? std::max(pic.m_iLength, 0) : 0);
    if (n <= 0)
        return;
    // Opened for appending and closed again for each line, so the lines follow the header in order
    // and a finished line does not wait in an open file.
    File f(std::fopen(m_RecordPath.c_str(), "ab"));
    const bool ok = f && std::fwrite(pic.m_Buffer, 1, static_cast<size_t>(n), f.get()) == static_cast<size_t>(n) &&
                    std::fclose(f.release()) == 0;
    if (!ok) {
        Log_Msg(("CContScanOsa::WriteOsaFile: cannot write " + m_RecordPath).c_str());
        // One failed line ends the recording, since a gap or partial line would shift all later
        // frames in playback.
        m_bRecording = false;
    }
}

bool ReadOsaHeader(std::FILE* file, long& dataOffset)
{
    if (!file)
        return false;
    std::string line;
    long read = 0;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF)
            return false;
        // The limits on header and line length end the search early in a file that is not a
        // recording.
        if (++read > kMaxOsaHeader)
            return false;
        if (c != '\n') {
            if (static_cast<int>(line.size()) >= kMaxOsaLine)
                return false;
            line.push_back(static_cast<char>(c));
            continue;
        }
        // The newline has just been consumed, so the file position is the first byte of line data.
        if (line.rfind("Camera H", 0) == 0) {
            dataOffset = std::ftell(file);
            return dataOffset >= 0;
        }
        line.clear();
    }
}

bool CContScanOsa::OpenPlayback()
{
    if (m_PlaybackBase.empty())
        GetProgramPath(m_PlaybackBase);
    // Every name the recorder gives: "_OSA-999.osa" down to "_OSA-1.osa",
    // then "_OSA.osa".
    File f;
    // Counts downwards and stops at the first file that opens: with _OSA.osa, _OSA-1.osa and
    // _OSA-2.osa present, _OSA-2.osa is played.
    for (int n = kOsaHighestNumber; n >= 0 && !f; --n) {
        char name[32];
        if (n > 0)
            std::snprintf(name, sizeof name, "_OSA-%d.osa", n);
        else
            std::snprintf(name, sizeof name, "%s", kOsaName);
        f = OpenForReading(m_PlaybackBase + name);
        if (f)
            m_PlaybackPath = m_PlaybackBase + name;
    }
    if (!f)
        return false;
    long offset = 0;
    if (!ReadOsaHeader(f.get(), offset)) {
        Log_Msg(("CContScanOsa::ReadOsaFile: no OSA header in " + m_PlaybackPath).c_str());
        return false;
    }
    const int64_t size = FileSize(f.get());
    const int64_t lineBytes = OwnerLineBytes(*m_pOwner);
    m_iDataOffset = static_cast<int32_t>(offset);
    // Frames are counted with the line size the owner has now. If no width is known yet the count
    // is 0, and ReadOsaFile then copies nothing until playback is opened again.
    m_iFrameCount =
        lineBytes > 0 && size >= offset ? static_cast<int32_t>(std::min<int64_t>((size - offset + 1) / lineBytes,
                                                                                  INT32_MAX))
                                        : 0;
    m_iCurrentFrame = 0;
    return true;
}

void CContScanOsa::ReadOsaFile()
{
    if (m_bOpenPlayback) {
        m_bOpenPlayback = false;
        m_bPlaying = OpenPlayback();
    }
    // Tested after the open request, so stop wins when both are set.
    if (m_bStopPlayback) {
        m_bStopPlayback = false;
        m_bPlaying = false;
    }
    if (!m_bPlaying)
        return;
    CPicture& pic = m_pOwner->m_Pic;
    const int64_t lineBytes = OwnerLineBytes(*m_pOwner);
    if (m_iFrameCount > 0 && lineBytes > 0 && pic.m_Buffer) {
        File f = OpenForReading(m_PlaybackPath);
        if (!f)
            return;
        // The file has no frame marks; a frame is found by its number times the owner's present
        // line size, which must match the one it was recorded with.
        const int64_t at = m_iDataOffset + static_cast<int64_t>(m_iCurrentFrame) * lineBytes;
        const int64_t n = std::min<int64_t>(lineBytes, std::max(pic.m_iLength, 0));
        if (std::fseek(f.get(), static_cast<long>(at), SEEK_SET) == 0) {
            const size_t got = std::fread(pic.m_Buffer, 1, static_cast<size_t>(n), f.get());
            // A frame cut off by the end of the file is filled up with zeros instead of keeping
            // bytes of the line before it.
            std::memset(pic.m_Buffer + got, 0, static_cast<size_t>(n) - got);
        }
        f.reset();
        // The line buffers still hold the earlier line; this rebuilds them from the played one.
        m_pOwner->PrepareBuffers();
    }
    // In manual mode the same frame is shown again until a step is asked for, and forward and back
    // together cancel out.
    if (m_bManualStep) {
        if (m_bStepForward)
            ++m_iCurrentFrame;
        if (m_bStepBack)
            --m_iCurrentFrame;
        m_bStepForward = m_bStepBack = false;
    } else {
        ++m_iCurrentFrame;
    }
    // Playback runs in a circle: with 10 frames, 9 is followed by 0, and a step back from 0 leads
    // to 9. With no frames the index stays 0.
    if (m_iCurrentFrame >= m_iFrameCount)
        m_iCurrentFrame = 0;
    if (m_iCurrentFrame < 0)
        m_iCurrentFrame = std::max(m_iFrameCount - 1, 0);
}

void CContScanOsa::Update()
{
    // The same order as in ReadNext, but without a read from the scanner.
    WriteOsaFile();
    ReadOsaFile();
}

// ---------------------------------------------------------------- a picture

int CContScanPicture::ScanPicture(CScanner* scanner, CPicture& picture, int lines, int type)
{
    scanner->Adjust().Disable(AdjustNoWait);
    picture.Free();
    CContScan scan(scanner);
    // SetWindow writes these two flags back to the scanner, so the new scan must take over the
    // present values or it would change them.
    scan.m_bLightOffRow1 = scanner->m_bUse_CIS_LightOff;
    scan.m_bLightOffRow2 = scanner->m_bUse_CIS_LightOff_Row2;
    scan.m_bFourfoldGain = false;
    int result = scan.SetScanWindow(scanner->IsColorScanner() ? static_cast<int>(ScanModeType::RGB)
                                                              : static_cast<int>(ScanModeType::Gray));
    if (result != 0)
        return result;
    // Tested after the window has been set, so a request for no lines still starts the scan and
    // leaves the picture empty.
    if (lines <= 0)
        return 0;
    const int pictureType = type == 2 ? PIC_RGB : PIC_GRAY;
    int idleReads = 0;
    for (;;) {
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested()");
            return Error(120);
        }
        result = scan.ReadNext();
        if (result != 0)
            return result;
        CPicture& block = scan.m_Pic;
        if (block.m_iReceived > 0)
            block.CalcHeight();
        bool added = false;
        if (block.m_iReceived > 0 && block.m_iHeight > 0 && CContScanPicture::BufferWithoutCISNoise(block)) {
            // The picture is allocated at the first accepted block because its width is unknown
            // before. Its height and received count are then set to 0, as they serve as the fill
            // level while lines are added.
            if (picture.GetCameraCount() == 0) {
                if (!picture.AllocBlank(block.m_iWidth, lines, scanner->GetResolution(), pictureType)) {
                    Log_Msg_Int("CContScanPicture::ScanPicture: no memory for lines", lines);
                    return kBytesPerLineTooBig;
                }
                std::copy(std::begin(block.m_BiC), std::end(block.m_BiC), picture.m_BiC);
                picture.m_iHeight = 0;
                picture.m_iReceived = 0;
            }
            // Picture and block may differ in bytes per line, so each is stepped by its own size.
            const int64_t lineBytes = pictureType == PIC_RGB ? picture.m_iWidth3 : picture.m_iWidth;
            const int64_t blockLine = pictureType == PIC_RGB ? block.m_iWidth3 : block.m_iWidth;
            const int64_t blockHeld = std::min(block.m_iReceived, block.m_iLength);
            for (int64_t y = 0; y < block.m_iHeight && picture.m_iHeight < lines; ++y) {
                const int64_t from = y * blockLine;
                const int64_t to = static_cast<int64_t>(picture.m_iHeight) * lineBytes;
                if (lineBytes <= 0 || to + lineBytes > picture.m_iLength || from >= blockHeld)
                    break;
                // The last line of a block may be incomplete: with 5700 bytes a line and 14000
                // received, the third starts at 11400 and copies at most 2600. The fill level
                // still moves on by a whole line.
                const int64_t n = std::min({lineBytes, blockLine, blockHeld - from});
                std::memcpy(picture.m_Buffer + to, block.m_Buffer + from, static_cast<size_t>(n));
                ++picture.m_iHeight;
                picture.m_iReceived = static_cast<int32_t>(to + lineBytes);
                added = true;
            }
            if (picture.m_iHeight >= lines || picture.m_iReceived + lineBytes > picture.m_iLength)
                return 0;
        }
        // Counts reads in a row that added nothing, whether empty or rejected by
        // BufferWithoutCISNoise; one added line starts it afresh. Without this limit a scanner
        // that keeps answering without usable lines would hold the loop until cancelled.
        idleReads = added ? 0 : idleReads + 1;
        if (idleReads >= kMaxReadsWithoutLines) {
            Log_Msg_Int("CContScanPicture::ScanPicture: reads without lines", idleReads);
            return Error(993);
        }
    }
}
