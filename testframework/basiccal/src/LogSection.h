// A small reader of one ini-style section of a log file. A log holds much
// beside the section (time stamps, tabs, firmware traces with any byte), so
// it is read line by line without judging the rest of the file: the first
// section of the name counts, up to the next section header; a key's first
// line counts; key names compare without regard to case and blanks around
// keys and values are cut.
#pragma once
#include <map>
#include <string>

namespace basiccal {

class CLogSection {
public:
    // False when the file cannot be opened or has no such section.
    bool Load(const std::string& path, const std::string& section);
    // Null when the key is missing.
    const std::string* Find(const std::string& key) const;

private:
    std::map<std::string, std::string> m_values;  // lower-case key -> value
};

// Reads numbers out of a text by a format of literal characters, blanks
// (any run of blanks and tabs, also none) and the fields %d (an integer,
// saturated to 32 bits) and %f (a number, limited to the float range).
// Returns how many fields were converted, stopping at the first mismatch,
// as the C library's scanner does; out holds at most `max` values.
int ScanValues(const char* text, const char* format, double* out, int max);

}  // namespace basiccal
