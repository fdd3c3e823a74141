// Fuzz target: a language catalogue file, as a translator's editor may leave
// it. The whole input is the file. A catalogue that parses is written back
// with EscapeCatalogueText and parsed again: the same texts come back.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "Catalogue.h"

using faultlex::Catalogue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<Catalogue> cat = Catalogue::Parse(content, &error);
    if (!cat) {
        if (error.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    if (cat->damagedLines() > 0 && cat->firstDamagedLine() == 0)
        std::abort();

    // The numbers the lines name (the text before a tab); more than the
    // catalogue holds when lines were damaged.
    std::set<int> numbers;
    for (size_t pos = 0; pos < content.size();) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos)
            end = content.size();
        const std::string_view line = content.substr(pos, end - pos);
        const size_t tab = line.find('\t');
        int n = 0;
        if (tab != std::string_view::npos && std::from_chars(line.data(), line.data() + tab, n).ec == std::errc())
            numbers.insert(n);
        pos = end + 1;
    }

    // A header field ending in CR cannot be written back as it was read (the
    // line's own CR goes first); nothing else to compare then.
    if ((!cat->language().empty() && cat->language().back() == '\r') ||
        (cat->language().empty() && !cat->version().empty() && cat->version().back() == '\r'))
        return 0;
    std::string again = "FAULTLEX-CATALOGUE\t" + cat->version() + "\t" + cat->language() + "\n";
    size_t found = 0;
    for (int n : numbers) {
        if (const std::string* text = cat->Find(n)) {
            if (text->empty())
                std::abort();  // an empty text counts as none
            again += std::to_string(n) + "\t" + faultlex::EscapeCatalogueText(*text) + "\n";
            ++found;
        }
    }
    if (found > cat->size())
        std::abort();
    const std::optional<Catalogue> back = Catalogue::Parse(again, &error);
    if (!back || back->damagedLines() != 0 || back->version() != cat->version() || back->language() != cat->language())
        std::abort();
    for (int n : numbers) {
        const std::string* a = cat->Find(n);
        const std::string* b = back->Find(n);
        if ((a == nullptr) != (b == nullptr) || (a && *a != *b))
            std::abort();
    }
    return 0;
}
