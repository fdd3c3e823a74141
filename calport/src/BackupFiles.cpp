/*
 * Reads backup item files and the serial number through the scanner library and turns its statuses
 * into Calport's own outcomes. Bytes in memory and files on disk pass through the same Outcome
 * mapping, with items bounded by kMaxItemSize.
 */
#include "BackupFiles.h"

#include "specialflash/backup_files.h"

namespace calport::detail {

namespace sf = qln::lowlevel::sf;

namespace {
ReadOutcome Outcome(const sf::BackupItem& read, Item& item)
{
    // The size is handed over whatever the status, but the data only on Ok: after a failure the
    // caller's Item keeps the data it had before.
    item.size = read.size;
    switch (read.status) {
    case sf::BackupItemStatus::Missing: return ReadOutcome::Missing;
    case sf::BackupItemStatus::NoSize: return ReadOutcome::NoSize;
    case sf::BackupItemStatus::ZeroSize: return ReadOutcome::ZeroSize;
    case sf::BackupItemStatus::Ok: item.data = read.data; return ReadOutcome::Done;
    default: return ReadOutcome::BadData;
    }
}
}  // namespace

ReadOutcome ParseItem(std::span<const uint8_t> file, Item& item)
{
    return Outcome(sf::ParseBackupItem(file, kMaxItemSize), item);
}

ReadOutcome ReadItem(const std::string& path, Item& item)
{
    return Outcome(sf::ReadBackupItem(path, kMaxItemSize), item);
}

std::string ParseInfoSerial(std::string_view text) { return sf::ParseInfoSerial(text); }

std::optional<std::string> ReadInfoSerialOfFolder(const std::string& folder)
{
    const sf::BackupInfo info = sf::ReadBackupInfo(folder);
    if (info.status == sf::BackupInfoStatus::Missing)
        return std::nullopt;
    return info.status == sf::BackupInfoStatus::Named ? info.serial : std::string();
}

}  // namespace calport::detail
