// Result codes and message texts of the scanner library.
//
// Every failure inside the library is first a small code of its own kind: an
// API return code, a sense code (ASC * 256 + ASCQ) or a diagnostics code from
// the scanner's error list. These functions turn each kind into a QlnResult
// (module 51 for the library, 100 for the scanner) and a result code into its
// text: the translated text from the message resource (when the start-up
// installed one), the English text of the error tables, or, for the Windows
// error a transport recorded last, the system's message of it.
//
// The conversions read constant tables only and may run on any thread. The
// text maps are filled by the first text request and emptied by
// ResetErrorTexts (the last scanCloseLib); both run under one lock.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "errors/ErrorTables.h"
#include "errors/QlnResult.h"

namespace qln::lowlevel {

// 0 for 0 and for codes no table holds; else module 51. A code that no item
// holds but equals the low 16 bits of the last system error gives that error.
QlnResult ErrorReturnCode2QlnResult(int code);
// 0 for 0; a value that is also a return code converts as one (0x2C00, 2, 34...);
// else the sense-code items into module 100.
QlnResult AscAscq2QlnResult(int senseCode);
// The diagnostics items into module 100; else a code that is itself a number of
// the module-100 table converts to that number.
QlnResult DiagnosticsErrorCode2QlnResult(int code);
// First item with `value`, first error row with its number; 0 when either is missing.
QlnResult FindQlnResult(int value, int module, std::span<const QlnCodeItem> items,
                        std::span<const QlnErrorEntry> table);

// The Windows error of the last failed device call (transports record it).
void SetLastSystemError(uint32_t error);
uint32_t GetLastSystemError();

// The system's message of a Windows error value (also in its HRESULT form
// 0x8007xxxx); empty when the library knows no text for it.
std::string SystemErrorMessage(uint32_t error);

// Translations: the start-up installs the reader of the message resource
// (string id -> text; false when the resource lacks the id). Without one, the
// English texts stay in force. Takes effect at the next InitErrorTexts.
using MessageStringLoader = std::function<bool(int stringId, std::u16string& text)>;
void SetMessageStringLoader(MessageStringLoader loader);

// Whether the scanner of a local number is a table scanner (it has an open
// pipeline whose configuration reports one). Installed by the pipeline driver;
// without it no scanner counts as one.
using TableScannerQuery = bool (*)(int localNumber);
void SetTableScannerQuery(TableScannerQuery query);

// Fills the text maps once; nothing when they are filled.
void InitErrorTexts();
// Empties both maps; the next text request fills them again.
void ResetErrorTexts();

// The text of a result code. `scanner` is -1 for none, a local number below
// 100 or an API handle (an unregistered handle fails). Translated text first
// when preferred. False for 0 and for codes without a text.
bool QlnResultToText(int scanner, QlnResult code, std::u16string& text, bool preferTranslated);

// Walks the English texts in code order (module 51, then 100) with one
// process-wide position; restart goes back to the first. 0 after the last.
QlnResult GetNextErrorText(std::u16string& text, bool restart, bool preferTranslated);

// Sort weight of a module-51 or module-100 code; 0 for other modules and for
// numbers the table does not hold.
int GetErrorSortWeight(QlnResult code);

// The error description block (code, module, category, message, parts to check).
void WriteErrorTextBlock(QlnResult code, std::u16string_view text, std::ostream& out);

namespace internal {
// Fixed pairs of the message resource: which key takes which string id.
enum class TranslationKey { kReturnCode, kLibraryNumber, kSenseCode, kDiagnosticsCode };
struct TranslationPair {
    TranslationKey kind;
    int key;
    int stringId;
};
std::span<const TranslationPair> TranslationPairs();
// Number of texts in the English and in the translated map (tests).
std::size_t ProgramTextCount();
std::size_t TranslatedTextCount();
}  // namespace internal

}  // namespace qln::lowlevel
