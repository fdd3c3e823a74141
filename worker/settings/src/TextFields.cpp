/*
 * Scans text against a small format in the manner of sscanf, with %d, %f and %c, but writes only
 * into typed fields and does not depend on the program's locale. ScanTextFields walks the format
 * and moves one shared position through the text, which the readers advance past what they used.
 * The first mismatch ends the scan, and fields not reached keep the caller's values.
 */
#include "settings/TextFields.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace qln::worker {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipSpace(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
}

bool ReadInt(std::string_view text, std::size_t& pos, int32_t& out) {
  SkipSpace(text, pos);
  std::size_t at = pos;
  bool negative = false;
  // One sign is allowed, so "+-5" fails at the second.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || !IsDigit(text[at])) return false;
  // The limit of the sign's side: 2147483648 fits only a negative number.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = value * 10 + (text[at] - '0');
    // Leaving at the first excess digit keeps the 64-bit value from overflowing on long digit
    // runs. A number too large is a failed read, not a clamped one.
    if (value > limit) return false;
  }
  out = static_cast<int32_t>(negative ? -value : value);
  pos = at;
  return true;
}

locale_t ClassicLocale() {
  // Made once on first use and kept for the life of the program. If it cannot be made, ReadFloat
  // falls back to strtof and the current locale.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

bool ReadFloat(std::string_view text, std::size_t& pos, float& out) {
  SkipSpace(text, pos);
  // Every character a number of strtof can hold ("1.5e-3", "0x1p4", "inf",
  // "nan(abc)"); the copy ends the text for the converter.
  std::size_t end = pos;
  // Takes in more than the number itself; the converter decides where it ends. "400nm" is copied
  // whole, but the position then stops at the "n". A comma ends the copy, so lists split properly.
  while (end < text.size()) {
    const char c = text[end];
    const bool part = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
                      c == '-' || c == '(' || c == ')' || c == '_';
    if (!part) break;
    ++end;
  }
  if (end == pos) return false;
  const std::string copy(text.substr(pos, end - pos));
  char* stop = nullptr;
  const locale_t classic = ClassicLocale();
  const float value = classic != static_cast<locale_t>(nullptr) ? strtof_l(copy.c_str(), &stop, classic)
                                                                  : std::strtof(copy.c_str(), &stop);
  if (stop == copy.c_str()) return false;
  out = value;
  pos += static_cast<std::size_t>(stop - copy.c_str());
  return true;
}

}  // namespace

// Returns how many fields were written. "80,85" against "%d,%d,%d" writes two and returns 2; text
// left over after the last conversion is ignored.
int ScanTextFields(std::string_view text, std::string_view format, std::span<const TextField> fields) {
  std::size_t pos = 0;
  std::size_t next = 0;
  int written = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    const char c = format[f];
    // A blank in the format matches any run of white space, including none.
    if (IsSpace(c)) {
      SkipSpace(text, pos);
      continue;
    }
    if (c != '%' || f + 1 >= format.size() || format[f + 1] == '%') {
      // A literal ("%%" stands for one percent sign).
      if (c == '%') ++f;
      if (pos >= text.size() || text[pos] != c) return written;
      ++pos;
      continue;
    }
    const char conversion = format[++f];
    // A format with more conversions than fields ends the scan here instead of reading past the
    // span.
    if (next >= fields.size()) return written;
    const TextField& field = fields[next++];
    bool read = false;
    if (conversion == 'd' && std::holds_alternative<int32_t*>(field)) {
      int32_t value = 0;
      read = ReadInt(text, pos, value);
      if (read) *std::get<int32_t*>(field) = value;
    } else if (conversion == 'f' && std::holds_alternative<float*>(field)) {
      float value = 0.0f;
      read = ReadFloat(text, pos, value);
      if (read) *std::get<float*>(field) = value;
    } else if (conversion == 'c' && std::holds_alternative<char*>(field)) {
      // Unlike the number readers this skips no white space, so a blank is itself a character to
      // read.
      read = pos < text.size();
      if (read) *std::get<char*>(field) = text[pos++];
    }
    if (!read) return written;
    ++written;
  }
  return written;
}

}  // namespace qln::worker
