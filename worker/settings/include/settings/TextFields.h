// Values of a formatted program-file text ("300,10,24", "400,C,0,0,8.5,11,1.0")
// read the way the C scanf family reads them, without its hazards: the text is
// a view with a length, a number too large for its field ends the reading
// instead of wrapping, and only fields the text gives are written.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace qln::worker {

// Where one conversion of the format stores its value: %d an int32_t, %f a
// float, %c a char.
using TextField = std::variant<int32_t*, float*, char*>;

// Reads `text` by `format`, which holds only %d, %f and %c conversions, blanks
// (any run of white space in the text, also none) and other characters (which
// must stand in the text as written). %d and %f skip white space first, %c
// does not. %d takes an optional sign and decimal digits; %f takes what
// strtof takes (decimal point '.', whatever the locale). Reading stops at the
// first conversion that fails or at a literal the text does not hold; the
// fields of the conversions before it are written, the others keep their
// values. A conversion whose field type does not match the format, or one
// beyond the fields given, ends the reading as well. Returns the number of
// fields written.
int ScanTextFields(std::string_view text, std::string_view format, std::span<const TextField> fields);

}  // namespace qln::worker
