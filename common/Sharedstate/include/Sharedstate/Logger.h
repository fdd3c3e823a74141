// The process log: one file per process, written line by line by every module
// through one CLogger, in the system's log line format
//   "YYYY-MM-DD HH:MM:SS\t<text>\r\n"     (prefix only when asked for)
// Every line end is stored as CR LF, including line feeds inside a text.
//
// Until a file name is set every write is dropped and nothing is created. The
// file is opened by the first write (its folder chain created first), kept
// open, appended to and flushed after every write. While a process holds the
// file, another process naming the same file cannot open it and drops its
// lines. The logger never blocks on a user: a folder that cannot be made is
// reported once through plat::Notify, then lines are dropped until it can be.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <string>

#include "Sharedstate/SharedstateExport.h"

// Argument of the write operations: 1 asks for the date and time prefix.
enum LogTimeStamp : int {
    LogNoTimeStamp = 0,
    LogWithTimeStamp = 1,
};

SHAREDSTATE_API std::string GetLogFile();

class SHAREDSTATE_API CDateTime {
public:
    // The current time, whole seconds.
    static CDateTime Now();
    // Local date "YYYY-MM-DD".
    std::string DateString() const;
    // Local time "HH:MM:SS", 24 hours.
    std::string TimeString() const;

    CDateTime(const CDateTime&) = default;
    CDateTime& operator=(const CDateTime& other);

private:
    CDateTime();

    int64_t m_time;  // seconds since 1970-01-01 00:00:00 UTC
    std::tm m_tm;    // m_time in the local time zone
};

class SHAREDSTATE_API CLogger {
public:
    // The process-wide logger (same object as the free TheLog()).
    static CLogger& TheLog();
    ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // True when no name is set or the file is open afterwards.
    bool Open();
    // False when closing reported an error; the file is released either way.
    bool Close();
    void Flush();
    // Same name: only flushes. Another name: closes the file; the next write opens the new one.
    void SetFilename(const std::string& path);
    // Logs to `path` through `fd`, a file of that name the caller opened for
    // reading and writing and holds the exclusive lock of (flock), which every
    // writer of a log takes: the logger owns the descriptor from here on (also
    // when it fails). The file logged to before is closed first. False when
    // the descriptor cannot be taken; logging is off then.
    bool StartOnHeldFile(const std::string& path, int fd);
    // Valid until the name changes.
    const std::string& GetFilename() const;

    void SetLogLevel(int level);
    int GetLogLevel() const;

    // A write whose level is above the logger's level is dropped.
    void Write(int level, const char* text);
    void Write(int level, LogTimeStamp ts, const char* text);
    void WriteFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void WriteFormat(int level, LogTimeStamp ts, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void WriteLine(int level, const char* text);
    void WriteLine(int level, LogTimeStamp ts, const char* text);
    void WriteLineFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void WriteLineFormat(int level, LogTimeStamp ts, const char* format, ...) __attribute__((format(printf, 4, 5)));

private:
    CLogger();
    void WriteTimestamp();
    void WriteText(int level, bool prefix, const char* text, bool lineEnd);
    void WriteFormatted(int level, bool prefix, bool lineEnd, const char* format, va_list args);

    std::string CopyFilename() const;
    friend std::string (::GetLogFile)();

    struct Impl;
    Impl* m_pImpl;
};

SHAREDSTATE_API CLogger& TheLog();

// While one lives, the lines its thread writes to the process log are
// dropped; other threads log on. For the per-pass detail of a live view,
// which goes to the log only when the operator asks for it. Nests.
class SHAREDSTATE_API CThreadLogPause {
public:
    CThreadLogPause();
    ~CThreadLogPause();
    CThreadLogPause(const CThreadLogPause&) = delete;
    CThreadLogPause& operator=(const CThreadLogPause&) = delete;
    // Whether this thread's lines are dropped now.
    static bool Paused();
};
SHAREDSTATE_API void SetLogFile(const std::string& path);
// A copy of the logger's file name, taken under its lock.
SHAREDSTATE_API std::string GetLogFile();
// Logs to an absolute path and writes the first line with the prefix; any
// other path switches logging off.
SHAREDSTATE_API void log_Init(const std::string& firstLine, const std::string& path);
// Joins folder and file name ("/" between them unless the folder ends in "/" or "\").
SHAREDSTATE_API void log_Init(const std::string& firstLine, const std::string& fileName, const std::string& folder);
SHAREDSTATE_API void log_InitDisable();

// One level-0 line each, through CLogger::WriteLineFormat of the process log.
SHAREDSTATE_API void Log_Msg(const std::string& text, bool timeStamp = false);
SHAREDSTATE_API void log_msg(const std::string& text, bool timeStamp = false);
SHAREDSTATE_API void Log_Msg_Char(const std::string& text, char value);
SHAREDSTATE_API void Log_Msg_Double(const std::string& text, double value);
// Shows the low 16 bits of the code as exactly four upper-case hex digits.
SHAREDSTATE_API void Log_Msg_Error(const std::string& text, int code, bool timeStamp = false);
SHAREDSTATE_API void Log_Msg_Hex(const std::string& text, int value);
SHAREDSTATE_API void Log_Msg_Int(const std::string& text, int value);
SHAREDSTATE_API void Log_Msg_Ptr(const std::string& text, const void* value);
SHAREDSTATE_API void Log_Msg_Txt(const std::string& text, const std::string& value);
