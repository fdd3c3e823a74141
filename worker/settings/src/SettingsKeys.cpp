/*
 * Reads single keys of a section into a tagged value, judges them, and turns a refusal into a log
 * text and an error result. ReadOne fills the value member that belongs to the kind and only
 * answers yes or no; Refuse then makes the result from the report and error handed to it. The
 * range, resolution and file-name checks work on values that have already been read, and stop at
 * the first one that breaks a rule. They take the ini as well, because the log quotes the key's
 * text as it stands there.
 */
#include "settings/SettingsKeys.h"

#include <filesystem>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker::settings_keys {

// The default goes into the value before the read. A strict check asks only whether the key reads;
// the other checks judge the value after the default has stepped in, so a missing integer key with
// default -1 fails NotNegative and NotMinusOne.
bool ReadOne(const CIni& ini, const std::string& section, const char* key, Kind kind, double number,
             const char* text, KeyCheck check, Value& value) {
    const bool strict = check == KeyCheck::Required;
    switch (kind) {
        case Kind::Int: {
            value.i = static_cast<int32_t>(number);
            if (strict) return ini.TryGetInt(section, key, value.i);
            value.i = ini.GetInt(section, key, value.i);
            if (check == KeyCheck::NotNegative) return value.i >= 0;
            if (check == KeyCheck::Positive) return value.i >= 1;
            if (check == KeyCheck::NotMinusOne) return value.i != -1;
            return true;
        }
        case Kind::Bool:
            // No check but Required means anything for a flag; the others pass.
            value.b = number != 0.0;
            if (strict) return ini.TryGetBool(section, key, value.b);
            value.b = ini.GetBool(section, key, value.b);
            return true;
        case Kind::Double: {
            value.d = number;
            if (strict) return ini.TryGetDouble(section, key, value.d);
            value.d = ini.GetDouble(section, key, value.d);
            if (check == KeyCheck::NotNegative) return value.d >= 0.0;
            // Fractions count here: 0.5 is positive, while an integer needs at least 1. NaN fails
            // this comparison and the one for NotNegative, but passes NotMinusOne.
            if (check == KeyCheck::Positive) return value.d > 0.0;
            if (check == KeyCheck::NotMinusOne) return value.d != -1.0;
            return true;
        }
        case Kind::Text:
            value.s = text;
            // The strict text read takes the first word of the value.
            if (strict) return ini.TryGetString(section, key, value.s);
            value.s = ini.GetString(section, key, value.s);
            return check != KeyCheck::NotEmpty || !value.s.empty();
        case Kind::List:
            // The list read gives no success flag, so an empty list is refused under NotEmpty
            // alone.
            CTaskSettingsBase::ReadIntList(ini, section, key, value.list);
            return check != KeyCheck::NotEmpty || !value.list.empty();
        case Kind::UInt: {
            // The default must not be negative: converting a negative double to an unsigned type
            // is undefined.
            value.u = static_cast<uint32_t>(number);
            if (strict) return ini.TryGetUInt(section, key, value.u);
            // The plain read of an unsigned value: anything that does not read keeps the default.
            uint32_t read = value.u;
            if (ini.TryGetUInt(section, key, read)) value.u = read;
            return check != KeyCheck::Positive || value.u >= 1;
        }
    }
    // Reached only by a kind without a case above; it passes with nothing read.
    return true;
}

QlnResult Refuse(const CIni& ini, const std::string& section, const char* key, KeyReport report, int32_t error) {
    switch (report) {
        case KeyReport::ReadError:
            // This path returns the reporter's own result; the error argument is not used.
            return CTaskSettingsBase::ReportReadError(ini);
        case KeyReport::ValueWrong:
            Log_Msg("The parameter '" + std::string(key) + "' not found or value '" + ini.GetString(section, key, "") +
                    "' is wrong");
            break;
        case KeyReport::NotFound:
            Log_Msg("The parameter '" + std::string(key) + "' not found");
            break;
        case KeyReport::None:
            break;
    }
    return ToQlnResult(error);
}

}  // namespace qln::worker::settings_keys

namespace qln::worker {
namespace {

// The classic locale keeps the decimal point a '.' in the log; ten digits print 0.1 as 0.1 and a
// million as 1000000.
std::string Number(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::setprecision(10) << value;
    return text.str();
}

QlnResult RefuseValue(const CIni& ini, const std::string& section, const char* key, const std::string& why,
                      int32_t error) {
    Log_Msg("The parameter '" + std::string(key) + "' value '" + ini.GetString(section, key, "") + "' " + why);
    // Code 1084 goes through the common read-error report, after the reason has been logged; other
    // codes are returned directly.
    if (error == 1084) return CTaskSettingsBase::ReportReadError(section, key);
    return ToQlnResult(error);
}

}  // namespace

QlnResult CheckRanges(const CIni& ini, const std::string& section, std::initializer_list<KeyRange> ranges,
                      int32_t error) {
    // Both bounds belong to the range, so a value equal to low or high passes.
    for (const KeyRange& range : ranges) {
        // NaN lies in no range.
        if (!(range.value >= range.low && range.value <= range.high))
            return RefuseValue(ini, section, range.key,
                               "is outside " + Number(range.low) + " .. " + Number(range.high), error);
    }
    return 0;
}

QlnResult CheckDpiList(const CIni& ini, const std::string& section, const char* key, const std::vector<int32_t>& list,
                       int32_t error) {
    // An empty list passes; a caller that needs an entry must check for that itself.
    for (const int32_t dpi : list) {
        if (dpi < 1 || dpi > kMaxWindowDpi)
            return RefuseValue(ini, section, key,
                               "holds " + std::to_string(dpi) + ", outside 1 .. " + Number(kMaxWindowDpi), error);
    }
    return 0;
}

// Judges the text alone, without touching the disk. "a/b.txt" passes; "/a", "a//b", "a/" and
// "a/../b" do not. Both slash kinds separate parts on every platform.
bool IsNameBelowFolder(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    // A drive letter ("C:...") names another root as well.
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        // After a trailing separator start equals the length, which substr allows; the empty part
        // it returns refuses the name.
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The cast keeps bytes above 0x7F, as in UTF-8 names, from counting as negative and so as
    // control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

QlnResult CheckNameBelowFolder(const CIni& ini, const std::string& section, const char* key,
                               const std::string& name, const std::string& folder, bool emptyAllowed,
                               int32_t error) {
    if (emptyAllowed && name.empty()) return 0;
    if (!IsNameBelowFolder(name)) return RefuseValue(ini, section, key, "names no file below the folder", error);
    if (folder.empty()) return 0;
    // Tests each leading piece of the name: for "a/b.txt" first folder + "a", then folder +
    // "a/b.txt". The folder is joined as it stands, so it must end with a separator.
    for (std::size_t end = 0; end != std::string::npos;) {
        end = name.find_first_of("/\\", end + 1);
        std::error_code failed;
        // symlink_status looks at the entry itself, whereas status would follow the link and never
        // report one. A piece that does not exist yet is no link and passes.
        const auto status = std::filesystem::symlink_status(folder + name.substr(0, end), failed);
        if (!failed && status.type() == std::filesystem::file_type::symlink)
            return RefuseValue(ini, section, key, "leads through a link", error);
    }
    return 0;
}

}  // namespace qln::worker
