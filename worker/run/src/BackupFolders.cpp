#include "run/BackupFolders.h"

#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"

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
    if (n != 0)
      path = Join(path, n < 0 || static_cast<size_t>(n) >= name.size() ? name : name.substr(0, n));
    return Join(path, name);
  }
  const auto folder = kind == kBackupAutomatic ? environment::GetAutoBackupFolder(name)
                                               : environment::GetTempBackupFolder(name);
  return folder.string();
}

}  // namespace qln::worker
