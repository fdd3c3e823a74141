// The worker's services that answer no request: background capture and
// correction, stitch-area marking, the camera-adjustment log, replay and the
// light profile feeds.
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "camera/FocusTest.h"
#include "environment/StandardFolders.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/ShowLpfDialog.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

namespace {
// The cast cuts off the fraction, so 99.9 gives 99; a caller that wants rounding adds 0.5 first.
int ClampToByte(double v) { return std::clamp(static_cast<int>(v), 0, 255); }
}  // namespace

std::string CCameraAdjustment_Thread::DataFilePath(const char* name)
{
    return (qln::environment::GetProgramDataFolder() / name).string();
}

// The recording is looked for beside the scan's log file. An empty result means that no log path
// could be had.
std::string CCameraAdjustment_Thread::ReplayFilePath()
{
    std::string log;
    if (!CContScan::LogFilePath(log))
        return {};
    return (std::filesystem::path(log).parent_path() / "Lensguide.con").string();
}

// ---------------------------------------------------------------- background

void CCameraAdjustment_Thread::CaptureBackground()
{
    // Adds up one line per pass, then turns the sums into correction factors in the same table.
    // m_iBackgroundCount tells which of the two it holds: with 10 scans, counts 0 to 9 each add a
    // line, the tenth line raises the count to 10, and the same pass converts the table and moves
    // on to 11, which means finished.
    CContScan& scan = *m_ptrContScan;
    CPicture& pic = scan.m_Pic;
    const int width = std::max(pic.m_iWidth, 0);
    // Room for three entries per pixel even when the line is gray; a gray line then fills just the
    // first third.
    const int n = 3 * width;
    const int bpp = pic.IsRGB() ? 3 : 1;
    // A finished capture: this pass starts a new one.
    if (m_iBackgroundCount == m_iBackgroundScans + 1)
        m_iBackgroundCount = 0;
    if (m_iBackgroundCount < m_iBackgroundScans) {
        // The table is replaced when it is too short and kept when it is longer than needed. A new
        // table restarts the count, since the old sums are gone.
        if (m_ptrBackground.empty() || m_iBackgroundLength < n) {
            try {
                m_ptrBackground.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
            } catch (const std::bad_alloc&) {
                // With the table empty and its length negative, the next capture pass tries the
                // allocation again, and the correction stays off meanwhile.
                m_ptrBackground.clear();
                m_iBackgroundLength = -1;
                Log_Msg("ERROR :: m_ptrBackground == NULL");
                return;
            }
            m_iBackgroundLength = n;
            m_iBackgroundCount = 0;
        }
        // The first line of a capture fixes the width and colour mode that CorrectWithBackground
        // later compares with the current line.
        if (m_iBackgroundCount <= 0) {
            std::fill(m_ptrBackground.begin(), m_ptrBackground.end(), 0.0);
            m_iBackgroundWidth = width;
            m_bBackgroundRgb = bpp == 3;
        }
        if (width != m_iBackgroundWidth) {
            // The line changed under the capture: start again with it.
            m_iBackgroundCount = 0;
            std::fill(m_ptrBackground.begin(), m_ptrBackground.end(), 0.0);
            m_iBackgroundWidth = width;
            m_bBackgroundRgb = bpp == 3;
        }
        // Only the bytes of the interleaved line that the block holds.
        const int64_t held = pic.m_Buffer ? std::max(std::min(pic.m_iReceived, pic.m_iLength), 0) : 0;
        // The smallest of line, received bytes and table wins: a gray line of 4000 pixels with
        // 3500 bytes received adds 3500 entries.
        const int64_t count = std::min<int64_t>({static_cast<int64_t>(width) * bpp, held, m_iBackgroundLength});
        for (int64_t i = 0; i < count; ++i)
            m_ptrBackground[static_cast<size_t>(i)] += pic.m_Buffer[i];
        ++m_iBackgroundCount;
    }
    // True for exactly one count, so the sums are converted once, in the pass that added the last
    // line.
    if (m_iBackgroundCount >= m_iBackgroundScans && m_iBackgroundCount <= m_iBackgroundScans) {
        const int entries = std::min(m_iBackgroundLength, m_iBackgroundWidth * bpp);
        for (int i = 0; i < m_iBackgroundLength; ++i) {
            double& e = m_ptrBackground[static_cast<size_t>(i)];
            if (i < entries && e > 1) {
                // The mean less the black level of the entry's camera and channel; gray lines use
                // channel 1. A sum of 1100 over 10 scans with black 10 leaves 100, so the factor
                // is a hundredth of the target, and a later pixel of 60 is corrected to (60 - 10)
                // / 100, half the target. A mean at or below black gets factor 0, which avoids
                // dividing by zero and makes the pixel black.
                const double v = e / m_iBackgroundScans - BlackLevel(CameraOfEntry(i, bpp), i % bpp == 0 && bpp == 1 ? 1 : i % bpp);
                e = v > 0 ? kBackgroundTarget / v : 0.0;
            } else {
                e = 0.0;
            }
        }
        // One past the number of scans marks the table as factors; CorrectWithBackground does
        // nothing before that.
        ++m_iBackgroundCount;
        m_bBackgroundWidthLogged = false;
        // The capture ends itself by putting the worker into focus mode.
        m_iMode.store(WORKER_MODE_FOCUS);
        WriteBackgroundFiles();
    }
}

void CCameraAdjustment_Thread::WriteBackgroundFiles()
{
    CContScan& scan = *m_ptrContScan;
    const int pixels = m_iBackgroundLength / 3;
    // Tab-separated text, three table entries to a row. For a colour line a row is one pixel; for
    // a gray line it is three neighbouring pixels. If the file cannot be opened, the second one is
    // still tried.
    if (std::FILE* f = std::fopen(DataFilePath("_Adjust.xls").c_str(), "wb")) {
        for (int p = 0; p < pixels; ++p)
            std::fprintf(f, "%6.4f\t%6.4f\t%6.4f\t\n", m_ptrBackground[3 * p], m_ptrBackground[3 * p + 1],
                         m_ptrBackground[3 * p + 2]);
        std::fclose(f);
    } else {
        Log_Msg("Cannot write " + DataFilePath("_Adjust.xls"));
    }
    // The levels above black as a data file, the byte line standing in for
    // the scan line while it is written.
    std::vector<uint8_t> levels(static_cast<size_t>(std::max(m_iBackgroundLength, 1)) + 16, 0);
    for (int i = 0; i < m_iBackgroundLength; ++i) {
        const double e = m_ptrBackground[static_cast<size_t>(i)];
        // Turns the factor back into the level it came from, as target / (target / v) is v; adding
        // 0.5 rounds, so 100.6 is stored as 101. A factor of 0 stays 0 and is not divided by.
        levels[static_cast<size_t>(i)] = e != 0 ? static_cast<uint8_t>(ClampToByte(kBackgroundTarget / e + 0.5)) : 0;
    }
    CPicture& pic = scan.m_Pic;
    // The picture's own buffer and length are kept here, because levels is a local vector: the
    // picture must not point to it once this method returns.
    uint8_t* const buffer = pic.m_Buffer;
    const int32_t length = pic.m_iLength;
    const int held = pic.IsRGB() ? m_iBackgroundWidth * 3 : m_iBackgroundWidth;
    pic.m_Buffer = levels.data();
    pic.m_iLength = std::min<int>(held, m_iBackgroundLength);
    const bool written =
        scan.WriteConFile(DataFilePath("Lensguide_Adjust_LPF.con"), false, std::string(), 1, 1, 1, 1, 1, 1, nullptr);
    // Put back before the result is looked at, so a failed write leaves the picture as it was too.
    pic.m_Buffer = buffer;
    pic.m_iLength = length;
    if (!written)
        Log_Msg("Cannot write " + DataFilePath("Lensguide_Adjust_LPF.con"));
}

// Replaces each value by (value - black) * factor, first in the plane of the scan's current
// colour, then in the raw line. It runs only with a finished table whose width and colour mode
// match the line.
void CCameraAdjustment_Thread::CorrectWithBackground()
{
    // Up to this count the table still holds sums, which would be wrong as factors.
    if (m_ptrBackground.empty() || m_iBackgroundCount <= m_iBackgroundScans)
        return;
    CContScan& scan = *m_ptrContScan;
    CPicture& pic = scan.m_Pic;
    const int width = std::max(pic.m_iWidth, 0);
    const int bpp = pic.IsRGB() ? 3 : 1;
    if (width != m_iBackgroundWidth || (bpp == 3) != m_bBackgroundRgb) {
        // Logged once per background; a finished capture clears the flag again.
        if (!m_bBackgroundWidthLogged)
            Log_Msg("Background correction off: the line changed since the background was taken");
        m_bBackgroundWidthLogged = true;
        return;
    }
    const double* f = m_ptrBackground.data();
    const int colour = scan.m_eColor;
    // The pixels of cameras A, B, C and the rest (D), each with the black
    // levels of its own record.
    int ends[4];
    // Running ends, so four cameras of 1000 pixels give 1000, 2000, 3000 and 4000. Each is held to
    // the width in case the counts add up to more than the line.
    for (int c = 0; c < 3; ++c)
        ends[c] = std::min(pic.SumCameraPixels(c), width);
    ends[3] = width;
    auto correct = [](uint8_t v, int black, double factor) {
        return static_cast<uint8_t>(ClampToByte((v - black) * factor));
    };
    // Colours outside 0 to 2, gray among them, skip this block and have just the raw line
    // corrected.
    if (uint8_t* plane = colour >= 0 && colour <= 2 ? Plane(colour, false) : nullptr) {
        const int pixels = std::min(width, scan.m_iLineLength);
        int from = 0;
        for (int c = 0; c < 4; ++c) {
            const int to = std::min(ends[c], pixels);
            // A colour line takes the black level of the plane's own channel, a gray line that of
            // channel 1.
            const int black = BlackLevel(c, bpp == 3 ? colour : 1);
            // The table is interleaved like the line it came from: for pixel 10 of plane 2 the
            // factor is entry 32 in a colour line and entry 10 in a gray one.
            if (bpp == 3)
                for (int p = from; p < to; ++p)
                    plane[p] = correct(plane[p], black, f[3 * p + colour]);
            else
                for (int p = from; p < to; ++p)
                    plane[p] = correct(plane[p], black, f[p]);
            // Never moves back, so a camera whose end lies before the start cannot cause pixels to
            // be corrected twice.
            from = std::max(from, to);
        }
    }
    const int64_t held = pic.m_Buffer ? std::max(std::min(pic.m_iReceived, pic.m_iLength), 0) : 0;
    // Whole pixels only: 3001 bytes of a colour line make 1000 pixels, and the odd byte stays as
    // it is.
    const int heldPixels = static_cast<int>(std::min<int64_t>(width, held / bpp));
    uint8_t* line = pic.m_Buffer;
    int from = 0;
    for (int c = 0; c < 4; ++c) {
        const int to = std::min(ends[c], heldPixels);
        if (bpp == 3) {
            const int b0 = BlackLevel(c, 0), b1 = BlackLevel(c, 1), b2 = BlackLevel(c, 2);
            for (int p = from; p < to; ++p) {
                uint8_t* px = line + 3 * p;
                const double* fx = f + 3 * p;
                px[0] = correct(px[0], b0, fx[0]);
                px[1] = correct(px[1], b1, fx[1]);
                px[2] = correct(px[2], b2, fx[2]);
            }
        } else {
            const int black = BlackLevel(c, 1);
            for (int p = from; p < to; ++p)
                line[p] = correct(line[p], black, f[p]);
        }
        from = std::max(from, to);
    }
}

// ---------------------------------------------------------------- markers

void CCameraAdjustment_Thread::MarkStitchAreas()
{
    // Without adjustment data the markers of an earlier pass stay in place.
    if (!m_ptrCACA)
        return;
    CContScan& scan = *m_ptrContScan;
    CScanner& s = *scan.m_ptrScanner;
    m_bMarkersValid = true;
    // The marks are built afresh from the current edges, so marks from edges that have since moved
    // do not linger.
    scan.ClearMarkers();
    const CCameraAdjustmentData& d = *m_ptrCACA;
    const int n = std::min(CameraCount(), kWizardMaxCameras);
    for (int j = 0; j < n; ++j) {
        // lo and hi are the first and last pixel of camera j: with 1000 pixels per camera, camera
        // 1 has 1000 and 1999.
        const int lo = scan.m_Pic.SumCameraPixels(j - 1);
        const int hi = scan.m_Pic.SumCameraPixels(j) - 1;
        const CCameraAdjustmentCamera& r = d.m_CameraData[j];
        for (int side = 0; side < 2; ++side) {
            // Outer sides and sides that face another camera have separate tables of white lines,
            // given in millimetres from the inner edge.
            const bool outer = s.IsOuterCameraSide(j, side);
            const double* starts = outer ? d.m_dEndCameraWhiteStart : d.m_dNotEndCameraWhiteStart;
            const double* ends = outer ? d.m_dEndCameraWhiteEnd : d.m_dNotEndCameraWhiteEnd;
            const int count = std::clamp(outer ? d.m_iCountEndCameraWhiteLines : d.m_iCountNotEndCameraWhiteLines, 0,
                                         kCacdTableSize);
            const int reference = side == 0 ? r.m_iLeftInnerEdge : r.m_iRightInnerEdge;
            // A negative edge gives nothing to measure from, so this side gets no marks.
            if (reference < 0)
                continue;
            for (int i = 0; i < count; ++i) {
                const double a = scan.m_Pic.MmToPixels(starts[i]);
                const double b = scan.m_Pic.MmToPixels(ends[i]);
                // Distances run upwards from the right edge and downwards from the left one, where
                // start and end swap to keep from below to. With the edge at 500 and a line from
                // 20 to 35 pixels, the right side gives 520 to 535 and the left side 465 to 480.
                const int from = static_cast<int>(side == 1 ? reference + a : reference - b);
                const int to = static_cast<int>(side == 1 ? reference + b : reference - a);
                // The bounds leave out the camera's first and last pixel: for 1000 to 1999, marks
                // can fall on 1001 to 1998.
                for (int m = std::max(from, lo + 1); m <= to && m < hi; ++m)
                    scan.SetMarker(m, 1);
            }
        }
    }
}

// ---------------------------------------------------------------- log

void CCameraAdjustment_Thread::LogLine()
{
    // The thread's settings are copied into the scan before each line, so a change made while
    // logging takes effect with the next line.
    CContScan& scan = *m_ptrContScan;
    scan.m_bQuiet = m_bSilent.load();
    scan.m_iLinesToLog = m_iLogScanLength.load();
    scan.LogLine();
    if (scan.m_LogFile == nullptr && !scan.m_bLoggingActive) {
        // The log is complete.
        m_bLogging.store(false);
        // Takes over the value the scan ended with, which would otherwise be overwritten by the
        // old one when the next log starts.
        m_bSilent.store(scan.m_bQuiet);
    }
}

// ---------------------------------------------------------------- replay

bool CCameraAdjustment_Thread::ReplayLine()
{
    // Puts one recorded line into the scan's picture. The first call opens the recording and gives
    // the picture its geometry; later calls just read on. False means that no new line was loaded.
    CContScan& scan = *m_ptrContScan;
    if (!m_bReplayOpen) {
        qln::op::Beep(1000, 100);
        const std::string path = ReplayFilePath();
        // m_bReplayOpen stays false on failure, so the next call tries to open the file again.
        if (path.empty() || !m_Replay.Open(path)) {
            Log_Msg("Replay: " + (path.empty() ? std::string("no program folder") : m_Replay.Error()));
            Pace(500);
            return false;
        }
        m_bReplayOpen = true;
        CPicture& pic = scan.m_Pic;
        for (int c = 0; c < 8; ++c)
            pic.m_BiC[c] = m_Replay.CameraCounts()[c];
        pic.m_PicData = m_Replay.IsColour() ? PIC_RGB : PIC_GRAY;
        pic.m_iWidth = m_Replay.Width();
        pic.m_iHeight = 1;
        // The existing buffer is kept if it is large enough. The memcpy below relies on room for a
        // full line.
        if (pic.m_iLength < m_Replay.BytesPerLine() || !pic.m_Buffer) {
            try {
                pic.Alloc(m_Replay.BytesPerLine());
            } catch (const char*) {
                // Closed again so that a later call starts from the beginning and does not copy
                // into a missing buffer.
                m_Replay.Close();
                m_bReplayOpen = false;
                Log_Msg("Replay: no memory for a line");
                return false;
            }
        }
        // A log taken during replay thus covers as many lines as the recording has.
        m_iLogScanLength.store(m_Replay.LineCount());
        m_iFileLine = 0;
    }
    std::vector<uint8_t> line;
    int index = 0;
    // The end of the recording does not lead here, since Next wraps round. This is a failed read,
    // and the next call opens the file anew.
    if (!m_Replay.Next(line, index)) {
        m_Replay.Close();
        m_bReplayOpen = false;
        return false;
    }
    CPicture& pic = scan.m_Pic;
    std::memcpy(pic.m_Buffer, line.data(), line.size());
    // Counted in bytes, not pixels; the background methods use it to limit what they touch.
    pic.m_iReceived = static_cast<int32_t>(line.size());
    // Has to follow the copy and the byte count, so that it works on the new line.
    scan.PrepareBuffers();
    m_iFileLine = index;
    Pace(500);
    return true;
}

// ---------------------------------------------------------------- light profile feeds

LpfFeed CCameraAdjustment_Thread::MakeWindowFeed() const
{
    // Gathers copies of what the light profile shows, so the GUI thread can draw from the feed
    // while this thread goes on changing the scan's buffers.
    LpfFeed feed;
    const CContScan& scan = *m_ptrContScan;
    feed.received = scan.m_Pic.m_iReceived > 0;
    const int width = LineWidth();
    const uint8_t* line = nullptr;
    // Gray is read from the green plane. An unknown colour falls back to the blue plane with
    // colour -1.
    switch (scan.m_eColor) {
    case QLN_COLOR_RED:
        line = scan.m_pRed.get();
        feed.colour = 0;
        break;
    case QLN_COLOR_GREEN:
        line = scan.m_pGreen.get();
        feed.colour = 1;
        break;
    case QLN_COLOR_BLUE:
        line = scan.m_pBlue.get();
        feed.colour = 2;
        break;
    case QLN_COLOR_GRAY:
        line = scan.m_pGreen.get();
        feed.colour = 3;
        break;
    default:
        line = scan.m_pBlue.get();
        feed.colour = -1;
        break;
    }
    if (line && width > 0)
        feed.line.assign(line, line + width);
    scan.m_Pic.GetCameraBorders(feed.borders, qln::controls::kSegmentEnds);
    feed.hasBorders = true;
    for (int cam = 0; cam < 8; ++cam) {
        // A camera with no first pixel, or with its last before its first, has no usable range and
        // is left out of the feed.
        if (scan.m_iFirstPixel[cam] < 0 || scan.m_iLastPixel[cam] < scan.m_iFirstPixel[cam])
            continue;
        feed.rangeFirst[cam] = scan.m_iFirstPixel[cam];
        feed.rangeLast[cam] = scan.m_iLastPixel[cam];
        feed.hasRanges = true;
    }
    if (m_bMarkersValid && scan.m_bufferMarker && scan.m_iMarkerLength > 0) {
        feed.markers.assign(scan.m_bufferMarker.get(), scan.m_bufferMarker.get() + scan.m_iMarkerLength);
        feed.hasMarkers = true;
    }
    const CFocusTest* focus = nullptr;
    // In focus mode the curve comes from the thread's own focus test, in other modes from the one
    // in the adjustment data, if there is any.
    if (m_iMode.load() == WORKER_MODE_FOCUS)
        focus = m_pFocusTest.get();
    else if (m_ptrCACA)
        focus = m_ptrCACA->m_pFocusTest;
    if (focus && !focus->m_FocusCurveBytes.empty()) {
        feed.focusCurve = focus->m_FocusCurveBytes;
        for (int c = 0; c < 4; ++c)
            feed.curveMax[c] = focus->m_iMaxAmplitude[c];
    }
    if (m_bReplay.load() && m_bReplayOpen) {
        char text[64];
        // The line index starts at 0, so a recording of 250 lines runs from "0 / 250" to "249 /
        // 250".
        std::snprintf(text, sizeof text, "%d / %d", m_iFileLine, m_Replay.LineCount());
        feed.status = text;
    }
    return feed;
}

// Holds a single feed, and a newer one replaces one not yet taken. True asks the caller to queue a
// GUI call: three Puts before a Take return true, false, false, and the Take gets the third feed.
// A slow GUI thus skips lines and does not pile up calls.
bool CLatestFeed::Put(LpfFeed feed)
{
    const std::lock_guard lock(m_lock);
    m_feed = std::move(feed);
    const bool ask = !m_bWaiting;
    m_bWaiting = true;
    return ask;
}

// The flag is cleared under the same lock that hands out the feed, so a Put that comes later is
// sure to ask for a new call.
LpfFeed CLatestFeed::Take()
{
    const std::lock_guard lock(m_lock);
    m_bWaiting = false;
    ++m_iTaken;
    return std::move(m_feed);
}

int CLatestFeed::Taken() const
{
    const std::lock_guard lock(m_lock);
    return m_iTaken;
}

void CCameraAdjustment_Thread::FeedLightProfileWindow()
{
    // The window belongs to the GUI thread: this thread only copies what it
    // shows; whether the window is still there and painted is asked there.
    m_bMarkersValid = true;
    // False means that a call is already queued; it will pick up this newer feed.
    if (!m_WindowFeed.Put(MakeWindowFeed()))
        return;
    // The lambda uses this, so the thread object has to live until the queued call has run or its
    // context object is gone.
    QMetaObject::invokeMethod(
        m_pGuiContext.get(),
        [this]() {
            // Taken even if there is no window to show it. Otherwise the slot would stay marked as
            // waiting, and no further call would be queued.
            const LpfFeed feed = m_WindowFeed.Take();
            if (m_pLpfWindow && m_pLpfWindow->IsPainted())
                m_pLpfWindow->UpdateProfile(feed);
        },
        Qt::QueuedConnection);
}

void CCameraAdjustment_Thread::FeedLightProfileControl()
{
    const int width = LineWidth();
    if (width <= 0)
        return;
    LpfFeed feed = MakeWindowFeed();
    // The embedded control: the gray line is the green plane, any other
    // colour but red and green the blue one.
    const CContScan& scan = *m_ptrContScan;
    const int colour = scan.m_eColor;
    feed.colour = colour == 0 ? 0 : colour == 1 ? 1 : colour == 2 ? 2 : colour == 3 ? 3 : -1;
    const uint8_t* plane = colour == QLN_COLOR_RED ? scan.m_pRed.get()
                           : (colour == QLN_COLOR_GREEN || colour == QLN_COLOR_GRAY) ? scan.m_pGreen.get()
                                                                                     : scan.m_pBlue.get();
    if (plane)
        feed.line.assign(plane, plane + width);
    if (!m_ControlFeed.Put(std::move(feed)))
        return;
    QMetaObject::invokeMethod(
        m_pGuiContext.get(),
        [this]() {
            const LpfFeed feed = m_ControlFeed.Take();
            qln::controls::CLPFControle& control = *m_LpfControl;
            const int length = static_cast<int>(feed.line.size());
            // A new line length resets zoom and centre, as the old view may lie outside the line:
            // 6000 pixels centre on 3000. With the same length the user's view stays.
            if (length != m_iLineCopyLength) {
                control.m_iMode = 0;
                control.SetZoom(1);
                control.m_iCenter = length / 2;
            }
            // Line and markers are kept in members because the control is given raw pointers, and
            // the feed ends with this lambda. Assigning may move the storage, so the pointers are
            // set again each time.
            m_LineCopy = feed.line;
            m_iLineCopyLength = length;
            if (feed.hasMarkers) {
                m_MarkerCopy = feed.markers;
                m_iMarkerCopyLength = static_cast<int>(m_MarkerCopy.size());
                control.m_pMarkerBytes = m_MarkerCopy.data();
                control.m_iMarkerCount = m_iMarkerCopyLength;
                control.m_bMarkersOn = true;
            } else {
                control.m_pMarkerBytes = nullptr;
                control.m_iMarkerCount = 0;
                control.m_bMarkersOn = false;
            }
            control.SetSegmentBorders(feed.borders);
            control.m_iColor = feed.colour;
            control.SetProfileData(m_LineCopy.empty() ? nullptr : m_LineCopy.data(), m_iLineCopyLength, false);
        },
        Qt::QueuedConnection);
}

CCAW_Show_LPF* CCameraAdjustment_Thread::LightProfileWindow() const { return m_pLpfWindow.data(); }

// Has to run on the GUI thread, as it creates and deletes a widget. The window has no parent, so
// nothing but CloseLightProfileWindow here deletes it.
void CCameraAdjustment_Thread::ToggleLightProfileWindow()
{
    if (m_bLpfWindowShown.load()) {
        CloseLightProfileWindow();
        return;
    }
    auto* window = new CCAW_Show_LPF(nullptr);
    window->m_pContScan = m_ptrContScan;
    window->m_pWorker = this;
    window->OnInitDialog();
    window->show();
    m_pLpfWindow = window;
    // Stored last, so a thread that reads the flag with acquire order and finds it set also sees
    // the finished window.
    m_bLpfWindowShown.store(true, std::memory_order_release);
}

void CCameraAdjustment_Thread::CloseLightProfileWindow()
{
    // The exchange lets one caller through; a second call, or one with no window shown, returns
    // here. Deletion is needed because the window ignores close events.
    if (!m_bLpfWindowShown.exchange(false))
        return;
    // Feeds still queued find the window gone and are dropped.
    delete m_pLpfWindow.data();
    m_pLpfWindow = nullptr;
}

}  // namespace lensguide
