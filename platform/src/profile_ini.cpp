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

// The text to store: the file's own mark is kept, and text that would start
// with mark bytes gets a line break in front, so they are never taken for one.
std::string StoredText(std::string text, bool hadBom) {
    if (StartsWithBom(text))
        text.insert(0, "\n");
    if (hadBom)
        text.insert(0, kBom);
    return text;
}

LoadResult Load(const std::string& file, CSimpleIniA& ini, std::string* raw = nullptr, bool* hadBom = nullptr) {
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);  // "key=value", as the platform writes it
    std::string data;
    struct stat st{};
    int err = 0;
    if (file.empty() || !ReadRegularFile(file, data, st, err))
        return err == ENOENT || err == ENOTDIR || file.empty() ? LoadResult::Missing : LoadResult::Unreadable;
    bool bom = false;
    data = ParserText(std::move(data), &bom);
    if (hadBom)
        *hadBom = bom;
    if (!LooksLikeText(data) || ini.LoadData(data) < 0) {
        ini.Reset();
        ReportDamaged(file, st);
        return LoadResult::Damaged;
    }
    if (raw)
        *raw = std::move(data);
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

// Comment lines after the last entry belong to no key, so the parser drops
// them; they are put back after a write. Lines end at CR or LF, as for the
// parser.
std::string TrailingComments(const std::string& data) {
    bool anyEntry = false;
    size_t firstComment = std::string::npos;  // first comment line behind the last entry
    for (size_t pos = 0; pos < data.size();) {
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = data.size();
        const size_t text = data.find_first_not_of(" \t", pos);
        if (text < end) {
            if (data[text] != ';' && data[text] != '#') {
                anyEntry = true;
                firstComment = std::string::npos;
            } else if (firstComment == std::string::npos) {
                firstComment = pos;
            }
        }
        pos = end + 1;
    }
    // Nothing but comments: the parser keeps them as the file's comment.
    return !anyEntry || firstComment == std::string::npos ? std::string() : data.substr(firstComment);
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
    const char* raw = ini.GetValue(section, key, nullptr);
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
    // A key line that starts like a section header or a comment would read
    // back as no key at all.
    if (key && (*key == '[' || *key == ';' || *key == '#'))
        return false;

    // Writers in the same folder take turns, so none loses another's change.
    int dirFd = ::open(detail::FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    while (::flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {
    }

    bool ok = false;
    CSimpleIniA ini;
    std::string original;
    bool hadBom = false;
    switch (Load(file, ini, &original, &hadBom)) {
        case LoadResult::Unreadable:
            break;
        case LoadResult::Damaged:
            // Writing would replace whatever the file holds with a single key.
            break;
        case LoadResult::Ok:
        case LoadResult::Missing: {
            bool change = true;
            if (!key)
                change = ini.Delete(section, nullptr, true);
            else if (!value)
                change = ini.Delete(section, key, true);
            else
                change = ini.SetValue(section, key, value) >= 0;
            if (!change) {
                ok = true;  // nothing to remove
                break;
            }
            std::string text;
            if (ini.Save(text) >= 0) {
                std::string tail = TrailingComments(original);
                if (!tail.empty()) {
                    if (!text.empty() && text.back() != '\n')
                        text += '\n';
                    text += tail;
                    if (text.back() != '\n')
                        text += '\n';
                }
                ok = WriteFileAtomic(file, StoredText(std::move(text), hadBom));
            }
            break;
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
