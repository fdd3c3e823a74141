/*
 * Reads the limits of the A2 mechanical tests into parameter records whose layout is pinned at
 * build time. Each test has a table of keys bound to record members; a shared template makes a new
 * record and reads the table into it, and the clone methods give callers copies of their own. The
 * grid scaling test has a second table whose failures do not count. The vibration and displacement
 * tests use one record type but fill different fields of it, and the mirror carriage test reads no
 * key.
 */
#include "settings/TaskSettingsA2MechanicalTests.h"

#include <cstddef>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The items of the grid scaling and vibration plug-ins read these records by
// layout: the fields follow the head at the next 8-byte boundary.
namespace {
// The tail starts at the first double boundary behind the last head field, so a head ending at 100
// would be followed by four bytes of padding.
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
constexpr std::size_t kTail = record_layout::AlignUp(kHeadEnd, alignof(double));
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Nine limits take eight bytes each, up to offset 72. ScanResolution and ScanSpeed then share one
// eight-byte slot at 72 and 76, which keeps the correction factor aligned at 80 without padding. A
// change to these offsets has to be made in the plug-in's view of the record too.
static_assert(offsetof(GridScalingParamRecord, XAxisMax_Limit) == kTail + 0);
static_assert(offsetof(GridScalingParamRecord, XAxisMin_Limit) == kTail + 8);
static_assert(offsetof(GridScalingParamRecord, XAxisAVG_Limit) == kTail + 16);
static_assert(offsetof(GridScalingParamRecord, YAxisMax_Limit) == kTail + 24);
static_assert(offsetof(GridScalingParamRecord, YAxisMin_Limit) == kTail + 32);
static_assert(offsetof(GridScalingParamRecord, YAxisAVG_Limit) == kTail + 40);
static_assert(offsetof(GridScalingParamRecord, YAxisDeviation_Limit) == kTail + 48);
static_assert(offsetof(GridScalingParamRecord, YAxisY1Y2Deviation_Limit) == kTail + 56);
static_assert(offsetof(GridScalingParamRecord, LineCurvature_Limit) == kTail + 64);
static_assert(offsetof(GridScalingParamRecord, ScanResolution) == kTail + 72);
static_assert(offsetof(GridScalingParamRecord, ScanSpeed) == kTail + 76);
static_assert(offsetof(GridScalingParamRecord, CalcResolutionCorrectionFactor) == kTail + 80);
static_assert(offsetof(GridScalingParamRecord, CompanionTask) == kTail + 88);
static_assert(sizeof(GridScalingParamRecord) == kTail + 96);

// The X limit sits between the Y limits and the spike count although the vibration test does not
// read it; dropping it would move the count from 24 to 16.
static_assert(offsetof(A2VibrationParamRecord, YAxisLimit_Pix) == kTail + 0);
static_assert(offsetof(A2VibrationParamRecord, YAxisRollingAverageLimit_Pix) == kTail + 8);
static_assert(offsetof(A2VibrationParamRecord, XAxisLimit_Pix) == kTail + 16);
static_assert(offsetof(A2VibrationParamRecord, IgnoreSpikesCount) == kTail + 24);
static_assert(sizeof(A2VibrationParamRecord) == kTail + 32);

// The first four fields lie at the same offsets as in the plain vibration record; the slant line
// limits start behind them at 32.
static_assert(offsetof(CombinedA2VibrationParamRecord, YAxisLimit_Pix) == kTail + 0);
static_assert(offsetof(CombinedA2VibrationParamRecord, YAxisRollingAverageLimit_Pix) == kTail + 8);
static_assert(offsetof(CombinedA2VibrationParamRecord, XAxisLimit_Pix) == kTail + 16);
static_assert(offsetof(CombinedA2VibrationParamRecord, YAxisIgnoreSpikesCount) == kTail + 24);
static_assert(offsetof(CombinedA2VibrationParamRecord, SlantLineSegmentLimit_0) == kTail + 32);
static_assert(offsetof(CombinedA2VibrationParamRecord, SlantLineSegmentLimit_1) == kTail + 40);
static_assert(offsetof(CombinedA2VibrationParamRecord, SlantLineSegmentLimit_2) == kTail + 48);
static_assert(offsetof(CombinedA2VibrationParamRecord, SlantLineSegmentLimit_3) == kTail + 56);
static_assert(offsetof(CombinedA2VibrationParamRecord, SlantLineSegmentLimit_Rest) == kTail + 64);
static_assert(offsetof(CombinedA2VibrationParamRecord, ScanUntillError) == kTail + 72);
static_assert(sizeof(CombinedA2VibrationParamRecord) == kTail + 80);

// Five limits of eight bytes each give the 40 bytes behind the tail.
static_assert(offsetof(A2StarParamRecord, SegmentLimit_0) == kTail + 0);
static_assert(offsetof(A2StarParamRecord, SegmentLimit_1) == kTail + 8);
static_assert(offsetof(A2StarParamRecord, SegmentLimit_2) == kTail + 16);
static_assert(offsetof(A2StarParamRecord, SegmentLimit_3) == kTail + 24);
static_assert(offsetof(A2StarParamRecord, SegmentLimit_Rest) == kTail + 32);
static_assert(sizeof(A2StarParamRecord) == kTail + 40);
#pragma GCC diagnostic pop

namespace {

constexpr KeyCheck kStrict = KeyCheck::Required;
constexpr KeyReport kLogged = KeyReport::ReadError;
// For rows whose failure is expected: nothing is logged when the key does not read.
constexpr KeyReport kIgnored = KeyReport::None;
// Lies far below any plausible pixel limit, so an unread limit stands out in a record.
constexpr double kUnset = -1e9;

// Every row reads straight into the record (what a refused read leaves is
// kept); each default is the value after creation.
using Grid = GridScalingParamRecord;
// The values 0.1 and 3.0 do not make a key optional: each row is strict, so a missing limit is
// logged and gives 1084 even though the record holds a usable-looking number.
const SettingsKey<Grid> kGridRequired[] = {
    {"XAxisMax_Limit", &Grid::XAxisMax_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"XAxisMin_Limit", &Grid::XAxisMin_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"XAxisAVG_Limit", &Grid::XAxisAVG_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"YAxisMax_Limit", &Grid::YAxisMax_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"YAxisMin_Limit", &Grid::YAxisMin_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"YAxisAVG_Limit", &Grid::YAxisAVG_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"YAxisDeviation_Limit", &Grid::YAxisDeviation_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"YAxisY1Y2Deviation_Limit", &Grid::YAxisY1Y2Deviation_Limit, 0.1, "", kStrict, 1084, kLogged, true},
    {"LineCurvature_Limit", &Grid::LineCurvature_Limit, 3.0, "", kStrict, 1084, kLogged, true},
};
// These rows are strict as well, but they report nothing and the caller drops their result, so
// their 1084 never gets out. A program without ScanSpeed simply leaves -1 in the record.
const SettingsKey<Grid> kGridOptional[] = {
    {"ScanResolution", &Grid::ScanResolution, -1, "", kStrict, 1084, kIgnored, true},
    {"ScanSpeed", &Grid::ScanSpeed, -1, "", kStrict, 1084, kIgnored, true},
    {"CalcResolutionCorrectionFactor", &Grid::CalcResolutionCorrectionFactor, -1.0, "", kStrict, 1084, kIgnored,
     true},
};

using Combined = CombinedA2VibrationParamRecord;
// Key texts must match the program file letter by letter, including "IgnorSpikesCount" and
// "ScanUntillError". The row order differs from the field order, which does no harm because each
// row names its member.
const SettingsKey<Combined> kCombinedKeys[] = {
    {"Y-axis-Limit_Pix", &Combined::YAxisLimit_Pix, kUnset, "", kStrict, 1084, kLogged, true},
    {"Y-axis-Limit_RolAvg_Pix", &Combined::YAxisRollingAverageLimit_Pix, kUnset, "", kStrict, 1084, kLogged, true},
    {"Y-axis-IgnorSpikesCount", &Combined::YAxisIgnoreSpikesCount, -1, "", kStrict, 1084, kLogged, true},
    {"X-axis-Limit_Pix", &Combined::XAxisLimit_Pix, kUnset, "", kStrict, 1084, kLogged, true},
    {"SlantLine-SegmentLimit_0", &Combined::SlantLineSegmentLimit_0, kUnset, "", kStrict, 1084, kLogged, true},
    {"SlantLine-SegmentLimit_1", &Combined::SlantLineSegmentLimit_1, kUnset, "", kStrict, 1084, kLogged, true},
    {"SlantLine-SegmentLimit_2", &Combined::SlantLineSegmentLimit_2, kUnset, "", kStrict, 1084, kLogged, true},
    {"SlantLine-SegmentLimit_3", &Combined::SlantLineSegmentLimit_3, kUnset, "", kStrict, 1084, kLogged, true},
    {"SlantLine-SegmentLimit_Rest", &Combined::SlantLineSegmentLimit_Rest, kUnset, "", kStrict, 1084, kLogged, true},
    {"ScanUntillError", &Combined::ScanUntillError, 0, "", kStrict, 1084, kLogged, true},
};

using Vibration = A2VibrationParamRecord;
// XAxisLimit_Pix has no row here and keeps its value from creation.
const SettingsKey<Vibration> kVibrationKeys[] = {
    {"Limit_Pix", &Vibration::YAxisLimit_Pix, kUnset, "", kStrict, 1084, kLogged, true},
    {"Limit_RolAvg_Pix", &Vibration::YAxisRollingAverageLimit_Pix, kUnset, "", kStrict, 1084, kLogged, true},
    {"IgnorSpikesCount", &Vibration::IgnoreSpikesCount, -1, "", kStrict, 1084, kLogged, true},
};
// The key is called Limit_Pix as in the vibration table, but it lands in the X field; only the
// section tells the two apart. The Y limits and the spike count keep their values from creation.
const SettingsKey<Vibration> kDisplacementKeys[] = {
    {"Limit_Pix", &Vibration::XAxisLimit_Pix, kUnset, "", kStrict, 1084, kLogged, true},
};

using Star = A2StarParamRecord;
// One row for each of the five limits; a program has to give them all, or the read ends in 1084.
const SettingsKey<Star> kStarKeys[] = {
    {"SegmentLimit_0", &Star::SegmentLimit_0, kUnset, "", kStrict, 1084, kLogged, true},
    {"SegmentLimit_1", &Star::SegmentLimit_1, kUnset, "", kStrict, 1084, kLogged, true},
    {"SegmentLimit_2", &Star::SegmentLimit_2, kUnset, "", kStrict, 1084, kLogged, true},
    {"SegmentLimit_3", &Star::SegmentLimit_3, kUnset, "", kStrict, 1084, kLogged, true},
    {"SegmentLimit_Rest", &Star::SegmentLimit_Rest, kUnset, "", kStrict, 1084, kLogged, true},
};

// A new record in `record`, its rows read from the section.
template <class Record, std::size_t N>
QlnResult ReadNewRecord(const CIni& ini, const std::string& section, std::unique_ptr<Record>& record,
                        const SettingsKey<Record> (&rows)[N]) {
  // The old record is freed before any key is read, so raw pointers to it become invalid even when
  // the read then fails. After a failure the pointer is still set and the new record holds what
  // could be read.
  record = std::make_unique<Record>();
  return ReadAllKeys(ini, section, *record, rows);
}

}  // namespace

CTaskSettingsMirrorCarriageAdjustment::CTaskSettingsMirrorCarriageAdjustment()
    : CTaskSettingsBase("MirrorCarriageAdjustment") {}
CTaskSettingsMirrorCarriageAdjustment::~CTaskSettingsMirrorCarriageAdjustment() = default;

// Succeeds whatever the program holds, and leaves a first-line record with the values of its
// creation, replacing one from an earlier read.
QlnResult CTaskSettingsMirrorCarriageAdjustment::ReadTaskSettings(const CIni&) {
  m_record = std::make_unique<A2FirstLineParamRecord>();
  return 0;
}

std::unique_ptr<A2FirstLineParamRecord> CTaskSettingsMirrorCarriageAdjustment::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsGridScalingTest::CTaskSettingsGridScalingTest() : CTaskSettingsBase("GridScalingTest") {}
CTaskSettingsGridScalingTest::~CTaskSettingsGridScalingTest() = default;

// CompanionTask has no row in either table, so reading leaves it as the new record was created; a
// value set before a repeated read is lost with the old record.
QlnResult CTaskSettingsGridScalingTest::ReadTaskSettings(const CIni& ini) {
  // Must come first, since it makes the record that the optional pass writes into. The result is
  // kept at this point, so the optional keys cannot change it, and they are read even after a
  // required one failed.
  const QlnResult result = ReadNewRecord(ini, SectionName(), m_record, kGridRequired);
  (void)ReadAllKeys(ini, SectionName(), *m_record, kGridOptional);
  return result;
}

CTaskSettingsCombinedA2VibrationTest::CTaskSettingsCombinedA2VibrationTest()
    : CTaskSettingsBase("CombinedA2VibrationTest") {}
CTaskSettingsCombinedA2VibrationTest::~CTaskSettingsCombinedA2VibrationTest() = default;

// All ten keys are required, ScanUntillError too: a program that leaves out just that one gets
// 1084.
QlnResult CTaskSettingsCombinedA2VibrationTest::ReadTaskSettings(const CIni& ini) {
  return ReadNewRecord(ini, SectionName(), m_record, kCombinedKeys);
}

// The caller owns the copy and may change it without touching the record kept here.
std::unique_ptr<CombinedA2VibrationParamRecord> CTaskSettingsCombinedA2VibrationTest::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsA2VibrationTest::CTaskSettingsA2VibrationTest() : CTaskSettingsBase("A2VibrationTest") {}
CTaskSettingsA2VibrationTest::~CTaskSettingsA2VibrationTest() = default;

// Three keys are required; the record type is shared with the displacement test, so a change to it
// affects both classes.
QlnResult CTaskSettingsA2VibrationTest::ReadTaskSettings(const CIni& ini) {
  return ReadNewRecord(ini, SectionName(), m_record, kVibrationKeys);
}

std::unique_ptr<A2VibrationParamRecord> CTaskSettingsA2VibrationTest::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsA2XAxisDisplacementTest::CTaskSettingsA2XAxisDisplacementTest()
    : CTaskSettingsBase("A2XAxisDisplacementTest") {}
CTaskSettingsA2XAxisDisplacementTest::~CTaskSettingsA2XAxisDisplacementTest() = default;

// Because the name is fixed, the keys come from the same section even for an object that was given
// another one.
QlnResult CTaskSettingsA2XAxisDisplacementTest::ReadTaskSettings(const CIni& ini) {
  // The fixed name, whatever the object's section was set to.
  return ReadNewRecord(ini, "A2XAxisDisplacementTest", m_record, kDisplacementKeys);
}

// Gives the whole vibration record, of which this test has read the X limit alone.
std::unique_ptr<A2VibrationParamRecord> CTaskSettingsA2XAxisDisplacementTest::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsA2StarTest::CTaskSettingsA2StarTest() : CTaskSettingsBase("A2StarTest") {}
CTaskSettingsA2StarTest::~CTaskSettingsA2StarTest() = default;

// Every read starts from a new record, so limits from an earlier program cannot linger when a key
// is missing in the next one.
QlnResult CTaskSettingsA2StarTest::ReadTaskSettings(const CIni& ini) {
  return ReadNewRecord(ini, SectionName(), m_record, kStarKeys);
}

std::unique_ptr<A2StarParamRecord> CTaskSettingsA2StarTest::CloneParameters() const { return CopyRecord(m_record); }

}  // namespace qln::worker
