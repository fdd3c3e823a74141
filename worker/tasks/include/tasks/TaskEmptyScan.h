// The empty-scan task: one scan whose data are thrown away, with chosen
// image-processing calculations and scan options 0 (LGM) and 9 (CFC) on or
// off; the scanner's own calculations and options are put back afterwards.
// Programs use it to move the paper and exercise the scanner.
#pragma once

#include <cstdint>
#include <functional>

#include "task/TaskBase.h"

namespace qln::worker {

class CScanEmpty;

inline constexpr int32_t kTaskEmptyScan = 27;

class CTaskEmptyScan : public CTaskBase {
 public:
  explicit CTaskEmptyScan(CScanner* scanner);
  ~CTaskEmptyScan() override;

  // Keeps the scanner's calculation positions 0, 2, 3, 4 and both options.
  int PreTask() override;
  // Puts them back (position 1 stays off); runs also after a failed scan.
  int PostTask() override;
  int DoTaskUnsafe() override { return Scan(); }
  void SaveResultSpecial() override {}
  int Scan();

  double m_dOffsetY = 0.0;
  double m_dLength = 10.0;
  int32_t m_iResolution = 0;
  uint8_t m_ScanCommand = 0;
  uint8_t m_ScanSpeed = 100;
  bool m_bLGO = false;
  bool m_bAddedSWPixels = false;
  bool m_bRandomStitching = false;
  bool m_bCorrelation = false;
  bool m_bLGM = false;
  bool m_bCFC = false;
  // The scanner's calculation positions 2, 0, 3 and 4 before the task.
  bool m_bSavedCalculations[4] = {};
  bool m_bSavedScanOption0 = false;
  bool m_bSavedScanOption9 = false;
  // Runs the filled empty scan (its Run by default).
  std::function<int(CScanEmpty&)> m_RunEmptyScan;
};

}  // namespace qln::worker
