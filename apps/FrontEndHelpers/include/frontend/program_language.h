// The language catalogue of a front-end program: "<name>.<code>.lng" (then
// the language alone, "<name>.<lang>.lng") in the "Language" folder beside
// the program, else in the package's data folder. Its texts are used only
// when its version equals the program's own file version; one of another
// version, or a file that is not a catalogue, is closed again and the
// built-in texts stay.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace langcatalogue {
class Catalogue;
}

namespace qln::frontend {

enum class CatalogueOutcome {
    None,           // no catalogue for the language (or a built-in language)
    NotACatalogue,  // a file is there but it is not a readable catalogue
    OtherVersion,   // a catalogue of another version
    InUse,          // its texts replace the built-in ones
};

struct ProgramCatalogue {
    std::filesystem::path path;  // the catalogue looked at; empty: none
    CatalogueOutcome outcome = CatalogueOutcome::None;
    std::string why;             // NotACatalogue: the reader's reason
    std::string version;         // OtherVersion: the catalogue's version
    std::shared_ptr<const langcatalogue::Catalogue> catalogue;  // InUse only
};

// Looks in programFolder/"Language" for the catalogue of languageCode.
ProgramCatalogue FindProgramCatalogue(const std::filesystem::path& programFolder, std::string_view name,
                                      std::string_view magic, const std::string& languageCode,
                                      const std::string& ownVersion);
// The folder whose "Language" folder holds the catalogues: the program's
// folder when it has one, else the package's data folder.
std::filesystem::path ProgramLanguageBase(const std::filesystem::path& programFolder);

}  // namespace qln::frontend
