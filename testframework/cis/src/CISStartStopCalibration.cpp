#include "cis/CISStartStopCalibration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/CScanner.h"
#include "scanner/DiagCapture.h"
#include "E0Picture.h"

namespace {

constexpr int kPictureAllocationFailed = -11;
constexpr uint8_t kCalibrationWindow = 0xE0;
constexpr int kPaperReadySeconds = 90;
constexpr int kTargetLines = 100;
// Reads in a row that bring neither data nor an error before the scan counts
// as ended; each is followed by a short pause.
constexpr int kMaxEmptyReads = 1000;
constexpr int kEmptyReadPauseMs = 10;
constexpr int kNoPatch = CCISStartStopLineData::kNoPatch;

char Letter(int camera) { return static_cast<char>('A' + camera); }

template <class... Args>
std::string Format(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

void LogHex(const char* text, int code) { Log_Msg_Hex(text, code); }

int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

void PutBE16(uint8_t* p, int value) {
    p[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

int BE16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// 8.8 fixed point of an intensity, truncated.
int Fixed(double value) { return std::clamp(static_cast<int>(value * 256), 0, 0xFFFF); }

struct Remembered {
    int start[CCISStartStopCalibration::kCameras] = {};
    int stop[CCISStartStopCalibration::kCameras] = {};
    int derivation = 0;
};

std::mutex g_rememberedLock;
std::map<std::string, Remembered>& RememberedBySerial() {
    static std::map<std::string, Remembered> remembered;
    return remembered;
}

std::string SerialOf(CScanner& scanner) {
    char text[13] = {};
    if (scanner.ReadSerialNumber(text) != 0) return "";
    text[12] = 0;
    return text;
}

// Switches the adjustment and the scanner's image calculations back on when
// a run leaves early.
class RestoreOnExit {
public:
    explicit RestoreOnExit(CScanner* scanner) : m_scanner(scanner) {}
    ~RestoreOnExit() {
        if (m_scanner != nullptr) {
            m_scanner->Adjust().Enable(AdjustWait);
            m_scanner->EnableAllCalculations(true);
        }
    }
    void Done() { m_scanner = nullptr; }

private:
    CScanner* m_scanner;
};

}  // namespace

CCISStartStopCalibration::CCISStartStopCalibration() = default;

CCISStartStopCalibration::~CCISStartStopCalibration() {
    for (auto& line : m_ChannelLines) line = {};
    for (int i = 0; i < m_iLineDataCount; ++i) {
        if (m_pLineData) m_pLineData[i].Reset();
        if (m_pDarkLineData) m_pDarkLineData[i].Reset();
    }
}

void CCISStartStopCalibration::MakeLineData(int modes) {
    m_iLineDataCount = 2 * std::clamp(modes, 0, 64);
    m_pLineData = std::make_unique<CCISStartStopLineData[]>(static_cast<size_t>(std::max(m_iLineDataCount, 1)));
    m_pDarkLineData = std::make_unique<CCISStartStopLineData[]>(static_cast<size_t>(std::max(m_iLineDataCount, 1)));
}

CCISStartStopLineData* CCISStartStopCalibration::MainLineData(int index) {
    return m_pLineData && index >= 0 && index < m_iLineDataCount ? &m_pLineData[static_cast<size_t>(index)] : nullptr;
}

CCISStartStopLineData* CCISStartStopCalibration::DarkLineData(int index) {
    return m_pDarkLineData && index >= 0 && index < m_iLineDataCount ? &m_pDarkLineData[static_cast<size_t>(index)]
                                                                     : nullptr;
}

void CCISStartStopCalibration::ForgetRememberedStartStop() {
    const std::lock_guard<std::mutex> lock(g_rememberedLock);
    RememberedBySerial().clear();
}

// ---- patch checks ----

void CCISStartStopCalibration::LogFailedCheck(const char* value, const char* minimum, const char* maximum,
                                              const char* camera, double v, double low, double high,
                                              int cameraIndex, int status) {
    Log_Msg_Double(value, v);
    Log_Msg_Double(minimum, low);
    Log_Msg_Double(maximum, high);
    m_iStatus = status;
    Log_Msg_Int(camera, cameraIndex);
    CCamera::SetGlobalCameraFailed(cameraIndex);
    m_iResultCode = Error(1111);
}

void CCISStartStopCalibration::CheckBlackPatch(CCISStartStopLineData* lineData, int channel, int camera) {
    if (lineData == nullptr) return;
    const double v = lineData->GetBlackPatchValue(channel, camera);
    if (v < m_BlackPatch_MinLimit || v > m_BlackPatch_MaxLimit)
        LogFailedCheck("ERROR::CIS_SSC_ERROR_BLACK_PATCH_MISSING::dBlackPatch",
                       "ERROR::CIS_SSC_ERROR_BLACK_PATCH_MISSING::BlackPatch_MinLimit",
                       "ERROR::CIS_SSC_ERROR_BLACK_PATCH_MISSING::BlackPatch_MaxLimit", "Black Patch not present Camera",
                       v, m_BlackPatch_MinLimit, m_BlackPatch_MaxLimit, camera, CIS_SSC_ERROR_BLACK_PATCH_MISSING);
}

void CCISStartStopCalibration::CheckWhitePatch(CCISStartStopLineData* lineData, int channel, int camera) {
    if (lineData == nullptr) return;
    const double v = lineData->GetWhitePatchValue(channel, camera);
    if (v < m_WhitePatch_MinLimit || (channel == 1 && v > m_WhitePatch_MaxLimit))
        LogFailedCheck("ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::dWhitePatch",
                       "ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::WhitePatch_MinLimit",
                       "ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::WhitePatch_MaxLimit", "White Patch not present Camera",
                       v, m_WhitePatch_MinLimit, m_WhitePatch_MaxLimit, camera, CIS_SSC_ERROR_WHITE_PATCH_MISSING);
}

void CCISStartStopCalibration::CheckWhitePatch2(CCISStartStopLineData* lineData, int channel, int camera) {
    if (lineData == nullptr || m_pScanner == nullptr || !m_pScanner->HasSecondWhitePatch()) return;
    const double v = lineData->GetWhitePatch2Value(channel, camera);
    if (v < m_WhitePatch2_MinLimit || (channel == 1 && v > m_WhitePatch2_MaxLimit)) {
        LogFailedCheck("ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::dWhitePatch_2",
                       "ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::WhitePatch_MinLimit",
                       "ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::WhitePatch_MaxLimit",
                       "White Patch 2 not present Camera", v, m_WhitePatch2_MinLimit, m_WhitePatch2_MaxLimit, camera,
                       CIS_SSC_ERROR_WHITE_PATCH_MISSING);
        return;
    }
    m_bSecondWhitePatchPresent = true;
    Log_Msg_Int("White Patch 2 present Camera", camera);
}

void CCISStartStopCalibration::CheckSaturatedPixels(int cameras) {
    if (m_pCurrentLineData == nullptr || m_pScanner == nullptr) return;
    const int64_t limit = 100LL * cameras;
    if (m_pScanner->IsFamily15or16()) return;
    const int black = m_pCurrentLineData->GetBlackSaturatedPixelCount();
    if (black > limit) {
        Log_Msg(Format("CCISStartStopCalibration  m_BlackSaturatedPixelCount = %d ", black));
        m_iStatus = CIS_SSC_ERROR_BLACK_SATURATED;
        m_iResultCode = Error(305);
    }
    const int white = m_pCurrentLineData->GetWhiteSaturatedPixelCount();
    if (white > limit) {
        Log_Msg(Format("CCISStartStopCalibration  m_WhiteSaturatedPixelCount = %d ", white));
        m_iStatus = CIS_SSC_ERROR_WHITE_SATURATED;
        m_iResultCode = Error(305);
    }
}

void CCISStartStopCalibration::TakeResults(CCISStartStopLineData& lineData, int channel, int camera) {
    const int mode = m_pScanner->GetDpiModeIndex();
    if (m_pResults == nullptr || mode < 0 || mode >= CResults_BasicCalibration::kUseModes || camera < 0 ||
        camera >= kCameras || channel < 0 || channel > 3)
        return;
    m_pResults->m_Resolution[mode] = m_pScanner->GetResolution();
    m_pResults->m_WhitePatchRight[mode][camera][channel] = lineData.GetWhitePatchValue(channel, camera);
    m_pResults->m_BlackPatchRight[mode][camera][channel] = lineData.GetBlackPatchValue(channel, camera);
    m_pResults->m_WhitePatchLeft[mode][camera][channel] = lineData.GetWhitePatch2Value(channel, camera);
}

// ---- the run ----

void CCISStartStopCalibration::RestoreScanner() {
    m_pScanner->Adjust().Enable(AdjustWait);
    m_pScanner->EnableAllCalculations(true);
}

int CCISStartStopCalibration::RunModes(bool withChecks, int firstMode, int lastMode, int firstPass, int lastPass,
                                       bool darkArray) {
    CScanner& s = *m_pScanner;
    const int cameras = std::clamp(s.GetCameraCount(), 0, static_cast<int>(kCameras));
    int r = 0;
    for (int m = firstMode; m <= lastMode && r == 0; ++m) {
        for (int p = firstPass; p <= lastPass && r == 0; ++p) {
            if (m_bCancelled) break;
            CCISStartStopLineData* lineData = darkArray ? DarkLineData(2 * m + p) : MainLineData(2 * m + p);
            if (lineData == nullptr) break;
            m_pCurrentLineData = lineData;
            lineData->Reset();
            m_iContScanMode = p == 1 ? 4 : 1;
            m_iGrayPass = p;
            if (m_bStop) return 0;
            const int dpi = s.GetDpiOfMode(m);
            if (!m_bOnlyCurrentResolution) s.WriteDpiMode(dpi);
            if (withChecks && !s.HasScanOption22()) {
                m_bDarkPass = true;
                int result = InitScan_E0();
                if (result == 0) result = DoScan_E0();
                m_bDarkPass = false;
                if (result != 0) {
                    r = result;
                    break;
                }
            }
            lineData->Allocate();
            int result = InitScan_E0();
            if (result != 0) {
                r = result;
                break;
            }
            if (m_bStop) return 0;
            result = DoScan_E0();
            if (result != 0) {
                r = result;
                break;
            }
            if (withChecks) {
                CheckSaturatedPixels(cameras);
                if (m_pResults != nullptr && s.GetDpiModeIndex() >= 0) {
                    const int first = p == 1 ? 3 : 0, last = p == 1 ? 3 : 2;
                    for (int c = 0; c < cameras; ++c)
                        for (int j = first; j <= last; ++j) {
                            TakeResults(*lineData, j, c);
                            CheckBlackPatch(lineData, j, c);
                            CheckWhitePatch(lineData, j, c);
                            CheckWhitePatch2(lineData, j, c);
                        }
                }
            }
            if (lineData->HasDeadSubCis()) m_bDeadSubCis = true;
            switch (lineData->GetStatus()) {
            case CIS_SS_ERROR_NOT_ENOUGH_LIGHT_PIXELS:
                m_iStatus = CIS_SSC_ERROR_NOT_ENOUGH_LIGHT_PIXELS;
                break;
            case CIS_SS_ERROR_DEAD_SUB_CIS:
                m_iStatus = CIS_SSC_ERROR_DEAD_SUB_CIS;
                break;
            case CIS_SS_ERROR_START_STOP_VALUE_ERROR:
                m_iStatus = CIS_SSC_ERROR_START_STOP_VALUE;
                break;
            default:
                break;
            }
        }
    }
    return r;
}

// Both runs start alike: results cleared, the E0 scans chosen, the paper
// loaded and brought to the calibration position unless only the current
// resolution is calibrated.
int CCISStartStopCalibration::BeginRun() {
    CScanner& s = *m_pScanner;
    m_iResultCode = 0;
    m_bCancelled = false;
    m_bResultsSaved = false;
    m_bScanUsing_E0 = true;
    Log_Msg("m_bScanUsing_E0");
    Log_Msg("TRUE");
    m_bSecondWhitePatch = s.HasSecondWhitePatch();
    if (!m_bOnlyCurrentResolution) {
        const int paper = s.GetPaperStatusByte();
        if (paper != 0 && paper != 16) {
            s.LoadPaper(false);
            if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0)
                return stop;
        }
        if (s.GetPaperStatusByte() == 48) {
            s.PositionPaper(12000);
            if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0)
                return stop;
        }
    }
    return 0;
}

int CCISStartStopCalibration::Do() {
    if (m_pScanner == nullptr) {
        Log_Msg("CCISStartStopCalibration::Do: no scanner");
        return Error(1111);
    }
    CScanner& s = *m_pScanner;
    if (const int stop = BeginRun(); stop != 0)
        return stop;

    int r = s.Adjust().Disable(AdjustNoWait);
    s.EnableAllCalculations(false);
    RestoreOnExit restore(&s);
    if (m_iContScanMode != 4) m_iContScanMode = 1;

    const int modes = s.GetDpiModeCount();
    const int cameras = std::clamp(s.GetCameraCount(), 0, static_cast<int>(kCameras));
    int firstMode = 0, lastMode = modes - 1;
    if (m_bOnlyCurrentResolution && modes > 1) {
        firstMode = lastMode = s.GetDpiModeIndex();
    } else if (!m_bOnlyCurrentResolution && modes > 1) {
        s.CIS_SelectModeForDPI(s.GetResolution());
    }

    if (m_bSecondWhitePatch) {
        const bool colour = s.IsColorScanner();
        auto patch = std::make_unique<CCISStartStopLineData>();
        patch->SetScanner(&s);
        patch->Reset();
        m_pCurrentLineData = patch.get();
        m_iContScanMode = colour ? 1 : 4;
        m_iGrayPass = colour ? 0 : 1;
        if (m_bStop) return r;
        if (!s.HasScanOption22()) {
            m_bDarkPass = true;
            int result = InitScan_E0();
            if (result == 0) result = DoScan_E0();
            m_bDarkPass = false;
            if (result != 0) return result;
        } else {
            m_bPatchScan = true;
        }
        patch->Allocate();
        int result = InitScan_E0();
        if (result != 0) {
            m_bPatchScan = false;
            return result;
        }
        if (m_bStop) {
            m_bPatchScan = false;
            return 0;
        }
        result = DoScan_E0();
        m_bPatchScan = false;
        if (result != 0) return result;
        const int ch = colour ? 1 : 3;
        for (int c = 0; c < cameras; ++c) {
            if (m_pResults != nullptr && s.GetDpiModeIndex() >= 0) {
                const int first = colour ? 0 : 3, last = colour ? 2 : 3;
                for (int j = first; j <= last; ++j) TakeResults(*patch, j, c);
            }
            CheckWhitePatch(patch.get(), ch, c);
            CheckBlackPatch(patch.get(), ch, c);
            CheckWhitePatch2(patch.get(), ch, c);
        }
        m_pCurrentLineData = nullptr;
        patch.reset();
        if (m_iResultCode != 0) return 0;
    }

    MakeLineData(modes);
    m_bDeadSubCis = false;
    const int firstPass = s.IsColorScanner() ? 0 : 1;
    const int lastPass = s.InquiryPages().GetUInt8(PageC1, 8, 0) == 2 ? 0 : 1;
    if (r == 0 && modes > 0) r = RunModes(true, firstMode, lastMode, firstPass, lastPass, false);

    if (m_bCancelled) s.StopScan();
    restore.Done();
    RestoreScanner();
    if (!m_bStop) {
        const int stored = StoreResults();
        (void)stored;
        const int stop = s.PaperWaitStop(s.RefeedPaper(!m_bOnlyCurrentResolution));
        // A cancel or a lost scanner at the refeed is the result, whatever came before.
        if (stop != 0)
            r = stop;
        plat::SleepMs(1000);
    }
    return r;
}

int CCISStartStopCalibration::DoWithDarkCycle() {
    if (m_pScanner == nullptr) {
        Log_Msg("CCISStartStopCalibration::DoWithDarkCycle: no scanner");
        return Error(1111);
    }
    CScanner& s = *m_pScanner;
    if (const int stop = BeginRun(); stop != 0)
        return stop;
    int r = s.Adjust().Disable(AdjustNoWait);
    s.EnableAllCalculations(false);
    RestoreOnExit restore(&s);
    if (m_iContScanMode != 4) m_iContScanMode = 1;
    const int modes = s.GetDpiModeCount();
    int firstMode = 0, lastMode = modes - 1;
    if (m_bOnlyCurrentResolution && modes > 1)
        firstMode = lastMode = s.GetDpiModeIndex();
    else if (!m_bOnlyCurrentResolution && modes > 1)
        s.CIS_SelectModeForDPI(s.GetResolution());

    MakeLineData(modes);
    for (int i = 0; i < m_iLineDataCount; ++i) {
        m_pLineData[static_cast<size_t>(i)].SetScanner(&s);
        m_pDarkLineData[static_cast<size_t>(i)].SetScanner(&s);
    }
    m_bDeadSubCis = false;
    const int firstPass = s.IsColorScanner() ? 0 : 1;
    m_bDarkPass = false;
    if (r == 0 && modes > 0) r = RunModes(false, firstMode, lastMode, firstPass, 1, false);
    if (r == 0 && modes > 0 && m_bDarkCycle && !m_bCancelled && !m_bStop) {
        m_bDarkPass = true;
        r = RunModes(false, firstMode, lastMode, firstPass, 1, true);
    }
    if (m_bCancelled) s.StopScan();
    restore.Done();
    RestoreScanner();
    if (!m_bStop) {
        StoreResults();
        const int stop = s.PaperWaitStop(s.RefeedPaper(!m_bOnlyCurrentResolution));
        // A cancel or a lost scanner at the refeed is the result, whatever came before.
        if (stop != 0)
            r = stop;
        plat::SleepMs(1000);
    }
    m_bDarkPass = false;
    return r;
}

// ---- the E0 scan of one pass ----

int CCISStartStopCalibration::InitScan_E0() {
    CScanner& s = *m_pScanner;
    const bool colour = m_iGrayPass == 0;
    if (!qln::cis::PrepareE0Picture(s, m_Pic, colour, "------------------->LPF_SCAN m_Pic.m_iLength", "m_Pic.m_iLength = %d")) {
        m_bStop = true;
        return kPictureAllocationFailed;
    }

    const int halfBuffer = s.InquiryPages().GetInt32(PageC1, 24, 0);
    const double baseLength = s.IsType7Or8() ? 2.0 : 1.0;
    const double length = m_bLongScan ? 2.1 : baseLength;
    double top = 7.5;
    if (m_SheetInfo.WhitePatch.m_bPresent)
        top = m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight / 2 - baseLength / 2;
    // The patch scan measures the scanner's own patches at the camera ends,
    // which every camera sees whatever lies under it; its analysis still
    // finds them against the light area and counts every sub-CIS above 30,
    // so the cameras must see paper. Over the sheet's black band the light
    // area reads hardly above the dark level: every sub-CIS would be taken
    // for dead, every camera marked failed and no black patch edge found.
    // The window therefore lies on the sheet's white patch, or at 5 inches
    // when the sheet has none; its black band is never used here.
    if (m_bPatchScan && !m_SheetInfo.WhitePatch.m_bPresent) top = 5.0;
    const int width = s.InquiryPages().GetInt32(PageC1, 28, 0);

    int v = s.IsColorScanner() ? 25 : 20;
    if (s.GetHardwareType() == 1) v = 100;
    if (s.IsType3Or8Or9() && !s.IsType7Or8()) v = 5;

    if (colour) {
        int handle = s.GetHandle();
        CScannerInterface iface(handle);
        CColorMatrix matrix(iface);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        matrix.Set(ColorMatrixNTSC, identity);
    }
    // A cancel or a scanner that is gone at a paper wait stops the run: no
    // scan more, and no values stored.
    const auto stopped = [this](int stop) {
        m_bStop = true;
        m_bCancelled = stop == Error(120);
        return stop;
    };
    if (const int stop = s.PaperWaitStop(s.SetRGBLevelsRaw(304, 304, 304, 0, 0, 0)); stop != 0)
        return stopped(stop);
    int result = s.SendGammaCurve(1.0, 0, 0);
    if (result != 0) {
        s.GetRealError(result);
        LogHex("CCISStartStopCalibration::InitScan_E0()::Error Set Gamma", result);
        m_bStop = true;
        return result;
    }
    result = s.SetScanWindow(colour ? 3 : 2, m_Pic.m_iResolution, 0, static_cast<int>(top * 1200), width,
                             static_cast<int>(length * 1200), 0, 1000, 0, 0, 0, halfBuffer, static_cast<uint8_t>(v));
    if (result != 0) {
        s.GetRealError(result);
        LogHex("CCISStartStopCalibration::InitScan_E0()::Error SetWindow()", result);
        m_bStop = true;
        return result;
    }
    result = s.MovePaperToWindow();
    if (const int stop = s.PaperWaitStop(result); stop != 0)
        return stopped(stop);
    if (result != 0) {
        s.GetRealError(result);
        LogHex("CCISStartStopCalibration::InitScan_E0()::Error MovePaperToWindow()", result);
        m_bStop = true;
        return result;
    }
    result = s.SendScanCommand(kCalibrationWindow);
    if (result != 0) {
        s.GetRealError(result);
        LogHex("CCISStartStopCalibration::InitScan_E0()::Error SendScanCommand()", result);
        m_bStop = true;
    }
    return result;
}

int CCISStartStopCalibration::DoScan_E0() {
    CScanner& s = *m_pScanner;
    CCISStartStopLineData* lineData = m_pCurrentLineData;
    m_bReading = true;
    int emptyReads = 0;
    const int scannerWidth = s.InquiryPages().GetInt32(PageC1, 28, 0);
    while (!m_bStop) {
        int received = 0;
        const int length = m_Pic.m_Buffer ? std::max(m_Pic.m_iLength, 0) : 0;
        int result = s.ReadImageData(m_Pic.m_Buffer, length, received);
        received = std::clamp(received, 0, length);
        m_Pic.m_iReceived = received;
        if (received > 0) {
            int status = 0, position = 0;
            s.GetPaperStatusAndPosition(status, position);
            Log_Msg(Format("CCISStartStopCalibration::DoScan_E0 received %d bytes @ paper status %02Xh, position %d",
                           received, status, position));
        }
        if (m_bCancelled) return 0;
        if (result != 0) {
            s.GetRealError(result);
            m_bStop = false;
            m_bReading = false;
            ReportErrorCode(static_cast<QlnResult>(result), s.GetHandle(),
                            "CCISStartStopCalibration::DoScan_E0 scanRead m_buffer");
            LogHex("CCISStartStopCalibration::DoScan_E0 scanRead m_buffer", result);
            return result;
        }
        if (CCancel::IsCancelRequested()) {
            m_bCancelled = true;
            CCancel::SetCancelled();
            return Error(120);
        }
        if (m_Pic.m_BiC[0] < 10) {
            int counts[8] = {};
            s.GetCameraPixels_8(counts, 8);
            for (int i = 0; i < 8; ++i) m_Pic.m_BiC[i] = counts[i];
            m_Pic.m_bNoCameraPixelInfo = false;
            m_Pic.CalcWidth();
            if (m_Pic.m_iWidth > 0)
                for (auto& line : m_ChannelLines) line.assign(static_cast<size_t>(m_Pic.m_iWidth), 0);
        }
        if (received > 0) {
            m_Pic.CalcHeight();
            Log_Msg_Int("Pic Height", m_Pic.m_iHeight);
            const int width = m_Pic.m_iWidth;
            if (width > 0 && !m_ChannelLines[0].empty() && lineData != nullptr) {
                if (!lineData->IsInitialised()) {
                    lineData->SetCameraCount(s.GetCameraCount());
                    lineData->SetResolution(s.GetResolution());
                    lineData->SetScanWidth(scannerWidth / 1200.0);
                    lineData->SetPicture(&m_Pic);
                    lineData->SetTargetLines(m_bLongScan ? 2 * s.GetResolution() : kTargetLines);
                    lineData->SetDarkPass(m_bDarkPass);
                    lineData->SetScanner(&s);
                }
                if (lineData->GetLineCount() == 0) {
                    lineData->SetPicture(&m_Pic);
                    lineData->SetDarkPass(m_bDarkPass);
                }
                const bool gray = m_iContScanMode == 4;
                const int64_t lineBytes = static_cast<int64_t>(width) * (gray ? 1 : 3);
                const int64_t lines = received / lineBytes;
                const int used = std::min(width, static_cast<int>(m_ChannelLines[0].size()));
                for (int64_t i = 0; i < lines; ++i) {
                    if (lineData->IsComplete()) {
                        m_bStop = true;
                        break;
                    }
                    const uint8_t* line = m_Pic.m_Buffer + i * lineBytes;
                    if (gray) {
                        lineData->SetGray(true);
                        lineData->AddLine(nullptr, nullptr, nullptr, line, width);
                    } else {
                        for (int x = 0; x < used; ++x) {
                            m_ChannelLines[0][static_cast<size_t>(x)] = line[3 * x];
                            m_ChannelLines[1][static_cast<size_t>(x)] = line[3 * x + 1];
                            m_ChannelLines[2][static_cast<size_t>(x)] = line[3 * x + 2];
                        }
                        lineData->SetGray(false);
                        lineData->AddLine(m_ChannelLines[0].data(), m_ChannelLines[1].data(),
                                          m_ChannelLines[2].data(), nullptr, used);
                    }
                }
                if (lineData->IsComplete()) m_bStop = true;
            }
            emptyReads = 0;
        } else if (++emptyReads >= kMaxEmptyReads) {
            Log_Msg("CCISStartStopCalibration::DoScan_E0 no data from the scanner");
            break;
        } else {
            plat::SleepMs(kEmptyReadPauseMs);
        }
    }
    m_bStop = false;
    m_bReading = false;
    s.StopScan();
    for (auto& line : m_ChannelLines) line = {};
    m_Pic.Free();
    return 0;
}

// ---- results in the scanner and in files ----

int CCISStartStopCalibration::StoreResults() {
    if (m_bCancelled || m_pScanner == nullptr) return 0;
    CScanner& s = *m_pScanner;
    std::memset(m_StartStopBlock, 0, sizeof m_StartStopBlock);
    std::memset(m_PatchBlock, 0, sizeof m_PatchBlock);
    bool ok = true;
    int result = 0;
    if (m_bDeadSubCis) {
        m_iStatus = CIS_SSC_ERROR_DEAD_SUB_CIS;
        return 0;
    }
    const int modes = s.GetDpiModeCount();
    const int highest = s.GetDpiOfMode(modes - 1);
    int firstMode = 0, lastMode = modes - 1;
    if (m_bOnlyCurrentResolution && modes > 1) firstMode = lastMode = s.GetDpiModeIndex();
    const bool grayOnlyPositions = s.InquiryPages().GetUInt8(PageC1, 8, 0) == 2;
    const bool blackPatch = s.HasScanOption22();
    // One scanner's values never stand in for another's.
    const std::string serial = SerialOf(s);
    std::unique_lock<std::mutex> lock(g_rememberedLock);
    Remembered& remembered = RememberedBySerial()[serial];
    lock.unlock();

    for (int m = firstMode; m <= lastMode; ++m) {
        const int dpi = s.GetDpiOfMode(m);
        const int factor = dpi > 0 ? highest / dpi : 0;
        if (factor == 1) {
            const std::filesystem::path marker = qln::environment::GetProgramDataFolder() / "Rudadi.Off";
            if (FILE* f = std::fopen(marker.string().c_str(), "rb"))
                std::fclose(f);
            else
                remembered.derivation = dpi;
        }
        s.WriteDpiMode(dpi);
        const int positionsPass = grayOnlyPositions ? 0 : 1;
        CCISStartStopLineData* P = m_bDarkPass ? DarkLineData(2 * m + positionsPass) : MainLineData(2 * m + positionsPass);
        CCISStartStopLineData* C = m_bDarkPass ? DarkLineData(2 * m) : MainLineData(2 * m);
        CCISStartStopLineData* G = m_bDarkPass ? DarkLineData(2 * m + 1) : MainLineData(2 * m + 1);
        if (P == nullptr || C == nullptr || G == nullptr) break;
        P->SetScanner(&s);
        WriteConFiles(P, false, dpi);
        WriteConFiles(C, true, dpi);

        const int cameras = std::clamp(s.GetCameraCount(), 0, static_cast<int>(kCameras));
        // A position relative to its camera; a negative one of camera A is
        // replaced by camera B's, relative to camera B.
        auto relative = [&](int (CCISStartStopLineData::*get)(int) const, int c, int status, bool& failed) {
            int value = (P->*get)(c) - P->GetCameraFirst(c);
            if (value < 0 && c == 0 && cameras > 1) value = (P->*get)(1) - P->GetCameraFirst(1);
            if (value < 0) {
                m_iStatus = status;
                CCamera::SetGlobalCameraFailed(c);
                ok = false;
                failed = true;
            }
            return value;
        };
        for (int c = 0; c < cameras; ++c) {
            const int first = P->GetCameraFirst(c);
            const int pixels = P->GetCameraEnd(c) - first;
            bool failed = false;
            int start = relative(&CCISStartStopLineData::GetStart, c, CIS_SSC_ERROR_START_STOP_NEGATIVE, failed);
            start = (start + 1) & ~1;
            int stop = relative(&CCISStartStopLineData::GetEnd, c, CIS_SSC_ERROR_START_STOP_NEGATIVE, failed);
            stop &= ~1;
            if (factor == 1) {
                remembered.start[c] = start;
                remembered.stop[c] = stop;
            } else if (remembered.derivation != 0 && factor > 0) {
                start = remembered.start[c] / factor;
                stop = remembered.stop[c] / factor;
            }
            uint8_t* entry = m_StartStopBlock + kStartStopBytes * c;
            PutBE16(entry, start);
            entry[2] = 1;
            PutBE16(entry + 3, stop);
            entry[5] = 1;
            Log_Msg(Format("Camera = %c  DPI %d Start = %5d   End =%5d  VisibleWidth %d   CameraWidth %5d (%5d %5d)",
                           Letter(c), dpi, start, stop, stop - start, pixels, first, P->GetCameraEnd(c)));

            auto record = [&](int row) { return m_PatchBlock + kPatchRecordBytes * (row * cameras + c); };
            auto intensities = [&](uint8_t* rec, double (CCISStartStopLineData::*value)(int, int) const,
                                   bool logged) {
                static const char* const names[3] = {"red  ", "Green", "blue "};
                for (int ch = 0; ch < 3; ++ch) {
                    const double v = (C->*value)(ch, c);
                    PutBE16(rec + 4 + 2 * ch, Fixed(v));
                    if (logged)
                        Log_Msg(Format("  Camera:%c DPI:%4d %s  intensity %6.2f (%3d,%3d)", Letter(c), dpi, names[ch],
                                       v, rec[4 + 2 * ch], rec[5 + 2 * ch]));
                }
                if (!grayOnlyPositions) {
                    const double v = (G->*value)(3, c);
                    PutBE16(rec + 10, Fixed(v));
                    if (logged)
                        Log_Msg(Format("  Camera:%c DPI:%4d gray   intensity %6.2f (%3d,%3d)", Letter(c), dpi, v,
                                       rec[10], rec[11]));
                }
            };

            uint8_t* white = record(0);
            const int ws = relative(&CCISStartStopLineData::GetWhitePatchStart, c, CIS_SSC_ERROR_PATCH_NEGATIVE, failed);
            const int we = relative(&CCISStartStopLineData::GetWhitePatchEnd, c, CIS_SSC_ERROR_PATCH_NEGATIVE, failed);
            PutBE16(white, ws);
            PutBE16(white + 2, we);
            intensities(white, &CCISStartStopLineData::GetWhitePatchValue, true);
            Log_Msg(Format("  Camera = %c   StartWhite = %5d   EndWhite =%5d   CameraWidth %5d (%5d %5d)", Letter(c), ws,
                           we, pixels, first, P->GetCameraEnd(c)));

            uint8_t* black = record(1);
            int bs = kNoPatch, be = kNoPatch;
            if (blackPatch) {
                bs = relative(&CCISStartStopLineData::GetBlackPatchStart, c, CIS_SSC_ERROR_PATCH_NEGATIVE, failed);
                be = relative(&CCISStartStopLineData::GetBlackPatchEnd, c, CIS_SSC_ERROR_PATCH_NEGATIVE, failed);
            }
            PutBE16(black, bs);
            PutBE16(black + 2, be);
            intensities(black, &CCISStartStopLineData::GetBlackPatchValue, false);
            Log_Msg(Format("  Camera = %c   StartBlack = %5d   EndBlack =%5d   CameraWidth %5d (%5d %5d)", Letter(c), bs,
                           be, pixels, first, P->GetCameraEnd(c)));

            if (m_bSecondWhitePatch) {
                uint8_t* second = record(2);
                int s2 = kNoPatch, e2 = kNoPatch;
                if (m_bSecondWhitePatchPresent) {
                    s2 = relative(&CCISStartStopLineData::GetWhitePatch2Start, c, CIS_SSC_ERROR_PATCH_NEGATIVE, failed);
                    e2 = relative(&CCISStartStopLineData::GetWhitePatch2End, c, CIS_SSC_ERROR_PATCH_NEGATIVE, failed);
                    intensities(second, &CCISStartStopLineData::GetWhitePatch2Value, false);
                }
                PutBE16(second, s2);
                PutBE16(second + 2, e2);
                Log_Msg(Format("  Camera = %c   StartWhite_2 = %5d   EndWhite_2 =%5d   CameraWidth %5d (%5d %5d)",
                               Letter(c), s2, e2, pixels, first, P->GetCameraEnd(c)));
            }
            (void)failed;
        }
        if (!ok) continue;
        const int rows = m_bSecondWhitePatch ? 3 : 2;
        const int written = s.WriteCameraStartStopRaw(m_StartStopBlock, kStartStopBytes * cameras);
        if (written != 0) {
            // The scanner refused the block: nothing counts as saved.
            Log_Msg_Hex("CCISStartStopCalibration::StoreResults: start/stop block not written", written);
            m_bResultsSaved = false;
            ok = false;
            result = written;
            continue;
        }
        result = s.WritePatchAreasRaw(m_PatchBlock, kPatchRecordBytes * rows * cameras);
        if (result != 0) {
            Log_Msg_Hex("CCISStartStopCalibration::StoreResults: patch block not written", result);
            m_bResultsSaved = false;
            ok = false;
            continue;
        }
        m_bResultsSaved = true;
    }
    return result;
}

void CCISStartStopCalibration::WriteConFiles(CCISStartStopLineData* lineData, bool colour, int dpi) {
    if (lineData == nullptr || m_pScanner == nullptr) return;
    CScanner& s = *m_pScanner;
    const int width = lineData->GetWidth();
    if (width < 1) return;
    std::vector<uint8_t> lines[4];
    for (auto& line : lines) line.assign(static_cast<size_t>(width), 0);
    lineData->GetAverageLines(lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data(), width);
    if (std::strlen(m_szCalibrationFolder) < 5) {
        const std::string folder = (qln::environment::GetProgramDataFolder() / "BasicCalibration").string() + "/";
        std::snprintf(m_szCalibrationFolder, sizeof m_szCalibrationFolder, "%s", folder.c_str());
    }
    struct File {
        const char* format;
        int channel;
        int colourNumber;
    };
    static const File grayFiles[] = {{"%sCISStartStop_%d_Gray.con", 3, 4}};
    static const File colourFiles[] = {{"%sCISStartStop_%d_Red.con", 0, 0},
                                       {"%sCISStartStop_%d_Green.con", 1, 1},
                                       {"%sCISStartStop_%d_Blue.con", 2, 2}};
    const int cameras = s.GetCameraCount();
    const int scannerWidth = s.InquiryPages().GetInt32(PageC1, 28, 0);
    const int generation = s.GetGeneration();
    const bool colourScanner = s.IsColorScanner();
    DiagCapture capture(&s);
    capture.DiagCapture_Clear();
    auto write = [&](const File& f) {
        char path[600];
        std::snprintf(path, sizeof path, f.format, m_szCalibrationFolder, dpi);
        capture.DiagCapture_SaveConFile(lines[f.channel].data(), width, path, &s, false, nullptr, f.colourNumber,
                                        cameras, false, colourScanner, cameras, scannerWidth, generation, "Default",
                                        "Default", false);
    };
    if (colour)
        for (const File& f : colourFiles) write(f);
    else
        for (const File& f : grayFiles) write(f);
    capture.DiagCapture_Free();
}

bool CCISStartStopCalibration::ParseStartStopBlock(const uint8_t* data, int length, int cameras, int* starts,
                                                   int* stops) {
    if (data == nullptr || starts == nullptr || stops == nullptr || cameras < 1 || cameras > kCameras ||
        length < kStartStopBytes * cameras)
        return false;
    for (int c = 0; c < cameras; ++c) {
        const uint8_t* entry = data + kStartStopBytes * c;
        starts[c] = BE16(entry);
        stops[c] = BE16(entry + 3);
    }
    return true;
}

bool CCISStartStopCalibration::ParsePatchBlock(const uint8_t* data, int length, int cameras, int rows,
                                               CISPatchRecord (*records)[kCameras]) {
    if (data == nullptr || records == nullptr || cameras < 1 || cameras > kCameras || rows < 1 || rows > kPatchRows ||
        length < kPatchRecordBytes * rows * cameras)
        return false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cameras; ++c) {
            const uint8_t* rec = data + kPatchRecordBytes * (r * cameras + c);
            CISPatchRecord& out = records[r][c];
            out.start = BE16(rec);
            out.end = BE16(rec + 2);
            for (int k = 0; k < 4; ++k) out.intensity[k] = BE16(rec + 4 + 2 * k) / 256.0;
        }
    return true;
}
