#include "platform/profile_ini.h"

#include "platform/folders.h"
#include "folder_of.h"
#include "platform/regular_file.h"

// Narrow text only: the files are read and written as bytes.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace plat::ini {

namespace {

enum class LoadResult { Ok, Missing, Unreadable, Damaged };

struct FileVersion {
    std::string path;
    dev_t dev;
    ino_t ino;
    time_t sec;
    long nsec;
    off_t size;
    bool operator<(const FileVersion& o) const {
        return std::tie(path, dev, ino, sec, nsec, size) < std::tie(o.path, o.dev, o.ino, o.sec, o.nsec, o.size);
    }
};

// A damaged file is reported once per version, not at every read.
void ReportDamaged(const std::string& path, const struct stat& st) {
    static std::mutex lock;
    static std::set<FileVersion> reported;
    std::lock_guard<std::mutex> g(lock);
    if (reported.insert({path, st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size}).second)
        std::fprintf(stderr, "ini: %s is not a text file; reading it as empty\n", path.c_str());
}

// Text files hold no control characters besides blanks and line ends; anything
// else (a binary file, a file cut by a crash into zeros) is not an ini file.
bool LooksLikeText(const std::string& data) {
    for (char ch : data) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return false;
    }
    return true;
}

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr size_t kBomSize = 3;

bool StartsWithBom(const std::string& data) { return data.compare(0, kBomSize, kBom) == 0; }

// Prepares file text for the parser. A byte-order mark counts only as the
// file's first bytes: later mark bytes (also right behind the first mark) are
// text, so a blank line is put in front to keep the parser from dropping them.
// A line that starts a section header without closing it on the same line
// opens no section; it is kept as a comment, so no key moves into a section
// that no write could name.
std::string ParserText(std::string data, bool* hadBom) {
    *hadBom = StartsWithBom(data);
    if (*hadBom)
        data.erase(0, kBomSize);
    std::string out;
    out.reserve(data.size() + 16);
    if (StartsWithBom(data))
        out += '\n';
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = data.size();
        size_t text = data.find_first_not_of(" \t", pos);
        if (text < end && data[text] == '[' && data.find(']', text) >= end)
            out += ';';
        out.append(data, pos, end - pos);
        if (end < data.size())
            out += data[end];
        pos = end + 1;
    }
    return out;
}

// The text to store: the file's own mark is kept (mark bytes behind it are
// text to the reader), and text of a file without one that would start with
// mark bytes gets a line break in front, so they are never taken for one.
std::string StoredText(std::string text, bool hadBom) {
    if (hadBom)
        text.insert(0, kBom);
    else if (StartsWithBom(text))
        text.insert(0, "\n");
    return text;
}

LoadResult Load(const std::string& file, CSimpleIniA& ini) {
    ini.SetUnicode(false);
    ini.SetMultiKey(true);  // keys of the same name are all kept: the first counts
    ini.SetMultiLine(false);
    ini.SetSpaces(false);  // "key=value", as the platform writes it
    std::string data;
    struct stat st{};
    int err = 0;
    if (file.empty() || !ReadRegularFile(file, data, st, err))
        return err == ENOENT || err == ENOTDIR || file.empty() ? LoadResult::Missing : LoadResult::Unreadable;
    bool bom = false;
    data = ParserText(std::move(data), &bom);
    if (!LooksLikeText(data) || ini.LoadData(data) < 0) {
        ini.Reset();
        ReportDamaged(file, st);
        return LoadResult::Damaged;
    }
    return LoadResult::Ok;
}

// Values lose surrounding blanks (the parser does that) and one pair of
// matching quotes.
std::string Unquote(const char* raw) {
    std::string v(raw ? raw : "");
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

uint32_t CopyOut(const std::string& text, char* out, uint32_t size) {
    if (!out || size == 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

// A zero-separated list ending in two zeros; when cut, the last name is cut and
// the list still ends in two zeros, and the result is size - 2, as the platform does.
uint32_t CopyList(const std::vector<std::string>& names, char* out, uint32_t size) {
    if (!out || size == 0)
        return 0;
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list += '\0';
    }
    if (list.size() + 1 <= size) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        if (list.empty() && size >= 2)
            out[1] = '\0';
        return static_cast<uint32_t>(list.size());
    }
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, list.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

std::vector<std::string> Names(const CSimpleIniA::TNamesDepend& list) {
    CSimpleIniA::TNamesDepend sorted = list;
    sorted.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& e : sorted)
        out.emplace_back(e.pItem);
    return out;
}

std::string StripTrailingBlanks(const char* s) {
    std::string v(s ? s : "");
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.pop_back();
    return v;
}

// Text that would break the line structure of the file when written.
bool Writable(const char* s, const char* forbidden) {
    if (!s)
        return true;
    for (const char* p = s; *p; ++p)
        if (*p == '\n' || *p == '\r' || std::strchr(forbidden, *p))
            return false;
    return true;
}

// The writer works on the file's lines and changes only the lines of what is
// written, so every other line keeps its bytes (blanks in front of a value
// written as "%6.1f", comments, line ends). Lines are classified as the reader
// sees them: a line ends at CR or LF (CR LF is one end); blanks are spaces and
// tabs; a comment starts with ';' or '#'; a section header is '[' name ']' on
// one line (the name without surrounding blanks, the rest of the line ignored);
// a key line is "key = value" with a key that does not start with '='. Lines
// before the first header (and "[]") belong to the unnamed section; sections of
// the same name form one section, and of keys of the same name the first in the
// file counts.
struct Line {
    enum Kind { Other, Header, Key } kind = Other;
    size_t begin = 0;    // first byte of the line
    size_t content = 0;  // bytes before the line end
    size_t end = 0;      // first byte of the next line
    std::string name;    // section or key name
    std::string section; // for a key line: its section
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::vector<Line> SplitLines(const std::string& body) {
    std::vector<Line> lines;
    std::string section;
    for (size_t pos = 0; pos < body.size();) {
        Line l;
        l.begin = pos;
        size_t stop = body.find_first_of("\r\n", pos);
        if (stop == std::string::npos)
            stop = body.size();
        l.content = stop - pos;
        l.end = stop;
        if (stop < body.size())
            l.end += body[stop] == '\r' && stop + 1 < body.size() && body[stop + 1] == '\n' ? 2 : 1;
        const std::string text = body.substr(pos, stop - pos);
        const size_t first = text.find_first_not_of(" \t");
        if (first != std::string::npos && text[first] == '[') {
            const size_t close = text.find(']', first);
            if (close != std::string::npos) {
                l.kind = Line::Header;
                l.name = TrimBlanks(text.substr(first + 1, close - first - 1));
                section = l.name;
            }
        } else if (first != std::string::npos && text[first] != ';' && text[first] != '#') {
            const size_t eq = text.find('=', first);
            if (eq != std::string::npos && eq > first) {
                l.kind = Line::Key;
                l.name = TrimBlanks(text.substr(first, eq - first));
                l.section = section;
            }
        }
        pos = l.end;
        lines.push_back(std::move(l));
    }
    return lines;
}

// The line end new lines get: the one of the line they follow, else the
// file's first, else LF.
std::string LineEnd(const std::string& body, const std::vector<Line>& lines, size_t after) {
    if (after < lines.size() && lines[after].end > lines[after].begin + lines[after].content)
        return body.substr(lines[after].begin + lines[after].content,
                           lines[after].end - lines[after].begin - lines[after].content);
    for (const Line& l : lines)
        if (l.end > l.begin + l.content)
            return body.substr(l.begin + l.content, l.end - l.begin - l.content);
    return "\n";
}

// Applies one write to the file's text (without its byte-order mark). Returns
// false when nothing changes.
bool ApplyWrite(std::string& body, const char* section, const char* key, const char* value) {
    const std::vector<Line> lines = SplitLines(body);
    auto inSection = [&](const Line& l) {
        return (l.kind == Line::Header && SameName(l.name, section)) ||
               (l.kind == Line::Key && SameName(l.section, section));
    };

    if (!key || !value) {
        // Removal: the section's headers and key lines, or every line of the
        // key; comments and other lines stay.
        std::string out;
        bool removed = false;
        for (const Line& l : lines) {
            const bool drop = inSection(l) && (!key ? true : l.kind == Line::Key && SameName(l.name, key));
            if (drop)
                removed = true;
            else
                out.append(body, l.begin, l.end - l.begin);
        }
        if (removed)
            body = std::move(out);
        return removed;
    }

    const std::string entry = std::string(key) + "=" + value;
    for (const Line& l : lines)
        if (l.kind == Line::Key && SameName(l.section, section) && SameName(l.name, key)) {
            // The key's line, under the name it has in the file.
            const std::string line = l.name + "=" + value;
            body.replace(l.begin, l.content, line);
            return true;
        }

    // A new key goes behind the last key of the section's first part (right
    // behind its header when it has none); the unnamed section starts the file.
    bool found = *section == '\0';
    size_t insertAfter = std::string::npos;  // index of the line, npos: the file's start
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.kind == Line::Header) {
            if (found)
                break;
            if (SameName(l.name, section)) {
                found = true;
                insertAfter = i;
            }
        } else if (found && l.kind == Line::Key) {
            insertAfter = i;
        }
    }
    if (!found) {
        // A new section at the end of the file.
        std::string add;
        if (!body.empty() && body.back() != '\n' && body.back() != '\r')
            add += LineEnd(body, lines, lines.size());
        const std::string eol = LineEnd(body, lines, lines.empty() ? 0 : lines.size() - 1);
        add += "[" + std::string(section) + "]" + eol + entry + eol;
        body += add;
        return true;
    }
    if (insertAfter == std::string::npos) {
        body.insert(0, entry + LineEnd(body, lines, lines.size()));
        return true;
    }
    const Line& l = lines[insertAfter];
    const std::string eol = LineEnd(body, lines, insertAfter);
    if (l.end == l.begin + l.content)  // the last line, without a line end
        body.insert(l.end, eol + entry + eol);
    else
        body.insert(l.end, entry + eol);
    return true;
}

}  // namespace

uint32_t GetString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                   const std::string& file) {
    CSimpleIniA ini;
    Load(file, ini);
    if (!section) {
        CSimpleIniA::TNamesDepend sections;
        ini.GetAllSections(sections);
        return CopyList(Names(sections), out, size);
    }
    if (!key) {
        CSimpleIniA::TNamesDepend keys;
        ini.GetAllKeys(section, keys);
        return CopyList(Names(keys), out, size);
    }
    // Of keys of the same name the first in the file counts.
    CSimpleIniA::TNamesDepend values;
    const char* raw = nullptr;
    int order = 0;
    if (ini.GetAllValues(section, key, values))
        for (const auto& v : values)
            if (!raw || v.nOrder < order) {
                raw = v.pItem;
                order = v.nOrder;
            }
    return CopyOut(raw ? Unquote(raw) : StripTrailingBlanks(def), out, size);
}

std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                      const std::string& file, uint32_t size) {
    if (size == 0)
        return {};
    std::vector<char> buf(size);
    uint32_t n = GetString(section.c_str(), key.c_str(), def.c_str(), buf.data(), size, file);
    return std::string(buf.data(), n);
}

int GetInt(const std::string& section, const std::string& key, int def, const std::string& file) {
    char buf[256];
    if (GetString(section.c_str(), key.c_str(), "", buf, sizeof buf, file) == 0)
        return def;  // missing, or present without a value
    const char* p = buf;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;  // saturate: an overlong number is not a wrap-around
    }
    if (negative)
        v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

bool WriteString(const char* section, const char* key, const char* value, const std::string& file) {
    if (!section)
        return !key && !value;  // the platform's "flush": nothing is cached here
    if (file.empty() || !Writable(section, "]") || !Writable(key, "=") || !Writable(value, ""))
        return false;
    // A key line that starts like a section header or a comment, or a key
    // without a name, would read back as no key at all.
    if (key && (*key == '[' || *key == ';' || *key == '#' || TrimBlanks(key).empty()))
        return false;

    // Writers in the same folder take turns, so none loses another's change.
    int dirFd = ::open(detail::FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    while (::flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {
    }

    bool ok = false;
    std::string data;
    struct stat st{};
    int err = 0;
    const bool present = ReadRegularFile(file, data, st, err);
    if (present || err == ENOENT) {
        const bool hadBom = StartsWithBom(data);
        if (hadBom)
            data.erase(0, kBomSize);
        if (!LooksLikeText(data)) {
            // Writing would replace whatever the file holds.
            ReportDamaged(file, st);
        } else if (!ApplyWrite(data, section, key, value)) {
            ok = true;  // nothing to remove
        } else {
            ok = WriteFileAtomic(file, StoredText(std::move(data), hadBom));
        }
    }
    ::flock(dirFd, LOCK_UN);
    ::close(dirFd);
    return ok;
}

std::vector<std::string> SectionNames(const std::string& file) {
    CSimpleIniA ini;
    Load(file, ini);
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    return Names(sections);
}

}  // namespace plat::ini
