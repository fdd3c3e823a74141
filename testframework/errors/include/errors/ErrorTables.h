// The fixed error tables of the system, compiled into every deliverable that
// shows, logs or converts result codes. Each table is declared once here and
// defined once in src/; look-ups walk a table from its start and take the
// first row with the wanted number.
#pragma once
#include <cstdint>
#include <span>

#include "errors/QlnResult.h"

// One row of an error table.
struct QlnErrorEntry {
    int16_t number;               // the 16 bits of the number, as the tables write them
    uint8_t category;             // ErrorCategory
    const char* troubleshooting;  // parts to check, keys of the part table separated by ";" (module 100); "" when none
    const char* text;             // English text, UTF-8
};

// One row of a conversion table: a code of the scanner library or the scanner
// and the error number it stands for.
struct QlnCodeItem {
    int32_t code;
    uint16_t number;
};

// Module 55: the test suite's own errors (563 rows; 701-710 close the table).
std::span<const QlnErrorEntry> TestSuiteErrorTable();
// Module 100: the scanner's diagnostic errors with their troubleshooting sequences (463 rows).
std::span<const QlnErrorEntry> ScannerErrorTable();
// Module 51: the scanner library's errors (191 rows; 1041 stands twice).
std::span<const QlnErrorEntry> LibraryErrorTable();

// API return code -> module-51 number (29 rows).
std::span<const QlnCodeItem> ReturnCodeItems();
// Sense code ASC * 256 + ASCQ -> module-100 number (127 rows).
std::span<const QlnCodeItem> SenseCodeItems();
// Scanner diagnostics code -> module-100 number (315 rows).
std::span<const QlnCodeItem> DiagnosticsItems();

namespace qln::errors {

// The code of a table row under a module.
constexpr QlnResult EntryCode(int module, const QlnErrorEntry& entry)
{
    return MakeQlnResult(module, static_cast<uint16_t>(entry.number), entry.category);
}

// First row whose number has the same 16 bits as `number` (compared as signed
// 16-bit values); null when none.
const QlnErrorEntry* FindErrorEntry(std::span<const QlnErrorEntry> table, int number);

}  // namespace qln::errors

// Test-suite error number -> result code of module 55; 0 when the table has no
// row whose number (unsigned) is the whole value. A value of module 55 is
// returned unchanged.
QlnResult ToQlnResult(int number);
// Test-suite error number -> English text; null when the table has no such number.
const char* TestSuiteErrorText(int number);
