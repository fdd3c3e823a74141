// The settings of the tasks that scan and judge or keep their scans: the
// stop-start check, the CIS and IT8 match tests, the save-scan task and the
// visual image quality check (run in a plug-in item that reads its record by
// layout).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsStopStartinScan : public CTaskSettingsBase {
 public:
  CTaskSettingsStopStartinScan();

  // 1084 for the first of Limit and DPI that does not read; the keys behind
  // it are then not read.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Above 0: the largest accepted deviation at a stop; otherwise the task's own.
  double Limit = -1.0;
  int32_t DPI = 600;
  int32_t NumberOfStops = 0;
  // Above 0: colour.
  int32_t ColorScan = 1;
  double ScanOffset_inch = -1.0;
  double ScanLength_inch = -1.0;
};

// The match limit only guards the program file; the tasks do not get it.
class CTaskSettingsCISMatch : public CTaskSettingsBase {
 public:
  CTaskSettingsCISMatch();

  // 933 for a negative or missing limit.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  double Limit = -1.0;
};

class CTaskSettingsIT8Match : public CTaskSettingsBase {
 public:
  CTaskSettingsIT8Match();

  // As the CIS match test.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  double Limit = -1.0;
};

// One scan of the save-scan task: a window in inch at a resolution.
struct SaveScanEntry {
  double XOffset_inch = -1.0;
  double YOffset_inch = -1.0;
  double Width_inch = -1.0;
  double Length_inch = -1.0;
  double Gamma = 0.0;
  bool Color = true;
  int32_t Resolution = -1;
};

struct SaveScanList {
  // The first Count entries are valid; an entry behind them may hold the
  // values of the one that was refused.
  int32_t Count = 0;
  // Empty until the settings are read; then room for every entry key.
  std::vector<SaveScanEntry> Entries;
};

class CTaskSettingsSaveScan : public CTaskSettingsBase {
 public:
  // Keys Scan_00 to Scan_98.
  static constexpr int32_t kMaxScans = 99;

  CTaskSettingsSaveScan();

  // 1124 when not even Scan_00 gives an entry, or at the first entry that
  // does not give all its values or breaks a rule (the entries before it
  // stay counted).
  QlnResult ReadTaskSettings(const CIni& ini) override;

  SaveScanList ScanList;
};

class CTaskSettingsVisualImageQuality : public CTaskSettingsBase {
 public:
  // The two tasks of this class read their own sections.
  explicit CTaskSettingsVisualImageQuality(const std::string& section = "VisualImageQuality");
  ~CTaskSettingsVisualImageQuality() override;

  // Every key is required; each one that fails is reported and the reading
  // goes on. 1084 when any failed.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // A record of the task's own; a fresh record before the settings are read.
  std::unique_ptr<VisualImageQualityParamRecord> CopyVisualImageQualityParameters() const;
  // Null until the settings are read.
  const VisualImageQualityParamRecord* Parameters() const { return m_record.get(); }

 private:
  std::unique_ptr<VisualImageQualityParamRecord> m_record;
};

}  // namespace qln::worker
