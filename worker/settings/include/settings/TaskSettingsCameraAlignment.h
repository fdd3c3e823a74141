// The settings of the tasks that align the cameras and adjust the guide
// sensors: the camera alignment and its validation, the oscilloscope
// stitch-and-alignment, the ATAC sensor adjustment and the OTAC adjustment
// wizard.
#pragma once

#include <cstdint>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// Runs the guide sensor item of its plug-in; no keys of its own.
class CTaskSettingsAdjustATACSensor : public CTaskSettingsBase {
 public:
  CTaskSettingsAdjustATACSensor();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

// Both limits are pixels at 1200 dpi; the task scales them to its scan
// resolution.
class CTaskSettingsCameraAlignment : public CTaskSettingsBase {
 public:
  CTaskSettingsCameraAlignment();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Not read from the program: set by the class.
  bool Calibrate = true;
  bool Validate = false;
  // Both are set by a successful read; -1 before.
  double Limit1200DPI_Stitch = -1.0;
  double Limit1200DPI_Alignment = -1.0;
};

// The same keys, read from its own section, for validating only.
class CTaskSettingsCameraAlignmentValidation : public CTaskSettingsCameraAlignment {
 public:
  CTaskSettingsCameraAlignmentValidation();
};

class CTaskSettingsOscilloscopeStitchAndAlignment : public CTaskSettingsBase {
 public:
  CTaskSettingsOscilloscopeStitchAndAlignment();

  QlnResult ReadTaskSettings(const CIni& ini) override;

  // Added to a camera's measured value when the analysis narrows its limit.
  double WWWLimitOffset = 5.0;
  // The analysis's own log level ("LogLevel", besides the common one).
  int32_t AnalysisLogLevel = -1;
  int32_t NumberOfRetriesOnError = -1;
  // Above 0 replaces the task's vertical alignment limit.
  double VerticalAlignmentLimit = -1.0;
  // 0 or more sets the analysis's switch to (value > 0); -1 keeps it.
  int32_t SkipCameraAlignment = -1;
  int32_t SkipCameraAlignmentIfAlreadyOK = -1;
};

// Runs the OTAC adjustment wizard item of its plug-in; no keys of its own.
class CTaskSettingsOtacAdjustmentWizard : public CTaskSettingsBase {
 public:
  CTaskSettingsOtacAdjustmentWizard();
  QlnResult ReadTaskSettings(const CIni& ini) override;
};

}  // namespace qln::worker
