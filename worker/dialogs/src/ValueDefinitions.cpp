/*
 * Parses the texts that describe value-entry rows, limits and outputs, checks typed answers, and
 * computes the statistics and limit tests on the numbers. The key parsers split a text at its
 * semicolons and hand the fields to strict number parsers, which refuse a text not used up to its
 * end. Their result object is filled along the way, so it counts only when they return true.
 * Numbers are read and written with a decimal point whatever the locale, and no state is kept
 * between calls.
 */
#include "dialogs/ValueDefinitions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <strings.h>

namespace qln::worker {
namespace {

constexpr std::size_t kNumberTextLength = 63;
constexpr std::size_t kComboTextLength = 7;
// Absorbs rounding in limit tests: 0.1 + 0.2 exceeds 0.3 by about 6e-17 as a double and still
// counts as on the limit.
constexpr double kLimitTolerance = 1e-9;

// The cast matters: std::isspace is undefined for a negative char, which bytes beyond ASCII can
// be.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

bool EqualsNoCase(std::string_view a, const char* b) {
  const std::size_t n = std::char_traits<char>::length(b);
  // The sizes are compared first because a view need not end in a null character; strncasecmp then
  // stays within both texts.
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

// The field or an empty view when the key has fewer fields.
std::string_view FieldAt(const std::vector<std::string>& fields, std::size_t index) {
  return index < fields.size() ? std::string_view(fields[index]) : std::string_view();
}

}  // namespace

// For a combo, choices receives what follows the first five letters: "combo,1,2,5," gives
// ",1,2,5,". The leading comma has to stay, as ComboItems and CheckComboAnswer count on it. Other
// types get the whole text back. Case matters here, and an unknown type becomes a double.
int32_t ClassifyValueType(const std::string& typeText, std::string& choices) {
  choices = typeText;
  if (typeText == "bool") return kValueBool;
  if (typeText.size() >= 5 && typeText.compare(0, 5, "combo") == 0) {
    choices = typeText.substr(5);
    return kValueCombo;
  }
  if (typeText == "static") return kValueStatic;
  if (typeText == "text") return kValueText;
  if (typeText == "int") return kValueInt;
  if (typeText == "diff") return kValueDiff;
  if (typeText == "median") return kValueMedian;
  return kValueDouble;
}

std::optional<double> ParseWholeDouble(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a plus.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // from_chars would take a second sign, "inf" and "nan"; none is a number here.
  if (text.empty() || !(IsDigit(text[0]) || text[0] == '.')) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Covers trailing characters, as in "1.5 " or "1.5mm", and numbers beyond the range of a double,
  // as in "1e999". An exponent such as "1e5" is accepted here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<int32_t> ParseWholeInt(std::string_view text) {
  text = SkipBlanks(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || !(IsDigit(text[0]) || (text[0] == '-' && text.size() > 1 && IsDigit(text[1]))))
    return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number that does not fit 32 bits, such as 2147483648, is refused and not clipped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives at least one field, even for an empty text, and keeps empty ones: "Count;;int" becomes
// "Count", "" and "int".
std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> fields;
  for (;;) {
    const std::size_t semicolon = text.find(';');
    fields.emplace_back(text.substr(0, semicolon));
    if (semicolon == std::string_view::npos) return fields;
    text.remove_prefix(semicolon + 1);
  }
}

// A missing or empty field is fine and just leaves given false; the return is false for a
// malformed number alone. value is written only when given becomes true, so callers have to look
// at given first.
bool ParseOptionalNumberField(const std::vector<std::string>& fields, std::size_t index, bool& given,
                              double& value) {
  const std::string_view field = FieldAt(fields, index);
  given = false;
  if (field.empty()) return true;
  const std::optional<double> number = ParseWholeDouble(field);
  if (!number) return false;
  given = true;
  value = *number;
  return true;
}

// Unlike the optional variant, a missing or empty field fails, since ParseWholeInt refuses an
// empty text.
bool ParseRequiredIntField(const std::vector<std::string>& fields, std::size_t index, int32_t& value) {
  const std::optional<int32_t> number = ParseWholeInt(FieldAt(fields, index));
  if (!number) return false;
  value = *number;
  return true;
}

// Numbers count from 1 in the text and from 0 in the result: with a count of 5, "1-3 5" appends 0,
// 1, 2 and 4. Order and duplicates are kept. Indexes found before a bad piece stay in the list
// when false is returned.
bool ParseIndexListField(const std::vector<std::string>& fields, std::size_t index, std::size_t count,
                         std::vector<std::size_t>& indexes) {
  std::string_view field = FieldAt(fields, index);
  if (field.empty()) return false;
  const auto inRange = [count](int32_t n) { return n >= 1 && static_cast<std::size_t>(n) <= count; };
  while (!field.empty()) {
    const std::size_t blank = field.find(' ');
    const std::string_view piece = field.substr(0, blank);
    field.remove_prefix(blank == std::string_view::npos ? field.size() : blank + 1);
    if (piece.empty()) continue;
    // The search starts at the second character, so a leading minus is a sign and not a dash: "-3"
    // is one number, which then fails the range test.
    const std::size_t dash = piece.find('-', 1);
    if (dash != std::string_view::npos) {
      const std::optional<int32_t> first = ParseWholeInt(piece.substr(0, dash));
      const std::optional<int32_t> last = ParseWholeInt(piece.substr(dash + 1));
      if (!first || !last) return false;
      // A reversed range such as "5-3" adds nothing and is no error, even when its ends lie
      // outside the count.
      if (*last < *first) continue;
      // Both ends inside the lines, so the range never runs long.
      if (!inRange(*first) || !inRange(*last)) return false;
      for (int32_t n = *first; n <= *last; ++n) indexes.push_back(static_cast<std::size_t>(n - 1));
    } else {
      const std::optional<int32_t> n = ParseWholeInt(piece);
      if (!n || !inRange(*n)) return false;
      indexes.push_back(static_cast<std::size_t>(*n - 1));
    }
  }
  return true;
}

// "Width;mm;double;9.5;10.5" gives the label Width, the unit mm and both limits; the unit may be
// empty and the limits left out. A key with under three fields or no label leaves entry untouched.
bool ParseLineKey(std::string_view text, CValueEntry& entry) {
  const std::vector<std::string> fields = SplitFields(text);
  if (fields.size() < 3 || fields[0].empty()) return false;
  entry = CValueEntry{};
  entry.label = fields[0];
  entry.unit = fields[1];
  if (EqualsNoCase(fields[2], "double"))
    entry.type = kEntryDouble;
  else if (EqualsNoCase(fields[2], "int"))
    entry.type = kEntryInt;
  else if (EqualsNoCase(fields[2], "split"))
    entry.type = kEntrySplit;
  else
    return false;
  return ParseOptionalNumberField(fields, 3, entry.hasLower, entry.lower) &&
         ParseOptionalNumberField(fields, 4, entry.hasUpper, entry.upper);
}

bool ParseTestKey(std::string_view text, std::size_t count, CLimitEntry& limit) {
  const std::vector<std::string> fields = SplitFields(text);
  limit = CLimitEntry{};
  if (EqualsNoCase(FieldAt(fields, 0), "value"))
    limit.kind = 0;
  else if (EqualsNoCase(FieldAt(fields, 0), "median"))
    limit.kind = 1;
  else
    return false;
  if (!ParseOptionalNumberField(fields, 1, limit.hasLower, limit.lower) ||
      !ParseOptionalNumberField(fields, 2, limit.hasUpper, limit.upper))
    return false;
  // A test needs at least one limit: "value;9.5;;1-2" passes with a lower limit alone and the
  // indexes 0 and 1.
  if (!limit.hasLower && !limit.hasUpper) return false;
  return ParseIndexListField(fields, 3, count, limit.values);
}

bool ParseOutputKey(std::string_view text, std::size_t count, COutputEntry& output) {
  const std::vector<std::string> fields = SplitFields(text);
  output = COutputEntry{};
  // The position in this table becomes output.kind, so "Median;4;1-3" gives kind 3. Reordering the
  // names changes the stored kinds, and the loop bound has to follow the table's length.
  static constexpr const char* kKinds[] = {"Average", "StdevP", "StdevS", "Median"};
  output.kind = -1;
  for (int32_t k = 0; k < 4; ++k)
    if (EqualsNoCase(FieldAt(fields, 0), kKinds[k])) output.kind = k;
  if (output.kind < 0) return false;
  return ParseRequiredIntField(fields, 1, output.index) && ParseIndexListField(fields, 2, count, output.values);
}

// Takes a copy because it sorts. An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
std::optional<double> MedianOf(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// An even count takes the higher of the middle two, so 1, 2, 3, 4 gives 3; for odd counts it
// agrees with MedianOf.
std::optional<double> UpperMedianOf(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::optional<double> AverageOf(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  double sum = 0.0;
  for (double x : values) sum += x;
  return sum / static_cast<double>(values.size());
}

namespace {

// Sum of the squared deviations from the mean.
double SquaredDeviations(const std::vector<double>& values, double mean) {
  double sum = 0.0;
  for (double x : values) sum += (x - mean) * (x - mean);
  return sum;
}

}  // namespace

// Divides by the full count: 1 and 3 have the mean 2 and squared deviations summing to 2, so the
// result is 1.
std::optional<double> StdevPOf(const std::vector<double>& values) {
  const std::optional<double> mean = AverageOf(values);
  if (!mean) return std::nullopt;
  return std::sqrt(SquaredDeviations(values, *mean) / static_cast<double>(values.size()));
}

std::optional<double> StdevSOf(const std::vector<double>& values) {
  // The divisor is one less than the count, so a single value would divide by zero. For 1 and 3
  // the result is the root of 2.
  if (values.size() < 2) return std::nullopt;
  const double mean = *AverageOf(values);
  return std::sqrt(SquaredDeviations(values, mean) / static_cast<double>(values.size() - 1));
}

// Default stream format, six significant digits: 10.123456 becomes 10.1235 and 1234567 becomes
// 1.23457e+06.
std::string StreamNumber(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// The comma is looked for first so that it gets its own answer instead of counting as punctuation.
// One punctuation mark besides minus signs may pass the loop: "1.5.2" stops at its second point
// and "1e5" at its letter, while "-" gets through and fails as a number.
EntryCheck CheckDoubleAnswer(std::string_view text, double& value) {
  text = text.substr(0, kNumberTextLength);
  if (text.empty()) return EntryCheck::Invalid;
  if (text.find(',') != std::string_view::npos) return EntryCheck::Comma;
  int punctuation = 0;
  for (char c : text) {
    if (c == '-' || IsDigit(c)) continue;
    if (std::ispunct(static_cast<unsigned char>(c)) == 0 || ++punctuation > 1) return EntryCheck::Invalid;
  }
  const std::optional<double> number = ParseWholeDouble(text);
  if (!number) return EntryCheck::Invalid;
  value = *number;
  return EntryCheck::Accepted;
}

// A misplaced minus, as in "1-2", passes the loop and is refused by the parser.
EntryCheck CheckIntAnswer(std::string_view text, double& value) {
  text = text.substr(0, kNumberTextLength);
  if (text.empty()) return EntryCheck::Invalid;
  for (char c : text)
    if (c != '-' && !IsDigit(c)) return EntryCheck::Invalid;
  // Digits only, so the number reads whole as a double whatever its size.
  const std::optional<double> number = ParseWholeDouble(text);
  if (!number) return EntryCheck::Invalid;
  value = *number;
  return EntryCheck::Accepted;
}

std::vector<std::string> ComboItems(const std::string& choices) {
  std::vector<std::string> items;
  if (choices.empty()) return items;
  // Drops the leading comma. An item needs a comma after it, so ",1,2,5," gives three items and
  // text behind the last comma gives none.
  std::string_view rest = std::string_view(choices).substr(1);
  for (std::size_t comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',')) {
    items.emplace_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  return items;
}

bool CheckComboAnswer(std::string_view selected, const std::string& choices, double& value) {
  selected = selected.substr(0, kComboTextLength);
  // The commas make whole choices match: "2" is found in ",12,2," but "1" is not. With nothing
  // selected the needle is ",,", which ",1,2,5," does not contain.
  const std::string needle = "," + std::string(selected) + ",";
  if (choices.find(needle) == std::string::npos) return false;
  const std::optional<double> number = ParseWholeDouble(selected);
  if (!number) return false;
  value = *number;
  return true;
}

std::string InvalidValueText(const std::string& label) { return "Invalid value in '" + label + "'."; }

std::string CommaValueText(const std::string& label) {
  return "Value contains comma ','.\nPlease use '.' in '" + label + "'.";
}

std::string InvalidValueTextV2(const std::string& label) { return "Invalid value in '" + label + "'"; }

// A value on its limit is inside, and a limit that was not given is not tested.
bool OutsideLineLimits(const CValueEntry& entry) {
  return (entry.hasLower && entry.value - entry.lower < -kLimitTolerance) ||
         (entry.hasUpper && entry.value - entry.upper > kLimitTolerance);
}

bool FailsLimit(const CLimitEntry& limit, double x) {
  return (limit.hasLower && x - limit.lower < -kLimitTolerance) ||
         (limit.hasUpper && limit.upper - x < -kLimitTolerance);
}

}  // namespace qln::worker
