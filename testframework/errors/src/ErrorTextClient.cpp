/*
 * Turns result codes into readable text and passes it to the screen, the log, the last error and
 * the factory block. Two routes lead to a text: FaultlexSession loads the error text library for a
 * single request, while ComposeErrorMessage works from the suite's tables, the translated
 * catalogue and the scanner messages, with the library as a late fallback. ReportErrorCode,
 * GetErrorCodeText and GetTranslatedText read g_boxesShown first and hand over to their WithoutBox
 * counterparts when it is off. A check condition is exchanged for the scanner's own sense result
 * before its text is fetched from the library.
 */
#include "errors/ErrorTextClient.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "Faultlex/CatalogueLocation.h"
#include "Faultlex/ErrorClass.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/CQlnWinErrors.h"
#include "errors/ErrorTables.h"
#include "errors/TextConvert.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "operator/OperatorPrompt.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/notify.h"

using namespace qln::errors;
namespace fs = std::filesystem;

namespace {

// Error number of the test suite, then the catalogue string that translates it: {101, 7835} makes
// string 7835 the translation of 0x80370065. The ids do not follow from the numbers (1184 has
// 8184, 1185 has 7826), so each pair has to be listed. Keep the array size equal to the number of
// pairs: a larger size compiles and adds {0, 0} pairs.
constexpr std::array<TranslationId, 132> kTranslationIds = {{
{101, 7835}, {103, 7836}, {104, 7837}, {105, 7838}, {108, 7841}, {109, 7842}, 
{110, 7843}, {113, 7845}, {114, 7846}, {115, 7847}, {116, 7849}, {117, 7850}, 
{120, 7853}, {122, 7855}, {201, 7859}, {204, 7861}, {205, 7862}, {206, 7863}, 
{207, 7864}, {210, 7866}, {211, 7867}, {212, 7868}, {213, 7869}, {214, 7870}, 
{301, 7874}, {303, 7876}, {315, 7880}, {317, 7881}, {318, 7882}, {319, 7883}, 
{320, 7884}, {321, 7885}, {322, 7886}, {323, 7887}, {324, 7888}, {325, 7889}, 
{326, 7890}, {327, 7891}, {328, 7892}, {350, 7895}, {351, 7896}, {352, 7897}, 
{401, 7899}, {402, 7900}, {503, 7902}, {506, 7903}, {508, 7904}, {509, 7905}, 
{510, 7906}, {511, 7907}, {512, 7908}, {513, 7909}, {518, 7911}, {520, 7912}, 
{521, 7913}, {522, 7914}, {523, 7915}, {525, 7916}, {527, 7917}, {530, 7920}, 
{531, 7921}, {601, 7923}, {602, 7924}, {603, 7925}, {604, 7926}, {605, 7927}, 
{607, 7928}, {608, 7929}, {609, 7930}, {612, 7932}, {613, 7933}, {845, 7977}, 
{846, 7978}, {849, 7981}, {850, 7982}, {853, 7985}, {854, 7986}, {855, 7987}, 
{856, 7988}, {857, 7989}, {858, 7990}, {859, 7991}, {884, 8021}, {885, 8022}, 
{886, 8023}, {887, 8024}, {899, 8036}, {900, 8037}, {924, 8061}, {925, 8062}, 
{937, 8074}, {940, 8077}, {945, 8082}, {946, 8083}, {947, 8084}, {988, 8123}, 
{989, 8124}, {992, 8127}, {1004, 8139}, {1007, 8142}, {1008, 8143}, {1012, 8147}, 
{1024, 8159}, {1025, 8160}, {1028, 8163}, {1037, 8172}, {1038, 8173}, {1039, 8174}, 
{1048, 8176}, {1159, 8177}, {1160, 8178}, {1164, 8179}, {1165, 8180}, {1166, 8181}, 
{1182, 8182}, {1183, 8183}, {1184, 8184}, {1185, 7826}, {1188, 8185}, {1193, 8186}, 
{1194, 8187}, {1195, 8188}, {1197, 8189}, {1242, 8190}, {1243, 8191}, {1244, 8192}, 
{1257, 8193}, {1273, 8198}, {1274, 8194}, {1275, 8195}, {1276, 8196}, {1277, 8197}, 
}};

constexpr char kNotifyCaption[] = "Error";
// Off in a program without a window of its own (the worker library).
std::atomic<bool> g_boxesShown{true};
constexpr char kEntryName[] = "ReturnErrorInstance";
// The calling program's own texts for a library that cannot be used.
constexpr char kNoLibraryText[] = "Could not find 'Faultlex.DLL'";
constexpr char kNoEntryText[] = "Could not find function 'ReturnErrorInstance'";
constexpr int kScannerMessageLength = 512;
// Says only that the scanner holds the reason; ResolveCheckCondition fetches it.
constexpr QlnResult kCheckCondition = 2;

std::string ProgramFolder()
{
    std::string folder;
    GetProgramPath(folder);
    return folder;
}

#ifndef QLN_INSTALLED_LIBDIR
#define QLN_INSTALLED_LIBDIR ""
#endif

// Where the error text library may lie: beside the program, beside the module
// this client is compiled into (installed, the suite's libraries and Faultlex
// share the suite's private library folder), then in that private folder.
std::vector<std::string> FaultlexFolders()
{
    // The order is the order of preference handed to plat::FindModule, so the program's own folder
    // comes first.
    std::vector<std::string> folders{ProgramFolder()};
    // Compiled into the program itself, the module's folder is the program's,
    // which the suite may have moved (ProgramFolder): not searched again.
    const std::string module = plat::ModuleFolderOf(reinterpret_cast<const void*>(&ProgramFolder));
    // The address of a function in this file tells which module the code was linked into. The
    // comparison uses the platform's real program folder, not the local ProgramFolder, since the
    // latter may have been moved.
    if (module != plat::ProgramFolder()) folders.push_back(module);
    // The private folder exists only where the package is installed; its
    // absence is nothing to report.
    struct stat st{};
    if (::stat(QLN_INSTALLED_LIBDIR, &st) == 0) folders.push_back(QLN_INSTALLED_LIBDIR);
    return folders;
}

// The library is looked for at every use; a file passed over is said once.
void ReportOnce(const std::string& line)
{
    // Shared by all sessions of the process; the mutex is needed because sessions may be built on
    // several threads at once.
    static std::mutex lock;
    static std::set<std::string> told;
    {
        // The guard covers the set only. It is released before plat::Notify, so a slow
        // notification does not hold up other threads.
        std::lock_guard<std::mutex> guard(lock);
        if (!told.insert(line).second) return;
    }
    plat::Notify(plat::NotifyKind::Warning, "Faultlex", line);
}

// One use of the error text library: loaded by absolute path, one object, and
// both gone again (the object first: its code lives in the library).
class FaultlexSession {
public:
    // NoEntry covers two cases: the library lacks the entry function, or the function returned no
    // object.
    enum class State { Ready, NoLibrary, NoEntry };

    FaultlexSession()
    {
        // Refusals are told even when a later folder supplies a usable library, and independently
        // of the `tell` flag of FetchLibraryText, which governs only its own messages.
        const plat::ModuleSearch search = plat::FindModule(kFaultlexLibraryName, FaultlexFolders());
        for (const std::string& refusal : search.refusals) ReportOnce("error text library passed over: " + refusal);
        if (!search.path.empty()) {
            // Examined again as it is loaded: a file changed since the search is told.
            std::string why;
            m_module = plat::Module::Load(search.path, &why);
            if (!m_module) ReportOnce("error text library not loadable: " + why);
        }
        if (!m_module) {
            m_state = State::NoLibrary;
            return;
        }
        // The entry function hands over a new object that the session owns from here on; the
        // destructor deletes it. A library without the function gives a null `make`, which must
        // not be called.
        const auto make = m_module->Function<BaseErrorClass* (*)()>(kEntryName);
        m_object = make ? make() : nullptr;
        m_state = m_object ? State::Ready : State::NoEntry;
    }
    ~FaultlexSession()
    {
        // Deleting a null object is harmless, so this also serves sessions that ended in NoLibrary
        // or NoEntry.
        delete m_object;
        m_object = nullptr;
        m_module.reset();
    }
    // m_object is an owning raw pointer: a copy would delete the same object twice and could
    // outlive the module that holds its code.
    FaultlexSession(const FaultlexSession&) = delete;
    FaultlexSession& operator=(const FaultlexSession&) = delete;

    State state() const { return m_state; }
    // Null unless state() is Ready, and valid only while the session lives. Test the state before
    // using it.
    BaseErrorClass* object() const { return m_object; }

private:
    std::unique_ptr<plat::Module> m_module;
    BaseErrorClass* m_object = nullptr;
    State m_state = State::NoLibrary;
};

std::string FromBuffer(const char* buffer, std::size_t capacity)
{
    // Stops at the capacity as well as at the terminator, so a buffer the library filled to the
    // last byte without a terminator is still read within bounds.
    std::size_t n = 0;
    while (n < capacity && buffer[n] != '\0') ++n;
    return std::string(buffer, n);
}

// The library's text of a code into the caller's buffer (which starts empty);
// a library or entry that cannot be used leaves it empty and, when `tell`, is
// told. True when the library gave the text.
bool FetchLibraryText(QlnResult code, char* buffer, int length, bool tell = true)
{
    // Checked before the session is built, so an unusable buffer costs no library load and raises
    // no message.
    if (buffer == nullptr || length <= 0) return false;
    buffer[0] = '\0';
    FaultlexSession library;
    switch (library.state()) {
    case FaultlexSession::State::Ready:
        // True means that the library was asked, not that it wrote anything: the text may still be
        // empty.
        library.object()->ErrorTextReturn(static_cast<int>(code), buffer, length);
        return true;
    case FaultlexSession::State::NoEntry:
        if (tell) plat::Notify(plat::NotifyKind::Error, kNotifyCaption, "Could not find 'FunctionReturnErrorInstance'");
        break;
    case FaultlexSession::State::NoLibrary:
        if (tell) plat::Notify(plat::NotifyKind::Error, kNotifyCaption, "Could not find Faultlex.dll");
        break;
    }
    return false;
}

}  // namespace

// Lets the library put out the text itself. Failures are returned instead of notified, so the
// caller decides what to tell the user.
LibraryTextOut ErrorTextOutThroughLibrary(int code)
{
    FaultlexSession library;
    switch (library.state()) {
    case FaultlexSession::State::Ready:
        library.object()->ErrorTextOut(code);
        return LibraryTextOut::Shown;
    case FaultlexSession::State::NoEntry:
        return LibraryTextOut::NoEntry;
    case FaultlexSession::State::NoLibrary:
        break;
    }
    return LibraryTextOut::NoLibrary;
}

namespace {

// The block of a factory test station's "Scanner.txt" (only with the factory
// test ini beside the program).
void AppendScannerTxtBlock(QlnResult code, const std::string& text)
{
    // Tested at each call, so adding or removing the ini file takes effect without a restart.
    if (!IsFactoryTestIniBesideProgram()) return;
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "0x%4x", code);
    // Built as a string: a long text is never cut.
    const std::string block = "Date:         " + date + "\nTime:         " + time + "\nError:        " + codeText +
                              "\nText:         '" + text + "'\n\n";
    AppendScannerTxtLine(block.c_str());
}

// Code 2 is exchanged for the result that belongs to the last sense code of this scanner; other
// codes pass through and the handle is not used.
QlnResult ResolveCheckCondition(QlnResult code, int scannerHandle)
{
    if (code != kCheckCondition) return code;
    return ScanFwd_AscAscq2QlnResult(ScanFwd_GetLastAsc(scannerHandle));
}

// The test suite's rows without the colour calibration rows that close the table.
std::span<const QlnErrorEntry> TestSuiteRowsWithoutColourTail()
{
    // Cuts rows 701 to 710 from the end only and stops at the first other number, so a row of that
    // range further up would stay. The returned span refers to the table itself, nothing is
    // copied. ComposeErrorMessage still finds the cut rows, because it searches the full table.
    std::span<const QlnErrorEntry> table = TestSuiteErrorTable();
    std::size_t end = table.size();
    while (end > 0 && table[end - 1].number >= 701 && table[end - 1].number <= 710) --end;
    return table.first(end);
}

}  // namespace

namespace qln::errors {

std::span<const TranslationId> TestSuiteTranslationIds() { return kTranslationIds; }

// Yields nothing when the program folder is unknown, no catalogue is installed or the file does
// not load. The reason is dropped on purpose of the return type: callers simply carry on without
// translations.
std::optional<langcatalogue::Catalogue> LoadErrorTextCatalogue()
{
    // The host path as Faultlex sees it, below the folder the suite calls the
    // program's (tests move that folder).
    const std::string folder = ProgramFolder();
    if (folder.empty()) return std::nullopt;
    // Joined without a separator, so this relies on ProgramFolder ending in one.
    const std::string host = folder + fs::path(plat::ProgramPath()).filename().string();
    const std::string path =
        faultlex::InstalledCatalogueFile(faultlex::SearchedLanguageFolders(host, faultlex::ScanningAppFolder()));
    if (path.empty()) return std::nullopt;
    std::string why;
    auto catalogue = langcatalogue::Catalogue::Load(path, "FAULTLEX-CATALOGUE", &why);
    if (!catalogue) return std::nullopt;
    return catalogue;
}

// Accepts a null catalogue so that callers need not treat a failed load separately; a null result
// then means "no translation" in both cases. Keep the catalogue alive while the text is read.
const std::string* FindStringResource(const langcatalogue::Catalogue* catalogue, int id)
{
    return catalogue ? catalogue->Find(id) : nullptr;
}

}  // namespace qln::errors

void CQlnWinErrors::LoadTestSuiteErrors()
{
    const std::optional<langcatalogue::Catalogue> catalogue = LoadErrorTextCatalogue();
    // The program texts have to be registered before the loop, because SetTranslatedText refuses a
    // code that has none.
    RegisterErrorTable(*this, TestSuiteRowsWithoutColourTail(), kModuleTestSoftware);
    for (const TranslationId& pair : kTranslationIds) {
        if (const std::string* text = FindStringResource(catalogue ? &*catalogue : nullptr, pair.stringId))
            SetTranslatedText(0x80370000u | pair.number, Utf8ToUtf16(*text));
    }
    // From here on the store holds translations alone. A lookup without translation therefore
    // fails, and ComposeErrorMessage takes the text from the table instead.
    ClearProgramTexts();
}

// Gives "module-number", a line break and the text: without a translation, 0x80370065 becomes
// "55-101" followed by "No scanner found." and the rest of that row. Codes of the two scanner
// modules get the scanner's message or the service-provider line, module 55 goes through
// translation, table and library in that order, and other codes are tried as sense codes. Whatever
// ends without a text falls through to the scanner's general message and then to the unknown-code
// line.
std::string ComposeErrorMessage(QlnResult code, bool translated)
{
    CQlnWinErrors store;
    store.LoadTestSuiteErrors();
    std::string message;
    const int module = ModuleOf(code);
    if (module == kModuleScannerApi || module == kModuleScanner) {
        const int category = CategoryOf(code);
        // With translation on, errors of these two categories show the service-provider line in
        // place of the technical message. The built-in text steps in when the catalogue or its
        // string is missing or empty.
        if (translated && (category == kSupportCorrectable || category == kDevelopmentCorrectable)) {
            const std::optional<langcatalogue::Catalogue> catalogue = LoadErrorTextCatalogue();
            const std::string* text = FindStringResource(catalogue ? &*catalogue : nullptr, kServiceProviderStringId);
            message = (text && !text->empty()) ? *text : std::string(kServiceProviderText);
        } else {
            std::array<char, kComposeBufferLength> buffer{};
            // The return value is not needed: the buffer starts zeroed, so if nothing is written
            // the message stays empty and the fallbacks below take over.
            ScanFwd_GetErrorMessageFromQlnResult(code, buffer.data(), static_cast<int>(buffer.size()), 1);
            message = FromBuffer(buffer.data(), buffer.size());
        }
    } else if (module == kModuleTestSoftware) {
        std::u16string text;
        const QlnErrorEntry* entry = FindErrorEntry(TestSuiteErrorTable(), NumberOf(code));
        if (store.GetErrorText(code, text, translated)) {
            message = Utf16ToUtf8(text);
        } else if (entry != nullptr && entry->text != nullptr && entry->text[0] != '\0') {
            // No translation: the table's own text. The error text library
            // knows module 55 only as an unknown sense code and would answer
            // with the service-provider line alone, without the reason.
            message = entry->text;
        } else if (translated) {
            // Reached only when neither a translation nor a non-empty table text exists. If the
            // library fails too, the reason for that becomes the message, so the user still sees
            // the error number above it.
            std::array<char, kComposeBufferLength> buffer{};
            FaultlexSession library;
            switch (library.state()) {
            case FaultlexSession::State::Ready:
                library.object()->ErrorTextReturn(static_cast<int>(code), buffer.data(), static_cast<int>(buffer.size()));
                message = FromBuffer(buffer.data(), buffer.size());
                break;
            case FaultlexSession::State::NoEntry: message = kNoEntryText; break;
            case FaultlexSession::State::NoLibrary: message = kNoLibraryText; break;
            }
        }
    } else {
        const QlnResult converted = ScanFwd_AscAscq2QlnResult(static_cast<int>(code));
        // Starts over with the converted code, which then gets the text and numbering of its own
        // module. The comparison with `code` stops a conversion that returns its input from
        // recursing without end.
        if (converted != 0 && converted != code) return ComposeErrorMessage(converted, translated);
    }

    if (!message.empty())
        return std::to_string(module) + "-" + std::to_string(NumberOf(code)) + "\n" + message;
    std::array<char, kScannerMessageLength> buffer{};
    // A return of 0 marks success here. This form carries no module and number line.
    if (ScanFwd_GetErrorMessage(static_cast<int>(code), buffer.data(), static_cast<int>(buffer.size())) == 0)
        return FromBuffer(buffer.data(), buffer.size()) + "\n";
    // Linux has no system message table, so the form ends here.
    char line[64];
    // Shows the code in hexadecimal and as a signed number: 0x80070005 is written as "0x80070005
    // (-2147024891)".
    std::snprintf(line, sizeof line, "Unknown error code : 0x%x (%d)", code, static_cast<int32_t>(code));
    return line;
}

// Returns the previous setting, so a caller can switch the boxes off for a while and restore what
// was there.
bool ShowErrorTextBoxes(bool shown) { return g_boxesShown.exchange(shown); }

void ReportErrorCode(QlnResult code, int scannerHandle, const char* /*ignored*/)
{
    // Tested before anything else, so that a program without a window reaches neither the library
    // messages of FetchLibraryText nor the box below.
    if (!g_boxesShown) {
        LogErrorCodeWithoutBox(code, scannerHandle);
        return;
    }
    // Zero is success and leaves no trace in the log or the last error.
    if (code == 0) return;
    code = ResolveCheckCondition(code, scannerHandle);
    std::array<char, kComposeBufferLength> buffer{};
    FetchLibraryText(code, buffer.data(), static_cast<int>(buffer.size()));
    const std::string text = FromBuffer(buffer.data(), buffer.size());
    AppendLastError(text.c_str());
    log_msg(text, true);
    AppendScannerTxtBlock(code, text);
    // Shown last, so the text is already in the log and the last error when the box appears.
    qln::op::ShowOk(kNotifyCaption, text);
}

void LogErrorCodeWithoutBox(QlnResult code, int scannerHandle)
{
    if (code == 0) return;
    std::array<char, kComposeBufferLength> buffer{};
    // Passing false for `tell` keeps an unusable library quiet; `found` carries that outcome
    // instead.
    const bool found =
        FetchLibraryText(ResolveCheckCondition(code, scannerHandle), buffer.data(), static_cast<int>(buffer.size()), false);
    const std::string text = FromBuffer(buffer.data(), buffer.size());
    log_msg(text, true);
    // Without a text from the library the last error keeps its earlier content and no factory
    // block is written.
    if (!found) return;
    AppendLastError(text.c_str());
    AppendScannerTxtBlock(code, text);
}

void GetErrorCodeTextWithoutBox(QlnResult code, int scannerHandle, char* buffer, int length)
{
    if (buffer == nullptr || length <= 0) return;
    // The last error is touched only when the library answered. The text is read back from the
    // caller's buffer, so it is recorded as cut to `length`.
    if (FetchLibraryText(ResolveCheckCondition(code, scannerHandle), buffer, length, false))
        AppendLastError(FromBuffer(buffer, static_cast<std::size_t>(length)).c_str());
}

void GetTranslatedTextWithoutBox(int number, char* buffer, int length)
{
    if (buffer == nullptr || length <= 0) return;
    // Emptied before the library is tried, so the caller gets a valid empty string if it cannot be
    // used.
    buffer[0] = '\0';
    FaultlexSession library;
    if (library.state() == FaultlexSession::State::Ready) library.object()->GetTranslatedText(number, buffer, length);
}

void GetErrorCodeText(QlnResult code, int scannerHandle, char* buffer, int length, const char* /*ignored*/)
{
    if (!g_boxesShown) {
        GetErrorCodeTextWithoutBox(code, scannerHandle, buffer, length);
        return;
    }
    code = ResolveCheckCondition(code, scannerHandle);
    FetchLibraryText(code, buffer, length);
    // FetchLibraryText turns down the same buffers by itself; the test is repeated because
    // FromBuffer would read through the pointer.
    if (buffer != nullptr && length > 0) AppendLastError(FromBuffer(buffer, static_cast<std::size_t>(length)).c_str());
}

void GetTranslatedText(int number, char* buffer, int length)
{
    if (!g_boxesShown) {
        GetTranslatedTextWithoutBox(number, buffer, length);
        return;
    }
    if (buffer == nullptr || length <= 0) return;
    buffer[0] = '\0';
    FaultlexSession library;
    switch (library.state()) {
    case FaultlexSession::State::Ready: library.object()->GetTranslatedText(number, buffer, length); break;
    case FaultlexSession::State::NoEntry:
        plat::Notify(plat::NotifyKind::Error, kNotifyCaption, "Could not find 'GetTranslatedText'");
        break;
    case FaultlexSession::State::NoLibrary:
        plat::Notify(plat::NotifyKind::Error, kNotifyCaption, "Error in load of Faultlex.dll");
        break;
    }
}

// The mere presence of the switch file beside the program turns local logging on; its content is
// not read. `folder` is set in both cases: to the program folder when off, to the brand's
// application data subfolder when on.
bool IsLocalLogOn(std::string& folder, const std::string& subFolder)
{
    const std::string program = ProgramFolder();
    const fs::path switchFile = fs::path(program) / kLocalLogSwitchName;
    std::error_code ec;
    const bool on = fs::exists(switchFile, ec);
    // A missing file or path simply means "off". Other failures, such as a folder that may not be
    // searched, are thrown so they are not mistaken for a switched-off log.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error("exists", switchFile, ec);
    if (!on) {
        folder = program;
        return false;
    }
    const int brand = qln::lowlevel::GetInstalledProductInfo().oemType;
    folder = qln::lowlevel::GetLocalAppDataCompanySubFolder(brand, subFolder, true).string() + "/";
    return true;
}
