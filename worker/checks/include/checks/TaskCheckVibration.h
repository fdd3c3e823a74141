// The vibration check: a straight line of the test sheet scanned at a list
// of resolution and speed entries, each entry's mean peak-to-valley wobble
// (CScannerVibrationTest) held against a limit given in pixels for a
// reference resolution; the medium is reloaded every few entries. 896 for an
// entry above its limit or not measured. Task 19; the second set, the same
// check under its own key and settings, task 78.
//
// The analysis sets the scanner's NTSC matrix to unity for every entry: the
// task remembers it before its first scan and writes it back in PostTask.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "measure/ScannerVibrationTest.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "task/TaskBase.h"

class CScannerInterface;
class CColorMatrix;

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckVibration = 19;
inline constexpr int32_t kTaskCheckVibrationSecondSet = 78;
// "TaskCheckVibration: Invalid amplitude average."
inline constexpr int kErrorVibrationAmplitude = 896;

// One entry of the list: the settings' VibrationTest.
using VibrationEntry = VibrationTest;

class CTaskCheckVibration : public CTaskBase {
 public:
  static constexpr int kGrayBits = 8;
  static constexpr int kColourBits = 24;

  explicit CTaskCheckVibration(CScanner* scanner);
  ~CTaskCheckVibration() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int Setup();
  int Scan();
  // True when the amplitude is above the entry's limit or below 0.
  bool ExceedsLimit(double amplitude, int resolution) const;
  double GetLimit(int resolution) const;
  // "Resolution_600_Speed100_Color_pixel".
  static std::string ResultKey(const VibrationEntry& entry);

  std::vector<VibrationEntry> m_Entries;
  std::vector<double> m_Results;
  double m_LimitAmplitudeAverage = -1.0;
  double m_LimitAmplitudeAverage_400DPI = 0.6;
  int m_LimitDPI = -1;
  int m_MediaReloadFrequency = 10;
  int m_ColorMode = CTaskSettingsCheckVibration::kColorAndGray;
  int m_ScannerColor = 1;
  int m_iCurrentIndex = 0;
  double m_dLargestAmplitude = 0.0;
  CScannerVibrationTest m_VibrationTest;
  // The loads of the medium Scan made, each as the number of entries done
  // before it.
  std::vector<int> m_ReloadAfterEntry;

 private:
  void Reload(int after);
  int m_iHandle = -1;
  std::unique_ptr<CScannerInterface> m_pLink;
  std::unique_ptr<CColorMatrix> m_pMatrix;
  bool m_bMatrixRemembered = false;
};

// The same check under its own task key, settings name and number.
class CTaskCheckVibrationSecondSet : public CTaskCheckVibration {
 public:
  using CTaskCheckVibration::CTaskCheckVibration;
};

// The launchers of tasks 19 and 78.
void LaunchCheckVibration(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);
void LaunchCheckVibrationSecondSet(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
