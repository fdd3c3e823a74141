// The camera start and stop windows: the live cut to the picture with its
// save, the checks before a save, the K-plate ranges and the corrections of
// the basic calibration's K-plate step.
#include <algorithm>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/C3X.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "pictures/Picture.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

namespace {

// These numbers go through Code() before they are returned or compared. This one is only compared
// here: CutToPicSize replaces the caller's result after a save only while it still holds this
// code.
constexpr int kValuesNotSaved = 997;
constexpr int kNotCentered = 998;
constexpr int kRedoCameraAdjustment = 1029;
constexpr int kNoStitchRange = -100;

// The clamp to 8 keeps each loop over cameras inside the eight-element arrays used below. A count
// of zero or less comes back as 0, which the callers treat as a failure.
int CameraCount(CScanner& scanner) { return std::clamp(scanner.GetCameraCount(), 0, 8); }

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

void LogLeftKPlateFault(int kplateStop, int cameraStart)
{
    Log_Msg_Int("ERROR::K-plate left stop", kplateStop);
    Log_Msg_Int("ERROR::First Camera Start", cameraStart);
}

void LogRightKPlateFault(int kplateStart, int cameraStop)
{
    Log_Msg_Int("ERROR::K-plate right start", kplateStart);
    Log_Msg_Int("ERROR::Last Camera Stop", cameraStop);
}

}  // namespace

// One cache serves the whole program, so all C3X objects share the same windows. It is built on
// the first call.
C3XCutCache& CutCache()
{
    static C3XCutCache cache;
    return cache;
}

void ResetCutCache() { CutCache() = C3XCutCache{}; }

// ---- the live cut ----

void C3X::CutToPicSize(CContScan& contScan)
{
    // The windows come from the scanner once per resolution and handle. For family group 2 they
    // are then worked out again on each call from the centres found in the picture. After that
    // comes the requested save, and last the blanking, which reads the windows from the cache.
    CScanner& scanner = *contScan.m_ptrScanner;
    CPicture& pic = contScan.m_Pic;
    C3XCutCache& cache = CutCache();
    Log_Msg("C3X::CutToPicSize", true);
    const int dpi = pic.m_iResolution;
    // Window positions are pixel counts at one resolution of one scanner, so a change of either
    // makes the cached ones meaningless and forces a new read.
    if (dpi != cache.s_iCutDpi || scanner.GetHandle() != cache.s_iCutHandle)
        cache.s_bCutValid = false;
    if (!cache.s_bCutValid) {
        cache.s_iCutDpi = dpi;
        cache.s_iCutHandle = scanner.GetHandle();
        cache.s_iCutCameraCount = CameraCount(scanner);
        // Without cameras the scanner is not asked at all, and the missing count is turned into an
        // error that takes the same path as a failed read.
        const int result = cache.s_iCutCameraCount > 0
                               ? scanner.ReadCameraPixelRanges(cache.s_iCutStart, cache.s_iCutStop,
                                                               cache.s_iCutCameraCount)
                               : Code(kNotCentered);
        // Leaving here skips the blanking and keeps both the cache invalid and the save request
        // pending, so the next call tries the read again.
        if (result != 0) {
            if (m_piResultCode)
                *m_piResultCode = result;
            plat::Notify(plat::NotifyKind::Warning, "", "CIS_ReadStartStop failed.\nStart stop not saved");
            Log_Msg("ERROR: CIS_ReadStartStop failed. Start stop not saved");
            return;
        }
        cache.s_bCutValid = true;
        Log_Msg_Int("New dpi", dpi);
    }
    const int n = cache.s_iCutCameraCount;
    // Entries start as found because only the family group 2 branch searches for centres. For
    // other scanners the test before the save therefore passes.
    bool found[8] = {true, true, true, true, true, true, true, true};

    if (scanner.IsFamilyGroup2()) {
        const C3X_Layout& layout = Layout(scanner);
        const double we = m_dEndCameraWidth_mm, wm = m_dMiddleCameraWidth_mm;
        int layoutTotal = 0, middleTotal = 0;
        for (int i = 0; i < n; ++i) {
            const bool end = i == 0 || i == n - 1;
            const int before = pic.SumCameraPixels(i - 1);
            // The centre is a position on the whole line: halfway between the end of the camera's
            // black area and the camera's last pixel. With a black stop of 100, 5000 pixels before
            // the camera and 10000 up to its end, it is (100 + 5000 + 10000) / 2 = 7550.
            const int centre = (layout.m_iBlackStop[i] + before + pic.SumCameraPixels(i)) / 2;
            const int pixels = RoundToInt(dpi * (end ? we : wm) / 25.4);
            const int g = RoundToInt(dpi * wm / 25.4 * 0.5);
            // Start and stop count from the camera's own first pixel, hence the subtraction of the
            // pixels before it. With centre 7550, 4000 pixels wide and 5000 before, the window is
            // 550..4549.
            int start = centre - pixels / 2 - before;
            int stop = start + pixels - 1;
            // In this mode an end camera is placed by the edge facing its neighbour, half a middle
            // camera's width from the centre, and the remaining width goes to the outer side.
            if (m_bEndCamerasByInnerEdge) {
                if (i == 0) {
                    stop = centre + g - 1;
                    start = stop - pixels;
                } else if (i == n - 1) {
                    start = centre - g - before;
                    stop = start + pixels - 1;
                }
            }
            Log_Msg(Format("Layout:      camera %c, start %3d, stop %4d, pixels %4d", 'A' + i, start, stop,
                           stop - start + 1));
            layoutTotal += stop - start + 1;

            found[i] = m_eError[i][X3_MIDDEL] != ERROR_3X_X_NOT_FOUND;
            // p is half a middle camera's width in pixels, q what is left of an end camera's
            // width. At 254 dpi, with 100 mm for the middle and 120 mm for the end cameras, p is
            // 500 and q is 700. End cameras get p towards their neighbour and q towards the
            // outside, while middle cameras get p on both sides.
            const double p = wm * 0.5 * dpi / 25.4;
            const double q = (we - wm * 0.5) * dpi / 25.4;
            if (found[i]) {
                const double xd = m_X.m_dGroup_Center[i][X3_MIDDEL];
                const int x = RoundToInt(xd);
                // A measured centre counts only if it lies less than one inch (dpi pixels) from
                // the layout's centre. Otherwise the layout window computed above stands, and the
                // camera adds nothing to middleTotal.
                if (x > centre - dpi && x < centre + dpi) {
                    if (i == 0) {
                        // Adding 0.5 before the cast rounds a positive value to the nearest pixel.
                        // The first camera needs no offset, while the others subtract the pixels
                        // before them to get back to their own count.
                        start = static_cast<int>(xd - q + 0.5);
                        stop = start + RoundToInt(p + q);
                    } else if (i == n - 1) {
                        start = static_cast<int>(xd - p + 0.5) - before;
                        stop = start + RoundToInt(q + p);
                    } else {
                        start = static_cast<int>(xd - p + 0.5) - before;
                        stop = start + RoundToInt(2 * p);
                    }
                    Log_Msg(Format("X3_MIDDEL:   start %3d, stop %4d, pixels %4d", start, stop, stop - start + 1));
                    middleTotal += stop - start + 1;
                }
            } else {
                // An end camera without a centre gets a window built with p and q around the
                // layout's centre, and a middle camera keeps its layout window. Both are good
                // enough for the live picture, but found[i] is now false and blocks the save.
                m_bPositionsValid = false;
                if (i == 0 || i == n - 1) {
                    if (i == 0) {
                        start = static_cast<int>(centre - q + 0.5);
                        stop = start + RoundToInt(p + q);
                    } else {
                        start = static_cast<int>(centre - p + 0.5) - before;
                        stop = start + RoundToInt(q + p);
                    }
                    Log_Msg(Format("WARNING! X3_MIDDEL of camera %c not found: start %3d, stop %4d", 'A' + i, start,
                                   stop));
                } else {
                    Log_Msg(Format("WARNING! X3_MIDDEL of camera %c not found", 'A' + i));
                }
            }
            // The cache feeds the blanking below, and the m_iStart_Calc and m_iStop_Calc copies
            // are what Set_Classic_OAP_Start_Stop checks and writes. Both must be filled before
            // the save.
            cache.s_iCutStart[i] = start;
            cache.s_iCutStop[i] = stop;
            m_iStart_Calc[i] = start;
            m_iStop_Calc[i] = stop;
        }
        Log_Msg(Format("Total pixels:  layout %d, X3_middle %d", layoutTotal, middleTotal));
    }

    if (m_bSaveStartStop) {
        if (std::all_of(found, found + n, [](bool f) { return f; })) {
            // The windows are committed to flash only after they were accepted and written, so a
            // rejected set never gets that far.
            int result = Set_Classic_OAP_Start_Stop(contScan);
            if (result == 0)
                result = scanner.CommitToFlash();
            // Any other code already standing there is left alone, so the save cannot cover an
            // earlier result.
            if (m_piResultCode && *m_piResultCode == Code(kValuesNotSaved))
                *m_piResultCode = result;
        } else {
            plat::Notify(plat::NotifyKind::Warning, "", "Unable to save. Not all start/stop values found.");
            Log_Msg("ERROR: Unable to save. Not all start/stop values found.");
        }
        // The request is good for one attempt, whatever its outcome. Otherwise each further live
        // picture would save again or repeat the warning.
        m_bSaveStartStop = false;
    }

    // Blanking outside the windows, in the line planes and in the picture's
    // first row (as many bytes a pixel as the picture has).
    const int lineLength = contScan.m_iLineLength;
    const int bpp = pic.GetBytesPerPixel();
    // The first row is limited both by the width and by the pixels the buffer length can hold: a
    // width of 1000 with 2400 bytes at 3 bytes a pixel gives 800. Without a buffer it is 0, and
    // the picture part of the blanking does nothing.
    const int picPixels = pic.m_Buffer ? std::min(pic.m_iWidth, pic.m_iLength / bpp) : 0;
    uint8_t* planes[3] = {contScan.GetColorBuffer(0), contScan.GetColorBuffer(1), contScan.GetColorBuffer(2)};
    // Both ends are clamped, and the lengths are compared as signed numbers before the cast. An
    // empty or reversed range thus writes nothing instead of turning into a huge size. Missing
    // planes are skipped.
    const auto blank = [&](int from, int to) {  // line positions [from, to)
        const int a = std::max(from, 0);
        for (uint8_t* plane : planes)
            if (plane && std::min(to, lineLength) > a)
                std::memset(plane + a, 0, static_cast<size_t>(std::min(to, lineLength) - a));
        if (std::min(to, picPixels) > a)
            std::memset(pic.m_Buffer + static_cast<ptrdiff_t>(a) * bpp, 0,
                        static_cast<size_t>(std::min(to, picPixels) - a) * static_cast<size_t>(bpp));
    };
    for (int i = 0; i < n; ++i) {
        const int base = pic.SumCameraPixels(i - 1);
        const int end = pic.SumCameraPixels(i);
        // With base 5000, end 10000 and a window of 550..4549, the two calls clear [5000, 5550)
        // and [9550, 10000) and keep 4000 pixels. The limits to base and end stop an odd window
        // from blanking a neighbouring camera.
        blank(base, std::min(end, base + std::max(cache.s_iCutStart[i], 0)));
        blank(std::max(base, base + cache.s_iCutStop[i] + 1), end);
    }
}

// Checks the calculated windows against the black area, the stitching reserve and the K-plates,
// and writes them only if nothing fails. The checks run on after a failure so that the log shows
// each problem, while the user sees the first. Nothing is committed to flash here; that is left to
// the caller.
int C3X::Set_Classic_OAP_Start_Stop(CContScan& contScan)
{
    CScanner& scanner = *contScan.m_ptrScanner;
    const CPicture& pic = contScan.m_Pic;
    const C3X_Layout& layout = Layout(scanner);
    Log_Msg(std::string(50, '-'));
    Log_Msg("C3X::Set_Classic_OAP_Start_Stop", true);
    int blackStart[8], blackStop[8];
    // The presets stand as limits wherever the read below fills in nothing.
    std::fill_n(blackStart, 8, 50);
    std::fill_n(blackStop, 8, 100);
    int result = scanner.ReadCisStartStop(blackStart, blackStop);
    const int n = CameraCount(scanner);
    if (n <= 0) {
        Log_Msg("ERROR: C3X::Set_Classic_OAP_Start_Stop without cameras");
        return Code(kNotCentered);
    }
    int first = 0, end = n;
    if (m_bSingleCamera) {
        const int c = contScan.m_iSelectedCamera;
        if (c < 0 || c >= n) {
            Log_Msg_Int("ERROR: C3X::Set_Classic_OAP_Start_Stop no such camera", c);
            return Code(kNotCentered);
        }
        Log_Msg_Char("Single Camera", static_cast<char>('A' + c));
        first = c;
        end = c + 1;
        // The final write covers all cameras. For a single camera the others therefore take the
        // windows the scanner holds now, so that the write leaves them as they are.
        int start[8] = {}, stop[8] = {};
        result = scanner.ReadCameraPixelRanges(start, stop, n);
        if (result == 0)
            for (int i = 0; i < n; ++i)
                if (i != c) {
                    m_iStart_Calc[i] = start[i];
                    m_iStop_Calc[i] = stop[i];
                }
    }
    // This has to be noted before the checks, because afterwards a nonzero result could come from
    // either a read or a check.
    const bool readFailed = result != 0;

    Log_Msg(std::string(52, '-'));
    Log_Msg("DPI           : " + std::to_string(layout.m_iDpi));
    Log_Msg("CameraCount   : " + std::to_string(layout.m_iCameraCount));
    for (int c = first; c < end; ++c) {
        Log_Msg("Black Area Start[" + std::to_string(c) + "]: " + std::to_string(layout.m_iBlackStart[c]));
        Log_Msg("Black Area Stop[" + std::to_string(c) + "] : " + std::to_string(layout.m_iBlackStop[c]));
        if (c == 0) {
            Log_Msg("KPlateStart[LEFT]   : " + std::to_string(layout.m_iKPlateStart[0]));
            Log_Msg("KPlateStop[LEFT]   : " + std::to_string(layout.m_iKPlateStop[0]));
        }
        Log_Msg("Image Area Start[" + std::to_string(c) + "]: " + std::to_string(m_iStart_Calc[c]));
        Log_Msg("Image Area Stop[" + std::to_string(c) + "] : " + std::to_string(m_iStop_Calc[c]));
    }
    Log_Msg("KPlateStart[RIGHT]   : " + std::to_string(layout.m_iKPlateStart[1]));
    Log_Msg("KPlateStop[RIGHT]   : " + std::to_string(layout.m_iKPlateStop[1]));
    Log_Msg(std::string(52, '-'));

    std::string message;
    // Only the first failure sets the code and the text. After a failed read, result is already
    // nonzero, so the read's code survives and message stays empty.
    const auto fail = [&](int number, std::string text) {
        if (result == 0) {
            result = Code(number);
            message = std::move(text);
        }
    };
    const int dpi = pic.m_iResolution > 0 ? pic.m_iResolution : layout.m_iDpi;
    for (int c = first; c < end; ++c) {
        const char letter = static_cast<char>('A' + c);
        if (m_iStart_Calc[c] <= blackStop[c]) {
            Log_Msg(Format("m_iStart_Calc[%d] %d <= black pixel stop[%d] %d", c, m_iStart_Calc[c], c, blackStop[c]));
            fail(kNotCentered, Format("Save Start Stop failed.\nCamera %c Start not correct.", letter));
        }
        if (m_iStop_Calc[c] < 100) {
            Log_Msg(Format("ERROR: Camera %c Stop not correct.", letter));
            Log_Msg(Format("m_iStop_Calc[%d] %d < 100", c, m_iStop_Calc[c]));
            fail(kNotCentered, Format("Save Start Stop failed.\nCamera %c Stop not correct.", letter));
        }
        // The default reserve for stitching is a sixth of an inch, for example 100 pixels at 600
        // dpi. A stitch range from the scanner replaces it.
        int s = dpi / 6;
        // A read that answers without the pair leaves the preset (-100),
        // which is no pixel count.
        int firstRange[1], lastRange[1];
        if (scanner.GetStitchRanges(1, firstRange, lastRange) == 0 && lastRange[0] != kNoStitchRange) {
            Log_Msg(Format("Number of stitch pixels changed due to conf. manager setting: %d -> %d", dpi / 6,
                           lastRange[0]));
            s = lastRange[0];
        }
        // With a black stop of 100 and a reserve of 100, a start of 200 is refused and 201 is the
        // first one accepted.
        if (m_iStart_Calc[c] <= blackStop[c] + s) {
            Log_Msg(Format("ERROR: Camera %c Start not correct. Not %d pixels for stitching.", letter, s));
            Log_Msg(Format("m_iStart_Calc[%d] %d <= black pixel stop %d + %d", c, m_iStart_Calc[c], blackStop[c], s));
            fail(kNotCentered,
                 Format("Save Start Stop failed.\nCamera %c Start not correct.\nNot %d pixels for stitching.", letter, s));
        }
        const int p = pic.PixCameras(c);
        // The same reserve must stay free at the camera's far end: with 5000 pixels and a reserve
        // of 100, the last stop accepted is 4899.
        if (m_iStop_Calc[c] >= p - s) {
            Log_Msg(Format("ERROR: Camera %c Stop not correct. Not %d pixels for stitching.", letter, s));
            Log_Msg(Format("m_iStop_Calc[%d] %d >= total camera pixels %d - %d", c, m_iStop_Calc[c], p, s));
            fail(kNotCentered,
                 Format("Save Start Stop failed.\nCamera %c Stop not correct.\nNot %d pixels for stitching.", letter, s));
        }
    }
    // The K-plate checks look at the outermost cameras even when a single camera is being saved,
    // since the whole set is written. A K-plate edge equal to the window edge is still accepted
    // here.
    if (layout.m_iKPlateStop[0] > m_iStart_Calc[0]) {
        Log_Msg("ERROR::m_ptrLayout->m_iKPlateStop[0] > m_iStart_Calc");
        LogLeftKPlateFault(layout.m_iKPlateStop[0], m_iStart_Calc[0]);
        fail(kRedoCameraAdjustment, "Save Start Stop failed.\nLeft K-plate start > stop.");
    }
    if (layout.m_iKPlateStart[1] < m_iStop_Calc[n - 1]) {
        Log_Msg("ERROR::m_ptrLayout->m_iKPlateStatr[1] < m_iStop_Calc[iCameraCount-1]");
        LogRightKPlateFault(layout.m_iKPlateStart[1], m_iStop_Calc[n - 1]);
        fail(kRedoCameraAdjustment, "Save Start Stop failed.\nRight K-plate start < stop.");
    }

    if (result != 0) {
        // An empty message after a failed read means that no check has a text of its own, so the
        // error is reported by its code instead.
        if (readFailed && message.empty())
            ReportErrorCode(static_cast<QlnResult>(result), scanner.GetHandle(), "C3X::Set_Classic_OAP_Start_Stop");
        else
            plat::Notify(plat::NotifyKind::Information, "", message);
        return result;
    }
    const int written = scanner.WriteCameraStartStop(m_iStart_Calc, m_iStop_Calc, n);
    const int zeros[7] = {};
    scanner.SetStitchValues(zeros);
    // Only windows the scanner took may later stand for the other modes.
    const int mode = scanner.GetDpiModeIndex();
    // The test of mode also guards the index into the saved copies, which are kept for modes 0 to
    // 2.
    if (written == 0 && mode >= 0 && mode <= 2) {
        m_bStartStopSaved[mode] = true;
        m_iSavedDpi[mode] = scanner.GetResolution();
        // After a single-camera save only that camera's entry is renewed, and the copies of the
        // others keep their earlier values.
        for (int c = first; c < end; ++c) {
            m_iSavedStart[mode][c] = m_iStart_Calc[c];
            m_iSavedStop[mode][c] = m_iStop_Calc[c];
        }
    } else if (written == 0) {
        Log_Msg_Int("C3X::Set_Classic_OAP_Start_Stop: no DPI mode for the copy, index", mode);
    }
    return written;
}

// ---- the K-plate step ----

int C3X_KPlate::Save_StartStop(CContScan& contScan)
{
    // The K-plate ranges must lie outside the image windows, so the windows are read first and
    // each range is compared with the window next to it. Both ranges are checked before either is
    // written, so a refused right range leaves the left one unwritten too.
    CScanner& scanner = *contScan.m_ptrScanner;
    const CPicture& pic = contScan.m_Pic;
    const int n = CameraCount(scanner);
    Log_Msg("C3X_KPlate::Save_StartStop", true);
    if (n <= 0) {
        Log_Msg("ERROR: C3X_KPlate::Save_StartStop without cameras");
        return Code(kRedoCameraAdjustment);
    }
    int start[8] = {}, stop[8] = {};
    if (const int read = scanner.ReadCameraPixelRanges(start, stop, n); read != 0) {
        Log_Msg_Hex("ERROR: C3X_KPlate::Save_StartStop windows not read", read);
        return read;
    }
    const bool family11 = scanner.IsFamily11();
    const auto repairLine = [] { Log_Msg("ERROR: Fixing and ignoring wrong K-plate position!!!!!!!!!!!!!!!!!!!", true); };

    // A range never found (or upside down) is not written.
    if (m_iStart_Camera_A < 0 || m_iStop_Camera_A < m_iStart_Camera_A) {
        Log_Msg(Format("ERROR: left K-plate range %d..%d not found", m_iStart_Camera_A, m_iStop_Camera_A));
        CCamera::SetGlobalCameraFailed(0);
        return Code(kRedoCameraAdjustment);
    }
    // For family 11 an overlap is trimmed without an error: with a window start of 300, a stop of
    // 320 becomes 299.
    if (family11 && m_iStop_Camera_A > start[0])
        m_iStop_Camera_A = start[0] - 1;
    if (m_iStop_Camera_A >= start[0]) {
        Log_Msg("ERROR::iStop_First_KPlate >= iStart_read[0]");
        LogLeftKPlateFault(m_iStop_Camera_A, start[0]);
        if (!m_bFixAndIgnoreWrongKPlatePosition) {
            CCamera::SetGlobalCameraFailed(0);
            return Code(kRedoCameraAdjustment);
        }
        // The correction changes the member itself, so the object holds the trimmed stop
        // afterwards. On the right side only the local value is moved.
        m_iStop_Camera_A = start[0] - 1;
        repairLine();
    }

    // One camera outside family 11 has no right range to save, and the method ends after writing
    // the left one.
    const bool right = n > 1 || family11;
    int off = 0, rs = 0, rstop = 0;
    if (right) {
        off = pic.SumCameraPixels(n - 2);
        // The end camera's range is held as line positions, while the scanner's windows count from
        // each camera's first pixel. With 5000 pixels before the last camera, position 9800
        // becomes 4800.
        rs = m_iStart_EndCamera - off;
        rstop = m_iStop_EndCamera - off;
        if (m_iStart_EndCamera < 0 || rs < 0 || rstop < rs) {
            Log_Msg(Format("ERROR: right K-plate range %d..%d not found", rs, rstop));
            CCamera::SetGlobalCameraFailed(n - 1);
            return Code(kRedoCameraAdjustment);
        }
        // Family 11 moves an overlapping start 10 pixels past the window's stop, so a stop of 4700
        // gives 4710. The fix-and-ignore setting further down leaves a gap of just one pixel.
        if (family11 && rs < stop[n - 1])
            rs = stop[n - 1] + 10;
        if (rs < stop[n - 1]) {
            Log_Msg("ERROR::iStart_Last_KPlate < iStop_read[iCameraCount-1]");
            LogRightKPlateFault(rs, stop[n - 1]);
            if (!m_bFixAndIgnoreWrongKPlatePosition) {
                CCamera::SetGlobalCameraFailed(n - 1);
                return Code(kRedoCameraAdjustment);
            }
            rs = stop[n - 1] + 1;
            repairLine();
        }
    }

    int result = scanner.WriteStartStop(false, m_iStart_Camera_A, m_iStop_Camera_A);
    Log_Msg(Format("SetKPlatePosition left: m_iStart_Camera_A %d, m_iStop_Camera_A %d", m_iStart_Camera_A,
                   m_iStop_Camera_A));
    if (!right)
        return result;
    result = scanner.WriteStartStop(true, rs, rstop);
    Log_Msg(Format("SetKPlatePosition right: m_iStart_Camera_A %d, m_iStop_Camera_A %d", rs, rstop));
    return result;
}

// Moves the image windows to the right when camera A's window starts too close to the measured
// K-plate centre. It never moves them to the left.
int C3X_KPlate::CorrectImagePixelStartStop(CScanner& scanner)
{
    const int c = RoundToInt(m_dLines_Center[0][0]);
    Log_Msg(Format("K-plate Center ( %d DPI ) = %d", scanner.GetResolution(), c));
    // The preset of -1 and any other value not above zero mean that no distance is set, and the
    // windows stay as they are.
    int v = -1;
    const int r = scanner.ReadScanOption13(&v);
    if (v <= 0)
        return r;
    const int n = CameraCount(scanner);
    int start[8] = {}, stop[8] = {};
    if (n <= 0 || scanner.ReadCameraPixelRanges(start, stop, n) != 0)
        return r;
    // The window should start at least v pixels after the centre c. With v 40, c 250 and a start
    // of 280, the shift is 10. A start of 300 gives -10, which counts as 0, and nothing is
    // written.
    const int e = v + c - start[0];
    const int iPixelError = e >= 0 ? e : 0;
    if (iPixelError == 0)
        return r;
    // All cameras move by the same amount, so the window widths and the offsets between them do
    // not change.
    for (int i = 0; i < n; ++i) {
        start[i] += iPixelError;
        stop[i] += iPixelError;
    }
    Log_Msg(Format("C3X_KPlate::CorrectImagePixelStartStop iPixelError %d", iPixelError), true);
    return scanner.WriteCameraStartStop(start, stop, n);
}

// Despite its name this also writes: for a single camera it centres the image window between the
// two K-plates and stores it. With more cameras it returns 0 and touches nothing.
int C3X_KPlate::CheckStartStop(CScanner& scanner)
{
    const int n = CameraCount(scanner);
    if (n > 1)
        return 0;
    if (n <= 0) {
        Log_Msg("ERROR: C3X_KPlate::CheckStartStop without cameras");
        return Code(kRedoCameraAdjustment);
    }
    int start[1] = {}, stop[1] = {};
    // The presets describe empty ranges, with each stop below its start.
    int kStartL = 0, kStopL = -1, kStartR = 0, kStopR = -1;
    if (const int read = scanner.ReadCameraPixelRanges(start, stop, 1); read != 0)
        return read;
    if (const int read = scanner.ReadStartStop(false, &kStartL, &kStopL); read != 0)
        return read;
    if (const int read = scanner.ReadStartStop(true, &kStartR, &kStopR); read != 0)
        return read;
    // The window reaches nine inches to each side of the middle between the K-plates. At 200 dpi,
    // with a left stop of 100 and a right start of 4100, the centre is 2100 and the window
    // 300..3899.
    const int centre = (kStartR + kStopL) / 2;
    const int half = 9 * scanner.GetResolution();
    start[0] = centre - half;
    stop[0] = centre + half - 1;
    // Touching counts as overlapping here: the window must start after the left K-plate's last
    // pixel and, in the next check, end before the right one's first.
    if (start[0] <= kStopL) {
        Log_Msg("ERROR::iStop_First_KPlate > iStart");
        LogLeftKPlateFault(kStopL, start[0]);
        CCamera::SetGlobalCameraFailed(0);
        return Code(kRedoCameraAdjustment);
    }
    if (stop[0] >= kStartR) {
        Log_Msg("ERROR::iStart_Last_KPlate < iStop[iCameraCount-1]");
        LogRightKPlateFault(kStartR, stop[0]);
        CCamera::SetGlobalCameraFailed(0);
        return Code(kRedoCameraAdjustment);
    }
    return scanner.WriteCameraStartStop(start, stop, 1);
}
