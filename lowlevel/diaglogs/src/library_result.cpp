/*
 * Looks an error number up in the library's table and answers from the row found, with its packed
 * code or its category; an unknown number gives 0 or false.
 */
#include "diaglogs/library_result.h"

#include "errors/ErrorTables.h"

namespace qln::lowlevel::diag {

uint32_t MakeLibraryResult(int number) {
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), number);
    return entry ? qln::errors::EntryCode(qln::errors::kModuleScannerApi, *entry) : 0;
}

bool IsPipelineStageError(int number) {
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), number);
    return entry && number >= kFirstPipelineError && entry->category == kDevelopmentCategory;
}

}  // namespace qln::lowlevel::diag
