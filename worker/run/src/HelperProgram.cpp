#include "run/HelperProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/run_program.h"

namespace qln::worker {
namespace {

constexpr int kNoPipe = 1015;
constexpr int kNotStarted = 1017;
constexpr int kFailedExit = 1018;
// "User cancelled."
constexpr int kCancelled = 120;
constexpr std::size_t kChunk = 1024;
constexpr uint64_t kNoLimitMs = UINT64_MAX;

bool CancelRequested() { return CCancel::IsCancelRequested(); }

// Reads the pipe to its end (or a failed read); false when a cancel request
// came first.
bool ReadToEnd(int fd, std::string& output) {
  char buffer[kChunk];
  for (;;) {
    if (CancelRequested())
      return false;
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(plat::ChildProgram::kPollMs));
    if (ready < 0 && errno != EINTR)
      return true;
    if (ready <= 0)
      continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      return true;
  }
}

QlnResult Cancelled(CLogger& logger) {
  logger.WriteLine(0, "RunProcess. The program was stopped on a cancel request.");
  return ToQlnResult(kCancelled);
}

}  // namespace

QlnResult CTaskFinalizeFidello::RunProcess(const std::string& commandLine, CLogger& logger, bool allowNonZeroExit) {
  logger.WriteLine(0, "CTaskFinalizeFidello::RunProcess");
  logger.WriteLineFormat(0, "> %s", commandLine.c_str());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return ToQlnResult(kNoPipe);
  plat::ChildProgram child;
  if (!child.Start(plat::SplitCommandLine(commandLine), fds[1])) {
    const int error = child.Error();
    logger.WriteLineFormat(0, "Failed to create process. Last Error: 0x%X", static_cast<unsigned>(error));
    logger.WriteLineFormat(0, "Error message: %s", std::strerror(error));
    ::close(fds[0]);
    ::close(fds[1]);
    return ToQlnResult(kNotStarted);
  }
  // Only the program holds the write end now: its end closes the pipe.
  ::close(fds[1]);
  std::string output = "\n";
  const bool read = ReadToEnd(fds[0], output);
  ::close(fds[0]);
  if (!read) {
    child.Stop();
    return Cancelled(logger);
  }
  output += "\n";
  logger.WriteFormat(0, "%s", output.c_str());
  if (child.Wait(kNoLimitMs, CancelRequested) == plat::ChildProgram::WaitEnd::Cancelled)
    return Cancelled(logger);
  const int exitCode = child.EndedBySignal() ? -1 : child.ExitStatus();
  logger.WriteLineFormat(0, "Process exit code: %i (0x%X)", exitCode, static_cast<unsigned>(exitCode));
  if (exitCode != 0 && !allowNonZeroExit)
    return ToQlnResult(kFailedExit);
  return static_cast<QlnResult>(exitCode);
}

std::string GetFolioputPath() {
  std::string folder;
  GetProgramPath(folder);
  return folder + "Folioput";
}

}  // namespace qln::worker
