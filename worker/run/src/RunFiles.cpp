#include "run/RunFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/FileHelpers.h"
#include "environment/Ini.h"
#include "environment/FileVersionInfo.h"
#include "environment/SuiteFiles.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "lowlevel/settings/os_info.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "run/FidelloWorker.h"
#include "task/SheetInfo.h"
#include "run/FidelloWorkerSharedResource.h"

namespace qln::worker {
namespace {

constexpr int kStoragePathError = 938;
constexpr int kTempPathError = 803;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// The application name names files in the run's folders: a separator in it
// must not lead them elsewhere.
std::string FileNamePart(const std::string& name) {
  std::string part = name;
  for (char& c : part) {
    if (c == '/' || c == '\\')
      c = '_';
  }
  return part == "." || part == ".." ? std::string(part.size(), '_') : part;
}

// The log file's path for the process-wide pointer: kept for the process.
char g_logFileName[4096];

// Pause between looks at a first log another run still writes.
constexpr uint32_t kLogWaitPollMs = 100;

// True while `path` names the file open as `fd`.
bool NamesFile(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// The first log, emptied, open and locked by this process: every writer of a
// log holds its lock while it writes and files it away only while still
// holding it, so once we hold the lock of the file the name gives, no other
// run writes it. While another run holds it, looks again every
// kLogWaitPollMs for as long as `keepWaiting` says so. Something else than a
// regular file in its place (a link, a pipe) is removed, as the old log
// would be. -1 when the wait was given up or the file cannot be had.
int HoldFirstLog(const std::string& path, const std::function<bool()>& keepWaiting) {
  // The rights the logger gives a log of this folder: the group's in a folder
  // shared by a group, the owner's elsewhere.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  const mode_t mode = plat::NewFileMode(folder);
  bool removedOther = false;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    struct stat st {};
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
      const int error = fd < 0 ? errno : 0;
      if (fd >= 0)
        ::close(fd);
      if (removedOther || (fd < 0 && error != ELOOP))
        return -1;
      removedOther = true;
      ::unlink(path.c_str());
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (NamesFile(path, fd)) {
        if (::ftruncate(fd, 0) != 0) {
          ::close(fd);
          return -1;
        }
        ::fchmod(fd, mode);  // emptied, it is this run's log whoever's umask made it
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
        return fd;
      }
      ::close(fd);  // filed away by its run before we had it: look again
      continue;
    }
    ::close(fd);
    if (!keepWaiting())
      return -1;
    plat::SleepMs(kLogWaitPollMs);
  }
}

// The time-stamp prefix of a run's result ini and final log in `folder`.
// Two runs that reach this within one second (a short run and the next one)
// would share both files: the second would write its results into the
// first's result ini and move its log over the first's. A prefix is taken
// only while neither file of it is there, else the next second's; the result
// ini is claimed by making it, so a run beside this one cannot take the same
// name between the look and the claim.
std::string FreeTimeStampPrefix(const std::string& folder, const std::string& application, std::time_t now) {
  constexpr int kSecondsTried = 3600;
  for (int later = 0; later < kSecondsTried; ++later) {
    const std::string prefix = environment::GetTimeStampPrefix(now + later);
    if (environment::PathExists(folder + prefix + application + ".log"))
      continue;
    const std::string ini = folder + prefix + application + ".ini";
    const int fd = ::open(ini.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            plat::NewFileMode(folder.substr(0, folder.size() - 1)));
    if (fd >= 0) {
      ::close(fd);
      if (later > 0)
        Log_Msg_Txt("PrepareResultIni: an earlier run's files hold the time stamp of now; this run's files take",
                    prefix);
      return prefix;
    }
    if (errno != EEXIST)
      break;  // the steps after this one report a folder it cannot write to
  }
  return environment::GetTimeStampPrefix(now);
}

}  // namespace

std::string MakeLogTreeFolder(const CFidelloWorker& run, const std::string& folder) {
  if (run.m_logFolderBase.empty())
    return environment::MakeDirectoryPath(folder) ? std::string() : folder + ": the folder cannot be made";
  return plat::MakeFolderBelow(run.m_logFolderBase, folder);
}

QlnResult PrepareLogFile(CFidelloWorker& run) {
  const CSetup& setup = run.m_pShared->m_setup;
  run.m_applicationName = FileNamePart(setup.ApplicationName);
  run.m_logFolder = setup.LogPath;
  if (!run.m_logFolder.empty() && !environment::MakeDirectoryPath(run.m_logFolder))
    return ToQlnResult(kStoragePathError);
  const std::string temp = environment::GetSuiteTempFolder();
  if (temp.empty())
    return ToQlnResult(kTempPathError);
  run.m_scanner.m_TempFolder = temp;
  const std::string folder = run.m_logFolder.empty() ? temp : WithSlash(run.m_logFolder);
  run.m_logPath = folder + run.m_applicationName + ".log";
  // Another run of the same program (a second station) may still be writing
  // this log: it is replaced only once that run has filed it in its
  // scanner's folder or ended, never under it. This process's own log may be
  // the one named (a run before this one) and is given up first. A cancel
  // ends the wait: the run then logs nothing and its task loop sees the
  // cancel.
  log_InitDisable();
  if (!run.m_logPath.empty() && run.m_logPath[0] == '/') {
    CFidelloWorkerSharedResource& shared = *run.m_pShared;
    const int held = HoldFirstLog(run.m_logPath, [&shared] { return !shared.IsCancelRequested(); });
    if (!TheLog().StartOnHeldFile(run.m_logPath, held)) {
      run.m_logPath.clear();
      run.m_expectedHeightsPath = temp + kExpectedHeightsFileName;
      return 0;
    }
  }
  log_Init(run.m_applicationName, run.m_logPath);
  run.m_expectedHeightsPath = temp + kExpectedHeightsFileName;
  // The setup was read before this log was open: what its sheet
  // descriptions hold that the calibrations cannot use is told here.
  {
    CIni program;
    program.Load(setup.ProgramFile);
    for (const char* section : {"SheetCalibration", "SheetGrayPatch", "SheetScaling"})
      CSheetInfo::LogAreaFaults(program, section);
  }
  return 0;
}

bool PrepareResultIni(CFidelloWorker& run) { return PrepareResultIni(run, std::time(nullptr)); }

bool PrepareResultIni(CFidelloWorker& run, std::time_t now) {
  const CSetup& setup = run.m_pShared->m_setup;
  const std::string folder = WithSlash(run.m_unitLogFolder);
  if (const std::string refusal = MakeLogTreeFolder(run, folder); !refusal.empty()) {
    Log_Msg_Txt("PrepareResultIni: the scanner's result folder is refused", refusal);
    return false;
  }
  run.m_timeStampPrefix =
      setup.UseResultIni ? FreeTimeStampPrefix(folder, run.m_applicationName, now) : kFixedResultPrefix;
  const std::string name = run.m_timeStampPrefix + run.m_applicationName + ".ini";
  run.m_pShared->m_resultIniName = name;
  const std::string path = folder + name;
  if (!setup.UseResultIni)
    ::unlink(path.c_str());
  if (!environment::PathExists(path) && !environment::CreateEmptyFile(path))
    return false;
  run.m_resultIni.Load(path);
  return true;
}

bool MoveLogToResultFolder(CFidelloWorker& run) {
  const std::string target =
      WithSlash(run.m_unitLogFolder) + run.m_timeStampPrefix + run.m_applicationName + ".log";
  const std::string first = run.m_logPath;
  // Moved while still open and held: a run waiting for the first log's name
  // may take it only once our file has left it.
  TheLog().Flush();
  if (!environment::MoveOneFile(first, target)) {
    Log_Msg_Txt("MoveLogToResultFolder: the log could not be moved to", target);
    return false;
  }
  run.m_logPath = target;
  SetLogFile(target);
  std::snprintf(g_logFileName, sizeof g_logFileName, "%s", target.c_str());
  CCaption::SetGlobalLogFilePointer(g_logFileName);
  return true;
}

void WriteProgramInfo(CFidelloWorker& run) { WriteProgramInfo(run, std::time(nullptr)); }

void WriteProgramInfo(CFidelloWorker& run, std::time_t now) {
  CIni& ini = run.m_resultIni;
  const char* section = "ProgramInfo";

  CProgramInfo scanning;
  scanning.showFileBuild = false;
  scanning.Load(1, "", "Build");
  ini.WriteString(section, "Spanlar",
                  scanning.programName + " " + (scanning.buildOverridden ? scanning.buildLine : "Build " + scanning.buildLine));

  ini.WriteString(section, "ThisFile", ini.Path());

  CFileVersionInfo version;
  version.Read(plat::ProgramPath(), 1033, 1252);
  ini.WriteString(section, "Version", version.ProductVersion() + " " + version.SpecialBuild());

  // This build runs only as a 64-bit program on a 64-bit system.
  char text[64];
  std::snprintf(text, sizeof text, "%f (64 bit)", lowlevel::GetWindowsVersion());
  ini.WriteString(section, "Windows version", text);

  std::tm utc{};
  gmtime_r(&now, &utc);
  std::snprintf(text, sizeof text, "%d/%02d/%02d  %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  ini.WriteString(section, "CurrentTimeUTC", text);

  if (run.m_resultDb) {
    ini.WriteString(section, "Station", run.m_resultDb->GetTextField(kDbIdStation));
    ini.WriteString(section, "ProductionLineNo", run.m_resultDb->GetTextField(kDbIdProductionLine));
  }
}

}  // namespace qln::worker
