// The serial-number patterns of the production stations: a text matches a
// pattern of the same length where every "?" takes any one character, the
// separator slots (positions 2, 5, 8, ...) holding ".", "-" or ":" take any
// one of those three as long as all slots of the text hold the same one,
// and every other character must be equal, case included.
#pragma once
#include <string>
#include <vector>

namespace qln::checkbench {

// Whether the text matches the pattern.
bool MatchesSerialPattern(const std::string& pattern, const std::string& text);
// The index of the first pattern in list order that the text matches; -1
// when none does.
int FindSerialPatternMatch(const std::vector<std::string>& patterns, const std::string& text);

}  // namespace qln::checkbench
