// Conversion of the scanner library's return codes, the scanner's sense codes
// and its diagnostics codes into result codes, and texts of result codes, from
// the tables alone. The scanner library binding uses these when the loaded
// library lacks the entry of the same name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "errors/ErrorTables.h"
#include "errors/QlnResult.h"

// The first code row with `code` whose number the error table holds gives the
// result under `module`; 0 when no row does.
QlnResult ScanFwd_CodeToQlnResult(int code, int module, std::span<const QlnCodeItem> codeTable,
                                  std::span<const QlnErrorEntry> errorTable);

// Return code -> module 51.
QlnResult TableErrorReturnCode2QlnResult(int returnCode);
// Sense code -> module 100; when no sense row converts, the return-code
// conversion given (the table one by default) decides.
QlnResult TableAscAscq2QlnResult(int senseCode, QlnResult (*returnCodeConversion)(int) = &TableErrorReturnCode2QlnResult);
// Diagnostics code -> module 100; a code 0-65535 that is itself a number of the
// module-100 table converts to that number.
QlnResult TableDiagnosticsErrorCode2QlnResult(int diagnosticsCode);

// Fills the tables' own text store once (concurrent first calls fill it once).
void ScanFwd_InitErrorTables();
class CQlnWinErrors;
void ScanFwd_RegisterErrorTable(CQlnWinErrors& store, std::span<const QlnErrorEntry> table, int module);

// The English text of a module-51 or module-100 code into a byte buffer
// (UTF-8, cut to size - 1 bytes and terminated). 0, or kEFail with the buffer
// untouched when no text is known or the buffer is null or shorter than 1 byte.
// `translate` is not used: the tables hold English only.
uint32_t TableGetErrorMessageFromQlnResult(QlnResult code, char* buffer, int length, int translate);
// The next code of the tables' store (restart == 1 starts again) with its text
// in the buffer; 0 after the last.
QlnResult TableGetErrorNextErrorMessage(char* buffer, int length, int restart, int translate);
