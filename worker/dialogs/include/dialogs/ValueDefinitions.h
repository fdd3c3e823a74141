// The records through which the value-entry tasks and their dialogs exchange
// what the operator is asked for, the readers of their program-file keys and
// the checks of a typed answer. Nothing here needs a window: the Qt dialogs
// and the tasks share these rules, and the tests and the fuzz target run
// them without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qln::worker {

// Type codes of a value definition (first form).
enum ValueType : int32_t {
  kValueDouble = 0,
  kValueBool = 1,
  kValueCombo = 2,
  kValueStatic = 3,
  kValueText = 4,
  kValueInt = 5,
  kValueDiff = 6,
  kValueMedian = 7,
};

// One line of a first-form value-entry task.
struct CValueDefinition {
  std::string label;
  int32_t type = kValueDouble;
  bool answer = false;
  double value = -1.0;
  int32_t outputMin = 0;
  int32_t outputMax = -1;
  double upperLimit = 0.0;
  double lowerLimit = 0.0;
  // For a combo the type text after the word "combo", else the type text.
  std::string choices;
  std::string text;
};

// The type code of a type text, compared exactly; a combo's choices are the
// text after its first five characters (anything unknown is a double).
int32_t ClassifyValueType(const std::string& typeText, std::string& choices);

// Type codes of a value entry (second form).
enum ValueEntryType : int32_t {
  kEntryDouble = 0,
  kEntryInt = 1,
  kEntrySplit = 2,
};

// The value an entry holds until the operator typed one.
inline constexpr double kValueNotEntered = 1e9;

// One line key of a second-form value-entry task.
struct CValueEntry {
  std::string label;
  std::string unit;
  int32_t type = kEntryDouble;
  double value = kValueNotEntered;
  bool hasLower = false;
  bool hasUpper = false;
  double lower = 0.0;
  double upper = 0.0;
};

// ---- Reading numbers typed or written in a program file.

// A whole decimal number: leading blanks allowed, an optional sign, nothing
// after the number (no hexadecimal, no "inf" or "nan").
std::optional<double> ParseWholeDouble(std::string_view text);
// A whole decimal integer of 32 bits, leading blanks allowed.
std::optional<int32_t> ParseWholeInt(std::string_view text);

// ---- The fields of the second form's keys.

// Splits a key's text at semicolons (an empty text is one empty field).
std::vector<std::string> SplitFields(std::string_view text);
// An optional number field: absent or empty is not given (true, given
// false); a field that is no whole number is false.
bool ParseOptionalNumberField(const std::vector<std::string>& fields, std::size_t index, bool& given,
                              double& value);
// A required integer field; absent, empty or no whole integer is false.
bool ParseRequiredIntField(const std::vector<std::string>& fields, std::size_t index, int32_t& value);
// A required index list field: pieces split at blanks, "a-b" a range;
// indexes count from 1 and must lie within 1 to `count`; the list must not be
// empty. Appends zero-based indexes. False for anything malformed (a piece
// ending in a dash, a range reaching outside, a number that does not read).
bool ParseIndexListField(const std::vector<std::string>& fields, std::size_t index, std::size_t count,
                         std::vector<std::size_t>& indexes);

// A line key of the second form: label;unit;type[;lower[;upper]]. False for
// a malformed one.
bool ParseLineKey(std::string_view text, CValueEntry& entry);

// A limit entry of the second form.
struct CLimitEntry {
  int32_t kind = 0;  // 0 each value, 1 the median of the values
  bool hasLower = false;
  bool hasUpper = false;
  double lower = 0.0;
  double upper = 0.0;
  // Indexes into the task's value entries. The task keeps its entries in one
  // list that does not change after reading, so indexes stand for the
  // references of the record.
  std::vector<std::size_t> values;
};

// An output entry of the second form.
struct COutputEntry {
  int32_t kind = 0;  // 0 average, 1 population and 2 sample standard deviation, 3 median
  int32_t index = 0;  // into the record's values
  std::vector<std::size_t> values;
};

// A test key: kind;lower;upper;indexes, at least one limit. False for a
// malformed one.
bool ParseTestKey(std::string_view text, std::size_t count, CLimitEntry& limit);
// An output key: kind;index;indexes. False for a malformed one.
bool ParseOutputKey(std::string_view text, std::size_t count, COutputEntry& output);

// ---- Statistics of the checks and the record.

// The middle value of the sorted values, the mean of the two middle ones for
// an even count; none for no values.
std::optional<double> MedianOf(std::vector<double> values);
// The value at index count / 2 of the sorted values (the upper middle one
// for an even count), as the first form checks a median line.
std::optional<double> UpperMedianOf(std::vector<double> values);
std::optional<double> AverageOf(const std::vector<double>& values);
// The standard deviation of the population, from the deviations from the
// mean (never negative under the root); none for no values.
std::optional<double> StdevPOf(const std::vector<double>& values);
// The sample standard deviation; none for fewer than two values.
std::optional<double> StdevSOf(const std::vector<double>& values);

// A number as the default stream notation writes it (12.5, 0.333333, 1e+06).
std::string StreamNumber(double value);

// ---- The answers the dialogs accept.

enum class EntryCheck { Accepted, Invalid, Comma };

// First form, number rows: the field's text as the dialog reads it (at
// most 63 characters), refused unless it passes the character rules and is
// a whole number.
EntryCheck CheckDoubleAnswer(std::string_view text, double& value);
EntryCheck CheckIntAnswer(std::string_view text, double& value);
// First form, combo rows: the items offered for the choices text (its first
// character dropped, every piece a comma ends).
std::vector<std::string> ComboItems(const std::string& choices);
// The selected item (at most 7 characters) must stand between commas in the
// choices and be a number.
bool CheckComboAnswer(std::string_view selected, const std::string& choices, double& value);

// The texts of the dialogs' boxes.
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kHelpFailedCaption[] = "Unable to display help";
inline constexpr char kLimitsQuestion[] =
    "One or more values are not within limits\nPress Yes to close dialog.\nPress No to check values again.";
std::string InvalidValueText(const std::string& label);
std::string CommaValueText(const std::string& label);
// The second form's text, without the closing point.
std::string InvalidValueTextV2(const std::string& label);

// Whether a second-form value lies outside its line's own limits.
bool OutsideLineLimits(const CValueEntry& entry);
// Whether a number fails a limit entry's limits.
bool FailsLimit(const CLimitEntry& limit, double x);

}  // namespace qln::worker
