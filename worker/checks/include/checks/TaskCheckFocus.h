// The focus check: per listed resolution, scans (or reads) the black and
// white references and the focus strip of the calibration sheet, runs the
// focus analysis of that resolution's DPI mode, marks the failing cameras and
// stitch areas in the help mask and returns 867, 868, 932 or the analysis's
// result. Its launcher (task number 13) refuses a sheet without bar-code
// levels with 1060 and hands the focus drawing to the host afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fidello/TaskParamRecords.h"
#include "measure/CheckFocus.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckFocus = 13;
// "TaskFocus: Cannot scan in 600 dpi mode."
inline constexpr int kErrorFocusNot600Dpi = 1152;
// "This task needs bar code information and no such info was found."
inline constexpr int kErrorNeedsBarCode = 1060;

class CTaskCheckFocus : public CTaskBase {
 public:
  explicit CTaskCheckFocus(CScanner* scanner);
  ~CTaskCheckFocus() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int DoTaskUnsafe_Org(int resolution);
  int Scan(int resolution, double centre, CPicture& picture);

  // One pass of the task: its resolution and the analysis object of its DPI
  // mode index; null when the listed resolution has no mode.
  struct Pass {
    int resolution = 0;
    int modeIndex = -1;
    CCheckFocus* analysis = nullptr;
  };
  std::vector<Pass> Passes();

  std::array<CCheckFocus, 3> m_CheckFocus;
  CCheckFocus* m_pCurrent = &m_CheckFocus[0];
  std::unique_ptr<FocusParamRecord> m_pSettings;
  double m_dLimitCamera = 0.0;
  double m_dLimitStitchArea = 0.0;
  double m_dLimitMtf = 0.0;
  bool m_bOnlyUseGreen = false;
  bool m_bNoMotorMovement = false;
  bool m_bScanBlackAndWhiteReference = true;

 private:
  const std::vector<int32_t>& List() const;
  bool PageC6Byte84Negative();
  void LoadPaperAndWait();
  void WriteResolutionResults(CCheckFocus& focus);
};

// The launcher of task 13.
void LaunchCheckFocus(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
