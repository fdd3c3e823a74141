#include "run/RunFiles.h"

#include <unistd.h>

#include <cstdio>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/FileHelpers.h"
#include "environment/FileVersionInfo.h"
#include "environment/SuiteFiles.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "lowlevel/settings/os_info.h"
#include "platform/folders.h"
#include "run/FidelloWorker.h"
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

}  // namespace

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
  ::unlink(run.m_logPath.c_str());
  log_Init(run.m_applicationName, run.m_logPath);
  run.m_expectedHeightsPath = temp + kExpectedHeightsFileName;
  return 0;
}

bool PrepareResultIni(CFidelloWorker& run) { return PrepareResultIni(run, std::time(nullptr)); }

bool PrepareResultIni(CFidelloWorker& run, std::time_t now) {
  const CSetup& setup = run.m_pShared->m_setup;
  run.m_timeStampPrefix = setup.UseResultIni ? environment::GetTimeStampPrefix(now) : kFixedResultPrefix;
  const std::string name = run.m_timeStampPrefix + run.m_applicationName + ".ini";
  run.m_pShared->m_resultIniName = name;
  const std::string folder = WithSlash(run.m_unitLogFolder);
  const std::string path = folder + name;
  if (!setup.UseResultIni)
    ::unlink(path.c_str());
  if (!environment::MakeDirectoryPath(folder))
    return false;
  if (!environment::PathExists(path) && !environment::CreateEmptyFile(path))
    return false;
  run.m_resultIni.Load(path);
  return true;
}

bool MoveLogToResultFolder(CFidelloWorker& run) {
  const std::string target =
      WithSlash(run.m_unitLogFolder) + run.m_timeStampPrefix + run.m_applicationName + ".log";
  const std::string first = run.m_logPath;
  TheLog().Close();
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
