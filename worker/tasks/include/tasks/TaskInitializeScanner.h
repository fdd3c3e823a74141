// CTaskInitializeScanner: the first task of every calibration program. It
// opens the run's scanner with retries, brings it out of whatever mode it is
// in into a ready, warm, reserved state in test mode, checks the model and
// the serial number against the program, writes the serial number the run
// supplies, backs the calibration up, clears the parameter block on request,
// reboots when something was written and reads the scanner's identity for the
// result file and the result-database record.
//
// Two sequences: the classic board (the default) and the generic board. Every
// wait and retry sleeps on the platform clock and polls the process-wide
// cancel flag (error 120).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "task/TaskBase.h"

namespace qln::worker {

// Rounds of the mode wait: a scanner that keeps coming back into a mode that
// needs a reboot ends the wait with error 848 after this many.
inline constexpr int kModeWaitRounds = 10;
// The bound of WaitForModeChange: 10 per poll of 10 ms.
inline constexpr int kModeChangeLimit = 120000;

class CTaskInitializeScanner : public CTaskBase {
 public:
  explicit CTaskInitializeScanner(CScanner* scanner);
  ~CTaskInitializeScanner() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  // The scanner's identity and MAC address into the task's section.
  void SaveResultSpecial() override;
  // Serial number, name and firmware into the run's result-database record.
  void OnTaskEnd() override;

  // The run's serial number: written into the scanner when `write` is set.
  void SetSerialNumberToWrite(bool write, const std::string& serial);

  int DoTask_ClassicBoard();
  int DoTask_GenericBoard();
  int GenericBoard_WriteIdentity();
  int GenericBoard_ColdBoot();
  int GenericBoard_AfterBoot();
  int OpenScanner(bool applyDataProcessing, int retrySeconds);
  int ReserveIfNeeded();
  int ReleaseIfNeeded();
  int WaitForScannerStatusReady();
  int WaitForModeChange(int mode, int limit);
  int CheckModelAllowed();
  int CheckSerialNumberMask();
  int RestoreUnfinishedRun();
  int BackupCalibrationData();
  int AutoBackupCalibrationData();
  int ClearParameterBlock();
  int WriteSerialNumber();
  int Reboot();
  int ReadInfo();

  // Set by the launcher from the program's settings and the run.
  int32_t m_hScanner = 0;
  std::string m_strScannerName;
  std::string m_strFirmwareBuild;
  std::string m_strFirmwareRelease;
  bool m_bGenericBoard = false;
  bool m_bBackupCalibration = false;
  bool m_bColdReboot = false;
  bool m_bClearParameterBlock = false;
  bool m_bClearErrors = false;
  bool m_bSkipSerialNumber = false;
  int32_t m_iHardwareRevision = 0;
  std::vector<std::string> m_AllowedModels;
  std::string m_strSerialNumberMask;
  bool m_bRework = false;
  bool m_bScannerOpen = false;
  bool m_bWriteSerialNumber = false;
  std::string m_strSerialNumber;
  std::string m_strMacAddress;
  bool m_bApplyDataProcessing = false;
  bool m_bEnterTestMode = true;
  // Whether the host is the rework program; tests put their own answer here.
  bool (*m_pfnIsReworkProgram)() = nullptr;

 private:
  int WaitForScannerStatusReady(int round);
  int ReadModeWithRetries(int& mode);
  // Runs the backup task into the folder of the kind; `made` tells whether a
  // backup was written.
  int BackupInto(int kind, bool& made);
  bool IsRework();
  bool IsFactoryStation();
  void Reopen();
  void TakeUserSettingsSnapshot();
};

}  // namespace qln::worker
