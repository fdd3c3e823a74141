/*
 * Backs up a scanner's calibration to a folder, restores it and removes the backup, along with the
 * flash files kept on disk under a serial number. A backup is built in a fresh folder and put in
 * place only when complete. A restore checks the whole backup before it erases the scanner, and
 * holds the old calibration in memory to write back if the new one does not go in. All three
 * operations first repair what an interrupted run left behind. The helpers that talk to the
 * scanner return plain numbers, which their callers turn into error codes with Err.
 */
#include "specialflash/stored_calibration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Must stay above 126, because Backup and Restore index byte 126 of a page buffer of this size.
constexpr int kPageLength = 255;
constexpr int kStatusLength = 39;
constexpr uint8_t kStatusDataType = 0x80;
constexpr uint32_t kRestorePollMs = 500;
constexpr char kNewSuffix[] = ".new";
// For serial number 123 the flash folder can hold 123 (in use), _prev_123 (the set before it),
// .123.new (a copy in progress) and .123.ready (a finished copy waiting for its rename).
constexpr char kPrevPrefix[] = "_prev_";

int Err(uint16_t number) { return StoredCalibrationError(number); }

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Flushes every file below a folder, and the folders, to the disc.
// Whether the opened folder holds no entry.
bool IsEmptyFolder(int folder) {
    // closedir also closes the descriptor it was given, so the listing runs on a duplicate and the
    // caller's stays open.
    const int probe = ::dup(folder);
    DIR* dir = probe >= 0 ? ::fdopendir(probe) : nullptr;
    if (dir == nullptr) {
        if (probe >= 0)
            ::close(probe);
        // A folder that cannot be listed counts as not empty, so the caller refuses it rather than
        // trusting it. The duplicate is closed by hand here because fdopendir did not take it
        // over.
        return false;
    }
    bool empty = true;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    ::closedir(dir);
    return empty;
}

// Best effort: files that cannot be opened or flushed are passed over, and a listing error ends
// the walk, but the root itself is still flushed.
void SyncTree(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW makes it fail on a link
        // instead of flushing the link's target.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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

}  // namespace

CStoredCalibration::CStoredCalibration(ISFScanner& scanner, LogFn log, StoredCalibrationSettings settings)
    : m_scanner(scanner), m_log(std::move(log)), m_settings(std::move(settings)) {}

// Optional hook, run next to the steps that create folders and files.
void CStoredCalibration::Step() const {
    if (m_settings.onFolderStep)
        m_settings.onFolderStep();
}

void CStoredCalibration::Log(const std::string& text) const {
    if (m_log)
        m_log(text, false);
}

CBackupFolder CStoredCalibration::Folder(const std::string& path) const {
    return CBackupFolder(path, [this](const std::string& text) { Log(text); }, m_settings.onFolderStep);
}

// Finishes or undoes a swap of flash files that RestoreFilesOnDisk did not complete. It works only
// from the names found in the flash folder, and it must run before new work starts because it
// deletes the temporary folders.
void CStoredCalibration::RecoverInterrupted(const std::string& path, const std::string& serial) {
    Folder(path).Recover();
    std::error_code ec;
    if (!FilesOnDisk() || !IsValidSerialNumber(serial) || m_settings.flashFolder.empty())
        return;
    const fs::path flash(m_settings.flashFolder);
    const fs::path target = flash / serial, prev = flash / (kPrevPrefix + serial);
    const fs::path copying = flash / ("." + serial + kNewSuffix), ready = flash / ("." + serial + ".ready");
    // The ready copy comes first because it gets that name only after it is complete and flushed.
    // If a restore stopped after moving 123 to _prev_123, then .123.ready becomes 123; without a
    // ready copy, _prev_123 moves back.
    if (!Exists(target) && Exists(ready))
        fs::rename(ready, target, ec);
    else if (!Exists(target) && Exists(prev))
        fs::rename(prev, target, ec);
    // A copy still under its .new name may be partial, so it is never used. A ready copy that is
    // left while the target exists is dropped too, and the old files stay in use.
    fs::remove_all(copying, ec);
    fs::remove_all(ready, ec);
}

// Reads one area into memory. A result of 0 with data empty means there is nothing to keep for
// this area; 76 stands for too little memory and 77 for an area that is too large or could not be
// read.
int CStoredCalibration::ReadArea(int area, bool direct, std::vector<uint8_t>& data) {
    data.clear();
    uint8_t head[4] = {};
    if (m_scanner.ReadBuffer(kControlBuffer, area, head, 4) != 0)
        return 0;
    const uint32_t size = GetBe32(head);
    if (size == 0)
        return 0;
    // Checked before the allocation, since the size is whatever the scanner states. It also keeps
    // a backup from holding an area that a restore would have to refuse.
    if (size > std::min(m_settings.maxAreaBytes, kMaxRestorableSize)) {
        Log("Area " + AreaName(area) + " states " + std::to_string(size) + " bytes, more than a restore can write");
        return 77;
    }
    try {
        data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return 76;
    }
    int rc = 0;
    if (!direct) {
        // Without direct mode the area is first copied from flash to the scanner's RAM, and the
        // staging buffer is read instead of the area's own.
        const uint8_t prepare[2] = {kCmdPrepareRead, static_cast<uint8_t>(area)};
        rc = m_scanner.WriteBuffer(kControlBuffer, static_cast<int>(size), prepare, 2);
    }
    const uint8_t id = direct ? static_cast<uint8_t>(kDirectReadBuffer + area) : kStagingBuffer;
    for (uint32_t offset = 0; rc == 0 && offset < size; offset += kMaxChunk)
        rc = m_scanner.ReadBuffer(id, static_cast<int>(offset), data.data() + offset,
                                  static_cast<int>(std::min<uint32_t>(size - offset, kMaxChunk)));
    if (!direct) {
        const uint8_t freeRam[1] = {kCmdFreeRam};
        const int freed = m_scanner.WriteBuffer(kControlBuffer, static_cast<int>(size), freeRam, 1);
        // The free is sent after a failed read as well, and the first failure is the one kept. A
        // failed free alone still makes the area count as unread.
        rc = rc != 0 ? rc : freed;
    }
    return rc == 0 ? 0 : 77;
}

// The size comes from the caller's list, not from the block itself. block must be a valid index
// into kParameterBlockIds; both callers bound it in their loops.
int CStoredCalibration::ReadBlock(size_t block, uint32_t size, std::vector<uint8_t>& data) {
    if (size > std::min(m_settings.maxAreaBytes, kMaxRestorableSize))
        return 78;
    try {
        data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return 76;
    }
    return m_scanner.ReadBuffer(kParameterBlockIds[block], 0, data.data(), static_cast<int>(size)) == 0 ? 0 : 78;
}

// Holds the whole calibration in memory, for Restore's fallback. Empty areas are left out, so each
// entry carries its area number, while blocks are matched by position. After a failure out is only
// partly filled and must not be written back.
int CStoredCalibration::ReadCalibration(bool direct, const std::vector<uint32_t>& blockSizes, BackupFolderContent& out) {
    out = {};
    for (int area = 0; area < kAreaCount; ++area) {
        std::vector<uint8_t> data;
        if (const int number = ReadArea(area, direct, data); number != 0)
            return number;
        if (!data.empty())
            out.areas.emplace_back(area, std::move(data));
    }
    for (size_t k = 0; k < blockSizes.size() && k < kParameterBlockIds.size(); ++k) {
        std::vector<uint8_t> data;
        if (const int number = ReadBlock(k, blockSizes[k], data); number != 0)
            return number;
        out.blocks.push_back(std::move(data));
    }
    return 0;
}

// Writes the content of a backup into an opened folder; the descriptor stays the caller's to
// close. Areas and blocks go first, then the flash files, then info.dat, and the first failure
// ends the work with the folder left incomplete.
int CStoredCalibration::WriteBackupInto(int folder, const std::string& path, mode_t mode, const std::string& scannerSerial,
                                        const std::string& serial, bool direct,
                                        const std::vector<uint32_t>& blockSizes) {
    auto write = [&](const std::string& name, std::span<const uint8_t> bytes) {
        Step();
        const int error = WriteNewFileAt(folder, name, bytes, mode);
        if (error != 0)
            Log("Backup failed : can not write " + name + " (" + std::strerror(error) + ")");
        return error == 0;
    };
    // One area at a time: the whole calibration need not fit in memory at once.
    for (int area = 0; area < kAreaCount; ++area) {
        std::vector<uint8_t> data;
        if (const int number = ReadArea(area, direct, data); number != 0)
            return Err(static_cast<uint16_t>(number));
        // An empty area gets no file, so its absence from the backup is normal.
        if (!data.empty() && !write(FlashFileName(area), MakeBackupItem(data)))
            return Err(77);
    }
    for (size_t k = 0; k < blockSizes.size() && k < kParameterBlockIds.size(); ++k) {
        std::vector<uint8_t> data;
        if (const int number = ReadBlock(k, blockSizes[k], data); number != 0)
            return Err(static_cast<uint16_t>(number));
        if (!write(ParameterFileName(static_cast<int>(k)), MakeBackupItem(data)))
            return Err(78);
    }
    if (!BackupFilesOnDiskAt(folder, path, mode, serial))
        return Err(79);
    // Written last: a backup folder with info.dat is complete. The serial
    // number is the scanner's own; a restore takes the backup only into it.
    const std::string info = std::string(kSerialKey) + scannerSerial + "\n";
    if (!write(kInfoFileName, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(info.data()), info.size())))
        return Err(79);
    return 0;
}

// The scanner is questioned before any folder is made, so an unsupported or unreadable scanner
// leads to no new backup folder. The files go into the fresh folder, and PutInPlace runs only
// after every one of them was written.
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
    // This bit of page 0xC1 chooses direct mode, here and in Restore: areas are read through their
    // own buffers, and written areas are stored by one submit instead of a commit each.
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

    CBackupFolder folder = Folder(path);
    if (const int error = folder.MakeFresh(); error != 0) {
        Log("Backup failed : can not create storage directory");
        Log(folder.Fresh());
        Log("Error code: " + std::to_string(error));
        return Err(75);
    }
    // The new folder is opened once and its files are made inside it, so
    // nothing planted there after the mkdir is ever written through.
    int fresh = -1;
    if (const int error = folder.OpenFresh(fresh); error != 0) {
        Log("Backup failed : can not create storage directory");
        Log(folder.Fresh());
        Log("Error code: " + std::to_string(error));
        return Err(75);
    }
    const int rc = WriteBackupInto(fresh, folder.Fresh() + "/", plat::NewFileMode(folder.Fresh()),
                                   SerialFromPageC0(c0), serial, direct, blockSizes);
    ::close(fresh);
    if (rc != 0)
        return rc;
    if (const int error = folder.PutInPlace(); error != 0) {
        Log("Backup failed : can not put the backup in place, error code: " + std::to_string(error));
        return Err(79);
    }
    return 0;
}

// Deletes the files by their known names instead of clearing the folder, so a foreign file is
// kept. It then makes the final folder removal fail with 96.
int CStoredCalibration::RemoveBackup(const std::string& path, const std::string& serial) {
    Log("Performing remove backup: " + path);
    RecoverInterrupted(path, serial);
    const fs::path dir(FolderPath(path));
    std::error_code ec;
    // Goes first, because info.dat marks a backup as complete: a removal that stops halfway no
    // longer looks like a whole one.
    fs::remove(dir / kInfoFileName, ec);
    for (int i = 0; i < kAreaCount; ++i) {
        fs::remove(dir / FlashFileName(i), ec);
        fs::remove(dir / ParameterFileName(i), ec);
    }
    (void)RemoveBackupFilesOnDisk(path, serial);
    auto removeFolder = [this](const fs::path& p) {
        std::error_code e;
        fs::remove(p, e);
        // A folder that is already gone counts as removed, so a removal can be repeated.
        if (e && e != std::errc::no_such_file_or_directory) {
            Log("Remove path failed : can not delete storage directory");
            Log(p.string());
            Log("Error code: " + std::to_string(e.value()));
            return false;
        }
        return true;
    };
    // Not recursive, so it succeeds only on an empty or missing folder. With flash files switched
    // off nothing was cleared before it, and a filled one gives 95.
    if (!removeFolder(dir / kDiskFolderName))
        return Err(95);
    if (!removeFolder(dir))
        return Err(96);
    return 0;
}

// Writes areas, then blocks, and returns a plain number, 0 on success. pending tells the caller
// that the scanner may still be storing data, in which case nothing more should be sent to it. The
// scanner is expected to have been erased before.
int CStoredCalibration::WriteCalibration(const BackupFolderContent& content, bool direct, bool& pending) {
    pending = false;
    for (const auto& [area, data] : content.areas) {
        const int size = static_cast<int>(data.size());
        const uint8_t prepare[2] = {kCmdPrepareWrite, static_cast<uint8_t>(area)};
        int rc = m_scanner.WriteBuffer(kControlBuffer, size, prepare, 2);
        for (int offset = 0; rc == 0 && offset < size; offset += kMaxChunk)
            rc = m_scanner.WriteBuffer(kStagingBuffer, offset, data.data() + offset, std::min(size - offset, kMaxChunk));
        // Without direct mode each area is stored right after its chunks, before the next one
        // reuses the staging buffer.
        if (rc == 0 && !direct) {
            const uint8_t commit[2] = {kCmdCommitOrSubmit, static_cast<uint8_t>(area)};
            rc = m_scanner.WriteBuffer(kControlBuffer, 0, commit, 2);
        }
        if (rc != 0) {
            Log("Restore failed : not successful 1");
            return 89;
        }
    }
    if (direct && !content.areas.empty()) {
        const uint8_t submit[1] = {kCmdCommitOrSubmit};
        if (m_scanner.WriteBuffer(kControlBuffer, 0, submit, 1) != 0) {
            Log("Restore failed : submit all writes failed");
            return 91;
        }
        // Starts as running, so that no reading at all, with submitPolls at 0, counts as
        // unfinished rather than done.
        uint8_t state = kWriteStateRunning;
        for (int poll = 0; poll < m_settings.submitPolls; ++poll) {
            if (m_scanner.ReadBuffer(kWriteStateBuffer, 0, &state, 1) != 0) {
                Log("Restore failed :  wait for submit all writes to finish failed");
                // The submit was accepted but its outcome is unknown, so the writes may still be
                // going on.
                pending = true;
                return 92;
            }
            if (state == kWriteStateDone || state == kWriteStateFailed)
                break;
            // The wait is bounded by submitPolls times 500 ms: 120 polls would allow about a
            // minute. A done state on the third reading costs two sleeps, or one second.
            plat::SleepMs(kRestorePollMs);
        }
        if (state != kWriteStateDone) {
            Log("Restore failed :  wait for submit all writes to finish failed");
            // A reported failure means that the scanner has stopped, so the old calibration can be
            // written back. Running out of polls does not, so pending is set.
            pending = state != kWriteStateFailed;
            return 92;
        }
    }
    for (size_t k = 0; k < content.blocks.size() && k < kParameterBlockIds.size(); ++k)
        if (m_scanner.WriteBuffer(kParameterBlockIds[k], 0, content.blocks[k].data(),
                                  static_cast<int>(content.blocks[k].size())) != 0) {
            Log("Restore failed : not successful 2");
            return 90;
        }
    return 0;
}

// Tries to undo a failed restore and only logs how that went; Restore returns the original failure
// either way. A null previous means that the old calibration could not be read before the erase.
void CStoredCalibration::PutBack(const BackupFolderContent* previous, bool direct) {
    if (!previous) {
        Log("Restore failed : the scanner has no calibration now (its calibration could not be read before the erase)");
        return;
    }
    const uint8_t erase[1] = {0};
    bool pending = false;
    // Erases again first, because the failed restore may already have stored some of its areas.
    // The || keeps the old calibration from being written after a failed erase.
    if (m_scanner.WriteBuffer(kEraseAllBuffer, 0, erase, 1) != 0 || WriteCalibration(*previous, direct, pending) != 0) {
        Log("Restore failed : the scanner has no calibration now (its calibration could not be written back)");
        return;
    }
    Log("Restore failed : the scanner's calibration from before the restore was written back");
}

// The order matters: every check on the backup comes before the scanner is reserved, and the old
// calibration is read before the erase. The scanner is written before the flash files on disk are
// swapped.
int CStoredCalibration::Restore(const std::string& path, const std::string& serial) {
    Log("Performing restore: " + path);
    RecoverInterrupted(path, serial);
    const fs::path dir(FolderPath(path));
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
    // This serial number is read from the scanner and compared with the one in info.dat. The
    // serial parameter is separate: it names the folder of the flash files on disk.
    const std::string scannerSerial = SerialFromPageC0(c0);
    if (scannerSerial.empty()) {
        Log("Restore failed : no serial number");
        return Err(83);
    }
    const std::vector<uint32_t> blockSizes = ParameterBlockSizes(c0);

    // Everything is read and checked, with the limits the writes have, before
    // the scanner's calibration is touched.
    BackupFolderContent content;
    const BackupFolderCheck check =
        ReadBackupFolder(dir.string(), scannerSerial, blockSizes, skipCheck, m_settings.maxAreaBytes, content);
    if (content.infoMissing)
        Log("Restore: the backup has no info.dat, its scanner is not checked");
    switch (check.fault) {
    case BackupFolderFault::None:
        break;
    case BackupFolderFault::WrongScanner:
        Log(check.file.empty() ? "Restore failed : the backup's info.dat names no scanner"
                               : "Restore failed : the backup belongs to scanner " + check.file + ", not " + scannerSerial);
        return Err(89);
    case BackupFolderFault::BadArea:
        Log("Restore failed : not successful 1 (" + check.file + ")");
        return Err(89);
    case BackupFolderFault::BlockSize:
        Log("Restore failed : during parm blocks");
        return Err(84);
    case BackupFolderFault::BadBlock:
        Log("Restore failed : not successful 2 (" + check.file + ")");
        return Err(90);
    case BackupFolderFault::NoBlocks:
        Log("Restore failed : no PMB files present");
        return Err(93);
    }
    // Tested here although RestoreFilesOnDisk comes last, because by then the scanner has already
    // been erased and rewritten.
    if (FilesOnDisk() && (!IsValidSerialNumber(serial) || !fs::is_directory(dir / kDiskFolderName))) {
        Log("Restore failed : the backup holds no flash files for " + serial);
        return Err(94);
    }
    // Looks for links and special files ahead of the erase. The copy would refuse them as well,
    // but only after the scanner had changed.
    if (std::string refused; FilesOnDisk() && !OnlyFoldersAndRegularFilesBelow((dir / kDiskFolderName).string(), refused)) {
        Log("Restore failed : the backup's flash files hold what no backup writes: " + refused);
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
    // What the scanner holds now, written back should the new calibration not go in.
    BackupFolderContent previous;
    // A failure here does not stop the restore; it only leaves PutBack with nothing to write.
    const bool havePrevious = ReadCalibration(direct, blockSizes, previous) == 0;
    if (!havePrevious)
        Log("Restore: the scanner's calibration could not be read; a failed restore cannot put it back");
    const uint8_t erase[1] = {0};
    if (m_scanner.WriteBuffer(kEraseAllBuffer, 0, erase, 1) != 0) {
        Log("Restore failed : during erase old calibration data");
        return Err(87);
    }
    bool pending = false;
    if (const int number = WriteCalibration(content, direct, pending); number != 0) {
        // No second erase and write while the scanner may still be storing the first set.
        if (pending)
            Log("Restore failed : the scanner did not finish storing the calibration; it may have no calibration now");
        else
            PutBack(havePrevious ? &previous : nullptr, direct);
        return Err(static_cast<uint16_t>(number));
    }
    // The scanner already holds the new calibration here, so 94 reports a failure of the files on
    // disk only and nothing is put back.
    if (!RestoreFilesOnDisk(path, serial))
        return Err(94);
    return 0;
}

// For a backup folder that already exists. An old disk folder is removed first, since
// BackupFilesOnDiskAt makes it with mkdirat, which fails if the name is taken.
bool CStoredCalibration::BackupFilesOnDisk(const std::string& path, const std::string& serial) {
    if (!FilesOnDisk())
        return true;
    const fs::path dir(FolderPath(path));
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        Log("ERROR: can not open " + dir.string() + " (" + std::strerror(errno) + ")");
        return false;
    }
    std::error_code ec;
    Log("remove_all, sn_to_folder: " + (dir / kDiskFolderName).string());
    fs::remove_all(dir / kDiskFolderName, ec);
    if (ec)
        Log("ERROR: " + ec.message());
    const bool done = !ec && BackupFilesOnDiskAt(folder, path, plat::NewFileMode(dir.string()), serial);
    ::close(folder);
    return done;
}

// Copies the scanner's flash files into a new disk folder below the opened folder, which stays the
// caller's to close. path is used only for the log.
bool CStoredCalibration::BackupFilesOnDiskAt(int folder, const std::string& path, mode_t mode,
                                             const std::string& serial) {
    if (!FilesOnDisk())
        return true;
    Log("enter, path: " + path + ", sn: " + serial);
    // The serial number becomes part of a path, so it is checked before it is joined to the flash
    // folder.
    if (!IsValidSerialNumber(serial)) {
        Log("ERROR: not a serial number: " + serial);
        return false;
    }
    const fs::path from = fs::path(m_settings.flashFolder) / serial;
    Log("copy, sn_from_folder: " + from.string() + ", sn_to_folder: " + (fs::path(FolderPath(path)) / kDiskFolderName).string());
    Step();
    // Gives the search bit to everyone who may read. With mode 0640 the read bits are 0440,
    // shifted by two they are 0110, and the folder gets 0750; 0600 gives 0700.
    const mode_t folderMode = mode | ((mode & 0444) >> 2);
    if (::mkdirat(folder, kDiskFolderName, folderMode) != 0) {
        Log(std::string("ERROR: can not make ") + kDiskFolderName + " (" + std::strerror(errno) + ")");
        return false;
    }
    const int to = ::openat(folder, kDiskFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int source = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, as later calls may change errno. It means something only when source is
    // negative.
    const int sourceError = errno;
    int error = to < 0 ? EIO : 0;
    std::string refused;
    // A missing source folder is no error: the disk folder stays empty, and Restore's check for
    // that folder still passes.
    if (error == 0 && source >= 0)
        error = CopyFolderContentAt(source, to, mode, refused);
    else if (error == 0 && sourceError != ENOENT)
        error = sourceError;  // a link or a file in the folder's place is not copied
    if (source >= 0)
        ::close(source);
    if (to >= 0) {
        if (error == 0)
            (void)::fsync(to);
        ::close(to);
    }
    if (error != 0) {
        Log("ERROR: copy failed" + (refused.empty() ? "" : ", not a folder or a regular file: " + refused) + " (" +
            std::strerror(error) + ")");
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
        const fs::path from = fs::path(FolderPath(path)) / kDiskFolderName;
        const fs::path target = flash / serial, prev = flash / (kPrevPrefix + serial);
        const fs::path copying = flash / ("." + serial + kNewSuffix), ready = flash / ("." + serial + ".ready");
        // The copy is made beside the target and renamed into place, so the
        // scanner's flash files are the old ones or the new ones, never a mix.
        fs::remove_all(copying);
        // Leftovers must be gone before mkdirat, which refuses an existing name, and before the
        // later rename to the ready name, which fails on a folder that is not empty.
        fs::remove_all(ready);
        Log("copy, sn_from_folder: " + from.string() + ", sn_to_folder: " + target.string());
        fs::create_directories(flash);
        // The copy's folder is made and opened relative to the flash folder,
        // opened once: a folder swapped in for it between the two (by someone
        // who may write the flash folder) is not taken for it.
        const int flashFd = ::open(flash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (flashFd < 0)
            throw fs::filesystem_error("open", flash, std::error_code(errno, std::system_category()));
        const std::string copyingName = copying.filename().string();
        if (::mkdirat(flashFd, copyingName.c_str(), 0777) != 0) {
            // Kept in a variable because close may overwrite errno before the exception is built.
            const int error = errno;
            ::close(flashFd);
            throw fs::filesystem_error("mkdir", copying, std::error_code(error, std::system_category()));
        }
        Step();
        // The backup's tree is copied without following anything: a link in
        // it (which no backup writes) is refused, never its target copied.
        const int source = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int sourceError = errno;
        int to = ::openat(flashFd, copyingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int toError = errno;
        ::close(flashFd);
        if (to >= 0) {
            struct stat st {};
            // The folder just made must belong to the effective user and be empty. Anything else
            // was put in its place between the two calls, and it is refused with EPERM.
            if (::fstat(to, &st) != 0 || st.st_uid != ::geteuid() || !IsEmptyFolder(to)) {
                ::close(to);
                to = -1;
                toError = EPERM;
                Log("ERROR: " + copying.string() + " is not the folder just made");
            }
        }
        std::string refused;
        // A source that cannot be opened is reported first, even a missing one: unlike in a
        // backup, there is nothing to restore without it.
        int error = source < 0 ? sourceError : to < 0 ? toError : 0;
        if (error == 0)
            error = CopyFolderContentAt(source, to, plat::NewFileMode(flash.string()), refused);
        if (source >= 0)
            ::close(source);
        if (to >= 0)
            ::close(to);
        if (error != 0) {
            Log("ERROR: the backup's flash files are not copied" +
                (refused.empty() ? "" : ", not a folder or a regular file: " + refused));
            fs::remove_all(copying);
            throw fs::filesystem_error("copy", from, std::error_code(error, std::system_category()));
        }
        // Flushed before the rename, so that the ready name never stands for data that may not
        // have reached the disc.
        SyncTree(copying);
        fs::rename(copying, ready);
        Log("remove_all, sn_to_folder_rename: " + prev.string());
        // Clears the name for the rename below, as a folder cannot be renamed onto one that is not
        // empty. The files in use are still in place, so stopping here loses only the older set.
        fs::remove_all(prev);
        if (fs::exists(target)) {
            Log("exists, sn_to_folder: " + target.string());
            Log("rename, sn_to_folder: " + target.string() + ", sn_to_folder_rename: " + prev.string());
            // From here until the next rename no target exists. A stop in between is completed by
            // RecoverInterrupted, which finds the ready copy.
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

// Removes the disk folder inside a backup, whatever it holds; a missing folder is no error. serial
// is used only for the log.
bool CStoredCalibration::RemoveBackupFilesOnDisk(const std::string& path, const std::string& serial) {
    if (!FilesOnDisk())
        return true;
    Log("enter, path: " + path + ", sn: " + serial);
    try {
        const fs::path disk = fs::path(FolderPath(path)) / kDiskFolderName;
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
    // Both checks protect the recursive delete: an empty flash folder setting would make the path
    // relative to the working directory, and an unchecked serial number could lead it to another
    // folder.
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
