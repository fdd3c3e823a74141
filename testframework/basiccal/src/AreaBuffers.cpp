// The line and profile buffers of the calibration, their release, and the
// set-up of an area scan.
#include <cstdio>
#include <cstring>
#include <limits>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "cis/A2CalibrateFirstLine.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "colourstitchlens/LensCorrection.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace {

// The scanner wrapper hands an end of medium at the scan command on as the
// result code of error 1199; the library's own code is 0x3B09.
bool IsEndOfMedium(int code)
{
    return code == CPCAidedBasicCalibration::kEndOfMedium || code == static_cast<int>(ToQlnResult(1199));
}

}  // namespace

// The flag is a function-local static, so every calibration object shares it. SetUpScan clears it
// around its single recursive call, which keeps a scanner that goes on reporting end of medium
// from being restarted without end.
bool& SetUpScanRepeatAllowed()
{
    static bool allowed = true;
    return allowed;
}

// AllocateAreaBuffers also calls this to undo a partial allocation, so it runs with some of these
// pointers never filled. The length and the line counters stay as they are; resetting them is left
// to the callers.
void CPCAidedBasicCalibration::FreeAreaBuffers()
{
    FreeBuffer(m_pBlackAreaBuffer_RGB);
    FreeBuffer(m_pWhiteAreaBuffer_RGB);
    FreeBuffer(m_pBlackAreaBuffer_GRAY);
    FreeBuffer(m_pWhiteAreaBuffer_GRAY);
    for (int c = 0; c < 4; ++c) {
        FreeBuffer(m_pdOffsetProfile[c]);
        FreeBuffer(m_pdLevelProfile[c]);
    }
    for (double*& profile : m_pdBackgroundLevelProfile)
        FreeBuffer(profile);
    FreeBuffer(m_pBackGroundBuffer_RGB);
    FreeBuffer(m_pBackGroundBuffer_GRAY);
    FreeBuffer(m_pProfileHigh);
    FreeBuffer(m_pProfileLow);
    for (double*& black : m_pdFilteredBlack)
        FreeBuffer(black);
}

// Setting the length to 0 is what makes the next SetUpBuffers call count the camera pixels and
// allocate again. Everything owned through a raw pointer is deleted and set to null, so a second
// call finds nothing left to delete.
void CPCAidedBasicCalibration::FreeBuffers()
{
    m_iAreaBufferLength = 0;
    m_iLinePixels = 0;
    FreeAreaBuffers();
    for (ScannerLightProfiles& colour : m_ScannerProfiles) {
        for (std::vector<uint8_t>& kind : colour.Kind)
            kind.clear();
    }
    for (std::string& text : m_sProfileColorText)
        text.clear();
    m_SubCisPixels.clear();
    m_Pic.Free();
    delete m_pLensCorrection;
    m_pLensCorrection = nullptr;
    delete m_pCisGainOffsetCalibration;
    m_pCisGainOffsetCalibration = nullptr;
    delete m_pCisBinGainOffset;
    m_pCisBinGainOffset = nullptr;
    delete m_pFirstLineCalibration;
    m_pFirstLineCalibration = nullptr;
    delete m_pStartStopCalibration;
    m_pStartStopCalibration = nullptr;
    delete m_pScan;
    m_pScan = nullptr;
}

void CPCAidedBasicCalibration::ClearLiveGainOffsetResults()
{
    // Only the block of the current dpi mode is cleared; the levels of the other modes survive.
    // The index is tested first because it selects the memory that memset overwrites, and
    // LevelBlock has to stay a plain data struct for that.
    if (!m_ptrResults)
        return;
    if (m_iDpiModeIndex < 0 || m_iDpiModeIndex >= CResults_BasicCalibration::kUseModes) {
        Log_Msg_Int("ClearLiveGainOffsetResults: no such dpi mode index", m_iDpiModeIndex);
        return;
    }
    std::memset(&m_ptrResults->m_Levels[m_iDpiModeIndex], 0, sizeof(CResults_BasicCalibration::LevelBlock));
}

// All or nothing: the first failed allocation skips the rest and releases what was already
// obtained. The count is widened to 64 bits before it is multiplied by 3, the RGB buffers holding
// three entries for each gray one.
bool CPCAidedBasicCalibration::AllocateAreaBuffers(int32_t length)
{
    const int64_t n = length;
    bool ok = AllocFilledInts(&m_pBlackAreaBuffer_RGB, 3 * n, 0) && AllocFilledInts(&m_pWhiteAreaBuffer_RGB, 3 * n, 0) &&
              AllocFilledInts(&m_pBackGroundBuffer_RGB, 3 * n, 0) && AllocFilledInts(&m_pBlackAreaBuffer_GRAY, n, 0) &&
              AllocFilledInts(&m_pWhiteAreaBuffer_GRAY, n, 0) && AllocFilledInts(&m_pBackGroundBuffer_GRAY, n, 0);
    for (int c = 0; ok && c < 4; ++c) {
        ok = AllocFilledDoubles(&m_pdOffsetProfile[c], n, 0.0) && AllocFilledDoubles(&m_pdLevelProfile[c], n, 0.0) &&
             AllocFilledDoubles(&m_pdBackgroundLevelProfile[c], n, 0.0);
    }
    if (ok) {
        // The empty parentheses zero the bytes, and the nothrow form yields null instead of an
        // exception, so the test below sees a failure.
        m_pProfileHigh = new (std::nothrow) uint8_t[static_cast<size_t>(3 * n)]();
        m_pProfileLow = new (std::nothrow) uint8_t[static_cast<size_t>(3 * n)]();
        ok = m_pProfileHigh && m_pProfileLow;
    }
    if (!ok)
        FreeAreaBuffers();
    return ok;
}

// Restarts the line counters that belong to the coming pass, black and white or background, colour
// (3) or gray (2), and leaves the others running. Only the first call after FreeBuffers allocates;
// later passes reuse the same buffers.
int CPCAidedBasicCalibration::SetUpBuffers(int type)
{
    Log_Msg("SetUpBuffers Start");
    if (m_bAreaScanBlackWhite) {
        if (type == 3) {
            m_iCountLine_Black_RGB = 0;
            m_iCountLine_White_RGB = 0;
        } else if (type == 2) {
            m_iCountLine_Black_GRAY = 0;
            m_iCountLine_White_GRAY = 0;
        }
    } else if (type == 3) {
        m_iCountLine_BackGround_RGB = 0;
    } else if (type == 2) {
        m_iCountLine_BackGround_GRAY = 0;
    }

    // During a sheet scan nothing is allocated here, even with a length of 0. Without a scanner
    // the counts stay 0 and the call ends with kNoCameraPixels.
    if (m_iAreaBufferLength == 0 && !m_bSheetScanActive) {
        int counts[kCameras] = {};
        if (m_ptrScanner)
            m_ptrScanner->GetCameraPixelCountsArray(counts);
        int64_t sum = 0;
        for (int c = 0; c < kCameras; ++c) {
            m_iScannerProfilePixels[c] = counts[c];
            m_iCameraPixels[c] = counts[c];
            sum += counts[c];
        }
        m_iFirstCameraPixels = counts[0];
        // A line no buffer can hold counts as an empty one.
        if (sum < 0 || sum > std::numeric_limits<int32_t>::max() / 3 - 8)
            sum = -8;
        // The buffers are 8 entries longer than the line. The limit above keeps three times that
        // length within 32 bits: at most 715827874 + 8 = 715827882 entries, times 3 is 2147483646.
        // A sum replaced by -8 gives length 0, which is refused below.
        m_iLinePixels = static_cast<int32_t>(sum);
        m_iAreaBufferLength = m_iLinePixels + 8;
        if (counts[0] <= 0)
            return kNoCameraPixels;
        if (m_iAreaBufferLength <= 0 || m_pBlackAreaBuffer_GRAY) {
            Log_Msg("Error : m_iAreaBufferLength == 0", true);
            return kNoMemory;
        }
        Log_Msg_Int("m_iAreaBufferLength", m_iAreaBufferLength);
        if (!AllocateAreaBuffers(m_iAreaBufferLength)) {
            Log_Msg_Int("SetUpBuffers: no memory for buffers of length", m_iAreaBufferLength);
            // Back to 0, so that a later call tries the allocation again instead of taking the
            // buffers for present.
            m_iAreaBufferLength = 0;
            m_iLinePixels = 0;
            return kNoMemory;
        }
        m_iCountLine_Black_RGB = 0;
        m_iCountLine_White_RGB = 0;
        m_iCountLine_Black_GRAY = 0;
        m_iCountLine_White_GRAY = 0;
        m_iCountLine_BackGround_RGB = 0;
        m_iCountLine_BackGround_GRAY = 0;
    }
    Log_Msg("SetUpBuffers End");
    return 0;
}

// Code 2 is replaced by the more detailed code of the scan library when there is a scanner to ask;
// any other code passes unchanged.
int CPCAidedBasicCalibration::ScanFailure(int code) const
{
    if (code == 2 && m_ptrScanner)
        return ScanFwd_GetLastAsc(m_ptrScanner->GetHandle());
    return code;
}

// Prepares one strip in a fixed order: buffers, picture memory, colour and gamma, window, paper
// position, scan command. The result is 0 once the scan is running. Positions and sizes are
// multiplied by 1200 and cut to whole units, so 1.5 becomes 1800.
int CPCAidedBasicCalibration::SetUpScan(double x, double y, double width, double length, int type, int resolution)
{
    m_Pic.m_iWidth = 0;
    m_Pic.m_iResolution = resolution;
    const int buffers = SetUpBuffers(type);
    if (buffers != 0)
        return buffers;
    // Still needed after SetUpBuffers, which touches the scanner only when it has to allocate and
    // so succeeds without one if the buffers exist already.
    if (!m_ptrScanner)
        return kNoMemory;
    CScanner& scanner = *m_ptrScanner;
    switch (type) {
    case 2:
        m_Pic.m_PicData = PIC_GRAY;
        break;
    case 3:
        m_Pic.m_PicData = PIC_RGB;
        break;
    case 4:
        m_Pic.m_PicData = PIC_RGB48;
        break;
    default:
        m_Pic.m_PicData = PIC_BW;
        break;
    }

    const int32_t v = scanner.InquiryPages().GetInt32(PageC1, 24, 0);
    // The picture memory outlives a single scan: a buffer from an earlier call is kept, whatever
    // resolution is asked for now.
    if (!m_Pic.m_Buffer) {
        // With v = 1000, a resolution of 200 and a buffer length of 2000 this gives 2 * (1000 + 3
        // * 200 * 2000) = 2402000 bytes. The factors are widened first, so a large product reaches
        // the range test below without wrapping.
        int64_t bytes = m_bAddWhiteLinesPerBlock
                            ? 2 * static_cast<int64_t>(v)
                            : 2 * (static_cast<int64_t>(v) +
                                   3 * static_cast<int64_t>(scanner.GetResolution()) * m_iAreaBufferLength);
        std::snprintf(m_szMessage, sizeof m_szMessage, "------------------->LPF_SCAN m_Pic.m_iLength = %lld",
                      static_cast<long long>(bytes));
        Log_Msg(m_szMessage);
        bool allocated = false;
        if (bytes > 0 && bytes <= std::numeric_limits<int32_t>::max()) {
            // Alloc reports failure by throwing a text. Only that type is caught; any other
            // exception leaves this method.
            try {
                m_Pic.Alloc(bytes);
                allocated = true;
            } catch (const char*) {
                allocated = false;
            }
        }
        if (!allocated) {
            std::snprintf(m_szMessage, sizeof m_szMessage, "m_Pic.m_iLength = %lld", static_cast<long long>(bytes));
            Log_Msg(m_szMessage);
            return kNoMemory;
        }
    }

    const int wx = static_cast<int>(x * 1200);
    const int wy = static_cast<int>(y * 1200);
    const int ww = static_cast<int>(width * 1200);
    const int wl = static_cast<int>(length * 1200);

    // Base level 25 for colour scanners and 20 for others, replaced by 100 on hardware type 1.
    // From generation 7 on m_iScanLevel may lower that: 60 gives 60, -5 gives 0, 150 leaves 100. A
    // background scan overrides all of it with 255.
    int level = scanner.IsColorScanner() ? 25 : 20;
    if (ScanFwd_GetHardwareType(scanner.GetHandle()) == 1) {
        level = 100;
        if (scanner.GetGeneration() >= 7 && m_iScanLevel < 100)
            level = m_iScanLevel < 0 ? 0 : m_iScanLevel;
    }
    if (!m_bAreaScanBlackWhite)
        level = 255;
    const bool blackAndWhite = type == 1;
    // Every level chosen above lies in 0 ... 255, so the cast loses nothing. Type 1 works with the
    // threshold of 127 instead and gets level 0.
    const uint8_t windowLevel = (blackAndWhite || scanner.IsType3Or8Or9()) ? 0 : static_cast<uint8_t>(level);
    const uint8_t threshold = blackAndWhite ? 127 : 0;
    const bool windowSwitch = blackAndWhite ? m_bAreaScanBlackWhite : false;

    // The identity matrix lets each colour channel through unmixed, so the calibration sees the
    // channels separately.
    if (type == 3 || type == 4) {
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        matrix.Set(ColorMatrixNTSC, identity);
    }
    // A stop reported by PaperWaitStop is kept in m_iErrorNo as well as returned; the gamma,
    // window and scan command failures below are only returned.
    if (const int stop = scanner.PaperWaitStop(scanner.SetRGBLevelsRaw(304, 304, 304, 0, 0, 0)); stop != 0)
        return m_iErrorNo = stop;

    int r = scanner.SendGammaCurve(1.0, 0, 0);
    if (r != 0) {
        Log_Msg("CPCAidedBasicCalibration::Error Set Gamma");
        return r;
    }
    r = scanner.SetScanWindow(type, resolution, wx, wy, ww, wl, threshold, 1000, 0, windowSwitch ? 1 : 0, 0, v,
                              windowLevel);
    if (r != 0) {
        Log_Msg("CPCAidedBasicCalibration::Error Set Window");
        return ScanFailure(r);
    }

    if (m_bAreaScanBlackWhite) {
        // The window's top counts from the sheet's start, on the contact
        // sensor scanners (types 7 and 8) too: a sheet left where the last
        // pass or strip stopped would show rows further down (the grey pass
        // after the colour pass sees the black area instead of the white).
        r = scanner.MovePaperToWindow();
        if (r != 0) {
            Log_Msg("ERROR::CPCAidedBasicCalibration::Error MovePaperToWindow()");
            Log_Msg_Hex("ERROR::ErrorNo", r);
            return r;
        }
        if (scanner.IsFamily11() || !scanner.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
            plat::SleepMs(1000);
            if (const int stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(90, false)); stop != 0)
                return m_iErrorNo = stop;
        }
    } else {
        ScanFwd_ObjectPosition(scanner.GetHandle(), 2, -600);
        plat::SleepMs(500);
        if (const int stop = scanner.PaperWaitStop(scanner.Q8_PaperReady(90, false)); stop != 0)
            return m_iErrorNo = stop;
        Log_Msg(scanner.GetPaperStatusText());
    }

    r = scanner.SendScanCommand(m_iScanMode == 2 ? 0 : kAreaWindowId);
    if (r == 0) {
        // The received count restarts at 0, so the data of this scan is counted from the start of
        // a picture buffer that may be reused.
        m_Pic.m_iReceived = 0;
        m_Pic.m_iWidth = 0;
        return 0;
    }
    Log_Msg("CPCAidedBasicCalibration::Error Send Scan Command");
    Log_Msg_Hex("ErrorNo", r);
    // The inner call repeats the whole set-up, paper movement included. With the flag cleared, a
    // second end of medium there falls through to ScanFailure; the flag is set again afterwards so
    // that the next scan has its own repeat.
    if (IsEndOfMedium(r) && SetUpScanRepeatAllowed()) {
        Log_Msg("CPCAidedBasicCalibration:: Stop scan and call SetUpScan again");
        scanner.StopScan();
        SetUpScanRepeatAllowed() = false;
        const int again = SetUpScan(x, y, width, length, type, resolution);
        SetUpScanRepeatAllowed() = true;
        return again;
    }
    return ScanFailure(r);
}
