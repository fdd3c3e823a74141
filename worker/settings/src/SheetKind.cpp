/*
 * Maps a word to its sheet number by searching a fixed table, whatever the case of the word; one
 * that is not in the table gives kNoSheetWord.
 */
#include "settings/SheetKind.h"

#include <array>
#include <cctype>
#include <string>

namespace qln::worker {
namespace {

struct SheetWord {
  std::string_view word;
  SheetKind kind;
};

// Words must be lower case, since only the input is lowered. Too few rows would leave empty words
// of kind 0.
constexpr std::array<SheetWord, 20> kSheetWords{{
    {"none", 0},          {"calibration", 1},  {"calibrationrotated", 2}, {"graypatch", 3},
    {"scaling", 4},       {"color", 5},        {"livealign", 6},          {"life", 7},
    {"a2calibration", 8}, {"a2scaling", 9},    {"a2vibration", 10},       {"hop", 11},
    {"a2focus", 12},      {"a2movement", 13},  {"scalingleft", 14},       {"scalingright", 15},
    {"thinmedia", 16},    {"thickmedia", 17},  {"mediamovement", 18},     {"stalltest", 19},
}};

}  // namespace

SheetKind ParseSheetKind(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const SheetWord& entry : kSheetWords) {
    if (entry.word == lower) return entry.kind;
  }
  return kNoSheetWord;
}

}  // namespace qln::worker
