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

struct GridScalingParamRecord : TaskParamRecord {
  double XAxisMax_Limit = 0.1;
  double XAxisMin_Limit = 0.1;
  double XAxisAVG_Limit = 0.1;
  double YAxisMax_Limit = 0.1;
  double YAxisMin_Limit = 0.1;
  double YAxisAVG_Limit = 0.1;
  double YAxisDeviation_Limit = 0.1;
  double YAxisY1Y2Deviation_Limit = 0.1;
  double LineCurvature_Limit = 3.0;
  // -1: not given; the item decides.
  int32_t ScanResolution = -1;
  int32_t ScanSpeed = -1;
  double CalcResolutionCorrectionFactor = -1.0;
  // Set by the launcher in the task's copy: the A2 camera adjustment
  // collection task the item may run. Not owned by the record.
  CTaskBase* CompanionTask = nullptr;
};

// Shared by the Y-axis vibration test and the X-axis displacement test; each
// fills its own fields and leaves the other's as created.
struct A2VibrationParamRecord : TaskParamRecord {
  double YAxisLimit_Pix = -1e9;
  double YAxisRollingAverageLimit_Pix = -1e9;
  // No key of the vibration test gives it; -1e9 like its neighbours.
  double XAxisLimit_Pix = -1e9;
  int32_t IgnoreSpikesCount = -1;
};

// The first four fields have the order and widths of A2VibrationParamRecord.
struct CombinedA2VibrationParamRecord : TaskParamRecord {
  double YAxisLimit_Pix = -1e9;
  double YAxisRollingAverageLimit_Pix = -1e9;
  // -1e9 like its neighbours until its key is read.
  double XAxisLimit_Pix = -1e9;
  int32_t YAxisIgnoreSpikesCount = -1;
  double SlantLineSegmentLimit_0 = -1e9;
  double SlantLineSegmentLimit_1 = -1e9;
  double SlantLineSegmentLimit_2 = -1e9;
  double SlantLineSegmentLimit_3 = -1e9;
  double SlantLineSegmentLimit_Rest = -1e9;
  bool ScanUntillError = false;
};

struct A2StarParamRecord : TaskParamRecord {
  double SegmentLimit_0 = -1e9;
  double SegmentLimit_1 = -1e9;
  double SegmentLimit_2 = -1e9;
  double SegmentLimit_3 = -1e9;
  double SegmentLimit_Rest = -1e9;
};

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
  std::unique_ptr<GridScalingParamRecord> CloneParameters() const;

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
