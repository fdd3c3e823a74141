// CAutoStitch: the stitching sheet and chart scan into m_Pic, its low-level
// read loop, and the raw light-profile dump.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "colourstitchlens/AutoStitch.h"
#include "environment/ConHeader.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "scanner/Scan.h"

namespace {

// Status that sends the code to GetLastAsc for the real cause: DoScan does so after a failed read,
// and Scan before it reports an error. The sense codes below hold the ASC in the high byte and the
// qualifier in the low one.
constexpr int kCheckCondition = 2;
constexpr int kNoMedium = 0x3A00;
// In DoScan this code and the next mean that the sheet has run out, which is the normal end of a
// scan and not a failure.
constexpr int kEndOfMedium = 0x3B09;
constexpr int kEndOfMediumReverse = 0x3B0A;
// Scan turns this result into 0, so a missing sheet after the scan does not spoil a picture that
// has been received.
constexpr int kNoErrorAfterScan = 0x3A82;
constexpr int kPaperUnknown = 18;
// The paper waits end after this long even when the scanner keeps moving.
constexpr uint64_t kPaperWaitLimitMs = 90000;
// A scan that delivers no data and no error for this long is given up.
constexpr uint64_t kNoDataLimitMs = 90000;
// Negative, so it cannot be mistaken for a sense code; being nonzero, it still makes Scan report
// an error and return false.
constexpr int kNoDataFailure = -1;

// Both ends count as moving: 32, 33, 34 and 35 keep the wait going, any other status ends it.
bool PaperMoving(int status) { return status >= 32 && status <= 35; }

// False when no column of the picture can be dark (every byte at or below
// `level`): the columns dark in the first line are tested in a few lines far
// apart (the last, the middle, the quarters), then in all, until none is
// left. A scanned sheet has hardly any column dark from top to bottom, so
// the full pass of CPicture::FillDarkColumns is only made when one stays.
bool MayHoldDarkColumns(const CPicture& pic, int level)
{
    // True only means "cannot be ruled out", so a picture that this test cannot read is passed on
    // instead of being skipped.
    if (!pic.m_Buffer || pic.m_iWidth <= 0 || pic.m_iHeight <= 0 ||
        (pic.m_PicData != PIC_GRAY && pic.m_PicData != PIC_RGB))
        return true;  // FillDarkColumns decides
    // The sizes are 64-bit because height times line length can pass the range of int. A picture
    // whose rows claim more bytes than m_iLength is not read here at all, since the row tests
    // below index the buffer without further checks.
    const int64_t bpp = pic.GetBytesPerPixel();
    const int64_t lineBytes = int64_t{pic.m_iWidth} * bpp;
    if (int64_t{pic.m_iHeight} * lineBytes > pic.m_iLength)
        return true;
    // One channel above the level is enough to make an RGB pixel light: with level 10, the pixel
    // 5, 5, 11 is not dark.
    auto dark = [&](const uint8_t* px) {
        for (int64_t c = 0; c < bpp; ++c)
            if (px[c] > level)
                return false;
        return true;
    };
    // A column that is light in the first line can never be dark throughout, so the list starts
    // from that line and can only shrink.
    std::vector<int64_t> candidates;
    for (int64_t x = 0; x < pic.m_iWidth; ++x)
        if (dark(pic.m_Buffer + x * bpp))
            candidates.push_back(x);
    const int64_t h = pic.m_iHeight;
    auto keepDarkIn = [&](int64_t y) {
        const uint8_t* line = pic.m_Buffer + y * lineBytes;
        std::erase_if(candidates, [&](int64_t x) { return !dark(line + x * bpp); });
    };
    // For 1000 lines these are rows 999, 500, 250 and 750. In a picture of one line they all fall
    // on row 0, which merely repeats the first test.
    for (const int64_t y : {h - 1, h / 2, h / 4, 3 * h / 4})
        if (!candidates.empty())
            keepDarkIn(y);
    // Row 0 built the list, so this starts at 1. It stops with the first row that leaves no
    // candidate; only a column dark in every row costs the whole pass.
    for (int64_t y = 1; y < h && !candidates.empty(); ++y)
        keepDarkIn(y);
    return !candidates.empty();
}

}  // namespace

double CAutoStitch::ScannerWidthInches()
{
    // The inquiry value counts 1/1200 inch, so 43200 gives 36.0. The floating divisor keeps
    // fractions of an inch.
    return m_Scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
}

// Called at numbered points of DoScan, often for its side effects alone: it turns a pending cancel
// request into m_bAbort and logs both flags. The step number goes only to the log. True means that
// either flag is set.
bool CAutoStitch::AbortOrStop(int step)
{
    // The test of m_bAbort lets SetCancelled run once per abort, however many steps follow.
    if (CCancel::IsCancelRequested() && !m_bAbort) {
        m_bAbort = true;
        CCancel::SetCancelled();
    }
    const bool abort = m_bAbort;
    const bool stop = m_bStop;
    LogAbortStop(step, &abort, &stop);
    return abort || stop;
}

// Builds the window in inches by starting from the defaults and replacing single fields, so the
// order decides: the rotation and full-width rules come late and override what the layout chose.
// Type 1 takes the chart window, the other types the window of the stitching sheet, and only type
// 0 adds the camera B correction.
AutoStitchWindow CAutoStitch::ScanWindow(int scanType)
{
    const double w = ScannerWidthInches();
    const int n = CameraCount();
    const bool cis = m_Scanner.IsType7Or8();
    AutoStitchWindow win = DefaultWindow(w, n);
    if (scanType == 1) {
        if (m_bTestSheetLayout)
            GetChartWindow(m_Scanner.GetScannerWidthInches(), &win.x, &win.y, &win.width, &win.height);
        if (cis) {
            // The width is truncated before the comparison, so 36.4 inches also counts as 36.
            win.x = n == 5 && static_cast<int>(w) == 36 ? 4.0 : 0.0;
            win.width += 1.0;
        }
    } else {
        const CSheetArea& ruler = m_SheetInfo.RulerToSlantedLines;
        if (ruler.m_bPresent) {
            // Leaves half an inch on both sides of the ruler area. Top 12.0 and height 2.0 give y
            // 11.5 and height 3.0, which covers 11.5 to 14.5. With a top below 0.5 the window
            // starts at 0 and the spare room moves to the lower end.
            win.height = ruler.m_dHeight + 1.0;
            win.y = std::max(0.0, ruler.m_dTop - 0.5);
        } else if (m_bCisTestSheetLayout) {
            win.y = 11.5;
            win.height = 3.0;
        } else if (m_bTestSheetLayout) {
            win.y = 19.5;
            win.height = 2.5;
        }
        if (scanType == 0)
            win.y += m_dCameraB_HorizontalLine_Correction_Inch;
    }
    // Sets the same one-shot flag that a caller may have set. It is used up a few lines below, so
    // it does not carry over into the next scan.
    if (cis && scanType == 0)
        m_bFullWidthWindow = true;
    if (m_bRotate180)
        win.y = 1.5;
    if (m_bFullWidthWindow) {
        m_bFullWidthWindow = false;
        win.x = 0.0;
        win.width = w;
    }
    char line[160];
    std::snprintf(line, sizeof line, "dX = %3.2f\ndY = %3.2f\ndW = %3.2f\ndH = %3.2f", win.x, win.y, win.width,
                  win.height);
    Log_Msg(line);
    // Done after the log line, so the logged values are half an inch short at each end: y 11.5 and
    // height 3.0 in the log become 11.0 and 4.0 in the result.
    if (cis && scanType == 0) {
        win.y -= 0.5;
        win.height += 1.0;
    }
    return win;
}

// Polls about every 200 ms until the status is no longer a moving one. False is returned only for
// a cancel; a sheet that had to be loaded and a wait that ran out both return true, and the scan
// goes on.
bool CAutoStitch::WaitForPaperAtRest()
{
    const uint64_t start = plat::TickCount64();
    for (;;) {
        const int status = m_Scanner.GetPaperStatus();
        if (status == kPaperUnknown) {
            m_Scanner.LoadPaperAndWait();
            plat::SleepMs(200);
            return true;
        }
        plat::SleepMs(200);
        if (!PaperMoving(status))
            return true;
        // Reached only while the paper moves. A cancel that arrives with the paper at rest is not
        // noticed here but by the first AbortOrStop of DoScan.
        if (CCancel::IsCancelRequested()) {
            Log_Msg("CAutoStitch::Scan paper wait cancelled");
            return false;
        }
        if (plat::TickCount64() - start >= kPaperWaitLimitMs) {
            Log_Msg_Int("CAutoStitch::Scan paper still moving after 90 s, status", status);
            return true;
        }
    }
}

// Prepares m_Pic, waits for the paper, lets DoScan fill the buffer and then finishes the picture.
// False means no memory or a scanner error. True is also returned after an abort or a stop, so a
// caller has to look at m_bAbort and m_bStop before it relies on the picture.
bool CAutoStitch::Scan(int scanType)
{
    ++m_iScanCount;
    const int n = CameraCount();
    const double w = ScannerWidthInches();
    {
        char line[400];
        std::snprintf(line, sizeof line,
                      "\n\n----\nScanSheet::eAutoStitch_Scan ScanType  = %d\nPhys Res = %d\nMaxWidth Inch = %6.1f\n"
                      "Camera Count %d\nm_dCameraB_HorizontalLine_Correction_Inch = %6.1f\n----\n",
                      scanType, m_Scanner.GetResolution(), w, n, m_dCameraB_HorizontalLine_Correction_Inch);
        Log_Msg(line);
    }

    // The buffer of the last scan is kept aside: a scan of the same size
    // takes it again instead of new memory that every read would first have
    // to fault in.
    std::unique_ptr<uint8_t[]> kept(m_Pic.m_Buffer);
    const int32_t keptLength = m_Pic.m_iLength;
    // The pointer is cleared before Free because `kept` now owns the block; left in place, the
    // same memory would have two owners.
    m_Pic.m_Buffer = nullptr;
    m_Pic.Free();
    if (scanType == 0)
        m_Pic.m_bNoCameraPixelInfo = false;
    const bool cis = m_Scanner.IsType7Or8();
    int r = m_Scanner.GetResolution();
    // From here on r is used for the buffer size, the picture and the scan window alike; the three
    // have to agree, or the buffer would not match the data.
    if (cis && scanType == 1)
        r = ChartPictureResolution(r, true);

    AutoStitchWindow win = ScanWindow(scanType);

    const int windowType = scanType == 1 ? 3 : 2;
    double length = 0.0;
    int type = PIC_GRAY;
    // The shift comes before the length is computed, so that the buffer also has room for the
    // extra inch.
    if (m_Scanner.IsFamilyGroup2() && scanType == 0) {
        win.y -= 2.0;
        win.height += 1.0;
        length = std::trunc((win.height * r + 100) * (win.width * r));
    } else {
        // One byte per pixel plus 100 spare lines. A window 36 inches wide and 3 high at 600 dpi
        // takes (1800 + 100) * 21600 = 41,040,000 bytes; as a chart it takes three times that plus
        // 1,000,000, which is 124,120,000.
        length = std::trunc((win.height * r + 100) * (win.width * r));
        if (scanType == 1) {
            length = 3 * length + 1000000;
            type = PIC_RGB;
        }
    }
    // A window the 32-bit picture cannot hold is an allocation that fails.
    const bool fits = std::isfinite(length) && length > 0 && length <= static_cast<double>(kMaxPictureBytes);
    // The cast is made only for a length known to fit, since converting a double outside the range
    // of int32_t is undefined. The 0 used otherwise leads to the allocation failure below.
    const int32_t newLength = fits ? static_cast<int32_t>(length) : 0;
    m_Pic.m_PicData = type;
    m_Pic.m_iResolution = r;
    Log_Msg_Int("iNewLength", newLength);
    Log_Msg_Int("m_Pic.m_iLength", m_Pic.m_iLength);
    if (m_Pic.m_iLength < newLength) {
        Log_Msg("m_Pic.m_iLength < iNewLength");
        Log_Msg_Int("Allocating new length", newLength);
        // Free comes between the two assignments of type and resolution, so both are set once more
        // after it.
        m_Pic.Free();
        m_Pic.m_PicData = type;
        m_Pic.m_iResolution = r;
        m_Pic.m_iLength = newLength;
    }
    if (!m_Pic.m_Buffer) {
        // Only a block of exactly the new length is taken again, which keeps m_iLength equal to
        // the real size of the buffer. The nothrow form of new turns a lack of memory into the
        // null test that follows.
        if (fits && kept && keptLength == newLength)
            m_Pic.m_Buffer = kept.release();
        else
            m_Pic.m_Buffer = fits ? new (std::nothrow) uint8_t[static_cast<size_t>(newLength)] : nullptr;
        if (!m_Pic.m_Buffer) {
            m_iAutoStitchError = 1;
            Log_Msg("CAutoStitch::Scan picture memory not allocated");
            return false;
        }
    }
    // An old block of another size lives until here, so for a moment both blocks need memory.
    // After release() there is nothing left to free.
    kept.reset();
    // Every byte the scan does not deliver holds 127 when it ends (filled
    // then, behind the received data, so that the reads go into the buffer
    // without a pass over it first).
    struct FillUnreceived {
        CPicture& pic;
        ~FillUnreceived()
        {
            if (!pic.m_Buffer || pic.m_iLength <= 0)
                return;
            // The clamp keeps the fill inside the buffer whatever the counter holds. With 1000 of
            // 5000 bytes received, the last 4000 are set.
            const int64_t from = std::clamp<int64_t>(pic.m_iReceived, 0, pic.m_iLength);
            std::memset(pic.m_Buffer + from, 127, static_cast<size_t>(pic.m_iLength - from));
        }
    };

    if (m_Scanner.IsType3Or8Or9())
        plat::SleepMs(1000);
    if (!WaitForPaperAtRest()) {
        const FillUnreceived fill{m_Pic};
        // Nothing was started: the cancel ends the scan as an abort does.
        m_bAbort = true;
        CCancel::SetCancelled();
        return true;
    }

    m_bScanning = true;
    // Only the vertical part is replaced; x and width stay as ScanWindow chose them.
    if (m_bUseFixedWindowY) {
        win.y = m_dFixedWindowY;
        win.height = m_dFixedWindowHeight;
    }
    int result = 0;
    {
        // The inner scope ends right after DoScan, so the rest of the buffer is filled before the
        // height is computed and the dark columns are looked for.
        const FillUnreceived fill{m_Pic};
        // x and width are cut down to tenths of an inch, 36.47 to 36.4, while y and height pass
        // unchanged.
        result = DoScan(m_Pic.m_Buffer, std::trunc(win.x * 10) / 10, win.y, std::trunc(win.width * 10) / 10,
                        win.height, r, windowType, scanType);
    }
    if (result != 0)
        m_Scanner.GetRealError(result);
    Log_Msg_Int("CAutoStitch::Scan ErrorNo", result);
    Log_Msg_Hex("CAutoStitch::Scan ErrorNo", result);
    Log_Msg_Int("CAutoStitch::Scan Pic.m_iHeight", m_Pic.m_iHeight);

    // Sent whatever DoScan returned, because several of its exits, such as an abort or a buffer
    // without room for another line, leave without stopping the scanner themselves.
    m_Scanner.StopScan();
    m_bScanFinished = true;
    m_bScanning = false;
    if (scanType != 1) {
        m_Scanner.StopScan();
        if (!m_bTestSheetLayout)
            m_Scanner.EnsurePaperLoaded();
    }
    m_Scanner.GetRealError(result);
    if (result == kNoErrorAfterScan)
        result = 0;

    // A width of 0 means that no data came or that no width could be found. There are then no
    // lines to count, and the height -1 marks the picture as unusable.
    if (m_Pic.m_iWidth != 0)
        m_Pic.CalcHeight();
    else
        m_Pic.m_iHeight = -1;
    if (result != 0) {
        // The bare status says only that something happened; the sense code fetched here is what
        // gets reported.
        if (result == kCheckCondition)
            result = m_Scanner.GetLastAsc();
        ReportErrorCode(static_cast<QlnResult>(result), m_Scanner.GetHandle(), "ScanSheet::Scan");
        return false;
    }
    // A picture cut short is handed back as it is, without filling, boundary marks, rotation or
    // analysis.
    if (m_bAbort || m_bStop)
        return true;

    if (cis) {
        // Both calls need the same level. With a lower one in the test, columns that
        // FillDarkColumns would treat could be ruled out beforehand.
        if (MayHoldDarkColumns(m_Pic, 10))
            m_Pic.FillDarkColumns(10, -1);
        if (m_Pic.m_iHeight > 0 && m_Pic.m_iWidth > 0) {
            // The camera boundaries marked in the last row, each by its index.
            const int bpp = m_Pic.GetBytesPerPixel();
            const int64_t row = int64_t{m_Pic.m_iHeight - 1} * m_Pic.m_iWidth * bpp;
            for (int i = 0; i + 1 < n; ++i) {
                // Column c is taken as the first one right of boundary i, so c - 1 and c are the
                // pixels on either side. A boundary at 7200 with index 0 sets columns 7199 and
                // 7200 of the last row to 0; the next boundary gets the value 1. These bytes
                // replace image data, so that row is not pure picture any more.
                const int c = m_Pic.SumCameraPixels(i);
                for (const int x : {c - 1, c}) {
                    if (x < 0 || x >= m_Pic.m_iWidth)
                        continue;
                    const int64_t at = row + int64_t{x} * bpp;
                    // Marks are written only over bytes that were received, and only for whole
                    // pixels inside the buffer.
                    if (at + bpp <= m_Pic.m_iReceived && at + bpp <= m_Pic.m_iLength)
                        std::memset(m_Pic.m_Buffer + at, i, static_cast<size_t>(bpp));
                }
            }
        }
    } else if (MayHoldDarkColumns(m_Pic, 0)) {
        m_Pic.FillDarkColumns(0, 255);
    }
    // Comes before the analysis, so that the searches see the sheet in its final orientation.
    if (m_bRotate180)
        m_Pic.Rotate180(n);
    if (scanType == 0)
        AnalyzeStitchPicture();
    return true;
}

// The path for family group 2. CScan gets m_Pic itself and fills it, which is why no buffer is
// passed in.
int CAutoStitch::DoScanThroughCScan(double x, double y, double width, double height, int resolution, int scanType)
{
    CScan scan;
    scan.m_ptrScanner = &m_Scanner;
    scan.m_ptrPic = &m_Pic;
    const int result = scan.Scan(x, y, width, height, resolution, 2, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    // The searches in the sheet read one byte per pixel through PixelAt, so a colour picture has
    // to be reduced to one channel first.
    if (scanType == 0 && m_Pic.m_PicData == PIC_RGB)
        m_Pic.ExtractChannel(1);
    return result;
}

// Sets up the scanner, starts the scan and reads blocks into the buffer until the sheet ends, the
// room runs out or someone stops it. All of these return 0, an abort included, so the flags and
// not the code tell them apart. Other values are codes from the scanner, sense codes or
// kNoDataFailure.
int CAutoStitch::DoScan(uint8_t* buffer, double x, double y, double width, double height, int resolution,
                        int windowType, int scanType)
{
    if (m_Scanner.IsFamilyGroup2())
        return DoScanThroughCScan(x, y, width, height, resolution, scanType);

    // The flags of the last scan are cleared first. The call that follows raises m_bAbort again if
    // a cancel request is still pending, so the request is not lost by the reset.
    m_bAbort = m_bStop = false;
    AbortOrStop(1);
    const bool cis = m_Scanner.IsType7Or8();
    if (cis) {
        if (scanType != 1 && m_Scanner.GetDpiModeCount() > 1)
            m_Scanner.CIS_SelectModeForDPI(resolution);
        m_Scanner.EnableAllCalculations(true);
    }
    AbortOrStop(2);

    const double widthInches = width;
    // Inches become 1/1200 inch units, cut to whole numbers: 36.4 inches give 43680.
    const int wx = static_cast<int>(x * 1200);
    const int wy = static_cast<int>(y * 1200);
    const int ww = static_cast<int>(width * 1200);
    const int wh = static_cast<int>(height * 1200);
    const int block = m_Scanner.InquiryPages().GetInt32(PageC1, 24, 0);
    // The window gets the full block size for generation 5 and four fifths of it otherwise:
    // 1,000,000 becomes 800,000. The product is formed in 64 bits so that it cannot overflow. The
    // reads below still ask for the full block.
    const int blockSize = m_Scanner.GetGeneration() == 5 ? block : static_cast<int>(4LL * block / 5);
    AbortOrStop(3);
    AbortOrStop(4);
    if (m_bAbort) {
        Log_Msg("CAutoStitch::DoScan m_bAbort");
        return 0;
    }
    if (m_bStop) {
        Log_Msg("CAutoStitch::DoScan m_bStop");
        return 0;
    }

    const int handle = m_Scanner.GetHandle();
    auto failed = [&](const char* text, int code) {
        m_Scanner.GetRealError(code);
        Log_Msg_Hex(text, code);
        return code;
    };

    // The 2.2 gamma holds for one scan. Its flag is cleared before the result is tested, so a
    // failed send uses it up too.
    int result = m_Scanner.SendGammaCurve(m_bNextScanGamma22 ? 2.2 : 1.0, 0, 0);
    m_bNextScanGamma22 = false;
    if (result != 0) {
        Log_Msg_Hex("Error Gamma", result);
        return result;
    }
    AbortOrStop(5);
    if (scanType != 1)
        m_Scanner.SetRGBLevels(214, 214, 214, 0, 0, 0, true);

    AbortOrStop(6);
    AbortOrStop(7);
    const uint8_t byte68 = m_Scanner.GetHardwareType() == 1 ? 80 : 25;
    AbortOrStop(8);
    AbortOrStop(9);
    // The window record is cleared and filled, then sent.
    result = m_Scanner.SetScanWindow(windowType, resolution, wx, wy, ww, wh, 0, 1000, 0, 0, 0, blockSize, byte68);
    if (result != 0)
        return failed("CAutoStitch::DoScan SendSetWindowCommand", result);
    AbortOrStop(10);

    result = m_Scanner.MovePaperToWindow();
    if (result != 0) {
        m_Scanner.GetRealError(result);
        // With no sheet in place the error is reported and the move is tried once more; a second
        // failure ends the scan.
        if (result == kNoMedium) {
            ReportErrorCode(static_cast<QlnResult>(result), handle, "AutoStitch::Scan 2");
            result = m_Scanner.MovePaperToWindow();
        }
        if (result != 0)
            return failed("CAutoStitch::DoScan MovePaperToWindow", result);
    }
    if (!m_Scanner.InquiryPages().GetFlag(PageC1, 124, 0, false))
        plat::SleepMs(1000);
    m_Scanner.Q8_PaperReady(90, false);
    AbortOrStop(11);

    result = m_Scanner.SendScanCommand(0);
    if (result != 0)
        return failed("CAutoStitch::DoScan SendScanCommand", result);
    AbortOrStop(12);

    m_bScanFinished = false;
    CPicture& pic = m_Pic;
    // Width 0 means "not known yet". The loop depends on it: the test for a remaining whole line
    // is skipped until the first data has set a width.
    pic.m_iReceived = 0;
    pic.m_iWidth = 0;
    const int readSize = block;
    if (cis)
        plat::SleepMs(2000);
    AbortOrStop(13);
    // Without room or a read size the loop could take in no data. The scan command has already
    // gone out, so the scanner is stopped before leaving.
    if (!buffer || pic.m_iLength <= 0 || readSize <= 0) {
        m_Scanner.StopScan();
        Log_Msg_Int("CAutoStitch::DoScan no room or no read size, read size", readSize);
        return kNoDataFailure;
    }

    const int bpp = pic.GetBytesPerPixel();
    uint64_t lastData = plat::TickCount64();
    bool firstDataSeen = false;
    for (;;) {
        // Never more than the free room: with 41,000,000 of 41,040,000 bytes filled and a block of
        // 100,000, only 40,000 are requested.
        const int request = std::min(pic.m_iLength - pic.m_iReceived, readSize);
        // Once the request is smaller than a line, the picture counts as complete. A gray line of
        // 21600 pixels with 20,000 bytes left ends the scan here.
        if (pic.m_iWidth > 0 && int64_t{bpp} * pic.m_iWidth > request) {
            pic.CalcHeight();
            pic.CalcWidth();
            return 0;
        }
        AbortOrStop(14);
        int received = 0;
        const int err = ScanFwd_Read(handle, buffer + pic.m_iReceived, request, 0, 0, &received);
        // A negative count is taken as no data, so m_iReceived can never move backwards.
        received = std::max(received, 0);
        AbortOrStop(15);
        bool ended = false;
        if (err != 0) {
            pic.CalcHeight();
            pic.CalcWidth();
            if (cis)
                pic.FillDarkColumns(0, -1);
            if (err != kCheckCondition) {
                Log_Msg_Hex("CAutoStitch::DoScan scanRead", err);
                return err;
            }
            // The end of the sheet does not return at once: `ended` is only noted, so that data
            // delivered by this same read is still counted below before the loop is left.
            const int sense = m_Scanner.GetLastAsc();
            if (sense != kEndOfMedium && sense != kEndOfMediumReverse) {
                Log_Msg_Hex("CAutoStitch::DoScan scanRead", sense);
                return sense;
            }
            ended = true;
        }
        // The first data only: a width that cannot be found stays 0, and the
        // later blocks fill the buffer instead of starting it again each time
        // (which would never end while the scanner sends).
        if (received > 0 && !firstDataSeen) {
            firstDataSeen = true;
            m_Scanner.GetCameraPixels_8(pic.m_BiC, 8);
            pic.CalcWidth();
            pic.m_iReceived = 0;
            char line[240];
            std::snprintf(line, sizeof line,
                          "iA = %d; iB = %d; iC =%d; iD = %d; iE = %d; iF = %d; iG =%d; iH = %d;", pic.m_BiC[0],
                          pic.m_BiC[1], pic.m_BiC[2], pic.m_BiC[3], pic.m_BiC[4], pic.m_BiC[5], pic.m_BiC[6],
                          pic.m_BiC[7]);
            Log_Msg(line);
            AbortOrStop(16);
            if (pic.m_iWidth == 0) {
                // Falls back to an estimate from the size of the first block, the resolution and
                // the width in inches. If that gives nothing either, the width stays 0 and Scan
                // later sets the height to -1.
                const int guess = GuessWidth(received, resolution, widthInches);
                if (guess > 0) {
                    pic.m_iWidth = guess;
                    pic.m_iWidth3 = 3 * guess;
                }
                Log_Msg("Guess iA iB iC iD");
                const int sr = m_Scanner.GetResolution();
                const int cameras = CameraCount();
                // The outer cameras are assumed to be two inches wide at the scanner's resolution,
                // the inner ones share the rest. Three cameras at 600 dpi with 3600 pixels get
                // 1200 each. Other camera counts keep the values that were read.
                int* bic = pic.m_BiC;
                if (cameras == 2) {
                    bic[0] = 2 * sr;
                    bic[1] = pic.m_iWidth - 2 * sr;
                    bic[2] = bic[3] = 0;
                } else if (cameras == 3) {
                    bic[0] = bic[2] = 2 * sr;
                    bic[1] = pic.m_iWidth - 4 * sr;
                    bic[3] = 0;
                } else if (cameras == 4) {
                    bic[0] = bic[3] = 2 * sr;
                    bic[1] = (pic.m_iWidth - 4 * sr) / 2;
                    // Takes what the halving left over, so the four widths still add up to the
                    // whole: of 2401 inner pixels the second camera gets 1200 and the third 1201.
                    bic[2] = pic.m_iWidth - 4 * sr - bic[1];
                }
                Log_Msg("Error::Width == 0");
                std::snprintf(line, sizeof line, "Aprox: A = %d B = %d C = %d D = %d\niOrgWidth = %d\nReceived =%d",
                              bic[0], bic[1], bic[2], bic[3], pic.m_iWidth, received);
                Log_Msg(line);
            }
            AbortOrStop(17);
            AbortOrStop(18);
        }
        // The sum is 64-bit, so a wild count cannot wrap round and pass the test. As the request
        // never exceeds the free room, this is met only when more came than was requested.
        if (int64_t{pic.m_iReceived} + received > pic.m_iLength) {
            // The library says it delivered more than was asked: none of it
            // is taken, and the scan ends with what the buffer holds.
            m_Scanner.StopScan();
            char line[240];
            std::snprintf(line, sizeof line,
                          "Buffer overrun\n\nLength = %d\nm_Pic.m_iReceived = %d\nm_Pic.m_iLength = %d\nReceived = %d",
                          request, pic.m_iReceived, pic.m_iLength, received);
            Log_Msg(line);
            ended = true;
        } else {
            pic.m_iReceived += received;
            // A full buffer is a normal end. The scanner may still have lines to send, so it is
            // told to stop.
            if (pic.m_iReceived == pic.m_iLength) {
                m_Scanner.StopScan();
                Log_Msg("m_Pic.m_iReceived == m_Pic.m_iLength");
                Log_Msg("CAutoStitch::DoScan buffer full");
                return 0;
            }
        }
        AbortOrStop(19);
        // Tested after the block has been counted, so the picture keeps everything received before
        // the abort.
        if (AbortOrStop(20)) {
            Log_Msg(m_bAbort ? "CAutoStitch::DoScan m_bAbort" : "CAutoStitch::DoScan m_bStop");
            return 0;
        }
        if (ended) {
            AbortOrStop(21);
            return 0;
        }
        if (received > 0) {
            // Each block restarts the clock, so the limit applies to one gap without data and not
            // to the length of the scan.
            lastData = plat::TickCount64();
        } else if (err == 0) {
            // Nothing yet: the scanner is still moving the sheet.
            if (plat::TickCount64() - lastData >= kNoDataLimitMs) {
                m_Scanner.StopScan();
                Log_Msg("CAutoStitch::DoScan no image data for 90 s");
                std::snprintf(m_szError, sizeof m_szError, "%s", "No image data from the scanner for 90 s");
                return kNoDataFailure;
            }
            // Keeps empty reads from running in a tight loop; the limit is reached after roughly
            // 900 of them.
            plat::SleepMs(100);
        }
    }
}

// Reads one block of raw data and writes it to `path` behind a text header. Returns 0, -11 when
// the size is unusable or memory is short, -12 when the file cannot be written, or the code of the
// failed scan or read.
int CAutoStitch::SaveRawLightProfile(const char* path)
{
    const int handle = m_Scanner.GetHandle();
    const int widthUnits = m_Scanner.InquiryPages().GetInt32(PageC1, 28, 0);
    // Half as many pixels again as the scanner is wide: 36 inches at 600 dpi give 32400 pixels,
    // and with three bytes each 97200 bytes. A width or resolution of 0 ends in -11.
    const double pixels = std::trunc(widthUnits / 1200.0 * m_Scanner.GetResolution() * 1.5);
    if (!(pixels > 0) || 3 * pixels > static_cast<double>(kMaxPictureBytes))
        return -11;
    const int size = 3 * static_cast<int>(pixels);
    const std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!data)
        return -11;
    uint8_t windows[1] = {255};
    int result = ScanFwd_Scan(handle, windows, 1);
    if (result != 0)
        return result;
    int received = 0;
    result = ScanFwd_Read(handle, data.get(), size, 0, 0, &received);
    if (result != 0)
        return result;
    // The count is used as the length of the write below, so it must not leave the range of the
    // buffer.
    received = std::clamp(received, 0, size);

    CConHeader header;
    header.AddLightProfileSection();
    header.AddScannerName(m_Scanner.GetScannerName());
    header.AddColor(3);
    header.AddCameraUsed(255);
    header.AddCorrected(false);
    header.AddFirmwareRevision(m_Scanner.GetFirmwareRevision());
    header.AddDate();
    header.AddTime();
    header.AddWidth(size);
    header.AddColorScanner(m_Scanner.IsColorScanner());
    header.AddCameraCount(CameraCount());
    header.AddScannerWidth(widthUnits);
    header.AddGeneration(m_Scanner.GetGeneration());
    // Comes after the last field is added and before the header's text and length are used for the
    // file.
    header.SetDataPointer();

    // Opened only after the data has arrived, since "wb" empties an existing file: a failed scan
    // leaves the old one as it was. A null path ends in -12.
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file)
        return -12;
    bool ok = std::fwrite(header.GetHeaderText(), 1, header.GetHeaderLength(), file) == header.GetHeaderLength();
    ok = ok && std::fwrite(data.get(), 1, static_cast<size_t>(received), file) == static_cast<size_t>(received);
    // fclose stands first in the expression so that the file is closed even after a failed write.
    // Its result counts too, because buffered data may reach the disk only now.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // A half-written profile is not left behind. An error while removing it is ignored, and
        // -12 is returned either way.
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return -12;
    }
    return 0;
}
