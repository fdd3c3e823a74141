#include "settings/TaskSettingsProduction.h"

#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

using Selection = CTaskSettingsSelectCPCScanners;
const SettingsKey<Selection> kSelectionKeys[] = {
    {"Frequency", &Selection::Frequency, 10, "", KeyCheck::Required, 1084, KeyReport::ReadError},
};

}  // namespace

CTaskSettingsSelectCPCScanners::CTaskSettingsSelectCPCScanners() : CTaskSettingsBase("SelectCPCScanners") {}

QlnResult CTaskSettingsSelectCPCScanners::ReadTaskSettings(const CIni& ini) {
  return ReadKeys(ini, SectionName(), *this, kSelectionKeys);
}

CTaskSettingsSetModel::CTaskSettingsSetModel() : CTaskSettingsBase("SetModel") {}

CTaskSettingsSetModel::~CTaskSettingsSetModel() = default;

QlnResult CTaskSettingsSetModel::ReadTaskSettings(const CIni&) {
  m_record = std::make_unique<TaskParamRecord>();
  return 0;
}

std::unique_ptr<TaskParamRecord> CTaskSettingsSetModel::CloneParameters() const { return CopyRecord(m_record); }

}  // namespace qln::worker
