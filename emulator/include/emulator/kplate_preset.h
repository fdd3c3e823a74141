// The K-plate presets: CCD test stations whose lines show the K-plates and
// the cameras' black areas (kplate_model.h), with the DPI modes 300, 600
// and 1200 dpi: "kplate-28" (family 28, five cameras, floating OAP),
// "kplate-17" (family 17, four cameras) and "kplate-11" (family 11, one
// camera of 20 inches, no paper transport); "kplate-28-3" is family 28
// with three cameras.
#pragma once

#include <string>
#include <vector>

#include "emulator/kplate_model.h"
#include "emulator/scanner_emulator.h"

namespace qlnemu {

std::vector<std::string> KPlatePresetNames();
// Sets the station fields of the preset over `settings` (names, ports,
// faults and the K-plate switches stay); false, nothing changed, for an
// unknown name.
bool ApplyKPlatePreset(const std::string& name, ScannerSettings& settings);
// The model's parameters for the settings' preset and switches; throws
// std::invalid_argument for an unknown preset.
kplates::KPlateConfig KPlateConfigOf(const ScannerSettings& settings);

}  // namespace qlnemu
