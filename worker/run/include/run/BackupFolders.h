#pragma once

#include <string>

namespace qln::worker {

// Kinds of calibration backup folder.
inline constexpr int kBackupTemporary = 0;
inline constexpr int kBackupAutomatic = 1;
inline constexpr int kBackupRooted = 2;

// Where a scanner's calibration backup of a kind lies: kind 1 the automatic
// and every other kind but 2 the temporary backup below the installed
// product's data folder, kind 2 `root`/CalibrationBackup/<first n characters
// of the serial number>/<serial number> (n < 0 or n >= the length: the whole
// serial number; n = 0: no such level). The serial number is used through its
// folder name. Empty for an empty serial number (callers refuse the run with
// error 948) and when the product data folder cannot be had.
std::string BuildCalibrationBackupPath(int kind, const std::string& serial, const std::string& root, int n);

class CFidelloWorker;

// Removes the scanner's temporary calibration backup at the end of a pass,
// also in a cancelled run. A failure (error 948 when the scanner has no
// serial number) marks the run as failed.
int RemoveTemporaryBackup(CFidelloWorker& run);

}  // namespace qln::worker
