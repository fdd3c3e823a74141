// Formatting of the gray test's log lines: every line is formatted bounded
// into the record's message buffer and written without a time stamp.
#pragma once
#include <cstdarg>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "colourstitchlens/GrayTest.h"

namespace graytest {

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void LogF(CGrayTest& test, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(test.m_szLogLine, sizeof test.m_szLogLine, format, args);
    va_end(args);
    Log_Msg(test.m_szLogLine, false);
}

inline void Log(const char* text) { Log_Msg(text, false); }

// Letters of stitch area k: 'A' + k and 'B' + k.
inline char Left(int k) { return static_cast<char>('A' + k); }
inline char Right(int k) { return static_cast<char>('B' + k); }

}  // namespace graytest
