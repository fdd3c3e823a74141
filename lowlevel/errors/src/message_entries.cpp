/*
 * Answers error queries from callers that pass plain buffers and integers. A sense or diagnostics
 * code is first turned into a QlnResult; the two FromQlnResult functions then look up its text and
 * copy it out as UTF-8 or UTF-16. The next-error functions instead take their code from
 * GetNextErrorText and return that code, with 0 when there is none. The other message functions
 * return 0 on success and kMessageFailed when no text is found.
 */
#include "errors/message_entries.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "errors/TextConvert.h"
#include "errors/library_error_texts.h"

namespace qln::lowlevel {

namespace {

constexpr int kNoScanner = -1;

void ClearNarrow(char* buffer, int length)
{
    if (buffer != nullptr && length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length));
}

void ClearWide(char16_t* buffer, int length)
{
    if (buffer != nullptr && length > 0) std::fill(buffer, buffer + length, u'\0');
}

}  // namespace

bool CopyToUtf16Buffer(std::u16string_view text, char16_t* buffer, int length)
{
    if (buffer == nullptr || length < 1) return false;
    std::size_t n = text.size();
    // One unit is reserved for the terminator. With length 8 a text of 10 units is cut to 7, or to
    // 6 when the seventh is a high surrogate.
    if (n > static_cast<std::size_t>(length - 1)) {
        n = static_cast<std::size_t>(length - 1);
        // Never leave the high half of a surrogate pair at the end.
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    }
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = u'\0';
    return true;
}

uint32_t scanErrorReturnCode2QlnResultImpl(int code)
{
    return ErrorReturnCode2QlnResult(code);
}

uint32_t scanAscAscq2QlnResultImpl(int sense)
{
    return AscAscq2QlnResult(sense);
}

uint32_t scanDiagnosticsErrorCode2QlnResultImpl(int code)
{
    return DiagnosticsErrorCode2QlnResult(code);
}

uint32_t scanGetErrorMessageFromQlnResultImpl(uint32_t resultCode, char* buffer, int length, int preferFirstMap)
{
    if (resultCode == 0) return kMessageFailed;
    std::u16string text;
    // The flag counts as set for exactly 1; other nonzero values mean false here and in the
    // functions below.
    if (!QlnResultToText(kNoScanner, resultCode, text, preferFirstMap == 1)) return kMessageFailed;
    qln::errors::CopyToBuffer(qln::errors::Utf16ToUtf8(text), buffer, length);
    return 0;
}

uint32_t scanGetErrorMessageFromQlnResultUnicodeImpl(int hScanner, uint32_t resultCode, char16_t* buffer, int length,
                                                     int preferFirstMap)
{
    if (resultCode == 0) return kMessageFailed;
    std::u16string text;
    if (!QlnResultToText(hScanner, resultCode, text, preferFirstMap == 1)) return kMessageFailed;
    // The copy's result is not passed on, so 0 tells the caller that a text was found, even if
    // buffer is null or length is below 1.
    CopyToUtf16Buffer(text, buffer, length);
    return 0;
}

uint32_t scanGetErrorMessageImpl(int sense, char* buffer, int length)
{
    // Cleared first because the lookup leaves the buffer untouched when it finds no text; the
    // caller then gets an empty string rather than old content.
    ClearNarrow(buffer, length);
    return scanGetErrorMessageFromQlnResultImpl(AscAscq2QlnResult(sense), buffer, length, 1);
}

uint32_t scanGetErrorMessageUnicodeImpl(int hScanner, int sense, char16_t* buffer, int length)
{
    ClearWide(buffer, length);
    return scanGetErrorMessageFromQlnResultUnicodeImpl(hScanner, AscAscq2QlnResult(sense), buffer, length, 1);
}

uint32_t scanGetDiagnosticsErrorMessageImpl(int code, char* buffer, int length)
{
    return scanGetErrorMessageFromQlnResultImpl(DiagnosticsErrorCode2QlnResult(code), buffer, length, 1);
}

uint32_t scanGetDiagnosticsErrorMessageUnicodeImpl(int hScanner, int code, char16_t* buffer, int length)
{
    return scanGetErrorMessageFromQlnResultUnicodeImpl(hScanner, DiagnosticsErrorCode2QlnResult(code), buffer, length,
                                                       1);
}

uint32_t scanGetErrorNextErrorMessageImpl(char* buffer, int length, int restart, int preferFirstMap)
{
    std::u16string text;
    const QlnResult code = GetNextErrorText(text, restart == 1, preferFirstMap == 1);
    // With code 0 the buffer is not written, so the caller must test the returned code before
    // reading it.
    if (code != 0) scanGetErrorMessageFromQlnResultImpl(code, buffer, length, preferFirstMap);
    return code;
}

uint32_t scanGetErrorNextErrorMessageUnicodeImpl(int hScanner, char16_t* buffer, int length, int restart,
                                                 int preferFirstMap)
{
    std::u16string text;
    const QlnResult code = GetNextErrorText(text, restart == 1, preferFirstMap == 1);
    if (code != 0) scanGetErrorMessageFromQlnResultUnicodeImpl(hScanner, code, buffer, length, preferFirstMap);
    return code;
}

}  // namespace qln::lowlevel
