// CTaskCheckDeltaE: the colour reproduction check on the IT8 sheet. For every
// DPI mode under test it scans the sheet the configured number of times,
// finds each camera's chart, converts the patch colours to CIELAB through
// the scanner's ICC profile and measures CIEDE2000 accuracy against the
// chart's reference file, consistency between neighbouring cameras and the
// repeatability of the repeated scans; failing cameras and pairs go into the
// help mask, and on five cameras the advice names the CIS modules to change.
#pragma once
#include <lcms2.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "checks/DeltaEMeasure.h"
#include "pictures/Picture.h"
#include "task/TaskBase.h"

namespace qln::worker {

// The recorded number of the task in a run's result database.
inline constexpr int32_t kTaskCheckDeltaE = 11;

// The results of one DPI mode.
struct DeltaEResolutionRecord {
  // Per camera: one patch list per step.
  std::vector<std::vector<std::vector<PatchColour>>> Patches;
  std::vector<DeltaEStatistics> Accuracy;       // per camera
  std::vector<DeltaEStatistics> Repeatability;  // per camera
  std::vector<DeltaEStatistics> Consistency;    // per pair A-B, B-C …
  double dMaxAccuracy95 = 0;
  double dMaxConsistency95 = 0;
  double dMaxRepeatability95 = 0;
};

// The description element of an ICC profile file opened with lcms2: 0, 709
// when the profile does not open, 710 for an unknown or damaged element.
int ReadIccProfileDescription(cmsContext context, const std::string& path, std::string& description);

class CTaskCheckDeltaE : public CTaskBase {
 public:
  explicit CTaskCheckDeltaE(CScanner* scanner);
  ~CTaskCheckDeltaE() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  // The per-resolution result lines.
  void SaveResultSpecial() override { WriteTaskResults(); }
  void OnTaskEnd() override;

  void WriteTaskResults();
  void SaveRecordResults(const std::string& prefix);
  void WriteResultDbFields(int record);

  int RunResolution(int dpi);
  int ScanIt8Sheets(int step);
  int ReadIt8Reference();
  void PrepareCameraPicture(CPicture& picture, int camera, int step);
  bool GetRGBvaluesFromIT8sheet(CPicture& picture, int camera, std::vector<PatchColour>& patches);
  bool ConvertRGB2Lab(std::vector<PatchColour>& patches);
  int CalculateColorConsistency(int dpi);
  int RepeatabilityCalculations(int dpi);
  int TestLimits();
  // Calculation entry 9 of every DPI mode back as PreTask found it.
  int RestoreCalculationLists();
  void LogValues(const std::vector<PatchColour>& patches, int camera, bool lab, int dpi);

  // The last error text of the task's Little CMS context.
  const std::string& LastLcmsError() const { return m_strLastLcmsError; }
  void SetLastLcmsError(std::string text) { m_strLastLcmsError = std::move(text); }

  // Settings.
  std::vector<int32_t> m_DpiList;
  int32_t m_iCameraCount = 0;
  double m_dOffsetY = 0;
  double m_dGamma = 1.0;
  int32_t m_iSteps = 1;
  int32_t m_iScanResolution = 0;
  int32_t m_iWhitePoint = 255;
  int32_t m_iBlackPoint = 0;
  bool m_bSaveLabValues = false;
  bool m_bSaveRgbValues = false;
  std::string m_strIccProfile;
  std::string m_strIt8Path;
  std::string m_strIt8Name;
  std::string m_strSerialNumber;
  DeltaELimits m_Limits;
  bool m_bReloadPaper = false;
  bool m_bIgnorePossibleDust = true;

  // The advice for the operator ("HelpText").
  std::string m_strHelpText;

  std::array<DeltaEResolutionRecord, 3> m_Records;
  DeltaEResolutionRecord* m_pRecord = &m_Records[0];

  CPicture m_Picture;
  std::vector<PatchColour> m_Reference;
  std::vector<bool> m_Entry9;
  bool m_bListChanged = false;

 private:
  void Line(int level, const std::string& text);
  DeltaELog Sink();
  bool KeepsStatistics(int dpi) const { return dpi == 600 || m_pRecord != &m_Records[0]; }
  void ReleaseLcms();
  int SelectMode(int index);
  bool IsScannerMode(int dpi);
  int SetEntry9(int index, bool value, bool remember, const char* caller);

  cmsContext m_Context = nullptr;
  cmsHPROFILE m_hInput = nullptr;
  cmsHPROFILE m_hLab = nullptr;
  cmsHTRANSFORM m_hTransform = nullptr;
  std::string m_strLastLcmsError;
  int m_iCurrentDpi = 0;
};

class CFidelloWorker;
class CTaskSettingsBase;

// Launcher 11: the sheet's label read first (relaxed, without result lines,
// recorded as task 2), then, when nothing failed, the check with the decoded
// IT8 name and the run's serial number; its advice becomes the run's message
// text.
void LaunchCheckDeltaE(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
