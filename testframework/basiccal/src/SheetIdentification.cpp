// The calibration sheet identification: the strip scan of the sheet's upper
// part, the bar-line and label search, the label's cells, the references
// from the label's white and black, and the measurements on the picture.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/ColourSpaces.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace {

// Relaxed access is enough because the tick stands alone: no other data is published through it.
std::atomic<uint32_t> g_identificationTick{0};

// SCSI sense codes are kept as ASC in the high byte and ASCQ in the low byte; ASC 3A is "medium
// not present".
constexpr int kNoPaper = 0x3A00;
constexpr int kNoCameraPixelCounts = -12;
constexpr int kPaperGone84 = 0x3A84;
constexpr int kPaperGone85 = 0x3A85;
// Command sequence error (ASC/ASCQ 2C/00).
constexpr int kDrainAfterScanEnd = 0x2C00;
constexpr double kOffsetOffset = 6.5;
constexpr int kMinimumBlackAreaLines = 200;

// The 64-bit sum cannot overflow for a picture whose length fits an int. It also adds up the tail
// that SumBytesSse2 leaves, where n may be 0.
uint64_t SumBytesPlain(const uint8_t* p, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

#if defined(__x86_64__) || defined(__i386__)
// The attribute allows SSE2 code even in a build for older processors, so the caller must check
// the processor first. Blocks of 64 bytes come first, then blocks of 16, then single bytes: 100
// bytes are split into 64, 32 and 4.
__attribute__((target("sse2"))) uint64_t SumBytesSse2(const uint8_t* p, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
        // The sum of absolute differences against zero is a plain sum of 8 bytes per 64-bit lane,
        // at most 2040, so the lanes have ample headroom. The loads accept any alignment.
        acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)),
                                               _mm_add_epi64(_mm_sad_epu8(c, zero), _mm_sad_epu8(d, zero))));
    }
    for (; i + 16 <= n; i += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    return lanes[0] + lanes[1] + SumBytesPlain(p + i, n - i);
}
#endif

// The bytes a scan delivered: the received length within the buffer.
size_t ReceivedBytes(const CPicture& pic)
{
    // Without a buffer or received data the length is 0, which MeanGrayHalf relies on to avoid
    // dividing by zero.
    if (!pic.m_Buffer || pic.m_iReceived <= 0)
        return 0;
    return static_cast<size_t>(std::min(pic.m_iReceived, pic.m_iLength));
}

}  // namespace

// Both paths give the same sum; allowSimd set to false forces the plain loop.
uint64_t SumPictureBytes(const uint8_t* data, size_t length, bool allowSimd)
{
#if defined(__x86_64__) || defined(__i386__)
    if (allowSimd && __builtin_cpu_supports("sse2"))
        return SumBytesSse2(data, length);
#endif
    (void)allowSimd;
    return SumBytesPlain(data, length);
}

// IdentifySheet_New calls this once the paper is ready, so the waiting time before it is not
// included.
void MarkSheetIdentificationStart()
{
    g_identificationTick.store(plat::TickCount(), std::memory_order_relaxed);
}

// Gives 0 until the first identification has reached its start mark.
uint32_t SheetIdentificationStartTick()
{
    return g_identificationTick.load(std::memory_order_relaxed);
}

// Both divisions drop the fraction: a mean of 181 gives 90. The result is at most 127, and it is 0
// when nothing was received or the mean is below 2.
uint8_t CPCAidedBasicCalibration::MeanGrayHalf(const CPicture& pic)
{
    const size_t n = ReceivedBytes(pic);
    if (n == 0)
        return 0;
    const uint64_t mean = SumPictureBytes(pic.m_Buffer, n, true) / n;
    return static_cast<uint8_t>(mean / 2);
}

// Replaces the threshold FindStartOfBlackArea left in m_iGrayPivot, so it has to run after that
// search and before SearchBarLines.
bool CPCAidedBasicCalibration::CalcGrayPivot()
{
    m_iGrayPivot = MeanGrayHalf(m_Pic);
    TheLog().WriteLineFormat(0, "m_iGrayPivot = %d", m_iGrayPivot);
    return true;
}

// Finds the label's corners in the order top left, top right, bottom left, bottom right, with each
// later search starting from corners already found. On a false return the arrays may be partly
// filled and must not be used.
bool CPCAidedBasicCalibration::FindBarCodeCorners(int x, int y, int threshold, int xs[4], int ys[4])
{
    const int r = m_Pic.m_iResolution;
    if (r <= 0)
        return false;
    const int n = 6 * r / 10;
    int cx = 0;
    int cy = 0;
    // The search starts a little left of and above the line found. At 200 dpi that is 30 pixels
    // left and 20 up, with a run of 120 pixels.
    if (!m_Pic.FindDarkRunDownRight(x - r / 10 - r / 20, y - r / 10, n, threshold, cx, cy))
        return false;
    xs[0] = cx;
    ys[0] = cy;
    TheLog().WriteLineFormat(0, "BarCode Corner 0\n%d,%d", cx, cy);
    // The right corner is sought from 2.4 inches to the right of x: at 200 dpi, 80 * 6 = 480
    // pixels.
    if (!m_Pic.FindDarkRunDownLeft(x + (10 * r / 25) * 6, y - r / 10, n, threshold, cx, cy))
        return false;
    xs[1] = cx;
    ys[1] = cy;
    TheLog().WriteLineFormat(0, "BarCode Corner 1\n%d,%d", cx, cy);
    const int dx = xs[1] - xs[0];
    const int dy = ys[1] - ys[0];
    // The label is 40 columns wide and 20 rows high, so its height is half its width. The value is
    // negative and is subtracted below: a width of 400 gives -200, which moves the start 200
    // pixels down.
    const int ly = static_cast<int>(dx / 40.0 * -20);
    const double sx = dy / 40.0;
    // The tilt of the top edge shifts the bottom left corner sideways: with dy = 8, sx is 0.2 and
    // the start moves 4 more pixels to the left.
    if (!m_Pic.FindDarkRunUpRight(xs[0] - r / 10 - static_cast<int>(sx * 20), ys[0] + r / 10 - ly, n, threshold, cx,
                                  cy))
        return false;
    xs[2] = cx;
    ys[2] = cy;
    TheLog().WriteLineFormat(0, "BarCode Corner 2\n%d,%d", cx, cy);
    if (!m_Pic.FindDarkRunUpLeft(xs[1] + r / 10 - static_cast<int>(sx * -20), ys[1] + r / 10 - ly, n, threshold, cx,
                                 cy))
        return false;
    xs[3] = cx;
    ys[3] = cy;
    TheLog().WriteLineFormat(0, "BarCode Corner 3\n%d,%d", cx, cy);
    return true;
}

// Looks in a band of 100 pixels around the middle column for an unbroken dark run of more than 2
// inches, from 8 inches into the picture onwards. On failure m_dBlackAreaStart keeps its old value
// and the picture is written out.
bool CPCAidedBasicCalibration::FindStartOfBlackArea()
{
    Log_Msg("FindStartOfBlackArea");
    m_Pic.CalcHeight();
    const int lines = m_Pic.m_iHeight;
    if (lines < kMinimumBlackAreaLines)
        return false;
    const int r = std::max(m_Pic.m_iResolution, 0);
    const int a = m_Pic.m_iWidth / 2;
    m_iGrayPivot = static_cast<uint8_t>(std::clamp(m_Pic.GetThresholdOfColumns(a - 50, a + 50, 75, 5), 0, 255));
    const int d = std::max(r / 25, 1);
    int runStart = -1;
    for (int64_t line = 8LL * r; line < lines - d; line += d) {
        const int mean = m_Pic.GetAverageGray(a - 50, static_cast<int>(line), 100, d);
        // A single bright step discards the run, so separate dark patches do not add up.
        if (mean >= m_iGrayPivot) {
            runStart = -1;
            continue;
        }
        if (runStart < 0)
            runStart = static_cast<int>(line);
        // The run covers the lines up to the end of this step.
        if (line + d - runStart > 2LL * r) {
            m_dBlackAreaStart = static_cast<double>(runStart) / r + m_dPictureStart_inch;
            TheLog().WriteLineFormat(0, "m_dBlackAreaStart = %6.2f inch (%d pix)", m_dBlackAreaStart, runStart);
            return true;
        }
    }
    Log_Msg("FindStartOfBlackArea failed");
    const std::string path = OutputPath("BlackAreaStart_Error.tif");
    m_Pic.WriteTiff(path.c_str());
    return false;
}

// Spans a grid over the label from corners 0, 1 and 2, stores the mean gray of each cell and hands
// the cells to the decoder. It draws marks into m_Pic on the way, so the picture is no longer the
// plain scan afterwards.
bool CPCAidedBasicCalibration::ReadBarCodeCells(const int xs[4], const int ys[4])
{
    CPicture& pic = m_Pic;
    int white = 0;
    int black = 0;
    const int left = std::min(xs[0], xs[1]);
    const int right = std::max(xs[0], xs[1]);
    const int top = std::min(ys[0], ys[2]);
    const int bottom = std::max(ys[0], ys[2]);
    pic.GetBlackWhiteThreshold(left, right, top, bottom, 10, 10, 3, white, black);
    // Midway between the two levels: white 200 and black 40 give 120.
    m_BarCode.m_iThreshold = (white + black) / 2;
    // One step along a column and one along a row, each with an x and a y part, so a tilted label
    // is followed. With corners (100,50), (500,58) and (96,250), column 10 of row 5 starts at
    // (199,102) and has its centre at (203,107).
    const double dx1 = (xs[1] - xs[0]) / 40.0;
    const double dy1 = (ys[1] - ys[0]) / 40.0;
    const double dx2 = (xs[2] - xs[0]) / 20.0;
    const double dy2 = (ys[2] - ys[0]) / 20.0;
    const int bpp = std::max(pic.GetBytesPerPixel(), 1);
    // The size is computed in 64 bits and compared with the buffer length. If it does not fit,
    // inside() refuses every point, and the cells stay at -1.
    const bool usable = pic.m_Buffer && pic.m_iWidth > 0 && pic.m_iHeight > 0 &&
                        static_cast<int64_t>(pic.m_iWidth) * pic.m_iHeight * bpp <= pic.m_iLength;
    auto inside = [&](int64_t px, int64_t py) {
        return usable && px >= 0 && py >= 0 && px < pic.m_iWidth && py < pic.m_iHeight;
    };
    // Has no bounds check of its own, so each use must follow a successful inside(). It addresses
    // the first byte of the pixel.
    auto byteAt = [&](int64_t px, int64_t py) -> uint8_t& {
        return pic.m_Buffer[(py * pic.m_iWidth + px) * bpp];
    };
    for (int i = 0; i < CSheetBarCode::kColumns; ++i) {
        for (int j = 0; j < CSheetBarCode::kRows; ++j) {
            const double ox = j * dx2 + i * dx1;
            const double oy = j * dy2 + i * dy1;
            const int64_t mx = static_cast<int64_t>(ox) + xs[0];
            const int64_t my = static_cast<int64_t>(oy) + ys[0];
            if (inside(mx, my))
                byteAt(mx, my) = 0;
            if (inside(mx + 1, my))
                byteAt(mx + 1, my) = 255;
            const int64_t cx = static_cast<int64_t>(ox + dx1 / 2 + dx2 / 2) + xs[0];
            const int64_t cy = static_cast<int64_t>(oy + dy1 / 2 + dy2 / 2) + ys[0];
            int value = -1;
            // Two opposite corners inside the picture mean the whole square of 7 by 7 pixels is
            // inside. A cell too near the edge keeps -1, which tells it from a black cell with
            // mean 0.
            if (inside(cx - 3, cy - 3) && inside(cx + 3, cy + 3)) {
                int sum = 0;
                for (int64_t yy = cy - 3; yy <= cy + 3; ++yy)
                    for (int64_t xx = cx - 3; xx <= cx + 3; ++xx)
                        sum += byteAt(xx, yy);
                value = sum / 49;
                // The square is blackened after its mean has been taken. A gray dot in the middle
                // then marks the cells judged dark, visible in the saved picture.
                for (int64_t yy = cy - 3; yy <= cy + 3; ++yy)
                    for (int64_t xx = cx - 3; xx <= cx + 3; ++xx)
                        byteAt(xx, yy) = 0;
                if (value < m_BarCode.m_iThreshold)
                    byteAt(cx, cy) = 127;
            }
            // The row is the first index here, although the loops run through the columns outside.
            m_BarCode.m_iCell[j][i] = value;
        }
    }
    return m_BarCode.DecodeSheetBarCode();
}

// Converts in place and ignores the generation. Without a scanner the first matrix applies. With
// the bit set and a family other than 9 the values stay as they are, and the result is still true.
bool CPCAidedBasicCalibration::ConvertToNativeColor(int /*generation*/, double* rgb)
{
    if (!rgb)
        return false;
    // The inputs are copied first because each output line needs all three of them.
    const double r = rgb[0];
    const double g = rgb[1];
    const double b = rgb[2];
    const bool bit0 = m_ptrScanner && (m_ptrScanner->InquiryPages().GetUInt8(PageC1, 124, 0) & 0x01) != 0;
    if (!bit0) {
        // The factors of each row add up to about 1, here and in the other matrix, so a neutral
        // gray such as 200, 200, 200 stays nearly unchanged.
        rgb[0] = 0.951897907 * r - 0.055380097 * g + 0.103482177 * b;
        rgb[1] = 0.1105645 * r + 0.679299496 * g + 0.210136043 * b;
        rgb[2] = 0.004416838 * r + 0.243943382 * g + 0.751639738 * b;
    } else if (m_ptrScanner->GetScannerFamily() == 9) {
        rgb[0] = 0.8378 * r + 0.0483 * g + 0.114 * b;
        rgb[1] = -0.0323 * r + 0.8288 * g + 0.2036 * b;
        rgb[2] = 0.0395 * r + 0.1245 * g + 0.836 * b;
    }
    return true;
}

// Walks down the upper half of the picture in columns a tenth of an inch apart, looking for a
// bright area followed by a thick dark line. It needs m_iGrayPivot from CalcGrayPivot. The corners
// count only when the result is true.
bool CPCAidedBasicCalibration::SearchBarLines(int xs[4], int ys[4])
{
    CPicture& pic = m_Pic;
    const int r = pic.m_iResolution;
    // Below 10 dpi the column step would be 0: nothing can be found.
    if (r < 10)
        return false;
    // Kept so that a failed corner search can be undone before the next column is tried.
    CPicture copy;
    if (!copy.Copy(pic))
        return false;
    const int pivot = m_iGrayPivot;
    const int half = pic.m_iHeight / 2;
    for (int x = 0; x < pic.m_iWidth; x += r / 10) {
        int y = 0;
        while (y < half) {
            int mean = 0;
            // Skips dark ground until the mean reaches the pivot. Since y moves on by 10 in each
            // pass, every continue below still makes progress and the loop ends.
            do {
                mean = pic.GetAverageGray(x, y, 50, 10);
                y += 10;
            } while (y < half && mean < pivot);
            if (y >= half)
                break;
            int rowA = 0;
            int rowB = 0;
            if (!pic.FindHorizontalLineAtPixelColumn(x, y, r / 2, pivot, true, rowA))
                continue;
            if (!pic.FindHorizontalLineAtPixelColumn(x + r / 10, y, r / 2, pivot, true, rowB))
                continue;
            // The line must be thicker than a tenth of an inch, 20 pixels at 200 dpi, to be taken
            // for the label's border. The negated comparison also turns away a thickness that is
            // not a number.
            double thickness = 0;
            if (!pic.GetLineWidthInColumn(x, rowB - 10, rowB + r / 2, static_cast<uint8_t>(pivot), thickness) ||
                !(thickness > r / 10))
                continue;
            Log_Msg("2.5 mm line found");
            if (FindBarCodeCorners(x, rowA, pivot, xs, ys))
                return true;
            Log_Msg(":::::::::Start of barlines found but not whole.");
            m_bSheetIdentified = false;
            pic.Copy(copy);
            // Leaves this column for good; the search goes on with the next one on the restored
            // picture.
            break;
        }
    }
    return false;
}

// Loads the paper, scans a strip, finds the label and takes the references from it. A result of 0
// does not mean a label was read: it is also returned when no bar lines were found or the picture
// was too dark. Paper, memory and sense errors return their own codes.
int CPCAidedBasicCalibration::IdentifySheet_New(int32_t* sheetKind)
{
    ShowStepText("Identify Sheet");
    m_bSheetScanActive = true;
    m_bSheetIdentified = false;
    m_iGrayPivot = 100;
    // Clears the flag on every way out, including the early returns.
    struct ScanActiveReset {
        bool& flag;
        ~ScanActiveReset() { flag = false; }
    } reset{m_bSheetScanActive};
    if (!m_ptrScanner)
        return kNoPaper;
    CScanner& s = *m_ptrScanner;
    if (s.GetPaperStatus() == QLN_PS_NOT_PRESENT)
        return kNoPaper;

    // The loading has to work even when paper handling is switched off, so the setting is
    // overridden for the two waits and put back before any of their results is acted on.
    const bool handlingOff = s.m_bPaperHandlingOff;
    s.m_bPaperHandlingOff = false;
    int stop = s.PaperWaitStop(s.LoadPaperAndWait());
    if (stop == 0) {
        plat::SleepMs(200);
        stop = s.PaperWaitStop(s.Q8_PaperReady(kStandardWaitSeconds, false));
    }
    s.m_bPaperHandlingOff = handlingOff;
    if (stop != 0)
        return m_iErrorNo = stop;

    const double scannerWidth = GetScannerWidthInch();
    // The strip is 8 inches wide and ends at the scanner's far side: a width of 36 inches gives a
    // left edge of 28.
    const double left = scannerWidth - 8.0;
    const double length = m_bShortSheetScan ? 8.25 : 16.0;
    const bool colour = s.IsFamily15or16();
    const int resolution = colour ? 300 : 200;
    const int scanType = colour ? 3 : 2;
    const int type = s.GetScannerType();
    double top = 1.0;
    if (type == 3 || type == 8 || type == 9)
        top = 1.5;
    // Type 8 meets both conditions and this one wins, so its 1.5 is replaced by the label position
    // from the sheet data, or by 0.5.
    if (type == 7 || type == 8)
        top = m_SheetInfo.BarCode.m_bPresent ? m_SheetInfo.BarCode.m_dTop : 0.5;
    // FindStartOfBlackArea adds this to turn a picture line into a sheet position, so it must
    // match the top given to the scan.
    m_dPictureStart_inch = top;
    MarkSheetIdentificationStart();

    m_Pic.Free();
    if (!m_Pic.AllocForScan(8.0, length, resolution, colour ? PIC_RGB : PIC_GRAY))
        return kNoMemory;
    TheLog().WriteLineFormat(0, "------------------->Sheet Identification m_Pic.m_iLength = %d", m_Pic.m_iLength);
    // Lines the scan does not deliver then read as black instead of leftover memory.
    std::memset(m_Pic.m_Buffer, 0, static_cast<size_t>(m_Pic.m_iLength));
    m_iScanMode = 2;
    m_iScanLevel = 100;

    if (s.InquiryPages().GetUInt8(PageC1, 124, 0) & 0x01) {
        AddList list;
        s.InitCalculations(&list);
        list.entry[AddList::eSSTC] = false;
        list.entry[AddList::eBPI] = true;
        list.entry[AddList::eLGO] = true;
        list.entry[AddList::eBCO] = true;
        char caller[512];
        std::snprintf(caller, sizeof caller, "%s (%s line %d)", "CPCAidedBasicCalibration::IdentifySheet_New",
                      __FILE__, __LINE__);
        s.EnableCalculations(&list, caller);
    }

    // The scan object is reused between runs, while its scanner and picture are set again each
    // time.
    if (!m_pScan)
        m_pScan = new CScan();
    m_pScan->m_ptrScanner = &s;
    m_pScan->m_ptrPic = &m_Pic;
    const int scanned = m_pScan->Scan(left, top, 8.0, length, resolution, scanType, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    // Apart from this test the scan's return value is not used; other failures show up in the
    // sense code read below.
    if (const int stop = s.PaperWaitStop(scanned); stop != 0) {
        m_bSheetScanActive = false;
        return m_iErrorNo = stop;
    }

    if (m_Pic.IsRGB())
        m_Pic.ExtractChannel(1);
    if (s.IsFamilyGroup2())
        m_Pic.NormalizeColumns(214, 5, 5, true, -1);

    int sense = s.GetLastAsc();
    // A scan ends with the end of its window, and the stop that follows
    // drains the data with reads the scanner refuses: both are the normal
    // end of the strip scan, not a failure of it.
    if (sense == kEndOfMedium || sense == kDrainAfterScanEnd)
        sense = 0;
    if (sense == kPaperGone84 || sense == kPaperGone85)
        return sense;
    m_bSheetScanActive = false;
    if (m_Pic.IsRGB()) {
        if (m_bSaveSheetPictures)
            m_Pic.WriteTiff(OutputPath("BarLines_RGB.tif").c_str());
        m_Pic.ExtractChannel(1);
    }
    const int32_t* c = m_Pic.m_BiC;
    TheLog().WriteLineFormat(0, "Identyfy sheet: Camera Pixels: %d %d %d %d %d %d %d %d", c[0], c[1], c[2], c[3],
                             c[4], c[5], c[6], c[7]);
    if (sense != 0)
        return sense;
    // Without a single positive pixel count there is no picture width to work with.
    if (std::all_of(c, c + kCameras, [](int32_t v) { return v <= 0; }))
        return kNoCameraPixelCounts;

    m_Pic.m_bNoCameraPixelInfo = false;
    m_Pic.CalcWidth();
    m_Pic.CalcHeight();
    // The result is not used, since the label search does not depend on it. A short strip of 8.25
    // inches cannot hold the 2 inch run beyond 8 inches.
    FindStartOfBlackArea();
    Log_Msg("QLN_CALIBRATION_SHEET_2001::No check for 13 inch hight");
    m_iSheetType = kCalibrationSheet2001;
    if (sheetKind)
        *sheetKind = kCalibrationSheet2001;
    if (m_bSaveSheetPictures)
        m_Pic.WriteTiff(OutputPath("BarLines.tif").c_str());

    CalcGrayPivot();
    // The picture is empty or nearly black, so no bar line can be told apart. m_bSheetIdentified
    // stays false.
    if (m_iGrayPivot == 0)
        return 0;

    // Cleared before the search, so that without a label the flags do not claim references from an
    // earlier sheet.
    m_bWhiteRefFromBarCode = false;
    m_bBlackRefFromBarCode = false;
    int xs[4] = {};
    int ys[4] = {};
    // A sheet without bar lines still counts as identified; the reference values are then left as
    // they were.
    if (!SearchBarLines(xs, ys)) {
        m_Pic.Free();
        m_bSheetIdentified = true;
        return 0;
    }
    ApplyBarCode(xs, ys, sheetKind);
    return 0;
}

// The decoder's overall result is not checked here: ApplyLabReferences tests the flags of the
// single items and falls back to defaults where needed.
void CPCAidedBasicCalibration::ApplyBarCode(const int xs[4], const int ys[4], int32_t* sheetKind)
{
    ReadBarCodeCells(xs, ys);
    const CSheetBarCode& code = m_BarCode;
    Log_Msg_Int("Barcode Version", code.m_iVersion);
    Log_Msg_Txt("Barcode Thin Sheet",
                code.m_iVersion > 4 && (code.m_wFlags & CSheetBarCode::kFlagThinSheet) ? "TRUE" : "FALSE");
    TheLog().WriteLineFormat(0, "Barcode Lab White %3.2f %3.2f %3.2f", code.m_dWhiteLab[0], code.m_dWhiteLab[1],
                             code.m_dWhiteLab[2]);
    TheLog().WriteLineFormat(0, "Barcode Lab Black %3.2f %3.2f %3.2f", code.m_dBlackLab[0], code.m_dBlackLab[1],
                             code.m_dBlackLab[2]);
    // Each optional item needs both a high enough version and its flag: a version 6 label can show
    // a sheet ID, but its batch is not logged.
    if (code.m_iVersion > 5 && (code.m_wFlags & CSheetBarCode::kFlagSheetId)) {
        Log_Msg_Int("Sheet ID Sec.", code.m_iSheetIdSec);
        Log_Msg_Int("Sheet ID No", code.m_iSheetIdNo);
    }
    if (code.m_iVersion > 6 && (code.m_wFlags & CSheetBarCode::kFlagBatch))
        Log_Msg_Txt("Batch", code.m_strBatch);
    // Overwrites the earlier picture of the same name, now with the marks ReadBarCodeCells has
    // drawn.
    if (m_bSaveSheetPictures)
        m_Pic.WriteTiff(OutputPath("BarLines.tif").c_str());
    m_iSheetType = kCalibrationSheet2001;
    if (sheetKind)
        *sheetKind = kCalibrationSheet2001;
    m_bSheetIdentified = true;
    m_Pic.Free();
    ApplyLabReferences();
}

// Turns the label's Lab white and black into the RGB and gray references. White and black fall
// back to the defaults separately, so one bad triple does not discard the other. Colour conversion
// comes next, and the black offset last.
void CPCAidedBasicCalibration::ApplyLabReferences()
{
    // A component outside 0 to 255, or one that is not a number, fails the whole triple. By then
    // rgb has already been overwritten, which is why the defaults are copied in after a failure.
    auto toRgb = [](const double lab[3], double rgb[3]) {
        LabToRgb(lab, rgb, 255.0, static_cast<char>(kColourSpaceNtsc), false);
        return std::all_of(rgb, rgb + 3, [](double v) { return v >= 0.0 && v <= 255.0; });
    };
    const char* warning = "Warning : An error has arisen  while converting Lab to RGB.\nUsing default values. (2)";
    // A triple the label did not carry (an item failed its check, or the
    // cells hold no version: a picture that only looked like a label) holds
    // the decoder's reset values, not the sheet's white or black.
    const bool labelRead = m_BarCode.m_bVersionOk;
    if (!labelRead || !m_BarCode.m_bWhiteOk) {
        Log_Msg("Barcode Lab White not read.\nUsing default values.");
        m_bWhiteRefFromBarCode = false;
    } else {
        m_bWhiteRefFromBarCode = toRgb(m_BarCode.m_dWhiteLab, m_dWhiteRefRgbBarCode);
        if (!m_bWhiteRefFromBarCode)
            Log_Msg(warning);
    }
    if (!m_bWhiteRefFromBarCode)
        std::copy(m_dWhiteRefRgbDefault, m_dWhiteRefRgbDefault + 3, m_dWhiteRefRgbBarCode);
    TheLog().WriteLineFormat(0, "Barcode RGB White %3.2f %3.2f %3.2f", m_dWhiteRefRgbBarCode[0],
                             m_dWhiteRefRgbBarCode[1], m_dWhiteRefRgbBarCode[2]);
    if (!labelRead || !m_BarCode.m_bBlackOk) {
        Log_Msg("Barcode Lab Black not read.\nUsing default values.");
        m_bBlackRefFromBarCode = false;
    } else {
        m_bBlackRefFromBarCode = toRgb(m_BarCode.m_dBlackLab, m_dBlackRefRgbBarCode);
        if (!m_bBlackRefFromBarCode)
            Log_Msg(warning);
    }
    if (!m_bBlackRefFromBarCode) {
        std::copy(m_dBlackRefRgbDefault, m_dBlackRefRgbDefault + 3, m_dBlackRefRgbBarCode);
    }
    TheLog().WriteLineFormat(0, "Barcode RGB Black %3.2f %3.2f %3.2f", m_dBlackRefRgbBarCode[0],
                             m_dBlackRefRgbBarCode[1], m_dBlackRefRgbBarCode[2]);

    const int generation = m_ptrScanner ? m_ptrScanner->GetGeneration() : 0;
    // Applies to default values as well as to those from the label.
    if (m_bUseNativeColor) {
        Log_Msg("Use Native Color");
        ConvertToNativeColor(generation, m_dWhiteRefRgbBarCode);
        TheLog().WriteLineFormat(0, "Native Color Correction: White: %6.2f %6.2f %6.2f", m_dWhiteRefRgbBarCode[0],
                                 m_dWhiteRefRgbBarCode[1], m_dWhiteRefRgbBarCode[2]);
        ConvertToNativeColor(generation, m_dBlackRefRgbBarCode);
        TheLog().WriteLineFormat(0, "Native Color Correction: Black: %6.2f %6.2f %6.2f", m_dBlackRefRgbBarCode[0],
                                 m_dBlackRefRgbBarCode[1], m_dBlackRefRgbBarCode[2]);
    } else {
        Log_Msg("No Native Color Conversion");
    }
    std::copy(m_dWhiteRefRgbBarCode, m_dWhiteRefRgbBarCode + 3, m_dWhiteRefRgb);
    // The green value serves as the gray reference, for white here and for black below.
    m_dWhiteRefGray = m_dWhiteRefRgb[1];

    const bool bytes78Zero = m_ptrScanner && m_ptrScanner->InquiryPages().GetUInt32(PageC1, 78, 0) == 0;
    // Without a scanner both conditions are false and black is not lowered.
    if (m_bUseOffsetOffset && (bytes78Zero || generation >= 9)) {
        Log_Msg_Double("OffsetOffset", kOffsetOffset);
        for (double& v : m_dBlackRefRgbBarCode)
            v = std::max(v - kOffsetOffset, 0.1);
    }
    std::copy(m_dBlackRefRgbBarCode, m_dBlackRefRgbBarCode + 3, m_dBlackRefRgb);
    m_dBlackRefGray = m_dBlackRefRgb[1];
    TheLog().WriteLineFormat(
        0, "PC Basic Cal Offset Calculating using White(%3.2f,%3.2f,%3.2f(%3.2f)) Black(%3.2f,%3.2f,%3.2f(%3.2f))",
        m_dWhiteRefRgb[0], m_dWhiteRefRgb[1], m_dWhiteRefRgb[2], m_dWhiteRefGray, m_dBlackRefRgb[0],
        m_dBlackRefRgb[1], m_dBlackRefRgb[2], m_dBlackRefGray);
}
