#include "settings/TaskSettingsCameraAlignment.h"

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

using Camera = CTaskSettingsCameraAlignment;
constexpr SettingsKey<Camera> kCameraKeys[] = {
    {"1200DPILimit_Stitch", &Camera::Limit1200DPI_Stitch, -1, "", KeyCheck::Required, 1084, KeyReport::ReadError},
    {"1200DPILimit_Alignment", &Camera::Limit1200DPI_Alignment, -1, "", KeyCheck::Required, 1084,
     KeyReport::ReadError},
};

using Oscilloscope = CTaskSettingsOscilloscopeStitchAndAlignment;
constexpr SettingsKey<Oscilloscope> kOscilloscopeKeys[] = {
    {"LogLevel", &Oscilloscope::AnalysisLogLevel, -1},
    {"NumberOfRetriesOnError", &Oscilloscope::NumberOfRetriesOnError, -1},
    {"VerticalAlignmentLimit", &Oscilloscope::VerticalAlignmentLimit, -1},
    {"SkipCameraAlignment", &Oscilloscope::SkipCameraAlignment, -1},
    {"SkipCameraAlignmentIfAlreadyOK", &Oscilloscope::SkipCameraAlignmentIfAlreadyOK, -1},
    {"WWWLimitOffset", &Oscilloscope::WWWLimitOffset, 5, "", KeyCheck::Required, 1084, KeyReport::ReadError},
};

}  // namespace

CTaskSettingsAdjustATACSensor::CTaskSettingsAdjustATACSensor() : CTaskSettingsBase("AdjustATAC") {}

QlnResult CTaskSettingsAdjustATACSensor::ReadTaskSettings(const CIni& /*ini*/) { return 0; }

CTaskSettingsCameraAlignment::CTaskSettingsCameraAlignment() : CTaskSettingsBase("CameraAlignment") {}

QlnResult CTaskSettingsCameraAlignment::ReadTaskSettings(const CIni& ini) {
  // A missing first limit is logged and the second is still read.
  return ReadAllKeys(ini, SectionName(), *this, kCameraKeys);
}

CTaskSettingsCameraAlignmentValidation::CTaskSettingsCameraAlignmentValidation() {
  SetSectionName("CameraAlignmentValidation");
  Calibrate = false;
  Validate = true;
}

CTaskSettingsOscilloscopeStitchAndAlignment::CTaskSettingsOscilloscopeStitchAndAlignment()
    : CTaskSettingsBase("OscilloscopeStitchAndAlignment") {}

QlnResult CTaskSettingsOscilloscopeStitchAndAlignment::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kOscilloscopeKeys);
}

CTaskSettingsOtacAdjustmentWizard::CTaskSettingsOtacAdjustmentWizard() : CTaskSettingsBase("OtacAdjustmentWizard") {}

QlnResult CTaskSettingsOtacAdjustmentWizard::ReadTaskSettings(const CIni& /*ini*/) { return 0; }

}  // namespace qln::worker
