#include <exception>
#include <string>

#include "Sharedstate/Logger.h"
#include "environment/FileHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/Rework.h"
#include "run/TaskRunner.h"
#include "task/StationChecks.h"

namespace qln::worker {
namespace {

constexpr int kDelayedLogDepth = 1;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

void RunnerBodyOfRun(CFidelloWorkerSharedResource& shared) { RunnerThreadMain(shared); }

// The library installs its runner when it is loaded.
[[maybe_unused]] const bool g_installed = (InstallRunnerThread(), true);

}  // namespace

void InstallRunnerThread() { SetRunnerBody(&RunnerBodyOfRun); }

std::vector<QlnResult> RunnerThreadMain(CFidelloWorkerSharedResource& shared) {
  // The start and end messages and the sleep inhibitor are the runner
  // thread's frame around this body (RunMessages.h).
  try {
    CFidelloWorker run(&shared);
    run.m_runFailed = false;
    if (task::IsReworkProgram())
      RunReworkProgram(run, shared.m_scannerIndex, shared.m_sectionName);
    else
      RunnerMain(run);
    const CSetup& setup = shared.m_setup;
    if (!setup.ResultDbFilePath.empty())
      run.RunResultDbProgram(!run.m_runFailed && !shared.IsCancelRequested());
    TheLog().Close();
    if (!setup.DelayedLogPath.empty() &&
        !environment::MoveFolderTree(WithSlash(setup.LogPath), WithSlash(setup.DelayedLogPath), kDelayedLogDepth))
      Log_Msg_Txt("RunnerThreadMain: the log folder could not be moved to", setup.DelayedLogPath);
  } catch (const std::exception& caught) {
    Log_Msg_Txt("RunnerThreadMain: caught an exception", caught.what());
    shared.SetError(ToQlnResult(800));
  } catch (...) {
    Log_Msg("RunnerThreadMain: caught an exception");
    shared.SetError(ToQlnResult(800));
  }

  return shared.GetErrors();
}

}  // namespace qln::worker
