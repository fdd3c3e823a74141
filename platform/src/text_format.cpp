#include "platform/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace plat {

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list counting;
    va_copy(counting, ap);
    const int length = std::vsnprintf(nullptr, 0, fmt, counting);
    va_end(counting);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, ap);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(ap);
    return text;
}

}  // namespace plat
