// The live gain/offset step: while the scanner streams the white patch of the
// sheet, the camera alignment's live analysis measures every block and sends
// new analogue gains and offsets until they settle, gray first, then colour.
#include <cstdio>
#include <memory>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/LiveGainOffset.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

// These numbers index the error table. They become the result codes kept in m_iErrorNo only after
// passing through Error below.
constexpr int kUserCancelled = 120;
constexpr int kScanInitFailed = 977;
constexpr int kLoopExceeded = 978;
constexpr int kPaperReadySeconds = 90;
constexpr int kFamily11 = 11;
// The live object's calibrating calls after which a settled table ends the mode.
constexpr int kSettledAfterCalls = 30;
constexpr int kConFileMinLines = 10;
constexpr int kEchoPauseMs = 100;

int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

void LogF(const char* format, int value)
{
    char line[160];
    std::snprintf(line, sizeof line, format, value);
    Log_Msg(line);
}

// The first calibrating call of a kind only presets (or reads back) the
// table and reports it settled; the settled flag means something only once a
// measuring step followed, at twice the call delay. Without this a delay of
// more than 15 blocks would end the mode on the unmeasured preset.
bool MeasuredSincePreset(CLiveGainOffset& live, CContScan& scan)
{
    // With a delay of 20 the caller's own test passes at call 31, but 31 is below 2 * 20, so the
    // mode goes on until call 40. Up to a delay of 15 the caller's limit of 30 is the stricter
    // one. A mode without data, or with a delay of zero, counts as not measured.
    const CLiveGainOffset_Data* data = live.GetModeData(scan);
    if (!data)
        return false;
    const int delay = data->m_iCallDelay[scan.m_Pic.IsRGB() ? 1 : 0];
    return delay > 0 && live.m_iCall_Calibrating >= 2 * delay;
}

}  // namespace

// Byte position in a received block where the scanner repeats the sequence number of the table in
// use. Resolutions other than 1200 share the lower pair of positions.
int CPCAidedBasicCalibration::GainOffsetEchoOffset(bool rgb, int resolution)
{
    if (resolution == 1200)
        return rgb ? 169 : 57;
    return rgb ? 84 : 28;
}

// Missing settings and a configured value of zero or less both give the default, so the measuring
// loop gets at least one pass as long as that default is positive.
int CPCAidedBasicCalibration::LiveGainOffsetLoopLimit() const
{
    const int configured = m_ptrSettings ? m_ptrSettings->MaxLiveGainOffsetCalibrationLoops : 0;
    return configured > 0 ? configured : kLiveLoopsDefault;
}

// Reads on until a block shows the low byte of the sequence number, so that the analysis does not
// judge a block scanned with the previous gains. The block the caller has just read is checked
// first. On failure it sets m_iErrorNo itself and returns the plain failure, so the caller needs
// only to leave its loop.
int CPCAidedBasicCalibration::WaitForGainOffsetEcho(CContScan& scan, int sequence)
{
    // One byte carries the number, so sequence 300 is expected as 44.
    const uint8_t expected = static_cast<uint8_t>(sequence & 0xFF);
    for (int check = 1;; ++check) {
        const CPicture& pic = scan.m_Pic;
        // A block this short, or without a buffer, cannot be looked into. It uses up one check,
        // and the pause gives the scanner time before the next read.
        if (pic.m_iReceived <= kLiveBlockMinBytes || pic.m_Buffer == nullptr) {
            plat::SleepMs(kEchoPauseMs);
        } else {
            const int at = GainOffsetEchoOffset(pic.IsRGB(), pic.m_iResolution);
            if (at < pic.m_iReceived && pic.m_Buffer[at] == expected)
                return 0;
        }
        // Leaving before the read avoids fetching a block that no check would look at.
        if (check >= kLiveEchoChecks)
            break;
        scan.ReadNext();
    }
    LogF("CPCAidedBasicCalibration::DoLiveGainOffsetCalibration: sequence %d not echoed", sequence);
    m_iErrorNo = Error(kLoopExceeded);
    return kPlainFailure;
}

// Moves the white patch under the cameras, then runs one scan per mode and feeds its blocks to the
// analysis until the table settles, an error occurs or the pass limit is reached. Up to the switch
// that ignores black level errors a failure returns at once. After it the code leaves loops with
// break, because the refeed and the switching back at the end must still run.
int CPCAidedBasicCalibration::DoLiveGainOffsetCalibration()
{
    if (!m_ptrScanner)
        return kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    ShowStepText("Live Gain Offset Calibration");

    int result = scanner.ResetScanSystem();
    if (result != 0)
        return result;
    plat::SleepMs(500);
    result = scanner.Q8_PaperReady(kPaperReadySeconds, false);
    // The stop test comes first so that a cancel or a lost scanner returns the code PaperWaitStop
    // gives for it. Other wait failures are returned as they are.
    if (const int stop = scanner.PaperWaitStop(result); stop != 0)
        return stop;
    if (result != 0)
        return result;
    const CSheetArea& patch = m_SheetInfo.WhitePatch;
    // The target is the middle of the patch in steps of 1/1200: a top of 4.0 and a height of 1.0
    // give 4.5 * 1200 = 5400. A sheet description without a patch uses the fixed position.
    const int position =
        patch.m_bPresent ? static_cast<int>((patch.m_dTop + patch.m_dHeight / 2) * 1200) : 12000;
    result = scanner.PositionPaper(position);
    if (result != 0)
        return result;
    result = scanner.Q8_PaperReady(kPaperReadySeconds, false);
    if (const int stop = scanner.PaperWaitStop(result); stop != 0)
        return stop;
    if (result != 0)
        return result;

    if (scanner.IsPipralScanner()) {
        result = scanner.EnableAllCalculations(false);
        if (result != 0)
            return result;
        result = scanner.SetEnableGrayToneMatchValues(false);
        if (result != 0)
            return result;
    }
    result = scanner.Adjust().Disable(AdjustNoWait);
    if (result != 0)
        return result;
    // A failure here is only logged, since the calibration can still be tried.
    if (scanner.SetIgnoreBlackLevelErrors(true, true) != 0)
        Log_Msg("ERROR: Activating ignore black level errors failed.");

    const int family = scanner.GetScannerFamily();
    // One analysis object serves both modes, so what it holds after gray is still there when
    // colour starts.
    auto analysis = std::make_unique<C3X>();
    analysis->m_ptrBasicCalSettings = m_ptrSettings;
    analysis->m_ptrBasicCalResults = m_ptrResults;
    analysis->m_iLightProfileIndex = m_iDpiModeIndex;
    analysis->m_KPlate.m_dKPlateBlackMaxVal = m_dKPlateBlackMaxVal;
    analysis->m_bLiveGainOffset = true;
    analysis->ApplyModelSettings(family);
    ClearLiveGainOffsetResults();

    // On these scanners the first failed analysis ends the step. On the others the loop goes on,
    // and the next analysed block overwrites the result.
    const bool stopsOnAnalysisFailure = family == kFamily11 || scanner.IsMerrowOrZendra();
    const bool echoed = scanner.InquiryPages().GetUInt8(PageC6, 88, 0) == 2;
    // A first mode of 3 leaves out the gray run, and a last mode of 2 leaves out the colour run.
    const int firstMode = scanner.InquiryPages().GetUInt8(PageC1, 8, 0) == 2 ? 3 : 2;
    const int lastMode = scanner.IsColorScanner() ? 3 : 2;
    const int limit = LiveGainOffsetLoopLimit();

    for (int mode = firstMode; mode <= lastMode; ++mode) {
        result = scanner.ResetScanSystem();
        if (result != 0)
            break;
        plat::SleepMs(500);
        CContScan scan(m_ptrScanner);
        LogF("CPCAidedBasicCalibration::DoLiveGainOffsetCalibration mode %d", mode);
        bool limitReached = false;
        // Writes the scan to a file named after its resolution and pixel format. A picture of ten
        // lines or fewer is left out, and a failed write is logged without changing the step's
        // result.
        const auto saveScan = [&] {
            if (scan.m_Pic.m_iHeight <= kConFileMinLines)
                return;
            char name[80];
            std::snprintf(name, sizeof name, "BASIC_CAL_GainOffset_%d_%s.con", scan.m_Pic.m_iResolution,
                          scan.m_Pic.GetBytesPerPixel() == 3 ? "RGB" : "Mono");
            const std::string path = OutputPath(name);
            if (!scan.WriteConFile(path.c_str(), false, "", 1, 1, 1, 0, 0, 0, nullptr))
                Log_Msg(std::string("CPCAidedBasicCalibration::DoLiveGainOffsetCalibration: not written: ") + path);
        };
        // After an abort the set-up and the loop are skipped, but StopScan below still runs.
        if (!m_bAbort) {
            // The number restarts with each mode, so no echo is awaited until this mode has sent a
            // table of its own. The live object may not exist yet, which is why the pointer is
            // fetched and tested again at each use.
            if (CLiveGainOffset* live = analysis->m_pLiveGainOffset.get())
                live->m_iSequence = 0;
            // A gray block of a colour scanner is split into colour lines
            // unless the scan's colour is gray.
            if (mode == static_cast<int>(ScanModeType::Gray))
                scan.m_eColor = QLN_COLOR_GRAY;
            const int setUp = scan.SetScanWindow(mode);
            if (setUp != 0) {
                // m_iErrorNo gets the general set-up error while result keeps the scan's own code.
                // The non-zero m_iErrorNo also keeps the next mode from starting.
                m_iErrorNo = Error(kScanInitFailed);
                ReportErrorCode(static_cast<QlnResult>(setUp), scanner.GetHandle(), "LiveGainOffset");
                result = setUp;
            } else {
                int pass = 0;
                for (; pass < limit; ++pass) {
                    scan.ReadNext();
                    CLiveGainOffset* live = analysis->m_pLiveGainOffset.get();
                    // A sequence whose low byte is zero, such as 256, is not waited for.
                    if (echoed && live && live->m_iSequence > 0 && (live->m_iSequence & 0xFF) != 0) {
                        result = WaitForGainOffsetEcho(scan, live->m_iSequence);
                        if (result != 0)
                            break;
                    }
                    // Cancel is polled once per pass, after the block and its echo, so it takes
                    // effect only when those reads have returned.
                    if (CCancel::IsCancelRequested()) {
                        m_bAbort = true;
                        CCancel::SetCancelled();
                        Log_Msg("CCancel::IsCancelRequested() PCABC 5");
                        m_iErrorNo = result = Error(kUserCancelled);
                        break;
                    }
                    // A block too short to measure still uses up a pass, so a scanner that
                    // delivers nothing also ends at the limit.
                    if (scan.m_Pic.m_iReceived <= kLiveBlockMinBytes)
                        continue;
                    // The flag must be set before the analysis call, so that the analysis of the
                    // last permitted pass already sees it. With a limit of 200 that is pass 199.
                    if (pass == limit - 1)
                        if (CLiveGainOffset* l = analysis->m_pLiveGainOffset.get())
                            if (CLiveGainOffset_Data* data = l->GetModeData(scan))
                                data->m_CheckAndSetGobalCameraFailedNow = true;
                    result = static_cast<int>(analysis->DoLiveGainOffset(scan));
                    if (result != 0 && stopsOnAnalysisFailure) {
                        m_bCalibrationFailed = true;
                        scanner.DumpFirmwareTrace();
                        m_iErrorNo = result;
                        break;
                    }
                    live = analysis->m_pLiveGainOffset.get();
                    // The order matters: the result is fetched only after enough calibrating calls
                    // and a real measurement.
                    if (live && live->m_iCall_Calibrating > kSettledAfterCalls && MeasuredSincePreset(*live, scan) &&
                        analysis->GetLiveGainOffsetResult(scan)) {
                        saveScan();
                        // Leaving here keeps pass below the limit, even on the last permitted
                        // pass. The test after the loop relies on this to tell a settled table
                        // from an exhausted loop.
                        break;
                    }
                }
                if (CLiveGainOffset* live = analysis->m_pLiveGainOffset.get())
                    live->LogState(scan);
                if (pass >= limit) {
                    limitReached = true;
                    Log_Msg("Error: ERROR_LIVE_GAIN_OFFSET_MAX_CALIBRATION_LOOP_EXCEEDED");
                    m_bCalibrationFailed = true;
                    scanner.DumpFirmwareTrace();
                    m_iErrorNo = Error(kLoopExceeded);
                    saveScan();
                    result = kPlainFailure;
                }
            }
        }
        // The scan's end reloads the paper: a cancel or a lost scanner there is
        // the step's result, whatever the mode gave before.
        if (const int stop = scanner.PaperWaitStop(scan.StopScan()); stop != 0) {
            m_iErrorNo = result = stop;
            break;
        }
        if (limitReached || m_iErrorNo != 0)
            break;
    }

    // Reached from every way out of the mode loop. Failures of these two calls do not change the
    // returned result.
    scanner.SendRefeedCommand(false);
    if (scanner.SetIgnoreBlackLevelErrors(false, false) != 0)
        Log_Msg("ERROR: Deactivating ignore black level errors failed.");
    return result;
}
