/*
 * Converts the scanner's return, sense and diagnostics codes into result codes by table, and gives
 * the English texts of those results. A conversion takes two steps, from the code to an error
 * number and from there to the row that supplies the category, and 0 means no match. The text
 * functions share one process-wide store, which ScanFwd_InitErrorTables has to fill before it is
 * read; both of them call it first.
 */
#include "errors/ResultCodeConversion.h"

#include <mutex>
#include <string>

#include "errors/CQlnWinErrors.h"
#include "errors/TextConvert.h"

using namespace qln::errors;

namespace {

// The English texts of modules 51 and 100, filled on first use and kept for
// the life of the process.
CQlnWinErrors& TableTexts()
{
    static CQlnWinErrors store;
    return store;
}

// Guards the filling of the store, which TableTexts itself returns empty on first use.
std::once_flag g_tablesRegistered;

}  // namespace

QlnResult ScanFwd_CodeToQlnResult(int code, int module, std::span<const QlnCodeItem> codeTable,
                                  std::span<const QlnErrorEntry> errorTable)
{
    // An item whose number has no row in the error table does not end the search: a later item
    // with the same code may still match.
    for (const QlnCodeItem& item : codeTable) {
        if (item.code != code) continue;
        if (const QlnErrorEntry* entry = FindErrorEntry(errorTable, item.number))
            return EntryCode(module, *entry);
    }
    return 0;
}

QlnResult TableErrorReturnCode2QlnResult(int returnCode)
{
    return ScanFwd_CodeToQlnResult(returnCode, kModuleScannerApi, ReturnCodeItems(), LibraryErrorTable());
}

QlnResult TableAscAscq2QlnResult(int senseCode, QlnResult (*returnCodeConversion)(int))
{
    const QlnResult result = ScanFwd_CodeToQlnResult(senseCode, kModuleScanner, SenseCodeItems(), ScannerErrorTable());
    // The same value is tried as a return code only when no sense item fits, and only if the
    // caller supplied a conversion.
    if (result != 0 || returnCodeConversion == nullptr) return result;
    return returnCodeConversion(senseCode);
}

QlnResult TableDiagnosticsErrorCode2QlnResult(int diagnosticsCode)
{
    const QlnResult result =
        ScanFwd_CodeToQlnResult(diagnosticsCode, kModuleScanner, DiagnosticsItems(), ScannerErrorTable());
    if (result != 0) return result;
    // Without an item, the diagnostics code is taken as the error number itself. Rows store
    // numbers as signed 16 bits, so they are compared unsigned: 40035 finds the row written as
    // -25501. Values outside 16 bits cannot match.
    if (diagnosticsCode < 0 || diagnosticsCode > 0xFFFF) return 0;
    for (const QlnErrorEntry& entry : ScannerErrorTable()) {
        if (static_cast<uint16_t>(entry.number) == diagnosticsCode) return EntryCode(kModuleScanner, entry);
    }
    return 0;
}

void ScanFwd_RegisterErrorTable(CQlnWinErrors& store, std::span<const QlnErrorEntry> table, int module)
{
    RegisterErrorTable(store, table, module);
}

void ScanFwd_InitErrorTables()
{
    std::call_once(g_tablesRegistered, [] {
        ScanFwd_RegisterErrorTable(TableTexts(), LibraryErrorTable(), kModuleScannerApi);
        ScanFwd_RegisterErrorTable(TableTexts(), ScannerErrorTable(), kModuleScanner);
    });
}

uint32_t TableGetErrorMessageFromQlnResult(QlnResult code, char* buffer, int length, int /*translate*/)
{
    ScanFwd_InitErrorTables();
    if (buffer == nullptr || length < 1) return kEFail;
    std::u16string text;
    if (!TableTexts().GetErrorText(code, text, false)) return kEFail;
    // A text that is too long is shortened to fit and still counts as success.
    CopyToBuffer(Utf16ToUtf8(text), buffer, length);
    return 0;
}

QlnResult TableGetErrorNextErrorMessage(char* buffer, int length, int restart, int /*translate*/)
{
    ScanFwd_InitErrorTables();
    std::u16string text;
    // Only a `restart` of exactly 1 begins again at the first entry. The text obtained here is
    // dropped; the call below fetches it again by code and fits it to the buffer.
    const QlnResult code = TableTexts().GetNextError(text, restart == 1, false);
    if (code != 0) TableGetErrorMessageFromQlnResult(code, buffer, length, 0);
    return code;
}
