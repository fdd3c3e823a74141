// The scanner helpers tasks share: paper waits, flash and reboots, usage
// counters, the help mask and pictures in the task's folders.
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CAdjust.h"
#include "calport/CScannerInterface.h"
#include "environment/FileHelpers.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "pictures/PictureTiff.h"
#include "platform/clock.h"
#include "seams/RememberedSettingsScanner.h"
#include "task/TaskBase.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kStatusLength = 21;
constexpr int kTestModeState = 6;
constexpr unsigned kHardwareTypeNetwork = 4;
constexpr uint32_t kMaxPlausibleCounter = 0x1FFFFFFF;

int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

// Marks the requested cancel as carried out and gives the code for it, so that a wait can end with
// one return.
int Cancelled()
{
    CCancel::SetCancelled();
    return Entry(120);
}
}  // namespace

// The paper status is the second byte of the record, so fewer than two received bytes give error
// 851. The output is written only on success.
int CTaskBase::GetPaperStatus(int& status)
{
    Log("CTaskBase::GetPaperStatus");
    uint8_t record[kStatusLength] = {};
    int received = 0;
    int result = m_ptrScanner->ReadStatus(record, received, kStatusLength);
    m_ptrScanner->GetRealError(result);
    if (result != 0)
        return result;
    if (received < 2)
        return Entry(851);
    status = record[1];
    char line[64];
    std::snprintf(line, sizeof line, "CTaskBase::GetPaperStatus. Status=%i", status);
    Log(line);
    return 0;
}

int ReadScannerMode(CScanner* scanner, int& mode)
{
    uint8_t record[kStatusLength] = {};
    int received = 0;
    int result = scanner->ReadStatus(record, received, kStatusLength);
    scanner->GetRealError(result);
    if (result != 0)
        return result;
    if (received < 1)
        return Entry(847);
    // The caller's variable changes only here, so after an error it still holds what it held
    // before.
    mode = record[0];
    return 0;
}

int CTaskBase::GetScannerState(CScanner* scanner, int& state)
{
    return ReadScannerMode(scanner, state);
}

// Reads the paper status and acts on it until the original is ready or an error ends the loop. A
// missing or jammed original fails at once, an ejected one is loaded, and a moving one is waited
// for; after the last two the status is read again from the top.
int CTaskBase::WaitForOriginalStatusReady()
{
    Log("CTaskBase::WaitForOriginalStatusReady");
    // Loading again and again must end too: a scanner that keeps reporting
    // the original as ejected would otherwise hold the run forever.
    const uint64_t start = plat::TickCount64();
    for (;;) {
        int status = 0;
        if (const int result = GetPaperStatus(status); result != 0)
            return result;
        switch (status) {
        case QLN_PS_NOT_PRESENT:
            return Entry(849);
        case QLN_PS_EJECTED:
        case QLN_PS_UNKNOWN: {
            // Cancel and time limit are both tested before the load, so no new paper movement
            // starts once either applies.
            if (CCancel::IsCancelRequested())
                return Cancelled();
            // The time counts from the start of the method, so earlier waits in other states use
            // it up too. A load that began just before the limit is still allowed to finish.
            if (plat::TickCount64() - start >= static_cast<uint64_t>(kOriginalWaitMs))
                return Entry(852);
            int result = m_ptrScanner->LoadPaperAndWait();
            m_ptrScanner->GetRealError(result);
            if (result != 0)
                return result;
            plat::SleepMs(kPollMs);
            break;
        }
        case QLN_PS_INSERTED:
        case QLN_PS_READY:
        case QLN_PS_READY_BUT_MOVED:
        case QLN_PS_READY_AT_END:
            return 0;
        case QLN_PS_JAMMED:
            return Entry(850);
        case QLN_PS_LOADING:
        case QLN_PS_MOVING:
        case QLN_PS_POSITIONING:
        case QLN_PS_EJECTING:
        case QLN_PS_SCANNING:
        case QLN_PS_BASIC_CALIBRATING:
            // Any change of status ends this wait, and the loop then judges the new one. Each busy
            // state has its own 60 seconds: 40 seconds of loading followed by 40 of positioning is
            // no timeout.
            if (const int result = WaitForOriginalStatusChange(status, kOriginalWaitMs); result != 0)
                return result;
            break;
        default:
            return Entry(860);
        }
    }
}

// Returns 0 as soon as the status differs from the given one, whatever the new one is; the caller
// has to judge it.
int CTaskBase::WaitForOriginalStatusChange(int status, int timeoutMs)
{
    Log("CTaskBase::WaitForOriginalStatusChange");
    int waited = 0;
    while (!CCancel::IsCancelRequested()) {
        plat::SleepMs(kPollMs);
        // Only the sleeps are counted, so 60000 ms means 600 polls, and the time spent reading the
        // status comes on top.
        waited += kPollMs;
        int now = 0;
        if (const int result = GetPaperStatus(now); result != 0)
            return result;
        // Compared before the timeout, so a change seen in the last poll still counts as success.
        if (now != status)
            return 0;
        if (waited >= timeoutMs)
            return Entry(852);
    }
    return Cancelled();
}

// Lets a derived task run the original check at a moment of its own choosing. The failure is
// written to the result file here, but the task must also return the code, because DoTask sets
// m_Result from what DoTaskUnsafe returns.
int CTaskBase::PrepareOriginal()
{
    if (const int result = CheckOriginal(); result != 0) {
        m_Result = result;
        WriteResult(true);
        return result;
    }
    return 0;
}

int CTaskBase::EnableDefaultTestCalculations()
{
    Log("CTaskBase::EnableDefaultTestCalculations");
    // A scanner without this flag needs nothing done, which counts as success.
    if (!m_ptrScanner->InquiryPages().GetFlag(PageC1, 124, 0, false))
        return 0;
    int handle = m_ptrScanner->GetHandle();
    CScannerInterface target(handle);
    CEdgeAdjust edge(target, m_ptrScanner->InquiryPages());
    const int modes = m_ptrScanner->GetDpiModeCount();
    // The mode has to be written first, as the two calls after it act on the mode in force. The
    // scanner is left in the last mode of the list, and an error ends the loop with the remaining
    // modes untouched.
    for (int i = 0; i < modes; ++i) {
        int result = m_ptrScanner->WriteDpiMode(m_ptrScanner->GetDpiOfMode(i));
        m_ptrScanner->GetRealError(result);
        if (result != 0)
            return result;
        result = m_ptrScanner->EnableAllCalculations(true);
        m_ptrScanner->GetRealError(result);
        if (result != 0)
            return result;
        result = edge.SetNeutral();
        m_ptrScanner->GetRealError(result);
        if (result != 0)
            return result;
    }
    return 0;
}

// Without a reboot this ends after the store. With one, the task's working state is rebuilt in
// order: reservation, test mode, default calculations, speed limit. A failed step returns at once
// and skips the ones after it, so after an error the caller cannot count on any of them.
int CTaskBase::StoreToFlash(bool reboot)
{
    Log("CTaskBase::StoreToFlash");
    // Has to come before the store, so that the remembered settings and not temporary ones go into
    // the flash.
    if (RememberedSettingsScanner != nullptr)
        RememberedSettingsScanner->RestoreRememberedSettings();
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    const std::string label = date + "_" + time;
    int result = m_ptrScanner->StoreToFlash(label.c_str());
    m_ptrScanner->GetRealError(result);
    if (result != 0 || !reboot)
        return result;
    // The reservation is given up before the reboot and taken again afterwards, but only for a
    // task that is set to reserve the scanner.
    if (m_bReserveScanner && CScanner::IsScannerReserved()) {
        if ((result = m_ptrScanner->ReleaseScanner(true)) != 0)
            return result;
    }
    if ((result = m_ptrScanner->Diagnostics().WarmReboot()) != 0)
        return result;
    if ((result = WaitForScannerReadyAfterReboot(m_ptrScanner, 30, true)) != 0)
        return result;
    if (m_bReserveScanner && !CScanner::IsScannerReserved()) {
        if ((result = m_ptrScanner->ReserveScanner(true)) != 0)
            return result;
    }
    if ((result = m_ptrScanner->Diagnostics().EnterTestMode()) != 0)
        return result;
    if ((result = EnableDefaultTestCalculations()) != 0)
        return result;
    // The speed limit was set before the reboot, so it is sent once more; the speed remembered for
    // the end of the task stays as it was.
    return ReapplyMaxInchPerSecond();
}

// Only reboots and waits. Unlike StoreToFlash it does not release or reserve the scanner, enter
// test mode or set the speed limit again, so that is left to the caller.
int CTaskBase::RebootScanner(int timeoutSeconds)
{
    int result = m_ptrScanner->Diagnostics().WarmReboot();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
        return result;
    // Gives the scanner time to go down; asked too early, it could still answer as ready from
    // before the reboot.
    plat::SleepMs(1000);
    return WaitForScannerReadyAfterReboot(m_ptrScanner, timeoutSeconds, true);
}

// Does the reboot an earlier step asked for through m_bRebootPending, and is a plain success when
// none is due. The reservation is taken again, but not test mode.
int CTaskBase::RebootScannerIfNeeded(int timeoutSeconds)
{
    if (!m_bRebootPending)
        return 0;
    int result = 0;
    if (m_bReserveScanner && CScanner::IsScannerReserved()) {
        if ((result = m_ptrScanner->ReleaseScanner(true)) != 0)
            return result;
    }
    // Cleared before the reboot, so a reboot that fails is not tried again by the next call. If
    // the release above fails, the flag is still set and the next call does try.
    m_bRebootPending = false;
    result = m_ptrScanner->Diagnostics().WarmReboot();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
        return result;
    plat::SleepMs(1000);
    if ((result = WaitForScannerReadyAfterReboot(m_ptrScanner, timeoutSeconds, true)) != 0)
        return result;
    if (m_bReserveScanner && !CScanner::IsScannerReserved())
        result = m_ptrScanner->ReserveScanner(true);
    return result;
}

int CTaskBase::WaitForScannerReadyAfterReboot(CScanner* scanner, int timeoutSeconds, bool noSafeModeCheck)
{
    // A scanner on the network gets twice the time, so 30 seconds become 60.
    if (static_cast<unsigned>(scanner->GetHardwareType()) == kHardwareTypeNetwork)
        timeoutSeconds *= 2;
    const int result = scanner->WaitForScannerReadyAfterReboot(timeoutSeconds, noSafeModeCheck);
    // Done whatever the wait returned; the wait's own result is what goes to the log and the
    // caller.
    scanner->SetBuffer2Item10On();
    char line[256];
    std::snprintf(line, sizeof line, "CTaskBase::WaitForScannerReadyAfterReboot qlnResult %Xh",
                  static_cast<unsigned>(result));
    Log_Msg(line, false);
    return result;
}

int CTaskBase::WaitForScannerReadyIfNotInTestMode(CScanner* scanner, int timeoutSeconds, bool noSafeModeCheck)
{
    // In test mode the scanner is already up, so the wait is skipped altogether.
    if (scanner->GetScannerStateByte() == kTestModeState)
        return 0;
    return WaitForScannerReadyAfterReboot(scanner, timeoutSeconds, noSafeModeCheck);
}

// Reads the counters, then writes and checks them as asked. Writing comes first, so implausible
// counters are in the result file even when the check fails. A failed read and a failed check both
// give 1030.
int CTaskBase::WriteUsageCounters(UsageStatistics& record, bool write, bool check)
{
    if (m_ptrScanner->ReadUsageStatistics(&record) != 0)
        return Entry(1030);
    if (write && ResultStoreOpen()) {
        CResultBase& s = *m_ptrResultStore;
        const std::string& sec = m_strSection;
        s.WriteInt(sec, "iNumberOfScans", record.iNumberOfScans);
        s.WriteInt(sec, "iNumberOfScansWithExtendedThickness", record.iNumberOfScansWithExtendedThickness);
        s.WriteInt(sec, "iTotalLengthOfScannedDocuments_Inch", record.iTotalLengthOfScannedDocuments_Inch);
        s.WriteInt(sec, "iTotalLengthDocumentsMovement_Inch", record.iTotalLengthDocumentsMovement_Inch);
        s.WriteInt(sec, "iTotalTime_MotorCurrent_Sec", record.iTotalTime_MotorCurrent_Sec);
        s.WriteInt(sec, "iTotalTime_LightOn_Sec", record.iTotalTime_LightOn_Sec);
        s.WriteInt(sec, "iTotalTime_PowerUp_Sec", record.iTotalTime_PowerUp_Sec);
        s.WriteInt(sec, "iTotalTime_PowerDown_Sec", record.iTotalTime_PowerDown_Sec);
        s.WriteInt(sec, "iNumber_OfErrors", record.iNumber_OfErrors);
        s.WriteShort(sec, "iNumber_WritsToFlash", record.iNumber_WritsToFlash);
        s.WriteShort(sec, "iNumber_Calibrations", record.iNumber_Calibrations);
        s.WriteString(sec, "txtLastCalibrationTimeStamp", record.txtLastCalibrationTimeStamp);
        s.WriteInt(sec, "iNumber_DocumentLoads", record.iNumber_DocumentLoads);
        s.WriteInt(sec, "iNumber_ColdBoots", record.iNumber_ColdBoots);
        s.WriteInt(sec, "iNumber_WarmBoots", record.iNumber_WarmBoots);
        s.WriteInt(sec, "iNumber_Boots", record.iNumber_Boots);
        // The labels become part of the keys, as in "iTemperature_Area_(15-19)", and must stay in
        // the order of the record's array. The first and last ranges are wider than the five
        // degrees of the others.
        static const char* const kAreas[13] = {"00-14", "15-19", "20-24", "25-29", "30-34", "35-39", "40-44",
                                               "45-49", "50-54", "55-59", "60-64", "65-69", "70-100"};
        for (int i = 0; i < 13; ++i)
            s.WriteShort(sec, std::string("iTemperature_Area_(") + kAreas[i] + ")", record.iTemperature_Area[i]);
        s.WriteInt(sec, "iSelftest_temperature_accumulated", record.iSelftest_temperature_accumulated);
        s.WriteShort(sec, "iNo_of_Selftest_temperature_adds", record.iNo_of_Selftest_temperature_adds);
    }
    if (check) {
        // The 16-bit counters are tested only for being negative; the upper bound below is far
        // beyond what they can hold.
        if (record.iNumber_WritsToFlash < 0 || record.iNumber_Calibrations < 0 ||
            record.iNo_of_Selftest_temperature_adds < 0)
            return Entry(1030);
        const int32_t wide[] = {record.iNumberOfScans,
                                record.iNumberOfScansWithExtendedThickness,
                                record.iTotalLengthOfScannedDocuments_Inch,
                                record.iTotalLengthDocumentsMovement_Inch,
                                record.iTotalTime_MotorCurrent_Sec,
                                record.iTotalTime_LightOn_Sec,
                                record.iTotalTime_PowerUp_Sec,
                                record.iTotalTime_PowerDown_Sec,
                                record.iNumber_OfErrors,
                                record.iNumber_DocumentLoads,
                                record.iNumber_ColdBoots,
                                record.iNumber_WarmBoots,
                                record.iNumber_Boots,
                                record.iSelftest_temperature_accumulated};
        // The cast turns a negative value into a very large one, so one comparison covers both
        // ends: -1 becomes 0xFFFFFFFF and fails, while 0x1FFFFFFF itself still passes.
        for (const int32_t value : wide)
            if (static_cast<uint32_t>(value) > kMaxPlausibleCounter)
                return Entry(1030);
        for (const int16_t value : record.iTemperature_Area)
            if (value < 0)
                return Entry(1030);
    }
    return 0;
}

// Each camera has four bits, with camera 0 at the top: camera 0 sets 0xF0000000, camera 1 sets
// 0x0F000000 and camera 7 sets 0xF. A number outside 0 to 7 is logged but sets nothing, as the
// shift would be out of range.
void CTaskBase::SetHelpMaskCameraFailed(int camera)
{
    Log_Msg_Int("SetHelpMaskCameraFailed, iCamera: ", camera);
    if (camera >= 0 && camera < 8)
        m_HelpMask |= 0xFu << (28 - 4 * camera);
}

// Section 0 is the highest of the camera's four bits. Camera 1, section 2 gives bit 31 - 4 - 2 =
// 25, or 0x02000000. All four sections together equal the mask of the whole camera.
void CTaskBase::SetHelpMaskCameraSectionFailed(int camera, int section)
{
    Log_Msg_Int("SetHelpMaskCameraSectionFailed, iCamera: ", camera);
    Log_Msg_Int("SetHelpMaskCameraSectionFailed, iSection: ", section);
    if (camera >= 0 && camera < 8 && section >= 0 && section < 4)
        m_HelpMask |= 1u << (31 - 4 * camera - section);
}

// A stitch area lies between two cameras and marks the last section of one and the first of the
// next. Area 0 sets bits 28 and 27, 0x18000000: camera 0 section 3 and camera 1 section 0. Eight
// cameras have seven such areas.
void CTaskBase::SetHelpMaskStitchAreaFailed(int area)
{
    Log_Msg_Int("SetHelpMaskStitchAreaFailed: ", area);
    if (area >= 0 && area < 7)
        m_HelpMask |= 3u << (27 - 4 * area);
}

// A folder that already exists counts as success, so this can be called before every picture.
bool CTaskBase::MakeResultFolder()
{
    return qln::environment::PathExists(m_strResultFolder) || qln::environment::MakeDirectoryPath(m_strResultFolder);
}

// The name is appended as it is, so m_strResultFolder must end with a separator. SetResultFolder
// sees to that; code that sets the member directly has to do so itself.
int CTaskBase::SavePictureAsTiff(const std::string& name, const CPicture& picture)
{
    if (m_strResultFolder.empty())
        return Entry(1252);
    if (!MakeResultFolder())
        return Entry(1253);
    return static_cast<int>(WritePictureTiff(nullptr, &picture, (m_strResultFolder + name).c_str()));
}

int CTaskBase::LoadPictureFromTiff(const std::string& name, CPicture& picture)
{
    if (m_strLoadScansFolder.empty())
        return Entry(922);
    // Emptied first, so that a failed load cannot leave the earlier picture to be taken for the
    // new one. Without a load folder the method has already returned and the picture is untouched.
    picture.Free();
    const int result = static_cast<int>(picture.ReadTiff((m_strLoadScansFolder + name).c_str()));
    // A read that reports success but brings no pixels gives the same error as a missing folder,
    // so 0 means there is a buffer to work on.
    if (result == 0 && picture.m_Buffer == nullptr)
        return Entry(922);
    return result;
}
