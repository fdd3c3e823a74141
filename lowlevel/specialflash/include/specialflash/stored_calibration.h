// Backup, restore and removal of a scanner's stored calibration: every
// special-flash area and the two parameter memory blocks as files in a
// folder (see backup_files.h), plus, on models with flash files on disc, a
// copy of the scanner's flash-files folder ("disk").
//
// A backup is built whole beside the folder and put in its place so that a
// process killed at any point leaves the old backup or the new one (see
// CBackupFolder). A restore reads and checks every file before it erases
// anything in the scanner, reads what the scanner holds first, and writes
// that back when the new calibration cannot be written.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "specialflash/backup_files.h"
#include "specialflash/sf_transfer.h"

namespace qln::lowlevel::sf {

// Library result code of a stored-calibration error (module 0x33, category 2).
constexpr int StoredCalibrationError(uint16_t number) {
    return static_cast<int>(qln::errors::MakeQlnResult(0x33, number, qln::errors::kDevelopmentCorrectable));
}

struct StoredCalibrationSettings {
    // Flash files on disc (models that keep them, special-flash version above 6).
    bool flashFilesOnDisc = false;
    int version = kNewestVersion;
    std::string flashFolder;  // <flash folder>; the scanner's files are in <flashFolder>/<serial>
    // Largest area accepted from the scanner or a file (never above what a
    // restore can write back: kMaxRestorableSize).
    uint32_t maxAreaBytes = kMaxRestorableSize;
    // Polls of the write state after a restore's submit, 500 ms apart.
    int submitPolls = 100;
    // Called before every rename, removal and file write that changes a
    // backup folder or its companions; a test ends the process there to check
    // that every such step leaves the old backup or the new one.
    std::function<void()> onFolderStep;
};

class CStoredCalibration {
public:
    CStoredCalibration(ISFScanner& scanner, LogFn log, StoredCalibrationSettings settings = {});

    // `path`: the backup folder (a trailing separator is fine). `serial`: the
    // scanner's serial number as the caller knows it.
    int Backup(const std::string& path, const std::string& serial);
    int Restore(const std::string& path, const std::string& serial);
    int RemoveBackup(const std::string& path, const std::string& serial);

    bool BackupFilesOnDisk(const std::string& path, const std::string& serial);
    bool RestoreFilesOnDisk(const std::string& path, const std::string& serial);
    bool RemoveBackupFilesOnDisk(const std::string& path, const std::string& serial);
    bool RemoveFilesOnDisk(const std::string& serial);

    // Finishes a backup swap or a flash-folder restore that a killed process
    // left half done. Run by every operation before it looks at the folder.
    void RecoverInterrupted(const std::string& path, const std::string& serial);

private:
    bool FilesOnDisk() const { return m_settings.flashFilesOnDisc && m_settings.version > 6; }
    // Writes the backup's files into the opened, empty folder `folder` (new
    // files with `mode`; `path` names it in the log); 0 or the error.
    int WriteBackupInto(int folder, const std::string& path, mode_t mode, const std::string& scannerSerial,
                        const std::string& serial, bool direct, const std::vector<uint32_t>& blockSizes);
    // The scanner's flash files into a new "disk" of the opened folder `folder`.
    bool BackupFilesOnDiskAt(int folder, const std::string& path, mode_t mode, const std::string& serial);
    void Step() const;
    // One area of the scanner (empty when it holds nothing or its size cannot
    // be read) or one parameter block; 0 or the error number.
    int ReadArea(int area, bool direct, std::vector<uint8_t>& data);
    int ReadBlock(size_t block, uint32_t size, std::vector<uint8_t>& data);
    // Everything a backup saves, into memory; 0 or the error number.
    int ReadCalibration(bool direct, const std::vector<uint32_t>& blockSizes, BackupFolderContent& out);
    // Writes areas and blocks into the erased scanner; 0 or the error number.
    // `pending`: the scanner never said that it finished storing the areas.
    int WriteCalibration(const BackupFolderContent& content, bool direct, bool& pending);
    // After a failed write: erases again and writes back what the scanner held.
    void PutBack(const BackupFolderContent* previous, bool direct);
    CBackupFolder Folder(const std::string& path) const;
    void Log(const std::string& text) const;

    ISFScanner& m_scanner;
    LogFn m_log;
    StoredCalibrationSettings m_settings;
};

}  // namespace qln::lowlevel::sf
