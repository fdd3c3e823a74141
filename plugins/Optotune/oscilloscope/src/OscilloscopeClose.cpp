// Leaving the software oscilloscope: the close checks, the closing of the
// scanner, and the service report when the dialog is destroyed.
#include <QTimer>

#include <algorithm>
#include <string>

#include "Sharedstate/Logger.h"
#include "basiccal/CsvLogFile.h"
#include "environment/LegacySettings.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"
#include "scanner/CScanner.h"
#include "task/StationChecks.h"
#include "tasks/OapAlignmentReport.h"

namespace qln::optotune {

namespace {
bool FactoryStationPresent()
{
    try {
        return task::IsFactoryStationSwitchPresent();
    } catch (const std::exception& e) {
        Log_Msg(std::string("IsFactoryStationSwitchPresent: ") + e.what());
        return false;
    }
}

bool AskYesNo(const std::string& question)
{
    qln::op::Prompt prompt;
    prompt.caption = "Software Oscilloscope";
    prompt.text = question;
    prompt.buttons = qln::op::Buttons::YesNo;
    prompt.defaultAnswer = qln::op::Answer::No;
    return qln::op::Ask(prompt) == qln::op::Answer::Yes;
}
}  // namespace

void COscilloscopeScanLoop::OnCancel(COscilloscope_Dialog& d)
{
    // 1.
    if (QWidget* exit = d.Control(2); exit && !exit->isEnabled())
        return;
    CScanner& s = *d.m_pScanner;
    // The questions below wait in an event loop of their own: a start tick
    // still due (Exit pressed right after the dialog opened) would start the
    // correction and the scan loop inside the question. It is given again
    // when the operator stays.
    const bool startDue = d.m_pStartTimer->isActive();
    d.m_pStartTimer->stop();
    // 2.-4.
    CloseCheckState state;
    state.settings = d.m_3X.m_ptrSettingsCameraAdjustment;
    state.loopActive = d.m_bLoopActive;
    state.factoryStation = FactoryStationPresent();
    state.cameraCount = std::clamp(s.GetCameraCount(), 0, kOscCameras);
    state.cameraAdjustmentChecked = d.m_bCameraAdjustmentChecked;
    state.startStopSaved = d.m_3X.HasSavedStartStop(s);
    // Exit pending: the person already answered this exit's questions while
    // the loop ran (a Yes to the first confirms the rest); asking the
    // camera adjustment again now, with the loop stopped, would leave a
    // stopped dialog open on a No.
    state.exitConfirmed = d.m_bExitPending;
    for (int c = 0; c < kOscCameras; ++c) {
        state.widthExceeded[c] = d.m_bWidthExceeded[c];
        state.centreExceeded[c] = d.m_bCentreExceeded[c];
    }
    const CloseCheckOutcome outcome = RunCloseChecks(state, AskYesNo);
    if (outcome.resultCode)
        d.m_iResultCode = *outcome.resultCode;
    if (!outcome.leave) {
        if (startDue)
            d.m_pStartTimer->start(100);
        return;
    }
    // 5.
    if (!WriteTestIniValue("Miscellaneous", "LPF_Show_Mode", d.m_pOverview->m_iMode == 1 ? "Digital" : "Normal"))
        Log_Msg("COscilloscopeScanLoop::OnCancel: LPF_Show_Mode not written");
    // 6.
    if (d.m_bLoopActive) {
        d.m_bExitPending = true;
        d.m_bStopRequested = true;
        return;
    }
    Closing(d);
}

void COscilloscopeScanLoop::Closing(COscilloscope_Dialog& d)
{
    CScanner& s = *d.m_pScanner;
    JoinCorrectionThread();
    d.m_pMotorTimer->stop();
    if (s.Set_UseLostPixelMask(true) != 0)
        Log_Msg("COscilloscopeScanLoop: the lost-pixel mask was not switched on again");
    if (Page193Byte124Bit0(d))
        (void)d.m_3X.RestoreStartStopAndStitch(s);
    s.m_bOscilloscopeClosed = true;
    const uint32_t value = s.InquiryPages().GetUInt32(PageC0, 191, 0xFFFFFFFFu);
    if (value == 0xFFFFFFFFu ? s.IsFamily11() : (value & 0x80000000u) != 0)
        s.m_bOscilloscopeClosedSecond = true;
    (void)s.RefeedPaper(true);
    d.m_bAbort = true;
    d.CloseWaitDialog();
    d.CloseDialog();
}

void COscilloscopeScanLoop::OnDestroy(COscilloscope_Dialog& d)
{
    JoinCorrectionThread();
    // 1.
    CsvLogFile* log = CameraAdjustLog(d);
    if (log && log->m_pFile)
        CloseCsvLogFile(log);
    // 2.
    const qln::worker::CameraAdjustmentParamRecord* own = d.m_pOwnSettings.get();
    if (!own || own->OutputFolder.empty())
        return;
    CScanner& s = *d.m_pScanner;
    ServiceReportScanner scanner;
    scanner.serial = s.GetSerialNumber();
    scanner.name = s.GetScannerName();
    scanner.firmwareRelease = s.GetFirmwareRevisionText();
    scanner.firmwareBuild = s.GetFirmwareBuildText();
    if (!s.InquiryPages().IsAvailable(PageC7))
        (void)s.InquiryPages().Read(PageC7);
    const std::vector<uint8_t> page = s.InquiryPages().GetBuffer(PageC7);
    scanner.macAddress = MacAddressOfPage199(page.data(), page.size());
    (void)WriteServiceReport(own->OutputFolder + "service.ini", own, scanner, CurrentServiceReportProgram(),
                             [own](CResultBase& ini, const std::string& section) {
                                 qln::worker::WriteOapAlignmentReport(ini, section, own);
                             });
}

}  // namespace qln::optotune
