// The step pages' small text helpers: a printf-style line and a camera's
// letter, and the load order the pages read the worker's values with.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace lensguide::steppages {

inline constexpr std::memory_order kAcquire = std::memory_order_acquire;

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

inline char Letter(int camera) { return static_cast<char>('A' + camera); }

}  // namespace lensguide::steppages
