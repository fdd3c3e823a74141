// The motor stall test: the paper transport drives the loaded sheet forward
// to a test length and back to the start at a test speed while the task
// watches the scanner's status, and the end positions and the lowest speed
// seen are checked. Without a test length the length the transport can move
// the sheet is measured first (an unload that runs the sheet out). Extended
// thickness must be off. Task 99.
#pragma once

#include <cstdint>
#include <string>

#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskMotorStallTest = 99;
// "Motor malfunction."
inline constexpr int kErrorMotorMalfunction = 1242;
// "Motor movement timeout."
inline constexpr int kErrorMotorTimeout = 1243;
// "Failed to test motor."
inline constexpr int kErrorMotorTestFailed = 1244;
// A status answer of another length than the six bytes asked; returned as it
// is, not through the error table.
inline constexpr int kStatusLengthWrong = 0x4B00;
// The notice shown when extended thickness is on.
inline constexpr char kExtendedThicknessNotice[] =
    "Externded thickness must be disabled for this test to run correctly.";

class CTaskMotorStallTest : public CTaskBase {
 public:
  explicit CTaskMotorStallTest(CScanner* scanner);
  ~CTaskMotorStallTest() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;

  // 0, or 1244 (after the notice) when extended thickness is on.
  int CheckExtendedThickness();
  // One move to `inches` with its checks of position, time and speed.
  int MoveAndWatch(double inches);

  // Settings.
  double m_dTestLengthInch = 0.0;
  int32_t m_iPaperMoveTimeoutSec = 0;
  double m_dTestMoveSpeedIps = 0.0;
  double m_dPositionDiffLimitInch = 0.0;
  double m_dMeasuredSpeedLimitIps = 0.0;

  // Results: -1 until measured.
  double m_dMeasuredLengthInch = -1.0;
  double m_dTestedLengthInch = -1.0;
  double m_dMeasuredSpeedIps = -1.0;
};

// The launcher of task 99.
void LaunchMotorStallTest(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
