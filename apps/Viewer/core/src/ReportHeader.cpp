/*
 * Holds the optional header fields of a report and converts them to and from text lines of key,
 * equals sign and value. One table ties each key to its member, and Text and ParseLine both walk
 * it, so writing and reading cover the same fields. FillFromScanner sets fields from a connected
 * scanner, and Write sends the result of Text to an open file. The two number parsers stand apart:
 * they read at a fixed offset behind a key and touch no member.
 */
#include "viewer/ReportHeader.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "scanner/CScanner.h"

namespace qln::viewer {

namespace {

using Member = std::optional<std::string> ReportHeader::*;
// ParseLine takes the first entry whose key begins the line, so a key that is the beginning of
// another must stand after it.
struct KeyEntry {
    const char* key;
    Member member;
};
// The order in which the lines are written and the keys are tried.
constexpr std::array<KeyEntry, 9> kKeys{{
    {ReportHeader::kScanner, &ReportHeader::m_scanner},
    {ReportHeader::kChassisNo, &ReportHeader::m_chassisNo},
    {ReportHeader::kSerialNo, &ReportHeader::m_serialNo},
    {ReportHeader::kDate, &ReportHeader::m_date},
    {ReportHeader::kTime, &ReportHeader::m_time},
    {ReportHeader::kFirmwareRevision, &ReportHeader::m_firmwareRevision},
    {ReportHeader::kFirmwareBuild, &ReportHeader::m_firmwareBuild},
    {ReportHeader::kProgramRevision, &ReportHeader::m_programRevision},
    {ReportHeader::kProgramBuild, &ReportHeader::m_programBuild},
}};

// The text three characters after the key, when the line is the key's and
// long enough to hold one: a line such as "ScanWidth" alone would otherwise
// be read past its end.
std::optional<std::string> ValueText(std::string_view line, std::string_view key)
{
    // For the key "Length" the value starts at index 9, so "Length = 5" with its ten characters
    // yields "5".
    if (!line.starts_with(key) || line.size() <= key.size() + 3)
        return std::nullopt;
    return std::string(line.substr(key.size() + 3));
}

}  // namespace

ReportHeader::ReportHeader() = default;
ReportHeader::~ReportHeader() = default;

void ReportHeader::SetKeyWidth(int width) { m_iKeyWidth = width; }

void ReportHeader::FillFromScanner(CScanner& scanner, bool withChassisNo)
{
    // The unique_ptr takes over the array and releases it with delete[]; a null name leaves
    // m_scanner as it was.
    std::unique_ptr<char[]> name(scanner.GetScannerNameCopy());
    if (name)
        m_scanner = name.get();
    if (withChassisNo) {
        bool use = false;
        std::string fixedPath;
        std::string chassis;
        // Without a settings file the outputs stay empty: an empty number.
        if (!ReadFixedPathFile(use, fixedPath, chassis, scanner.GetGeneration()))
            chassis.clear();
        m_chassisNo = chassis;
    }
    std::array<char, 100> serial{};
    scanner.ReadSerialNumber(serial.data());
    // Forces an end inside the buffer, since the assignment below reads up to the first zero byte.
    serial.back() = '\0';
    m_serialNo = serial.data();
    std::string date;
    std::string time;
    GetLocalDateTimeText(&date, &time);
    m_date = date;
    m_time = time;
    m_firmwareRevision = scanner.GetFirmwareRevisionText();
    m_firmwareBuild = scanner.GetFirmwareBuildText();
}

std::string ReportHeader::Text() const
{
    std::string out;
    for (const KeyEntry& entry : kKeys) {
        const std::optional<std::string>& value = this->*entry.member;
        // A field that was not set gets no line, while one set to an empty text still does.
        if (!value)
            continue;
        const std::string key = entry.key;
        out += key;
        out += ' ';
        // A width of 12 and a key of 4 characters add 8 blanks. The size is cast to int so that a
        // negative width compares as smaller and adds none.
        if (m_iKeyWidth > static_cast<int>(key.size()))
            out.append(static_cast<size_t>(m_iKeyWidth) - key.size(), ' ');
        out += "= ";
        out += *value;
        out += '\n';
    }
    return out;
}

void ReportHeader::Write(std::FILE* file) const
{
    if (!file)
        return;
    const std::string text = Text();
    std::fwrite(text.data(), 1, text.size(), file);
}

bool ReportHeader::ParseLine(std::string_view line)
{
    // The newline has to go first; otherwise the carriage return of a "\r\n" ending would not be
    // last and would stay in the value.
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    for (const KeyEntry& entry : kKeys) {
        if (!line.starts_with(entry.key))
            continue;
        const size_t equals = line.find('=');
        // Once a key has matched, no further entry is tried, and the field keeps its old value.
        if (equals == std::string_view::npos)
            return false;
        std::string_view value = line.substr(equals + 1);
        // One blank belongs to the separator; further ones are part of the value.
        if (value.starts_with(' '))
            value.remove_prefix(1);
        this->*entry.member = std::string(value);
        return true;
    }
    return false;
}

bool ReportHeader::ParseDoubleValue(std::string_view line, std::string_view key, double& out)
{
    const std::optional<std::string> text = ValueText(line, key);
    if (!text)
        return false;
    char* end = nullptr;
    // Parsed in float precision and then widened. Text behind the number is ignored, and out stays
    // untouched on failure.
    const float value = std::strtof(text->c_str(), &end);
    if (end == text->c_str())
        return false;
    out = value;
    return true;
}

bool ReportHeader::ParseIntValue(std::string_view line, std::string_view key, int& out)
{
    const std::optional<std::string> text = ValueText(line, key);
    if (!text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    // long can be wider than int, so both the ERANGE case and the int limits are checked before
    // the cast.
    if (end == text->c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace qln::viewer
