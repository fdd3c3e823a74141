// The finalize task, the last task of a production program: it records the
// scanner's usage counters, resets the statistics, clears the parameter block
// and the serial number when asked, and leaves "OK" in "TaskFinalize.txt", by
// which a calling program learns that the whole program ran. It refuses to
// run after a failed task. The class also runs the helper programs of the
// runner (RunProcess).
#pragma once

#include <cstdint>
#include <string>

#include "errors/QlnResult.h"
#include "task/TaskBase.h"

class CLogger;

namespace qln::worker {

inline constexpr int32_t kTaskFinalizeFidello = 24;

class CTaskFinalizeFidello : public CTaskBase {
 public:
  explicit CTaskFinalizeFidello(CScanner* scanner);
  ~CTaskFinalizeFidello() override;

  // Into test mode unless the scanner is there.
  int PreTask() override;
  // Reboots when a step changed the scanner; the edge adjustment neutral.
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}

  // Runs a command line (split at blanks, double quotes grouping; never
  // through a shell), reads the program's standard output through a pipe to
  // its end, logs the command, the output and the exit code, then waits for
  // the program. The result: the exit code when it is 0 or allowNonZeroExit
  // is set (-1 for a program ended by a signal), else error 1018; error 1015
  // without a pipe, 1017 when the program cannot be started. A cancel
  // request stops the program and gives error 120.
  static QlnResult RunProcess(const std::string& commandLine, CLogger& logger, bool allowNonZeroExit);

  bool m_bResetStatistics = false;
  bool m_bClearParameterBlock = false;
  bool m_bCheckStatistics = false;
  bool m_bClearSerialNumber = false;
  // A task before this one in the run failed.
  bool m_bPreviousFailure = false;

 private:
  int ResetStatistics();
  int ClearParameterBlock();
  int ClearSerialNumber();
};

}  // namespace qln::worker
