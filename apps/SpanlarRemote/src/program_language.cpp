/*
 * Looks up the program's texts by number and fills values into them. A language catalogue, once
 * loaded and installed, is asked first, and the built-in English table answers for each id it
 * lacks. The installed catalogue is shared state behind a mutex, so texts can be read on one
 * thread while another loads or resets the language. Two formatters serve the two placeholder
 * styles found in the texts.
 */
#include "remote/program_language.h"

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "LanguageCatalogue/Catalogue.h"
#include "errors/resource_texts.h"
#include "frontend/program_language.h"
#include "remote/server_app.h"

namespace qln::remote {

namespace {
std::mutex g_mutex;
std::shared_ptr<const langcatalogue::Catalogue> g_catalogue;

// Returns a counted reference, so a catalogue replaced meanwhile stays alive until the caller has
// finished reading from it.
std::shared_ptr<const langcatalogue::Catalogue> Installed() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_catalogue;
}

void Install(std::shared_ptr<const langcatalogue::Catalogue> cat) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_catalogue = std::move(cat);
}
}  // namespace

constexpr ProgramTextEntry kTexts[] = {
    {101, "&About "},
    {102, "does not correspond to this version of SpanlarRemote.exe!"},
    {103, "Windows sockets initialization failed."},
    {104, "Exit"},
    {105, "Running"},
    {106, "Not running"},
    {107, "No shared scanner"},
    {108, "Starting"},
    {109, "Failed to start"},
    {110, "Stopped"},
    {111, "Scanner not available"},
    {112, "Scanner not ready"},
    {113, "No shared scanners found. Please share one first. Exiting..."},
    {114, "Stopping"},
    {129, "About %s"},
    {131, "%s Version %s"},
    {132, "%1!s!"},
    {133, "Error starting (error code %1!d!)"},
    {134, "%1!s! *"},
    {135, "Do you really want to stop scanner sharing?"},
    {kTextSharedScanner, "Shared scanner:"},
    {kTextStatus, "Status:"},
    {kTextScanningPort, "Scanning network port:"},
    {kTextDetectionGroup, "Shared Scanner Auto Detection"},
    {kTextEnableDetection, "Enable auto detection"},
    {kTextDetectionPort, "Detection network port:"},
    {kTextConnectionsGroup, "Active Connections"},
    {kTextStopButton, "Stop"},
    {kTextOkButton, "OK"},
    {kTextCancelButton, "Cancel"},
    {kTextApplyButton, "Apply"},
    {57344, kApplicationTitle},
};

std::span<const ProgramTextEntry> ProgramTexts() { return kTexts; }

// Returns a copy, which outlives a change of catalogue. An id found in neither place gives an
// empty string.
std::string ProgramText(int id) {
    if (auto cat = Installed())
        if (const std::string* text = cat->Find(id))
            return *text;
    for (const ProgramTextEntry& e : kTexts)
        if (e.id == id)
            return e.english;
    return {};
}

std::string UserLanguage() { return lowlevel::UserLanguageCode(); }

void ResetProgramLanguage() { Install(nullptr); }

// Only the InUse outcome replaces the installed catalogue; after the others, one installed earlier
// stays until ResetProgramLanguage.
ProgramLanguage LoadProgramLanguage(const std::filesystem::path& programFolder, const std::string& languageCode,
                                    const std::string& ownVersion) {
    ProgramLanguage out;
    frontend::ProgramCatalogue found = frontend::FindProgramCatalogue(
        programFolder, kLanguageCatalogueName, kLanguageCatalogueMagic, languageCode, ownVersion);
    out.cataloguePath = found.path.string();
    switch (found.outcome) {
    case frontend::CatalogueOutcome::OtherVersion:
        out.mismatchMessage = FormatText("%s %s", {out.cataloguePath, ProgramText(102)});
        break;
    case frontend::CatalogueOutcome::InUse:
        Install(std::move(found.catalogue));
        out.inUse = true;
        break;
    default:  // none, or not a catalogue: the English texts stay, nothing is shown
        break;
    }
    return out;
}

// Takes the arguments in order, one for each "%s". With none left the placeholder is dropped;
// other sequences such as "%d", and a lone "%" at the end, are copied as they stand.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Inserts are chosen by number, so a translation may reorder or repeat them.
std::string FormatMessageText(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // At most two digits are read: "%123" is insert 12 followed by a "3".
        size_t j = i + 1;
        size_t n = 0;
        while (j < format.size() && j < i + 3 && format[j] >= '0' && format[j] <= '9')
            n = n * 10 + static_cast<size_t>(format[j++] - '0');
        // No number, or number 0: only the "%" is copied here, and the next rounds copy what
        // follows it.
        if (j == i + 1 || n == 0) {
            out += format[i];
            continue;
        }
        // "!s!" or "!d!" after the number: the type of the insert.
        if (j + 2 < format.size() && format[j] == '!' && (format[j + 1] == 's' || format[j + 1] == 'd') &&
            format[j + 2] == '!')
            j += 3;
        // Numbers count from 1; one beyond the arguments inserts nothing.
        if (n <= args.size())
            out += *(args.begin() + (n - 1));
        // The loop's ++i then lands on j. In "%1!s! *" j is 5, so copying resumes at the space.
        i = j - 1;
    }
    return out;
}

AboutTexts MakeAboutTexts(const std::string& remoteScanServerName, const std::string& productVersion,
                          const std::string& fileVersion) {
    // Without a server name the application title stands in, in the installed language if the
    // catalogue has it.
    const std::string name = remoteScanServerName.empty() ? ProgramText(57344) : remoteScanServerName;
    AboutTexts t;
    t.title = FormatText(ProgramText(129), {name});
    t.productLine = FormatText(ProgramText(131), {name, productVersion});
    t.fileVersion = fileVersion;
    return t;
}

}  // namespace qln::remote
