// printf-style formatting into a std::string, for the trace and log texts of
// the transports.
#pragma once

#include <string>

namespace qln::transport {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qln::transport
