#include "settings/TaskSettingsModels.h"

#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

using CallProgram = CTaskSettingsCallProgram_Model_A;
const SettingsKey<CallProgram> kCallProgramKeys[] = {
    {"TaskIniFilename", &CallProgram::TaskIniFilename, 0, ""},
    {"ModelCode", &CallProgram::ModelCode, 0, ""},
    {"ScannerName", &CallProgram::ScannerName, 0, ""},
    {"SerialNumberMask", &CallProgram::SerialNumberMask, 0, ""},
};

}  // namespace

CTaskSettingsCallProgram_Model_A::CTaskSettingsCallProgram_Model_A() : CTaskSettingsBase("CallProgram_Model_A") {}

CTaskSettingsCallProgram_Model_A::CTaskSettingsCallProgram_Model_A(const std::string& section)
    : CTaskSettingsBase(section) {}

QlnResult CTaskSettingsCallProgram_Model_A::ReadTaskSettings(const CIni& ini) {
  (void)ReadKeys(ini, SectionName(), *this, kCallProgramKeys);
  // The first character that is not blank.
  ResultingHardWareVariant = ini.GetChar(SectionName(), "ResultingHardWareVariant", ' ');
  // The called program's ini lies in the host program's folder: a name that
  // leaves it would hand the program another file.
  std::string folder;
  if (!GetProgramPath(folder)) folder.clear();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return CheckNameBelowFolder(ini, SectionName(), "TaskIniFilename", TaskIniFilename, folder, true);
}

CTaskSettingsCallProgram_Model_B::CTaskSettingsCallProgram_Model_B()
    : CTaskSettingsCallProgram_Model_A("CallProgram_Model_B") {}

}  // namespace qln::worker
