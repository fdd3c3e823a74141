// The special-flash field log: a flash file on disc turned into a
// comma-separated text file (CR LF line ends) with one line per calibration
// value, for inspection. The log is written by a normal load pass of the
// serialisation over the file's areas; while it runs, the items of the pass
// write their lines through CFieldLog::Current().
#pragma once
#include <string>

#include "specialflash/sf_area.h"

namespace qln::lowlevel::sf {

inline constexpr int kFieldLogFailed = 9730;

class CFieldLog {
public:
    // The log being written, null when none (one at a time per process;
    // the caller holds the library's API lock).
    static CFieldLog* Current();

    // Appends the text and a line end (CR LF).
    void Line(const std::string& text);
    // Appends the text as it is ("\n" becomes CR LF).
    void Text(const std::string& text);
    const std::string& Content() const { return m_content; }

private:
    friend int WriteSpecialFlashFieldLog(ISFSerializer& serializer, const std::string& flashFilePath);
    std::string m_content;
};

// "<folder of the file>/<stem>.csv" from the flash file's path.
std::string FieldLogPath(const std::string& flashFilePath);
// Light-cycle index of a flash file name ("<x>_<y>_<a>_<cycle>..."); -1 for
// a name without the numbers (a global-only pass).
int FieldLogCycle(const std::string& flashFilePath);

// 0, or 9730 on any failure. The log file is replaced atomically; it is not
// written at all when a step fails before anything could be logged.
int WriteSpecialFlashFieldLog(ISFSerializer& serializer, const std::string& flashFilePath);

}  // namespace qln::lowlevel::sf
