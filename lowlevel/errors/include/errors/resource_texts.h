// The library's translated message texts: its language catalogue
// "QlnLowLevelRes.<code>.lng" in the installed scanning application's folder
// "Language", chosen by the user's language (LC_ALL, LC_MESSAGES, LANG). The
// catalogue is translator-editable text in the form of the shared reader
// (common/LanguageCatalogue); its numbers are the string ids of the
// translation pairs (library_error_texts.h).
//
// CResourceModule is the process's record of that catalogue: its version is
// compared with the library's own; only a catalogue of the same version is
// used, and its texts reach the error texts through SetMessageStringLoader.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LanguageCatalogue/Catalogue.h"

namespace qln::lowlevel {

inline constexpr char kResourceCatalogueName[] = "QlnLowLevelRes";
inline constexpr std::string_view kResourceCatalogueMagic = "QLNLOWLEVELRES-CATALOGUE";
// The library's own file version; a catalogue must carry the same.
inline constexpr char kQlnLowLevelFileVersion[] = "1.0.0.0";
inline constexpr char kResourceVersionWarning[] =
    "QlnLowLevelRes.dll does not correspond to this version of QlnLowLevel.dll!";
// The language of the built-in texts.
inline constexpr char kBuiltInLanguage[] = "en-US";

// The language code of a locale value: "de_DE.UTF-8@euro" -> "de-DE", "fr" ->
// "fr"; empty for "C", "POSIX", an empty or a malformed value.
std::string LanguageCodeOfLocale(std::string_view value);
// The user's language code from the environment (LC_ALL, then LC_MESSAGES,
// then LANG: the first that is set and not empty); empty when none is.
std::string UserLanguageCode();
// True for a language the built-in texts already are (English) or none.
bool IsBuiltInLanguage(const std::string& code);

// Candidate catalogue paths in a language folder: the full code, then the
// language alone ("QlnLowLevelRes.de-DE.lng", "QlnLowLevelRes.de.lng").
std::vector<std::string> ResourceCataloguePaths(const std::string& languageFolder, const std::string& code);

class CResourceModule {
public:
    // Compares the catalogue's version with the own one, once: a missing own
    // version or an unreadable catalogue leaves the built-in texts in force and
    // answers false (the caller warns); a catalogue without a version or of
    // another version is set aside (true); the same version puts it in use
    // (true). A repeated call answers as the first did.
    bool Check(const std::string& ownVersion, const std::string& cataloguePath);

    bool Checked() const { return m_checked; }
    bool VersionCompared() const { return m_versionCompared; }
    bool InUse() const { return m_catalogue != nullptr; }
    const std::string& OwnVersion() const { return m_ownVersion; }
    const std::string& ResourceVersion() const { return m_resourceVersion; }
    // The catalogue in use; null when the built-in texts serve.
    std::shared_ptr<const langcatalogue::Catalogue> Catalogue() const { return m_catalogue; }

private:
    bool m_checked = false;
    bool m_versionCompared = false;
    std::string m_ownVersion;
    std::string m_resourceVersion;
    std::shared_ptr<const langcatalogue::Catalogue> m_catalogue;
};

// The language of a catalogue file as its header names it; kBuiltInLanguage
// when the file cannot be read or names none.
std::string ReadResourceLanguage(const std::string& cataloguePath);

struct ResourceTextsSetup {
    std::string languageFolder;  // empty: no scanning application registered
    std::string languageCode;    // the user's language
    std::string ownVersion = kQlnLowLevelFileVersion;
    // Shows the version warning (once per process).
    std::function<void(const std::string& text)> warn;
};

struct ResourceTextsOutcome {
    std::string cataloguePath;  // the catalogue checked (empty: none wanted)
    std::string language;       // what the start-up traces as the selected language
    bool warned = false;
    bool inUse = false;
};

// The start-up step: for a language other than the built-in one, checks the
// catalogue (warning when it returns false), hands its texts to the error
// texts when it is in use, and reads its language. `module` keeps the result.
ResourceTextsOutcome PrepareResourceTexts(const ResourceTextsSetup& setup, CResourceModule& module);

}  // namespace qln::lowlevel
