// The library's built-in English string table and the sense-code table of
// ErrorTextReturn. Both are fixed data, declared once in BuiltinTexts.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace faultlex {

// String numbers the library itself uses.
inline constexpr int kStringVersionMismatch = 7833;
inline constexpr int kStringCallServiceProvider = 8174;

// A sense-code row whose text is fixed and never translated.
inline constexpr int kFixedTextNumber = -1;
// A known sense-code key whose string number is not part of our table yet; it
// reads like a key that is not in the table.
inline constexpr int kNoStringNumber = 0;

inline constexpr const char* kBasicCalibrationText = "Basic calibration is in progress";

struct StringRow {
    int number;
    const char* text;
};

struct SenseRow {
    uint16_t key;  // ASC x 256 + ASCQ, or a SCSI status value
    int number;    // string number, kFixedTextNumber or kNoStringNumber
};

// Sorted by number, numbers unique.
std::span<const StringRow> EnglishStrings();
// Sorted by key, keys unique: every key of the table, also those without a
// string number.
std::span<const SenseRow> SenseRows();

// The English text of a string number; null when the table has none.
const char* EnglishText(int number);
// The string number of a sense key: kFixedTextNumber for the fixed text,
// kStringCallServiceProvider for keys without a (known) string.
int SenseStringNumber(uint16_t key);

}  // namespace faultlex
