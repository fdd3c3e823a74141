#include "specialflash/backup_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qln::lowlevel::sf {

namespace {
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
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
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        item.status = ec ? BackupItemStatus::Unreadable : BackupItemStatus::Missing;
        return item;
    }
    std::ifstream in(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, ec) || !in) {
        item.status = BackupItemStatus::Unreadable;
        return item;
    }
    uint8_t head[4];
    if (!in.read(reinterpret_cast<char*>(head), 4)) {
        item.status = BackupItemStatus::NoSize;
        return item;
    }
    const uint32_t size = Be32(head);
    if (size == 0 || size > maxSize)
        return ParseBackupItem(std::span<const uint8_t>(head, 4), maxSize);
    // Read one byte more than stated, so a longer file shows.
    std::vector<uint8_t> file(4 + static_cast<size_t>(size) + 1);
    std::copy_n(head, 4, file.begin());
    in.read(reinterpret_cast<char*>(file.data() + 4), static_cast<std::streamsize>(size) + 1);
    if (in.bad()) {
        item.status = BackupItemStatus::Unreadable;
        return item;
    }
    file.resize(4 + static_cast<size_t>(in.gcount()));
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
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, sizeof kSerialKey - 1) == kSerialKey)
            return std::string(line.substr(sizeof kSerialKey - 1));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return {};
}

std::optional<std::string> ReadInfoSerial(const std::string& folder) {
    std::ifstream in(std::filesystem::path(folder) / kInfoFileName, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(4096, '\0');  // a serial number line is short
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseInfoSerial(text);
}

}  // namespace qln::lowlevel::sf
