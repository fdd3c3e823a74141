// Scanner-family codes and where the suite keeps its files: the model folder
// of a family below the running program's folder, the suite's ini file, the
// single-task ini file, the brand's service log folder and the time stamp of
// service log names.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace qln::environment {

// Short code of a scanner family (the model folder's name); empty for
// numbers without one.
std::string GetScannerFamilyCode(uint32_t family);

// "Fidello.ini", or for family 10 "Fidello_Tavrin.ini" (platform letter 'B')
// or "Fidello_Olmet.ini" (any other letter).
const char* GetSuiteIniFileName(uint32_t family, char platformLetter);

// The running program's file name without folder and extension; its folder
// with a closing "/". Kept once known; empty while the program's path cannot
// be read.
std::string GetProgramName();
std::string GetProgramFolder();

// <program folder><family code>/ServiceSingleTasks.ini; empty without a code.
std::string GetServiceSingleTasksIniPath(uint32_t family);

// <common data folder>/<OEM name>/Spanlar/Service/; empty when there is no
// common data folder. Nothing is created.
std::string GetOemServiceFolder(int oemType);

// "YYYY-MM-DD_hh.mm.ss_" of the current time in UTC (or of the given time).
std::string GetTimeStampPrefix();
std::string GetTimeStampPrefix(std::time_t when);

}  // namespace qln::environment
