// The settings of the A2 adjustments: the camera adjustment collection and the
// light-path adjustment share one set of light-path limits, the first-line
// calibration takes its offset, and the scan-line positioning reads nothing.
// The adjustment items of the A2 plug-in read the records by layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// Every limit is required: each one that fails is logged, the others are
// still read, and the read then gives 1084 once.
QlnResult ReadA2LightPathLimits(const CIni& ini, const std::string& section, A2LightPathParamRecord& record);

// Reads the light-path limits from the section "A2LightPathAdjustment", not
// from its own, so both tasks use one set of limits.
class CTaskSettingsA2CameraAdjustmentCollection : public CTaskSettingsBase {
 public:
  CTaskSettingsA2CameraAdjustmentCollection();
  ~CTaskSettingsA2CameraAdjustmentCollection() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  // Null until the settings are read.
  const A2LightPathParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<A2LightPathParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<A2LightPathParamRecord> m_record;
};

class CTaskSettingsA2LightPathAdjustment : public CTaskSettingsBase {
 public:
  CTaskSettingsA2LightPathAdjustment();
  QlnResult ReadTaskSettings(const CIni& ini) override;
  // Lives with the settings object; as created until read.
  const A2LightPathParamRecord& Parameters() const { return m_record; }
  std::unique_ptr<A2LightPathParamRecord> CloneParameters() const;

 private:
  A2LightPathParamRecord m_record;
};

// 1084 when "Offset_inch" is missing, empty or no number.
class CTaskSettingsA2FirstLineCalibration : public CTaskSettingsBase {
 public:
  CTaskSettingsA2FirstLineCalibration();
  ~CTaskSettingsA2FirstLineCalibration() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const A2FirstLineParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<A2FirstLineParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<A2FirstLineParamRecord> m_record;
};

// Hands its item a first-line record as created; reads no key.
class CTaskSettingsScanLinePositioning : public CTaskSettingsBase {
 public:
  CTaskSettingsScanLinePositioning();
  ~CTaskSettingsScanLinePositioning() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;
  const A2FirstLineParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<A2FirstLineParamRecord> CloneParameters() const;

 private:
  std::unique_ptr<A2FirstLineParamRecord> m_record;
};

}  // namespace qln::worker
