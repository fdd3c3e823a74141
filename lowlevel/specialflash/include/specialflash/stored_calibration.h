// Backup, restore and removal of a scanner's stored calibration: every
// special-flash area and the two parameter memory blocks as files in a
// folder (see backup_files.h), plus, on models with flash files on disc, a
// copy of the scanner's flash-files folder ("disk").
//
// A backup is built beside the folder ("<folder>.new") and then put in the
// folder's place by renames, so a process killed at any point leaves the old
// backup or the new one (an interrupted swap is finished by the next
// operation on the folder). A restore reads and checks every file before it
// erases anything in the scanner.
#pragma once
#include <cstdint>
#include <string>

#include "errors/QlnResult.h"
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
    // Largest area accepted from the scanner or a file.
    uint32_t maxAreaBytes = 16u * 1024u * 1024u;
    // Polls of the write state after a restore's submit, 500 ms apart.
    int submitPolls = 100;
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
    int WriteBackupInto(const std::string& folder, const std::string& scannerSerial, const std::string& serial,
                        bool direct, const std::vector<uint32_t>& blockSizes);
    int RemoveOwnFiles(const std::string& folder, bool removeFolder);
    void Log(const std::string& text) const;

    ISFScanner& m_scanner;
    LogFn m_log;
    StoredCalibrationSettings m_settings;
};

}  // namespace qln::lowlevel::sf
