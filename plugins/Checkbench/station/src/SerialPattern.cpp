/*
 * Compares a text with a pattern in up to three passes, one for each separator, which holds all
 * slots of a text to the same character.
 */
#include "checkbench/station/SerialPattern.h"

namespace qln::checkbench {
namespace {

bool IsSeparator(char c) { return c == '.' || c == '-' || c == ':'; }

}  // namespace

bool MatchesSerialPattern(const std::string& pattern, const std::string& text)
{
    // Equal lengths keep text[p] in range below.
    if (pattern.size() != text.size())
        return false;
    // The separators are tried in this order; all slots take the same one.
    for (const char separator : {'.', '-', ':'}) {
        bool same = true;
        for (size_t p = 0; p < pattern.size() && same; ++p) {
            char wanted = pattern[p];
            // Only a separator in a slot is replaced: "AB-CD." matches "AB:CD:" but not "AB:CD-".
            if (p % 3 == 2 && IsSeparator(wanted))
                wanted = separator;
            if (wanted != '?' && wanted != text[p])
                same = false;
        }
        if (same)
            return true;
    }
    return false;
}

int FindSerialPatternMatch(const std::vector<std::string>& patterns, const std::string& text)
{
    for (size_t i = 0; i < patterns.size(); ++i)
        if (MatchesSerialPattern(patterns[i], text))
            return static_cast<int>(i);
    return -1;
}

}  // namespace qln::checkbench
