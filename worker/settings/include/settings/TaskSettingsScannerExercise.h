// The settings of the tasks that exercise the scanner or measure its light
// source rather than judge a test image: the wavelength measurement (run in a
// plug-in item that reads its record by layout), the vibration check, the
// plain scan, the motor stall test and the life test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsMeasureWavelength : public CTaskSettingsBase {
 public:
  CTaskSettingsMeasureWavelength();
  ~CTaskSettingsMeasureWavelength() override;

  // Never fails. The record is made at the first read and kept; a later read
  // appends its bins to those already there.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  std::unique_ptr<WavelengthParamRecord> CloneParameters() const;
  const WavelengthParamRecord* Parameters() const { return m_record.get(); }

 private:
  std::unique_ptr<WavelengthParamRecord> m_record;
};

// One test scan.
struct VibrationTest {
  int32_t Resolution = 0;
  // 1: on, anything else: off.
  int32_t ScanOption = 0;
  int32_t Speed = 0;
  // 8 gray, 24 colour.
  int32_t BitsPerPixel = 0;
  bool operator==(const VibrationTest&) const = default;
};

class CTaskSettingsCheckVibration : public CTaskSettingsBase {
 public:
  struct ResolutionEntry {
    int32_t Resolution = 0;
    int32_t ScanOption = 0;
    bool operator==(const ResolutionEntry&) const = default;
  };
  static constexpr int32_t kColorOnly = 1;
  static constexpr int32_t kGrayOnly = 2;
  static constexpr int32_t kColorAndGray = 3;

  explicit CTaskSettingsCheckVibration(const std::string& section);
  ~CTaskSettingsCheckVibration() override;

  // 1129 for a colour mode it cannot tell, 813 to 816 for the resolution and
  // speed lists, 812 for a negative amplitude limit.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  std::unique_ptr<VibrationParamRecord> CopyVibrationParameters() const;
  const VibrationParamRecord* Parameters() const { return m_record.get(); }

  std::vector<ResolutionEntry> Resolutions;
  std::vector<int32_t> Speeds;
  std::vector<VibrationTest> Tests;
  double LimitAmplitudeAverage = -1.0;
  double LimitAmplitudeAverage_400DPI = 0.6;
  int32_t MediaReloadFrequency = 10;
  int32_t ColorMode = kColorAndGray;

 private:
  QlnResult ReadColorMode(const CIni& ini);
  QlnResult ReadTests(const CIni& ini);
  QlnResult ReadResolutions(const CIni& ini);
  QlnResult ReadSpeeds(const CIni& ini);
  bool TakesBits(int32_t bits) const;

  std::unique_ptr<VibrationParamRecord> m_record;
};

class CTaskSettingsEmptyScan : public CTaskSettingsBase {
 public:
  CTaskSettingsEmptyScan();

  // Never fails.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  double OffsetY = 0.0;
  double Length = 10.0;
  // 0: the resolution of the scanner's last resolution mode.
  int32_t Resolution = 0;
  // Only the low 8 bits of the keys are kept (300 becomes 44).
  uint8_t ScanCommand = 0;
  uint8_t ScanSpeed = 100;
  bool EnableLGO = false;
  bool EnableAddedSWPixels = false;
  bool EnableRandomStitching = false;
  bool EnableCorrelation = false;
  bool EnableLGM = false;
  bool EnableCFC = false;
};

class CTaskSettingsMotorStallTest : public CTaskSettingsBase {
 public:
  CTaskSettingsMotorStallTest();

  // Never fails. The whole-number keys drop a fraction (10.5 reads 10).
  QlnResult ReadTaskSettings(const CIni& ini) override;

  double TestLength_inch = 0.0;
  int32_t PaperMoveTimeout_sec = 10;
  double TestMoveSpeed_ips = 0.0;
  double PositionDiffLimit_inch = 0.05;
  double MeasuredSpeedLimit_ips = 16.0;
};

class CTaskSettingsLifeTest : public CTaskSettingsBase {
 public:
  static constexpr int32_t kFirmware = 0;
  static constexpr int32_t kSoftware = 1;
  static constexpr int32_t kSoftwareMoveOnly = 2;

  CTaskSettingsLifeTest();

  // Never fails.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  bool UseFullSpeed = false;
  int32_t Runtime = -1;
  int32_t DPI = -1;
  int32_t Width = -1;
  int32_t Scanmode = -1;
  int32_t Reset = -1;
  int32_t Version = kFirmware;
};

}  // namespace qln::worker
