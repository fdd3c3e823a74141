// The scanner object's side of the library trace: level checks, one-piece
// lines, the entry/return line shapes and the lock-failure line.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>

namespace qln::lowlevel::scannertrace {

bool Enabled(int level);
// Writes tag + body + "\n"; the body begins with a blank as every trace line does.
void WriteLine(const std::string& body);

template <class... Parts>
void Line(int level, const Parts&... parts) {
    if (!Enabled(level))
        return;
    std::ostringstream body;
    (body << ... << parts);
    WriteLine(body.str());
}

// " Entering <name>" / " -Return value from <name>  : <value>" at the given level.
void Entry(int level, const char* name);
void Return(int level, const char* name, long value);
// The lock-failure line: message and " hres=0x%08x" at level 1.
void LogHresult(const std::string& message, uint32_t code);

}  // namespace qln::lowlevel::scannertrace
