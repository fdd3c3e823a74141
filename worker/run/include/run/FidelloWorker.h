#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "environment/Ini.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"

class CLogger;

namespace plat {
class ChildProgram;
}

namespace qln::worker {

class CFidelloWorkerSharedResource;

// Time allowed to the firmware download program: a program that ends within
// the first wait has probably not downloaded anything; the second wait is
// the longest a download may take.
inline constexpr uint64_t kFirmwareEarlyEndMs = 5000;
inline constexpr uint64_t kFirmwareDownloadMs = 600000;
inline constexpr uint32_t kFirmwareSettleMs = 1000;

// The runner thread's context of one run: the scanner, the run's folders and
// files, its result-database record and what the run's steps found out.
class CFidelloWorker {
 public:
  explicit CFidelloWorker(CFidelloWorkerSharedResource* shared);
  ~CFidelloWorker();
  CFidelloWorker(const CFidelloWorker&) = delete;
  CFidelloWorker& operator=(const CFidelloWorker&) = delete;

  // Starts the firmware download program (its parameters split at blanks,
  // double quotes grouping) and judges it by its end: true when it ended with
  // exit code 0. A program still running after the download time, or one
  // whose wait a cancel request ended, is stopped and counts as failed.
  bool RunFirmwareProgram(const std::string& program, const std::string& parameters);
  // The exit code check of the firmware download program: false for a
  // non-zero code or an end by a signal.
  bool CheckFirmwareDownloadExit(const plat::ChildProgram& program);

  CFidelloWorkerSharedResource* m_pShared = nullptr;  // borrowed
  CScanner m_scanner;
  int32_t m_currentSheetKind = 0;
  std::string m_logFolderBase;   // the setup's LogPath
  std::string m_unitLogFolder;   // the result folder of the scanner
  std::string m_serialNumber;
  CIni m_resultIni;
  std::unique_ptr<CResultDbDataStructure> m_resultDb;
  CLogger* m_logger = nullptr;
  bool m_runFailed = false;
  int32_t m_powerSwitchPort = 0;

  // Run files.
  std::string m_applicationName;
  std::string m_logFolder;           // where the first log went
  std::string m_timeStampPrefix;     // of the result ini and the task files
  std::string m_logPath;             // the current log
  std::string m_expectedHeightsPath;
};

}  // namespace qln::worker
