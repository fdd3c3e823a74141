// The paper wear test: a proxy of the item "F31. Paper Wear Test" of the
// outside plug-in Wearloop, which receives a LifeTestData record built from
// the task's values at the run.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskLifeTestNumber = 23;

class CTaskLifeTest : public CTaskLoadDLL {
 public:
  explicit CTaskLifeTest(CScanner* scanner);
  ~CTaskLifeTest() override;

  // Builds the record, then the base run.
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}

  // The record the run hands the item: the values in use, and whether the
  // program left them incomplete (judged before the replacements).
  void FillRecord(LifeTestData& record) const;

  // 0 or 1.
  int32_t m_iUseFullSpeed = 0;
  // -1: not given.
  int32_t m_iRuntime = -1;
  int32_t m_iDPI = -1;
  int32_t m_iWidth = -1;
  int32_t m_iScanMode = -1;
  int32_t m_iReset = -1;
  // 0 FW, 1 SW, 2 SW_MOVEONLY.
  int32_t m_iVersion = 0;
};

}  // namespace qln::worker
