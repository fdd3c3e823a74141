/*
 * Supplies the program's texts by id, from a translated catalogue when one is installed and
 * otherwise from the built-in English table. LoadProgramLanguage looks for a catalogue and
 * installs it if it is usable; CalibrateText consults it on each call, so a change of language
 * affects the next lookup. The catalogue pointer is shared state guarded by a mutex.
 */
#include "calibrate/CalibrateTexts.h"

#include <memory>
#include <mutex>

#include "LanguageCatalogue/Catalogue.h"
#include "frontend/program_language.h"

namespace qln::calibrate {

namespace {
std::mutex g_mutex;
std::shared_ptr<const langcatalogue::Catalogue> g_catalogue;

// Returns a counted copy, so the lock is held just for the copy and a reader keeps its catalogue
// alive even if another thread replaces it meanwhile.
std::shared_ptr<const langcatalogue::Catalogue> Installed() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_catalogue;
}

void Install(std::shared_ptr<const langcatalogue::Catalogue> cat) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_catalogue = std::move(cat);
}

// Ids without an English text of their own are reserved in the string
// table; the translators' template lists only the ones below.
constexpr ProgramTextEntry kTexts[] = {
    {10800, "Online retrieval of the IT8 reference file was unsuccessful."},
    {10801, "Invalid file selected."},
    {10802, "Unable to copy file to destination folder."},
    {10803, "Generic IT8 reference file does not exist."},
    {10804, "Calibration successful."},
    {10806, "&Cancel"},
    {10808, "Before starting calibration, please make sure the glass plate is clean.\n\nInsert the Calibration Sheet "
            "in the scanner and choose a calibration procedure as depicted below."},
    {10809, "Calibrating scanner."},
    {10810, "%i Minutes Remaining "},
    {10811, "1 Minute Remaining"},
    {10812, "Full Calibration"},
    {10813, "Camera Alignment"},
    {10814, "Please insert the Calibration Sheet in the scanner."},
    {10816, "Help"},
    {10818, "An error occured during initialization.\nPlease reinstall the %1 software to correct the issue."},
    {10833, "User cancel requested. Please wait for the application to finish."},
    {10834, "Please wait. Scanner is warming up, %d seconds left."},
    {10835, "&Close"},
    {10839, "Please wait..."},
    {10847, "Erase Parameter Blocks..."},
    {10848, "Are you sure you want to erase the parameter blocks?\nAll calibration data and settings in the scanner "
            "will be lost and you will need to perform a new calibration."},
    {10849, "No valid it8 reference file found."},
};
}  // namespace

std::span<const ProgramTextEntry> ProgramTexts() { return kTexts; }

// The order is catalogue, English table, empty string. An id lacking in the catalogue therefore
// shows in English, while 10805, which has no English entry, comes back empty unless the catalogue
// has it. The text is copied out before the catalogue reference is dropped.
std::string CalibrateText(int id) {
    if (auto cat = Installed())
        if (const std::string* text = cat->Find(id))
            return *text;
    for (const ProgramTextEntry& e : kTexts)
        if (e.id == id)
            return e.english;
    return {};
}

void ResetProgramLanguage() { Install(nullptr); }

// Installs a catalogue only for the InUse outcome. With the others, whatever was installed earlier
// stays in force; ResetProgramLanguage is the way back to English.
ProgramLanguage LoadProgramLanguage(const std::filesystem::path& programFolder, const std::string& languageCode,
                                    const std::string& ownVersion) {
    ProgramLanguage out;
    frontend::ProgramCatalogue found = frontend::FindProgramCatalogue(
        programFolder, kLanguageCatalogueName, kLanguageCatalogueMagic, languageCode, ownVersion);
    out.cataloguePath = found.path.string();
    switch (found.outcome) {
    case frontend::CatalogueOutcome::OtherVersion:
        // A catalogue of another version is not installed; the caller gets the message text and
        // decides how to show it.
        out.mismatchMessage = out.cataloguePath + " does not correspond to this version of SpanlarCalibrate.exe!";
        break;
    case frontend::CatalogueOutcome::InUse:
        Install(std::move(found.catalogue));
        out.inUse = true;
        break;
    default:
        break;
    }
    return out;
}

}  // namespace qln::calibrate
