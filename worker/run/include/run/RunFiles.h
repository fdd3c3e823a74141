#pragma once

#include <ctime>
#include <string>

#include "errors/QlnResult.h"

namespace qln::worker {

class CFidelloWorker;

// The result ini's prefix when the setup does not ask for time-stamped
// result files: every run of a scanner writes the same name.
inline constexpr char kFixedResultPrefix[] = "8888-88-88_88.88.88_";
inline constexpr char kExpectedHeightsFileName[] = "Fidello_Length.ini";

// Starts the run's log: <log folder or the suite's temporary folder>/<application
// name>.log, replaced, with the application name as its first line. 0, error
// 938 when the log folder cannot be made, 803 without a temporary folder.
QlnResult PrepareLogFile(CFidelloWorker& run);
// Makes `folder`, a folder of the run's log tree, below the setup's log
// folder (the tree's root, as the station names it): no folder below the root
// is made or entered through a link, so a link that a member of the station's
// group planted in the tree leads nowhere. Empty, or the reason for the log
// ("<path> is a link", ...). Without a log folder the folder is made as named.
std::string MakeLogTreeFolder(const CFidelloWorker& run, const std::string& folder);
// Names and opens the result ini in the scanner's result folder:
// <prefix><application name>.ini, the prefix being the time-stamp prefix of
// `now` (UTC) with UseResultIni, else the fixed prefix (and the file of that
// name is started anew). False when it cannot be made.
bool PrepareResultIni(CFidelloWorker& run);
bool PrepareResultIni(CFidelloWorker& run, std::time_t now);
// Moves the log into the result folder as <prefix><application name>.log and
// goes on logging there. False when the move failed (logging goes on in the
// first log).
bool MoveLogToResultFolder(CFidelloWorker& run);
// The ProgramInfo section of the result ini: which programs and which system
// produced the results.
void WriteProgramInfo(CFidelloWorker& run);
void WriteProgramInfo(CFidelloWorker& run, std::time_t now);

}  // namespace qln::worker
