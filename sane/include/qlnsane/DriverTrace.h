// The driver's trace: one file, QLN_WIADRV.log in the temporary folder,
// shared by every process that loads the backend, filtered by a process-wide
// level (1 errors, 2 information, 3 call trace). Trace calls never fail their
// callers: a line that cannot be written is dropped and the next one tries
// to open the file again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qlnsane/hresult.h"

namespace qln::sane {

inline constexpr int kTraceErrors = 1;
inline constexpr int kTraceInfo = 2;
inline constexpr int kTraceCalls = 3;
inline constexpr const char* kTraceFileName = "QLN_WIADRV.log";
// Call trace line buffer; the indentation is bounded so that "Enter: " and
// the start of the name always fit in it.
inline constexpr std::size_t kCallTraceLine = 260;
inline constexpr int kMaxTraceIndent = 128;

struct TraceLocalTime {
  int year = 0;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class DriverTrace {
 public:
  static int Level();
  static void SetLevel(int level);
  // QLN_TRACELEVEL, when set, read with atoi and clamped to 0..3; unset leaves the level.
  static void LevelFromEnvironment();

  static void Trace(std::string_view text, std::int32_t value, int level);
  // format holds one "%s" (and "%%" for a percent sign); the result is cut to
  // 255 bytes. A null text formats as "(null)".
  static void TraceWide(std::string_view format, const char* text, int level);
  // The text of hr as an error line with hr as its value.
  static void TraceErrorText(HRESULT hr);
  static void CloseTraceFile();

  static int Depth();

  // The folder the file goes to: $TMPDIR when that is a directory, else /tmp.
  static std::string TraceFolder();
  static std::string TraceFilePath();

  // The line as it is written, without the file (tests compare it byte for byte).
  static std::string FormatLine(const TraceLocalTime& time, int pid, std::string_view text,
                                std::int32_t value);

  // Tests: a fixed clock and process id; an empty function restores the real one.
  static void SetClockForTesting(std::function<TraceLocalTime()> clock);
  static void SetPidForTesting(std::function<int()> pid);

 private:
  friend class CallTrace;
  static int EnterDepth();
  static void LeaveDepth();
};

// Brackets one operation with an Enter line and, on every way out, its Leave
// line, which differs from the Enter line only in that word.
class CallTrace {
 public:
  explicit CallTrace(std::string_view name);
  ~CallTrace();
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;
  // The value the Leave line carries (0 unless set).
  void SetResult(std::int32_t result) { m_result = result; }

 private:
  char m_line[kCallTraceLine] = {};
  std::size_t m_word = 0;
  std::int32_t m_result = 0;
};

}  // namespace qln::sane
