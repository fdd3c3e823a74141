#include "diaglogs/library_result.h"

#include "errors/ErrorTables.h"

namespace qln::lowlevel::diag {

uint32_t MakeLibraryResult(int number) {
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), number);
    return entry ? qln::errors::EntryCode(qln::errors::kModuleScannerApi, *entry) : 0;
}

bool LibraryNumberHasText(int number) {
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), number);
    return entry && entry->text && entry->text[0] != '\0';
}

}  // namespace qln::lowlevel::diag
