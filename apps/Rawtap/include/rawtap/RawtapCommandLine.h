// The dump program's command line: one line (the program's arguments joined
// by one blank), its switches found as case-sensitive substrings anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qln::rawtap {

// Only the first 256 characters are read for the scanner number.
inline constexpr std::size_t kNumberPrefixLength = 256;
// A longer save path is refused before anything is opened.
inline constexpr std::size_t kMaxSavePathLength = 4095;

// Exit codes a caller waiting on the program can tell apart.
inline constexpr int kExitPacked = 0;
inline constexpr int kExitNotPacked = 1;
inline constexpr int kExitBadCommandLine = 2;

struct CommandLine {
    int scannerNumber = -1;  // 0 when the line starts with no number, -1 when negative
    bool noGui = false;
    bool exportRun = false;
    bool hasSavePath = false;
    std::string savePath;    // text after "/SAVEPATH" and one more character, quotes removed
    bool savePathTooLong = false;
};

// The line the program reads: its arguments joined by one blank.
std::string JoinArguments(const std::vector<std::string>& arguments);

// Reads the line as the main dialog does.
CommandLine ReadCommandLine(std::string_view line);

// True when the first three characters are "593": the smaller dialog of the
// 593 family then gets the line from its fifth character on.
bool IsFamily593Line(std::string_view line);
std::string_view Family593Line(std::string_view line);

// "<word> <minutes>.<tens><seconds>": 75 s are "1.15".
std::string ElapsedText(std::string_view word, int seconds);

}  // namespace qln::rawtap
