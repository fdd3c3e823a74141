// Programs outside the system that the worker starts and waits for: above
// all the sheet information program "Folioput" beside the running program.
#pragma once

#include <string>

#include "tasks/TaskFinalizeFidello.h"

namespace qln::worker {

// CTaskFinalizeFidello::RunProcess (tasks/TaskFinalizeFidello.h) runs them.

// "Folioput" in the running program's folder.
std::string GetFolioputPath();

}  // namespace qln::worker
