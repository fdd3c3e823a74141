// The CIS match sheet (SheetKind::CisMatch, "cis-match"): the 20 x 45 inch
// sheet the CIS match test saves, printed as reflectances (a byte b prints
// b / 255) and fed with its long side across the scanner, so that every
// camera sees the same rows: black bars at 0.9 and 19 inches along the feed
// (0.1 inch each), the ramp (0, 0, i) in 255 stripes of 9/255 inch from 1
// inch and the ramp (i, i, 255) from 10 inches, white elsewhere. The truth
// is the print: the reflectance at a position along the feed; a camera's
// expected patch mean is its level of that print (times its page gain,
// OpticsConfig::endGain), and its deviation the difference to the cameras'
// average.
#pragma once

#include "emulator/optical_model.h"

namespace qlnemu::optics {

inline constexpr double kCisMatchSheetLengthInch = 20.0;
inline constexpr double kCisMatchBarInch[2] = {0.9, 19.0};
inline constexpr double kCisMatchBarWidthInch = 0.1;
inline constexpr double kCisMatchStripeInch = 9.0 / 255.0;

// The printed reflectance at `inch` along the feed (0..1 per colour).
Rgb CisMatchReflectance(double inch);

}  // namespace qlnemu::optics
