// The files of a calibration backup folder (the calibration interface writes
// and reads the same layout): flash_NN.dat and parm_NN.dat hold a 4-byte
// big-endian size and exactly that many bytes; info.dat holds the line
// "Serial=<serial number>". Everything read here is bounded and checked
// before it is used.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qln::lowlevel::sf {

inline constexpr char kInfoFileName[] = "info.dat";
inline constexpr char kSerialKey[] = "Serial=";
inline constexpr char kDiskFolderName[] = "disk";

// NoSize: not even the 4 size bytes; Short: fewer or more bytes than stated.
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

// The serial number of info.dat's text; empty when no line names one.
std::string ParseInfoSerial(std::string_view text);
// nullopt when there is no info.dat.
std::optional<std::string> ReadInfoSerial(const std::string& folder);

}  // namespace qln::lowlevel::sf
