// Any lock or pid file contents through the record reader, and any file name
// through the pid file name reader, for the names the stopper is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qlnhalt/Halt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto pid = qln::halt::ParseRecordPid(text); pid && (*pid == 0 || *pid > 4194304))
        std::abort();
    // The input split at its first zero byte: a file name, then a program name.
    const auto zero = text.find('\0');
    const std::string_view file = text.substr(0, zero);
    const std::string_view program = zero == std::string_view::npos ? std::string_view("Rawtap") : text.substr(zero + 1);
    if (const auto pid = qln::halt::PidFromRecordName(file, program)) {
        // A match is always a plain record file name of that program.
        if (file.find('/') != std::string_view::npos || file.substr(0, 4) != "Qln_" || *pid == 0)
            std::abort();
    }
    (void)qln::halt::IsPlainProgramName(program);
    return 0;
}
