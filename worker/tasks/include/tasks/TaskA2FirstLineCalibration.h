// The A2 first-line calibration as a worker task: it scans the first-line
// sheet, measures where the first scan line lies and sets the scanner's line
// offset (the CIS calibration object does the work).
#pragma once

#include <cstdint>
#include <memory>

#include "task/TaskBase.h"

class CA2CalibrateFirstLine;

namespace qln::worker {

inline constexpr int32_t kTaskA2FirstLineCalibrationNumber = 72;

class CTaskA2FirstLineCalibration : public CTaskBase {
 public:
  explicit CTaskA2FirstLineCalibration(CScanner* scanner);
  ~CTaskA2FirstLineCalibration() override;

  int PreTask() override { return 0; }
  // Calibrates, then sets the line offset; with StoreToFlash a good run
  // ends in the flash store.
  int DoTaskUnsafe() override;
  int PostTask() override { return 0; }
  // "FirstScanLine" and "FirstScanLine_Slant", once the object exists.
  void SaveResultSpecial() override;

  // Created on the first run.
  std::unique_ptr<CA2CalibrateFirstLine> m_pCalibration;
  // Inches from the first-line sheet's edge to its line; -1e9 not given
  // (the object keeps its own).
  double m_dOffset_inch = -1e9;
  bool m_bStoreToFlash = false;
};

}  // namespace qln::worker
