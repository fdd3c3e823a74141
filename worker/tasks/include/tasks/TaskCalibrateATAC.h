// The ATAC calibration task: makes sure the lid is closed, puts the scanner
// into test mode, runs the scanner's calibrate-ATAC test one or more times,
// polls its result until the scanner reports it finished, and judges the
// eleven "up" and eleven "down" sensor values against their limits.
#pragma once

#include <cstdint>

#include "measure/KeyboardStatus.h"
#include "task/TaskBase.h"

namespace qln::worker {

inline constexpr int32_t kTaskCalibrateATAC = 35;

class CTaskCalibrateATAC : public CTaskBase {
 public:
  // The paper status of an open lid, and the scanner's state in test mode.
  static constexpr int kPaperStatusLidOpen = 20;
  static constexpr int kTestModeState = 6;
  // The two sense codes with which the scanner reports an opened lid.
  static constexpr int kLidOpenedSense = 0x2616;
  static constexpr int kLidOpenedSenseLong = 0x52616;
  // The longest one run is polled without the scanner reporting the test
  // finished.
  static constexpr uint64_t kMaxPollMs = 10ull * 60ull * 1000ull;
  static constexpr int kStatusBytes = 255;
  // The status record's byte that is 0 while the lid is open.
  static constexpr int kLidByte = 27;

  explicit CTaskCalibrateATAC(CScanner* scanner);
  ~CTaskCalibrateATAC() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override {}

  KeyboardStatus m_Status;
  int32_t m_nRunCount = 1;
  int32_t m_nPauseSeconds = 20;
  int32_t m_nLimitUp = KeyboardStatus::kDefaultLimit;
  int32_t m_nLimitDown = KeyboardStatus::kDefaultLimit;
  bool m_bFactoryLimits = false;

 private:
  void ArmStatus();
  int Failed(int result);
  int RunOnce(bool& cancelled);
};

}  // namespace qln::worker
