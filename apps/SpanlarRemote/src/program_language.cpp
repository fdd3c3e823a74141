#include "remote/program_language.h"

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "LanguageCatalogue/Catalogue.h"
#include "errors/resource_texts.h"
#include "remote/server_app.h"

namespace qln::remote {

namespace {
std::mutex g_mutex;
std::shared_ptr<const langcatalogue::Catalogue> g_catalogue;

std::shared_ptr<const langcatalogue::Catalogue> Installed() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_catalogue;
}

void Install(std::shared_ptr<const langcatalogue::Catalogue> cat) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_catalogue = std::move(cat);
}
}  // namespace

// Translated text of ProgramText, when a catalogue is in use.
std::optional<std::string> TranslatedProgramText(int id) {
    if (auto cat = Installed())
        if (const std::string* text = cat->Find(id))
            return *text;
    return std::nullopt;
}

std::string UserLanguage() { return lowlevel::UserLanguageCode(); }

void ResetProgramLanguage() { Install(nullptr); }

ProgramLanguage LoadProgramLanguage(const std::filesystem::path& programFolder, const std::string& languageCode,
                                    const std::string& ownVersion) {
    ProgramLanguage out;
    if (lowlevel::IsBuiltInLanguage(languageCode))
        return out;
    const std::filesystem::path folder = programFolder / "Language";
    std::vector<std::string> candidates{languageCode};
    if (const size_t dash = languageCode.find('-'); dash != std::string::npos)
        candidates.push_back(languageCode.substr(0, dash));
    for (const std::string& code : candidates) {
        const std::filesystem::path path = folder / (std::string(kLanguageCatalogueName) + "." + code + ".lng");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        out.cataloguePath = path.string();
        std::string why;
        std::optional<langcatalogue::Catalogue> cat =
            langcatalogue::Catalogue::Load(out.cataloguePath, kLanguageCatalogueMagic, &why);
        if (!cat)
            return out;  // not a catalogue: the English texts stay, nothing is shown
        if (cat->version().empty() || cat->version() != ownVersion) {
            out.mismatchMessage = FormatText("%s %s", {out.cataloguePath, ProgramText(102)});
            return out;
        }
        Install(std::make_shared<const langcatalogue::Catalogue>(std::move(*cat)));
        out.inUse = true;
        return out;
    }
    return out;
}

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

AboutTexts MakeAboutTexts(const std::string& remoteScanServerName, const std::string& productVersion,
                          const std::string& fileVersion) {
    const std::string name = remoteScanServerName.empty() ? ProgramText(57344) : remoteScanServerName;
    AboutTexts t;
    t.title = FormatText(ProgramText(129), {name});
    t.productLine = FormatText(ProgramText(131), {name, productVersion});
    t.fileVersion = fileVersion;
    return t;
}

}  // namespace qln::remote
