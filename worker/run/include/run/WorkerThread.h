// The worker thread of a run started by Start: it reads the program's setup
// and task list, starts the runner thread, and then serves the host once a
// second: the runner's sheet and text questions go to the host's callbacks,
// the answers come back, and the estimated time left is reported. At the end
// it reports the run's result and the final progress 0.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "run/FidelloWorkerSharedResource.h"
#include "seams/StartParams.h"

namespace qln::worker {

class CTaskSettingsCollection;

// The process's busy flag: set while a run is being started or its worker
// thread lives. Start sets it with TryMarkRunBusy (false: it was set already).
bool TryMarkRunBusy();
void ClearRunBusy();
bool IsRunBusy();

// Starts the worker thread on the block (the busy flag set by the caller).
// False, the flag cleared, when the thread cannot be started.
bool StartWorkerThread(StartParams* block);
// Starts the erase thread; null when it cannot be started or an erase is
// still running. The result is an opaque handle of the thread.
void* StartEraseThread(StartParams* block);
// True from ErasePMB's start of the erase thread until the thread's end:
// the scanner is being erased and rebooted, no run may start on it.
bool IsEraseRunning();
// Asks a run in progress to end and waits for the worker and erase threads:
// unloading the library.
void CancelAndJoinWorkerThreads();
// Waits for the worker and erase threads to end by themselves.
void JoinWorkerThreads();

// One run's context on the worker thread.
struct WorkerContext {
  StartParams* block = nullptr;  // borrowed
  std::unique_ptr<CFidelloWorkerSharedResource> shared;
  std::deque<int32_t> timeLeftTable;
  int32_t step = 1;
  int32_t timeLeft = 0;
  // A Cancel of the host that came before the run's state was made.
  bool cancelledBeforeStart = false;
};

// The frame of a run: context, WorkerThreadMain, the final callbacks, and the
// busy flag cleared.
void WorkerThreadProc(StartParams* block);
// Preparation, runner start and the service loop; the run's result codes.
std::vector<QlnResult> WorkerThreadMain(WorkerContext& context);

// Entry i: the estimated seconds of items i to the end.
std::deque<int32_t> BuildTimeLeftTable(const CTaskSettingsCollection& tasks);
// Passes between two progress reports: total / 1000, at least 1.
int32_t ProgressStep(int32_t total);
// The next estimate: one step less, no more than the tasks from the current
// one on, no less than the tasks after it, at least 1.
int32_t NextTimeLeft(int32_t timeLeft, int32_t step, int32_t current, const std::deque<int32_t>& table);

// The marker file of a log folder the worker made.
inline constexpr const char* kLogFolderMarker = ".FidelloWorkerLogFolder";
// Makes a missing log folder (with the marker). With `empty`, a marked
// folder is emptied (the marker stays); an unmarked or protected one stays as
// it is, with a log line. False when the folder could not be made or emptied.
bool PrepareLogFolder(const std::string& folder, bool empty);
// The file-system root, a home folder, the program folder, or a parent of one.
bool IsProtectedFolder(const std::string& folder);

}  // namespace qln::worker
