// The settings of the task that reads the calibration sheet's bar code and
// takes the sheet's reference colours from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/TaskSettingsBase.h"

namespace qln::worker {

// The values the task launcher copies into the task as a whole.
struct ReadBarCodeParameters {
  // The black offsets apply only to a bar code of a version below this one.
  int32_t IgnoreBlackOffsetFromVersion = 9;
  // Added to the black reference's red, green and blue; the sum is kept in 0..255.
  double BlackOffset_R = 0.0;
  double BlackOffset_G = 0.0;
  double BlackOffset_B = 0.0;
  // Added to the white reference whatever the bar code's version.
  double WhiteOffset_R = 0.0;
  double WhiteOffset_G = 0.0;
  double WhiteOffset_B = 0.0;
  // Set when the Lab key held three numbers; otherwise the Lab values are not used.
  bool BlackLabGiven = false;
  bool WhiteLabGiven = false;
  // L, a, b replacing the reference taken from the bar code.
  double BlackLab[3] = {-1.0, -1.0, -1.0};
  double WhiteLab[3] = {-1.0, -1.0, -1.0};
  // Sheet part numbers; not empty: only a sheet of the type of one of them is accepted.
  std::vector<std::string> AllowedSheets;
};

// Three numbers separated by blanks, read with one stream into `lab`; true
// when all three were read (a number that could not be read leaves what the
// extraction wrote).
bool ParseLabTriple(const std::string& text, double (&lab)[3]);

class CTaskSettingsReadBarCode : public CTaskSettingsBase {
 public:
  CTaskSettingsReadBarCode();
  ~CTaskSettingsReadBarCode() override;

  // No key makes the read fail.
  QlnResult ReadTaskSettings(const CIni& ini) override;

  ReadBarCodeParameters Parameters;
};

}  // namespace qln::worker
