// The optical presets: a test station's settings (scanner type, family,
// cameras, width, DPI mode, inquiry fields) that send the calibrations down
// one path each, and the optical model that goes with them.
#pragma once

#include <string>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/scanner_emulator.h"

namespace qlnemu {

// "cis-current", "cis-level", "cis-dark", "cis-bin", "ccd", "cis-full",
// "cis-modes", "ccd-motors" and "cis-jig" (the CIS test jig, family 4).
std::vector<std::string> OpticsPresetNames();

// Sets the station fields of the preset over `settings` (names, ports,
// faults and the optics switches stay) and settings.optics.preset; false,
// nothing changed, for an unknown name. The first-line switch
// (settings.optics.firstLine) is read here: set it before.
bool ApplyOpticsPreset(const std::string& name, ScannerSettings& settings);

// The camera board identification of the preset's scanner (page 0xC0 bytes
// 141-144, four characters); empty for an unknown name.
std::string OpticsPresetCameraBoard(const std::string& name);

// The model's parameters for the settings' preset and switches. Throws
// std::invalid_argument for an unknown preset or a configuration the model
// refuses (more than eight cameras).
optics::OpticsConfig OpticsConfigOf(const ScannerSettings& settings);

}  // namespace qlnemu
