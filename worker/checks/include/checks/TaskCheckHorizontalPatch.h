// The horizontal patch check: dust on the glass plate. The same patch is
// scanned three times with the sheet fed again between the scans; per column
// the difference of its colour to its neighbourhood's mean is measured and
// the smallest of the three kept, so that dirt on the sheet (one scan) does
// not count and dirt on the glass (every scan) does. Columns above the limit
// are counted per camera and quarter of a camera (912). Task 16.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fidello/TaskParamRecords.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckHorizontalPatch = 16;
// "TaskCheckHorizontalPatch: Unable to read one or more settings."
inline constexpr int kErrorPatchSettings = 911;
// "One or more camera(s) exceed dust limit. Please clean glass plate and original."
inline constexpr int kErrorDustLimit = 912;

struct HorizontalPatchRecord {
  // Per column the sums of R, G and B over the evaluated rows.
  std::vector<std::array<int32_t, 3>> columnSums;
  // Per column the smallest difference so far; entry 0 is 0.
  std::vector<double> smallest;
  // Camera count x 4, camera-major.
  std::vector<int32_t> failCounts;
  double largest = 0.0;
};

class CTaskCheckHorizontalPatch : public CTaskBase {
 public:
  explicit CTaskCheckHorizontalPatch(CScanner* scanner);
  ~CTaskCheckHorizontalPatch() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  // Scan n (1 to 3) of the patch; the sheet is fed again before scans 2 and 3.
  int ScanPatch(int n);
  // Evaluation of scan n of the patch picture.
  int AnalyzePatch(int n);

  double m_dTopOffset = -1.0;
  int32_t m_iScanDPI = -1;
  int32_t m_iHorizontalSize = -1;
  int32_t m_iVerticalSize = -1;
  double m_dLimit = -1.0;
  std::vector<int32_t> m_CheckDPIMode;
  std::string m_strSerialNumber;
  int m_iCameraCount = -1;
  std::array<HorizontalPatchRecord, 3> m_Records;
  HorizontalPatchRecord* m_pRecord = &m_Records[0];
  CScan m_Scan;
  CPicture m_Picture;

 private:
  std::string DistancePath() const;
};

// The launcher of task 16: the run's serial number heads the distance file.
void LaunchCheckHorizontalPatch(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
