#include "specialflash/stored_calibration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "specialflash/backup_files.h"
#include "wrapper/special_flash_access.h"

namespace fs = std::filesystem;

namespace qln::lowlevel::sf {

namespace {

constexpr int kPageLength = 255;
constexpr int kStatusLength = 39;
constexpr uint8_t kStatusDataType = 0x80;
constexpr uint32_t kRestorePollMs = 500;
constexpr char kNewSuffix[] = ".new";
constexpr char kOldSuffix[] = ".old";
constexpr char kPrevPrefix[] = "_prev_";

int Err(uint16_t number) { return StoredCalibrationError(number); }

// The folder without trailing separators.
std::string Base(const std::string& path) {
    std::string base = path;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    return base;
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool IsOwnEntry(const fs::directory_entry& e) {
    const std::string name = e.path().filename().string();
    if (name == kInfoFileName)
        return true;
    if (name == kDiskFolderName)
        return e.is_directory();
    for (int i = 0; i < kAreaCount; ++i)
        if (name == FlashFileName(i) || name == ParameterFileName(i))
            return true;
    return false;
}

bool OnlyOwnEntries(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!IsOwnEntry(*it))
            return false;
    return !ec;
}

bool WriteWhole(const fs::path& path, std::span<const uint8_t> bytes) {
    plat::AtomicFile file(path.string());
    return file.IsOpen() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// Flushes every file below a folder, and the folders, to the disc.
void SyncTree(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
    }
    const int fd = ::open(root.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

CStoredCalibration::CStoredCalibration(ISFScanner& scanner, LogFn log, StoredCalibrationSettings settings)
    : m_scanner(scanner), m_log(std::move(log)), m_settings(std::move(settings)) {}

void CStoredCalibration::Log(const std::string& text) const {
    if (m_log)
        m_log(text, false);
}

int CStoredCalibration::RemoveOwnFiles(const std::string& folder, bool removeFolder) {
    const fs::path dir(folder);
    std::error_code ec;
    fs::remove(dir / kInfoFileName, ec);
    for (int i = 0; i < kAreaCount; ++i) {
        fs::remove(dir / FlashFileName(i), ec);
        fs::remove(dir / ParameterFileName(i), ec);
    }
    if (fs::is_directory(dir / kDiskFolderName, ec))
        fs::remove_all(dir / kDiskFolderName, ec);
    if (!removeFolder)
        return 0;
    ec.clear();
    fs::remove(dir, ec);
    return ec ? ec.value() : 0;
}

void CStoredCalibration::RecoverInterrupted(const std::string& path, const std::string& serial) {
    const std::string base = Base(path);
    const fs::path folder(base), fresh(base + kNewSuffix), old(base + kOldSuffix);
    std::error_code ec;
    if (!Exists(folder) && Exists(old)) {
        // Killed between the two renames of a backup swap.
        const bool freshComplete = Exists(fresh / kInfoFileName);
        fs::rename(freshComplete ? fresh : old, folder, ec);
        Log(std::string("Finished an interrupted backup: ") + (freshComplete ? "new" : "old") + " backup in place");
    }
    if (Exists(fresh) && Exists(folder))
        RemoveOwnFiles(fresh.string(), true);
    if (Exists(old) && Exists(folder))
        RemoveOwnFiles(old.string(), true);
    SyncFolder(folder.parent_path());

    if (!FilesOnDisk() || !IsValidSerialNumber(serial) || m_settings.flashFolder.empty())
        return;
    const fs::path flash(m_settings.flashFolder);
    const fs::path target = flash / serial, prev = flash / (kPrevPrefix + serial);
    const fs::path copying = flash / ("." + serial + kNewSuffix), ready = flash / ("." + serial + ".ready");
    if (!Exists(target) && Exists(ready))
        fs::rename(ready, target, ec);
    else if (!Exists(target) && Exists(prev))
        fs::rename(prev, target, ec);
    fs::remove_all(copying, ec);
    fs::remove_all(ready, ec);
}

int CStoredCalibration::WriteBackupInto(const std::string& folder, const std::string& scannerSerial,
                                        const std::string& serial, bool direct,
                                        const std::vector<uint32_t>& blockSizes) {
    const fs::path dir(folder);
    for (int area = 0; area < kAreaCount; ++area) {
        uint8_t head[4] = {};
        if (m_scanner.ReadBuffer(kControlBuffer, area, head, 4) != 0)
            continue;
        const uint32_t size = GetBe32(head);
        if (size == 0)
            continue;
        if (size > m_settings.maxAreaBytes) {
            Log("Backup failed : area " + AreaName(area) + " states " + std::to_string(size) + " bytes");
            return Err(77);
        }
        std::vector<uint8_t> file;
        try {
            file.assign(4 + static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            return Err(76);
        }
        std::copy_n(head, 4, file.begin());
        uint8_t* data = file.data() + 4;
        int rc = 0;
        if (!direct) {
            const uint8_t prepare[2] = {kCmdPrepareRead, static_cast<uint8_t>(area)};
            rc = m_scanner.WriteBuffer(kControlBuffer, static_cast<int>(size), prepare, 2);
        }
        const uint8_t id = direct ? static_cast<uint8_t>(kDirectReadBuffer + area) : kStagingBuffer;
        for (uint32_t offset = 0; rc == 0 && offset < size; offset += kMaxChunk)
            rc = m_scanner.ReadBuffer(id, static_cast<int>(offset), data + offset,
                                      static_cast<int>(std::min<uint32_t>(size - offset, kMaxChunk)));
        if (!direct) {
            const uint8_t freeRam[1] = {kCmdFreeRam};
            const int freed = m_scanner.WriteBuffer(kControlBuffer, static_cast<int>(size), freeRam, 1);
            rc = rc != 0 ? rc : freed;
        }
        if (rc != 0 || !WriteWhole(dir / FlashFileName(area), file))
            return Err(77);
    }
    for (size_t k = 0; k < blockSizes.size(); ++k) {
        const uint32_t size = blockSizes[k];
        if (size > m_settings.maxAreaBytes)
            return Err(78);
        std::vector<uint8_t> data;
        try {
            data.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return Err(76);
        }
        if (m_scanner.ReadBuffer(kParameterBlockIds[k], 0, data.data(), static_cast<int>(size)) != 0 ||
            !WriteWhole(dir / ParameterFileName(static_cast<int>(k)), MakeBackupItem(data)))
            return Err(78);
    }
    if (!BackupFilesOnDisk(folder + "/", serial))
        return Err(79);
    // Written last: a backup folder with info.dat is complete.
    const std::string info = std::string(kSerialKey) + (IsValidSerialNumber(scannerSerial) ? scannerSerial : "") + "\n";
    if (!WriteWhole(dir / kInfoFileName, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(info.data()), info.size())))
        return Err(79);
    return 0;
}

int CStoredCalibration::Backup(const std::string& path, const std::string& serial) {
    Log("Performing backup: " + path);
    RecoverInterrupted(path, serial);
    std::vector<uint8_t> c1(kPageLength), c0(kPageLength), status(kStatusLength);
    if (m_scanner.InquiryPage(0xC1, c1.data(), kPageLength) != 0)
        return Err(71);
    if (!BackupSupported(c1)) {
        Log("Backup failed : no support for backup / restore");
        return Err(72);
    }
    const bool direct = (c1[126] & 0x20) != 0;
    int received = 0;
    if (m_scanner.Read(kStatusDataType, 0, status.data(), kStatusLength, &received) != 0) {
        Log("Backup failed : can not read scanner status");
        return Err(73);
    }
    if (m_scanner.InquiryPage(0xC0, c0.data(), kPageLength) != 0) {
        Log("Backup failed : can not read inquiry page 0xC0");
        return Err(74);
    }
    const std::vector<uint32_t> blockSizes = ParameterBlockSizes(c0);

    const std::string base = Base(path);
    const std::string fresh = base + kNewSuffix;
    std::error_code ec;
    if (Exists(fresh))
        RemoveOwnFiles(fresh, true);
    fs::create_directories(fresh, ec);
    if (ec) {
        Log("Backup failed : can not create storage directory");
        Log(fresh);
        Log("Error code: " + std::to_string(ec.value()));
        return Err(75);
    }
    if (const int rc = WriteBackupInto(fresh, SerialFromPageC0(c0), serial, direct, blockSizes); rc != 0)
        return rc;
    SyncFolder(fresh);

    // Put the new backup in the folder's place.
    const fs::path folder(base);
    if (!Exists(folder)) {
        fs::rename(fresh, folder, ec);
    } else if (OnlyOwnEntries(folder)) {
        fs::rename(folder, base + kOldSuffix, ec);
        if (!ec)
            fs::rename(fresh, folder, ec);
        if (!ec)
            RemoveOwnFiles(base + kOldSuffix, true);
    } else {
        // The folder holds files of others: keep them, replace ours file by file.
        RemoveOwnFiles(base, false);
        for (fs::directory_iterator it(fresh, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code move;
            fs::rename(it->path(), folder / it->path().filename(), move);
            if (move)
                ec = move;
        }
        if (!ec)
            fs::remove(fresh, ec);
    }
    SyncFolder(folder.parent_path());
    if (ec) {
        Log("Backup failed : can not put the backup in place, error code: " + std::to_string(ec.value()));
        return Err(79);
    }
    return 0;
}

int CStoredCalibration::RemoveBackup(const std::string& path, const std::string& serial) {
    Log("Performing remove backup: " + path);
    RecoverInterrupted(path, serial);
    const fs::path dir(Base(path));
    std::error_code ec;
    fs::remove(dir / kInfoFileName, ec);
    for (int i = 0; i < kAreaCount; ++i) {
        fs::remove(dir / FlashFileName(i), ec);
        fs::remove(dir / ParameterFileName(i), ec);
    }
    (void)RemoveBackupFilesOnDisk(path, serial);
    auto removeFolder = [this](const fs::path& p) {
        std::error_code e;
        fs::remove(p, e);
        if (e && e != std::errc::no_such_file_or_directory) {
            Log("Remove path failed : can not delete storage directory");
            Log(p.string());
            Log("Error code: " + std::to_string(e.value()));
            return false;
        }
        return true;
    };
    if (!removeFolder(dir / kDiskFolderName))
        return Err(95);
    if (!removeFolder(dir))
        return Err(96);
    return 0;
}

int CStoredCalibration::Restore(const std::string& path, const std::string& serial) {
    Log("Performing restore: " + path);
    RecoverInterrupted(path, serial);
    const fs::path dir(Base(path));
    std::vector<uint8_t> c1(kPageLength), c0(kPageLength);
    if (m_scanner.InquiryPage(0xC1, c1.data(), kPageLength) != 0) {
        Log("Restore failed : can not read inquiry page 0xC1");
        return Err(80);
    }
    if (!BackupSupported(c1)) {
        Log("Restore failed : calibration backup not supported");
        return Err(82);
    }
    const bool skipCheck = SkipBlockSizeCheck(c1);
    const bool direct = (c1[126] & 0x20) != 0;
    if (m_scanner.InquiryPage(0xC0, c0.data(), kPageLength) != 0) {
        Log("Restore failed : can not read inquiry page 0xC0");
        return Err(81);
    }
    const std::string scannerSerial = SerialFromPageC0(c0);
    if (scannerSerial.empty()) {
        Log("Restore failed : no serial number");
        return Err(83);
    }
    const std::vector<uint32_t> blockSizes = ParameterBlockSizes(c0);

    // Everything is read and checked before the scanner's calibration is touched.
    const std::optional<std::string> backupSerial = ReadInfoSerial(dir.string());
    if (!backupSerial) {
        Log("Restore: the backup has no info.dat, its scanner is not checked");
    } else if (!backupSerial->empty() && *backupSerial != scannerSerial) {
        Log("Restore failed : the backup belongs to scanner " + *backupSerial + ", not " + scannerSerial);
        return Err(89);
    }
    std::vector<std::pair<int, std::vector<uint8_t>>> areas;
    for (int area = 0; area < kAreaCount; ++area) {
        BackupItem item = ReadBackupItem((dir / FlashFileName(area)).string(), m_settings.maxAreaBytes);
        if (item.status == BackupItemStatus::Missing)
            continue;
        if (item.status != BackupItemStatus::Ok) {
            Log("Restore failed : not successful 1 (" + FlashFileName(area) + ")");
            return Err(89);
        }
        areas.emplace_back(area, std::move(item.data));
    }
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t k = 0; k < blockSizes.size(); ++k) {
        BackupItem item = ReadBackupItem((dir / ParameterFileName(static_cast<int>(k))).string(), m_settings.maxAreaBytes);
        if (item.status == BackupItemStatus::Missing)
            break;
        if (!skipCheck && (item.status == BackupItemStatus::ZeroSize || (item.size != blockSizes[k] && item.size != 0))) {
            Log("Restore failed : during parm blocks");
            return Err(84);
        }
        if (item.status != BackupItemStatus::Ok) {
            Log("Restore failed : not successful 2 (" + ParameterFileName(static_cast<int>(k)) + ")");
            return Err(90);
        }
        blocks.push_back(std::move(item.data));
    }
    if (blocks.empty()) {
        Log("Restore failed : no PMB files present");
        return Err(93);
    }
    if (FilesOnDisk() && (!IsValidSerialNumber(serial) || !fs::is_directory(dir / kDiskFolderName))) {
        Log("Restore failed : the backup holds no flash files for " + serial);
        return Err(94);
    }

    if (m_scanner.ReserveUnit() != 0) {
        Log("Restore failed : can not reserve unit");
        return Err(85);
    }
    const uint8_t testMode[4] = {0x00, 0x01, 0x00, 0x00};
    if (m_scanner.SendDiagnostic(testMode, 4) != 0) {
        Log("Restore failed : can not send diagnostics");
        return Err(86);
    }
    const uint8_t erase[1] = {0};
    if (m_scanner.WriteBuffer(kEraseAllBuffer, 0, erase, 1) != 0) {
        Log("Restore failed : during erase old calibration data");
        return Err(87);
    }
    for (const auto& [area, data] : areas) {
        const int size = static_cast<int>(data.size());
        const uint8_t prepare[2] = {kCmdPrepareWrite, static_cast<uint8_t>(area)};
        int rc = m_scanner.WriteBuffer(kControlBuffer, size, prepare, 2);
        for (int offset = 0; rc == 0 && offset < size; offset += kMaxChunk)
            rc = m_scanner.WriteBuffer(kStagingBuffer, offset, data.data() + offset, std::min(size - offset, kMaxChunk));
        if (rc == 0 && !direct) {
            const uint8_t commit[2] = {kCmdCommitOrSubmit, static_cast<uint8_t>(area)};
            rc = m_scanner.WriteBuffer(kControlBuffer, 0, commit, 2);
        }
        if (rc != 0) {
            Log("Restore failed : not successful 1");
            return Err(89);
        }
    }
    if (direct && !areas.empty()) {
        const uint8_t submit[1] = {kCmdCommitOrSubmit};
        if (m_scanner.WriteBuffer(kControlBuffer, 0, submit, 1) != 0) {
            Log("Restore failed : submit all writes failed");
            return Err(91);
        }
        bool done = false;
        for (int poll = 0; poll < m_settings.submitPolls && !done; ++poll) {
            uint8_t state = 0;
            if (m_scanner.ReadBuffer(kWriteStateBuffer, 0, &state, 1) != 0) {
                Log("Restore failed :  wait for submit all writes to finish failed");
                return Err(92);
            }
            done = state == kWriteStateDone;
            if (state == kWriteStateFailed)
                break;
            if (!done)
                plat::SleepMs(kRestorePollMs);
        }
        if (!done) {
            Log("Restore failed :  wait for submit all writes to finish failed");
            return Err(92);
        }
    }
    for (size_t k = 0; k < blocks.size(); ++k)
        if (m_scanner.WriteBuffer(kParameterBlockIds[k], 0, blocks[k].data(), static_cast<int>(blocks[k].size())) != 0) {
            Log("Restore failed : not successful 2");
            return Err(90);
        }
    if (!RestoreFilesOnDisk(path, serial))
        return Err(94);
    return 0;
}

bool CStoredCalibration::BackupFilesOnDisk(const std::string& path, const std::string& serial) {
    if (!FilesOnDisk())
        return true;
    Log("enter, path: " + path + ", sn: " + serial);
    if (!IsValidSerialNumber(serial)) {
        Log("ERROR: not a serial number: " + serial);
        return false;
    }
    try {
        const fs::path from = fs::path(m_settings.flashFolder) / serial;
        const fs::path to = fs::path(Base(path)) / kDiskFolderName;
        Log("remove_all, sn_to_folder: " + to.string());
        fs::remove_all(to);
        Log("copy, sn_from_folder: " + from.string() + ", sn_to_folder: " + to.string());
        fs::create_directories(to);
        if (fs::exists(from))
            fs::copy(from, to, fs::copy_options::recursive);
        SyncTree(to);
    } catch (const std::exception& e) {
        Log(std::string("ERROR: ") + e.what());
        return false;
    }
    Log("done");
    return true;
}

bool CStoredCalibration::RestoreFilesOnDisk(const std::string& path, const std::string& serial) {
    if (!FilesOnDisk())
        return true;
    Log("enter, path: " + path + ", sn: " + serial);
    if (!IsValidSerialNumber(serial)) {
        Log("ERROR: not a serial number: " + serial);
        return false;
    }
    try {
        const fs::path flash(m_settings.flashFolder);
        const fs::path from = fs::path(Base(path)) / kDiskFolderName;
        const fs::path target = flash / serial, prev = flash / (kPrevPrefix + serial);
        const fs::path copying = flash / ("." + serial + kNewSuffix), ready = flash / ("." + serial + ".ready");
        // The copy is made beside the target and renamed into place, so the
        // scanner's flash files are the old ones or the new ones, never a mix.
        fs::remove_all(copying);
        fs::remove_all(ready);
        Log("copy, sn_from_folder: " + from.string() + ", sn_to_folder: " + target.string());
        fs::create_directories(copying);
        fs::copy(from, copying, fs::copy_options::recursive);
        SyncTree(copying);
        fs::rename(copying, ready);
        Log("remove_all, sn_to_folder_rename: " + prev.string());
        fs::remove_all(prev);
        if (fs::exists(target)) {
            Log("exists, sn_to_folder: " + target.string());
            Log("rename, sn_to_folder: " + target.string() + ", sn_to_folder_rename: " + prev.string());
            fs::rename(target, prev);
        }
        fs::rename(ready, target);
        SyncFolder(flash);
    } catch (const std::exception& e) {
        Log(std::string("ERROR: ") + e.what());
        return false;
    }
    Log("done");
    return true;
}

bool CStoredCalibration::RemoveBackupFilesOnDisk(const std::string& path, const std::string& serial) {
    if (!FilesOnDisk())
        return true;
    Log("enter, path: " + path + ", sn: " + serial);
    try {
        const fs::path disk = fs::path(Base(path)) / kDiskFolderName;
        Log("remove_all, sn_remove_folder: " + disk.string());
        fs::remove_all(disk);
    } catch (const std::exception& e) {
        Log(std::string("ERROR: ") + e.what());
        return false;
    }
    Log("done");
    return true;
}

bool CStoredCalibration::RemoveFilesOnDisk(const std::string& serial) {
    if (!FilesOnDisk())
        return true;
    Log("enter, sn: " + serial);
    if (!IsValidSerialNumber(serial) || m_settings.flashFolder.empty()) {
        Log("ERROR: not a serial number: " + serial);
        return false;
    }
    try {
        const fs::path folder = fs::path(m_settings.flashFolder) / serial;
        Log("sn_from_folder: " + folder.string());
        fs::remove_all(folder);
    } catch (const std::exception& e) {
        Log(std::string("ERROR: ") + e.what());
        return false;
    }
    Log("done");
    return true;
}

}  // namespace qln::lowlevel::sf
