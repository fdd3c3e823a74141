// The older scaling task: per listed resolution the ALE and Y axis scaling
// measurement of that DPI mode (calibration of X and Y, then verification),
// its scans saved, one block of result lines with limits and verdicts per
// resolution and two fields of the result-database record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "fidello/TaskParamRecords.h"
#include "measure/ScalingTest2010.h"
#include "settings/TaskSettingsScaling.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskScaling = 34;
inline constexpr int32_t kTaskValidateScaling = 56;

class CTaskScaling : public CTaskBase {
 public:
  explicit CTaskScaling(CScanner* scanner);
  ~CTaskScaling() override;

  int PreTask() override;
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;
  virtual int DoScaling();

  void SetLimits(const ScalingLimits& normal, const ScalingLimits& extended);

  // The mode index of list entry i (0 without a list); -1 with the result
  // code in `error` when the entry has no measurement object.
  int ModeIndex(size_t entry, int& error);
  size_t EntryCount() const;
  int EntryResolution(size_t entry);

  std::unique_ptr<ScalingParamRecord> m_pOptions;
  std::array<C2010ScalingTest, 3> m_Measurements;
  C2010ScalingTest* m_pCurrent = &m_Measurements[0];
  bool m_bCalibrateX = true;
  bool m_bCalibrateY = true;
  bool m_bValidate = false;
  int32_t m_iResolution = -1;
  bool m_bFailOnStopStart = false;
  int32_t m_iScanSpeed = -1;
  std::unique_ptr<ScalingLimits> m_pNormalLimits;
  std::unique_ptr<ScalingLimits> m_pExtendedLimits;
  std::string m_strProgramFile;

 private:
  void WriteReport(C2010ScalingTest& measurement);
  void WritePass(C2010ScalingTest& measurement, bool pass);
  bool UseEHA() const;
};

// The launchers of tasks 34 and 56 (the latter recorded as 34).
void LaunchScaling(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchValidateScaling(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
