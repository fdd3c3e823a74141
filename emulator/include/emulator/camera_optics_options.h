// Per-camera optics from the emulator's command line: one camera's colour
// response, blur or noise set off from the others, so that a host sees the
// colour, focus and noise checks fail on that camera alone.
//
//   --optics-camera-shift C:dL,da,db   the camera sees every colour of the
//                                      sheet shifted by this much (CIELAB)
//   --optics-camera-blur C:sigma[,sigma]  the camera's point-spread width
//                                      (inch, every colour), or its widths at
//                                      the camera's first and last light
//                                      pixel, linear between (a tilted camera)
//   --optics-camera-noise C:factor     the camera's temporal noise this many
//                                      times the model's
//
// C is the camera's letter (A-H) or number (0-7). The options add up: each
// names one camera, the others keep what they had (a sharp camera, the
// model's noise, no colour shift).
#pragma once

#include <string>

#include "emulator/scanner_emulator.h"

namespace qlnemu {

// Whether `option` is one of the switches above.
bool IsCameraOpticsOption(const std::string& option);

// Applies one of the switches to the scanner's optics; false (and `error`
// set, the settings unchanged) for a value that is not of its form or out of
// range.
bool ApplyCameraOpticsOption(const std::string& option, const std::string& value, ScannerSettings& settings,
                             std::string& error);

}  // namespace qlnemu
