/*
 * Picks the offscreen platform when all three given texts are empty, and tells platform names on
 * which a user can be asked from those without a visible window.
 */
#include "frontend/display.h"

namespace qln::frontend {

std::string HeadlessPlatform(std::string_view qpaPlatform, std::string_view display,
                             std::string_view waylandDisplay) {
    if (!qpaPlatform.empty() || !display.empty() || !waylandDisplay.empty())
        return {};
    return "offscreen";
}

bool PlatformCanAskUser(std::string_view platformName) {
    return !(platformName.empty() || platformName == "offscreen" || platformName == "minimal" ||
             platformName == "minimalegl");
}

}  // namespace qln::frontend
