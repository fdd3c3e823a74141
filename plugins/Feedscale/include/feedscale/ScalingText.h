// The scanner keeps a scaling correction in thousandths of a percent, a
// signed 32-bit number sent most significant byte first; the dialogs show it
// in percent with three decimals. These are the text rules of their edits,
// without Qt, so that arbitrary texts can be run through them alone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace feedscale {

// An edit's text is looked at up to this many characters.
inline constexpr std::size_t kMaxEditText = 200;

// The copy that the change of a percent edit parses: at most 200
// characters, every "," read as "." (the edit itself keeps its text).
std::string PercentCopy(const std::string& text);
// The leading number of a text as the C library's atof reads it (leading
// blanks, a sign, digits, a point, an exponent, "nan", "inf"); 0 without one.
double LeadingDouble(const std::string& text);
// The leading integer as atoi reads it, held at the ends of the int range.
int LeadingInt(const std::string& text);

// percent × 1000 truncated toward zero; no number gives 0 and values past
// the int range stay at its ends (the spin and the scanner take only ints).
int TruncatedThousandths(double percent);
// percent × 1000 rounded half away from zero, with the same ends.
int RoundedThousandths(double percent);

// The first "," of a text turned into "." (nullopt when there is none); the
// text is looked at up to 200 characters.
std::optional<std::string> FirstCommaToPoint(const std::string& text);

// "%1.3f" and "%.3f" (the same output).
std::string PercentText(double percent);
// "%d".
std::string ThousandthsText(int thousandths);

// The dialog framework's exchange of an edit with a number: the whole text
// (blanks around it allowed) must be one finite number.
std::optional<double> ExchangeDouble(const std::string& text);
std::optional<int> ExchangeInt(const std::string& text);
// The framework's validation message for a range.
std::string RangeMessage(double min, double max);
std::string RangeMessage(int min, int max);

// The value of 4 bytes of a scaling buffer, and the bytes of a value.
int32_t ValueFromBytes(const uint8_t bytes[4]);
void BytesFromValue(int32_t value, uint8_t bytes[4]);

}  // namespace feedscale
