// printf-style formatting into a std::string, of any length, for log and trace
// texts.
#pragma once

#include <string>

namespace plat {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
