/*
 * Joins the program's arguments into one line and finds the scanner number, switches and save path
 * in it by plain text search. The functions keep no state between calls. A line of the 593 family
 * is recognised first and loses its first four characters before it is read.
 */
#include "rawtap/RawtapCommandLine.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace qln::rawtap {

namespace {

std::string WithoutQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '"') out.push_back(c);
    return out;
}

// atoi's reading (leading blanks, a sign, digits), saturated instead of
// overflowing, since the text comes from whoever started the program.
long long LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once value reaches INT_MAX, further digits are consumed but not added, so it stays below
        // 2.2e10 and cannot overflow; the clamp below then gives 2147483647.
        if (value < INT_MAX) value = value * 10 + (text[i] - '0');
    }
    if (value > INT_MAX) value = INT_MAX;
    return negative ? -value : value;
}

}  // namespace

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i) line.push_back(' ');
        line += arguments[i];
    }
    return line;
}

CommandLine ReadCommandLine(std::string_view line) {
    CommandLine result;
    // Cut first, unquoted second: quotes count towards the 256 characters, and a quoted "12" still
    // reads as 12.
    const std::string prefix = WithoutQuotes(line.substr(0, std::min(line.size(), kNumberPrefixLength)));
    const long long number = LeadingNumber(prefix);
    result.scannerNumber = number < 0 ? -1 : static_cast<int>(number);
    result.noGui = line.find("/NOGUI") != std::string_view::npos;
    result.exportRun = line.find("/EXPORT") != std::string_view::npos;
    const std::size_t at = line.find("/SAVEPATH");
    if (at != std::string_view::npos) {
        result.hasSavePath = true;
        // The switch, then one separating character, then the folder.
        const std::size_t from = at + 10;
        // The folder runs to the end of the line, blanks included; with nothing after the
        // separator hasSavePath is true and savePath empty.
        if (from < line.size()) result.savePath = WithoutQuotes(line.substr(from));
        if (result.savePath.size() > kMaxSavePathLength) {
            result.savePathTooLong = true;
            result.savePath.clear();
        }
    }
    return result;
}

bool IsFamily593Line(std::string_view line) { return line.substr(0, 3) == "593"; }

std::string_view Family593Line(std::string_view line) {
    // "593 /NOGUI" gives "/NOGUI"; for a bare "593" the min yields an empty view where substr(4)
    // would throw.
    return line.substr(std::min<std::size_t>(4, line.size()));
}

std::string ElapsedText(std::string_view word, int seconds) {
    if (seconds < 0) seconds = 0;
    const int rest = seconds % 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %d.%d%d", seconds / 60, rest / 10, rest % 10);
    return std::string(word) + buffer;
}

}  // namespace qln::rawtap
