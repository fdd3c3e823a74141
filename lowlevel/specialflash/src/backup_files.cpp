#include "specialflash/backup_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/regular_file.h"
#include "specialflash/sf_format.h"

namespace qln::lowlevel::sf {

namespace {
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Reads until `length` bytes or the end of the file; -1 on a read error.
ssize_t ReadUpTo(int fd, uint8_t* data, size_t length) {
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
    file.resize(4 + static_cast<size_t>(rest));
    return ParseBackupItem(file, maxSize);
}

std::vector<uint8_t> MakeBackupItem(std::span<const uint8_t> data) {
    std::vector<uint8_t> out(4 + data.size());
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int k = 0; k < 4; ++k)
        out[static_cast<size_t>(k)] = static_cast<uint8_t>(n >> (24 - 8 * k));
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

std::string FlashFileName(int area) {
    char name[32];
    std::snprintf(name, sizeof name, "flash_%02d.dat", area);
    return name;
}

std::string ParameterFileName(int block) {
    char name[32];
    std::snprintf(name, sizeof name, "parm_%02d.dat", block);
    return name;
}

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

BackupFolderCheck ReadBackupFolder(const std::string& folder, const std::string& scannerSerial,
                                   const std::vector<uint32_t>& blockSizes, bool skipBlockSizeCheck,
                                   uint32_t maxSize, BackupFolderContent& out) {
    out = {};
    const std::filesystem::path dir(folder);
    maxSize = std::min(maxSize, kMaxRestorableSize);
    const BackupInfo info = ReadBackupInfo(folder);
    out.infoMissing = info.status == BackupInfoStatus::Missing;
    if (!out.infoMissing && (info.status != BackupInfoStatus::Named || info.serial != scannerSerial))
        return {BackupFolderFault::WrongScanner, info.serial};
    for (int area = 0; area < kAreaCount; ++area) {
        BackupItem item = ReadBackupItem((dir / FlashFileName(area)).string(), maxSize);
        if (item.status == BackupItemStatus::Missing)
            continue;
        if (item.status != BackupItemStatus::Ok)
            return {BackupFolderFault::BadArea, FlashFileName(area)};
        out.areas.emplace_back(area, std::move(item.data));
    }
    for (size_t k = 0; k < blockSizes.size() && blockSizes[k] != 0; ++k) {
        const std::string name = ParameterFileName(static_cast<int>(k));
        BackupItem item = ReadBackupItem((dir / name).string(), maxSize);
        if (item.status == BackupItemStatus::Missing)
            break;
        if (!skipBlockSizeCheck &&
            (item.status == BackupItemStatus::ZeroSize || (item.size != blockSizes[k] && item.size != 0)))
            return {BackupFolderFault::BlockSize, name};
        if (item.status != BackupItemStatus::Ok)
            return {BackupFolderFault::BadBlock, name};
        out.blocks.push_back(std::move(item.data));
    }
    if (out.blocks.empty())
        return {BackupFolderFault::NoBlocks, {}};
    return {};
}

}  // namespace qln::lowlevel::sf
