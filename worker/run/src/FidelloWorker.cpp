#include "run/FidelloWorker.h"

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "platform/clock.h"
#include "platform/run_program.h"

namespace qln::worker {

CFidelloWorker::CFidelloWorker(CFidelloWorkerSharedResource* shared) : m_pShared(shared), m_logger(&TheLog()) {}

CFidelloWorker::~CFidelloWorker() = default;

bool CFidelloWorker::CheckFirmwareDownloadExit(const plat::ChildProgram& program) {
  if (program.EndedBySignal()) {
    // Killed or crashed: nothing says the download completed.
    Log_Msg("Firmware Download was ended by a signal");
    return false;
  }
  const int code = program.ExitStatus();
  if (code != 0) {
    Log_Msg_Int("Firmware Download has failed with exit code", code);
    return false;
  }
  return true;
}

bool CFidelloWorker::RunFirmwareProgram(const std::string& program, const std::string& parameters) {
  std::vector<std::string> argv = plat::SplitCommandLine(parameters);
  argv.insert(argv.begin(), program);
  plat::ChildProgram download;
  if (!download.Start(argv)) {
    Log_Msg_Txt("Firmware Download could not be started", plat::RunFailureText(download.Error()));
    return false;
  }
  const auto cancel = [] { return CCancel::IsCancelRequested(); };
  auto end = download.Wait(kFirmwareEarlyEndMs, cancel);
  if (end == plat::ChildProgram::WaitEnd::Ended) {
    if (!CheckFirmwareDownloadExit(download))
      return false;
    Log_Msg_Int("Firmware Download has exited (not failed) with exit code ... probably not a healthy scenario", 0);
    return true;
  }
  if (end == plat::ChildProgram::WaitEnd::TimedOut)
    end = download.Wait(kFirmwareDownloadMs, cancel);
  if (end == plat::ChildProgram::WaitEnd::TimedOut) {
    Log_Msg("Firmware Download did not succeed within 10 minutes, but instead timed out");
    // Left running it would keep the scanner from the rest of the run.
    download.Stop();
    plat::SleepMs(kFirmwareSettleMs);
    return false;
  }
  if (end == plat::ChildProgram::WaitEnd::Cancelled) {
    Log_Msg("Firmware Download was stopped on a cancel request");
    plat::SleepMs(kFirmwareSettleMs);
    return false;
  }
  plat::SleepMs(kFirmwareSettleMs);
  return CheckFirmwareDownloadExit(download);
}

}  // namespace qln::worker
