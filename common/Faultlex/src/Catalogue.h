// Faultlex's language catalogue "Faultlex.<language>.lng": the shared
// catalogue reader with Faultlex's header name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "LanguageCatalogue/Catalogue.h"

namespace faultlex {

// Parse and Load both pass this name to the shared reader, so text in memory and a file are held
// to the same header.
inline constexpr std::string_view kCatalogueMagic = "FAULTLEX-CATALOGUE";
using langcatalogue::EscapeCatalogueText;
using langcatalogue::kMaxCatalogueBytes;

class Catalogue : public langcatalogue::Catalogue {
public:
    // Adds no state to the base, so moving the base in loses nothing. It does not look at the
    // header name itself; Parse and Load are the ways in that hand it over.
    explicit Catalogue(langcatalogue::Catalogue c) : langcatalogue::Catalogue(std::move(c)) {}
    static std::optional<Catalogue> Parse(std::string_view content, std::string* error) {
        return Wrap(langcatalogue::Catalogue::Parse(content, kCatalogueMagic, error));
    }
    static std::optional<Catalogue> Load(const std::string& path, std::string* error) {
        return Wrap(langcatalogue::Catalogue::Load(path, kCatalogueMagic, error));
    }

private:
    static std::optional<Catalogue> Wrap(std::optional<langcatalogue::Catalogue> c) {
        // A failed read stays empty here; the error text is left to the shared reader.
        if (!c)
            return std::nullopt;
        return Catalogue(std::move(*c));
    }
};

}  // namespace faultlex
