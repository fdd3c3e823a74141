/*
 * Finds and loads the scanner library on demand, keeps the address of each entry in a slot table,
 * and defines the forwarders that call through it. A forwarder asks Entry for its slot, which
 * first makes sure a load was tried; a null slot sends it to its fallback value, another forwarder
 * or the error tables. All state sits in one BindingState, where loading, unloading and folder
 * changes take the lock, while a forwarder that sees the loaded flag goes without it. Calls pass
 * through LibraryCall, which converts the binding's argument types to those the library declares.
 * The fallback is chosen per entry, so a library with some entries missing still serves the
 * others.
 */
#include "binding/ScanFwd.h"

#include "QlnLowLevel.h"

// An entry that only some scanner libraries have; declared here for its type.
extern "C" bool scanSupportStatus(int hScanner);

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <vector>

#include "errors/ResultCodeConversion.h"
#include "errors/TextConvert.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/notify.h"
#include "platform/registry.h"

namespace {

// Slot numbers of the entry table, in lookup order.
enum EntrySlot : std::size_t {
// The slot is named after the library's entry, not the forwarder suffix: OpenLib is reached
// through kSlot_scanOpenLib. Hand-written forwarders have to use that name too.
#define SCANFWD_SLOT(suffix, entry, required, R, params, args, fallback) kSlot_##entry,
#define SCANFWD_SLOT_SPECIAL(suffix, entry, required) kSlot_##entry,
    SCANFWD_ENTRIES(SCANFWD_SLOT, SCANFWD_SLOT_SPECIAL)
#undef SCANFWD_SLOT
#undef SCANFWD_SLOT_SPECIAL
    kSlotCount
};

// One row of the lookup table. A missing entry with required set makes the load report
// kScanFwdProcNotFound; without it the slot just stays null.
struct EntryName {
    const char* name;
    bool required;
};

// Indexed by EntrySlot: the load loop stores the address found for row i in slot i, so both must
// come from the same list in the same order.
constexpr EntryName kEntryNames[] = {
#define SCANFWD_NAME(suffix, entry, required, R, params, args, fallback) {#entry, required},
#define SCANFWD_NAME_SPECIAL(suffix, entry, required) {#entry, required},
    SCANFWD_ENTRIES(SCANFWD_NAME, SCANFWD_NAME_SPECIAL)
#undef SCANFWD_NAME
#undef SCANFWD_NAME_SPECIAL
};
// Catches a row or slot added by hand on one side, which would shift the addresses and make
// forwarders call the wrong entry.
static_assert(std::size(kEntryNames) == kSlotCount);

// The binding's state. The slots are written only under the lock and before
// the loaded flag is set (release); forwarders read them after seeing the flag
// (acquire) or after taking the lock.
struct BindingState {
    // Recursive because locked code calls functions that lock again: EnsureLoaded calls
    // ScanFwd_LoadScanLibrary, and ResetBinding calls ScanFwd_FreeScanLibrary.
    std::recursive_mutex lock;
    // Owns the loaded module. Null after a failed load, which is how EnsureLoaded knows to try
    // again.
    std::unique_ptr<plat::Module> library;
    std::atomic<bool> loaded{false};
    // 0, one of the two binding codes, or an errno stored by ScanFwd_SaveLastError. Atomic, so it
    // is read without the lock.
    std::atomic<int> lastError{0};
    // Address of each entry, null when the library lacks it or none is loaded. Null is what
    // selects a forwarder's fallback.
    std::array<std::atomic<void*>, kSlotCount> slots{};
    std::string folder;  // ScanFwd_SetLibraryFolder's; empty: none
    std::optional<std::vector<std::string>> fixedFolders;  // tests only
    std::set<std::string> reported;  // each refusal is logged once
};

// A function-local static is built on first use, so forwarders also work when called from another
// file's static initialiser, and C++ guarantees a single construction across threads.
BindingState& State()
{
    static BindingState state;
    return state;
}

#ifndef QLN_INSTALLED_LIBDIR
#define QLN_INSTALLED_LIBDIR ""
#endif
#ifndef QLN_INSTALLED_SCANLIB
#define QLN_INSTALLED_SCANLIB ""
#endif

// Where the library may lie, in the order it is looked for: the folder the
// host named, the program's folder, the folder of the module this binding is
// compiled into (a suite folder or a build tree holds the scanner library
// beside the suite's libraries), then the system's library folder, where the
// package installs it under its versioned name (libQlnLowLevel64.so.0; the
// unversioned link there belongs to the development package): that file is
// loaded by its absolute path. Absolute paths only: a search path would let
// whoever sets it choose the code.
std::vector<std::string> CandidateFoldersLocked(const BindingState& state)
{
    std::vector<std::string> folders;
    if (!state.folder.empty()) folders.push_back(state.folder);
    // Fixed folders replace the three built-in places but not the host's folder, which stays
    // first: with "/a" set by the host and "/b" fixed, the result is "/a", "/b".
    if (state.fixedFolders) {
        folders.insert(folders.end(), state.fixedFolders->begin(), state.fixedFolders->end());
        return folders;
    }
    folders.push_back(plat::ProgramFolder());
    // The function's own address tells the platform layer which module to look up, since the
    // binding is compiled into each deliverable.
    folders.push_back(plat::ModuleFolderOf(reinterpret_cast<const void*>(&ScanFwd_LoadScanLibrary)));
    folders.push_back(QLN_INSTALLED_LIBDIR);
    return folders;
}

// A failed load is tried again on each forwarder call, so without this filter the same warning
// would be logged with each of them. The whole line is the key: a different reason for the same
// folder is logged as well.
void ReportOnceLocked(BindingState& state, const std::string& line)
{
    if (!state.reported.insert(line).second) return;
    plat::Notify(plat::NotifyKind::Warning, "ScanFwd", line);
}

// Builds the folder list for the "not found" message. Empty names are skipped before the separator
// is added, so "/a", "", "/b" gives "/a, /b".
std::string JoinFolders(const std::vector<std::string>& folders)
{
    std::string joined;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += folder;
    }
    return joined;
}

// Double-checked loading: the flag is the fast path, and the second test under the lock keeps a
// thread that waited from loading again. The load's result is ignored because the caller looks at
// its slot anyway. After a failure the library stays null, so a folder set later is tried by the
// next forwarder call.
void EnsureLoaded()
{
    BindingState& state = State();
    if (state.loaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    if (state.library == nullptr) ScanFwd_LoadScanLibrary();
}

// Gives the entry as a typed function pointer, or null when it is not bound. F must be the type
// the library declares for exactly this slot; nothing checks the pair at run time.
template <typename F>
F Entry(EntrySlot slot)
{
    EnsureLoaded();
    return reinterpret_cast<F>(State().slots[slot].load(std::memory_order_acquire));
}

// Copies a UTF-8 text into a wide buffer of `length` characters, cut and terminated.
void CopyWidened(std::string_view narrow, char16_t* buffer, int length)
{
    // Nothing can be written without room for the terminator. A length of 1 passes and gives an
    // empty string.
    if (buffer == nullptr || length < 1) return;
    const std::u16string wide = qln::errors::Utf8ToUtf16(narrow);
    std::size_t n = std::min(wide.size(), static_cast<std::size_t>(length - 1));
    // A cut must not leave half a surrogate pair. For "a" followed by an emoji the wide text has 3
    // units; with length 3, n starts at 2, unit 1 is a high surrogate, so n drops to 1 and the
    // buffer holds "a" and the terminator.
    if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = u'\0';
}

// Room for the UTF-8 form of `length` UTF-16 units.
int NarrowSizeFor(int length)
{
    // One UTF-16 unit needs at most 3 bytes in UTF-8 (a pair needs 4 for its two units), plus the
    // terminator: length 10 gives 31. The cap keeps the product within int: 268435456 * 3 + 1 =
    // 805306369. Lengths below 1 give 0, hence an empty vector in the callers.
    return length < 1 ? 0 : std::min(length, (1 << 28)) * 3 + 1;
}

// The entries are called through the types the scanner library declares
// them with (QlnLowLevel.h): a call through another function type is
// undefined behaviour, even where the binding's own forms (a callback handed
// through as ScanFwdProc, UTF-16 text as char16_t, the callback record as
// ScanFwdCallbacks) have the same bytes. Every other argument converts as in
// a direct call.
template <typename T, typename A>
T PassArgument(A a)
{
    // The branches are chosen at compile time, so the plain return at the end is not compiled for
    // the types that need a cast. A new argument type that does not convert implicitly fails to
    // build here instead of being reinterpreted.
    if constexpr (std::is_same_v<A, ScanFwdProc> && std::is_pointer_v<T> &&
                  std::is_function_v<std::remove_pointer_t<T>>)
        return reinterpret_cast<T>(a);
    else if constexpr (std::is_same_v<A, char16_t*> && std::is_same_v<T, uint16_t*>)
        return reinterpret_cast<T>(a);
    else if constexpr (std::is_same_v<A, ScanFwdCallbacks> && std::is_same_v<T, tCallbacks>) {
        // Ten pointers, 4 bytes and 2 bytes make 86, padded to 88 in a 64-bit build. If the
        // library's record changes size, the copy below would cut it or read past it, so the build
        // stops.
        static_assert(sizeof(ScanFwdCallbacks) == sizeof(tCallbacks), "the record is passed whole");
        tCallbacks record;
        std::memcpy(&record, &a, sizeof(record));
        return record;
    } else
        return a;
}

// Declared without a body: only function pointer types have a usable form, the specialisation
// below.
template <typename Fn>
struct LibraryCall;

// Takes the result and parameter types apart, so that each argument can be converted to the
// parameter at its position. It also serves entries returning void, since returning a void
// expression is allowed.
template <typename R, typename... P>
struct LibraryCall<R (*)(P...)> {
    R (*fn)(P...);
    template <typename... A>
    R operator()(A... a) const
    {
        // The two packs are expanded in step in the call below, so they must be equally long. This
        // states the reason in the build error when a list line and the library's declaration
        // disagree.
        static_assert(sizeof...(A) == sizeof...(P), "the binding passes every parameter of the entry");
        return fn(PassArgument<P>(a)...);
    }
};

}  // namespace

// Searches, loads, looks up the entries and only then publishes the result. A missing required
// entry makes it return false, yet the library stays loaded and the entries found remain usable.
bool ScanFwd_LoadScanLibrary()
{
    BindingState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    const std::vector<std::string> folders = CandidateFoldersLocked(state);
    const plat::ModuleSearch search = plat::FindModule(kScanLibraryFileName, folders, QLN_INSTALLED_LIBDIR, QLN_INSTALLED_SCANLIB);
    for (const std::string& refusal : search.refusals)
        ReportOnceLocked(state, std::string("scanner library passed over: ") + refusal);
    std::unique_ptr<plat::Module> library;
    // An empty path means that no candidate was accepted. The reasons for those passed over were
    // logged above, so this line names just the folders.
    if (search.path.empty()) {
        ReportOnceLocked(state, std::string(kScanLibraryFileName) + " not found in " + JoinFolders(folders));
    } else {
        std::string why;
        library = plat::Module::Load(search.path, &why);
        if (library == nullptr) ReportOnceLocked(state, "scanner library not loadable: " + why);
    }
    if (library == nullptr) {
        // Returns before touching the slots, library or flag, so the binding still counts as not
        // loaded and the next forwarder call searches again.
        state.lastError = kScanFwdModuleNotFound;
        return false;
    }
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        void* address = library->Symbol(kEntryNames[i].name);
        // Relaxed order is enough here because the release store of the loaded flag below
        // publishes all the slots together.
        state.slots[i].store(address, std::memory_order_relaxed);
        if (address == nullptr && kEntryNames[i].required) state.lastError = kScanFwdProcNotFound;
    }
    state.library = std::move(library);
    // Has to come last: a thread that sees the flag skips the lock, and with slots still unfilled
    // it would take its fallback although the library is there.
    state.loaded.store(true, std::memory_order_release);
    return state.lastError == 0;
}

bool ScanFwd_FreeScanLibrary()
{
    BindingState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    // Leaves the last error alone when nothing is loaded, so the code of a failed load can still
    // be read afterwards.
    if (!state.loaded.load()) return true;
    // The flag goes first, so later forwarder calls head for the lock, and the slots are emptied
    // before the module is released, so that none keeps an address in unloaded code. The next
    // forwarder call loads again.
    state.loaded.store(false, std::memory_order_release);
    for (auto& slot : state.slots) slot.store(nullptr, std::memory_order_relaxed);
    state.library.reset();
    state.lastError = 0;
    return true;
}

int ScanFwd_GetLastError()
{
    return State().lastError.load();
}

int ScanFwd_SaveLastError()
{
    // errno is read before anything else, because the first call of State constructs the binding's
    // state and could change it.
    const int error = errno;
    State().lastError = error;
    return error;
}

void ScanFwd_SetLibraryFolder(const std::string& folder)
{
    BindingState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    state.folder = folder;
    // With other folders the outcome may differ, so warnings already given may appear once more. A
    // library already loaded stays in use.
    state.reported.clear();
}

std::string ScanFwd_GetLibraryPath()
{
    BindingState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    if (state.library != nullptr) return state.library->path();
    // Runs the same search as a load but loads nothing, and the refusals found on the way are
    // dropped without being logged.
    return plat::FindModule(kScanLibraryFileName, CandidateFoldersLocked(state), QLN_INSTALLED_LIBDIR, QLN_INSTALLED_SCANLIB)
        .path;
}

// Generates one forwarder per plain line. For OpenScanner the body becomes LibraryCall<Fn>{fn}
// (h), as args brings its own parentheses, with -111 returned when the slot is null. The decltype
// takes only the entry's declared type and is not evaluated, so it creates no link dependency on
// the scanner library. An entry therefore needs a declaration visible in this file before it can
// be listed.
#define SCANFWD_DEFINE(suffix, entry, required, R, params, args, fallback) \
    R ScanFwd_##suffix params                                               \
    {                                                                       \
        using Fn = decltype(&::entry);                                      \
        if (const Fn fn = Entry<Fn>(kSlot_##entry)) return static_cast<R>(LibraryCall<Fn>{fn} args); \
        return fallback;                                                    \
    }
// Expands to nothing: these entries have their forwarders written out below, and a special line
// added without one shows up as a link error once it is called.
#define SCANFWD_DEFINE_SPECIAL(suffix, entry, required)
SCANFWD_ENTRIES(SCANFWD_DEFINE, SCANFWD_DEFINE_SPECIAL)
#undef SCANFWD_DEFINE
#undef SCANFWD_DEFINE_SPECIAL

void ScanFwd_ApplyDataProcessing(int on)
{
    using Fn = decltype(&::scanApplyDataProcessing);
    // There is no result to carry a failure, so without the entry the call does nothing and the
    // caller is not told.
    if (const Fn fn = Entry<Fn>(kSlot_scanApplyDataProcessing)) LibraryCall<Fn>{fn}(on);
}

void ScanFwd_SetVedEruruReservationKey(int h, void* key)
{
    using Fn = decltype(&::SetVedEruruReservationKey);
    if (const Fn fn = Entry<Fn>(kSlot_SetVedEruruReservationKey)) LibraryCall<Fn>{fn}(h, key);
}

const unsigned char* ScanFwd_GetReservationKey()
{
    using Fn = decltype(&::GetReservationKey);
    const Fn fn = Entry<Fn>(kSlot_GetReservationKey);
    if (fn) return LibraryCall<Fn>{fn}();
    // Without the entry the key comes from the suite's setting, else the
    // default; the buffer lives as long as the process, so callers may keep
    // the pointer.
    static std::mutex keyLock;
    // Shared by all fallback calls and refilled by each, so a pointer handed out earlier shows the
    // value chosen last.
    static std::array<unsigned char, kScanFwdReservationKeySize> key{};
    std::lock_guard<std::mutex> lock(keyLock);
    // Read into a local first: a value of the wrong type or size may have filled part of it, and
    // the key must be wholly the stored one or wholly the default.
    std::array<unsigned char, kScanFwdReservationKeySize> stored{};
    std::uint32_t type = 0;
    std::uint32_t size = static_cast<std::uint32_t>(stored.size());
    const long rc = plat::registry::QueryValue(plat::registry::Root::CurrentUser, kScanFwdReservationKeyPath, 0,
                                               kScanFwdReservationKeyValue, &type, stored.data(), &size);
    // All three tests count. A binary value of 4 bytes, or a text value that happens to take 6,
    // leads to the default key.
    const bool usable = rc == 0 && type == plat::registry::kRegBinary && size == stored.size();
    const std::array<unsigned char, kScanFwdReservationKeySize>& chosen = usable ? stored : kScanFwdDefaultReservationKey;
    std::copy(chosen.begin(), chosen.end(), key.begin());
    return key.data();
}

int ScanFwd_setCallBacks(ScanFwdCallbacks callbacks)
{
    using Fn = decltype(&::setCallBacks);
    const Fn fn = Entry<Fn>(kSlot_setCallBacks);
    return fn ? LibraryCall<Fn>{fn}(callbacks) : SCANFWD_MISSING_LIBRARY;
}

int ScanFwd_ReadImageAndMetaData(int h, int cycle, void* image, int imageLength, int* imageReceived, void* metadata,
                                 int metadataLength, int* metadataReceived)
{
    using Fn = decltype(&::scanReadImageAndMetaData);
    if (const Fn fn = Entry<Fn>(kSlot_scanReadImageAndMetaData))
        return LibraryCall<Fn>{fn}(h, cycle, image, imageLength, imageReceived, metadata, metadataLength, metadataReceived);
    // Set before the read, so the caller sees no metadata even if the read fails. The cycle and
    // the metadata buffer are not used on this path, and with no library at all ScanFwd_Read
    // answers -111.
    if (metadataReceived != nullptr) *metadataReceived = 0;
    return ScanFwd_Read(h, image, imageLength, 0, 0, imageReceived);
}

uint32_t ScanFwd_ErrorReturnCode2QlnResult(int code)
{
    using Fn = decltype(&::scanErrorReturnCode2QlnResult);
    const Fn fn = Entry<Fn>(kSlot_scanErrorReturnCode2QlnResult);
    return fn ? LibraryCall<Fn>{fn}(code) : TableErrorReturnCode2QlnResult(code);
}

uint32_t ScanFwd_AscAscq2QlnResult(int sense)
{
    using Fn = decltype(&::scanAscAscq2QlnResult);
    const Fn fn = Entry<Fn>(kSlot_scanAscAscq2QlnResult);
    // The table gets the forwarder rather than the table function, so a return code converted
    // through that pointer still uses the library's entry when it is bound.
    return fn ? LibraryCall<Fn>{fn}(sense) : TableAscAscq2QlnResult(sense, &ScanFwd_ErrorReturnCode2QlnResult);
}

uint32_t ScanFwd_DiagnosticsErrorCode2QlnResult(int code)
{
    using Fn = decltype(&::scanDiagnosticsErrorCode2QlnResult);
    const Fn fn = Entry<Fn>(kSlot_scanDiagnosticsErrorCode2QlnResult);
    return fn ? LibraryCall<Fn>{fn}(code) : TableDiagnosticsErrorCode2QlnResult(code);
}

uint32_t ScanFwd_GetErrorMessageFromQlnResult(uint32_t code, char* buffer, int length, int translate)
{
    using Fn = decltype(&::scanGetErrorMessageFromQlnResult);
    const Fn fn = Entry<Fn>(kSlot_scanGetErrorMessageFromQlnResult);
    return fn ? LibraryCall<Fn>{fn}(code, buffer, length, translate) : TableGetErrorMessageFromQlnResult(code, buffer, length, translate);
}

uint32_t ScanFwd_GetErrorNextErrorMessage(char* buffer, int length, int restart, int translate)
{
    using Fn = decltype(&::scanGetErrorNextErrorMessage);
    const Fn fn = Entry<Fn>(kSlot_scanGetErrorNextErrorMessage);
    return fn ? LibraryCall<Fn>{fn}(buffer, length, restart, translate) : TableGetErrorNextErrorMessage(buffer, length, restart, translate);
}

// Without their entries the tables give the text, as for the result-code form:
// a missing library must not read as "text written".
uint32_t ScanFwd_GetErrorMessage(int sense, char* buffer, int length)
{
    using Fn = decltype(&::scanGetErrorMessage);
    if (const Fn fn = Entry<Fn>(kSlot_scanGetErrorMessage)) return LibraryCall<Fn>{fn}(sense, buffer, length);
    // Clears the whole buffer first, so text from an earlier call cannot remain if the fallback
    // writes nothing.
    if (buffer != nullptr && length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length));
    // Two steps, sense to result code and result code to text. Both are forwarders, so each
    // decides for itself between library and table.
    return ScanFwd_GetErrorMessageFromQlnResult(ScanFwd_AscAscq2QlnResult(sense), buffer, length, 1);
}

uint32_t ScanFwd_GetDiagnosticsErrorMessage(int code, char* buffer, int length)
{
    using Fn = decltype(&::scanGetDiagnosticsErrorMessage);
    if (const Fn fn = Entry<Fn>(kSlot_scanGetDiagnosticsErrorMessage)) return LibraryCall<Fn>{fn}(code, buffer, length);
    return ScanFwd_GetErrorMessageFromQlnResult(ScanFwd_DiagnosticsErrorCode2QlnResult(code), buffer, length, 1);
}

uint32_t ScanFwd_GetErrorMessageUnicode(int h, int sense, char16_t* buffer, int length)
{
    using Fn = decltype(&::scanGetErrorMessageUnicode);
    if (const Fn fn = Entry<Fn>(kSlot_scanGetErrorMessageUnicode)) return LibraryCall<Fn>{fn}(h, sense, buffer, length);
    // The length counts UTF-16 characters while the narrow forwarder wants bytes, hence the larger
    // buffer. It starts zeroed, so it reads as an empty string if nothing is written to it.
    std::vector<char> narrow(static_cast<std::size_t>(NarrowSizeFor(length)), '\0');
    const uint32_t result = ScanFwd_GetErrorMessage(sense, narrow.data(), static_cast<int>(narrow.size()));
    // Zero means the text was delivered; with any other result the caller's buffer is left as it
    // was. The emptiness test covers lengths below 1, where the vector has no terminator to read
    // up to.
    if (result == 0 && !narrow.empty()) CopyWidened(narrow.data(), buffer, length);
    return result;
}

uint32_t ScanFwd_GetDiagnosticsErrorMessageUnicode(int h, int code, char16_t* buffer, int length)
{
    using Fn = decltype(&::scanGetDiagnosticsErrorMessageUnicode);
    if (const Fn fn = Entry<Fn>(kSlot_scanGetDiagnosticsErrorMessageUnicode)) return LibraryCall<Fn>{fn}(h, code, buffer, length);
    std::vector<char> narrow(static_cast<std::size_t>(NarrowSizeFor(length)), '\0');
    const uint32_t result = ScanFwd_GetDiagnosticsErrorMessage(code, narrow.data(), static_cast<int>(narrow.size()));
    if (result == 0 && !narrow.empty()) CopyWidened(narrow.data(), buffer, length);
    return result;
}

uint32_t ScanFwd_GetErrorMessageFromQlnResultUnicode(int h, uint32_t code, char16_t* buffer, int length,
                                                     int translate)
{
    using Fn = decltype(&::scanGetErrorMessageFromQlnResultUnicode);
    if (const Fn fn = Entry<Fn>(kSlot_scanGetErrorMessageFromQlnResultUnicode))
        return LibraryCall<Fn>{fn}(h, code, buffer, length, translate);
    std::vector<char> narrow(static_cast<std::size_t>(NarrowSizeFor(length)), '\0');
    const uint32_t result =
        ScanFwd_GetErrorMessageFromQlnResult(code, narrow.data(), static_cast<int>(narrow.size()), translate);
    if (result == 0 && !narrow.empty()) CopyWidened(narrow.data(), buffer, length);
    return result;
}

uint32_t ScanFwd_GetErrorNextErrorMessageUnicode(int h, char16_t* buffer, int length, int restart, int translate)
{
    using Fn = decltype(&::scanGetErrorNextErrorMessageUnicode);
    if (const Fn fn = Entry<Fn>(kSlot_scanGetErrorNextErrorMessageUnicode))
        return LibraryCall<Fn>{fn}(h, buffer, length, restart, translate);
    std::vector<char> narrow(static_cast<std::size_t>(NarrowSizeFor(length)), '\0');
    const uint32_t result =
        ScanFwd_GetErrorNextErrorMessage(narrow.data(), static_cast<int>(narrow.size()), restart, translate);
    // The test is the reverse of the other wide forms: here a non-zero result is the one that
    // comes with a text, and 0 leaves the buffer untouched.
    if (result != 0 && !narrow.empty()) CopyWidened(narrow.data(), buffer, length);
    return result;
}

namespace scanfwd::testing {

void ResetBinding()
{
    BindingState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    ScanFwd_FreeScanLibrary();
    // Needed besides the unload, which returns early when nothing is loaded and then keeps the
    // code of a failed load.
    state.lastError = 0;
    state.folder.clear();
    state.fixedFolders.reset();
    state.reported.clear();
}

void SetFixedFolders(std::vector<std::string> folders)
{
    BindingState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.lock);
    // An empty list still counts as set: only the host's folder is then searched, if there is one.
    // The loaded library is not replaced until it is freed.
    state.fixedFolders = std::move(folders);
    state.reported.clear();
}

bool IsBound(const char* entryName)
{
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        // Compares with the library's entry name, so "scanOpenLib" matches and "OpenLib" does not.
        // It triggers no load: before the first forwarder call each name gives false, as an
        // unknown one does.
        if (std::strcmp(kEntryNames[i].name, entryName) == 0) return State().slots[i].load() != nullptr;
    }
    return false;
}

}  // namespace scanfwd::testing
