// The scanner library's own diagnostic trace: one text file per user, written
// by every thread and every process that loads the library.
//
// Lines are "<process tag> <body>" with CR LF line ends (the file keeps the
// text-file form that readers of this trace expect). Three process-wide values
// govern them: the level (0 none, 1 failures ... 6 most detail), the process
// tag and the nesting depth, which adds one "-" per level to entry and return
// lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

extern std::atomic<int> g_iTraceLevel;
extern std::atomic<int> g_iTraceDepth;
inline constexpr std::size_t kProcessTagSize = 300;
extern char g_szProcessTag[kProcessTagSize];

// Name of the trace file inside the per-user runtime folder.
inline constexpr const char* kTraceFileName = "QlnLowLevel.log";

class CTraceStream {
public:
  // Opens the path for appending (or truncating). The file is never reached
  // through a symbolic link, must be a regular file of this user and is kept
  // at mode 0600. When it cannot be opened the stream stays failed and every
  // insertion is dropped.
  CTraceStream(const std::string& path, bool append);
  ~CTraceStream();
  CTraceStream(const CTraceStream&) = delete;
  CTraceStream& operator=(const CTraceStream&) = delete;

  bool is_open() const { return m_fd >= 0; }

  // Each insertion is formatted with the standard stream formatting and
  // written to the file at once, as a whole.
  CTraceStream& operator<<(const char* text);
  CTraceStream& operator<<(char* text) { return *this << static_cast<const char*>(text); }
  CTraceStream& operator<<(const std::string& text) { Write(text); return *this; }
  CTraceStream& operator<<(char v) { return Format(v); }
  CTraceStream& operator<<(short v) { return Format(v); }
  CTraceStream& operator<<(unsigned short v) { return Format(v); }
  CTraceStream& operator<<(int v) { return Format(v); }
  CTraceStream& operator<<(unsigned int v) { return Format(v); }
  CTraceStream& operator<<(long v) { return Format(v); }
  CTraceStream& operator<<(unsigned long v) { return Format(v); }
  CTraceStream& operator<<(long long v) { return Format(v); }
  CTraceStream& operator<<(unsigned long long v) { return Format(v); }
  CTraceStream& operator<<(float v) { return Format(v); }
  CTraceStream& operator<<(double v) { return Format(v); }
  CTraceStream& operator<<(long double v) { return Format(v); }
  CTraceStream& operator<<(const void* v) { return Format(v); }

  // Writes one piece of text; '\n' becomes CR LF on disk.
  void Write(std::string_view text);

private:
  template <typename T>
  CTraceStream& Format(const T& v) {
    std::ostringstream s;
    s << v;
    Write(s.str());
    return *this;
  }

  int m_fd = -1;
  std::mutex m_mutex;
};

// Creates the process's stream once; a second call while one exists does nothing.
void OpenTraceStream(const std::string& path, bool append);
CTraceStream* GetTraceStream();
void CloseTraceStream();

// Full path of the trace file in the per-user runtime folder; empty when that
// folder cannot be had (the library then runs without a trace).
std::string TraceFilePath();

// Builds g_szProcessTag: "<program file name> [*32 ](pid <id>)".
void BuildProcessTag();

// One whole line: tag, the pieces, "\n"; written as one piece so that lines of
// several threads and processes do not interleave. Nothing below the threshold.
template <typename... Args>
void TraceLine(int threshold, const Args&... pieces) {
  if (g_iTraceLevel.load(std::memory_order_relaxed) < threshold) return;
  CTraceStream* t = GetTraceStream();
  if (!t) return;
  std::ostringstream s;
  s << g_szProcessTag;
  (s << ... << pieces);
  s << "\n";
  t->Write(s.str());
}

// " API called: <name>" at level 2.
void TraceApiCalled(const char* name);

// Entry and return lines of a traced function. The constructor writes
// " Entering <name>" (level 2) at the current depth and raises the depth; the
// destructor lowers it again on every path out.
class CTraceFunction {
public:
  explicit CTraceFunction(const char* name);
  ~CTraceFunction();
  CTraceFunction(const CTraceFunction&) = delete;
  CTraceFunction& operator=(const CTraceFunction&) = delete;

  // " Return value from <name>  : <value>" at level 2, or at level 1 when the
  // value is not 0 and failures are traced at level 1. Returns the value.
  long long Return(long long value, bool failureAtLevel1 = true);

private:
  const char* m_name;
};

// Dashes for the current depth (one per level).
std::string TraceDashes();
