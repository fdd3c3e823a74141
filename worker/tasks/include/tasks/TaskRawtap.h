// The raw-dump task: a dump of the scanner (captures, statistics, error
// logs, calibration logs) packed into one data file in the task's folder by
// the dump writer. The paper is refed afterwards whatever the dump gave.
#pragma once

#include <cstdint>
#include <string>

#include "task/TaskBase.h"

namespace qln::worker {

inline constexpr int32_t kTaskRawtap = 26;
// "Task Rawtap failed"
inline constexpr int kRawtapFailed = 926;

class CTaskRawtap : public CTaskBase {
 public:
  explicit CTaskRawtap(CScanner* scanner);
  ~CTaskRawtap() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  // 0 when the data file was written, else error 926 (also for anything
  // thrown on the way).
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}

  // The folder the data file goes to, and the folder the dump is collected in.
  std::string m_strResultFolderText;
  std::string m_strDumpFolder;
};

}  // namespace qln::worker
