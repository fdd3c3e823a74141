// The files of a calibration backup folder (the calibration interface writes
// and reads the same layout): flash_NN.dat and parm_NN.dat hold a 4-byte
// big-endian size and exactly that many bytes; info.dat holds the line
// "Serial=<serial number>". Everything read here is bounded and checked
// before it is used. A backup folder may sit where others can plant entries,
// so its files are opened without following links and without waiting, and
// anything but a regular file is refused.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qln::lowlevel::sf {

inline constexpr char kInfoFileName[] = "info.dat";
inline constexpr char kSerialKey[] = "Serial=";
inline constexpr char kDiskFolderName[] = "disk";
// The working calibration values a calibration's backup holds beside the areas.
inline constexpr char kWorkingFileName[] = "working.dat";

// Largest area or parameter block that can go back into a scanner: the
// command that prepares an area's write carries the area's size in the 24-bit
// buffer offset of WRITE BUFFER, and a block is written with a 24-bit length.
inline constexpr uint32_t kMaxRestorableSize = 0xFFFFFF;

// NoSize: not even the 4 size bytes; Short: fewer or more bytes than stated;
// Unreadable: no regular file (a folder, a link, a FIFO, a device) or a read error.
enum class BackupItemStatus { Missing, Ok, NoSize, Short, ZeroSize, TooLarge, Unreadable };

struct BackupItem {
    BackupItemStatus status = BackupItemStatus::Missing;
    uint32_t size = 0;
    std::vector<uint8_t> data;
};

// A whole item file: size, then exactly that many bytes (no more, no less);
// a stated size above maxSize is refused before anything is allocated.
BackupItem ParseBackupItem(std::span<const uint8_t> file, uint32_t maxSize);
// Reads and parses one file (Missing when it does not exist).
BackupItem ReadBackupItem(const std::string& path, uint32_t maxSize);
std::vector<uint8_t> MakeBackupItem(std::span<const uint8_t> data);

std::string FlashFileName(int area);      // "flash_NN.dat"
std::string ParameterFileName(int block);  // "parm_NN.dat"

// The serial number that the first line of info.dat names ("Serial=<serial>");
// empty when the first line is no such line or names nothing.
std::string ParseInfoSerial(std::string_view text);

// Missing: no info.dat (backups made before it existed); Named: it names a
// serial number; Unnamed: it exists but names none; Unreadable: it is no
// regular file or cannot be read.
enum class BackupInfoStatus { Missing, Named, Unnamed, Unreadable };
struct BackupInfo {
    BackupInfoStatus status = BackupInfoStatus::Missing;
    std::string serial;
};
BackupInfo ReadBackupInfo(const std::string& folder);

// What a restore takes from a backup folder, all of it read and checked
// before anything in the scanner is touched.
struct BackupFolderContent {
    std::vector<std::pair<int, std::vector<uint8_t>>> areas;  // area number, data
    std::vector<std::vector<uint8_t>> blocks;                 // parameter blocks in order
    bool infoMissing = false;
};
enum class BackupFolderFault {
    None,
    WrongScanner,  // info.dat names another scanner, none, or cannot be read
    BadArea,       // a flash_NN.dat that is not a whole item
    BlockSize,     // a parameter block of another size than the scanner's
    BadBlock,      // a parm_NN.dat that is not a whole item
    NoBlocks,      // no parameter block at all
};
struct BackupFolderCheck {
    BackupFolderFault fault = BackupFolderFault::None;
    std::string file;  // the file at fault, or the serial number info.dat names
};
// `blockSizes`: the scanner's parameter block sizes (the list ends at the
// first 0); `maxSize`: the largest area or block taken (at most
// kMaxRestorableSize is used).
BackupFolderCheck ReadBackupFolder(const std::string& folder, const std::string& scannerSerial,
                                   const std::vector<uint32_t>& blockSizes, bool skipBlockSizeCheck,
                                   uint32_t maxSize, BackupFolderContent& out);

// A backup folder and its companions. The new backup is built whole in
// "<folder>.new" before anything of the old one is removed. A folder that
// holds only a backup is then swapped by renames ("<folder>.old" for the old
// one); a folder that also holds files of others (or is a link the caller
// named) gets the new backup in place through a journal of folder names:
// "<folder>.new" becomes "<folder>.put" (the new backup is complete: finish
// forward), the old backup's entries are removed, ".put" becomes ".move",
// its entries are moved in one by one, and ".move" is removed. Every step
// can be repeated, so `Recover` finishes a killed swap, and the folder always
// holds the old backup or the new one. The companions are never followed
// when they are links, and only the names a backup writes are touched.
class CBackupFolder {
public:
    using LogFn = std::function<void(const std::string&)>;
    using StepFn = std::function<void()>;

    // `path`: the backup folder (trailing separators are fine). `step` is
    // called before every rename and removal (tests end the process there).
    explicit CBackupFolder(const std::string& path, LogFn log = {}, StepFn step = {});

    const std::string& Path() const { return m_base; }
    std::string Fresh() const;  // "<folder>.new"

    // Finishes what a killed backup left half done; every operation on the
    // folder runs it first.
    void Recover();
    // Clears a leftover "<folder>.new" and makes it anew, empty; 0 or errno.
    int MakeFresh();
    // Opens the folder MakeFresh made, once, for the new backup's files to be
    // made relative to it: a link in its place is not followed, and a folder
    // that is not ours or not empty (swapped in after the mkdir) is refused
    // (EPERM, ENOTEMPTY). 0 and the descriptor in `fd`, or errno.
    int OpenFresh(int& fd) const;
    // Puts the complete new backup of Fresh() in the folder's place; 0 or errno.
    int PutInPlace();
    // Removes the backup's own entries of `folder`, then the folder when
    // `removeFolder` (it stays when other files are left); 0 or errno. A
    // link in the folder's place is refused unless `followLink`.
    int RemoveOwnFiles(const std::string& folder, bool removeFolder, bool followLink) const;

private:
    int FinishInPlaceSwap() const;
    void Step() const;
    void Log(const std::string& text) const;

    std::string m_base;
    LogFn m_log;
    StepFn m_step;
};

// Makes the file `name` in the opened folder `folder` with `data`, flushed
// to the disc: a new file only (an entry of any kind already there, a link
// included, is refused with EEXIST and left alone). 0 or errno.
int WriteNewFileAt(int folder, const std::string& name, std::span<const uint8_t> data, mode_t mode);

// Copies what the opened folder `from` holds into the opened folder `to`,
// recursively: folders and regular files only, each made new (see
// WriteNewFileAt) with `fileMode` (folders with the execute bits added).
// A link is never followed and, like any other kind of entry, refused
// (ELOOP for a link, EINVAL for a special file); `refused` then names the
// entry. Stops at the first failure; 0 or errno.
int CopyFolderContentAt(int from, int to, mode_t fileMode, std::string& refused);
// Whether everything below `folder` is a folder or a regular file (the
// folder itself no link); else false and `refused` names the first other entry.
bool OnlyFoldersAndRegularFilesBelow(const std::string& folder, std::string& refused);

// A backup folder's path without trailing separators.
std::string FolderPath(const std::string& path);
// Flushes a folder's entries to the disc.
void SyncFolder(const std::string& folder);

}  // namespace qln::lowlevel::sf
