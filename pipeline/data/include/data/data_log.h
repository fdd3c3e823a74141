// The log seam of the scanner data model: lines go to a sink with a level,
// error reports go to the log and end the operation with an exception that
// carries the message text.
#pragma once
#include <sstream>
#include <stdexcept>
#include <string>

namespace pipral {

// Raised by an error report of the data model; carries the message.
class CDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the data model writes. The pipeline framework plugs its main log in;
// the default sink drops lines and keeps level 0.
class CDataLog {
public:
    virtual ~CDataLog() = default;
    // A line of level "above n" is written when the log level exceeds n.
    bool Above(int n) const { return m_level > n; }
    void SetLevel(int level) { m_level = level; }
    int Level() const { return m_level; }
    virtual void WriteLine(const std::string& text) { (void)text; }
    // Writes "Error in software scanner ... Message:" text and throws it.
    [[noreturn]] void Error(const std::string& message)
    {
        WriteLine("Error in software scanner Message:" + message);
        throw CDataError(message);
    }

    template <typename... T>
    void Line(int above, const T&... parts)
    {
        if (!Above(above)) return;
        std::ostringstream os;
        (os << ... << parts);
        WriteLine(os.str());
    }

private:
    int m_level = 0;
};

// The process-wide default log (level 0, no output).
CDataLog& DefaultDataLog();

// Rounds half away from zero.
int RoundHalfAway(double value);

// QlnResults of the pipeline's error table used by the data model.
enum : int {
    kResCrossCheckCase1 = 1079,
    kResCrossCheckCase2 = 1080,
    kResPhysStartBelow0 = 1081,
    kResPhysEndBeyondReal = 1082,
    kResLcmdGetCapacity = 1002,
    kResLcmdSetCapacity = 1003,
};

}  // namespace pipral
