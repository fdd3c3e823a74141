// The settings of the checks that scan a test sheet and judge the geometry or
// the colour of the image: lateral chromatic aberration, colour accuracy
// against an IT8 chart (delta E), dimensional accuracy, gray balance between
// cameras, horizontal patches and skew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/TaskParamRecord.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker {

class CTaskSettingsCheckChromaticAberration : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckChromaticAberration();
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // The order of the colour channels: "RGB" 1, "RBG" 2, "BRG" 3, "BGR" 4,
  // "GBR" 5, "GRB" 6, any other word 0 (case matters).
  static int32_t ParseChannelSequence(const std::string& word);

  // Limits of the 95 % fractiles of the colour offsets, pixels.
  double Limit95FractileX = -1.0;
  double Limit95FractileY = -1.0;
  int32_t ChannelSequence = 0;
};

class CTaskSettingsCheckDeltaE : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckDeltaE();
  ~CTaskSettingsCheckDeltaE() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Null until the settings are read.
  const DeltaEParamRecord* Parameters() const { return m_record.get(); }
  // The task's own copy; a fresh record before the settings are read.
  std::unique_ptr<DeltaEParamRecord> CloneParameters() const;

  // 0 or less: every camera of the scanner.
  int32_t MaxCamera = 0;
  // Inches below the top of the sheet.
  double OffsetY = -1.0;
  double Gamma = -1.0;
  int32_t Steps = -1;
  int32_t It8dpi = -1;
  int32_t WhitePoint = -1;
  int32_t BlackPoint = -1;
  bool SaveLabValues = false;
  bool SaveRgbValues = false;
  std::string ICCprofile;
  std::string IT8path;
  // Colour difference (CIEDE2000) limits: per camera, between repeated scans,
  // between neighbouring cameras.
  double AccuracyMean = 6.0;
  double Accuracy95 = 10.0;
  double AccuracyMax = 14.0;
  double RepeatMean = 0.25;
  double Repeat95 = 0.75;
  double RepeatMax = 2.0;
  double ConsistencyMean = 4.0;
  double Consistency95 = 6.0;
  double ConsistencyMax = 11.0;
  bool ReloadPaper = false;
  bool IgnorePossibleDust = true;

 private:
  std::unique_ptr<DeltaEParamRecord> m_record;
};

class CTaskSettingsCheckDimensionalAccuracy : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckDimensionalAccuracy();
  QlnResult ReadTaskSettings(const CIni& ini) override;

  bool UseRevuFactor = true;
  double LimitDeviationPercentY = -1.0;
  double LimitDeviationY1Y2 = -1.0;
  double LimitDeviationPercentX = -1.0;
};

class CTaskSettingsCheckGray : public CTaskSettingsBase {
 public:
  // The three gray checks differ only in their task name, which is the section.
  explicit CTaskSettingsCheckGray(const std::string& taskName);
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // "LimitGray0" to "LimitGray<n-1>", n = "LimitGrayCount".
  std::vector<double> LimitGray;
  bool UseLiveGrayMatching = false;
  bool MaxDeltaInsteadOfEuclidian = false;
  int32_t DPI = 400;
};

class CTaskSettingsCheckHorizontalPatch : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckHorizontalPatch();
  ~CTaskSettingsCheckHorizontalPatch() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;

  const ScalingParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<ScalingParamRecord> CloneParameters() const;

  // Each of these must be given: -1 counts as missing, any other value goes.
  double TopOffset = -1.0;
  int32_t ScanDPI = -1;
  int32_t HorizontalSize = -1;
  int32_t VerticalSize = -1;
  double Limit = -1.0;

 private:
  std::unique_ptr<ScalingParamRecord> m_record;
};

class CTaskSettingsCheckSkew : public CTaskSettingsBase {
 public:
  CTaskSettingsCheckSkew();
  ~CTaskSettingsCheckSkew() override;
  QlnResult ReadTaskSettings(const CIni& ini) override;

  const ScalingParamRecord* Parameters() const { return m_record.get(); }
  std::unique_ptr<ScalingParamRecord> CloneParameters() const;

  // Degrees per metre.
  double LimitSkewChange = -1.0;
  double LimitAccuracyY = 999.0;
  // Below 1 the task uses 100.
  int32_t ScanSpeed = -1;

 private:
  std::unique_ptr<ScalingParamRecord> m_record;
};

}  // namespace qln::worker
