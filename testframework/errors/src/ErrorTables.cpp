#include "errors/ErrorTables.h"

namespace qln::errors {

const QlnErrorEntry* FindErrorEntry(std::span<const QlnErrorEntry> table, int number)
{
    const auto wanted = static_cast<int16_t>(static_cast<uint16_t>(number));
    for (const QlnErrorEntry& entry : table) {
        if (entry.number == wanted) return &entry;
    }
    return nullptr;
}

}  // namespace qln::errors

namespace {

// Callers pass the number as the table writes it; anything beyond 16 bits
// would otherwise alias a real entry.
const QlnErrorEntry* FindTestSuiteEntry(int number)
{
    if (number < -32768 || number > 65535) return nullptr;
    return qln::errors::FindErrorEntry(TestSuiteErrorTable(), number);
}

}  // namespace

QlnResult ToQlnResult(int number)
{
    const auto value = static_cast<uint32_t>(number);
    // A code of the test suite itself is handed on as it is, so a caller may
    // pass either an error number or a code it got back from a callee.
    if (qln::errors::ModuleOf(value) == qln::errors::kModuleTestSoftware) return value;
    // A row matches only when its number, read unsigned, is the whole value:
    // negative values and codes of other modules never match.
    if (value > 0xFFFFu)
        return 0;
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(TestSuiteErrorTable(), static_cast<int>(value));
    return entry ? qln::errors::EntryCode(qln::errors::kModuleTestSoftware, *entry) : 0;
}

const char* TestSuiteErrorText(int number)
{
    const QlnErrorEntry* entry = FindTestSuiteEntry(number);
    return entry ? entry->text : nullptr;
}
