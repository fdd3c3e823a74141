/*
 * Expands log calls into text and appends them to one file that the first write opens and locks.
 * The free functions go through the single logger object, the printf-style members expand their
 * text in WriteFormatted, and every write ends in WriteText, which checks pause, name and level,
 * opens the file if needed, writes and flushes. The mutex in Impl guards the name and the stream;
 * the level is atomic and the pause count belongs to the thread, so both can be tested without it.
 */
#include "Sharedstate/Logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/notify.h"

namespace {

// The log's path may use "\" as separator (it is part of the system's file
// names); the file system sees "/".
std::string NativePath(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path without its last component and without the separators before it.
std::string FolderOf(const std::string& path) {
    // For "/var/log//a.log" the last separator is at 9, the loop steps back to 8 and the result is
    // "/var/log". For "/a.log" or a bare name the result is empty, and Open then creates no
    // folder.
    size_t end = path.find_last_of("/\\");
    if (end == std::string::npos)
        return {};
    while (end > 0 && IsSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

// Writes text as a text-mode stream stores it: every LF becomes CR LF.
void PutText(std::FILE* file, const char* text) {
    // start marks the first byte not yet written: "a\nb" goes out as "a", CR LF, and then "b" by
    // the final fputs.
    const char* start = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            std::fwrite(start, 1, static_cast<size_t>(p - start), file);
            std::fwrite("\r\n", 1, 2, file);
            start = p + 1;
        }
    }
    std::fputs(start, file);
}

}  // namespace

// ---- CDateTime -------------------------------------------------------------

CDateTime::CDateTime() : m_time(static_cast<int64_t>(std::time(nullptr))), m_tm{} {
    const std::time_t t = static_cast<std::time_t>(m_time);
    localtime_r(&t, &m_tm);
}

CDateTime CDateTime::Now() { return CDateTime(); }

CDateTime& CDateTime::operator=(const CDateTime& other) {
    m_time = other.m_time;
    m_tm = other.m_tm;
    return *this;
}

std::string CDateTime::DateString() const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&m_tm, "%F");
    return out.str();
}

std::string CDateTime::TimeString() const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&m_tm, "%T");
    return out.str();
}

// ---- CLogger ---------------------------------------------------------------

struct CLogger::Impl {
    // As the caller spelled it; empty means that logging is off.
    std::string fileName;
    // Atomic because WriteFormatted reads it before any lock is taken.
    std::atomic<int> level{0};
    std::FILE* file = nullptr;
    // Recursive because methods call each other while holding it: SetFilename calls Close,
    // WriteText calls Open and WriteTimestamp.
    mutable std::recursive_mutex lock;
    // A folder that cannot be made is reported once, not on every dropped line.
    bool folderFailureReported = false;
};

CLogger::CLogger() : m_pImpl(new Impl) {}

CLogger::~CLogger() {
    Close();
    delete m_pImpl;
}

CLogger& CLogger::TheLog() {
    static CLogger logger;
    return logger;
}

// Sets m_pImpl->file only when every check has passed; after a failure it stays null and the next
// write tries again. With no name set it returns true although there is no stream.
bool CLogger::Open() {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    if (m_pImpl->fileName.empty() || m_pImpl->file != nullptr)
        return true;

    const std::string folder = FolderOf(m_pImpl->fileName);
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(NativePath(folder), ec);
        if (ec) {
            // Called under the lock: the handler must not block (its contract),
            // and a handler that logs only re-enters the recursive lock.
            if (!m_pImpl->folderFailureReported) {
                // Set before the call: a handler that logs comes back here through WriteText and
                // must find the report already made, or it would notify again without end.
                m_pImpl->folderFailureReported = true;
                plat::Notify(plat::NotifyKind::Warning, "Warning",
                             "Could not create logging folder: " + folder + ", because of: " +
                                 std::strerror(ec.value()));
            }
        } else {
            m_pImpl->folderFailureReported = false;
        }
    }

    // Like the trace: a symbolic link in the log's place is refused (it could
    // send our lines into another user's file), and only a regular file is
    // taken (O_NONBLOCK keeps a planted FIFO from blocking the open). A new
    // log in a folder shared by a group (the service runs' folders) is the
    // group's to read and write, whatever the umask; elsewhere the owner's only.
    const std::string path = NativePath(m_pImpl->fileName);
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const mode_t mode = plat::NewFileMode(std::filesystem::path(path).parent_path().string());
    // Exclusive creation tells a new file from an existing one. Only a new file gets fchmod, which
    // applies the mode in full where open would trim it by the umask; an existing log keeps its
    // permissions.
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0)
        ::fchmod(fd, mode);
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Other processes may read the file but not write it while we hold it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // On success the stream owns fd, and fclose later closes it; until then each failure path has
    // to close fd itself.
    std::FILE* file = ::fdopen(fd, "a+");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    m_pImpl->file = file;
    return true;
}

bool CLogger::Close() {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    if (m_pImpl->file == nullptr)
        return true;
    // fclose gives up the stream even when it reports an error, so the pointer is cleared in both
    // cases. The exclusive lock goes with the descriptor.
    const int rc = std::fclose(m_pImpl->file);
    m_pImpl->file = nullptr;
    return rc == 0;
}

void CLogger::Flush() {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    if (!m_pImpl->fileName.empty() && m_pImpl->file != nullptr)
        std::fflush(m_pImpl->file);
}

void CLogger::SetFilename(const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    // Names are compared as text, so the same file spelled with other separators counts as a new
    // name. For an equal name the open stream and its lock are kept.
    if (path == m_pImpl->fileName) {
        Flush();
        return;
    }
    Close();
    m_pImpl->fileName = path;
    m_pImpl->folderFailureReported = false;
}

bool CLogger::StartOnHeldFile(const std::string& path, int fd) {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    Close();
    // The name stays empty until the stream exists, so after a failure WriteText drops every line
    // instead of opening the path by itself.
    m_pImpl->fileName.clear();
    if (fd < 0)
        return false;
    std::FILE* file = ::fdopen(fd, "a+");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    m_pImpl->fileName = path;
    m_pImpl->folderFailureReported = false;
    m_pImpl->file = file;
    return true;
}

const std::string& CLogger::GetFilename() const {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    return m_pImpl->fileName;
}

std::string CLogger::CopyFilename() const {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    return m_pImpl->fileName;
}

void CLogger::SetLogLevel(int level) { m_pImpl->level.store(level, std::memory_order_relaxed); }

int CLogger::GetLogLevel() const { return m_pImpl->level.load(std::memory_order_relaxed); }

void CLogger::WriteTimestamp() {
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    if (m_pImpl->file == nullptr)
        return;
    // One reading serves both parts; two readings around midnight could pair the old date with the
    // new time.
    const CDateTime now = CDateTime::Now();
    std::fprintf(m_pImpl->file, "%s %s\t", now.DateString().c_str(), now.TimeString().c_str());
}

namespace {
// A count rather than a flag, so that pauses nest: with two alive, the end of the inner one brings
// 2 down to 1 and the thread stays silent.
thread_local int t_logPauses = 0;
}  // namespace

CThreadLogPause::CThreadLogPause() { ++t_logPauses; }
CThreadLogPause::~CThreadLogPause() { --t_logPauses; }
bool CThreadLogPause::Paused() { return t_logPauses > 0; }

// Prefix, text and line end are written under one hold of the mutex, so lines of different threads
// do not mix. A null text still lets prefix and line end go out. With the initial level 0, a call
// with level 0 passes and one with level 1 is dropped.
void CLogger::WriteText(int level, bool prefix, const char* text, bool lineEnd) {
    if (t_logPauses > 0)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_pImpl->lock);
    if (m_pImpl->fileName.empty() || level > GetLogLevel())
        return;
    if (!Open() || m_pImpl->file == nullptr)
        return;
    if (prefix)
        WriteTimestamp();
    if (text != nullptr)
        PutText(m_pImpl->file, text);
    if (lineEnd)
        std::fwrite("\r\n", 1, 2, m_pImpl->file);
    std::fflush(m_pImpl->file);
}

// Measures first and then formats into a buffer of the exact size, so no text is cut. "%s = %i"
// with "Count" and 7 measures 9 characters and gets a buffer of 10, the last for the terminating
// NUL.
void CLogger::WriteFormatted(int level, bool prefix, bool lineEnd, const char* format, va_list args) {
    if (level > GetLogLevel() || t_logPauses > 0)
        return;  // the common case for detail lines: no formatting at all
    if (format == nullptr) {
        WriteText(level, prefix, nullptr, lineEnd);
        return;
    }
    va_list counting;
    // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args stays
    // fresh for the second pass.
    va_copy(counting, args);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length < 0) {
        WriteText(level, prefix, nullptr, lineEnd);
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    WriteText(level, prefix, buffer.data(), lineEnd);
}

void CLogger::Write(int level, const char* text) { WriteText(level, false, text, false); }

void CLogger::Write(int level, LogTimeStamp ts, const char* text) { WriteText(level, ts == LogWithTimeStamp, text, false); }

void CLogger::WriteLine(int level, const char* text) { WriteText(level, false, text, true); }

void CLogger::WriteLine(int level, LogTimeStamp ts, const char* text) {
    WriteText(level, ts == LogWithTimeStamp, text, true);
}

void CLogger::WriteFormat(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteFormatted(level, false, false, format, args);
    va_end(args);
}

void CLogger::WriteFormat(int level, LogTimeStamp ts, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteFormatted(level, ts == LogWithTimeStamp, false, format, args);
    va_end(args);
}

void CLogger::WriteLineFormat(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteFormatted(level, false, true, format, args);
    va_end(args);
}

void CLogger::WriteLineFormat(int level, LogTimeStamp ts, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteFormatted(level, ts == LogWithTimeStamp, true, format, args);
    va_end(args);
}

// ---- free functions --------------------------------------------------------

CLogger& TheLog() { return CLogger::TheLog(); }

void SetLogFile(const std::string& path) { TheLog().SetFilename(path); }

std::string GetLogFile() { return TheLog().CopyFilename(); }

void log_Init(const std::string& firstLine, const std::string& path) {
    // Only a rooted path is accepted; a relative one would follow whatever the
    // working folder happens to be.
    if (path.empty() || path[0] != '/') {
        // A rejected path also ends any logging that was going on before.
        log_InitDisable();
        return;
    }
    TheLog().SetFilename(path);
    TheLog().WriteLine(0, LogWithTimeStamp, firstLine.c_str());
}

void log_Init(const std::string& firstLine, const std::string& fileName, const std::string& folder) {
    // An empty folder leaves the file name to stand alone, so it must itself begin with "/" to
    // pass the check in the other overload.
    std::string path;
    if (folder.empty())
        path = fileName;
    else if (IsSeparator(folder.back()))
        path = folder + fileName;
    else
        path = folder + "/" + fileName;
    log_Init(firstLine, path);
}

// The empty name closes the open file, and WriteText drops everything until a name is set again.
void log_InitDisable() { TheLog().SetFilename(std::string()); }

namespace {
LogTimeStamp Stamp(bool timeStamp) { return timeStamp ? LogWithTimeStamp : LogNoTimeStamp; }
}  // namespace

void Log_Msg(const std::string& text, bool timeStamp) {
    // The text is passed as an argument and not as the format, so a "%" in it is stored as it
    // stands.
    TheLog().WriteLineFormat(0, Stamp(timeStamp), "%s", text.c_str());
}

void log_msg(const std::string& text, bool timeStamp) { Log_Msg(text, timeStamp); }

void Log_Msg_Char(const std::string& text, char value) {
    TheLog().WriteLineFormat(0, LogNoTimeStamp, "%s = '%c'", text.c_str(), value);
}

void Log_Msg_Double(const std::string& text, double value) {
    TheLog().WriteLineFormat(0, LogNoTimeStamp, "%s = %6.2f", text.c_str(), value);
}

void Log_Msg_Error(const std::string& text, int code, bool timeStamp) {
    // Unsigned, so that the shifts work on plain bits for a negative code too. 1808 is 0x710 and
    // shows as 0x0710; -1 shows as 0xFFFF.
    const unsigned bits = static_cast<unsigned>(code);
    TheLog().WriteLineFormat(0, Stamp(timeStamp), "%s : ErrorNo = 0x%X%X%X%X", text.c_str(), (bits >> 12) & 0xFu,
                             (bits >> 8) & 0xFu, (bits >> 4) & 0xFu, bits & 0xFu);
}

void Log_Msg_Hex(const std::string& text, int value) {
    TheLog().WriteLineFormat(0, LogNoTimeStamp, "%s = 0x%X", text.c_str(), static_cast<unsigned>(value));
}

void Log_Msg_Int(const std::string& text, int value) {
    TheLog().WriteLineFormat(0, LogNoTimeStamp, "%s = %i", text.c_str(), value);
}

void Log_Msg_Ptr(const std::string& text, const void* value) {
    // The system's logs show a pointer as all its hex digits, upper case,
    // zero-padded (the C library here would print "0x..." or "(nil)").
    TheLog().WriteLineFormat(0, LogNoTimeStamp, "%s = 0x%0*" PRIXPTR, text.c_str(),
                             static_cast<int>(2 * sizeof(void*)), reinterpret_cast<uintptr_t>(value));
}

void Log_Msg_Txt(const std::string& text, const std::string& value) {
    TheLog().WriteLineFormat(0, LogNoTimeStamp, "%s = %s", text.c_str(), value.c_str());
}
