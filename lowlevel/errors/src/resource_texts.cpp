/*
 * Chooses and installs the translated message texts for the user's language. A locale value is
 * reduced to a code such as "de-AT", the code gives candidate catalogue paths, and CResourceModule
 * loads one and keeps it only if its version equals the library's own. PrepareResourceTexts runs
 * these steps and registers a loader that serves messages from the kept catalogue. Built-in
 * languages skip all of this.
 */
#include "errors/resource_texts.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "errors/TextConvert.h"
#include "errors/library_error_texts.h"

namespace qln::lowlevel {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
    // does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool AllAlpha(std::string_view s) {
    // An empty string passes, which lets a locale without a territory through. The cast is needed
    // because isalpha is undefined for negative char values.
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

std::string LanguageCodeOfLocale(std::string_view value) {
    // language[_territory][.codeset][@modifier]
    const size_t cut = value.find_first_of(".@");
    if (cut != std::string_view::npos)
        value = value.substr(0, cut);
    // These values name no language; the empty result is treated as built in by IsBuiltInLanguage.
    if (value.empty() || value == "C" || value == "POSIX")
        return {};
    std::string_view language = value;
    std::string_view territory;
    if (const size_t sep = value.find_first_of("_-"); sep != std::string_view::npos) {
        language = value.substr(0, sep);
        territory = value.substr(sep + 1);
    }
    if (language.size() < 2 || language.size() > 3 || !AllAlpha(language) || territory.size() > 3 ||
        !AllAlpha(territory))
        return {};
    // The result has one fixed form, because it becomes part of a file name: "DE_at.UTF-8" and
    // "de-AT@euro" both give "de-AT", and "de" stays "de".
    std::string code;
    for (char c : language)
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!territory.empty()) {
        code += '-';
        for (char c : territory)
            code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code;
}

std::string UserLanguageCode() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides, even if it yields no language:
        // LC_ALL=C with LANG=de_DE gives an empty code, not "de-DE".
        if (value && *value)
            return LanguageCodeOfLocale(value);
    }
    return {};
}

bool IsBuiltInLanguage(const std::string& code) {
    // rfind at position 0 is a prefix test, so "en-GB" matches but "eng" does not.
    return code.empty() || code == "en" || code.rfind("en-", 0) == 0;
}

std::vector<std::string> ResourceCataloguePaths(const std::string& languageFolder, const std::string& code) {
    std::vector<std::string> out;
    if (languageFolder.empty() || code.empty())
        return out;
    const std::filesystem::path folder(languageFolder);
    // Most specific name first: "de-AT" gives the ".de-AT.lng" file and then ".de.lng", while "de"
    // gives one path.
    out.push_back((folder / (std::string(kResourceCatalogueName) + "." + code + ".lng")).string());
    if (const size_t dash = code.find('-'); dash != std::string::npos)
        out.push_back((folder / (std::string(kResourceCatalogueName) + "." + code.substr(0, dash) + ".lng")).string());
    return out;
}

bool CResourceModule::Check(const std::string& ownVersion, const std::string& cataloguePath) {
    // The check runs once per module. Later calls return the first outcome and ignore their
    // arguments.
    if (m_checked)
        return m_versionCompared;
    m_checked = true;
    m_ownVersion = ownVersion;
    if (m_ownVersion.empty())
        return false;
    std::string why;
    std::optional<langcatalogue::Catalogue> cat =
        cataloguePath.empty() ? std::nullopt : langcatalogue::Catalogue::Load(cataloguePath, kResourceCatalogueMagic, &why);
    if (!cat)
        return false;
    m_resourceVersion = cat->version();
    // From here the result is true, whether or not the versions match; m_catalogue is what tells
    // that they do.
    m_versionCompared = true;
    if (!m_resourceVersion.empty() && m_resourceVersion == m_ownVersion)
        m_catalogue = std::make_shared<const langcatalogue::Catalogue>(std::move(*cat));
    return true;
}

std::string ReadResourceLanguage(const std::string& cataloguePath) {
    std::string why;
    auto cat = cataloguePath.empty()
                   ? std::nullopt
                   : langcatalogue::Catalogue::Load(cataloguePath, kResourceCatalogueMagic, &why);
    if (!cat || cat->language().empty())
        return kBuiltInLanguage;
    return cat->language();
}

ResourceTextsOutcome PrepareResourceTexts(const ResourceTextsSetup& setup, CResourceModule& module) {
    ResourceTextsOutcome out;
    if (IsBuiltInLanguage(setup.languageCode)) {
        out.language = kBuiltInLanguage;
        return out;
    }
    const std::vector<std::string> candidates = ResourceCataloguePaths(setup.languageFolder, setup.languageCode);
    for (const std::string& p : candidates) {
        if (IsRegularFile(p)) {
            out.cataloguePath = p;
            break;
        }
    }
    // With no regular file found, the preferred name is kept so that the outcome still names a
    // path.
    if (out.cataloguePath.empty() && !candidates.empty())
        out.cataloguePath = candidates.front();
    if (!module.Checked() && !module.Check(setup.ownVersion, out.cataloguePath)) {
        out.warned = true;
        if (setup.warn)
            setup.warn(kResourceVersionWarning);
    }
    if (std::shared_ptr<const langcatalogue::Catalogue> cat = module.Catalogue()) {
        out.inUse = true;
        // The lambda holds its own shared_ptr, so the catalogue lives as long as the loader, even
        // if the module goes first.
        SetMessageStringLoader([cat](int id, std::u16string& text) {
            const std::string* found = cat->Find(id);
            if (!found)
                return false;
            text = qln::errors::Utf8ToUtf16(*found);
            // A text that is empty after conversion is reported as not found.
            return !text.empty();
        });
    }
    out.language = ReadResourceLanguage(out.cataloguePath);
    return out;
}

}  // namespace qln::lowlevel
