/*
 * Reads the settings of the interactive items. Most take a few keys or none and succeed whatever
 * the INI holds; the QR code item needs a URL and keeps it both in its own member and in a record
 * that CloneParameters copies for the caller. That record is built only after the URL has passed.
 */
#include "settings/TaskSettingsInteractive.h"

#include <cstddef>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Pins the URL to the first place behind the head that suits a std::string; a field put between
// them stops the build.
static_assert(offsetof(QrCodeParamRecord, URL) ==
              record_layout::AlignUp(record_layout::kValue + sizeof(int32_t), alignof(std::string)));
#pragma GCC diagnostic pop

namespace {

constexpr std::size_t kShortestUrl = 5;

using Finalize = CTaskSettingsFinalizeFidello;
// Without keys in the INI just CheckStatistics is on, and the dialog message is empty.
const SettingsKey<Finalize> kFinalizeKeys[] = {
    {"ResetStatistics", &Finalize::ResetStatistics, 0},
    {"ClearParameterBlock", &Finalize::ClearParameterBlock, 0},
    {"CheckStatistics", &Finalize::CheckStatistics, 1},
    {"ClearSerialNumber", &Finalize::ClearSerialNumber, 0},
    {"MessageAfter_OnDialog", &Finalize::MessageAfter_OnDialog, 0, ""},
};

}  // namespace

QlnResult ReadNoOwnKeys(const CIni&) { return 0; }

CTaskSettingsCheck_QR_Code::CTaskSettingsCheck_QR_Code() : CTaskSettingsBase("Check_QR_Code") {}

CTaskSettingsCheck_QR_Code::~CTaskSettingsCheck_QR_Code() = default;

QlnResult CTaskSettingsCheck_QR_Code::ReadTaskSettings(const CIni& ini) {
  URL = ini.GetString(SectionName(), "URL", "");
  // A missing key gives an empty text, so it is refused with 1089 like a text of four characters;
  // five pass. After a refusal URL holds the new text while m_record is still the former one.
  if (URL.size() < kShortestUrl) return ToQlnResult(1089);
  m_record = std::make_unique<QrCodeParamRecord>();
  m_record->URL = URL;
  return 0;
}

std::unique_ptr<QrCodeParamRecord> CTaskSettingsCheck_QR_Code::CloneParameters() const {
  return CopyRecord(m_record);
}

CTaskSettingsCheckLED::CTaskSettingsCheckLED() : CTaskSettingsBase("CheckLED") {}

// On a repeated read the default is what the read before left, not the initial value.
QlnResult CTaskSettingsCheckLED::ReadTaskSettings(const CIni& ini) {
  // The field's own value is the default.
  RequireButtonPress = ini.GetBool(SectionName(), "RequireButtonPress", RequireButtonPress);
  return 0;
}

CTaskSettingsCheckKey::CTaskSettingsCheckKey() : CTaskSettingsBase("CheckKey") {}
QlnResult CTaskSettingsCheckKey::ReadTaskSettings(const CIni& ini) { return ReadNoOwnKeys(ini); }

CTaskSettingsCheckSensor::CTaskSettingsCheckSensor() : CTaskSettingsBase("CheckSensor") {}
QlnResult CTaskSettingsCheckSensor::ReadTaskSettings(const CIni& ini) { return ReadNoOwnKeys(ini); }

CTaskSettingsCleanScanner::CTaskSettingsCleanScanner() : CTaskSettingsBase("CleanScanner") {}
QlnResult CTaskSettingsCleanScanner::ReadTaskSettings(const CIni& ini) { return ReadNoOwnKeys(ini); }

CTaskSettingsFinalizeFidello::CTaskSettingsFinalizeFidello() : CTaskSettingsBase("FinalizeFidello") {}

QlnResult CTaskSettingsFinalizeFidello::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kFinalizeKeys);
}

}  // namespace qln::worker
