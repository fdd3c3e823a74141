// The black level check of the scanner's own analogue calibration and the
// K-plate detection of the calibration: the K-plate analysis runs on a
// continuous scan at the highest calibrated resolution, and its positions
// are kept for the other resolutions, which only scale them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "LightProfileCommon.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "cameraalignment/C3X.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

using lightprofile::Error;
using lightprofile::LogF;

namespace {

constexpr int kUserCancelled = 120;
constexpr int kNoDataFromScanner = 980;
constexpr int kPositionNotFoundLeft = 981;
constexpr int kPositionNotFoundRight = 982;
constexpr int kLinesNotFound = 983;
constexpr int kCameraInternalError = 1257;
constexpr int kKPlateReads = 100;
constexpr int kPaperReadySeconds = 90;
// The pause around scanner resets, before the next command is sent.
constexpr uint32_t kSettleMs = 500;
// 13 inches in 1/1200 inch: the paper position without a black patch.
constexpr int kDefaultKPlatePosition = 15600;
// The fall-back limits of the black levels.
constexpr double kFallbackLow = 5.0;
constexpr double kFallbackHigh = 15.0;
constexpr int kGrayWindow = 2;
constexpr int kColourWindow = 3;
// A scan picture narrower than this is not written as a data file.
constexpr int kConFileMinWidth = 10;
// A reuse needs more picture data than this.
constexpr int kReuseMinBytes = 101;

// Most significant byte first, whatever the byte order of the machine. The bytes 00 00 0A 80 give
// 2688. Each byte is widened before its shift, so a high first byte cannot run into the sign bit
// of an int.
uint32_t Be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

char CameraLetter(int camera) { return camera >= 0 && camera < 26 ? static_cast<char>('A' + camera) : '?'; }

// One kept result serves the whole process, not one calibration object. It is reached through the
// two functions below, which copy it under the lock, so a caller works on its own copy. That is
// also why Detect_K_Plate compares the scanner handle.
std::mutex g_keptMutex;
KeptKPlateResult g_kept;

// The window of the continuous scan: colour (3) or gray (2); the line
// buffers follow the window's kind.
int SetKPlateWindow(CContScan& scan, int kind)
{
    scan.m_eColor = kind == kGrayWindow ? QLN_COLOR_GRAY : QLN_COLOR_GREEN;
    return scan.SetScanWindow(kind);
}

}  // namespace

KeptKPlateResult GetKeptKPlateResult()
{
    std::lock_guard<std::mutex> lock(g_keptMutex);
    return g_kept;
}

void KeepKPlateResult(const KeptKPlateResult& result)
{
    std::lock_guard<std::mutex> lock(g_keptMutex);
    g_kept = result;
}

// Detect_K_Plate takes a kept reference of 0 or less to mean that there is nothing to reuse.
void ResetKeptKPlateResult() { KeepKPlateResult(KeptKPlateResult{}); }

// Fetches the block from the scanner and leaves the judgement to CheckBlackLevelBlock. A failed
// read marks the calibration as failed and its code is returned unchanged.
int CPCAidedBasicCalibration::CheckBlackLevels()
{
    if (!m_ptrScanner) {
        Log_Msg("ERROR: CheckBlackLevels without a scanner");
        return Error(kNoDataFromScanner);
    }
    // Read as 16-bit words by the scanner; the block itself is bytes.
    alignas(int16_t) uint8_t block[kBlackLevelBlockBytes] = {};
    const int read = m_ptrScanner->ReadBlackLevelValues(reinterpret_cast<short*>(block), kBlackLevelBlockBytes);
    if (read != 0) {
        SetCalibrationFailed();
        return read;
    }
    return CheckBlackLevelBlock(block, kBlackLevelBlockBytes);
}

// Returns 0 when every compared value is within the limits, otherwise the camera error, after
// marking the failing cameras and the calibration. Null data or a length of 0 also gives 0,
// because the zero-filled copy then looks like a block without content.
int CPCAidedBasicCalibration::CheckBlackLevelBlock(const uint8_t* data, int length)
{
    // Working on a zero-filled copy of full size means the header fields can be read from a short
    // input too; what was not received reads as 0.
    uint8_t block[kBlackLevelBlockBytes] = {};
    const int held = data ? std::clamp(length, 0, kBlackLevelBlockBytes) : 0;
    if (held > 0)
        std::memcpy(block, data, static_cast<size_t>(held));
    // Two leading zero bytes mean there is nothing to check, which is not an error.
    if (block[0] == 0 && block[1] == 0)
        return 0;

    const int cameras = block[2];
    const int colours = block[3];
    const int dpiMode = block[12];
    const int colourMode = block[13];
    LogF("BlackLevel cams %d, colors %d, adjust nr %d, scan nr %d, dpi mode %d, color mode %d, target %.2f, adjust "
         "ticks %d, lines %d, pending status %Xh",
         cameras, colours, static_cast<int32_t>(Be32(block + 4)), static_cast<int32_t>(Be32(block + 8)), dpiMode,
         colourMode, Be32(block + 14) / 256.0, static_cast<int32_t>(Be32(block + 18)), block[22],
         static_cast<unsigned>(block[23]));

    double low = kFallbackLow;
    double high = kFallbackHigh;
    // Both indexes come from single bytes and cannot be negative, so the upper bounds are enough
    // to keep the table access in range. A target of 10 with a tolerance of 2.5 gives limits of
    // 7.5 and 12.5; without usable settings 5 and 15 apply.
    if (m_ptrSettings && dpiMode < qln::worker::CalibrateBasicParameters::kScanModes && colourMode < 2) {
        const double target = m_ptrSettings->AnalogCalibrationBlackTarget;
        const double tolerance = m_ptrSettings->AnalogCalibrationBlackDoneLimit[dpiMode][colourMode];
        low = target - tolerance;
        high = target + tolerance;
    } else {
        char line[96];
        std::snprintf(line, sizeof line, "WARNING: Incorrect black level limit (m_ptrSettings %p)",
                      static_cast<const void*>(m_ptrSettings));
        Log_Msg(line);
    }
    LogF("BlackLevelLowLimit %.2f, BlackLevelHighLimit %.2f", low, high);

    // The counts come from the scanner: only the values inside the block
    // (and inside what was received) are compared.
    const int announced = cameras * colours;
    // Each value takes 4 bytes after the head, and an incomplete last one does not count: 22 bytes
    // behind the head hold 5 values. A block shorter than its head gives a negative number, raised
    // to 0 here.
    const int fitting = std::max(0, std::min(kBlackLevelMaxValues, (held - kBlackLevelHeadBytes) / 4));
    const int values = std::min(announced, fitting);
    if (announced == 0)
        LogF("WARNING: Black level block without values (cams %d, colors %d)", cameras, colours);
    else if (values < announced)
        LogF("WARNING: Black level block holds %d of %d values; the rest is not compared", values, announced);

    int result = 0;
    // With 0 colours the announced count is 0 as well, so the loop does not run and the division
    // below never sees a zero. It goes on after a failure so that each failing camera is marked
    // and logged.
    for (int i = 0; i < values; ++i) {
        // The values lie camera by camera with the colours inside: with 3 colours, value 7 belongs
        // to camera 2, colour 1.
        const int camera = i / colours;
        const int colour = i % colours;
        // The low 8 bits are the fraction, so a raw 2688 stands for 10.5. A value exactly on a
        // limit passes.
        const double v = Be32(block + kBlackLevelHeadBytes + 4 * i) / 256.0;
        if (v < low || v > high) {
            result = Error(kCameraInternalError);
            CCamera::SetGlobalCameraFailed(camera);
            LogF("  Camera %c, color %d: %.2f FAILED", CameraLetter(camera), colour, v);
        } else {
            LogF("  Camera %c, color %d: %.2f", CameraLetter(camera), colour, v);
        }
    }
    if (result != 0)
        SetCalibrationFailed();
    return result;
}

// True when the current resolution is that of the highest mode not skipped, the one whose
// positions the other modes scale. The scanner is used without a null test, so the caller has to
// make sure there is one, as Detect_K_Plate does.
bool CPCAidedBasicCalibration::IsFullKPlateDetection()
{
    CScanner& scanner = *m_ptrScanner;
    const int modes = scanner.GetDpiModeCount();
    if (modes <= 1)
        return true;
    const int32_t skip = lightprofile::Settings(*this).SkipDpiMode;
    int index = modes - 1;
    // A set bit n in the mask skips mode n. With 4 modes and a mask of 8, mode 3 is passed over
    // and mode 2 decides. Mode 0 is accepted even if its bit is set, and the bound of 31 keeps the
    // shift within the mask.
    while (index > 0 && index < 31 && ((skip >> index) & 1) != 0)
        --index;
    return scanner.GetResolution() == scanner.GetDpiOfMode(index);
}

int CPCAidedBasicCalibration::KPlatePaperPosition() const
{
    const CSheetArea& patch = m_SheetInfo.BlackPatch;
    if (!patch.m_bPresent)
        return kDefaultKPlatePosition;
    // The middle of the patch in 1/1200 inch: a top of 12.5 and a height of 1 give 13 * 1200 =
    // 15600.
    return static_cast<int>((patch.m_dTop + patch.m_dHeight / 2.0) * 1200.0);
}

namespace {

// What both detections share: the scan, the analysis and the calibration.
struct KPlateRun {
    // Calibration and scanner are held by reference and must outlive the run; the scan and the
    // analysis belong to it and go with it.
    CPCAidedBasicCalibration& cal;
    CScanner& scanner;
    CContScan scan;
    C3X_KPlate kplate;
    // The outcome of the latest Window call only, so a second window replaces the first one's
    // result. Detect_K_Plate returns it, and a value other than 0 also causes the data file to be
    // written.
    int windowResult = 0;

    KPlateRun(CPCAidedBasicCalibration& c, CScanner& s) : cal(c), scanner(s), scan(&s) {}

    // The window of that kind; an error is reported with the caller text.
    int Window(int kind, const char* caller)
    {
        windowResult = SetKPlateWindow(scan, kind);
        if (windowResult != 0)
            ReportErrorCode(static_cast<QlnResult>(windowResult), scanner.GetHandle(), caller);
        return windowResult;
    }

    // 100 blocks, stopped by a cancel.
    void ReadBlocks(const char* cancelText)
    {
        // The cancel is looked at after each block, so it takes effect once the current read is
        // done. The callers learn of it through m_iErrorNo, not through a return value.
        for (int i = 0; i < kKPlateReads; ++i) {
            scan.ReadNext();
            if (CCancel::IsCancelRequested()) {
                cal.m_bAbort = true;
                CCancel::SetCancelled();
                Log_Msg(cancelText);
                cal.m_iErrorNo = Error(kUserCancelled);
                break;
            }
        }
    }

    void WriteConFileIfWanted()
    {
        // The file is written on request or as soon as anything has gone wrong so far. Resolution
        // and RGB or Mono are part of the name, so the colour and gray passes of one detection do
        // not overwrite each other. A failed write is only logged.
        if (!(cal.m_bSaveDebugFiles || cal.m_bCalibrationFailed || cal.m_iErrorNo != 0 || windowResult != 0))
            return;
        if (scan.m_Pic.m_iWidth <= kConFileMinWidth)
            return;
        char name[64];
        std::snprintf(name, sizeof name, "BASIC_CAL_K_PLATE_%d_%s.con", scan.m_Pic.m_iResolution,
                      scan.m_Pic.IsRGB() ? "RGB" : "Mono");
        const std::string path = cal.OutputPath(name);
        if (!scan.WriteConFile(path.c_str(), false, "", 0, 0, 0, 0, 0, 0, nullptr))
            Log_Msg(std::string("Detect_K_Plate: could not write ") + path);
    }

    // Ends the current pass so that another window can be set; the pauses give the scanner time
    // after the stop and after the reset.
    void StopAndReset()
    {
        scanner.StopScan();
        plat::SleepMs(kSettleMs);
        scanner.ResetScanSystem();
        plat::SleepMs(kSettleMs);
    }

    void Finish()
    {
        scanner.StopScan();
        scanner.SendRefeedCommand(false);
        if (cal.m_bSaveErrorFiles && cal.m_iErrorNo != 0)
            cal.SavePictureAsConFile("K-Plate.con", scan.m_Pic);
    }
};

}  // namespace

// Errors travel two ways: the return value carries preparation, paper and window errors,
// m_iErrorNo what reading and analysis found. When the lines are not found, for example, the
// method can return 0 with m_iErrorNo set, so a caller has to look at both.
int CPCAidedBasicCalibration::Detect_K_Plate()
{
    ShowStepText("Detect K-plate");
    if (!m_ptrScanner) {
        Log_Msg("ERROR: Detect_K_Plate without a scanner");
        m_iErrorNo = Error(kNoDataFromScanner);
        return m_iErrorNo;
    }
    CScanner& scanner = *m_ptrScanner;
    const bool full = IsFullKPlateDetection();
    const int position = KPlatePaperPosition();
    const bool colour = scanner.IsColorScanner();
    const auto& settings = lightprofile::Settings(*this);

    // At the other resolutions the positions are not searched again but scaled from the kept
    // result. With nothing kept, or a result of another scanner, the method ends with 0 and leaves
    // m_iErrorNo alone.
    if (!full) {
        const KeptKPlateResult kept = GetKeptKPlateResult();
        if (kept.reference <= 0.0)
            return 0;
        if (kept.scannerHandle != scanner.GetHandle()) {
            LogF("WARNING: the kept K-plate result belongs to another scanner (handle %d, not %d): not reused",
                 kept.scannerHandle, scanner.GetHandle());
            return 0;
        }
        KPlateRun run(*this, scanner);
        run.kplate.m_dKPlateBlackMaxVal = m_dKPlateBlackMaxVal;
        scanner.ResetScanSystem();
        plat::SleepMs(kSettleMs);
        if (const int stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0)
            return m_iErrorNo = stop;
        scanner.PositionPaper(position);
        // The second wait is for the movement just ordered; scanning before it ends would not read
        // at the K-plate position.
        if (const int stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0)
            return m_iErrorNo = stop;
        run.Window(kGrayWindow, "LiveGainOffset");
        run.ReadBlocks("CCancel::IsCancelRequested() PCABC 4");
        run.WriteConFileIfWanted();

        // The smaller of the two counts is what really lies in the picture buffer.
        const int64_t bytes = std::min<int64_t>(run.scan.m_Pic.m_iReceived, run.scan.m_Pic.m_iLength);
        const bool enoughData = run.scan.m_Pic.m_Buffer && bytes >= kReuseMinBytes;
        if (!enoughData) {
            SetCalibrationFailed();
            m_iErrorNo = Error(kNoDataFromScanner);
        } else if (m_iErrorNo != 0) {
            SetCalibrationFailed();
        } else {
            m_iErrorNo = CheckBlackLevels();
            if (m_iErrorNo != 0) {
                SetCalibrationFailed();
            } else {
                const int r = scanner.GetResolution();
                C3X_KPlate& k = run.kplate;
                // Kept at 600 dpi and now running at 300, the ratio is 2 and a reference of 1000
                // becomes 500. A resolution of 0 leaves the reference unscaled instead of dividing
                // by zero.
                const double ratio = r > 0 ? static_cast<double>(kept.resolution) / r : 0.0;
                k.m_dLines_Center[0][0] = ratio > 0.0 ? kept.reference / ratio : kept.reference;
                if (scanner.IsFamilyGroup2() && !scanner.IsMerrowOrZendra())
                    k.CorrectImagePixelStartStop(scanner);
                // Divided by the integer ratio of the resolutions; a mode above
                // the kept one (a ratio of 0) is scaled up instead.
                const int factor = r > 0 ? kept.resolution / r : 0;
                if (factor == 0)
                    LogF("WARNING: K-plate result of %d dpi scaled up to %d dpi", kept.resolution, r);
                // From 600 to 200 dpi the factor is 3 and 2401 becomes 800, the remainder dropped.
                // From 300 up to 600 dpi the integer ratio is 0, so 1000 becomes 1000 * 600 / 300
                // = 2000; that product is formed in 64 bits to avoid an overflow.
                const auto scaled = [factor, &kept, r](int32_t value) {
                    if (factor != 0)
                        return value / factor;
                    return kept.resolution > 0 ? static_cast<int32_t>(static_cast<int64_t>(value) * r / kept.resolution)
                                               : value;
                };
                k.m_iStart_Camera_A = scaled(kept.startCameraA);
                k.m_iStop_Camera_A = scaled(kept.stopCameraA);
                k.m_iStart_EndCamera = scaled(kept.startEndCamera);
                k.m_iStop_EndCamera = scaled(kept.stopEndCamera);
                m_iErrorNo = k.Save_StartStop(run.scan);
                if (m_iErrorNo != 0)
                    SetCalibrationFailed();
                else
                    k.Find_WhitePatchIntensity(run.scan);
            }
        }
        if (enoughData && scanner.IsFamily11())
            run.kplate.CheckStartStop(scanner);
        run.StopAndReset();
        // A colour scanner needs a second pass, since the first used the gray window. The black
        // levels are checked again after it, and the patch values are saved only once both passes
        // went through.
        if (colour && m_iErrorNo == 0) {
            run.Window(kColourWindow, "LiveGainOffset");
            run.kplate.Find_WhitePatchIntensity(run.scan);
            run.WriteConFileIfWanted();
            if (m_iErrorNo == 0)
                m_iErrorNo = CheckBlackLevels();
        }
        if (m_iErrorNo == 0) {
            m_iErrorNo = static_cast<int32_t>(run.kplate.Save_PatchValues(scanner));
            if (m_iErrorNo != 0)
                SetCalibrationFailed();
        }
        run.Finish();
        return run.windowResult;
    }

    // Full detection.
    int code = scanner.ResetScanSystem();
    // Each preparation step runs only if the ones before it returned 0, so the first failure falls
    // through to the common exit below. A stop from PaperWaitStop leaves at once and is also kept
    // in m_iErrorNo.
    if (code == 0) {
        plat::SleepMs(kSettleMs);
        code = scanner.Q8_PaperReady(kPaperReadySeconds, false);
        if (const int stop = scanner.PaperWaitStop(code); stop != 0)
            return m_iErrorNo = stop;
    }
    if (code == 0)
        code = scanner.PositionPaper(position);
    if (code == 0) {
        code = scanner.Q8_PaperReady(kPaperReadySeconds, false);
        if (const int stop = scanner.PaperWaitStop(code); stop != 0)
            return m_iErrorNo = stop;
    }
    if (code == 0 && scanner.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
        AddList list;
        scanner.InitCalculations(&list);
        // Set after InitCalculations, so that call cannot overwrite the choice.
        list.entry[7] = true;
        code = scanner.EnableCalculations(&list, std::string("CPCAidedBasicCalibration::Detect_K_Plate (") + __FILE__ +
                                                     " line " + std::to_string(__LINE__) + ")");
        if (code == 0)
            code = scanner.SetEnableGrayToneMatchValues(false);
    }
    if (code == 0)
        code = scanner.Adjust().Disable(AdjustNoWait);
    if (code != 0) {
        LogF("Detect_K_Plate: the preparation failed with %d", code);
        return code;
    }

    KPlateRun run(*this, scanner);
    // Here colour comes first and gray second, the reverse of the reuse above. This window is the
    // only one whose failure ends the detection, because the whole search depends on its picture.
    if (run.Window(colour ? kColourWindow : kGrayWindow, "Detect K-plate") != 0) {
        m_iErrorNo = Error(kNoDataFromScanner);
        return run.windowResult;
    }
    run.ReadBlocks("CCancel::IsCancelRequested() PCABC 3");
    // A black level error does not stop the search below, but it does keep the results from being
    // saved, as each save asks for m_iErrorNo to be 0. A position or line error found later
    // replaces it.
    if (m_iErrorNo == 0)
        m_iErrorNo = CheckBlackLevels();

    C3X_KPlate& k = run.kplate;
    k.m_dKPlateBlackMaxVal = m_dKPlateBlackMaxVal;
    k.m_iBlackLevelStableWarningCount = settings.BlackLevelStableWarningCount;
    k.m_bFixAndIgnoreWrongKPlatePosition = settings.FixAndIgnoreWrongKPlatePosition == 1;
    run.WriteConFileIfWanted();

    int starts[kCameras] = {};
    int stops[kCameras] = {};
    scanner.ReadCisStartStop(starts, stops);
    const int cameras = scanner.GetCameraCount();
    // With a single camera, outside family 11, the right side is left out with a warning and does
    // not count as an error.
    const bool rightSide = cameras >= 2 || scanner.IsFamily11();
    int positionError = 0;
    if (k.Find_Position(run.scan, 0, 0) != 0) {
        positionError = Error(kPositionNotFoundLeft);
    } else if (!rightSide) {
        Log_Msg("WARNING: Skipped K-plate detect right side");
    } else if (k.Find_Position(run.scan, cameras - 1, 2) != 0) {
        positionError = Error(kPositionNotFoundRight);
    }
    // Kept apart from m_iErrorNo, which may already hold a black level error or a cancel although
    // the lines were found.
    bool linesFound = false;
    if (positionError != 0) {
        m_iErrorNo = positionError;
    } else {
        int linesError = k.Find_Lines(run.scan, 0, 0, 1);
        if (linesError == 0) {
            if (!rightSide)
                Log_Msg("WARNING: Skipped finding K-plate lines right side");
            else
                linesError = k.Find_Lines(run.scan, cameras - 1, 2, 1);
        }
        if (linesError != 0) {
            m_iErrorNo = Error(kLinesNotFound);
        } else {
            linesFound = true;
            k.Find_WhitePatchIntensity(run.scan);
        }
    }
    run.StopAndReset();

    if (colour) {
        // Without lines the second pass is skipped, and a colour scanner only gets its data file
        // written.
        if (linesFound) {
            run.Window(kGrayWindow, "LiveGainOffset");
            k.Find_WhitePatchIntensity(run.scan);
            if (m_iErrorNo == 0)
                m_iErrorNo = CheckBlackLevels();
        }
        run.WriteConFileIfWanted();
    }

    if (linesFound) {
        // Patch values, start and stop positions and the kept result follow one another, each only
        // if the one before succeeded. A detection that fails on the way leaves an earlier kept
        // result in place.
        if (m_iErrorNo == 0) {
            m_iErrorNo = static_cast<int32_t>(k.Save_PatchValues(scanner));
            if (m_iErrorNo != 0)
                SetCalibrationFailed();
        }
        if (m_iErrorNo == 0) {
            m_iErrorNo = k.Save_StartStop(run.scan);
            if (m_iErrorNo != 0)
                SetCalibrationFailed();
        }
        if (m_iErrorNo == 0) {
            // Copied before the corrections below, so the other resolutions scale the positions as
            // they were before CorrectImagePixelStartStop and CheckStartStop ran.
            KeptKPlateResult kept;
            kept.reference = k.m_dLines_Center[0][0];
            kept.startCameraA = k.m_iStart_Camera_A;
            kept.stopCameraA = k.m_iStop_Camera_A;
            kept.startEndCamera = k.m_iStart_EndCamera;
            kept.stopEndCamera = k.m_iStop_EndCamera;
            kept.resolution = scanner.GetResolution();
            kept.scannerHandle = scanner.GetHandle();
            KeepKPlateResult(kept);
            if (scanner.IsFamilyGroup2() && !scanner.IsMerrowOrZendra())
                k.CorrectImagePixelStartStop(scanner);
            if (scanner.IsFamily11())
                k.CheckStartStop(scanner);
        }
    } else if (m_iErrorNo != 0) {
        SetCalibrationFailed();
    }
    run.Finish();
    return run.windowResult;
}
