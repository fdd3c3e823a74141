// The tasks that back the scanner's calibration up into a folder named after
// its serial number and write the run's temporary backup back into it.
#pragma once

#include <cstdint>
#include <string>

#include "task/TaskBase.h"

namespace qln::worker {

// Copies the calibration stored in the scanner into the backup folder of its
// kind (see BuildCalibrationBackupPath): the temporary backup by default, the
// automatic backup, or the station's backup root. A scanner without a serial
// number is refused with error 948: its folder would be the parent of every
// backup.
class CTaskBackupCalibration : public CTaskBase {
public:
    explicit CTaskBackupCalibration(CScanner* scanner);
    ~CTaskBackupCalibration() override;

    int PreTask() override { return 0; }
    int PostTask() override { return 0; }
    int DoTaskUnsafe() override;
    // "TaskBackupCalibration" = 1 in the task's section.
    void SaveResultSpecial() override;

    // The root folder of kind 2 and the number of leading serial-number
    // characters that name its sub-folder.
    void SetBackupRoot(const std::string& root, int32_t subFolderCharacters);

    // 1 the automatic backup, 2 the station's root, any other the temporary one.
    int32_t m_iLocation = 0;
    std::string m_strBackupRoot;
    int32_t m_iSubFolderCharacters = 0;
};

// Writes the temporary backup of the scanner's serial number back into the
// scanner and removes it. The run also calls RestoreTemporaryBackup directly,
// without DoTask, after a failed or cancelled pass.
class CTaskRestoreCalibration : public CTaskBase {
public:
    explicit CTaskRestoreCalibration(CScanner* scanner);
    ~CTaskRestoreCalibration() override;

    int PreTask() override { return 0; }
    int PostTask() override { return 0; }
    int DoTaskUnsafe() override;
    // "TaskRestoreCalibration" = 1 in the task's section.
    void SaveResultSpecial() override;

    // Leaves test mode, waits for the scanner, restores the temporary backup
    // (the scanner is then cold-rebooted), reboots when one is pending and
    // switches the default test calculations on; the first failure ends it.
    int RestoreTemporaryBackup();
};

}  // namespace qln::worker
