// The save-scan task: scans a list of windows, each with its own resolution,
// colour and gamma, keeps every picture as a TIFF file in the task's result
// folder and reloads the paper between the scans.
#pragma once

#include <cstdint>
#include <string>

#include "task/TaskBase.h"

namespace qln::worker {

struct SaveScanList;

inline constexpr int32_t kTaskSaveScan = 79;

class CTaskSaveScan : public CTaskBase {
 public:
  explicit CTaskSaveScan(CScanner* scanner);
  ~CTaskSaveScan() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}

  // The settings' list (not owned); null: no list.
  const SaveScanList* m_pScanList = nullptr;
};

}  // namespace qln::worker
