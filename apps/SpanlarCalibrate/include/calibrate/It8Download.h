// The reading of a downloaded IT8 reference file: the server's answer becomes
// the file only when it is one (its first non-empty line begins with "IT8"),
// and the destination is replaced only when the whole answer passed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qln::calibrate {

// Answers larger than this are no reference file.
inline constexpr std::size_t kMaxIt8DownloadBytes = 4u << 20;
// A line of this many characters or more fills the reading buffer and is
// kept as its first two characters.
inline constexpr std::size_t kIt8LineBuffer = 1999;

// The file's text from the answer: lines cut at a zero byte, a line that
// fills the buffer cut to its first two characters, empty lines dropped, each
// line ended by "\n"; nothing when the answer is too large or its first
// non-empty line does not begin with "IT8".
std::optional<std::string> It8ReferenceText(std::string_view body);

// Writes the file of a passing answer over `destination` through a temporary
// file beside it; false (the destination as it was) otherwise.
bool WriteIt8Reference(std::string_view body, const std::filesystem::path& destination);

}  // namespace qln::calibrate
