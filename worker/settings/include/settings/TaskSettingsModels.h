// The settings of the two models a suite ini defines for a scanner family
// ("CallProgram_Model_A" and "CallProgram_Model_B"): what the worker's model
// change tasks run with and what the set-model check of the plug-in offers.
// Built into the settings library, so a plug-in reads them without the worker.
#pragma once

#include <string>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// Model A and model B share the fields and the reader; they differ in their
// sections and tasks.
class CTaskSettingsCallProgram_Model_A : public CTaskSettingsBase {
 public:
  CTaskSettingsCallProgram_Model_A();

  // Never fails; a missing key gives its default.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  // The program file the called program runs, the whole value.
  std::string TaskIniFilename;
  std::string ModelCode;
  // The model's name as the operator knows it.
  std::string ScannerName;
  // The hardware variant the scanner must report after the model change.
  char ResultingHardWareVariant = ' ';
  // '?' matches any character of the serial number; empty: no check.
  std::string SerialNumberMask;

 protected:
  explicit CTaskSettingsCallProgram_Model_A(const std::string& section);
};

class CTaskSettingsCallProgram_Model_B : public CTaskSettingsCallProgram_Model_A {
 public:
  CTaskSettingsCallProgram_Model_B();
};

}  // namespace qln::worker
