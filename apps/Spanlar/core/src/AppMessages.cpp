#include "spanlar/AppMessages.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "LanguageCatalogue/Catalogue.h"
#include "errors/TextConvert.h"

namespace qln::spanlar {

using namespace errors;

namespace {

// Messages 5 and 7 share their text. Message 22's built-in text has
// typographic quotes; its string-table entry has plain apostrophes.
constexpr AppMessage kMessages[] = {
    {1, 0, 57731,
     "Unable to read the timer settings in the scanner. Please remove any loaded media from the scanner, and "
     "switch back and forth between this tab and another tab."},
    {2, 2, kNoResource, "Cannot read timer settings."},
    {3, 0, 57697,
     "The current timer values stored in the scanner are invalid.\nPlease select new values and press the Apply "
     "button."},
    {4, 0, 57692, "The On time must be before the Off time.\nPlease make a new selection."},
    {5, 2, kNoResource, "Scanner timer write operation failed."},
    {6, 2, kNoResource, "Scanner timer read operation failed."},
    {7, 2, kNoResource, "Scanner timer write operation failed."},
    {8, 2, kNoResource, "The scanner does not support software controlled powering up/down."},
    {9, 0, 57694, "Unable to read the time from the scanner. Please remove any loaded media from the scanner."},
    {10, 0, 57693, "Unable to write the time to the scanner. Please remove any loaded media from the scanner."},
    {11, 0, 8, "ASPI must be installed for %s to work on NT"},
    {12, 0, 9,
     "The driver for the scanner can not be found. Please reinstall the software to correct the issue."},
    {13, 3, 13,
     "The language file is not the correct version. Please reinstall the software to correct the issue."},
    {14, 3, 14, "Exception in ReadThreadProc. Program is restarting."},
    {15, 3, 15, "Internal thread error. Restarting thread."},
    {16, 0, 16,
     "Calibration not supported on selected scanner. Please try installing the latest software to correct the "
     "issue."},
    {17, 0, 17,
     "Unable to find Vurirev Avirirerido. Please try reinstalling Vurirev Avirirerido to correct the issue."},
    {19, 0, 19, "Unable to find Kaldor. Please try reinstalling Kaldor to correct the issue."},
    {20, 3, 20, "Error in scanner installation wizard."},
    {21, 0, 2021,
     "Could not determine which service program to use. Is the scanner rebooting or turned off?"},
    {22, 0, 2029,
     "Installation of scanner USB driver failed. Please start the \u2018Device Manager\u2019 and use the "
     "\u2018Update Driver Software\u2019 function to install it. The driver is located in the Windows\\inf "
     "folder."},
    {23, 2, kNoResource, "Internal Error in Spanlar. Please report."},
};

// The program's own string table: the English text under every id the
// messages name (and the other texts of the core).
constexpr AppStringEntry kStrings[] = {
    {4, "Scanner:"},
    {5, "Recovering after PC standby"},
    {6, "No scanners found"},
    {7, "This operating system is not supported"},
    {8, "ASPI must be installed for %s to work on NT"},
    {9, "The driver for the scanner can not be found. Please reinstall the software to correct the issue."},
    {13, "The language file is not the correct version. Please reinstall the software to correct the issue."},
    {14, "Exception in ReadThreadProc. Program is restarting."},
    {15, "Internal thread error. Restarting thread."},
    {16,
     "Calibration not supported on selected scanner. Please try installing the latest software to correct the "
     "issue."},
    {17, "Unable to find Vurirev Avirirerido. Please try reinstalling Vurirev Avirirerido to correct the issue."},
    {19, "Unable to find Kaldor. Please try reinstalling Kaldor to correct the issue."},
    {20, "Error in scanner installation wizard."},
    {21, "< Add... >"},
    {37, "Scanner Installation Wizard"},
    {49, "Refreshing scanner list"},
    {52, "The IP address of the scanner %1 was changed to %2.\nPlease note this, if you use the IP address to select the "
         "scanner."},
    {53, "Scanner is renamed from %1 to %2"},
    {54, "Scanner setup changed"},
    {55, "Suspended"},
    {57, "Refresh the scanner list"},
    {1245, "A scanner has been connected.\nTo use the scanner a driver needs to be installed."},
    {2000, "Unknown error"},
    {2001, "Not available"},
    {2002, "If you cancel the installation now your scanner may not function correctly.\nAre you sure you want to cancel installation?"},
    {2017, "Scanner disconnected"},
    {2019, "Scanner Setup Error"},
    {2020, "Please contact your local service technician.\n\nMore than one scanner has the serial number %1."},
    {2021, "Could not determine which service program to use. Is the scanner rebooting or turned off?"},
    {2022, "\nClick here to perform the task now."},
    {2024, "Please update the %s software."},
    {2029,
     "Installation of scanner USB driver failed. Please start the 'Device Manager' and use the 'Update Driver "
     "Software' function to install it. The driver is located in the Windows\\inf folder."},
    {2030, "Scanner USB driver installed succesfully."},
    {57665, "Programming Mode"},
    {57666, "Initializing"},
    {57667, "Warming Up"},
    {57668, "Ready"},
    {57669, "Not Ready. Error detected."},
    {57670, "Test Mode"},
    {57671, "Continuous self-test mode"},
    {57672, "Calibrating"},
    {57673, "Adjusting"},
    {57674, "Undefined"},
    {57675, "No original in scanner"},
    {57676, "Not ready. Original ejected"},
    {57677, "Not ready. Original inserted"},
    {57678, "Not ready. Original position unknown"},
    {57679, "Not ready. Paper jam"},
    {57680, "Busy. Loading original"},
    {57681, "Busy. Moving original"},
    {57682, "Busy. Positioning original"},
    {57683, "Busy. Ejecting original"},
    {57684, "Busy. Scanning original"},
    {57685, "Busy. Basic calibrating"},
    {57686, "Ready. Original has been loaded"},
    {57687, "Ready. Original has been moved since load"},
    {57688, "Undefined"},
    {57689, "Aperture Card detected"},
    {57691, "Sleep mode"},
    {57692, "The On time must be before the Off time.\nPlease make a new selection."},
    {57693, "Unable to write the time to the scanner. Please remove any loaded media from the scanner."},
    {57694, "Unable to read the time from the scanner. Please remove any loaded media from the scanner."},
    {57697,
     "The current timer values stored in the scanner are invalid.\nPlease select new values and press the Apply "
     "button."},
    {57698, "You have made changes to the current scanner. \nDo you want to apply these changes before changing to the new scanner?"},
    {57702, "No scanner found.\nClick refresh button or wait for automatic refresh."},
    {57703, "Cannot get status on this scanner."},
    {57705, "Please wait. The scanner list is being updated."},
    {57707, "Export Service Package..."},
    {57718, "&About %s"},
    {57728, "Exit"},
    {57730, "Service..."},
    {57731,
     "Unable to read the timer settings in the scanner. Please remove any loaded media from the scanner, and "
     "switch back and forth between this tab and another tab."},
    {57732, "Help\tF1"},
    {57733, "Release Note..."},
    {57790, "Not ready. Scanner lid is open"},
    {57791, "Firmware Update"},
};

std::mutex g_catalogueLock;
std::shared_ptr<const langcatalogue::Catalogue> g_catalogue;

std::once_flag g_tableBuilt;

// GetNextResultCode's position: one per process, as its callers expect, but
// kept here (not in the store's shared walk) and under a lock.
std::mutex g_enumLock;
std::size_t g_enumPosition = 0;

// The built-in strings are kept as std::string for the lookup's answer.
const std::vector<std::pair<int, std::string>>& OwnStrings() {
    static const std::vector<std::pair<int, std::string>> strings = [] {
        std::vector<std::pair<int, std::string>> s;
        for (const AppStringEntry& e : kStrings)
            s.emplace_back(e.id, e.english);
        return s;
    }();
    return strings;
}

QlnResult CodeOf(const AppMessage& m) { return MakeQlnResult(kAppModule, m.number, m.category); }

}  // namespace

std::span<const AppMessage> AppMessageTable() { return kMessages; }
std::span<const AppStringEntry> AppStringTable() { return kStrings; }

CQlnWinErrors& AppErrorStore() {
    static CQlnWinErrors store;
    return store;
}

void SetAppLanguageCatalogue(std::shared_ptr<const langcatalogue::Catalogue> catalogue) {
    std::lock_guard<std::mutex> lock(g_catalogueLock);
    g_catalogue = std::move(catalogue);
}

const std::string* FindAppString(int id) {
    std::shared_ptr<const langcatalogue::Catalogue> catalogue;
    {
        std::lock_guard<std::mutex> lock(g_catalogueLock);
        catalogue = g_catalogue;
    }
    // The catalogue lives as long as the program keeps it installed; a text
    // of it is handed out only while that holds, so the program replaces the
    // catalogue only before its texts are used (start-up).
    if (catalogue)
        if (const std::string* text = catalogue->Find(id))
            return text;
    for (const auto& [sid, text] : OwnStrings())
        if (sid == id)
            return &text;
    return nullptr;
}

std::string AppString(int id) {
    const std::string* text = FindAppString(id);
    return text ? *text : std::string();
}

void RegisterAppMessages(std::span<const AppMessage> table, int module, CQlnWinErrors& store,
                         const StringLookup& lookup) {
    for (const AppMessage& m : table)
        store.AddErrorEntry(module, QlnErrorEntry{static_cast<int16_t>(m.number), static_cast<uint8_t>(m.category),
                                                  "", m.text});
    std::vector<const AppMessage*> translated;
    for (const AppMessage& m : table)
        if (m.resourceId != kNoResource)
            translated.push_back(&m);
    std::sort(translated.begin(), translated.end(),
              [](const AppMessage* a, const AppMessage* b) { return a->number < b->number; });
    if (!lookup)
        return;
    for (const AppMessage* m : translated) {
        if (const std::string* text = lookup(m->resourceId))
            store.SetErrorText(0x80000000u | (static_cast<uint32_t>(module) << 16) | m->number,
                               errors::Utf8ToUtf16(*text));
    }
}

void InitResultCodeTable() {
    std::call_once(g_tableBuilt,
                   [] { RegisterAppMessages(kMessages, kAppModule, AppErrorStore(), &FindAppString); });
}

QlnResult MakeResultCode(uint32_t number) {
    InitResultCodeTable();
    for (const AppMessage& m : kMessages)
        if (m.number == number)
            return CodeOf(m);
    // An unknown number would give 0, which every caller reads as success.
    return kInternalErrorCode;
}

QlnResult GetNextResultCode(std::u16string& text, bool first, bool translated) {
    InitResultCodeTable();
    std::lock_guard<std::mutex> lock(g_enumLock);
    if (first)
        g_enumPosition = 0;
    // The store's walk is shared by every store of the process: walk from
    // the start to our own position each time.
    const CQlnWinErrors& store = AppErrorStore();
    std::u16string entry;
    QlnResult code = store.GetNextError(entry, true, translated);
    for (std::size_t i = 0; i < g_enumPosition && code != 0; ++i)
        code = store.GetNextError(entry, false, translated);
    if (code == 0)
        return 0;
    ++g_enumPosition;
    text = std::move(entry);
    return code;
}

}  // namespace qln::spanlar
