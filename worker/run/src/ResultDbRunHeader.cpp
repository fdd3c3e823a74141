#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "environment/FileVersionInfo.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

constexpr int kDbIdPartNumber = 11;
constexpr int kDbIdConfiguration = 15;
constexpr int kDbIdDate = 12;
constexpr int kDbIdTime = 13;
constexpr int kDbIdSoftwareVersion = 14;
constexpr int kDbIdFailedTask = 41;
constexpr int kVersionLanguage = 1033;
constexpr int kVersionCodePage = 1252;

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string SoftwareVersionField(bool dunmarFormat, const std::string& executable) {
  if (dunmarFormat) {
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0)
      return "TST201201010";
    std::tm local{};
    const std::time_t written = st.st_mtime;
    if (::localtime_r(&written, &local) == nullptr)
      return "TST201201010";
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d0", &local);
    return std::string("TST") + text;
  }
  CFileVersionInfo info;
  info.Read(executable, kVersionLanguage, kVersionCodePage);
  return info.ProductVersion() + " " + info.SpecialBuild();
}

QlnResult WriteRunHeader(CFidelloWorker& run, const std::tm& start) {
  const CSetup& setup = run.m_pShared->m_setup;
  if (!setup.ResultDbProgram.empty() && !IsFile(setup.ResultDbProgram))
    return ToQlnResult(959);
  SelectResultDbStructure(run);
  CResultDbDataStructure& record = *run.m_resultDb;
  record.SetTextField(kDbIdPartNumber, setup.PartNumber);
  record.SetTextField(kDbIdProductionLine, setup.ProductionLineNo);
  for (int entry = 0; entry < 4; ++entry)
    record.SetTextFieldN(entry, kDbIdTestCode, setup.TestCode[entry]);
  record.SetTextField(kDbIdStation, setup.Station);
  record.SetTextField(kDbIdConfiguration, "CFG_NULL");
  record.SetDateTimeField(kDbIdDateTime, start);
  char date[48] = {};
  char time[48] = {};
  std::snprintf(date, sizeof date, "%04d%02d%02d", start.tm_year + 1900, start.tm_mon + 1, start.tm_mday);
  std::snprintf(time, sizeof time, "%02d%02d%02d", start.tm_hour, start.tm_min, start.tm_sec);
  record.SetTextField(kDbIdDate, date);
  record.SetTextField(kDbIdTime, time);
  record.SetTextField(kDbIdSoftwareVersion, SoftwareVersionField(setup.DunmarTestPackageFormat, plat::ProgramPath()));
  record.SetDoubleField(kDbIdFailedTask, 0, -1);
  return 0;
}

}  // namespace qln::worker
