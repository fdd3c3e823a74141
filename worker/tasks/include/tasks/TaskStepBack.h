// The step-back entry of a calibration program: its launcher asks the
// operator whether to repeat the tasks before it and moves the run back by
// TestCount entries on Yes. The task object is prepared like every task (so
// the entry's common settings apply) but never run: the entry writes no
// result and reports no progress of its own.
#pragma once

#include <cstdint>
#include <string>

#include "task/TaskBase.h"

namespace qln::worker {

inline constexpr int32_t kTaskStepBack = 70;
inline constexpr char kStepBackQuestion[] = "Would you like to 'Step Back' ?";

class CTaskStepBack : public CTaskBase {
 public:
  explicit CTaskStepBack(CScanner* scanner);
  ~CTaskStepBack() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override { return 0; }
  void SaveResultSpecial() override {}

  std::string m_strSectionNames[10];
  int32_t m_iSectionNameCount = 0;
  std::string m_strResultFile;
  bool m_bStepBackNeeded = false;
};

// The entry index the run continues at after an entry at `index` stepped
// back by `testCount`, before the loop's advance by one: never before the
// first entry, and a negative count does not skip entries forward.
int32_t StepBackIndex(int32_t index, int32_t testCount);

}  // namespace qln::worker
