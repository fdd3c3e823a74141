// The backup folder as a restore reads and checks it before anything in the
// scanner is touched: the input builds a folder (which of the backup's names
// exist, as regular files of what content, FIFOs, folders or links) and the
// scanner's parameter block sizes; the check must end (a FIFO never blocks
// it), and what it accepts must be whole and within the limits. The "disk"
// tree (entries below it too) goes through the restore's check of the flash
// files and its copy: a tree the check takes is copied whole, file for file;
// one with a link or a special file in it is refused by both.
//
// Input: flags (bit 0: skip the block size check), the two block sizes
// (2 bytes each, big-endian), then entries of name (1 byte), kind (1 byte),
// length (2 bytes big-endian) and that many content bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "specialflash/backup_files.h"
#include "specialflash/sf_format.h"

using namespace qln::lowlevel::sf;
namespace fs = std::filesystem;

namespace {

constexpr char kScannerSerial[] = "FUZZSERIAL01";
constexpr uint32_t kMaxSize = 1u << 16;

std::string NameOf(uint8_t pick) {
    const int n = pick % 38;
    if (n < 16)
        return FlashFileName(n);
    if (n < 32)
        return ParameterFileName(n - 16);
    switch (n) {
    case 32: return kInfoFileName;
    case 33: return kDiskFolderName;
    case 34: return "notes.txt";
    case 35: return std::string(kDiskFolderName) + "/a.txt";
    case 36: return std::string(kDiskFolderName) + "/sub";
    default: return std::string(kDiskFolderName) + "/sub/b.txt";
    }
}

// Regular files below a folder by their path in it; false when anything else is there.
bool PlainFiles(const fs::path& root, std::map<std::string, std::string>& files) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (fs::is_directory(st))
            continue;
        if (!fs::is_regular_file(st))
            return false;
        std::ifstream in(it->path(), std::ios::binary);
        files[fs::relative(it->path(), root).string()] =
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return !ec;
}

// The restore's check and copy of the flash files: agree, and copy whole.
void CheckDiskTree(const fs::path& folder) {
    const fs::path disk = folder / kDiskFolderName;
    struct stat st {};
    if (::lstat(disk.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::string refused;
    const bool plain = OnlyFoldersAndRegularFilesBelow(disk.string(), refused);
    static const fs::path copy = plat::testing::FuzzScratch::File("copy");
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::create_directories(copy, ec);
    const int from = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to = ::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0 || to < 0)
        __builtin_trap();
    const int error = CopyFolderContentAt(from, to, 0600, refused);
    ::close(from);
    ::close(to);
    std::map<std::string, std::string> original, copied;
    const bool originalPlain = PlainFiles(disk, original);
    if (plain != originalPlain || (error == 0) != plain)
        __builtin_trap();
    if (plain && (!PlainFiles(copy, copied) || copied != original))
        __builtin_trap();
}

void Make(const fs::path& path, uint8_t kind, const uint8_t* data, size_t size) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path.parent_path(), ec)))
        return;  // an entry below "disk" where "disk" (or "disk/sub") is no folder
    fs::remove_all(path, ec);
    switch (kind % 5) {
    case 0:
        plat::testing::FuzzScratch::WriteFile(path.string(), data, size);
        break;
    case 1:
        (void)::mkfifo(path.c_str(), 0600);
        break;
    case 2:
        fs::create_directory(path, ec);
        break;
    case 3: {
        // A link to a regular file beside the folder.
        const fs::path target = path.parent_path().parent_path() / "target.dat";
        plat::testing::FuzzScratch::WriteFile(target.string(), data, size);
        fs::create_symlink(target, path, ec);
        break;
    }
    default:
        fs::create_symlink("nowhere", path, ec);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    static const fs::path folder = plat::testing::FuzzScratch::File("backup");
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    const bool skip = (data[0] & 1) != 0;
    std::vector<uint32_t> blockSizes;
    for (int k = 0; k < 2; ++k) {
        const uint32_t s = uint32_t{data[1 + 2 * k]} << 8 | data[2 + 2 * k];
        if (s == 0)
            break;
        blockSizes.push_back(s);
    }
    size_t at = 5;
    while (size - at >= 4) {
        const uint8_t name = data[at], kind = data[at + 1];
        const size_t length = std::min<size_t>(size_t{data[at + 2]} << 8 | data[at + 3], size - at - 4);
        Make(folder / NameOf(name), kind, data + at + 4, length);
        at += 4 + length;
    }

    CheckDiskTree(folder);

    BackupFolderContent content;
    const BackupFolderCheck check = ReadBackupFolder(folder.string(), kScannerSerial, blockSizes, skip, kMaxSize, content);
    if (check.fault != BackupFolderFault::None)
        return 0;
    // Accepted: at least one block, no more blocks than the scanner has, each
    // of the scanner's size unless the check is skipped, and nothing above the limit.
    if (content.blocks.empty() || content.blocks.size() > blockSizes.size())
        __builtin_trap();
    for (size_t k = 0; k < content.blocks.size(); ++k)
        if (content.blocks[k].empty() || content.blocks[k].size() > kMaxSize ||
            (!skip && content.blocks[k].size() != blockSizes[k]))
            __builtin_trap();
    int last = -1;
    for (const auto& [area, bytes] : content.areas) {
        if (area <= last || area >= kAreaCount || bytes.empty() || bytes.size() > kMaxSize)
            __builtin_trap();
        last = area;
    }
    // An info.dat that exists names this scanner.
    const BackupInfo info = ReadBackupInfo(folder.string());
    if (!content.infoMissing && (info.status != BackupInfoStatus::Named || info.serial != kScannerSerial))
        __builtin_trap();
    return 0;
}
