// The 32-bit result code of the system: error number in bits 0-15, module in
// bits 16-24, category in bits 25-26, bit 31 set unless the category is 3.
#pragma once
#include <cstdint>

using QlnResult = uint32_t;

namespace qln::errors {

enum ErrorCategory : int {
    kUserCorrectable = 0,
    kSupportCorrectable = 1,
    kDevelopmentCorrectable = 2,
    kWarning = 3,
};

inline constexpr int kModuleScannerApi = 51;    // the scanner library
inline constexpr int kModuleTestSoftware = 55;  // the test suite
inline constexpr int kModuleScanner = 100;      // the scanner's own diagnostics

inline constexpr uint32_t kEFail = 0x80004005u;

constexpr QlnResult MakeQlnResult(int module, uint16_t number, int category)
{
    return static_cast<QlnResult>(number) | ((static_cast<uint32_t>(module) & 0x1FFu) << 16) |
           ((static_cast<uint32_t>(category) & 3u) << 25) | ((category & 3) != 3 ? 0x80000000u : 0u);
}

constexpr int ModuleOf(QlnResult code) { return static_cast<int>((code >> 16) & 0x1FFu); }
constexpr uint16_t NumberOf(QlnResult code) { return static_cast<uint16_t>(code & 0xFFFFu); }
constexpr int CategoryOf(QlnResult code) { return static_cast<int>((code >> 25) & 3u); }
// Module and number only: the part of a code that identifies an error.
constexpr uint32_t ErrorKeyOf(QlnResult code) { return code & 0x1FFFFFFu; }

}  // namespace qln::errors
