#include <exception>
#include <mutex>
#include <string>

#include "Sharedstate/Logger.h"
#include "environment/FileHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/power.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/Rework.h"
#include "run/TaskRunner.h"
#include "task/StationChecks.h"

namespace qln::worker {
namespace {

constexpr int kDelayedLogDepth = 1;

std::mutex g_lock;
RunBroadcast g_broadcast;
plat::power::ISleepInhibitorBus* g_inhibitorBus = nullptr;

void Broadcast(bool started) {
  RunBroadcast broadcast;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    broadcast = g_broadcast;
  }
  if (broadcast)
    broadcast(started);
  else
    Log_Msg(started ? "Run start message: no receiver is installed" : "Run end message: no receiver is installed");
}

plat::power::ISleepInhibitorBus* InhibitorBus() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_inhibitorBus;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

void RunnerBodyOfRun(CFidelloWorkerSharedResource& shared) { RunnerThreadMain(shared); }

// The library installs its runner when it is loaded.
[[maybe_unused]] const bool g_installed = (InstallRunnerThread(), true);

}  // namespace

RunBroadcast SetRunBroadcast(RunBroadcast broadcast) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::swap(g_broadcast, broadcast);
  return broadcast;
}

plat::power::ISleepInhibitorBus* SetRunnerSleepInhibitorBus(plat::power::ISleepInhibitorBus* bus) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::swap(g_inhibitorBus, bus);
  return bus;
}

void InstallRunnerThread() { SetRunnerBody(&RunnerBodyOfRun); }

std::vector<QlnResult> RunnerThreadMain(CFidelloWorkerSharedResource& shared) {
  const bool broadcast = shared.m_broadcast;
  if (broadcast)
    Broadcast(true);
  // The system stays awake while the run lasts; released on every path.
  plat::power::CSleepInhibitor awake(InhibitorBus(), "FidelloWorker", "A calibration program is running");
  if (std::string error; !awake.Take(error))
    Log_Msg_Txt("RunnerThreadMain: the system may sleep during the run", error);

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

  std::vector<QlnResult> errors = shared.GetErrors();
  if (broadcast)
    Broadcast(false);
  awake.Release();
  return errors;
}

}  // namespace qln::worker
