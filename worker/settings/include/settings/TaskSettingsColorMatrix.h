// The settings of the tasks that write colour matrices into the scanner, back
// up and restore its calibration data, and verify its colour calibration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/TaskSettingsBase.h"
#include "settings/TaskSettingsGrayColor.h"

namespace qln::worker {

// Fills the flag (`UseCameraBoardID`) and the matrix lines from `section`.
// With the flag set every key starting with "CAM_" gives the line
// "<key>=<its text>", untested. Otherwise the keys CMC_<dpi>DPI_R<row>C<col>
// of 300, 600 and 1200 dpi give one line each, "CAM_*_<dpi>=" and the nine
// numbers; a 600 or 1200 dpi value missing or below -99999 gives error 890
// (see ReportBadMatrixValue) and ends the reading, the lines before it stay.
// A missing 300 dpi value is written as -100000, which the task refuses.
QlnResult ReadColorMatrices(const CIni& ini, const std::string& section, bool& useCameraBoardId,
                            std::vector<std::string>& lines);

// Logs "The parameter '<key>' not found or value '<raw text>' is wrong" and
// gives error 890.
QlnResult ReportBadMatrixValue(const CIni& ini, const std::string& section, const std::string& key);

class CTaskSettingsSetColorMatrices : public CTaskSettingsBase {
 public:
  CTaskSettingsSetColorMatrices();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  bool UseCameraBoardID = false;
  std::vector<std::string> MatrixLines;
};

class CTaskSettingsBackupCalibration : public CTaskSettingsBase {
 public:
  CTaskSettingsBackupCalibration();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // 1: the automatic backup folder; 2: the folder named after the serial
  // number under the station's root; any other value: the temporary backup.
  int32_t Location = 0;
};

class CTaskSettingsRestoreCalibration : public CTaskSettingsBase {
 public:
  CTaskSettingsRestoreCalibration();

  // The task has no keys of its own.
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

// The colour calibration's keys, read from its own section.
class CTaskSettingsVerifyColor : public CTaskSettingsCalibrationColor {
 public:
  CTaskSettingsVerifyColor();
};

}  // namespace qln::worker
