// printf-style formatting into a string for the log lines of the analysis.
#pragma once
#include <string>

namespace qln::camalign {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qln::camalign
