/*
 * Fills the parameter records of the A2 adjustment tasks from tables of keys and hands out copies
 * of them. Each table row ties a key to a record member, so a read needs only the table, the
 * section and the record. Two of the classes share the light-path table and its section; the scan
 * line class reads no key at all. The asserts pin the layout of the records at build time.
 */
#include "settings/TaskSettingsA2Adjustment.h"

#include <cstddef>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

namespace {
// The end of the last head field, rounded up to where a double may start: a head ending at 100
// would put the tail at 104.
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
constexpr std::size_t kTail = record_layout::AlignUp(kHeadEnd, alignof(double));
constexpr const char* kLightPathSection = "A2LightPathAdjustment";
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Moving, adding or retyping a field stops the build here instead of shifting what a reader by
// offset finds. The warning is switched off around the asserts because offsetof on a type that is
// not standard-layout is only conditionally supported.
static_assert(offsetof(A2LightPathParamRecord, Scanline_Tilt_Limit) == kTail + 0);
static_assert(offsetof(A2LightPathParamRecord, Scanline_Deviation_Limit) == kTail + 8);
static_assert(offsetof(A2LightPathParamRecord, KPlateRangePixels) == kTail + 16);
static_assert(offsetof(A2LightPathParamRecord, MirrorCarriage_Tilt_Limit) == kTail + 24);
static_assert(offsetof(A2LightPathParamRecord, SWU) == kTail + 32);
static_assert(offsetof(A2LightPathParamRecord, SWU_Deviation_Limit) == kTail + 40);
static_assert(offsetof(A2LightPathParamRecord, SWU_Centering_Limit) == kTail + 48);
static_assert(sizeof(A2LightPathParamRecord) == kTail + 56);
// A single double follows the head, hence a size of tail plus 8.
static_assert(offsetof(A2FirstLineParamRecord, Offset_inch) == kTail);
static_assert(sizeof(A2FirstLineParamRecord) == kTail + 8);
#pragma GCC diagnostic pop

namespace {

constexpr KeyCheck kRequired = KeyCheck::Required;
constexpr KeyReport kLogged = KeyReport::ReadError;

// The reads go straight into the record: a value that does not read leaves
// what the read left there (a missing or empty one the value as created).
using LightPath = A2LightPathParamRecord;
// All rows are strict: a key that does not read gives 1084, and the number in the row does not
// stand in for it as an accepted value. A new limit needs a row here as well as a record field and
// its assert.
const SettingsKey<LightPath> kLightPathKeys[] = {
    {"Scanline_Tilt_Limit", &LightPath::Scanline_Tilt_Limit, -1e9, "", kRequired, 1084, kLogged, true},
    {"Scanline_Deviation_Limit", &LightPath::Scanline_Deviation_Limit, -1e9, "", kRequired, 1084, kLogged, true},
    {"KPlateRangePixels", &LightPath::KPlateRangePixels, 0, "", kRequired, 1084, kLogged, true},
    {"MirrorCarriage_Tilt_Limit", &LightPath::MirrorCarriage_Tilt_Limit, -1e9, "", kRequired, 1084, kLogged, true},
    {"SWU", &LightPath::SWU, -1e9, "", kRequired, 1084, kLogged, true},
    {"SWU_Deviation_Limit", &LightPath::SWU_Deviation_Limit, -1e9, "", kRequired, 1084, kLogged, true},
    {"SWU_Centering_Limit", &LightPath::SWU_Centering_Limit, -1e9, "", kRequired, 1084, kLogged, true},
};

const SettingsKey<A2FirstLineParamRecord> kFirstLineKeys[] = {
    {"Offset_inch", &A2FirstLineParamRecord::Offset_inch, -1e9, "", kRequired, 1084, kLogged, true},
};

}  // namespace

// Shared by the camera collection and the light-path class, so both accept the same keys; they
// differ only in who supplies the section and how the record is held.
QlnResult ReadA2LightPathLimits(const CIni& ini, const std::string& section, A2LightPathParamRecord& record) {
  return ReadAllKeys(ini, section, record, kLightPathKeys);
}

CTaskSettingsA2CameraAdjustmentCollection::CTaskSettingsA2CameraAdjustmentCollection()
    : CTaskSettingsBase("A2CameraAdjustmentCollection") {}

CTaskSettingsA2CameraAdjustmentCollection::~CTaskSettingsA2CameraAdjustmentCollection() = default;

// Reads the light-path section, not the section named in the constructor. The record is replaced
// before the first key is read, so nothing survives from an earlier read, and after a failed read
// it exists with whatever was read.
QlnResult CTaskSettingsA2CameraAdjustmentCollection::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<A2LightPathParamRecord>();
  return ReadA2LightPathLimits(ini, kLightPathSection, *m_record);
}

std::unique_ptr<A2LightPathParamRecord> CTaskSettingsA2CameraAdjustmentCollection::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsA2LightPathAdjustment::CTaskSettingsA2LightPathAdjustment() : CTaskSettingsBase(kLightPathSection) {}

// The record is a plain member here, not a pointer: it exists before any read, and a second read
// writes into the same record.
QlnResult CTaskSettingsA2LightPathAdjustment::ReadTaskSettings(const CIni& ini) {
  return ReadA2LightPathLimits(ini, SectionName(), m_record);
}

std::unique_ptr<A2LightPathParamRecord> CTaskSettingsA2LightPathAdjustment::CloneParameters() const {
  // A record as created, then assigned: the sheet description of a copy
  // keeps its own part number.
  auto copy = std::make_unique<A2LightPathParamRecord>();
  *copy = m_record;
  return copy;
}

CTaskSettingsA2FirstLineCalibration::CTaskSettingsA2FirstLineCalibration()
    : CTaskSettingsBase("A2FirstLineCalibration") {}

CTaskSettingsA2FirstLineCalibration::~CTaskSettingsA2FirstLineCalibration() = default;

// Replacing the record frees the old one, so a raw pointer taken before this call must not be used
// after it.
QlnResult CTaskSettingsA2FirstLineCalibration::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<A2FirstLineParamRecord>();
  return ReadKeys(ini, SectionName(), *m_record, kFirstLineKeys);
}

std::unique_ptr<A2FirstLineParamRecord> CTaskSettingsA2FirstLineCalibration::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsScanLinePositioning::CTaskSettingsScanLinePositioning() : CTaskSettingsBase("ScanLinePositioning") {}

CTaskSettingsScanLinePositioning::~CTaskSettingsScanLinePositioning() = default;

// The ini is not looked at and the read cannot be refused. Its one effect is a new record holding
// the values of its creation.
QlnResult CTaskSettingsScanLinePositioning::ReadTaskSettings(const CIni&) {
  m_record = std::make_unique<A2FirstLineParamRecord>();
  return 0;
}

std::unique_ptr<A2FirstLineParamRecord> CTaskSettingsScanLinePositioning::CloneParameters() const {
  return CopyRecord(m_record);
}

}  // namespace qln::worker
