// Programs outside the system that the worker starts and waits for: above
// all the sheet information program "Folioput" beside the running program.
#pragma once

#include <string>

#include "errors/QlnResult.h"

class CLogger;

namespace qln::worker {

class CTaskFinalizeFidello {
 public:
  // Runs a command line (split at blanks, double quotes grouping; never
  // through a shell), reads the program's standard output through a pipe to
  // its end, logs the command, the output and the exit code, then waits for
  // the program. The result: the exit code when it is 0 or allowNonZeroExit
  // is set (-1 for a program ended by a signal), else error 1018; error 1015
  // without a pipe, 1017 when the program cannot be started. A cancel
  // request stops the program and gives error 120.
  static QlnResult RunProcess(const std::string& commandLine, CLogger& logger, bool allowNonZeroExit);
};

// "Folioput" in the running program's folder.
std::string GetFolioputPath();

}  // namespace qln::worker
