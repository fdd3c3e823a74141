// The pipeline's log files: the main log, the scan-settings log and the local
// logs of the stages. Every line of the main log starts with the local date
// and time with milliseconds; whole lines are written at once, so lines of
// several threads never mix.
#pragma once
#include <cstdint>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

// Raised by CLog::Error; carries the message. Exported operations catch it
// and answer with their result codes.
class CPipralError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CLog : public std::ofstream {
public:
    CLog() = default;
    ~CLog() override = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Opens for output (appending when asked); keeps the name when the file
    // is open. Returns whether it is open.
    bool Open(const std::string& fileName, bool append);
    void Close();
    // Writes the line prefix and returns the stream for the rest of the line.
    // Not serialised: for a single writer. Threads use WriteLine.
    std::ostream& BeginLine();
    // Prefix, text and a line end as one piece, then flush. Nothing when closed.
    void WriteLine(const std::string& text);
    // Text as it is (no prefix, no line end), as one piece, then flush.
    void WriteRaw(const std::string& text);
    // Writes "Error in software scanner Line:<line> File:<file> Message:<message>"
    // when open, then throws the message as CPipralError.
    [[noreturn]] virtual void Error(int line, const char* file, const std::string& message);
    const std::string& FileName() const { return m_fileName; }

private:
    std::mutex m_mutex;
    std::string m_fileName;
};

// The line prefix for a clock reading in 100-ns ticks since 1970, local time:
// "dd-mm-yyyy-hh:mm:ss.mmm ".
std::string FormatLinePrefix(int64_t ticks100ns);
// The system clock in 100-ns ticks since 1970.
int64_t SystemTicks100ns();

// Process-wide log state of the pipeline library.
extern int g_LogLevel;
extern CLog g_PipralLog;
extern CLog g_ScanSettingsLog;

// A line of level n goes to the main log when g_LogLevel is at least n.
inline bool PipralLogs(int level) { return g_LogLevel >= level; }
void PipralLogLine(int level, const std::string& text);
