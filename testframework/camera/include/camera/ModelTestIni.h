// The legacy and factory settings of a scanner's model: the test ini of the
// earlier factory test program ("Kaldor6.ini" beside the program) and the
// factory test ini ("Fct_Kaldor6.ini"), read for one scanner.
//
// A model's section is looked for under two names: first the model code,
// byte 65 of inquiry page 192 written "0x%X" (a scanner of code 0x24 reads
// section "0x24"), then the scanner's display name. Each read follows the
// section's "ALIAS" entries and counts as found when the value differs from
// the default (environment/LegacySettings.h).
#pragma once
#include <string>

class CScanner;

namespace qln::camera {

// The section name of a model code: "0x24" for 0x24, "0x0" for 0.
std::string ModelSectionName(unsigned modelCode);

// True when either section gives the key a value other than `def`; `out` is
// that value, else `def`. False for a null scanner, and the name's section is
// not tried when the scanner gives no name.
bool ReadTestIniValueForModel(CScanner* scanner, const std::string& key, const std::string& def, std::string& out);
bool ReadFactoryTestIniValueForModel(CScanner* scanner, const std::string& key, const std::string& def,
                                     std::string& out);

}  // namespace qln::camera
