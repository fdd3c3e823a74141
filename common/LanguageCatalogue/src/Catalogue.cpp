/*
 * Reads a catalogue file into memory and looks texts up by number. Load opens the file, caps its
 * size and passes the bytes to Parse, which takes the first meaningful line as the header and
 * every later one as a number, a tab and an escaped text. A bad header refuses the whole file,
 * whereas a bad text line is only counted. Once parsed, a catalogue is not changed by any method
 * here, so Find merely reads.
 */
#include "LanguageCatalogue/Catalogue.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace langcatalogue {

namespace {

constexpr int kMaxStringNumber = 0xFFFF;  // string numbers are 16-bit

// Decodes each sequence to its code point, as C3 A9 gives (3 << 6) | 0x29 = 0xE9, because the lead
// and continuation bits alone do not reveal every invalid form.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        unsigned min;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // Has to come before the loop, which reads up to len - 1 bytes past the lead byte.
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, values past the Unicode range and surrogates. C0 80 decodes to
        // 0, below the minimum of 0x80 for two bytes.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool Unescape(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\t')
            return false;  // a literal tab is a line the translator broke
        // The cast matters: where char is signed, the bytes of non-ASCII letters are negative and
        // would all count as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A lone backslash at the end of the line has nothing to escape, so the line is damaged.
        if (++i == in.size())
            return false;
        switch (in[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: return false;
        }
    }
    return true;
}

// Splits "<key>\t<rest>"; false without a tab.
bool SplitTab(std::string_view line, std::string_view& key, std::string_view& rest) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return false;
    key = line.substr(0, tab);
    rest = line.substr(tab + 1);
    return true;
}

bool IsBlankOrComment(std::string_view line) {
    size_t i = line.find_first_not_of(" \t");
    return i == std::string_view::npos || line[i] == '#';
}

}  // namespace

std::optional<Catalogue> Catalogue::Parse(std::string_view content, std::string_view magic, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Catalogue> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (content.substr(0, 3) == "\xEF\xBB\xBF")  // editors on the other platform write a BOM
        content.remove_prefix(3);
    if (content.find('\0') != std::string_view::npos)
        return fail("not a text file");

    Catalogue cat;
    bool haveHeader = false;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        std::string_view line = content.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A last line without a line feed is still read, and pos then ends the loop.
        pos = end == std::string_view::npos ? content.size() : end + 1;
        ++lineNo;
        // Removes a single CR, for files with CRLF line ends. A further one stays in the line, and
        // Unescape refuses it in a text.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (IsBlankOrComment(line))
            continue;

        std::string_view key, rest;
        if (!haveHeader) {
            // The header is the first line that matters; anything else there
            // means this is not a catalogue at all.
            std::string_view version;
            // An empty magic is refused explicitly, as it would otherwise match a line that begins
            // with a tab.
            if (!SplitTab(line, key, rest) || magic.empty() || key != magic)
                return fail("line " + std::to_string(lineNo) + ": no catalogue header");
            std::string_view language;
            // The language is optional: without a second tab the rest of the line is the version.
            // A third tab ends up inside the language and is refused below.
            if (!SplitTab(rest, version, language)) {
                version = rest;
                language = {};
            }
            if (!ValidUtf8(version) || !ValidUtf8(language) || language.find('\t') != std::string_view::npos)
                return fail("line " + std::to_string(lineNo) + ": damaged catalogue header");
            cat.m_version = std::string(version);
            cat.m_language = std::string(language);
            haveHeader = true;
            continue;
        }

        // Keeps the number of the first damaged line only, while the count goes on.
        auto damaged = [&] {
            if (cat.m_damagedLines++ == 0)
                cat.m_firstDamagedLine = lineNo;
        };
        int number = 0;
        std::string text;
        if (!SplitTab(line, key, rest) || key.empty()) {
            damaged();
            continue;
        }
        auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
        // The whole key must be a number from 0 to 65535, so "7729x", "-1" and "70000" are
        // damaged. A repeated number is damaged too, and the first entry stays. An empty text is
        // stored, so it also blocks a later line with its number.
        if (ec != std::errc() || ptr != key.data() + key.size() || number < 0 || number > kMaxStringNumber ||
            !ValidUtf8(rest) || !Unescape(rest, text) || cat.m_texts.count(number) != 0) {
            damaged();
            continue;
        }
        cat.m_texts.emplace(number, std::move(text));
    }
    if (!haveHeader)
        return fail("no catalogue header");
    return cat;
}

std::optional<Catalogue> Catalogue::Load(const std::string& path, std::string_view magic, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Catalogue> {
        if (error)
            *error = path + ": " + why;
        return std::nullopt;
    };
    // Without waiting: a FIFO in a catalogue's place would block the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st {};
    // Checked on the open descriptor, not the path, so the answer is about the very file that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxCatalogueBytes) {
        ::close(fd);
        return fail("file too large");
    }
    std::string content;
    char chunk[16384];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return fail(std::strerror(err));
        }
        if (got == 0)
            break;
        // The file may grow after fstat; the cap holds for what is read.
        if (content.size() + static_cast<size_t>(got) > kMaxCatalogueBytes) {
            ::close(fd);
            return fail("file too large");
        }
        content.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    std::string why;
    auto cat = Parse(content, magic, &why);
    if (!cat)
        return fail(why);
    return cat;
}

// The pointer leads into the catalogue's own map and must not outlive the catalogue.
const std::string* Catalogue::Find(int number) const {
    auto it = m_texts.find(number);
    if (it == m_texts.end() || it->second.empty())
        return nullptr;
    return &it->second;
}

// The backslash itself must be escaped: otherwise a text with a backslash followed by "n" would
// come back from Unescape as a line feed. Other control characters pass through unchanged, and
// Parse would refuse such a line.
std::string EscapeCatalogueText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace langcatalogue
