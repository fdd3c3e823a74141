// The calibration line scan of CCisGainOffsetCalibration: the E0 window over
// the scanner's width at the white patch (or 10 inches), and the first 50
// lines summed and averaged per pixel into the line averages.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "cis/CisGainOffsetCalibration.h"
#include "cis/LineSums.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "E0Picture.h"

namespace {

constexpr int kLinesToAverage = 50;
constexpr int kEndOfMedium = 0x3B09;
constexpr int kPictureAllocationFailed = -11;
constexpr int kPaperReadySeconds = 90;
constexpr uint8_t kCalibrationWindow = 0xE0;
// Reads in a row that bring neither data nor an error before the scan counts
// as ended; each is followed by a short pause.
constexpr int kMaxEmptyReads = 1000;
// With 1000 empty reads allowed, the pauses alone add up to about 10 seconds before the scan is
// given up.
constexpr int kEmptyReadPauseMs = 10;

void LogHex(const char* text, int code)
{
    char line[160];
    std::snprintf(line, sizeof line, "%s 0x%X", text, static_cast<unsigned>(code));
    Log_Msg(line);
}

}  // namespace

// Without a white patch the position is 10. Otherwise it is 0.5 before the middle of the patch, or
// before its end if the paper position is kept: top 2 and height 4 give 3.5 or 5.5.
double CCisGainOffsetCalibration::ScanPositionY() const
{
    const CSheetArea& white = m_SheetInfo.WhitePatch;
    if (!white.m_bPresent)
        return 10.0;
    const double height = m_bKeepPaperPosition ? white.m_dHeight : white.m_dHeight / 2.0;
    return height + white.m_dTop - 0.5;
}

// Prepares the picture, sends colour matrix, levels, gamma and window, moves the paper and starts
// the scan, in that order. Each failure sets m_bStopScan, which also keeps the read loop of
// DoScan_E0 from starting.
int CCisGainOffsetCalibration::InitScan_E0()
{
    CScanner& s = *m_pScanner;
    const bool colour = m_iScanMode == 0;
    if (!qln::cis::PrepareE0Picture(s, m_Pic, colour, "------------------->LPF_SCAN m_Pic.m_iLength ", "m_Pic.m_iLength")) {
        m_bStopScan = true;
        return kPictureAllocationFailed;
    }

    const int halfBuffer = s.InquiryPages().GetInt32(PageC1, 24, 0);
    const int width = s.InquiryPages().GetInt32(PageC1, 28, 0);
    const double y = ScanPositionY();

    if (!s.IsFamily15or16()) {
        s.m_bYResolutionOverridePending = true;
        s.m_YResolutionOverride = s.IsFamily53To55() ? 150 : 100;
    }

    int v;
    if (m_bKeepPaperPosition)
        v = 255;
    else if (s.GetHardwareType() == 1)
        v = 100;
    else
        v = s.IsColorScanner() ? 25 : 20;
    // Comes last because it overrides all choices above, even the 255 for a kept paper position.
    if (s.IsType3Or8Or9() && !s.IsType7Or8())
        v = 5;

    int result = 0;
    if (colour) {
        int handle = s.GetHandle();
        CScannerInterface iface(handle);
        CColorMatrix matrix(iface);
        // The identity matrix leaves red, green and blue unmixed, so the average of a colour
        // depends on that colour alone.
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        matrix.Set(ColorMatrixNTSC, identity);
    }
    // Any stop code ends the start-up, but only the one equal to ToQlnResult(120) counts as a
    // cancel. DoScan_E0 returns the same code when a cancel is requested.
    if (const int stop = s.PaperWaitStop(s.SetRGBLevelsRaw(304, 304, 304, 0, 0, 0)); stop != 0) {
        m_bStopScan = true;
        m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
        return stop;
    }

    // A gamma of 1.0 is a straight line, so the curve does not bend the levels that the gain
    // estimates treat as linear.
    result = s.SendGammaCurve(1.0, 0, 0);
    if (result != 0) {
        s.GetRealError(result);
        LogHex("CCisGainOffsetCalibration::InitScan_E0()::Error Set Gamma", result);
        m_bStopScan = true;
        return result;
    }

    m_Pic.m_PicData = colour ? PIC_RGB : PIC_GRAY;
    // The position is converted to 1/1200 inch and the fraction dropped: 10.0 becomes 12000 and
    // 3.5 becomes 4200.
    result = s.SetScanWindow(colour ? 3 : 2, m_Pic.m_iResolution, 0, static_cast<int>(y * 1200), width, 1200, 0,
                             1000, 0, 0, 0, halfBuffer, static_cast<uint8_t>(v));
    if (result != 0) {
        s.GetRealError(result);
        LogHex("CCisGainOffsetCalibration::InitScan_E0()::Error SetWindow()", result);
        m_bStopScan = true;
        return result;
    }

    result = s.MovePaperToWindow();
    if (const int stop = s.PaperWaitStop(result); stop != 0) {
        m_bStopScan = true;
        m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
        return stop;
    }
    // Catches errors of the paper movement for which PaperWaitStop did not ask to stop.
    if (result != 0) {
        s.GetRealError(result);
        Log_Msg("CCisGainOffsetCalibration::InitScan_E0()::Error MovePaperToWindow()");
        m_bStopScan = true;
        return result;
    }

    if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0) {
        m_bStopScan = true;
        m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
        return stop;
    }
    result = s.SendScanCommand(kCalibrationWindow);
    if (result != 0) {
        s.GetRealError(result);
        LogHex("CCisGainOffsetCalibration::InitScan_E0()::Error SendScanCommand()", result);
        m_bStopScan = true;
    }
    if (!m_bKeepPaperPosition)
        plat::SleepMs(1000);
    return result;
}

// Reads blocks until 50 lines are summed, the medium ends, an error or cancel occurs, or no data
// arrives for too long. The means are then stored in the line averages, which TestEstimate
// searches for extremes.
int CCisGainOffsetCalibration::DoScan_E0()
{
    CScanner& s = *m_pScanner;
    m_bScanning = true;
    int result = 0;
    int lines = 0;
    int emptyReads = 0;
    int sumWidth = 0;
    int channels = 1;
    // Interleaved as the lines hold them: R, G, B of a pixel or its gray.
    std::vector<uint32_t> sums;

    while (!m_bStopScan) {
        int received = 0;
        // Without a buffer the length is 0, which also forces received to 0, so the summing below
        // never touches a null pointer.
        const int length = m_Pic.m_Buffer ? std::max(m_Pic.m_iLength, 0) : 0;
        result = s.ReadImageData(m_Pic.m_Buffer, length, received);
        received = std::clamp(received, 0, length);
        m_Pic.m_iReceived = received;
        if (received > 0) {
            int status = 0;
            int position = 0;
            s.GetPaperStatusAndPosition(status, position);
            char line[160];
            std::snprintf(line, sizeof line,
                          "CCisGainOffsetCalibration::DoScan_E0 received %d bytes @ paper status %02Xh, position %d",
                          received, status, position);
            Log_Msg(line);
            emptyReads = 0;
        }
        // A cancel already noted ends the scan with 0 and leaves the averages untouched; a new
        // request, further down, returns the cancel code.
        if (m_bCancelled) {
            m_bScanning = false;
            return 0;
        }
        // The end of the medium is a normal end and becomes 0. In either case the loop body goes
        // on, so data that came with the error is still summed.
        if (result != 0) {
            m_bStopScan = true;
            s.GetRealError(result);
            if (result == kEndOfMedium)
                result = 0;
            else
                ReportErrorCode(static_cast<QlnResult>(result), s.GetHandle(),
                                "CCisGainOffsetCalibration::DoScan_E0 scanRead m_buffer");
        }
        if (CCancel::IsCancelRequested()) {
            m_bCancelled = true;
            CCancel::SetCancelled();
            m_bScanning = false;
            return static_cast<int>(ToQlnResult(120));
        }
        // Fewer than 10 pixels for the first camera means that the counts are not known yet. They
        // must be fetched before the sums are sized, as the width is calculated from them.
        if (m_Pic.m_BiC[0] < 10) {
            int counts[8] = {};
            s.GetCameraPixels_8(counts, 8);
            for (int i = 0; i < 8; ++i)
                m_Pic.m_BiC[i] = counts[i];
            m_Pic.m_bNoCameraPixelInfo = false;
            m_Pic.CalcWidth();
        }
        // Sized once, at the first known width. Later changes of the picture width don't alter the
        // line length used for summing.
        if (sums.empty() && m_Pic.m_iWidth > 0) {
            sumWidth = m_Pic.m_iWidth;
            channels = m_Pic.IsRGB() ? 3 : 1;
            sums.assign(static_cast<size_t>(sumWidth) * static_cast<size_t>(channels), 0u);
        }
        if (received > 0) {
            m_Pic.CalcHeight();
            // For 1000 RGB pixels a line has 3000 bytes, so a block of 10000 bytes counts as 3
            // lines and the last 1000 bytes are left out.
            const int64_t lineBytes = static_cast<int64_t>(sumWidth) * channels;
            // Whole lines of the block only, and only those the sums cover.
            const int64_t blockLines = lineBytes > 0 ? received / lineBytes : 0;
            if (blockLines > 0) {
                // The block that holds the 50th line is added whole.
                cis::AddLines(sums.data(), m_Pic.m_Buffer, static_cast<size_t>(lineBytes),
                              static_cast<size_t>(blockLines));
                // True only for the block that crosses the limit. 48 lines plus a block of 4 give
                // 52, and the means are divided by 52, not by 50.
                const bool reached = lines < kLinesToAverage && lines + blockLines >= kLinesToAverage;
                lines += static_cast<int>(blockLines);
                if (reached) {
                    m_bStopScan = true;
                    s.StopScan();
                }
            }
        } else if (result == 0 && !m_bStopScan) {
            if (++emptyReads >= kMaxEmptyReads) {
                Log_Msg("CCisGainOffsetCalibration::DoScan_E0 no data from the scanner");
                m_bStopScan = true;
            } else {
                plat::SleepMs(kEmptyReadPauseMs);
            }
        }
    }

    if (!m_pLineAverages)
        m_pLineAverages = std::make_unique<LineAverageBuffers>(m_Pic.m_iWidth, m_Pic.m_iResolution);
    else if (m_pLineAverages->Length() < m_Pic.m_iWidth)
        m_pLineAverages->Create(m_Pic.m_iWidth, m_Pic.m_iResolution);

    if (lines > 0) {
        // Cleared for the next scan, whose read loop would not start with the flag still set.
        m_bStopScan = false;
        m_bScanning = false;
        s.StopScan();
        if (m_pLineAverages->Resolution() != m_Pic.m_iResolution)
            m_pLineAverages->Create(std::max(m_Pic.m_iWidth, sumWidth), m_Pic.m_iResolution);
        // Neither the sums nor the average buffers may be overrun, so the shorter of the two sets
        // the pixel count.
        const int n = std::min(sumWidth, m_pLineAverages->Length());
        if (channels == 3) {
            uint8_t* const out[3] = {m_pLineAverages->Buffer(0), m_pLineAverages->Buffer(1), m_pLineAverages->Buffer(2)};
            cis::StoreRoundedMeans(sums.data(), static_cast<size_t>(n), 3, static_cast<uint32_t>(lines), out);
        } else {
            // Gray has buffer 3, behind the three colours, matching the channel numbers used by
            // the estimates.
            uint8_t* const out[1] = {m_pLineAverages->Buffer(3)};
            cis::StoreRoundedMeans(sums.data(), static_cast<size_t>(n), 1, static_cast<uint32_t>(lines), out);
        }
        return result;
    }
    // Also reached when the loop never ran. A read error without any complete line is returned as
    // a failed calibration, not under its own code.
    m_bScanning = false;
    Log_Msg("No Lines scanned");
    m_bFailed = true;
    return cis::kCalibrationFailed;
}
