/*
 * Keeps the core's numbered messages and English strings, and turns message numbers into result
 * codes and texts. InitResultCodeTable fills the process-wide store once, first with the built-in
 * texts and then with what FindAppString returns for their resource ids; MakeResultCode and
 * GetNextResultCode call it before they do their work. FindAppString asks the installed language
 * catalogue first and falls back to the English table. A catalogue must therefore be installed
 * before the first result code is made, or the store keeps the English texts. The catalogue
 * pointer and the enumeration position are shared between threads, each under a lock of its own.
 */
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
    {24, 0, kNoResource,
     "The service package was made without a finished raw dump: the raw dump program still ran after 120 s."},
};

// The program's own string table: the English text under every id the
// messages name (and the other texts of the core).
constexpr AppStringEntry kStrings[] = {
    {1, "%s (build %s)"},
    {2, "Browse for designated folder"},
    {4, "Scanner:"},
    {5, "Recovering after PC standby"},
    {6, "No scanners found"},
    {7, "This operating system is not supported"},
    {8, "ASPI must be installed for %s to work on NT"},
    {9, "The driver for the scanner can not be found. Please reinstall the software to correct the issue."},
    {10, "%1!d! GB  (%2!d! GB available)"},
    {11, "%b %d %Y %H:%M"},
    {12, "%b %d %Y %I:%M %p"},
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
    {23, "Reserve One-Touch"},
    {24, "Release One-Touch"},
    {25, "The One-Touch buttons are not reserved."},
    {26, "The One-Touch buttons are reserved by this PC."},
    {47, "The 'Lamp light on' counter is not automatically reset when the lamp is replaced prematurely.\nDo you want to reset the 'Lamp Light on' counter now?"},
    {27, "The passwords typed do not match. Type the new password in both fields."},
    {37, "Scanner Installation Wizard"},
    {49, "Refreshing scanner list"},
    {52, "The IP address of the scanner %1 was changed to %2.\nPlease note this, if you use the IP address to select the "
         "scanner."},
    {53, "Scanner is renamed from %1 to %2"},
    {54, "Scanner setup changed"},
    {55, "Suspended"},
    {57, "Refresh the scanner list"},
    {64, "Identification"},
    {65, "Serial Number"},
    {66, "Service ID"},
    {68, "IP address"},
    {69, "MAC address"},
    {70, "Version %s %s"},
    {71, "ICC profile"},
    {72, "The One-Touch buttons on the scanner are reserved by %1 since %2 "},
    {76, "tovarine Server"},
    {80, "Features"},
    {81, "Scan width"},
    {82, "Color speed"},
    {83, "Mono speed"},
    {84, "Resolution"},
    {86, "USB interface"},
    {87, "Storage"},
    {88, "%d ips"},
    {89, "Yes"},
    {91, "%d dpi"},
    {95, "%4.2f ips"},
    {96, "Time"},
    {97, "Uptime"},
    {98, "Last adjustment"},
    {99, "Last calibration"},
    {100, "Scanner time"},
    {109, "(SS:  %d MB/sec)"},
    {111, "(HS:  %d MB/sec)"},
    {112, "Firmware"},
    {113, "Release"},
    {114, "Timestamp"},
    {115, "Downloaded"},
    {116, "%4.1f ips"},
    {128, "Log"},
    {129, "Number of scans"},
    {130, "Length scanned"},
    {131, "Roller movement"},
    {132, "View error Log"},
    {133, "Light on timer"},
    {134, "Reset..."},
    {136, "Cartridge movement"},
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
    {2031, "This computer is set up as a factory station.\nDo you want to add a network scanner anyway?"},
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
    {57696, "Couldn't get the current timer settings from the scanner.\nThis is usually because the scanner is initializing.\nTry to change back and forth between two tabs in this dialog.\nEvery switch to the timer settings page will cause the settings to be re-read ."},
    {57697,
     "The current timer values stored in the scanner are invalid.\nPlease select new values and press the Apply "
     "button."},
    {57698, "You have made changes to the current scanner. \nDo you want to apply these changes before changing to the new scanner?"},
    {57699, "The scanner does not support software controlled powering up/down."},
    {57700, "Couldn't update the scanner's timer settings "},
    {57701, "(comparison of written and read-back data failed)"},
    {57702, "No scanner found.\nClick refresh button or wait for automatic refresh."},
    {57703, "Cannot get status on this scanner."},
    {57705, "Please wait. The scanner list is being updated."},
    {57707, "Export Service Package..."},
    {57714, "(read-back operation failed)"},
    {57715, "Scanner timer write operation failed."},
    {57711, "<None>"},
    {57713, "Not yet adjusted"},
    {57718, "&About %s"},
    {57723, "%u cm"},
    {57724, "%u Inch"},
    {57725, "%u hours"},
    {57716, "Launch &%s ..."},
    {57717, "&Restore %s ..."},
    {57719, "Error starting "},
    {57721, "%s Version %s"},
    {57728, "Exit"},
    {57730, "Service..."},
    {57731,
     "Unable to read the timer settings in the scanner. Please remove any loaded media from the scanner, and "
     "switch back and forth between this tab and another tab."},
    {57732, "Help\tF1"},
    {57733, "Release Note..."},
    {57736, "Minute"},
    {57737, "Minutes"},
    {57738, "Day"},
    {57739, "Days"},
    {57740, "Hour"},
    {57741, "Hours"},
    {57742, "Second"},
    {57743, "Seconds"},
    {57769, "The scanner %1!s! is currently selected as the shared scanner. Press Cancel to keep this setting or OK to select %2!s! as the shared scanner."},
    {57790, "Not ready. Scanner lid is open"},
    {57791, "Firmware Update"},
    {61715, "Please enter an integer between %1 and %2."},
    {61716, "The scanner's clock differs from the clock of this PC by more than a minute.\nDo you want to set the scanner's clock to the PC's date and time?"},
    {61717, "Scanner clock discrepancy"},
    // The Status page and the One-Touch reservation status.
    {63, "Adjust the camera aligment or perform a full calibration"},
    {2015, "Max scanner connections reached."},
    {2023, "The scanner is not supported by %s. Please update the software."},
    {57704, "There is no answer from the scanner.\nEither it's turned off or busy."},
    {57709, "Scanner is busy or turned off."},
    {57710, "Scanner is unsupported."},
    {57712, " seconds left..."},
    {57722, "The scanner is not calibrated."},
    {57735, "No scanners found. Please connect and install a scanner."},
    {57746, "The Scanner Lamp-Unit needs to be replaced."},
    {57747, "The scanner's air filters needs replacement. "},
    {57750, "Scanner Messages:"},
    {57752, "Maintenance Messages:"},
    {57762, "No messages."},
    {57763, "No maintenance required."},
    // The add-scanner wizard's pages and its advanced dialog.
    {35, "Scanner selection"},
    {36, "Connect your scanner to your computer."},
    {40, "Network scanner at"},
    {41, "Local"},
    {42, "Please enter a valid IP address."},
    {43, "Please enter Host name"},
    {48, "Local attached scanners and scanners already installed cannot be selected."},
    {50, "Please click Next."},
    {51, "A USB connected scanner installed successfully."},
    {75, "The connection to the scanner '%1' is very slow and unreliable.\nScanning may fail to complete."},
    {2005, "The scanner '%1' has an Energy Star function and enters sleep mode after being idle for %2 minutes."},
    {2006, "The scanner '%1' has an Energy Saver function and enters sleep mode after being idle for %2 minutes."},
    {2007, "Verify scanner sleep settings"},
    {2009, "Sorry, the scanner installation wizard is unable to continue.\nConnection to scanner '%1' failed."},
    {2011, "Connect your scanner to your PC with a USB cable."},
    {2014, "The scanner:\n%1\nhas been installed."},
    {2018, "The selected network scanner (%1) is not supported by this version of %2."},
    {57726, "Service access to scanner only.\nContinue anyway?"},
    {57774, "<Host name here>"},
};

// Protects the pointer, not the texts behind it. It is held just long enough to copy or replace
// the pointer, so a search in the catalogue does not block other threads.
std::mutex g_catalogueLock;
// Null until the program installs a catalogue; lookups then answer from the English table.
std::shared_ptr<const langcatalogue::Catalogue> g_catalogue;

// Never reset, so the store is filled once per process. A catalogue installed afterwards changes
// what FindAppString answers but not the message texts already in the store.
std::once_flag g_tableBuilt;

// GetNextResultCode's position: one per process, as its callers expect, but
// kept here (not in the store's shared walk) and under a lock.
std::mutex g_enumLock;
// The number of entries handed out since the last restart, which is also the index of the next
// one: after three successful calls it is 3 and the fourth entry follows.
std::size_t g_enumPosition = 0;

// The built-in strings are kept as std::string for the lookup's answer.
const std::vector<std::pair<int, std::string>>& OwnStrings() {
    // Built on first use, which the language makes safe when several threads arrive together. The
    // vector is not changed afterwards, so pointers to its strings stay valid until the program
    // ends; FindAppString relies on this when it returns an address.
    static const std::vector<std::pair<int, std::string>> strings = [] {
        std::vector<std::pair<int, std::string>> s;
        // The order of kStrings is kept, and it is not sorted (47 stands before 27, and 63 comes
        // after 61717), so a lookup has to go through the entries one by one and cannot use a
        // binary search.
        for (const AppStringEntry& e : kStrings)
            s.emplace_back(e.id, e.english);
        return s;
    }();
    return strings;
}

// The category is part of the code, so it is taken from the table row and not from the caller; two
// messages with the same text, such as 5 and 7, still give different codes by their numbers.
QlnResult CodeOf(const AppMessage& m) { return MakeQlnResult(kAppModule, m.number, m.category); }

}  // namespace

// Both functions return views of constant arrays with static lifetime: nothing is copied, and the
// spans may be kept for as long as the process runs.
std::span<const AppMessage> AppMessageTable() { return kMessages; }
std::span<const AppStringEntry> AppStringTable() { return kStrings; }

// Created on the first call, so it can also be used while other static objects are being set up.
// Getting the store does not fill it: the core's messages are in it only after InitResultCodeTable
// has run.
CQlnWinErrors& AppErrorStore() {
    static CQlnWinErrors store;
    return store;
}

// Null is accepted and brings the English table back. The assignment gives up this module's share
// of the previous catalogue, which is destroyed here if nobody else holds it, and text pointers
// into it then become invalid.
void SetAppLanguageCatalogue(std::shared_ptr<const langcatalogue::Catalogue> catalogue) {
    std::lock_guard<std::mutex> lock(g_catalogueLock);
    g_catalogue = std::move(catalogue);
}

// Returns the address of the stored text, not a copy, and null when neither the catalogue nor the
// English table has the id. A catalogue that lacks a single id costs only that text its
// translation: for id 89 the answer is then "Yes" from the table.
const std::string* FindAppString(int id) {
    std::shared_ptr<const langcatalogue::Catalogue> catalogue;
    {
        std::lock_guard<std::mutex> lock(g_catalogueLock);
        // The copied pointer keeps the catalogue alive during the search below, even if another
        // thread installs a new one in between. It does not extend the life of the returned text
        // beyond this call.
        catalogue = g_catalogue;
    }
    // The catalogue lives as long as the program keeps it installed; a text
    // of it is handed out only while that holds, so the program replaces the
    // catalogue only before its texts are used (start-up).
    if (catalogue)
        if (const std::string* text = catalogue->Find(id))
            return text;
    // The loop variables are references, so &text is the address of the string inside the static
    // vector and not of a temporary. Should an id be listed twice, the first entry wins.
    for (const auto& [sid, text] : OwnStrings())
        if (sid == id)
            return &text;
    return nullptr;
}

// Gives the caller a copy of its own, which a later change of catalogue cannot invalidate. An
// unknown id gives an empty string, so a caller that must tell a missing text from an empty one
// has to use FindAppString.
std::string AppString(int id) {
    const std::string* text = FindAppString(id);
    return text ? *text : std::string();
}

// Works in two passes: all messages first get their built-in text, then those with a resource id
// get the looked-up one. A failed or absent lookup thus never leaves a message without text.
// Table, module, store and lookup are all passed in, so the function touches no state of this
// module by itself.
void RegisterAppMessages(std::span<const AppMessage> table, int module, CQlnWinErrors& store,
                         const StringLookup& lookup) {
    // The number is narrowed to 16 signed bits and the category to 8 unsigned bits, so a table's
    // numbers must stay at or below 32767 and its categories at or below 255.
    for (const AppMessage& m : table)
        store.AddErrorEntry(module, QlnErrorEntry{static_cast<int16_t>(m.number), static_cast<uint8_t>(m.category),
                                                  "", m.text});
    // Holds pointers into the caller's table, which is enough because they are used only during
    // this call. Messages marked kNoResource are left out and keep their built-in English in every
    // language.
    std::vector<const AppMessage*> translated;
    for (const AppMessage& m : table)
        if (m.resourceId != kNoResource)
            translated.push_back(&m);
    // Texts are set in ascending order of number, whatever the order of the table passed in. The
    // sort is not stable, so for a number listed twice it is undefined which text is set last.
    std::sort(translated.begin(), translated.end(),
              [](const AppMessage* a, const AppMessage* b) { return a->number < b->number; });
    // Calling an empty std::function would throw; without a lookup the built-in texts simply
    // remain.
    if (!lookup)
        return;
    for (const AppMessage* m : translated) {
        // The key has the top bit set, the module from bit 16 up and the number in the low 16
        // bits, without the category: module 5 and number 22 would give 0x80050016. For the core's
        // own table the lookup falls back to kStrings, so message 22, registered with typographic
        // quotes, ends up with the plain apostrophes of string 2029 even when no catalogue is
        // installed.
        if (const std::string* text = lookup(m->resourceId))
            store.SetErrorText(0x80000000u | (static_cast<uint32_t>(module) << 16) | m->number,
                               errors::Utf8ToUtf16(*text));
    }
}

// Threads that arrive while the table is being built wait until it is complete, so none sees a
// half-filled store. If building throws, the flag stays unset and the next call tries again. The
// build takes the catalogue lock inside FindAppString, so this must not be called with that lock
// held.
void InitResultCodeTable() {
    std::call_once(g_tableBuilt,
                   [] { RegisterAppMessages(kMessages, kAppModule, AppErrorStore(), &FindAppString); });
}

// The caller gives just the number, and the category comes from the table: 6 yields a code of
// category 2, 13 one of category 3. The numbers 0 and 18 are not in the table and yield
// kInternalErrorCode.
QlnResult MakeResultCode(uint32_t number) {
    InitResultCodeTable();
    for (const AppMessage& m : kMessages)
        if (m.number == number)
            return CodeOf(m);
    // An unknown number would give 0, which every caller reads as success.
    return kInternalErrorCode;
}

// Hands out one entry per call. Pass first as true to begin, then false until the result is 0; at
// the end `text` keeps what it had before the call.
QlnResult GetNextResultCode(std::u16string& text, bool first, bool translated) {
    InitResultCodeTable();
    // Held for the whole walk, because the position and the store's shared walk must move
    // together. Threads that enumerate at the same time share one position, so they divide the
    // entries between them instead of each seeing the full list.
    std::lock_guard<std::mutex> lock(g_enumLock);
    if (first)
        g_enumPosition = 0;
    // The store's walk is shared by every store of the process: walk from
    // the start to our own position each time.
    const CQlnWinErrors& store = AppErrorStore();
    std::u16string entry;
    // This call fetches the first entry and the loop steps on once for each entry already handed
    // out: at position 2 it makes two more calls and arrives at the third. Going through three
    // entries takes 1 + 2 + 3 calls and finding the end another 4, which is acceptable for a table
    // this small.
    QlnResult code = store.GetNextError(entry, true, translated);
    for (std::size_t i = 0; i < g_enumPosition && code != 0; ++i)
        code = store.GetNextError(entry, false, translated);
    // The position is not advanced at the end, so further calls without a restart keep returning 0
    // as long as the store gets no new entries.
    if (code == 0)
        return 0;
    ++g_enumPosition;
    // The walk fills a local string and passes it on only here, so texts of skipped entries never
    // reach the caller.
    text = std::move(entry);
    return code;
}

}  // namespace qln::spanlar
