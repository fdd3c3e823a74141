// The keys of a settings class written as data: each row names its key, the
// field it fills, its default, what value it accepts and what a refused value
// gives. `ReadKeys` reads the rows in order and stops at the first refused
// value; fields of the rows read before it keep their values, later ones stay
// as they were. `ReadAllKeys` reads every row whatever the refusals.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "environment/Ini.h"
#include "errors/QlnResult.h"

namespace qln::worker {

// The value a key must hold to be accepted.
enum class KeyCheck : uint8_t {
    None,         // any value (the plain read falls back to the default)
    Required,     // the strict read must succeed (a missing, empty or non-numeric value fails)
    NotNegative,  // 0 or more
    Positive,     // 1 or more for integers, above 0 for numbers
    NotMinusOne,  // anything but -1 (so also not a missing key whose default is -1)
    NotEmpty,     // a text that is not empty
};

// What a refused value gives besides the row's error.
enum class KeyReport : uint8_t {
    None,         // only the row's error
    ReadError,    // CTaskSettingsBase::ReportReadError: section and key logged, error 1084
    ValueWrong,   // "The parameter '<key>' not found or value '<text>' is wrong"
    NotFound,     // "The parameter '<key>' not found"
};

template <class Target>
struct SettingsKey {
    using Field = std::variant<int32_t Target::*, bool Target::*, double Target::*, std::string Target::*,
                               std::vector<int32_t> Target::*, uint32_t Target::*>;
    const char* key;
    Field field;
    // The default of an integer, flag or number; a text's default is `text`.
    double number = 0.0;
    const char* text = "";
    KeyCheck check = KeyCheck::None;
    int32_t error = 1084;
    KeyReport report = KeyReport::None;
    // A refused value is written to its field before the reader stops
    // (most classes keep the field as it was).
    bool keepRefused = false;
};

namespace settings_keys {

// One row read into its value; returns false when the row's check refuses it.
struct Value {
    int32_t i = 0;
    bool b = false;
    double d = 0.0;
    std::string s;
    std::vector<int32_t> list;
    uint32_t u = 0;
};
// In the order of the field types of `SettingsKey::Field`.
enum class Kind : uint8_t { Int, Bool, Double, Text, List, UInt };

bool ReadOne(const CIni& ini, const std::string& section, const char* key, Kind kind, double number,
             const char* text, KeyCheck check, Value& value);
QlnResult Refuse(const CIni& ini, const std::string& section, const char* key, KeyReport report, int32_t error);

}  // namespace settings_keys

// The strict read of a field by its type, for keys read outside a table: true
// when the value reads; otherwise the field holds what the read left there
// (unchanged for a missing or empty key).
template <class T>
bool TryReadField(const CIni& ini, const std::string& section, const char* key, T& field) {
    if constexpr (std::is_same_v<T, int32_t>) return ini.TryGetInt(section, key, field);
    else if constexpr (std::is_same_v<T, uint32_t>) return ini.TryGetUInt(section, key, field);
    else if constexpr (std::is_same_v<T, double>) return ini.TryGetDouble(section, key, field);
    else if constexpr (std::is_same_v<T, bool>) return ini.TryGetBool(section, key, field);
    else return ini.TryGetString(section, key, field);
}

// What the scanner's fields hold: a scan window's resolutions are 16-bit
// fields, its offsets and sizes 32-bit fields in 1/1200 inch; a scanner has
// at most eight cameras.
inline constexpr double kMaxWindowDpi = 65535.0;
inline constexpr double kMaxWindowInches = 2147483647.0 / 1200.0;
inline constexpr double kMaxScannerCameras = 8.0;
inline constexpr double kMaxCount = 2147483647.0;
// The same window lengths in millimetres; a scan's speed is one byte of its
// window; a calibration's black and white levels, and the gains that reach
// them, are 8-bit values (-1 keeps the calibration's own).
inline constexpr double kMaxWindowMm = kMaxWindowInches * 25.4;
inline constexpr double kMaxSpeedByte = 255.0;
inline constexpr double kMaxLevel = 255.0;

// A value that read but lies outside what its task can use or what the
// scanner's field can hold. Program files are written by the members of the
// station's group, not only by whoever runs the suite: a count, size,
// resolution or camera index outside its range is refused when the program
// is read, before anything reaches the scanner or the disc.
struct KeyRange {
    const char* key;
    double value;
    double low;
    double high;
};

// The first value outside its range (low and high included) is logged as
// "The parameter '<key>' value '<text>' is outside <low> .. <high>" and
// refused with `error`; 1084 also logs the section and key as a failed read
// does. 0 when every value lies in its range.
QlnResult CheckRanges(const CIni& ini, const std::string& section, std::initializer_list<KeyRange> ranges,
                      int32_t error = 1084);

// A list of resolutions the task scans at, every entry as read above 0: the
// first entry beyond a window's 16-bit field is logged as "The parameter
// '<key>' value '<text>' holds <entry>, outside 1 .. 65535" and refused
// with `error` (1084 as above). 0 when every entry fits.
QlnResult CheckDpiList(const CIni& ini, const std::string& section, const char* key, const std::vector<int32_t>& list,
                       int32_t error = 1084);

// A file name the suite opens below one of its own folders: not empty, not
// absolute, no ".." part, no empty part ("a//b") and no control character.
bool IsNameBelowFolder(const std::string& name);

// `name`, the value of `key`, when it is no name below a folder: logged as
// "The parameter '<key>' value '<text>' names no file below the folder" and
// refused with `error` (1084 as above); so is a name of which a part that
// exists below `folder` (when given, ending in a separator) is a symbolic
// link ("... leads through a link"). 0 for a good name or, with
// `emptyAllowed`, an empty one.
QlnResult CheckNameBelowFolder(const CIni& ini, const std::string& section, const char* key,
                               const std::string& name, const std::string& folder, bool emptyAllowed,
                               int32_t error = 1084);

template <class Target>
QlnResult ReadKeys(const CIni& ini, const std::string& section, Target& target,
                   std::span<const SettingsKey<Target>> rows) {
    using namespace settings_keys;
    for (const SettingsKey<Target>& row : rows) {
        Value value;
        const Kind kind = static_cast<Kind>(row.field.index());
        const bool accepted = ReadOne(ini, section, row.key, kind, row.number, row.text, row.check, value);
        if (accepted || row.keepRefused) {
            std::visit(
                [&](auto member) {
                    using T = std::remove_reference_t<decltype(target.*member)>;
                    if constexpr (std::is_same_v<T, int32_t>) target.*member = value.i;
                    else if constexpr (std::is_same_v<T, bool>) target.*member = value.b;
                    else if constexpr (std::is_same_v<T, double>) target.*member = value.d;
                    else if constexpr (std::is_same_v<T, std::string>) target.*member = value.s;
                    else if constexpr (std::is_same_v<T, uint32_t>) target.*member = value.u;
                    else target.*member = value.list;
                },
                row.field);
        }
        if (!accepted) return Refuse(ini, section, row.key, row.report, row.error);
    }
    return 0;
}

template <class Target, std::size_t N>
QlnResult ReadKeys(const CIni& ini, const std::string& section, Target& target,
                   const SettingsKey<Target> (&rows)[N]) {
    return ReadKeys(ini, section, target, std::span<const SettingsKey<Target>>(rows, N));
}

// For classes whose keys are all required: reads every row, also after a
// refused one, so that each refusal gets its own report; gives the first
// refusal's result, or 0.
template <class Target>
QlnResult ReadAllKeys(const CIni& ini, const std::string& section, Target& target,
                      std::span<const SettingsKey<Target>> rows) {
    QlnResult result = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QlnResult one = ReadKeys(ini, section, target, rows.subspan(i, 1));
        if (result == 0) result = one;
    }
    return result;
}

template <class Target, std::size_t N>
QlnResult ReadAllKeys(const CIni& ini, const std::string& section, Target& target,
                      const SettingsKey<Target> (&rows)[N]) {
    return ReadAllKeys(ini, section, target, std::span<const SettingsKey<Target>>(rows, N));
}

}  // namespace qln::worker
