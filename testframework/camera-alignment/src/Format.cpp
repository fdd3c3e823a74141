/*
 * Formats printf-style arguments into a string of at most 1023 characters; longer text is cut off.
 */
#include "src/Format.h"

#include <cstdarg>
#include <cstdio>

namespace qln::camalign {

std::string Format(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace qln::camalign
