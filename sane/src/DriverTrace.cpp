/*
 * Appends trace lines, each with the time, process id and a value, to a file in the temporary
 * folder. Text ends up in Trace, which drops it when its level is above the current one, opens the
 * file on first need and writes the line under g_fileLock. A CallTrace object brackets a function
 * with an Enter and a Leave line, indented by a depth counter that all threads share. Failures to
 * open or write are not reported to the caller.
 */
#include "qlnsane/DriverTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "qlnsane/HresultText.h"

namespace qln::sane {
namespace {

std::atomic<int> g_level{0};
std::atomic<int> g_depth{1};

// The file descriptor and the test seams share one lock: lines of several
// threads are written whole and the descriptor is never used while closed.
std::mutex g_fileLock;
int g_fd = -1;
std::function<TraceLocalTime()> g_clock;
std::function<int()> g_pid;

TraceLocalTime RealLocalTime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  const std::time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &tm);
  TraceLocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(tv.tv_usec / 1000);
  return t;
}

// A fixed name in a shared sticky folder: the file is used only when it is a
// regular file of the running user, reached without following a link, and
// opening never waits on a FIFO that took its place.
int OpenTraceFile() {
  const std::string path = DriverTrace::TraceFilePath();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // The checks use the open descriptor, not the path, so they hold for the very file that will be
  // written even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Goes on after a short write or an interrupt; any other failure drops the rest of the line.
void WriteAll(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int DriverTrace::Level() { return g_level.load(); }

void DriverTrace::SetLevel(int level) { g_level.store(std::clamp(level, 0, kTraceCalls)); }

void DriverTrace::LevelFromEnvironment() {
  const char* value = std::getenv("QLN_TRACELEVEL");
  // Text that is no number makes atoi return 0, which sets the level to 0; an unset variable
  // leaves the level as it is.
  if (value != nullptr) SetLevel(std::atoi(value));
}

std::string DriverTrace::TraceFolder() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') {
    struct stat st {};
    if (::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) return tmp;
  }
  return "/tmp";
}

std::string DriverTrace::TraceFilePath() {
  std::string folder = TraceFolder();
  if (folder.back() != '/') folder += '/';
  return folder + kTraceFileName;
}

// Year 2005 prints as 05, millisecond 7 as 007. The text is joined as a string, so the fixed
// buffers do not limit its length.
std::string DriverTrace::FormatLine(const TraceLocalTime& t, int pid, std::string_view text, std::int32_t value) {
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.month % 100, t.day % 100, t.year % 100);
  // The driver wrote "%003d": the same digits, without the repeated flag.
  char time[24];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d,%03d", t.hour, t.minute, t.second, t.millisecond);
  char head[64];
  std::snprintf(head, sizeof head, "(%s,%s) %4d   ", date, time, pid);
  char tail[24];
  std::snprintf(tail, sizeof tail, " (%d)\n", value);
  std::string line(head);
  line.append(text);
  line.append(tail);
  return line;
}

void DriverTrace::Trace(std::string_view text, std::int32_t value, int level) {
  if (level > Level()) return;
  std::lock_guard<std::mutex> lock(g_fileLock);
  // A failed open leaves g_fd at -1, so the next line tries again. After CloseTraceFile the file
  // is reopened the same way.
  if (g_fd < 0) g_fd = OpenTraceFile();
  if (g_fd < 0) return;
  const TraceLocalTime t = g_clock ? g_clock() : RealLocalTime();
  const int pid = g_pid ? g_pid() : static_cast<int>(::getpid());
  WriteAll(g_fd, FormatLine(t, pid, text, value));
}

// Replaces the first %s with text and turns %% into one percent sign; a second %s or any other
// percent sequence stays as written. With "open %s 100%%" and "dev" the line reads "open dev
// 100%".
void DriverTrace::TraceWide(std::string_view format, const char* text, int level) {
  if (level > Level()) return;
  constexpr std::size_t kLimit = 255;
  const std::string_view arg = text != nullptr ? std::string_view(text) : std::string_view("(null)");
  std::string out;
  bool used = false;
  for (std::size_t i = 0; i < format.size() && out.size() < kLimit; ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 's' && !used) {
        out.append(arg);
        used = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  if (out.size() > kLimit) out.resize(kLimit);
  Trace(out, 0, level);
}

void DriverTrace::TraceErrorText(HRESULT hr) { Trace(HresultText(hr), hr, kTraceErrors); }

void DriverTrace::CloseTraceFile() {
  std::lock_guard<std::mutex> lock(g_fileLock);
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
}

int DriverTrace::Depth() { return g_depth.load(); }

int DriverTrace::EnterDepth() { return g_depth.fetch_add(1); }

void DriverTrace::LeaveDepth() { g_depth.fetch_sub(1); }

// The clock runs while Trace holds g_fileLock, so it must not trace: the lock is not recursive. An
// empty function brings back the real time.
void DriverTrace::SetClockForTesting(std::function<TraceLocalTime()> clock) {
  std::lock_guard<std::mutex> lock(g_fileLock);
  g_clock = std::move(clock);
}

void DriverTrace::SetPidForTesting(std::function<int()> pid) {
  std::lock_guard<std::mutex> lock(g_fileLock);
  g_pid = std::move(pid);
}

// The line is built even when the level is too low, because the destructor reuses it and the level
// may have been raised by then.
CallTrace::CallTrace(std::string_view name) {
  const int depth = DriverTrace::EnterDepth();
  // The depth counter itself is not bounded (every Leave must find its
  // Enter); only the indentation stays inside the line.
  const int width = std::clamp(depth, 1, kMaxTraceIndent);
  std::string text(static_cast<std::size_t>(width), ' ');
  m_word = text.size();
  text += "Enter: ";
  text.append(name);
  const std::size_t n = std::min(text.size(), kCallTraceLine - 1);
  std::memcpy(m_line, text.data(), n);
  m_line[n] = '\0';
  DriverTrace::Trace(m_line, 0, kTraceCalls);
}

CallTrace::~CallTrace() {
  DriverTrace::LeaveDepth();
  // Enter and Leave have five letters each, so the new word fits exactly over the old one and the
  // name after it stays.
  std::memcpy(m_line + m_word, "Leave", 5);
  DriverTrace::Trace(m_line, m_result, kTraceCalls);
}

}  // namespace qln::sane
