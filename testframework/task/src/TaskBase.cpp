// The task frame: DoTask, its result lines and the speed limit.
#include "task/TaskBase.h"

#include <sstream>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"

namespace {
// A speed at or below this counts as not set. That covers the default 0 of the limit as well as
// the -1 that stands for no remembered speed.
constexpr double kNoSpeedLimit = 1e-6;
constexpr int kTranslatedReloadText = 1;
constexpr char kSuccessText[] = "The calibration / test was successful, no issues were seen. Press OK to exit.";

// A result line must stay one line in the file, so each break character becomes a blank; "\r\n"
// gives two.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Uses the stream's default of six significant digits, so 1234.567 is written as 1234.57.
std::string FormatSeconds(double seconds)
{
    std::ostringstream out;
    out << seconds;
    return out.str();
}

int CancelCode() { return static_cast<int>(ToQlnResult(120)); }

// Waits for the operator's OK under the program's caption.
void AskOk(const std::string& text)
{
    const char* caption = CCaption::GetGlobalCaptionPointer();
    qln::op::Ask({caption != nullptr ? caption : "", text, qln::op::Buttons::Ok, qln::op::Answer::Ok});
}
}  // namespace

CTaskBase::CTaskBase(CScanner* scanner) : m_ptrScanner(scanner), m_ptrLogger(&CLogger::TheLog()) {}

// The task frees none of the objects its pointers lead to. Scanner, result store, progress file
// and start block belong to others and must outlive the task.
CTaskBase::~CTaskBase() = default;

CTaskBase& CTaskBase::operator=(const CTaskBase& other)
{
    if (this == &other)
        return *this;
    m_ptrScanner = other.m_ptrScanner;
    m_strResultFolder = other.m_strResultFolder;
    m_strLogFolder = other.m_strLogFolder;
    m_ptrResultStore = other.m_ptrResultStore;
    m_strSection = other.m_strSection;
    m_strLoadScansFolder = other.m_strLoadScansFolder;
    m_bSaveScans = other.m_bSaveScans;
    m_bSaveScansOnError = other.m_bSaveScansOnError;
    m_SheetInfo = other.m_SheetInfo;
    m_bCheckOriginal = other.m_bCheckOriginal;
    m_bForceReload = other.m_bForceReload;
    m_bRequestManualReload = other.m_bRequestManualReload;
    m_bCalibrationTask = other.m_bCalibrationTask;
    m_ptrStartParams = other.m_ptrStartParams;
    m_dMaxInchPerSecond = other.m_dMaxInchPerSecond;
    m_dRememberedMaxInchPerSecond = other.m_dRememberedMaxInchPerSecond;
    m_ptrResultDb = other.m_ptrResultDb;
    m_iTaskNumber = other.m_iTaskNumber;
    m_ptrProgressFile = other.m_ptrProgressFile;
    m_bReserveScanner = other.m_bReserveScanner;
    m_bRebootPending = other.m_bRebootPending;
    m_bEnteredTestMode = other.m_bEnteredTestMode;
    m_bBackupMade = other.m_bBackupMade;
    m_bNoNeedForWarmScanner = other.m_bNoNeedForWarmScanner;
    m_Result = other.m_Result;
    m_dTimeInSeconds = other.m_dTimeInSeconds;
    m_HelpMask = other.m_HelpMask;
    m_strErrorText = other.m_strErrorText;
    m_iRetryCount = other.m_iRetryCount;
    return *this;
}

// Callers append file names directly to the folder, so the separator has to be there. An empty
// folder must stay empty: it means not set, and "/" would be the root folder.
std::string CTaskBase::WithSeparator(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder;
    return folder + "/";
}

// The constructor points every task at the one shared log, so this changes the file and level for
// other users of that log too.
void CTaskBase::SetLogFile(const std::string& name, int level)
{
    m_ptrLogger->SetFilename(name);
    m_ptrLogger->SetLogLevel(level);
}

void CTaskBase::Log(const std::string& text) { m_ptrLogger->WriteLine(1, LogNoTimeStamp, text.c_str()); }

bool CTaskBase::ResultStoreOpen() const { return m_ptrResultStore != nullptr && m_ptrResultStore->IsOpen(); }

int CTaskBase::CheckOriginal()
{
    int result = 0;
    if (m_bForceReload || m_bRequestManualReload) {
        result = WaitForOriginalStatusReady();
        if (result == 0) {
            result = m_ptrScanner->LoadPaperAndWait();
            // GetRealError replaces the code in place, so the tests for 0 have to come after it.
            m_ptrScanner->GetRealError(result);
        }
        if (result == 0 && m_bRequestManualReload) {
            char text[qln::errors::kTaskTextBufferLength] = {};
            GetTranslatedText(kTranslatedReloadText, text, sizeof text);
            AskOk(text);
        }
    }
    // Without a reload this is the only check. After one it looks again, since the sheet may have
    // been handled while the operator's message stood.
    if (result == 0)
        result = WaitForOriginalStatusReady();
    return result;
}

// The first error is the one reported: later steps still run, but their codes count only while
// m_Result is 0. An exception from DoTaskUnsafe is passed on to the caller after clean-up, without
// the closing result lines or the progress file's result.
int CTaskBase::DoTask()
{
    m_Result = 0;
    m_dTimeInSeconds = 0.0;
    m_ptrScanner->WriteTextToLog(m_strSection.c_str());
    // The placeholder stands until WriteResult replaces it, so a task that was started but did not
    // get that far can be told from a finished one.
    if (ResultStoreOpen())
        m_ptrResultStore->SetValue(m_strSection, kKeyQlnResult, "???");
    if (m_ptrProgressFile != nullptr && m_ptrProgressFile->IsValid())
        m_ptrProgressFile->SetTask(m_iTaskNumber);
    const uint64_t start = plat::TickCount64();

    if (CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        return m_Result = CancelCode();
    }
    if (const int result = ApplyMaxInchPerSecond(); result != 0)
        return m_Result = result;
    if (m_bCheckOriginal) {
        if (const int result = CheckOriginal(); result != 0) {
            m_Result = result;
            // The task has not done its work yet, so only the common lines are written and
            // SaveResultSpecial is left out.
            WriteResult(true);
            return m_Result;
        }
    }
    // Cleared before PreTask, so that a task object run again does not carry over the failed
    // cameras or the text of the earlier run.
    m_HelpMask = 0;
    m_strErrorText.clear();

    Log("CTaskBase::DoTask. Before PreTask");
    if (const int result = PreTask(); result != 0) {
        m_Result = result;
        WriteResult(true);
        return m_Result;
    }
    Log("CTaskBase::DoTask. After PreTask");
    Log("CTaskBase::DoTask. Before DoTaskUnsafe");
    try {
        // A cancel that came during PreTask ends the task as cancelled: it
        // did not do its work, so neither the result file nor the progress
        // file may call it successful.
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            m_Result = CancelCode();
        } else {
            m_Result = DoTaskUnsafe();
        }
    } catch (...) {
        Log_Msg("CTaskBase::DoTask. Caught exception.", false);
        if (ResultStoreOpen())
            m_ptrResultStore->SetValue(m_strSection, "ErrorMessage", "Exception in DoTaskUnsafe");
        // The scanner must not stay throttled after a task that threw.
        try {
            // PostTask gets its chance to clean up even now. If it throws as well, the speed is
            // still restored and its exception is the one passed on; otherwise the first one is.
            PostTask();
        } catch (...) {
            RestoreMaxInchPerSecond();
            throw;
        }
        RestoreMaxInchPerSecond();
        throw;
    }
    Log("CTaskBase::DoTask. After DoTaskUnsafe");
    Log("CTaskBase::DoTask. Before PostTask");
    // PostTask runs whether the work succeeded or not. If DoTaskUnsafe failed, its code is kept
    // and the one from PostTask is dropped.
    if (const int result = PostTask(); m_Result == 0)
        m_Result = result;
    Log("CTaskBase::DoTask. After PostTask");
    if (const int result = RestoreMaxInchPerSecond(); m_Result == 0)
        m_Result = result;

    // Taken after PostTask and the speed restore, so both are included; 2500 ms gives 2.5. A task
    // that ended earlier reports 0.
    m_dTimeInSeconds = static_cast<double>(plat::TickCount64() - start) / 1000.0;
    if (ResultStoreOpen())
        WriteResult(false);
    else if (m_Result != 0)
        WriteResult(true);
    if (m_ptrProgressFile != nullptr && m_ptrProgressFile->IsValid())
        m_ptrProgressFile->SetResult(m_Result);
    // Asked last, with the results already written, so an unanswered message does not hold them
    // back.
    if (m_Result == 0 && m_bRequireOkMessage)
        AskOk(kSuccessText);
    return m_Result;
}

void CTaskBase::WriteResult(bool skipReport)
{
    if (!ResultStoreOpen())
        return;
    CResultBase& store = *m_ptrResultStore;
    store.SetDelayedSave(true);
    if (m_Result != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(m_Result));
        store.SetValue(m_strSection, kKeyQlnResult, code);
        store.SetValue(m_strSection, kKeyErrorMessage,
                       OneLine(ComposeErrorMessage(static_cast<QlnResult>(m_Result), false)));
    } else {
        store.SetValue(m_strSection, kKeyQlnResult, "0");
        store.SetValue(m_strSection, kKeyErrorMessage, "");
    }
    store.SetValue(m_strSection, kKeyRetryCount, std::to_string(m_iRetryCount));
    store.SetValue(m_strSection, kKeyTimeInSeconds, FormatSeconds(m_dTimeInSeconds));
    // A cancelled task has no complete values of its own, so its special lines are left out as
    // well.
    if (!skipReport && m_Result != CancelCode()) {
        SaveResultSpecial();
        // SaveResultSpecial may have set a key prefix on the store. It is reset here, or the keys
        // written next would carry it.
        if (auto* ini = dynamic_cast<CIni*>(&store))
            ini->SetKeyPrefix("");
        if (m_ptrResultDb != nullptr)
            OnTaskEnd();
    }
    store.SetDelayedSave(false);
}

// Remembers the scanner's present speed before setting the limit. The marker -1 goes in first, so
// that without a limit RestoreMaxInchPerSecond has nothing to put back.
int CTaskBase::ApplyMaxInchPerSecond()
{
    m_dRememberedMaxInchPerSecond = -1.0;
    if (m_dMaxInchPerSecond <= kNoSpeedLimit)
        return 0;
    int result = m_ptrScanner->GetPositionInches(m_dRememberedMaxInchPerSecond);
    if (result != 0) {
        m_ptrScanner->GetRealError(result);
        return result;
    }
    return m_ptrScanner->SetPositionInches(m_dMaxInchPerSecond, false);
}

// Sets the limit again after a reboot without touching the remembered speed. Calling
// ApplyMaxInchPerSecond instead would overwrite the value that has to be restored at the end.
int CTaskBase::ReapplyMaxInchPerSecond()
{
    if (m_dMaxInchPerSecond <= kNoSpeedLimit)
        return 0;
    return m_ptrScanner->SetPositionInches(m_dMaxInchPerSecond, false);
}

int CTaskBase::RestoreMaxInchPerSecond()
{
    if (m_dRememberedMaxInchPerSecond <= kNoSpeedLimit)
        return 0;
    return m_ptrScanner->SetPositionInches(m_dRememberedMaxInchPerSecond, false);
}

void CTaskBase::NotifyWarmUp(int value)
{
    if (m_ptrStartParams != nullptr && m_ptrStartParams->onWarmUp != nullptr)
        m_ptrStartParams->onWarmUp(m_ptrStartParams->user, value);
}

// The host has no refresh message of its own: it redraws from the run's
// progress and results, and hears of the failed task once, from the runner
// (a task that called the error notice here too made the host hear it twice).
void CTaskBase::PostRefresh()
{
    Log("CTaskBase::PostRefresh");
}

// Polls once a second until the scanner reports 0 seconds left. The host hears the remaining
// seconds, 0 when warm and -1 when the wait ends otherwise. There is no time limit here: a
// positive value keeps the loop going until a read fails or the run is cancelled.
int CTaskBase::CheckForScannerWarm()
{
    Log("CTaskBase::CheckForScannerWarm");
    if (m_bNoNeedForWarmScanner)
        return 0;
    int seconds = 0;
    do {
        const int result = m_ptrScanner->GetWarmUpValue(&seconds);
        if (result != 0) {
            NotifyWarmUp(-1);
            return result;
        }
        if (seconds == 0) {
            NotifyWarmUp(0);
            return 0;
        }
        // Tested after the warm check, so a scanner that is already warm gives 0 even while a
        // cancel is pending.
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested()", false);
            NotifyWarmUp(-1);
            return CancelCode();
        }
        NotifyWarmUp(seconds);
        if (seconds > 0)
            plat::SleepMs(1000);
    } while (seconds > 0);
    // Only a negative number of seconds leads here, since 0 has returned above. It ends the wait
    // without an error.
    NotifyWarmUp(-1);
    return 0;
}
