/*
 * Turns the text of the scaling edits into numbers and back, and a value into its four big-endian
 * bytes. Percents are doubles and their thousandths are ints, so 0.25 % is 250. Texts are read in
 * two ways: the Leading functions take the number a text starts with and give 0 where there is
 * none, while the Exchange functions take a text only as a whole and otherwise give nullopt. Both
 * ways of reading a double go through ParseDouble, and a double on its way to thousandths ends in
 * Saturate, so the cast to int cannot overflow. No state is kept between calls.
 */
#include "feedscale/ScalingText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace feedscale {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The number at the start of [begin, end): its value and where it ends.
// from_chars reads the C locale's form whatever locale the program set
// (a Qt program takes the user's, where strtod would read "0,5" as 0.5).
const char* ParseDouble(const char* begin, const char* end, double& value)
{
    const char* p = begin;
    while (p != end && IsBlank(*p)) ++p;
    // The sign is taken by hand because from_chars refuses a leading plus. A second sign is
    // refused as well, since from_chars would accept the second minus of "--1". Failure returns
    // begin itself, not the place after the blanks, and leaves value untouched, so callers compare
    // with their own start.
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p == '-' || *p == '+') return begin;
    double parsed = 0;
    auto [next, error] = std::from_chars(p, end, parsed, std::chars_format::general);
    if (next == p) return begin;
    if (error == std::errc::result_out_of_range) {
        // Like strtod: past the double range is infinity, under it is 0.
        double probe = 0;
        const std::string digits(p, next);
        probe = std::strtod(digits.c_str(), nullptr);
        parsed = std::isinf(probe) || std::fabs(probe) > 1 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    value = negative ? -parsed : parsed;
    return next;
}

int Saturate(double thousandths)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(thousandths)) return 0;
    if (thousandths >= 2147483647.0) return std::numeric_limits<int>::max();
    if (thousandths <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(thousandths);
}

std::string Clip(const std::string& text) { return text.substr(0, std::min(text.size(), kMaxEditText)); }

}  // namespace

std::string PercentCopy(const std::string& text)
{
    std::string copy = Clip(text);
    for (char& c : copy)
        if (c == ',') c = '.';
    return copy;
}

double LeadingDouble(const std::string& text)
{
    double value = 0;
    if (ParseDouble(text.data(), text.data() + text.size(), value) == text.data()) return 0;
    return value;
}

int LeadingInt(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && IsBlank(*p)) ++p;
    // from_chars takes a minus but no plus, so a plus is stepped over, except before a minus:
    // "+-5" stays unreadable and gives 0.
    if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
    long long value = 0;
    auto [next, error] = std::from_chars(p, end, value);
    if (next == p) return 0;
    if (error == std::errc::result_out_of_range)
        return *p == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    // 99999999999 still fits a long long and is cut to int here; only longer numbers are out of
    // range above.
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int TruncatedThousandths(double percent)
{
    // The product of a typed value is a hair off its thousandths at times
    // (1.005 × 1000 is 1004.9999999999999): it counts as those thousandths.
    const double thousandths = percent * 1000;
    const double nearest = std::round(thousandths);
    // 0.0009 gives 0.9, which is 0.1 away from 1 and so truncates to 0. For an infinity the
    // difference is NaN, the test fails and Saturate cuts the value below.
    if (std::fabs(thousandths - nearest) <= 1e-9 * std::max(1.0, std::fabs(thousandths))) return Saturate(nearest);
    return Saturate(std::trunc(thousandths));
}

int RoundedThousandths(double percent) { return Saturate(std::round(percent * 1000)); }

std::optional<std::string> FirstCommaToPoint(const std::string& text)
{
    // The text returned is clipped as well, and a comma past kMaxEditText counts as none.
    std::string copy = Clip(text);
    const auto comma = copy.find(',');
    if (comma == std::string::npos) return std::nullopt;
    copy[comma] = '.';
    return copy;
}

std::string PercentText(double percent)
{
    // The largest finite double has 309 digits before the point; with sign, point, decimals and
    // the closing zero it still fits.
    char text[400];
    std::snprintf(text, sizeof text, "%1.3f", percent);
    return text;
}

std::string ThousandthsText(int thousandths) { return std::to_string(thousandths); }

std::optional<double> ExchangeDouble(const std::string& text)
{
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* next = ParseDouble(begin, end, value);
    if (next == begin || !std::isfinite(value)) return std::nullopt;
    while (next != end && IsBlank(*next)) ++next;
    if (next != end) return std::nullopt;
    return value;
}

std::optional<int> ExchangeInt(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && IsBlank(*p)) ++p;
    if (p != end && *p == '+' && p + 1 != end && *(p + 1) != '-') ++p;
    int value = 0;
    auto [next, error] = std::from_chars(p, end, value);
    // A number beyond int is refused here, where LeadingInt gives the nearest limit.
    if (next == p || error != std::errc()) return std::nullopt;
    while (next != end && IsBlank(*next)) ++next;
    if (next != end) return std::nullopt;
    return value;
}

std::string RangeMessage(double min, double max)
{
    char text[128];
    // Fifteen digits print 1.9 as 1.9; seventeen would show 1.8999999999999999.
    std::snprintf(text, sizeof text, "Please enter a number between %.15g and %.15g.", min, max);
    return text;
}

std::string RangeMessage(int min, int max)
{
    return "Please enter a number between " + std::to_string(min) + " and " + std::to_string(max) + ".";
}

int32_t ValueFromBytes(const uint8_t bytes[4])
{
    // Each byte is widened to unsigned before its shift: as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3]);
}

void BytesFromValue(int32_t value, uint8_t bytes[4])
{
    const auto u = static_cast<uint32_t>(value);
    bytes[0] = static_cast<uint8_t>(u >> 24);
    bytes[1] = static_cast<uint8_t>(u >> 16);
    bytes[2] = static_cast<uint8_t>(u >> 8);
    bytes[3] = static_cast<uint8_t>(u);
}

}  // namespace feedscale
