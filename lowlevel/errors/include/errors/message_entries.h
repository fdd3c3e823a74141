// Bodies of the library's error-code and message entries. The exported
// scan* entries run their API frame (API line, entry and return lines; these
// entries take no API lock) around the function of the same name with the
// suffix "Impl". The bodies write no trace lines of their own.
//
// Narrow texts are UTF-8; wide texts are UTF-16 (char16_t), lengths in
// characters. A text longer than the buffer is cut to length - 1 units and
// terminated (never inside a UTF-8 sequence or a surrogate pair); nothing is
// ever written past `length`. A null buffer or a length below 1 receives nothing.
#pragma once
#include <cstdint>
#include <string_view>

namespace qln::lowlevel {

inline constexpr uint32_t kMessageFailed = 0x80004005u;  // E_FAIL

uint32_t scanErrorReturnCode2QlnResultImpl(int code);
uint32_t scanAscAscq2QlnResultImpl(int sense);
uint32_t scanDiagnosticsErrorCode2QlnResultImpl(int code);

// 0 when a text was found (and copied as far as the buffer allows), else
// kMessageFailed with the buffer untouched. preferFirstMap == 1 looks at the
// translated texts first.
uint32_t scanGetErrorMessageFromQlnResultImpl(uint32_t resultCode, char* buffer, int length, int preferFirstMap);
uint32_t scanGetErrorMessageFromQlnResultUnicodeImpl(int hScanner, uint32_t resultCode, char16_t* buffer, int length,
                                                     int preferFirstMap);

// Sense code: the buffer is emptied first, so it holds "" when no text is found.
uint32_t scanGetErrorMessageImpl(int sense, char* buffer, int length);
uint32_t scanGetErrorMessageUnicodeImpl(int hScanner, int sense, char16_t* buffer, int length);

// Diagnostics code: the buffer is untouched when no text is found.
uint32_t scanGetDiagnosticsErrorMessageImpl(int code, char* buffer, int length);
uint32_t scanGetDiagnosticsErrorMessageUnicodeImpl(int hScanner, int code, char16_t* buffer, int length);

// The next English text (restart == 1 starts again; one position for the
// process and both forms); its code, 0 after the last (buffer untouched then).
uint32_t scanGetErrorNextErrorMessageImpl(char* buffer, int length, int restart, int preferFirstMap);
uint32_t scanGetErrorNextErrorMessageUnicodeImpl(int hScanner, char16_t* buffer, int length, int restart,
                                                 int preferFirstMap);

// Copies into a caller's UTF-16 buffer of `length` characters (cut to
// length - 1, terminated); false and nothing written for null or length < 1.
bool CopyToUtf16Buffer(std::u16string_view text, char16_t* buffer, int length);

}  // namespace qln::lowlevel
