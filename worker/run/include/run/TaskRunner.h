// The runner thread of a run: the run sequence, the walk over the task list
// with its error flows and recoveries, and the dispatch of a task number to
// the launcher that builds and runs the task.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "errors/QlnResult.h"

class CTaskBase;

namespace plat::power {
class ISleepInhibitorBus;
}

namespace qln::worker {

class CFidelloWorker;
class CFidelloWorkerSharedResource;
class CTaskSettingsBase;

// A task launcher: builds the task of its number on the run, prepares it
// (CFidelloWorker::PrepareTask) and runs it (CFidelloWorker::RunTask).
// `name` empty means the task's own name, `item` null the current item; only
// the bar-code launcher is called with others (by the manual recovery).
using TaskLauncher = std::function<void(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item)>;

// Registers the launcher of a task number (1 to 100, not 12, 28 or 40);
// an empty launcher removes it. Returns the one registered before. False
// for a number that has no task.
bool RegisterTaskLauncher(int32_t number, TaskLauncher launcher, TaskLauncher* previous = nullptr);
bool HasTaskLauncher(int32_t number);
// The launcher of a task of the worker's own (1 the initialisation, 37 the
// calibration backup, 38 its restore); empty for every other number. The
// launcher table starts with these; the other tasks register theirs.
TaskLauncher WorkerTaskLauncher(int32_t number);

// Runs the task of the number for the current item; the result is also left
// in the error list. A number without launcher ends with error 804.
QlnResult DoTaskByNumber(CFidelloWorker& run, int32_t number);
// The bar-code launcher with a given name and item, as the manual recovery
// runs it; error 804 while none is registered.
void RunBarCodeLauncher(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item);

// The run header of the result-database record, from the setup and the run's
// start time. Error 959 (the record is then not made) when the setup names a
// result-database program that does not exist.
QlnResult WriteRunHeader(CFidelloWorker& run, const std::tm& start);
// Field 14: the host program's build, from its file.
std::string SoftwareVersionField(bool dunmarFormat, const std::string& executable);

// One run of a program (not the rework program): log, header, one pass or
// passes until cancelled.
void RunnerMain(CFidelloWorker& run);
// One pass over the task list.
void RunTaskList(CFidelloWorker& run);

// The run sequence of the runner thread; returns the run's result list.
std::vector<QlnResult> RunnerThreadMain(CFidelloWorkerSharedResource& shared);
// Makes RunnerThreadMain the body of the runner thread (done when the
// library is loaded).
void InstallRunnerThread();

// What the initialisation launcher does after its task succeeded (and no
// cancel came): the scanner's serial number becomes the run's (unless the
// task skipped reading it), the unit's folder is made below the log folder
// (error 939 when it cannot be), the result ini is named there and the log
// moved into it; with the item's SaveResult the program information and the
// task's result lines go into the result ini.
void CompleteInitialisation(CFidelloWorker& run, CTaskBase& task, const CTaskSettingsBase& item,
                            bool skipSerialNumber, const std::string& serialNumber);

}  // namespace qln::worker
