// The dead and hot pixel check: a 0.1-inch colour strip of the white patch
// at the last DPI mode with every camera's gain and offset at 255 (a pixel
// below the dead limit in any colour is dead), and one at gain and offset 0
// with the light off (a pixel above the hot limit is hot). The scanner's gain
// and offset are saved before and written back after the check; calculations
// and camera adjustment are off during it. Task 10.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "calport/CGainOffset.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckDeadHotPixels = 10;
// "Dead/Hot pixel(s) found."
inline constexpr int kErrorDeadHotPixels = 835;
// "TaskCheckDeadHotPixels: Not a color image."
inline constexpr int kErrorNotColourImage = 836;

class CTaskCheckDeadHotPixels : public CTaskBase {
 public:
  explicit CTaskCheckDeadHotPixels(CScanner* scanner);
  ~CTaskCheckDeadHotPixels() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  // The columns of the picture's middle line with a colour below (dead) or
  // above (hot) the limit go into the set; 836 for a picture that is not
  // 24-bit colour.
  int FindPixels(bool dead);

  CScan m_Scan;
  CPicture m_Picture;
  std::unique_ptr<CGainOffset> m_pSavedGainOffset;
  double m_dLeft = 0.0;
  double m_dTop = 0.0;
  double m_dWidth = 0.0;
  double m_dLength = 0.1;
  int32_t m_iResolution = 0;
  int32_t m_iScanType = 3;
  int32_t m_iLimitDead = -1;
  int32_t m_iLimitHot = -1;
  std::set<int32_t> m_DeadPixels;
  std::set<int32_t> m_HotPixels;

 private:
  int MakeScan(int value, bool lightOff);
  // The saved values are written back only when they were read.
  bool m_bGainOffsetSaved = false;
  // Calculations and adjustment are switched on again only when PreTask
  // switched them off.
  bool m_bCalculationsOff = false;
};

// The launcher of task 10.
void LaunchCheckDeadHotPixels(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
