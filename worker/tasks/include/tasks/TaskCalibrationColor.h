// The colour calibration tasks: the colour matrices calibrated on the
// sheet's IT8 chart in every DPI mode (CTaskCalibrationColor), the same run
// that only verifies the matrices in the scanner (CTaskVerifyColor), and the
// task that calibrates when the sheet names an IT8 reference and otherwise
// writes the fixed matrices of the colour matrices task
// (CTaskCalibrateOrSetColor).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/ColorCalibration.h"
#include "settings/TaskSettingsGrayColor.h"
#include "task/TaskBase.h"

namespace qln::worker {

inline constexpr int32_t kTaskCalibrationColor = 32;
inline constexpr int32_t kTaskVerifyColor = 43;
inline constexpr int32_t kTaskCalibrateOrSetColor = 98;

// The reference file of a sheet whose label names none.
inline constexpr char kDefaultIT8Reference[] = "R000000.IT8";

// The IT8 reference name of a sheet description: its reference file, else
// its first text (the bar code task's).
std::string SheetIT8Name(const CSheetInfo& sheet);

class CTaskCalibrationColor : public CTaskBase {
 public:
  explicit CTaskCalibrationColor(CScanner* scanner);
  ~CTaskCalibrationColor() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  // Per DPI mode the nine "CSC_<dpi>DPI_R<r>C<c>" keys of the scanner's sRGB
  // matrix and, where the run recorded one, "CSC_<dpi>DPI_ALE".
  void SaveResultSpecial() override;
  void OnTaskEnd() override {}

  CSW2_ColorCalibration m_ColorCalibration;
  CalibrationColorValues m_Settings;
  bool m_bStoreToFlash = true;
  // The folder that holds the "IT8" folder; empty: the program's folder.
  std::string m_strProgramFolder;

 private:
  int Run();
};

class CTaskVerifyColor : public CTaskCalibrationColor {
 public:
  // Verifies only, and stores nothing in flash.
  explicit CTaskVerifyColor(CScanner* scanner);
};

class CTaskCalibrateOrSetColor : public CTaskBase {
 public:
  explicit CTaskCalibrateOrSetColor(CScanner* scanner);
  ~CTaskCalibrateOrSetColor() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}
  void OnTaskEnd() override {}

  CalibrationColorValues m_Settings;
  bool m_bUseCameraBoardID = false;
  std::vector<std::string> m_MatrixLines;
  bool m_bStoreToFlash = false;
  std::string m_strProgramFolder;
};

}  // namespace qln::worker
