/*
 * Turns return codes, sense codes and diagnostics codes into result codes, and result codes into
 * texts. The conversions search constant tables and, for values those lack, compare with the last
 * recorded system error. Texts come from one process-wide TextState that is filled on the first
 * request, under its mutex, with English rows and then translations. QlnResultToText falls back to
 * a built-in list of Windows messages when the maps hold no text. A message loader should be
 * installed before the first text request, since filled maps are not touched again until
 * ResetErrorTexts.
 */
#include "errors/library_error_texts.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/handle_table.h"
#include "errors/CQlnWinErrors.h"
#include "errors/ErrorDescription.h"
#include "errors/TextConvert.h"

namespace qln::lowlevel {

using namespace qln::errors;

namespace {

// One value for the whole process, not one per thread: a later failure on any thread replaces it.
// Relaxed access is enough because no other data is published with it.
std::atomic<uint32_t> g_lastSystemError{0};
std::atomic<TableScannerQuery> g_tableScannerQuery{nullptr};

// The text maps and everything that changes them or reads them.
struct TextState {
    // Not recursive. Functions suffixed "Locked" expect it to be held already.
    std::mutex lock;
    std::unique_ptr<CQlnWinErrors> texts = std::make_unique<CQlnWinErrors>();
    bool initialised = false;
    // Called while the lock is held, so a loader must not call the text functions of this
    // namespace that take the lock; it would wait for itself.
    MessageStringLoader loader;
};

TextState& State()
{
    // Created on first use, so it is ready even when another static object asks for a text during
    // start-up.
    static TextState state;
    return state;
}

// Module-51 rows all weigh the same; the module-100 table carries no weights of
// its own yet, so its rows share one middle weight (the sort keeps their order).
constexpr int kLibraryErrorWeight = 2000;
constexpr int kScannerErrorWeight = 500;

// The pairs the message resource is known to hold. Keys of one group that
// convert to the same number keep the first pair.
constexpr internal::TranslationPair kPairs[] = {
    // Module 51.
    {internal::TranslationKey::kReturnCode, 0x2C00, 1808},
    {internal::TranslationKey::kReturnCode, 0x2C02, 3254},
    {internal::TranslationKey::kReturnCode, -111, 2011},
    {internal::TranslationKey::kReturnCode, -117, 2012},
    {internal::TranslationKey::kReturnCode, -118, 2011},
    {internal::TranslationKey::kReturnCode, 34, 1883},
    {internal::TranslationKey::kReturnCode, -120, 1906},
    {internal::TranslationKey::kReturnCode, 1167, 1884},
    {internal::TranslationKey::kReturnCode, 995, 1885},
    {internal::TranslationKey::kReturnCode, -1005, 1886},
    {internal::TranslationKey::kReturnCode, -1001, 1887},
    {internal::TranslationKey::kReturnCode, -1002, 1887},
    {internal::TranslationKey::kReturnCode, -1004, 1888},
    {internal::TranslationKey::kLibraryNumber, 1084, 3250},
    {internal::TranslationKey::kLibraryNumber, 1085, 3250},
    {internal::TranslationKey::kLibraryNumber, 1086, 3250},
    {internal::TranslationKey::kLibraryNumber, 1087, 3250},
    {internal::TranslationKey::kLibraryNumber, 1088, 3250},
    {internal::TranslationKey::kLibraryNumber, 1089, 3250},
    {internal::TranslationKey::kLibraryNumber, 1090, 3250},
    {internal::TranslationKey::kLibraryNumber, 1091, 3250},
    {internal::TranslationKey::kLibraryNumber, 1093, 3253},
    {internal::TranslationKey::kLibraryNumber, 1094, 3255},
    // Module 100.
    {internal::TranslationKey::kSenseCode, 0x3A00, 1809},
    {internal::TranslationKey::kSenseCode, 0x2C00, 1808},
    {internal::TranslationKey::kSenseCode, 0x2900, 1810},
    {internal::TranslationKey::kSenseCode, 0x9101, 1819},
    {internal::TranslationKey::kSenseCode, 0x9102, 1820},
    {internal::TranslationKey::kSenseCode, 0x9103, 1821},
    {internal::TranslationKey::kSenseCode, 0x9104, 1822},
    {internal::TranslationKey::kSenseCode, 0x9105, 1823},
    {internal::TranslationKey::kSenseCode, 0x9106, 1824},
    {internal::TranslationKey::kSenseCode, 0x0008, 1811},
    {internal::TranslationKey::kSenseCode, 0xE009, 1812},
    {internal::TranslationKey::kDiagnosticsCode, 147, 3147},
    {internal::TranslationKey::kDiagnosticsCode, 240, 3239},
    {internal::TranslationKey::kDiagnosticsCode, 219, 2001},
};

// Separates the pairs for the two FillModule calls. The key 0x2C00 occurs in both groups, as a
// return code and as a sense code, and each module needs its own translation of it.
bool IsLibraryGroup(internal::TranslationKey kind)
{
    return kind == internal::TranslationKey::kReturnCode || kind == internal::TranslationKey::kLibraryNumber;
}

QlnResult ConvertPairKey(const internal::TranslationPair& pair)
{
    switch (pair.kind) {
    case internal::TranslationKey::kReturnCode:
        return ErrorReturnCode2QlnResult(pair.key);
    case internal::TranslationKey::kLibraryNumber: {
        // The key is already a number of the module-51 table, so no code items are searched.
        const QlnErrorEntry* entry = FindErrorEntry(LibraryErrorTable(), pair.key);
        return entry ? EntryCode(kModuleScannerApi, *entry) : 0;
    }
    case internal::TranslationKey::kSenseCode:
        // Searches the sense items directly. AscAscq2QlnResult would try the return codes first
        // and turn 0x2C00 into a module-51 code, which FillModule would then discard for module
        // 100.
        return FindQlnResult(pair.key, kModuleScanner, SenseCodeItems(), ScannerErrorTable());
    case internal::TranslationKey::kDiagnosticsCode:
        return FindQlnResult(pair.key, kModuleScanner, DiagnosticsItems(), ScannerErrorTable());
    }
    return 0;
}

// One module: its English rows, then the translations of its user-facing codes.
// Support and development texts stay English so that reports stay readable for
// the people who act on them.
void FillModule(CQlnWinErrors& texts, const MessageStringLoader& loader, int module,
                std::span<const QlnErrorEntry> table, bool libraryGroup)
{
    std::map<uint16_t, std::pair<QlnResult, int>> kept;  // number -> (code, string id)
    for (const internal::TranslationPair& pair : kPairs) {
        if (IsLibraryGroup(pair.kind) != libraryGroup) continue;
        const QlnResult code = ConvertPairKey(pair);
        // Drops keys without a result as well as results of another module, which
        // ErrorReturnCode2QlnResult can give when it answers with the last system error.
        if (code == 0 || ModuleOf(code) != module) continue;
        const int category = CategoryOf(code);
        if (category != kUserCorrectable && category != kWarning) continue;
        // try_emplace does not overwrite: when two keys lead to the same number, the pair listed
        // first decides the string id.
        kept.try_emplace(NumberOf(code), code, pair.stringId);
    }
    for (const QlnErrorEntry& entry : table) texts.AddErrorEntry(module, entry);
    // Without a loader the English rows just added are all there is.
    if (!loader) return;
    for (const auto& [number, codeAndId] : kept) {
        std::u16string translated;
        // A string the resource lacks, or an empty one, sets no translation, so a gap in the
        // catalogue does not become a blank message.
        if (loader(codeAndId.second, translated) && !translated.empty())
            texts.SetErrorText(codeAndId.first, translated);
    }
}

// The caller holds state.lock. The flag is set after both modules are filled, and later calls
// return at once, so asking before every text request costs little.
void InitLocked(TextState& state)
{
    if (state.initialised) return;
    FillModule(*state.texts, state.loader, kModuleScannerApi, LibraryErrorTable(), true);
    FillModule(*state.texts, state.loader, kModuleScanner, ScannerErrorTable(), false);
    state.initialised = true;
}

struct SystemMessage {
    uint32_t error;
    const char* text;
};

// The messages of the Windows errors that reach clients as values.
constexpr SystemMessage kSystemMessages[] = {
    {2, "The system cannot find the file specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {22, "The device does not recognize the command."},
    {23, "Data error (cyclic redundancy check)."},
    {31, "A device attached to the system is not functioning."},
    {87, "The parameter is incorrect."},
    {121, "The semaphore timeout period has expired."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {1167, "The device is not connected."},
    {1460, "This operation returned because the timeout period expired."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
            "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
};

}  // namespace

QlnResult FindQlnResult(int value, int module, std::span<const QlnCodeItem> items,
                        std::span<const QlnErrorEntry> table)
{
    for (const QlnCodeItem& item : items) {
        // The first item with the value decides. If its number has no row in the table the answer
        // is 0, even if a later item holds the same value.
        if (item.code != value) continue;
        const QlnErrorEntry* entry = FindErrorEntry(table, item.number);
        // The category comes from the table row, not from the item, so the same number carries the
        // same category whichever code led to it.
        return entry ? MakeQlnResult(module, item.number, entry->category) : 0;
    }
    return 0;
}

QlnResult ErrorReturnCode2QlnResult(int code)
{
    if (code == 0) return 0;
    const QlnResult result = FindQlnResult(code, kModuleScannerApi, ReturnCodeItems(), LibraryErrorTable());
    if (result != 0) return result;
    const uint32_t last = g_lastSystemError.load(std::memory_order_relaxed);
    // Device calls may hand on just the low half of an error. With 0x8007001F recorded and no item
    // for 31, the code 31 gives back the full 0x8007001F, for which QlnResultToText can find the
    // system message.
    if (last != 0 && code > 0 && static_cast<uint32_t>(code) == (last & 0xFFFFu)) return last;
    return 0;
}

QlnResult AscAscq2QlnResult(int senseCode)
{
    if (senseCode == 0) return 0;
    // Return codes win over sense codes of the same value, so 0x2C00 ends up in module 51. This
    // step also covers the last system error, which is therefore tried before the sense items.
    const QlnResult result = ErrorReturnCode2QlnResult(senseCode);
    if (result != 0) return result;
    return FindQlnResult(senseCode, kModuleScanner, SenseCodeItems(), ScannerErrorTable());
}

QlnResult DiagnosticsErrorCode2QlnResult(int code)
{
    // There is no shortcut for 0 as in the other two conversions; it goes through the same
    // searches as any code.
    const QlnResult result = FindQlnResult(code, kModuleScanner, DiagnosticsItems(), ScannerErrorTable());
    if (result != 0) return result;
    // For example, 65683 (0x10093) would be cut to 147 and get the text of a different error.
    if (code < 0 || code > 0xFFFF) return 0;  // wider codes would alias a 16-bit number
    const QlnErrorEntry* entry = FindErrorEntry(ScannerErrorTable(), code);
    return entry ? MakeQlnResult(kModuleScanner, static_cast<uint16_t>(code), entry->category) : 0;
}

void SetLastSystemError(uint32_t error)
{
    g_lastSystemError.store(error, std::memory_order_relaxed);
}

uint32_t GetLastSystemError()
{
    return g_lastSystemError.load(std::memory_order_relaxed);
}

// Both forms share one list: 5 and 0x80070005 give "Access is denied." A value with another upper
// half is looked up unchanged.
std::string SystemErrorMessage(uint32_t error)
{
    // HRESULT_FROM_WIN32 form: facility 7 with the failure bit.
    if ((error & 0xFFFF0000u) == 0x80070000u) error &= 0xFFFFu;
    for (const SystemMessage& m : kSystemMessages) {
        if (m.error == error) return m.text;
    }
    return {};
}

void SetMessageStringLoader(MessageStringLoader loader)
{
    TextState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // Replaced under the lock because a fill on another thread may be calling the old loader at
    // that moment.
    state.loader = std::move(loader);
}

void SetTableScannerQuery(TableScannerQuery query)
{
    // A plain function pointer, so an atomic is enough and the text lock is not needed.
    g_tableScannerQuery.store(query);
}

void InitErrorTexts()
{
    TextState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    InitLocked(state);
}

void ResetErrorTexts()
{
    TextState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // The loader stays installed, so the next fill translates again without a new
    // SetMessageStringLoader.
    state.texts = std::make_unique<CQlnWinErrors>();
    state.initialised = false;
}

// Checks the scanner first, then searches the maps, then the system messages. An unregistered
// handle fails even if the code has a text; -1 skips everything that concerns a scanner.
bool QlnResultToText(int scanner, QlnResult code, std::u16string& text, bool preferTranslated)
{
    if (code == 0) return false;
    if (scanner != -1) {
        const int local = ScannerHandleTable().ResolveScannerHandle(scanner);
        if (local == kUnregisteredHandle) return false;
        // A table scanner has no paper path to check: ask for a reboot instead.
        const TableScannerQuery isTable = g_tableScannerQuery.load();
        const QlnResult paperPath = AscAscq2QlnResult(0x2C00);
        // The codes are compared by their error key, not as whole values. isTable is asked last,
        // so other codes do not cause a query, and it runs before the text lock is taken.
        if (isTable != nullptr && ErrorKeyOf(code) == ErrorKeyOf(paperPath) && isTable(local))
            code = AscAscq2QlnResult(0x2C02);
    }
    {
        // The inner block ends the lock before the fallback, which needs nothing from the maps.
        TextState& state = State();
        std::lock_guard<std::mutex> lock(state.lock);
        InitLocked(state);
        if (state.texts->GetErrorText(code, text, preferTranslated)) return true;
    }
    // Matches the full value that ErrorReturnCode2QlnResult returns for a system error. If another
    // failure has been recorded in the meantime the code no longer matches, and the function
    // answers false.
    if (code == GetLastSystemError()) {
        const std::string message = SystemErrorMessage(code);
        if (!message.empty()) {
            text = Utf8ToUtf16(message);
            return true;
        }
    }
    return false;
}

QlnResult GetNextErrorText(std::u16string& text, bool restart, bool preferTranslated)
{
    TextState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // After ResetErrorTexts the maps are empty, so they are filled before the walk goes on. The
    // lock makes one step indivisible, but two callers walking at once share the position and each
    // sees just part of the texts.
    InitLocked(state);
    return state.texts->GetNextError(text, restart, preferTranslated);
}

// The lookup goes by module and number; the category in the code has no influence. A known library
// error weighs 2000 and a known scanner error 500, while a system error such as 0x8007001F has
// neither module and weighs 0.
int GetErrorSortWeight(QlnResult code)
{
    switch (ModuleOf(code)) {
    case kModuleScannerApi:
        return FindErrorEntry(LibraryErrorTable(), NumberOf(code)) ? kLibraryErrorWeight : 0;
    case kModuleScanner:
        return FindErrorEntry(ScannerErrorTable(), NumberOf(code)) ? kScannerErrorWeight : 0;
    default:
        return 0;
    }
}

void WriteErrorTextBlock(QlnResult code, std::u16string_view text, std::ostream& out)
{
    WriteErrorDescription(code, text, out);
}

namespace internal {

std::span<const TranslationPair> TranslationPairs()
{
    // Refers to a constant array that lives as long as the process, so the span may be kept.
    return kPairs;
}

std::size_t ProgramTextCount()
{
    TextState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // Counts what is there without filling the maps, so a reset remains visible as an emptied map.
    // TranslatedTextCount does the same.
    return state.texts->ProgramTextCount();
}

std::size_t TranslatedTextCount()
{
    TextState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.texts->TranslationCount();
}

}  // namespace internal

}  // namespace qln::lowlevel
