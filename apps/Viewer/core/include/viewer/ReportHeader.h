// The identification block at the head of a measurement's text result file:
// which scanner (name, chassis number, serial number), when (date, time) and
// with which firmware and program, as key = value lines. Filled from the
// open scanner, written, and read back line by line; the result files'
// readers also take their own numeric keys through its two value parsers.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

class CScanner;

namespace qln::viewer {

class ReportHeader {
public:
    static constexpr int kDefaultKeyWidth = 20;
    static constexpr const char* kScanner = "Scanner";
    static constexpr const char* kChassisNo = "Chassis No";
    static constexpr const char* kSerialNo = "Serial No";
    static constexpr const char* kDate = "Date";
    static constexpr const char* kTime = "Time";
    static constexpr const char* kFirmwareRevision = "Firmware Revision";
    static constexpr const char* kFirmwareBuild = "Firmware Build";
    static constexpr const char* kProgramRevision = "Program Revision";
    static constexpr const char* kProgramBuild = "Program Build";

    ReportHeader();
    ~ReportHeader();

    // Keys shorter than the width are padded to it; a width below a key's
    // length (-1 for instance) pads nothing, so the line reads "key = value".
    void SetKeyWidth(int width);
    int GetKeyWidth() const { return m_iKeyWidth; }

    // scanner: open. withChassisNo: the last chassis number of the station's
    // fixed-path settings (empty when it has none) is taken as well.
    void FillFromScanner(CScanner& scanner, bool withChassisNo);

    // The lines in their order, each only when its text is present.
    std::string Text() const;
    // Writes Text() to an open text file.
    void Write(std::FILE* file) const;

    // A line beginning with one of the keys: its text becomes what follows
    // the first "=" and one blank behind it (a line end is not part of it).
    // False for any other line, and for a line with a key but no "=" (then
    // nothing is stored).
    bool ParseLine(std::string_view line);

    // When line begins with key and holds more than the key and its " = ":
    // the number three characters after the key ("%f", single precision,
    // then kept as a double; "%d"). False, the output unchanged, when the
    // line is not the key's, too short, or holds no number there (an int
    // out of range included).
    static bool ParseDoubleValue(std::string_view line, std::string_view key, double& out);
    static bool ParseIntValue(std::string_view line, std::string_view key, int& out);

    // Absent (nullopt) until filled or parsed.
    std::optional<std::string> m_scanner;
    std::optional<std::string> m_chassisNo;
    std::optional<std::string> m_serialNo;
    std::optional<std::string> m_date;
    std::optional<std::string> m_time;
    std::optional<std::string> m_firmwareRevision;
    std::optional<std::string> m_firmwareBuild;
    std::optional<std::string> m_programRevision;
    std::optional<std::string> m_programBuild;

private:
    int m_iKeyWidth = kDefaultKeyWidth;
};

}  // namespace qln::viewer
