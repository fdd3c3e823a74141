// The motor stall test and its launcher.
#include "checks/TaskMotorStallTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsScannerExercise.h"

namespace qln::worker {
namespace {

constexpr int kStatusLength = 6;
// Scanner positions count in 1/1200 inch, so 36000 is 30 inches.
constexpr int kUnitsPerInch = 1200;
// The shortest move the test drives: 3 inches.
constexpr int kShortestMove = 3 * kUnitsPerInch;
// The only state in which MoveAndWatch goes on polling; a state that is neither this nor stopped
// ends the move as a malfunction.
constexpr int kMovingStatus = 0x21;
constexpr uint32_t kPollMs = 100;

constexpr int kUserCancelled = 120;  // "User cancelled."

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The position is in bytes 2 to 5, highest first: 00 00 8C A0 is 36000. Byte 1 holds the state and
// is read separately.
int32_t Position(const uint8_t* status) {
  return static_cast<int32_t>(static_cast<uint32_t>(status[2]) << 24 | static_cast<uint32_t>(status[3]) << 16 |
                              static_cast<uint32_t>(status[4]) << 8 | status[5]);
}

bool Stopped(int status) { return status >= 0x30 && status <= 0x3F; }

// Lines longer than 255 characters are cut. The arguments go straight to snprintf, so they must be
// plain values that fit the format.
template <class... Args>
void LogLine(const char* format, Args... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  Log_Msg(line);
}

}  // namespace

CTaskMotorStallTest::CTaskMotorStallTest(CScanner* scanner) : CTaskBase(scanner) {}

CTaskMotorStallTest::~CTaskMotorStallTest() = default;

int CTaskMotorStallTest::PreTask() { return 0; }

int CTaskMotorStallTest::PostTask() { return 0; }

// Called before the first move and again after the last, so the mode being switched on during the
// test is noticed as well.
int CTaskMotorStallTest::CheckExtendedThickness() {
  if (!m_ptrScanner->IsExtendedThicknessMode())
    return 0;
  // The notice only informs: the test fails whatever the operator does.
  plat::Notify(plat::NotifyKind::Warning, "", kExtendedThicknessNotice);
  Log_Msg("CTaskMotorStallTest: Failed because extended thickness was enabled");
  return Code(kErrorMotorTestFailed);
}

// Drives the sheet forward to the test length and back to 0 at the test speed. Without a given
// length it first runs the sheet out and takes the end position as the length.
int CTaskMotorStallTest::DoTaskUnsafe() {
  Log("CTaskMotorStallTest::DoTaskUnsafe");
  CScanner& scanner = *m_ptrScanner;
  if (const int result = CheckExtendedThickness(); result != 0)
    return result;
  int result = scanner.LoadPaper(false);
  scanner.GetRealError(result);
  if (result != 0)
    return result;

  // -1.0 means "not measured". MoveAndWatch relies on it too: a negative speed tells it that no
  // move has been timed yet.
  m_dMeasuredLengthInch = -1.0;
  m_dTestedLengthInch = -1.0;
  m_dMeasuredSpeedIps = -1.0;
  double target = m_dTestLengthInch;
  if (target == 0.0) {
    // Running out a sheet of unknown length gets twice the time of a single move.
    result = scanner.UnloadPaperAndWait(2 * m_iPaperMoveTimeoutSec);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    uint8_t status[kStatusLength] = {};
    int received = 0;
    result = scanner.ReadStatus(status, received, kStatusLength);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    if (received != kStatusLength)
      return kStatusLengthWrong;
    const int32_t end = Position(status);
    target = end / static_cast<double>(kUnitsPerInch);
    // Kept before the state is checked, so the length is stored even if the next check fails the
    // test.
    m_dMeasuredLengthInch = target;
    LogLine("CTaskMotorStallTest end position: %d, %.2f inch", end, target);
    // Narrower than Stopped: only these two states are accepted after the sheet has run out.
    if (status[1] != 0x31 && status[1] != 0x32) {
      LogLine("CTaskMotorStallTest original state: %02Xh", status[1]);
      return Code(kErrorMotorTestFailed);
    }
  }
  result = scanner.LoadPaper(false);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  // Both test moves run at this speed, so it has to be set before the first MoveAndWatch.
  result = scanner.SetPositionInches(m_dTestMoveSpeedIps, false);
  scanner.GetRealError(result);
  if (result != 0)
    return result;

  int r = MoveAndWatch(target);
  // The way back is driven only after a good way forward, and only then does the length count as
  // tested.
  if (r == 0) {
    m_dTestedLengthInch = target;
    r = MoveAndWatch(0.0);
  }
  // Overrides whatever the moves gave.
  if (const int again = CheckExtendedThickness(); again != 0)
    r = again;
  // Back to the task's own speed limit (0 when it has none), also after a
  // failed move.
  int back = scanner.SetPositionInches(m_dMaxInchPerSecond, false);
  scanner.GetRealError(back);
  // The first error is kept; a failed reset of the speed counts only when the rest went well.
  if (r == 0)
    r = back;
  scanner.GetRealError(r);
  scanner.LoadPaper(false);
  return r;
}

// Starts one move and polls until it stops, times out or fails. The target is in inches and
// becomes 1/1200 inch; 0 means back to the start.
int CTaskMotorStallTest::MoveAndWatch(double inches) {
  CScanner& scanner = *m_ptrScanner;
  const auto target = static_cast<int32_t>(inches * kUnitsPerInch);
  uint8_t status[kStatusLength] = {};
  int received = 0;
  int result = scanner.ReadStatus(status, received, kStatusLength);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  int32_t start = 0;
  if (received == kStatusLength) {
    start = Position(status);
    // Less than 3600 units is refused: from 0 to 2.5 inches is 3000 and fails. The 64-bit
    // difference cannot overflow, even for far apart positions.
    if (std::abs(static_cast<int64_t>(target) - start) < kShortestMove) {
      LogLine("CTaskMotorStallTest distance to move is too short: %d -> %d", start, target);
      return Code(kErrorMotorTestFailed);
    }
    // Forward runs the sheet out (no wait), backward positions it.
    result = start < target ? scanner.UnloadPaperAndWait(-1) : scanner.PositionPaper(target);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
  }

  const uint64_t begin = plat::TickCount64();
  const auto limit = static_cast<int64_t>(m_dPositionDiffLimitInch * kUnitsPerInch);
  for (;;) {
    const auto elapsed = static_cast<int64_t>(plat::TickCount64() - begin);
    // Cleared before each read, so an old state cannot be taken for a new one.
    std::fill(status, status + kStatusLength, uint8_t{0});
    received = 0;
    result = scanner.ReadStatus(status, received, kStatusLength);
    if (received != kStatusLength) {
      LogLine("CTaskMotorStallTest wrong number of bytes received %d / %d, elasped %.1f sec", received,
              kStatusLength, static_cast<double>(elapsed) / 1000.0);
      return kStatusLengthWrong;
    }
    const int paper = status[1];
    // Whole seconds are compared, so a limit of 30 runs out once 31 seconds have passed.
    const bool timedOut = elapsed / 1000 > m_iPaperMoveTimeoutSec;
    if (Stopped(paper) || timedOut) {
      const int32_t position = Position(status);
      // Takes 250 ms off the elapsed time: 36000 units in 10250 ms are 30 inches in 10 s, or 3.0
      // ips. At least 100 ms is assumed, which keeps the divisor above zero.
      const double speed = (std::abs(static_cast<double>(position) - start) / kUnitsPerInch) /
                           (static_cast<double>(std::max<int64_t>(elapsed - 250, 100)) / 1000.0);
      LogLine("CTaskMotorStallTest position: %d (target %d = %.2f inch), elapsed %.1f sec, speed %.1f ips (> %.1f?)",
              position, target, inches, static_cast<double>(elapsed) / 1000.0, speed, m_dMeasuredSpeedLimitIps);
      scanner.GetRealError(result);
      // Later checks replace earlier ones: a scanner error gives way to a timeout, and that to a
      // position too far from the target.
      int code = result;
      if (timedOut)
        code = Code(kErrorMotorTimeout);
      if (std::abs(static_cast<int64_t>(target) - position) > limit)
        code = Code(kErrorMotorMalfunction);
      // Keeps the slower of the two moves, the one SaveResultSpecial reports.
      if (m_dMeasuredSpeedIps < 0.0 || speed < m_dMeasuredSpeedIps)
        m_dMeasuredSpeedIps = speed;
      // The speed decides last: a move too slow is a malfunction whatever else.
      return speed >= m_dMeasuredSpeedLimitIps ? code : Code(kErrorMotorMalfunction);
    }
    if (paper != kMovingStatus) {
      LogLine("CTaskMotorStallTest status: %02Xh", paper);
      return Code(kErrorMotorMalfunction);
    }
    plat::SleepMs(kPollMs);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    // Only the watching ends here; DoTaskUnsafe still resets the speed and loads the paper.
    if (CCancel::IsCancelRequested()) {
      CCancel::SetCancelled();
      return Code(kUserCancelled);
    }
  }
}

void CTaskMotorStallTest::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  store.WriteDouble(m_strSection, "MeasuredLength_inch", m_dMeasuredLengthInch);
  store.WriteDouble(m_strSection, "TestedLength_inch", m_dTestedLengthInch);
  char text[96];
  // This verdict is about speed alone, so it can say OK in a test that failed on position or time.
  // If no move was timed, -1.00 is compared, which fails against a positive limit.
  if (m_dMeasuredSpeedIps >= m_dMeasuredSpeedLimitIps)
    std::snprintf(text, sizeof text, "%.2f >= %.2f: OK", m_dMeasuredSpeedIps, m_dMeasuredSpeedLimitIps);
  else
    std::snprintf(text, sizeof text, "%.2f < %.2f: FAILED", m_dMeasuredSpeedIps, m_dMeasuredSpeedLimitIps);
  store.SetValue(m_strSection, "MeasuredSpeed_ips", text);
}

void LaunchMotorStallTest(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsMotorStallTest>(run, given, kTaskMotorStallTest);
  if (item == nullptr)
    return;
  CTaskMotorStallTest task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "MotorStallTest" : name, -1))
    return;
  // The limits must be in place before RunTask, since DoTaskUnsafe and MoveAndWatch read them from
  // the task.
  task.m_dTestLengthInch = item->TestLength_inch;
  task.m_iPaperMoveTimeoutSec = item->PaperMoveTimeout_sec;
  task.m_dTestMoveSpeedIps = item->TestMoveSpeed_ips;
  task.m_dPositionDiffLimitInch = item->PositionDiffLimit_inch;
  task.m_dMeasuredSpeedLimitIps = item->MeasuredSpeedLimit_ips;
  run.RunTask(task, kTaskMotorStallTest);
}

}  // namespace qln::worker
