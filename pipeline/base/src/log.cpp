/*
 * Writes time-stamped lines to log files, with one mutex per log to keep lines from different
 * threads apart. PipralLogLine filters by level before it reaches the main log, and Error logs and
 * then throws.
 */
#include "pipeline/base/log.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <sstream>

int g_LogLevel = 0;
// Made before, and destroyed after, the library's load and unload work.
__attribute__((init_priority(101))) CLog g_PipralLog;
__attribute__((init_priority(101))) CLog g_ScanSettingsLog;

int64_t SystemTicks100ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

std::string FormatLinePrefix(int64_t ticks100ns) {
    const int64_t seconds = ticks100ns / 10000000;
    // Milliseconds within the second: 12345678 ticks are 1 second, and 1234 - 1000 leaves 234.
    const int64_t millis = ticks100ns / 10000 - seconds * 1000;
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    localtime_r(&t, &local);
    char text[64];
    size_t n = strftime(text, sizeof text, "%d-%m-%Y-%T", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d ", static_cast<int>(millis));
    return text;
}

bool CLog::Open(const std::string& fileName, bool append) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (is_open())
        std::ofstream::close();
    // Opening a stream that already has a file fails, hence the close before; clear drops error
    // bits left from earlier use.
    clear();
    open(fileName, append ? (std::ios::out | std::ios::app) : std::ios::out);
    if (is_open())
        m_fileName = fileName;
    return is_open();
}

void CLog::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (is_open())
        std::ofstream::close();
}

std::ostream& CLog::BeginLine() {
    *this << FormatLinePrefix(SystemTicks100ns());
    return *this;
}

void CLog::WriteLine(const std::string& text) {
    // Spares the formatting when no file is open. The check under the lock decides, as Close may
    // run in between.
    if (!is_open())
        return;
    std::string line = FormatLinePrefix(SystemTicks100ns());
    line += text;
    line += '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!is_open())
        return;
    write(line.data(), static_cast<std::streamsize>(line.size()));
    flush();
}

void CLog::WriteRaw(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!is_open())
        return;
    write(text.data(), static_cast<std::streamsize>(text.size()));
    flush();
}

// Throws even when the log is closed, so it never returns; Fail in the utilities relies on that.
void CLog::Error(int line, const char* file, const std::string& message) {
    std::ostringstream text;
    text << "Error in software scanner Line:" << line << " File:" << (file ? file : "") << " Message:" << message;
    WriteLine(text.str());
    throw CPipralError(message);
}

void PipralLogLine(int level, const std::string& text) {
    if (g_LogLevel >= level)
        g_PipralLog.WriteLine(text);
}
