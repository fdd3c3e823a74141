/*
 * Turns a command line into a calibration mode with its scanner number and window flags.
 * JoinArguments flattens argv, without the program name, into the kind of single line
 * ParseCalibrateSwitch takes. The parser tests the start of that line against a constant table and
 * reads the number right behind the colon.
 */
#include "calibrate/CalibrateSwitch.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstddef>
#include <utility>

namespace qln::calibrate {

namespace {
// Only the line is lowered, so the prefix itself has to be given in lower case.
bool StartsWithIgnoringCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    return true;
}

bool IsBlank(char c) {
    // The C library's white space, as a signed decimal reading skips it.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reading stops at the first character that is no digit, and no digits give 0: " -12x" yields -12.
int32_t ReadSignedNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a negative number, so INT_MIN itself is representable.
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Further digits are skipped but still consumed; going on multiplying could overflow even
        // 64 bits.
        if (saturated)
            continue;
        value = value * 10 - (text[i] - '0');
        if (value < int64_t{INT_MIN})
            saturated = true;
    }
    if (saturated)
        return negative ? INT_MIN : INT_MAX;
    // For "2147483648" the value is exactly INT_MIN, which does not saturate above, yet its
    // positive form does not fit and becomes INT_MAX.
    if (!negative)
        return value < -int64_t{INT_MAX} ? INT_MAX : static_cast<int32_t>(-value);
    return static_cast<int32_t>(value);
}
}  // namespace

CalibrateSwitch ParseCalibrateSwitch(std::string_view line) {
    static constexpr std::array<std::pair<std::string_view, CalibrateMode>, 4> kSwitches = {{
        {"-calibrate:", CalibrateMode::Calibrate},
        {"-embedded:", CalibrateMode::Embedded},
        {"-wizard:", CalibrateMode::Wizard},
        {"-spanlarcalibrate:", CalibrateMode::SpanlarCalibrate},
    }};
    CalibrateSwitch out;
    for (const auto& [text, mode] : kSwitches) {
        if (!StartsWithIgnoringCase(line, text))
            continue;
        out.mode = mode;
        // For "-Wizard:3" the prefix is 8 characters long, so "3" is read. Without a matching
        // prefix the defaults of CalibrateSwitch are returned untouched.
        out.scanner = ReadSignedNumber(line.substr(text.size()));
        out.embedded = mode == CalibrateMode::Embedded;
        out.wizard = mode == CalibrateMode::Wizard;
        out.showOnClose = mode == CalibrateMode::Wizard || mode == CalibrateMode::SpanlarCalibrate;
        break;
    }
    return out;
}

std::string JoinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

}  // namespace qln::calibrate
