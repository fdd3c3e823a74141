// A language catalogue: the translated texts of one language under the
// numbers of a built-in string table, read from a translator-editable UTF-8
// text file "<name>.<language>.lng" (format in README.md). Each kind of
// catalogue names itself in its header line (its "magic").
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace langcatalogue {

// Larger files are refused unread: a catalogue of every text is a few KiB.
inline constexpr size_t kMaxCatalogueBytes = 4u << 20;

class Catalogue {
public:
    // Parses a catalogue's content whose header starts with `magic`. Null (and
    // the reason in `error`) when the header is missing or damaged; damaged
    // text lines are skipped and counted.
    static std::optional<Catalogue> Parse(std::string_view content, std::string_view magic, std::string* error);
    // Reads and parses a file; null with the reason when it cannot be read,
    // is too large or has no valid header.
    static std::optional<Catalogue> Load(const std::string& path, std::string_view magic, std::string* error);

    // The translated text, or null when the catalogue has none (an empty text
    // counts as none).
    const std::string* Find(int number) const;

    const std::string& version() const { return m_version; }
    const std::string& language() const { return m_language; }
    size_t size() const { return m_texts.size(); }
    size_t damagedLines() const { return m_damagedLines; }
    // 1-based line number of the first damaged line, 0 when none.
    size_t firstDamagedLine() const { return m_firstDamagedLine; }

private:
    std::string m_version;
    std::string m_language;
    std::map<int, std::string> m_texts;
    size_t m_damagedLines = 0;
    size_t m_firstDamagedLine = 0;
};

// Escapes a text for a catalogue line ("\\", "\n", "\t", "\r"), the inverse of
// what Parse undoes; for tools that write catalogues.
std::string EscapeCatalogueText(std::string_view text);

}  // namespace langcatalogue
