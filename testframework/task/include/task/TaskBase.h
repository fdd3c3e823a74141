// CTaskBase: the frame every task of a calibration program runs in, and the
// scanner helpers that tasks share.
//
// DoTask marks the task as started in the result file, applies the task's
// speed limit, makes sure the original is ready, runs PreTask, DoTaskUnsafe
// and PostTask, restores the speed limit, writes the result lines and the
// progress file and returns one result code (0 for success). Waits sleep on
// the platform clock and poll the process-wide cancel flag.
#pragma once
#include <cstdint>
#include <string>

#include "scanner/CScanner.h"
#include "seams/ResultDbDataStructure.h"
#include "seams/StartParams.h"
#include "task/ProgressFile.h"
#include "task/SheetInfo.h"

class CLogger;
class CPicture;
class CResultBase;

// The keys of a task's result lines, padded to 13 characters.
inline constexpr char kKeyQlnResult[] = "QlnResult    ";
inline constexpr char kKeyErrorMessage[] = "ErrorMessage ";
inline constexpr char kKeyRetryCount[] = "RetryCount   ";
inline constexpr char kKeyTimeInSeconds[] = "TimeInSeconds";
// The bound of the original checks' waits.
inline constexpr int kOriginalWaitMs = 60000;

class CTaskBase {
public:
    explicit CTaskBase(CScanner* scanner);
    CTaskBase& operator=(const CTaskBase& other);

    // Virtual slots, in order.
    virtual ~CTaskBase();
    virtual int DoTask();
    virtual int PreTask() = 0;
    virtual int PostTask() = 0;
    virtual int DoTaskUnsafe() = 0;
    virtual int ApplyMaxInchPerSecond();
    virtual int ReapplyMaxInchPerSecond();
    virtual int RestoreMaxInchPerSecond();
    virtual void SaveResultSpecial() = 0;
    virtual void OnTaskEnd() {}

    // Set-up by the runner.
    void SetResultFolder(const std::string& folder) { m_strResultFolder = WithSeparator(folder); }
    void SetLoadScansPath(const std::string& folder) { m_strLoadScansFolder = WithSeparator(folder); }
    void SetLogFolder(const std::string& folder) { m_strLogFolder = WithSeparator(folder); }
    void SetLogFile(const std::string& name, int level);
    void SetResultStore(bool enabled, CResultBase* store) { m_ptrResultStore = enabled ? store : nullptr; }

    int CheckForScannerWarm();

    // Helpers for derived tasks.
    int GetPaperStatus(int& status);
    // ReadScannerMode under the name tasks use.
    static int GetScannerState(CScanner* scanner, int& state);
    int WaitForOriginalStatusReady();
    int WaitForOriginalStatusChange(int status, int timeoutMs);
    int PrepareOriginal();
    int EnableDefaultTestCalculations();
    int StoreToFlash(bool reboot);
    int RebootScanner(int timeoutSeconds);
    int RebootScannerIfNeeded(int timeoutSeconds);
    static int WaitForScannerReadyAfterReboot(CScanner* scanner, int timeoutSeconds, bool noSafeModeCheck);
    static int WaitForScannerReadyIfNotInTestMode(CScanner* scanner, int timeoutSeconds, bool noSafeModeCheck);
    int WriteUsageCounters(UsageStatistics& record, bool write, bool check);
    void SetHelpMaskCameraFailed(int camera);
    void SetHelpMaskCameraSectionFailed(int camera, int section);
    void SetHelpMaskStitchAreaFailed(int area);
    bool MakeResultFolder();
    int SavePictureAsTiff(const std::string& name, const CPicture& picture);
    int LoadPictureFromTiff(const std::string& name, CPicture& picture);
    void NotifyWarmUp(int value);
    // Tells the host to refresh what it shows of the run: the start block's
    // task-error callback, which carries no values; nothing without one.
    void PostRefresh();
    void WriteResult(bool skipReport);

    int GetResult() const { return m_Result; }
    double GetTimeInSeconds() const { return m_dTimeInSeconds; }
    uint32_t GetHelpMask() const { return m_HelpMask; }
    const std::string& GetResultFolder() const { return m_strResultFolder; }
    const std::string& GetLogFolder() const { return m_strLogFolder; }
    const std::string& GetLoadScansFolder() const { return m_strLoadScansFolder; }

    // Members in declaration order; the runner sets the plain ones directly.
    CScanner* m_ptrScanner;
    std::string m_strResultFolder;
    std::string m_strLogFolder;
    CResultBase* m_ptrResultStore = nullptr;
    std::string m_strSection;
    std::string m_strLoadScansFolder;
    bool m_bSaveScans = false;
    // The setup's SaveScansOnError: a failed task keeps its pictures even
    // when its own SaveScans is off.
    bool m_bSaveScansOnError = true;
    CLogger* m_ptrLogger;
    CSheetInfo m_SheetInfo;
    bool m_bCheckOriginal = true;
    bool m_bForceReload = false;
    bool m_bRequestManualReload = false;
    bool m_bCalibrationTask = false;
    const StartParams* m_ptrStartParams = nullptr;
    double m_dMaxInchPerSecond = 0.0;
    double m_dRememberedMaxInchPerSecond = -1.0;
    CResultDbDataStructure* m_ptrResultDb = nullptr;
    int32_t m_iTaskNumber = 0;
    CProgressFile* m_ptrProgressFile = nullptr;
    bool m_bReserveScanner = true;
    bool m_bRebootPending = false;
    // Set by a step of the task that put the scanner into test mode, so that
    // the task can bring it back there after a reboot.
    bool m_bEnteredTestMode = false;
    bool m_bBackupMade = false;
    bool m_bNoNeedForWarmScanner = false;
    bool m_bRequireOkMessage = false;
    int32_t m_Result = 0;
    double m_dTimeInSeconds = 0.0;
    uint32_t m_HelpMask = 0;
    std::string m_strErrorText;
    int32_t m_iRetryCount = 0;

    // The folder with a separator at its end; an empty folder stays empty.
    static std::string WithSeparator(const std::string& folder);

protected:
    CTaskBase(const CTaskBase&) = delete;
    void Log(const std::string& text);

private:
    int CheckOriginal();
    bool ResultStoreOpen() const;
};

// The scanner's mode: byte 0 of the 21-byte status record. Error 847 when no
// byte arrived; a failed read gives the library's result (a CHECK CONDITION
// as the scanner's sense).
int ReadScannerMode(CScanner* scanner, int& mode);
