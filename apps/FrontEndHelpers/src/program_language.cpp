/*
 * Finds the text catalogue of a language and accepts it only when its version equals the caller's.
 * FindProgramCatalogue goes from the full language code to the language alone, and the first file
 * that exists settles the outcome. ProgramLanguageBase picks the folder to pass to it as
 * programFolder.
 */
#include "frontend/program_language.h"

#include <optional>
#include <system_error>
#include <vector>

#include "LanguageCatalogue/Catalogue.h"
#include "errors/resource_texts.h"
#include "platform/folders.h"

namespace qln::frontend {

ProgramCatalogue FindProgramCatalogue(const std::filesystem::path& programFolder, std::string_view name,
                                      std::string_view magic, const std::string& languageCode,
                                      const std::string& ownVersion) {
    ProgramCatalogue out;
    if (lowlevel::IsBuiltInLanguage(languageCode))
        return out;
    const std::filesystem::path folder = programFolder / "Language";
    // "pt-BR" gives the candidates "pt-BR" and "pt"; "de" has no dash and stays the only one.
    std::vector<std::string> candidates{languageCode};
    if (const size_t dash = languageCode.find('-'); dash != std::string::npos)
        candidates.push_back(languageCode.substr(0, dash));
    for (const std::string& code : candidates) {
        const std::filesystem::path path = folder / (std::string(name) + "." + code + ".lng");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        // From here on each path returns: an unreadable or differently versioned "pt-BR" file is
        // reported as such, and "pt" is not tried after it.
        out.path = path;
        std::optional<langcatalogue::Catalogue> cat = langcatalogue::Catalogue::Load(path.string(), magic, &out.why);
        if (!cat) {
            out.outcome = CatalogueOutcome::NotACatalogue;
            return out;
        }
        // The separate test for an empty version matters when ownVersion is empty too: the
        // comparison alone would accept the catalogue.
        if (cat->version().empty() || cat->version() != ownVersion) {
            // Dropped here: nothing of another version stays in memory.
            out.outcome = CatalogueOutcome::OtherVersion;
            out.version = cat->version();
            return out;
        }
        out.catalogue = std::make_shared<const langcatalogue::Catalogue>(std::move(*cat));
        out.outcome = CatalogueOutcome::InUse;
        return out;
    }
    return out;
}

std::filesystem::path ProgramLanguageBase(const std::filesystem::path& programFolder) {
    if (std::error_code ec; std::filesystem::is_directory(programFolder / "Language", ec))
        return programFolder;
    return plat::SystemDataFolder();
}

}  // namespace qln::frontend
