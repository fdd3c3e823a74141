// A scanner library that answers its message entry for a few sense codes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kFail = 0x80004005u;

void Put(const std::string& text, char* buffer, int length) {
    if (length <= 0)
        return;
    size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t scanGetErrorMessage(int sense, char* buffer, int length) {
    if (length > 0)
        buffer[0] = '\0';
    switch (sense) {
        case 0x2C00: Put("Incorrect scanner status.", buffer, length); return 0;
        case 0x3A00: Put(std::string(250, 'L'), buffer, length); return 0;
        case 0x4000: Put(std::string(400, 'X'), buffer, length); return 0;  // more than fits
        case 0x1234: return 0;                                              // success without a text
        default: return kFail;
    }
}
