// The calibration program's texts in the user's language.
//
// A translator-editable catalogue "SpanlarCalibrateRes.<code>.lng" in the
// "Language" folder beside the program replaces the English texts of
// CalibrateText when its version equals the program's own file version; a
// catalogue of another version is not used and gives the message shown at
// start-up.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "qln_version.h"

namespace qln::calibrate {

inline constexpr char kProgramFileVersion[] = QLN_FILE_VERSION;
inline constexpr char kLanguageCatalogueName[] = "SpanlarCalibrateRes";
inline constexpr char kLanguageCatalogueMagic[] = "SPANLARCALIBRATERES-CATALOGUE";

// The ids the dialogs use.
enum CalibrateTextId : int {
    kTextOnlineRetrievalFailed = 10800,
    kTextInvalidFileSelected = 10801,
    kTextUnableToCopy = 10802,
    kTextGenericMissing = 10803,
    kTextEraseTitle = 10847,
    kTextEraseQuestion = 10848,
    kTextNoValidIt8File = 10849,
};

struct ProgramLanguage {
    std::string cataloguePath;    // the catalogue looked at; empty: none
    bool inUse = false;           // its texts replace the English ones
    std::string mismatchMessage;  // not empty: show it (catalogue of another version)
};

// Looks for the catalogue of `languageCode` (then of its language alone) in
// programFolder/"Language" and installs it when its version is ownVersion.
ProgramLanguage LoadProgramLanguage(const std::filesystem::path& programFolder, const std::string& languageCode,
                                    const std::string& ownVersion = kProgramFileVersion);
// Back to the built-in English texts.
void ResetProgramLanguage();

// Every text of the program by id with its English text: the one table that
// CalibrateText reads and that "lang/SpanlarCalibrateRes.template.lng" lists.
struct ProgramTextEntry {
    int id;
    const char* english;
};
std::span<const ProgramTextEntry> ProgramTexts();

// The text of `id`: the catalogue's when one is in use and has it, else the
// English one; empty for an unknown id.
std::string CalibrateText(int id);

}  // namespace qln::calibrate
