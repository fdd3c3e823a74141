// The files of a calibration backup as Calport reads them back: an item file
// (4-byte big-endian size, then exactly that many bytes) and info.dat (the
// "Serial=" line). The layout is the scanner library's backup folder; the
// reading is its code, with Calport's outcomes.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calport::detail {

struct Item {
    uint32_t size = 0;
    std::vector<uint8_t> data;
};

enum class ReadOutcome { Missing, Done, NoSize, ZeroSize, BadData };

// Largest item a file may state: the largest a restore can write (an area's
// size travels in the 24-bit offset of the command that prepares its write).
inline constexpr uint32_t kMaxItemSize = 0xFFFFFF;

ReadOutcome ParseItem(std::span<const uint8_t> file, Item& item);
// Reads at most the largest item's file and parses it; Missing when it cannot be opened.
ReadOutcome ReadItem(const std::string& path, Item& item);

inline constexpr char kSerialKey[] = "Serial=";
// The serial number named by the first line of info.dat; empty when it names none.
std::string ParseInfoSerial(std::string_view text);
// The serial number of the folder's info.dat; nullopt when there is none,
// empty when it names none or is no regular file (a FIFO never blocks it).
std::optional<std::string> ReadInfoSerialOfFolder(const std::string& folder);

}  // namespace calport::detail
