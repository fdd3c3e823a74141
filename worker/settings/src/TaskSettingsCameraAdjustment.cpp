#include "settings/TaskSettingsCameraAdjustment.h"

#include <cstddef>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The camera adjustment item reads the record by layout: the fields follow
// the head at their natural alignment, the results object at an 8-byte one.
namespace {
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
constexpr std::size_t kTail = record_layout::AlignUp(kHeadEnd, alignof(double));
using Record = CameraAdjustmentParamRecord;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Record, LiftErrorCorrectionFactor) == kTail + 0);
static_assert(offsetof(Record, AllowLiftErrorCorrectionFactorEdit) == kTail + 8);
static_assert(offsetof(Record, CameraWidthDeviationLimit) == kTail + 16);
static_assert(offsetof(Record, CameraCenterDeviationLimit) == kTail + 24);
static_assert(offsetof(Record, CameraTiltLimit) == kTail + 32);
static_assert(offsetof(Record, UseSWULinesCalculation) == kTail + 40);
static_assert(offsetof(Record, GrayPivotFactor) == kTail + 48);
static_assert(offsetof(Record, VerticalCameraAlignmentMaxTestPosition) == kTail + 56);
static_assert(offsetof(Record, CameraMotorMaxOvershootLimit) == kTail + 64);
static_assert(offsetof(Record, CameraMotorMaxUndershootLimit) == kTail + 72);
static_assert(offsetof(Record, CameraMotorForwardAfterRunLimit) == kTail + 80);
static_assert(offsetof(Record, CameraMotorReverseAfterRunLimit) == kTail + 88);
static_assert(offsetof(Record, CameraMotorForwardResponseLimit_msec) == kTail + 96);
static_assert(offsetof(Record, CameraMotorReverseResponseLimit_msec) == kTail + 100);
static_assert(offsetof(Record, CameraOapAlignmentEndLimit) == kTail + 104);
static_assert(offsetof(Record, LogToCsvFile) == kTail + 112);
static_assert(offsetof(Record, LogVerticalAlignmentToCsvFile) == kTail + 113);
static_assert(offsetof(Record, IgnoreWarnings) == kTail + 114);
static_assert(offsetof(Record, DisableAutoRequestOapPositioning) == kTail + 116);
static_assert(offsetof(Record, Results) == kTail + 120);
static_assert(offsetof(Record, Text) == kTail + 120 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, UseFloatingOap) == kTail + 152 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, FloatingOapKplateYAdjustment) == kTail + 160 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, FloatingOapXPositionLimit) == kTail + 168 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, FloatingOapYPositionLimit) == kTail + 176 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, CalcSlopeFocus) == kTail + 184 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, CalcSlopeFocusFirstPixelFactor) == kTail + 192 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, CalcSlopeFocusLastPixelFactor) == kTail + 200 + sizeof(CResultsCameraAdjustment));
static_assert(offsetof(Record, UseSimpleScanWidthCalculation) == kTail + 208 + sizeof(CResultsCameraAdjustment));
static_assert(sizeof(Record) == kTail + 216 + sizeof(CResultsCameraAdjustment));
#pragma GCC diagnostic pop

namespace {

// In reading order; each default is the value after creation.
const SettingsKey<Record> kCameraAdjustmentKeys[] = {
    {"LiftErrorCorrectionFactor", &Record::LiftErrorCorrectionFactor, -1.0},
    {"AllowLiftErrorCorrectionFactorEdit", &Record::AllowLiftErrorCorrectionFactorEdit, 0},
    {"UseSWULinesCalculation", &Record::UseSWULinesCalculation, -1},
    {"GrayPivotFactor", &Record::GrayPivotFactor, -1.0},
    {"CameraWidthDeviationLimit", &Record::CameraWidthDeviationLimit, -1.0},
    {"CameraCenterDeviationLimit", &Record::CameraCenterDeviationLimit, -1.0},
    {"CameraTiltLimit", &Record::CameraTiltLimit, -1.0},
    {"VerticalCameraAlignmentMaxTestPosition", &Record::VerticalCameraAlignmentMaxTestPosition, 10.0},
    {"CameraMotorMaxOvershootLimit", &Record::CameraMotorMaxOvershootLimit, 15.0},
    {"CameraMotorMaxUndershootLimit", &Record::CameraMotorMaxUndershootLimit, 15.0},
    {"CameraMotorForwardAfterRunLimit", &Record::CameraMotorForwardAfterRunLimit, 1.0},
    {"CameraMotorReverseAfterRunLimit", &Record::CameraMotorReverseAfterRunLimit, 1.0},
    {"CameraMotorForwardResponseLimit_msec", &Record::CameraMotorForwardResponseLimit_msec, 150000},
    {"CameraMotorReverseResponseLimit_msec", &Record::CameraMotorReverseResponseLimit_msec, 150000},
    {"CameraOapAlignmentEndLimit", &Record::CameraOapAlignmentEndLimit, 1.0},
    {"LogToCsvFile", &Record::LogToCsvFile, 0},
    {"LogVerticalAlignmentToCsvFile", &Record::LogVerticalAlignmentToCsvFile, 1},
    {"IgnoreWarnings", &Record::IgnoreWarnings, 0},
    {"UseFloatingOap", &Record::UseFloatingOap, -1},
    {"DisableAutoRequestOapPositioning", &Record::DisableAutoRequestOapPositioning, -1},
    {"FloatingOapKplateYAdjustment", &Record::FloatingOapKplateYAdjustment, 0.0},
    {"FloatingOapXPositionLimit", &Record::FloatingOapXPositionLimit, 30.0},
    {"FloatingOapYPositionLimit", &Record::FloatingOapYPositionLimit, 30.0},
    {"CalcSlopeFocus", &Record::CalcSlopeFocus, 0},
    {"CalcSlopeFocusFirstPixelFactor", &Record::CalcSlopeFocusFirstPixelFactor, 0.1},
    {"CalcSlopeFocusLastPixelFactor", &Record::CalcSlopeFocusLastPixelFactor, 0.9},
    {"UseSimpleScanWidthCalculation", &Record::UseSimpleScanWidthCalculation, -1},
};

}  // namespace

CTaskSettingsKestro::CTaskSettingsKestro() : CTaskSettingsBase("Kestro") {}

QlnResult CTaskSettingsKestro::ReadTaskSettings(const CIni&) { return 0; }

CTaskSettingsCameraAdjustment::CTaskSettingsCameraAdjustment() : CTaskSettingsBase("CameraAdjustment") {}

CTaskSettingsCameraAdjustment::~CTaskSettingsCameraAdjustment() = default;

QlnResult CTaskSettingsCameraAdjustment::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<CameraAdjustmentParamRecord>();
  // Plain reads refuse nothing.
  return ReadKeys(ini, SectionName(), *m_record, kCameraAdjustmentKeys);
}

}  // namespace qln::worker
