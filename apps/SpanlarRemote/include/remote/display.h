// Whether the program has a user who can answer its message boxes. Started
// without a display (a service, a remote shell, the offscreen platform) it
// must not wait on a box that nobody sees: it logs the text and ends instead.
#pragma once

#include <string>
#include <string_view>

namespace qln::remote {

// The platform to start the window system with when none is chosen
// (qpaPlatform empty) and there is no display (display and waylandDisplay
// empty): "offscreen", so that the server runs headless; empty otherwise
// (the window system's own choice stands).
std::string HeadlessPlatform(std::string_view qpaPlatform, std::string_view display,
                             std::string_view waylandDisplay);

// False for the platforms without a screen a user looks at.
bool PlatformCanAskUser(std::string_view platformName);

// The exit code of a start that needed the user's answer and had nobody to
// give it (a start with a display keeps its own ends: 0 after the message, 1 when
// the scanner library cannot be opened; 2 is a wrong command line).
inline constexpr int kExitNobodyToAsk = 3;

}  // namespace qln::remote
