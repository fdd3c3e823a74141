#include "settings/TaskSettingsOperatorChecks.h"

#include <cstddef>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

// The check plug-in reads the records by layout: each class's fields follow
// the head at their natural alignment.
namespace {
constexpr std::size_t kHeadEnd = record_layout::kValue + sizeof(int32_t);
constexpr std::size_t kTail = record_layout::AlignUp(kHeadEnd, alignof(std::string));
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CheckVisuallyParamRecord, BlackPoint) == kHeadEnd);
static_assert(offsetof(CheckVisuallyParamRecord, StartText) == kTail);
static_assert(offsetof(CheckVisuallyParamRecord, WhiteReference) == kTail + 32);
static_assert(offsetof(CheckVisuallyParamRecord, BlackReference) == kTail + 56);
static_assert(offsetof(CheckVisuallyParamRecord, ReadBarCodeTask) == kTail + 80);
static_assert(offsetof(CheckVisuallyParamRecord, CalibrateBasicTask) == kTail + 88);
static_assert(offsetof(CheckSoundParamRecord, ContScanning) == kHeadEnd);
static_assert(offsetof(CheckUSB3ParamRecord, AutoRun) == kHeadEnd);
static_assert(offsetof(CheckUSB3ParamRecord, Times4Mb) == kHeadEnd + 4);
static_assert(offsetof(CheckUSB3ParamRecord, AlwaysUseError) == kHeadEnd + 8);
static_assert(offsetof(UserConfirmParamRecord, TextCount) == kHeadEnd);
static_assert(offsetof(UserConfirmParamRecord, Texts) == kTail);
static_assert(sizeof(UserConfirmParamRecord::Texts) == UserConfirmParamRecord::kMaxTexts * sizeof(std::string));
#pragma GCC diagnostic pop

namespace {

const SettingsKey<CheckVisuallyParamRecord> kVisualKeys[] = {
    {"BlackPoint", &CheckVisuallyParamRecord::BlackPoint, 180},
    {"StartText", &CheckVisuallyParamRecord::StartText},
};
const SettingsKey<CheckSoundParamRecord> kSoundKeys[] = {
    {"ContScanning", &CheckSoundParamRecord::ContScanning, 0},
};
const SettingsKey<CheckUSB3ParamRecord> kUsb3Keys[] = {
    {"AutoRun", &CheckUSB3ParamRecord::AutoRun, 0},
    {"Times4Mb", &CheckUSB3ParamRecord::Times4Mb, 10},
    {"AlwaysUseError", &CheckUSB3ParamRecord::AlwaysUseError, 1},
};

// A new record read from the section with plain reads, which refuse nothing.
template <class Record, std::size_t N>
std::unique_ptr<Record> ReadRecord(const CIni& ini, const std::string& section,
                                   const SettingsKey<Record> (&keys)[N]) {
  auto record = std::make_unique<Record>();
  (void)ReadKeys(ini, section, *record, keys);
  return record;
}

}  // namespace

CTaskSettingsCheckVisually::CTaskSettingsCheckVisually() : CTaskSettingsBase("CheckVisually") {}
CTaskSettingsCheckVisually::~CTaskSettingsCheckVisually() = default;

QlnResult CTaskSettingsCheckVisually::ReadTaskSettings(const CIni& ini) {
  m_record = ReadRecord(ini, SectionName(), kVisualKeys);
  return 0;
}

std::unique_ptr<CheckVisuallyParamRecord> CTaskSettingsCheckVisually::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsCheckSound::CTaskSettingsCheckSound() : CTaskSettingsBase("CheckSound") {}
CTaskSettingsCheckSound::~CTaskSettingsCheckSound() = default;

QlnResult CTaskSettingsCheckSound::ReadTaskSettings(const CIni& ini) {
  m_record = ReadRecord(ini, SectionName(), kSoundKeys);
  return 0;
}

std::unique_ptr<CheckSoundParamRecord> CTaskSettingsCheckSound::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsCheckUSB3::CTaskSettingsCheckUSB3() : CTaskSettingsBase("CheckUSB3") {}
CTaskSettingsCheckUSB3::~CTaskSettingsCheckUSB3() = default;

QlnResult CTaskSettingsCheckUSB3::ReadTaskSettings(const CIni& ini) {
  m_record = ReadRecord(ini, SectionName(), kUsb3Keys);
  // 0 transfers nothing; fewer is no count.
  return CheckRanges(ini, SectionName(), {{"Times4Mb", static_cast<double>(m_record->Times4Mb), 0, kMaxCount}});
}

std::unique_ptr<CheckUSB3ParamRecord> CTaskSettingsCheckUSB3::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsCheckUserConfirm::CTaskSettingsCheckUserConfirm() : CTaskSettingsBase("CheckUserConfirm") {}
CTaskSettingsCheckUserConfirm::~CTaskSettingsCheckUserConfirm() = default;

QlnResult CTaskSettingsCheckUserConfirm::ReadTaskSettings(const CIni& ini) {
  m_record = std::make_unique<UserConfirmParamRecord>();
  for (int n = 1; n <= UserConfirmParamRecord::kMaxTexts; ++n) {
    std::string& text = m_record->Texts[static_cast<std::size_t>(n - 1)];
    text = ini.GetString(SectionName(), "Text" + std::to_string(n), "");
    if (text.empty()) break;
    m_record->TextCount = n;
  }
  return 0;
}

std::unique_ptr<UserConfirmParamRecord> CTaskSettingsCheckUserConfirm::CloneParameters() const {
  return CopyRecord(m_record);
}

}  // namespace qln::worker
