// The data model's view of the pipeline log: lines go to a pipeline log
// (CLog) when the log level allows them, error reports go to the log and end
// the operation with the pipeline's error (CPipralError) carrying the text.
#pragma once
#include <sstream>
#include <string>

#include "pipeline/base/log.h"

namespace pipral {

// Raised by an error report of the data model; carries the message. It is a
// pipeline error, so the framework's handlers of CPipralError catch it.
class CDataError : public CPipralError {
public:
    using CPipralError::CPipralError;
};

// Where the data model writes: the given pipeline log (the main log by
// default). The level follows the pipeline's log level until SetLevel.
class CDataLog {
public:
    explicit CDataLog(CLog* sink = &g_PipralLog) : m_pSink(sink) {}
    virtual ~CDataLog() = default;
    // A line of level "above n" is written when the log level exceeds n.
    bool Above(int n) const { return Level() > n; }
    void SetLevel(int level)
    {
        m_level = level;
        m_bOwnLevel = true;
    }
    int Level() const { return m_bOwnLevel ? m_level : g_LogLevel; }
    virtual void WriteLine(const std::string& text)
    {
        if (m_pSink) m_pSink->WriteLine(text);
    }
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
    CLog* m_pSink;  // not owned; null drops the lines
    int m_level = 0;
    bool m_bOwnLevel = false;
};

// The process-wide default log: the pipeline's main log at its log level.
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
