// The serial-number patterns: lengths, "?", the separator slots with one
// common separator, ordinary characters and the first match of a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkbench/station/SerialPattern.h"

namespace qln::checkbench {
namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(SerialPattern, MatchesAsTheRulesSay)
{
    const Case cases[] = {
        {"???????????????", "A1B2C3D4E5F6G7H", true},
        {"???????????????", "A1B2C3D4E5F6G7", false},     // 14 characters
        {"???????????????", "A1B2C3D4E5F6G7HI", false},   // 16
        {"AB:??:??", "AB-12-34", true},
        {"AB:??:??", "AB.12.34", true},
        {"AB:??:??", "AB:12:34", true},
        {"AB:??:??", "AB-12:34", false},  // mixed separators
        {"AB:??:??", "AB:12:3", false},   // too short
        {"AB:??:??", "ab:12:34", false},  // case counts
        {"AB:??:??", "AB_12_34", false},  // "_" is no separator
        {"AB-??", "AB:12", true},         // "-" at a slot takes ":"
        {"A:B??", "A:B12", true},         // position 1 is no slot: ":" is ordinary ...
        {"A:B??", "A-B12", false},        // ... and must be equal
        {"A.B??", "A.B12", true},
        {"DEFAULT_TEST___", "DEFAULT_TEST___", true},
        {"DEFAULT_TEST___", "DEFAULT_TEST__X", false},
        {"??.??", "12?34", false},        // a "?" in the text is no separator
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesSerialPattern(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(SerialPattern, TheFirstMatchingPatternWins)
{
    const std::vector<std::string> patterns = {"AB??", "A???", "????"};
    EXPECT_EQ(FindSerialPatternMatch(patterns, "AB12"), 0);
    EXPECT_EQ(FindSerialPatternMatch(patterns, "AC12"), 1);
    EXPECT_EQ(FindSerialPatternMatch(patterns, "XC12"), 2);
    EXPECT_EQ(FindSerialPatternMatch(patterns, "XC1"), -1);
    EXPECT_EQ(FindSerialPatternMatch({}, "AB12"), -1);
}

}  // namespace
}  // namespace qln::checkbench
