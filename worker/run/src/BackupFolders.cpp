/*
 * Builds the folder name of a scanner's calibration backup and deletes the temporary backup with
 * cancelling held off. RemoveTemporaryBackup gets its path from BuildCalibrationBackupPath, which
 * returns an empty text for an empty serial number; nothing is deleted then.
 */
#include "run/BackupFolders.h"

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"

namespace qln::worker {
namespace {

std::string Join(std::string folder, const std::string& name) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder + name;
}

}  // namespace

std::string BuildCalibrationBackupPath(int kind, const std::string& serial, const std::string& root, int n) {
  if (serial.empty())
    return std::string();
  const std::string name = SerialNumberFolderName(serial);
  if (kind == kBackupRooted) {
    std::string path = Join(root, "CalibrationBackup");
    // With the folder name 12345678, n = 3 gives CalibrationBackup/123/12345678 below the root, n
    // = 0 leaves the middle level out, and a negative n or one of 8 and more uses the whole name
    // for it.
    if (n != 0)
      path = Join(path, n < 0 || static_cast<size_t>(n) >= name.size() ? name : name.substr(0, n));
    return Join(path, name);
  }
  const auto folder = kind == kBackupAutomatic ? environment::GetAutoBackupFolder(name)
                                               : environment::GetTempBackupFolder(name);
  return folder.string();
}

int RemoveTemporaryBackup(CFidelloWorker& run) {
  // A cancelled run still cleans up after itself.
  const bool ignoring = __atomic_load_n(&CCancel::m_bIgnoreCancel, __ATOMIC_SEQ_CST);
  CCancel::IgnoreCancel(true);
  const std::string serial = run.m_scanner.GetSerialNumber();
  Log_Msg_Txt("sn", serial);
  const std::string folder = BuildCalibrationBackupPath(kBackupTemporary, serial, std::string(), -1);
  Log_Msg_Txt("dir", folder);
  int result = 0;
  if (serial.empty() || folder.empty()) {
    // Without a serial number the path would be the folder of every backup.
    result = static_cast<int>(ToQlnResult(948));
  } else {
    result = run.m_scanner.RemoveCalibrationBackup(folder.c_str());
  }
  if (result != 0)
    run.m_runFailed = true;
  // Puts back the value found on entry instead of false, so a caller that already ignored cancels
  // goes on doing so.
  CCancel::IgnoreCancel(ignoring);
  return result;
}

}  // namespace qln::worker
