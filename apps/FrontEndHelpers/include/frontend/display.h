// Whether a program has a user who can answer its message boxes. Started
// without a display (a service, a remote shell, the offscreen platform) a
// program must not wait on a box that nobody sees: it logs the text instead.
#pragma once

#include <string>
#include <string_view>

namespace qln::frontend {

// The platform to start the window system with when none is chosen
// (qpaPlatform empty) and there is no display (display and waylandDisplay
// empty): "offscreen", so that the program runs headless; empty otherwise
// (the window system's own choice stands).
std::string HeadlessPlatform(std::string_view qpaPlatform, std::string_view display,
                             std::string_view waylandDisplay);

// False for the platforms without a screen a user looks at.
bool PlatformCanAskUser(std::string_view platformName);

}  // namespace qln::frontend
