// Narrow texts of the system are UTF-8, wide texts UTF-16. Invalid input
// becomes U+FFFD; nothing is ever read past the given view.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qln::errors {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Copies `text` into a caller's byte buffer of `size` bytes: at most size - 1
// bytes, never splitting a UTF-8 sequence, then a terminating zero. Returns
// false and writes nothing when the buffer is null or size < 1.
bool CopyToBuffer(std::string_view text, char* buffer, std::ptrdiff_t size);

}  // namespace qln::errors
