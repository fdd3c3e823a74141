// The visual image quality check: a proxy of the Checkbench item "62. Visual
// image Quality", which scans a window of the sheet with the settings record
// of the entry and lets the operator judge the picture. Besides the record
// the task keeps four of its image processing values, the colour fringe
// correction with its depth, the live alignment and the colour space
// conversion; the launchers copy them from the task's record copy.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

class CTaskVisualImageQuality : public CTaskLoadDLL {
 public:
  explicit CTaskVisualImageQuality(CScanner* scanner);
  ~CTaskVisualImageQuality() override;

  // The item writes its own result lines.
  void SaveResultSpecial() override {}

  // Behind the operations of the task base, in this order. Each returns the
  // switch it stored.
  virtual bool SetColorFringeCorrection(bool on, int32_t depth);
  virtual bool SetLiveAlignment(bool on);
  virtual bool SetColorSpaceConversion(bool on);

  // As in a record that no program file has set.
  bool m_bCFC_Use = true;
  // 0, 1 or 2; -1 while unset.
  int32_t m_iCFC_Depth = -1;
  bool m_bLA_Use = true;
  bool m_bCSC_Use = true;
};

}  // namespace qln::worker
