#include "measure/ResultLookups.h"

#include "errors/ErrorTables.h"

namespace {

int32_t Lookup(std::span<const QlnErrorEntry> table, int module, int32_t number)
{
    // The table walk compares 16 bits: a wider value would find the row of
    // its low half.
    if (number < 0 || number > 0xFFFF)
        return 0;
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(table, number);
    return entry ? static_cast<int32_t>(qln::errors::EntryCode(module, *entry)) : 0;
}

}  // namespace

int32_t ErrorNumberToResult(int32_t number)
{
    return Lookup(TestSuiteErrorTable(), qln::errors::kModuleTestSoftware, number);
}

int32_t DiagnosticsCodeToResult(int32_t code)
{
    return Lookup(ScannerErrorTable(), qln::errors::kModuleScanner, code);
}
