// The remote scan server's side of the headless rule of the front ends
// (frontend/display.h): started without a display it must not wait on a box
// that nobody sees: it logs the text and ends instead.
#pragma once

#include "frontend/display.h"

namespace qln::remote {

using qln::frontend::HeadlessPlatform;
using qln::frontend::PlatformCanAskUser;

// The exit code of a start that needed the user's answer and had nobody to
// give it (a start with a display keeps its own ends: 0 after the message, 1 when
// the scanner library cannot be opened; 2 is a wrong command line).
inline constexpr int kExitNobodyToAsk = 3;

}  // namespace qln::remote
