/*
 * Backs up the scanner's calibration to a folder and restores it from the temporary backup. Both
 * tasks find their folder through BackupFolder, which needs the scanner's serial number, so the
 * scanner must answer before a path can be built. The backup task uses the location and root set
 * on it, while the restore task uses the temporary kind. Restoring also takes the scanner out of
 * test mode first and reboots it afterwards.
 */
#include "tasks/TaskCalibrationBackup.h"

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/BackupFolders.h"

namespace qln::worker {
namespace {

constexpr int kNoSerialNumber = 948;
constexpr int kNoStoragePath = 938;
constexpr int kRebootWaitSeconds = 30;

int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

// The scanner's serial number, logged, and the backup folder of the kind
// with a trailing separator; a refusal when either is missing.
int BackupFolder(CScanner& scanner, int kind, const std::string& root, int subFolderCharacters,
                 std::string& folder)
{
    // The serial number is read first because it is an input to the path. When it is missing, the
    // call ends with entry 948 and folder is left untouched.
    const std::string serial = scanner.GetSerialNumber();
    Log_Msg_Txt("sn", serial);
    if (serial.empty())
        return Entry(kNoSerialNumber);
    folder = BuildCalibrationBackupPath(kind, serial, root, subFolderCharacters);
    if (folder.empty())
        return Entry(kNoStoragePath);
    // Reading back() is valid because the empty path has already returned. A path ending in "/A12"
    // becomes "/A12/", and one that already ends in a slash is left as it is.
    if (folder.back() != '/')
        folder += '/';
    Log_Msg_Txt("backup_dir", folder);
    return 0;
}

}  // namespace

CTaskBackupCalibration::CTaskBackupCalibration(CScanner* scanner) : CTaskBase(scanner)
{
    m_bCheckOriginal = false;
}

CTaskBackupCalibration::~CTaskBackupCalibration() = default;

void CTaskBackupCalibration::SetBackupRoot(const std::string& root, int32_t subFolderCharacters)
{
    m_strBackupRoot = root;
    m_iSubFolderCharacters = subFolderCharacters;
}

int CTaskBackupCalibration::DoTaskUnsafe()
{
    std::string folder;
    if (const int result = BackupFolder(*m_ptrScanner, m_iLocation, m_strBackupRoot, m_iSubFolderCharacters, folder);
        result != 0)
        return result;
    return m_ptrScanner->BackupCalibration(folder.c_str());
}

void CTaskBackupCalibration::SaveResultSpecial()
{
    if (m_ptrResultStore != nullptr)
        m_ptrResultStore->WriteInt(m_strSection, "TaskBackupCalibration", 1);
}

CTaskRestoreCalibration::CTaskRestoreCalibration(CScanner* scanner) : CTaskBase(scanner)
{
    m_bCheckOriginal = false;
}

CTaskRestoreCalibration::~CTaskRestoreCalibration() = default;

int CTaskRestoreCalibration::DoTaskUnsafe() { return RestoreTemporaryBackup(); }

// The steps depend on their order, and the first nonzero result ends the sequence and is returned.
// The wait after leaving test mode comes before the serial number is read, and the reboot follows
// the restore before default test calculations are enabled.
int CTaskRestoreCalibration::RestoreTemporaryBackup()
{
    int result = m_ptrScanner->Diagnostics().ExitTestMode();
    m_ptrScanner->GetRealError(result);
    if (result != 0)
        return result;
    if ((result = WaitForScannerReadyAfterReboot(m_ptrScanner, kRebootWaitSeconds, true)) != 0)
        return result;
    std::string folder;
    if ((result = BackupFolder(*m_ptrScanner, kBackupTemporary, std::string(), -1, folder)) != 0)
        return result;
    if ((result = m_ptrScanner->RestoreCalibration(folder.c_str(), true)) != 0)
        return result;
    if ((result = RebootScannerIfNeeded(kRebootWaitSeconds)) != 0)
        return result;
    return EnableDefaultTestCalculations();
}

void CTaskRestoreCalibration::SaveResultSpecial()
{
    // The value is a fixed 1 that marks the task's entry in the store; it does not carry the
    // task's result.
    if (m_ptrResultStore != nullptr)
        m_ptrResultStore->WriteInt(m_strSection, "TaskRestoreCalibration", 1);
}

}  // namespace qln::worker
