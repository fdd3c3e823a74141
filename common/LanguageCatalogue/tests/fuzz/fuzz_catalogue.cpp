// Language catalogues come from translators' editors: any bytes must parse or
// be refused without harm, and what parses must hold only valid texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "LanguageCatalogue/Catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto cat = langcatalogue::Catalogue::Parse(content, "QLNLOWLEVELRES-CATALOGUE", &error);
    if (cat) {
        for (int n : {0, 1808, 65535})
            if (const std::string* text = cat->Find(n))
                if (text->empty())
                    __builtin_trap();
        const std::string round = langcatalogue::EscapeCatalogueText(cat->version());
        (void)round;
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
