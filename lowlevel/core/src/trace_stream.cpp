/*
 * Writes trace text to one process-wide append-only file and formats the entry and return lines of
 * traced functions. OpenTraceStream installs a single stream that GetTraceStream hands out until
 * CloseTraceStream deletes it. CTraceFunction objects raise a shared depth counter while they
 * live, which sets the number of dashes.
 */
#include "core/trace_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/write_all.h"
#include "platform/folders.h"
#include "platform/process.h"

std::atomic<int> g_iTraceLevel{0};
std::atomic<int> g_iTraceDepth{0};
char g_szProcessTag[kProcessTagSize] = "";

namespace {

std::atomic<CTraceStream*> g_pTraceStream{nullptr};
std::mutex g_traceOpenMutex;

}  // namespace

CTraceStream::CTraceStream(const std::string& path, bool append) {
  if (path.empty()) return;
  // Always O_APPEND, so that pieces of several processes never overwrite each
  // other; truncation is done only after the checks below, so a file that is
  // then refused is never cut. O_NONBLOCK keeps a planted FIFO from blocking.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st{};
  // Checked on the open descriptor, not the path, so the file tested is the one written to. Only a
  // regular file of the effective user is accepted.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
  if (!append && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  // Back to blocking writes for a regular file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_fd = fd;
}

CTraceStream::~CTraceStream() {
  if (m_fd >= 0) ::close(m_fd);
}

CTraceStream& CTraceStream::operator<<(const char* text) {
  Write(text ? std::string_view(text) : std::string_view("(null)"));
  return *this;
}

void CTraceStream::Write(std::string_view text) {
  if (m_fd < 0 || text.empty()) return;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Line ends are stored as CR LF, so "a\n" becomes three bytes.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // One write per piece: with O_APPEND the piece lands whole even when other
  // processes append to the same file.
  qln::lowlevel::WriteAll(m_fd, out.data(), out.size());
}

void OpenTraceStream(const std::string& path, bool append) {
  std::lock_guard<std::mutex> lock(g_traceOpenMutex);
  if (g_pTraceStream.load()) return;
  // A stream that could not open its file is installed too; its writes do nothing, and another
  // path is tried only after CloseTraceStream.
  g_pTraceStream.store(new CTraceStream(path, append));
}

CTraceStream* GetTraceStream() { return g_pTraceStream.load(std::memory_order_acquire); }

void CloseTraceStream() {
  std::lock_guard<std::mutex> lock(g_traceOpenMutex);
  // Deletes the object, so no thread may still use a pointer from GetTraceStream.
  delete g_pTraceStream.exchange(nullptr);
}

std::string TraceFilePath() {
  const std::string folder = plat::RuntimeFolder();
  if (folder.empty()) return {};
  return folder + "/" + kTraceFileName;
}

void BuildProcessTag() {
  const char* wow = "";
  // Marks a 32-bit program running on a 64-bit kernel.
  if (sizeof(void*) == 4) {
    struct utsname u{};
    if (::uname(&u) == 0 && std::strstr(u.machine, "64") != nullptr) wow = "*32 ";
  }
  std::snprintf(g_szProcessTag, sizeof g_szProcessTag, "%s %s(pid %d)", plat::ProgramFileName().c_str(), wow,
                static_cast<int>(plat::CurrentProcessId()));
}

void TraceApiCalled(const char* name) { TraceLine(2, " ", "API called: ", name); }

std::string TraceDashes() {
  const int depth = g_iTraceDepth.load(std::memory_order_relaxed);
  return std::string(depth > 0 ? static_cast<std::size_t>(depth) : 0u, '-');
}

CTraceFunction::CTraceFunction(const char* name) : m_name(name) {
  // The level is tested first to save building the dashes. The depth rises only afterwards, so an
  // outermost function enters with no dash and returns with one.
  if (g_iTraceLevel.load(std::memory_order_relaxed) >= 2) TraceLine(2, " ", TraceDashes(), "Entering ", m_name);
  g_iTraceDepth.fetch_add(1);
}

CTraceFunction::~CTraceFunction() { g_iTraceDepth.fetch_sub(1); }

long long CTraceFunction::Return(long long value, bool failureAtLevel1) {
  // A non-zero value counts as a failure and, if asked for, shows from level 1; other returns need
  // level 2. The value is passed through unchanged.
  const int threshold = (value != 0 && failureAtLevel1) ? 1 : 2;
  if (g_iTraceLevel.load(std::memory_order_relaxed) >= threshold)
    TraceLine(threshold, " ", TraceDashes(), "Return value from ", m_name, "  : ", value);
  return value;
}
