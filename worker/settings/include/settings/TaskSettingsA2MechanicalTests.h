// The settings of the A2 mechanical tests that run as plug-in items: the
// mirror carriage adjustment, the grid scaling test, the vibration tests
// (combined, Y axis, X-axis displacement) and the star test. The items read
// the records by layout behind the head. Every failing required key is
// logged on its own and the reading goes on; the read then gives 1084 once.
// A value that does not read leaves what the read left in the record (a
// missing or empty one the value after creation).
#pragma once

#include <cstdint>
#include <memory>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "settings/TaskSettingsBase.h"

class CTaskBase;

namespace qln::worker {

// Its item gets the same record as the scan-line positioning item: a
// first-line record as created. Reads no key and cannot fail.
class CTaskSettingsMirrorCarriageAdjustment : public CTaskSettingsBase {
 public:
  CTaskSettingsMirrorCarriageAdjustment();
  ~CTaskSettingsMirrorCarriageAdjustment() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  // Null until the settings are read.
  const A2FirstLineParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<A2FirstLineParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<A2FirstLineParamRecord> m_record;
};

// The nine limits are required; resolution, speed and correction factor are
// optional and their failures ignored.
class CTaskSettingsGridScalingTest : public CTaskSettingsBase {
 public:
  CTaskSettingsGridScalingTest();
  ~CTaskSettingsGridScalingTest() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const GridScalingParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<GridScalingParamRecord> CopyGridScalingParameters() const;

 private:
  std::unique_ptr<GridScalingParamRecord> m_record;
};

// Every key is required; "ScanUntillError" must be 0 or 1.
class CTaskSettingsCombinedA2VibrationTest : public CTaskSettingsBase {
 public:
  CTaskSettingsCombinedA2VibrationTest();
  ~CTaskSettingsCombinedA2VibrationTest() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const CombinedA2VibrationParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<CombinedA2VibrationParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<CombinedA2VibrationParamRecord> m_record;
};

// "Limit_Pix" is the Y-axis limit here.
class CTaskSettingsA2VibrationTest : public CTaskSettingsBase {
 public:
  CTaskSettingsA2VibrationTest();
  ~CTaskSettingsA2VibrationTest() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const A2VibrationParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<A2VibrationParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<A2VibrationParamRecord> m_record;
};

// "Limit_Pix" is the X-axis limit here.
class CTaskSettingsA2XAxisDisplacementTest : public CTaskSettingsBase {
 public:
  CTaskSettingsA2XAxisDisplacementTest();
  ~CTaskSettingsA2XAxisDisplacementTest() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const A2VibrationParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<A2VibrationParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<A2VibrationParamRecord> m_record;
};

class CTaskSettingsA2StarTest : public CTaskSettingsBase {
 public:
  CTaskSettingsA2StarTest();
  ~CTaskSettingsA2StarTest() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const A2StarParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<A2StarParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<A2StarParamRecord> m_record;
};

}  // namespace qln::worker
