/*
 * Reads and writes the files of a calibration backup folder and swaps a newly built backup for the
 * old one in steps that can be finished after a kill. An item file is a 4-byte big-endian size and
 * the data; ReadBackupFolder checks these files and the serial number while collecting the
 * content. A new backup passes through MakeFresh, OpenFresh, the writing of its files and
 * PutInPlace. The names of the sibling folders are the sole record of how far a swap came; Recover
 * reads them, so it belongs before MakeFresh. Functions ending in At work relative to opened
 * folders, so exchanging the folder's path does not redirect them.
 */
#include "specialflash/backup_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/regular_file.h"
#include "specialflash/sf_format.h"

namespace qln::lowlevel::sf {

namespace fs = std::filesystem;

namespace {

// Appended to the backup folder's path, so these folders lie beside it and a rename between them
// stays in one parent folder. ".new" is the backup being built, ".old" the previous one set aside
// during a swap of whole folders. Recover looks for these names after a kill: renaming a suffix
// strands swaps interrupted under the former name.
constexpr char kNewSuffix[] = ".new";
constexpr char kOldSuffix[] = ".old";
// ".put" is a complete new backup whose predecessor's entries may still lie in the target folder.
constexpr char kPutSuffix[] = ".put";
// ".move" says that the predecessor's entries are gone and the new ones are on their way; nothing
// may be deleted from the target any more.
constexpr char kMoveSuffix[] = ".move";

// An entry of any kind, a link included (not followed).
bool IsPresent(const fs::path& p) {
    // A dangling link counts as present, since lstat looks at the link itself; an lstat that fails
    // for whatever reason counts as absent.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// A folder itself, not a link to one.
bool IsRealFolder(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tells whether the path is a regular file itself; a link to one does not count.
bool IsRegularAt(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names a backup writes into its folder; nothing else there is touched.
const std::vector<std::string>& OwnNames() {
    // Built once, on first use: 3 fixed names and 16 pairs of flash and parameter names, 35 in
    // all. The info file stands first, so a removal takes it before the data files; a ".new" whose
    // removal was cut short has then lost the file by which Recover knows a complete backup.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{kInfoFileName, kDiskFolderName, kWorkingFileName};
        for (int i = 0; i < kAreaCount; ++i) {
            n.push_back(FlashFileName(i));
            n.push_back(ParameterFileName(i));
        }
        return n;
    }();
    return names;
}

// An entry under one of the backup's names that the backup could have made:
// a regular file or a link for the item files and info.dat, anything for the
// "disk" tree. A folder named like an item file is someone else's.
bool IsOwnKind(const std::string& name, mode_t mode) {
    return name == kDiskFolderName || S_ISREG(mode) || S_ISLNK(mode);
}

// Needs both a name from the list and a fitting kind: a folder called "flash_00.dat" is not ours,
// nor is a regular file under a name outside the list.
bool IsOwnEntry(const std::string& name, mode_t mode) {
    const auto& names = OwnNames();
    return std::find(names.begin(), names.end(), name) != names.end() && IsOwnKind(name, mode);
}

// Decides in PutInPlace whether the folder may be renamed as a whole, which would carry the files
// of others along into ".old". An empty folder passes; one that cannot be listed to its end does
// not. The content of "disk" is not looked into.
bool OnlyOwnEntriesOf(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !IsOwnEntry(it->path().filename().string(), st.st_mode))
            return false;
    }
    return !ec;
}

// True when nothing under the backup's names in the opened folder is of a
// kind the backup does not make (which its removal would refuse).
bool OwnNamesRemovableAt(int dfd) {
    // Names that are absent, or cannot be examined, do not count against the folder.
    for (const std::string& name : OwnNames()) {
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwnKind(name, st.st_mode))
            return false;
    }
    return true;
}

// A folder opened for removals relative to it; a link in its place is
// refused (ELOOP or ENOTDIR) unless the caller named the folder itself.
int OpenFolder(const fs::path& p, bool followLink) {
    return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// Removes the entry `name` of the opened folder `dfd`, a folder with all it
// holds; links are removed themselves, never followed.
bool RemoveTreeAt(int dfd, const char* name, const CBackupFolder::StepFn& step) {
    struct stat st {};
    // An entry that is already gone is a success, so a removal that was cut short can simply be
    // run again.
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        step();
        return ::unlinkat(dfd, name, 0) == 0 || errno == ENOENT;
    }
    const int fd = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // From here the stream owns fd and closedir closes it; when fdopendir fails, fd is still ours
    // to close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // The names are collected before anything is deleted, because deleting entries while readdir
    // walks the folder leaves it open which ones it still returns.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    // The recursive call stands left of "&& ok", so it runs even after an earlier failure: as much
    // as possible is removed, and the failure is still reported.
    bool ok = true;
    for (const std::string& n : names)
        ok = RemoveTreeAt(::dirfd(dir), n.c_str(), step) && ok;
    ::closedir(dir);
    step();
    return (::unlinkat(dfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

// Removes the listed names and leaves other entries untouched. An entry of a foreign kind makes
// the result false but does not stop the loop, so the remaining names are still removed.
bool RemoveOwnEntriesAt(int dfd, const CBackupFolder::StepFn& step) {
    bool ok = true;
    for (const std::string& name : OwnNames()) {
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!IsOwnKind(name, st.st_mode))
            ok = false;  // not the backup's: left alone
        else
            ok = RemoveTreeAt(dfd, name.c_str(), step) && ok;
    }
    return ok;
}

// The bytes are widened before the shift, since a first byte of 0x80 or more shifted by 24 does
// not fit a signed int.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Reads until `length` bytes or the end of the file; -1 on a read error.
ssize_t ReadUpTo(int fd, uint8_t* data, size_t length) {
    // A read may deliver less than asked for or be interrupted by a signal; both just continue the
    // loop. A result below `length` therefore means that the file ended.
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
}  // namespace

// Splits a file image into its stated size and data; the data is filled in for status Ok alone.
// Short stands for either kind of mismatch: with a stated size of 100, both 99 and 101 data bytes
// give it. The size is kept for the faulty cases too, and ReadBackupFolder compares it with the
// scanner's block size.
BackupItem ParseBackupItem(std::span<const uint8_t> file, uint32_t maxSize) {
    BackupItem item;
    if (file.size() < 4) {
        item.status = BackupItemStatus::NoSize;
        return item;
    }
    item.size = Be32(file.data());
    if (item.size == 0)
        item.status = BackupItemStatus::ZeroSize;
    else if (item.size > maxSize)
        item.status = BackupItemStatus::TooLarge;
    else if (file.size() - 4 != item.size)
        item.status = BackupItemStatus::Short;
    else {
        item.status = BackupItemStatus::Ok;
        item.data.assign(file.begin() + 4, file.end());
    }
    return item;
}

// Reads the size first and the data afterwards, so that a damaged size is refused before memory is
// allocated for it. A missing file is kept apart from an unreadable one, because ReadBackupFolder
// tolerates the former.
BackupItem ReadBackupItem(const std::string& path, uint32_t maxSize) {
    BackupItem item;
    struct stat st {};
    int err = 0;
    const int fd = plat::OpenRegularFileForRead(path, st, err, true);
    if (fd < 0) {
        item.status = err == ENOENT ? BackupItemStatus::Missing : BackupItemStatus::Unreadable;
        return item;
    }
    uint8_t head[4];
    const ssize_t got = ReadUpTo(fd, head, 4);
    if (got < 0) {
        ::close(fd);
        item.status = BackupItemStatus::Unreadable;
        return item;
    }
    if (got < 4) {
        ::close(fd);
        item.status = BackupItemStatus::NoSize;
        return item;
    }
    const uint32_t size = Be32(head);
    // The four bytes are enough for ParseBackupItem to answer ZeroSize or TooLarge, as these tests
    // come before its length comparison.
    if (size == 0 || size > maxSize) {
        ::close(fd);
        return ParseBackupItem(std::span<const uint8_t>(head, 4), maxSize);
    }
    // Read one byte more than stated, so a longer file shows.
    std::vector<uint8_t> file(4 + static_cast<size_t>(size) + 1);
    std::copy_n(head, 4, file.begin());
    const ssize_t rest = ReadUpTo(fd, file.data() + 4, static_cast<size_t>(size) + 1);
    ::close(fd);
    if (rest < 0) {
        item.status = BackupItemStatus::Unreadable;
        return item;
    }
    // Cut to what was really read. Stated size 100 and 110 data bytes: 101 are read, the image
    // becomes 105 bytes, and 101 against 100 gives Short.
    file.resize(4 + static_cast<size_t>(rest));
    return ParseBackupItem(file, maxSize);
}

// The counterpart of ParseBackupItem. 300 bytes of data get the prefix 00 00 01 2C, from shifts by
// 24, 16, 8 and 0. Empty data yields four zero bytes, which read back as ZeroSize, not as an empty
// item. The size field limits the data to 32 bits of length.
std::vector<uint8_t> MakeBackupItem(std::span<const uint8_t> data) {
    std::vector<uint8_t> out(4 + data.size());
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int k = 0; k < 4; ++k)
        out[static_cast<size_t>(k)] = static_cast<uint8_t>(n >> (24 - 8 * k));
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

// Two digits with a leading zero: area 3 is "flash_03.dat", area 15 "flash_15.dat". OwnNames uses
// the same function, so a changed pattern also changes which files a removal recognises.
std::string FlashFileName(int area) {
    char name[32];
    std::snprintf(name, sizeof name, "flash_%02d.dat", area);
    return name;
}

// `block` is the position in the list of block sizes, not the scanner's buffer id: the first block
// is "parm_00.dat".
std::string ParameterFileName(int block) {
    char name[32];
    std::snprintf(name, sizeof name, "parm_%02d.dat", block);
    return name;
}

// Looks at the first line alone and accepts both LF and CR LF endings. The key must stand at the
// very start; without it, or with nothing behind it, the result is empty, which ReadBackupInfo
// reports as Unnamed.
std::string ParseInfoSerial(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.substr(0, sizeof kSerialKey - 1) != kSerialKey)
        return {};
    return std::string(line.substr(sizeof kSerialKey - 1));
}

BackupInfo ReadBackupInfo(const std::string& folder) {
    BackupInfo info;
    struct stat st {};
    int err = 0;
    const int fd = plat::OpenRegularFileForRead((std::filesystem::path(folder) / kInfoFileName).string(), st, err, true);
    if (fd < 0) {
        info.status = err == ENOENT ? BackupInfoStatus::Missing : BackupInfoStatus::Unreadable;
        return info;
    }
    // Content beyond these 4096 bytes is not read and is no error.
    std::string text(4096, '\0');  // a serial number line is short
    const ssize_t got = ReadUpTo(fd, reinterpret_cast<uint8_t*>(text.data()), text.size());
    ::close(fd);
    if (got < 0) {
        info.status = BackupInfoStatus::Unreadable;
        return info;
    }
    text.resize(static_cast<size_t>(got));
    info.serial = ParseInfoSerial(text);
    info.status = info.serial.empty() ? BackupInfoStatus::Unnamed : BackupInfoStatus::Named;
    return info;
}

// Stops at the first fault and names the file, or for WrongScanner the serial number found. `out`
// then keeps what was collected up to that point, so the returned fault has to be looked at before
// the content is used.
BackupFolderCheck ReadBackupFolder(const std::string& folder, const std::string& scannerSerial,
                                   const std::vector<uint32_t>& blockSizes, bool skipBlockSizeCheck,
                                   uint32_t maxSize, BackupFolderContent& out) {
    out = {};
    const std::filesystem::path dir(folder);
    // A caller can lower the limit but not raise it above what a restore is able to write back.
    maxSize = std::min(maxSize, kMaxRestorableSize);
    const BackupInfo info = ReadBackupInfo(folder);
    out.infoMissing = info.status == BackupInfoStatus::Missing;
    // A folder without an info file passes, with infoMissing left for the caller to judge. An info
    // file that is unreadable or names no scanner is refused like one naming another scanner.
    if (!out.infoMissing && (info.status != BackupInfoStatus::Named || info.serial != scannerSerial))
        return {BackupFolderFault::WrongScanner, info.serial};
    for (int area = 0; area < kAreaCount; ++area) {
        BackupItem item = ReadBackupItem((dir / FlashFileName(area)).string(), maxSize);
        // A missing area is no fault; it is left out of the list, and the area number stored with
        // each entry keeps the others identifiable.
        if (item.status == BackupItemStatus::Missing)
            continue;
        if (item.status != BackupItemStatus::Ok)
            return {BackupFolderFault::BadArea, FlashFileName(area)};
        out.areas.emplace_back(area, std::move(item.data));
    }
    // Blocks have no number of their own in the result, their position is their identity. The
    // first missing file therefore ends the list instead of leaving a gap, and a size of 0 from
    // the scanner ends it too.
    for (size_t k = 0; k < blockSizes.size() && blockSizes[k] != 0; ++k) {
        const std::string name = ParameterFileName(static_cast<int>(k));
        BackupItem item = ReadBackupItem((dir / name).string(), maxSize);
        if (item.status == BackupItemStatus::Missing)
            break;
        // With a block of 512 bytes in the scanner, a file stating 256 is a BlockSize fault. A
        // size of 0 without status ZeroSize means that no size could be read; this falls through
        // to BadBlock below.
        if (!skipBlockSizeCheck &&
            (item.status == BackupItemStatus::ZeroSize || (item.size != blockSizes[k] && item.size != 0)))
            return {BackupFolderFault::BlockSize, name};
        if (item.status != BackupItemStatus::Ok)
            return {BackupFolderFault::BadBlock, name};
        out.blocks.push_back(std::move(item.data));
    }
    // At least one parameter block is required, even when areas were found.
    if (out.blocks.empty())
        return {BackupFolderFault::NoBlocks, {}};
    return {};
}

CBackupFolder::CBackupFolder(const std::string& path, LogFn log, StepFn step)
    : m_base(FolderPath(path)), m_log(std::move(log)), m_step(std::move(step)) {}

std::string CBackupFolder::Fresh() const { return m_base + kNewSuffix; }

void CBackupFolder::Step() const {
    if (m_step)
        m_step();
}

void CBackupFolder::Log(const std::string& text) const {
    if (m_log)
        m_log(text);
}

// A folder that does not exist counts as removed. Entries under other names stay, and with
// `removeFolder` they make the final rmdir fail, so the result is then an error and the folder
// remains.
int CBackupFolder::RemoveOwnFiles(const std::string& folder, bool removeFolder, bool followLink) const {
    const int dfd = OpenFolder(folder, followLink);
    if (dfd < 0) {
        // Saved first, as building the text and logging it may change errno.
        const int error = errno;
        if (error == ENOENT)
            return 0;
        Log("Left alone: " + folder + " is no folder of a backup (" + std::strerror(error) + ")");
        return error;
    }
    const StepFn step = [this] { Step(); };
    const bool removed = RemoveOwnEntriesAt(dfd, step);
    ::close(dfd);
    if (!removed)
        return EIO;
    if (!removeFolder)
        return 0;
    Step();
    // rmdir never follows a link: a folder swapped for one in the meantime stays.
    return ::rmdir(folder.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

// Can be entered again after a kill at any step: ".put" repeats the deletion of the old entries,
// ".move" alone continues with the moving, and neither means that nothing is left to do.
int CBackupFolder::FinishInPlaceSwap() const {
    const fs::path folder(m_base), put(m_base + kPutSuffix), move(m_base + kMoveSuffix);
    const StepFn step = [this] { Step(); };
    if (IsRealFolder(put)) {
        // The new backup is complete in ".put": the old one's entries go first.
        const int dfd = OpenFolder(folder, true);
        if (dfd < 0)
            return errno;
        const bool removed = RemoveOwnEntriesAt(dfd, step);
        ::close(dfd);
        if (!removed)
            return EIO;
        Step();
        // This rename separates deleting from moving. If entries were moved straight out of
        // ".put", a second run would begin by deleting the new files already moved into the
        // folder.
        if (::rename(put.c_str(), move.c_str()) != 0)
            return errno;
    }
    if (!IsRealFolder(move))
        return 0;
    const int from = OpenFolder(move, false);
    if (from < 0)
        return errno;
    const int to = OpenFolder(folder, true);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    int error = 0;
    // A name absent from ".move" was either moved by an earlier run or is not part of this backup;
    // both are skipped.
    for (const std::string& name : OwnNames()) {
        struct stat st {};
        if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Step();
        if (::renameat(from, name.c_str(), to, name.c_str()) != 0) {
            error = errno;
            break;
        }
    }
    ::close(from);
    ::close(to);
    if (error != 0)
        return error;
    Step();
    // rmdir takes an empty folder only, so an entry outside the list of names is not lost: it
    // keeps ".move" in place and gives an error.
    return ::rmdir(move.c_str()) == 0 ? 0 : errno;
}

// The order matters: first a swap inside the folder, then a swap of whole folders, and the
// clearing of leftovers last, when it is settled which backup is in place.
void CBackupFolder::Recover() {
    const fs::path folder(m_base), fresh(m_base + kNewSuffix), old(m_base + kOldSuffix);
    if (IsRealFolder(m_base + kPutSuffix) || IsRealFolder(m_base + kMoveSuffix)) {
        const int error = FinishInPlaceSwap();
        Log("Finished an interrupted backup in place: " + std::string(error == 0 ? "done" : std::strerror(error)));
    }
    if (!IsPresent(folder) && IsRealFolder(old)) {
        // Killed between the two renames of a backup swap.
        const bool freshComplete = IsRealFolder(fresh) && IsRegularAt(fresh / kInfoFileName);
        Step();
        std::error_code ec;
        fs::rename(freshComplete ? fresh : old, folder, ec);
        Log(std::string("Finished an interrupted backup: ") + (freshComplete ? "new" : "old") + " backup in place");
    }
    // Leftovers are removed only while the folder itself exists. Should the rename above have
    // failed, ".new" and ".old" both stay, as one of them may be the last copy.
    if (IsPresent(fresh) && IsPresent(folder))
        RemoveOwnFiles(fresh.string(), true, false);
    if (IsPresent(old) && IsPresent(folder))
        RemoveOwnFiles(old.string(), true, false);
    SyncFolder(folder.parent_path().string());
}

// Clears a left-over ".new" and makes an empty one, creating missing parent folders. A leftover
// holding entries that are not the backup's cannot be removed, and its error ends the attempt.
int CBackupFolder::MakeFresh() {
    const std::string fresh = Fresh();
    if (IsPresent(fresh))
        if (const int error = RemoveOwnFiles(fresh, true, false); error != 0)
            return error;
    std::error_code ec;
    fs::create_directories(fs::path(fresh).parent_path(), ec);
    if (ec)
        return ec.value();
    // mkdir, not create_directories: whatever was planted there meanwhile is
    // not taken for the new backup's folder.
    return ::mkdir(fresh.c_str(), 0777) == 0 ? 0 : errno;
}

// Hands out a descriptor that the caller must close; on failure `fd` is -1. Owner and emptiness
// are checked on the opened folder, not by its path, so the answer holds for the very folder that
// files are then written into.
int CBackupFolder::OpenFresh(int& fd) const {
    fd = -1;
    const int dfd = OpenFolder(Fresh(), false);
    if (dfd < 0)
        return errno;
    struct stat st {};
    int error = ::fstat(dfd, &st) != 0 ? errno : 0;
    if (error == 0 && st.st_uid != ::geteuid())
        error = EPERM;
    if (error == 0) {
        // closedir closes the descriptor its stream was made from; the duplicate keeps dfd open
        // for the caller.
        const int probe = ::dup(dfd);
        DIR* dir = probe >= 0 ? ::fdopendir(probe) : nullptr;
        if (!dir) {
            error = errno;
            if (probe >= 0)
                ::close(probe);
        } else {
            while (const dirent* e = ::readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                    error = ENOTEMPTY;
                    break;
                }
            ::closedir(dir);
        }
    }
    if (error != 0) {
        ::close(dfd);
        Log("Backup failed : " + Fresh() + " is not the folder just made (" + std::strerror(error) + ")");
        return error;
    }
    fd = dfd;
    return 0;
}

// Chooses among three ways: a plain rename when no folder exists, two renames when it holds
// nothing but backup entries, and a swap inside the folder otherwise. The result is 0 or the error
// of the step that failed.
int CBackupFolder::PutInPlace() {
    const std::string fresh = Fresh();
    if (!IsRealFolder(fresh)) {
        // Swapped for a link or a file since it was made: not put anywhere.
        Log("Backup failed : " + fresh + " is no longer the folder the backup was written into");
        return ENOTDIR;
    }
    // The new folder's entries are flushed before a rename makes it the backup.
    SyncFolder(fresh);
    const fs::path folder(m_base);
    std::error_code ec;
    if (!IsPresent(folder)) {
        Step();
        fs::rename(fresh, folder, ec);
    } else if (IsRealFolder(folder) && OnlyOwnEntriesOf(folder)) {
        Step();
        // Between this rename and the next no folder stands under the backup's name. Recover
        // recognises that state by ".old" without a folder.
        fs::rename(folder, m_base + kOldSuffix, ec);
        if (!ec) {
            Step();
            fs::rename(fresh, folder, ec);
        }
        // The result is not used: the new backup already stands, and an ".old" that remains is
        // tried again by the next Recover.
        if (!ec)
            RemoveOwnFiles(m_base + kOldSuffix, true, false);
    } else {
        // The folder holds files of others (or is a link the caller named):
        // the new backup replaces ours inside it, finished forward when killed.
        // What would block that is found before the swap is committed.
        const int dfd = OpenFolder(folder, true);
        if (dfd < 0)
            return errno;
        const bool removable = OwnNamesRemovableAt(dfd);
        ::close(dfd);
        if (!removable) {
            Log("Backup failed : " + m_base + " holds an entry of another kind under a backup file's name");
            return EEXIST;
        }
        Step();
        // The swap is committed here. A kill before this leaves the old backup whole and a ".new"
        // that Recover clears away; after it Recover carries the new backup through.
        fs::rename(fresh, m_base + kPutSuffix, ec);
        if (!ec)
            if (const int error = FinishInPlaceSwap(); error != 0)
                ec = std::error_code(error, std::system_category());
    }
    SyncFolder(folder.parent_path().string());
    return ec ? ec.value() : 0;
}

// O_EXCL makes an existing entry of this name an error, so nothing is overwritten. The file is
// flushed before success is reported, and after any failure it is deleted, so no partly written
// file stays behind under a valid name.
int WriteNewFileAt(int folder, const std::string& name, std::span<const uint8_t> data, mode_t mode) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    size_t done = 0;
    int error = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that accepts 0 bytes is turned into EIO, as repeating it could loop forever.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The umask may have taken rights the folder's kind gives.
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // An error from close counts as well, but does not replace an earlier one.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        (void)::unlinkat(folder, name.c_str(), 0);
    return error;
}

namespace {

// Reads a whole regular file of an opened folder (never through a link, never
// waiting on a special file); 0 or errno.
int ReadFileAt(int folder, const char* name, std::vector<uint8_t>& out) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the check on
    // the opened descriptor then refuses it with EINVAL.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    out.clear();
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return 0;
}

// Copies the entries one by one and stops at the first error, leaving what was copied so far in
// `to`. `prefix` is the path below the starting folder and is used for `refused` alone.
int CopyFolderContentAt(int from, int to, mode_t fileMode, const std::string& prefix, std::string& refused) {
    // The duplicate shares its read position with `from`, hence the rewind before listing; without
    // it a folder listed earlier could appear empty.
    const int probe = ::dup(from);
    DIR* dir = probe >= 0 ? ::fdopendir(probe) : nullptr;
    if (!dir) {
        const int error = errno;
        if (probe >= 0)
            ::close(probe);
        return error;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        int error = 0;
        if (S_ISREG(st.st_mode)) {
            std::vector<uint8_t> data;
            error = ReadFileAt(from, name.c_str(), data);
            if (error == 0)
                error = WriteNewFileAt(to, name, data, fileMode);
        } else if (S_ISDIR(st.st_mode)) {
            // Every read right also gives the right to enter the folder: 0644 & 0444 is 0444,
            // shifted by 2 it is 0111, together 0755. In the same way 0600 becomes 0700.
            const mode_t folderMode = fileMode | ((fileMode & 0444) >> 2);
            if (::mkdirat(to, name.c_str(), folderMode) != 0)
                error = errno;
            const int sub = error == 0 ? ::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            const int made = sub >= 0 ? ::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (error == 0 && (sub < 0 || made < 0))
                error = errno;
            if (error == 0)
                error = CopyFolderContentAt(sub, made, fileMode, prefix + name + "/", refused);
            if (sub >= 0)
                ::close(sub);
            if (made >= 0)
                ::close(made);
            if (error != 0)
                return error;
            continue;
        } else {
            // Links and special files are not copied but end the whole copy, with their relative
            // path in `refused`.
            error = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        }
        if (error != 0) {
            if (error == ELOOP || error == EINVAL)
                refused = prefix + name;
            return error;
        }
    }
    return 0;
}

}  // namespace

int CopyFolderContentAt(int from, int to, mode_t fileMode, std::string& refused) {
    refused.clear();
    return CopyFolderContentAt(from, to, fileMode, "", refused);
}

// Checks a tree without changing it, the starting folder included: a link in its place is refused
// too. `refused` names the first offending entry, or the starting folder when the listing itself
// fails.
bool OnlyFoldersAndRegularFilesBelow(const std::string& folder, std::string& refused) {
    refused.clear();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        refused = folder;
        return false;
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (::lstat(it->path().c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
            refused = it->path().string();
            return false;
        }
    }
    if (ec)
        refused = folder;
    return !ec;
}

// Without this, "backup/" plus ".new" would name an entry inside the folder instead of one beside
// it. "a/b//" becomes "a/b", while a lone "/" is kept.
std::string FolderPath(const std::string& path) {
    std::string base = path;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    return base;
}

void SyncFolder(const std::string& folder) {
    // Flushing a folder makes renames and new names in it durable. This is best effort: a folder
    // that cannot be opened or flushed is passed over without a message.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

}  // namespace qln::lowlevel::sf
