#include "environment/Ini.h"

// Plain 8-bit texts: no character conversion. The parser's code is compiled
// here, since its names compare in a way of their own (NameLess below) that
// the shared library was not built for.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "platform/folders.h"
#include "platform/regular_file.h"

namespace ininames {

// Names compare without regard to case (the library's own case-insensitive
// alias is case-sensitive when built without conversion) and without the
// blanks around them: the parser drops those when it reads a file, so a key
// written padded ("QlnResult    ") reads back bare, and writing it padded
// again must reach that same entry instead of adding a second one.
struct NameLess {
    static bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
    static char Lower(char ch) { return (ch < 'A' || ch > 'Z') ? ch : static_cast<char>(ch - 'A' + 'a'); }
    static void Trim(const char*& begin, const char*& end) {
        while (begin < end && IsBlank(*begin))
            ++begin;
        while (end > begin && IsBlank(end[-1]))
            --end;
    }
    bool operator()(const char* left, const char* right) const {
        const char* leftEnd = left + std::strlen(left);
        const char* rightEnd = right + std::strlen(right);
        Trim(left, leftEnd);
        Trim(right, rightEnd);
        for (; left < leftEnd && right < rightEnd; ++left, ++right) {
            const char a = Lower(*left);
            const char b = Lower(*right);
            if (a != b)
                return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        }
        return left == leftEnd && right != rightEnd;
    }
};

}  // namespace ininames

using IniParser = CSimpleIniTempl<char, ininames::NameLess, SI_ConvertA<char>>;

// Repeated keys are kept, each as a line of its own, so that a list written
// with AppendValue loads back as written. Every other write replaces all
// lines of its key by one, and a read takes the key's last line.
struct CIni::Parser {
    IniParser ini{false, true, false};
};

namespace {

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// The parser writes "\n"; the files end their lines with CR LF. Names and
// values never hold a line break (SetValue refuses them), so every "\n" is a
// line end.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        if (ch == '\n')
            out.push_back('\r');
        out.push_back(ch);
    }
    return out;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool StartsWithByteOrderMark(const char* text) { return std::strncmp(text, kByteOrderMark, 3) == 0; }

// What a reader sees: every section that has keys, with its keys in file
// order (of their first lines) and each key's values in order.
using Contents =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>>;

Contents ContentsOf(const IniParser& ini) {
    IniParser::TNamesDepend sections;
    ini.GetAllSections(sections);
    Contents out;
    for (const auto& section : sections) {
        IniParser::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        if (keys.empty())
            continue;
        keys.sort(IniParser::Entry::LoadOrder());
        std::vector<std::pair<std::string, std::vector<std::string>>> entries;
        for (const auto& key : keys) {
            IniParser::TNamesDepend values;
            ini.GetAllValues(section.pItem, key.pItem, values);
            values.sort(IniParser::Entry::LoadOrder());
            std::vector<std::string> texts;
            for (const auto& value : values)
                texts.emplace_back(value.pItem);
            entries.emplace_back(key.pItem, std::move(texts));
        }
        out.emplace_back(section.pItem, std::move(entries));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Why a loaded file must not be saved: the parser read part of it loosely,
// and the saved text would put keys into other sections or rename them.
// Empty when a save gives back what was read.
std::string LooseReading(const IniParser& ini) {
    IniParser::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        // A "[" line without its "]": the parser takes the text up to a later
        // entry, line breaks included, as the name of the following keys.
        if (std::strpbrk(section.pItem, "\r\n"))
            return "a section head read across a line break";
        IniParser::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const auto& key : keys) {
            // Such a key may come to stand first in the saved file, where the
            // mark is taken for the file's own and the rest reads as a
            // section head.
            if (StartsWithByteOrderMark(key.pItem))
                return "a key name starting with a byte-order mark";
            if (key.pItem[0] == '[')
                return "a key name starting with \"[\"";
        }
    }
    std::string text;
    IniParser back{false, true, false};
    if (ini.Save(text, false) < 0 || back.LoadData(WithCrLf(text)) < 0 || ContentsOf(back) != ContentsOf(ini))
        return "entries that do not read back as saved";
    return {};
}

template <class T>
bool WriteNumber(CResultBase& store, const std::string& section, const std::string& key, T value) {
    std::ostringstream text;
    text << value;
    return store.SetValue(section, key, text.str());
}

}  // namespace

bool CResultBase::WriteShort(const std::string& section, const std::string& key, int16_t value) {
    return WriteNumber(*this, section, key, value);
}
bool CResultBase::WriteInt(const std::string& section, const std::string& key, int32_t value) {
    return WriteNumber(*this, section, key, value);
}
bool CResultBase::WriteDouble(const std::string& section, const std::string& key, double value) {
    return WriteNumber(*this, section, key, value);
}
bool CResultBase::WriteUnsigned(const std::string& section, const std::string& key, uint32_t value) {
    return WriteNumber(*this, section, key, value);
}
bool CResultBase::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteNumber(*this, section, key, value ? 1 : 0);
}
bool CResultBase::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::ostringstream text;
    text << value;
    return SetValue(section, key, text.str());
}

CIni::CIni() : m_parser(std::make_unique<Parser>()) {}

CIni::~CIni() {
    if (m_delayed)
        (void)Save();
    m_parser->ini.Reset();
}

void CIni::Load(const std::string& path) {
    m_parser->ini.Reset();
    m_damaged = false;
    m_tooLarge = false;
    if (std::FILE* f = plat::OpenRegularFileStream(path)) {
        // A file beyond the limit is not read at all (nor what it grows to
        // while it is read): no settings file comes near it, and a huge one
        // would cost its size in memory and seconds before anything fails.
        struct stat st {};
        m_tooLarge = ::fstat(::fileno(f), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxFileBytes;
        std::string content;
        char buffer[65536];
        size_t got;
        while (!m_tooLarge && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            content.append(buffer, got);
            m_tooLarge = content.size() > kMaxFileBytes;
        }
        const bool complete = !std::ferror(f);
        std::fclose(f);
        // A damaged file reads as empty and is never written over, so a save
        // cannot lose or move what the user wrote: a zero byte ends the
        // parser's text early (what follows would be lost), and a file the
        // parser reads loosely would come back with keys in other sections.
        if (m_tooLarge || (complete && !content.empty())) {
            std::string why;
            if (m_tooLarge)
                why = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
            else if (content.find('\0') != std::string::npos)
                why = "a zero byte";
            else if (m_parser->ini.LoadData(content) < 0)
                why = "not readable";
            else
                why = LooseReading(m_parser->ini);
            if (!why.empty()) {
                m_parser->ini.Reset();
                m_damaged = true;
                std::fprintf(stderr, "CIni: %s is damaged (%s); it is read as empty and not written\n", path.c_str(),
                             why.c_str());
            }
        }
    }
    m_path = path;
}

std::string CIni::GetString(const std::string& section, const std::string& key, const std::string& defaultValue) const {
    bool repeated = false;
    const char* value = m_parser->ini.GetValue(section.c_str(), key.c_str(), nullptr, &repeated);
    if (value == nullptr)
        return defaultValue;
    if (!repeated)
        return value;
    const std::vector<std::string> values = GetValues(section, key);
    return values.empty() ? defaultValue : values.back();
}

std::vector<std::string> CIni::GetValues(const std::string& section, const std::string& key) const {
    IniParser::TNamesDepend values;
    m_parser->ini.GetAllValues(section.c_str(), key.c_str(), values);
    values.sort(IniParser::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& v : values)
        out.emplace_back(v.pItem);
    return out;
}

std::vector<std::pair<std::string, std::string>> CIni::GetSectionLines(const std::string& section) const {
    std::vector<std::pair<int, std::pair<std::string, std::string>>> lines;
    IniParser::TNamesDepend keys;
    m_parser->ini.GetAllKeys(section.c_str(), keys);
    for (const auto& key : keys) {
        IniParser::TNamesDepend values;
        m_parser->ini.GetAllValues(section.c_str(), key.pItem, values);
        for (const auto& value : values)
            lines.push_back({value.nOrder, {key.pItem, value.pItem}});
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& line : lines)
        out.push_back(std::move(line.second));
    return out;
}

int CIni::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
    const std::string text = GetString(section, key, "");
    if (text.empty())
        return defaultValue;
    std::istringstream in(text);
    int value = 0;
    if (in >> value)
        return value;
    return defaultValue;
}

bool CIni::GetBool(const std::string& section, const std::string& key, bool defaultValue) const {
    return GetInt(section, key, defaultValue ? 1 : 0) != 0;
}

namespace {

// The value of the text's leading number of the type, or the default.
template <class T>
T PlainRead(const std::string& text, T defaultValue) {
    if (text.empty())
        return defaultValue;
    std::istringstream in(text);
    T value{};
    if (in >> value)
        return value;
    return defaultValue;
}

}  // namespace

double CIni::GetDouble(const std::string& section, const std::string& key, double defaultValue) const {
    return PlainRead(GetString(section, key, ""), defaultValue);
}

int16_t CIni::GetShort(const std::string& section, const std::string& key, int16_t defaultValue) const {
    return PlainRead(GetString(section, key, ""), defaultValue);
}

float CIni::GetFloat(const std::string& section, const std::string& key, float defaultValue) const {
    return PlainRead(GetString(section, key, ""), defaultValue);
}

char CIni::GetChar(const std::string& section, const std::string& key, char defaultValue) const {
    const std::string text = GetString(section, key, "");
    for (char ch : text) {
        if (!std::isspace(static_cast<unsigned char>(ch)))
            return ch;
    }
    return defaultValue;
}

bool CIni::RememberFailure(const std::string& section, const std::string& key) const {
    m_failedSection = section;
    m_failedKey = key;
    return false;
}

template <class T>
bool CIni::TryGet(const std::string& section, const std::string& key, T& out) const {
    const std::string text = GetString(section, key, "");
    if (text.empty())
        return RememberFailure(section, key);
    std::istringstream in(text);
    in >> out;
    if (in.fail() || in.bad())
        return RememberFailure(section, key);
    return true;
}

bool CIni::TryGetInt(const std::string& section, const std::string& key, int32_t& out) const {
    return TryGet(section, key, out);
}

bool CIni::TryGetDouble(const std::string& section, const std::string& key, double& out) const {
    return TryGet(section, key, out);
}

bool CIni::TryGetString(const std::string& section, const std::string& key, std::string& out) const {
    return TryGet(section, key, out);
}

bool CIni::TryGetBool(const std::string& section, const std::string& key, bool& out) const {
    return TryGet(section, key, out);
}

bool CIni::TryGetUInt(const std::string& section, const std::string& key, uint32_t& out) const {
    // The stream takes "-5" as an unsigned number and wraps it round.
    const std::string text = GetString(section, key, "");
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first != std::string::npos && text[first] == '-') {
        out = 0;
        return RememberFailure(section, key);
    }
    return TryGet(section, key, out);
}

std::vector<std::string> CIni::GetSectionKeys(const std::string& section) const {
    IniParser::TNamesDepend keys;
    m_parser->ini.GetAllKeys(section.c_str(), keys);
    keys.sort(IniParser::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& k : keys)
        out.emplace_back(k.pItem);
    return out;
}

bool CIni::Save() {
    if (m_path.empty() || m_damaged)
        return false;
    std::string content;
    if (m_parser->ini.Save(content, false) < 0)
        return false;
    int err = 0;
    if (!plat::WriteFileAtomic(m_path, WithCrLf(content), &err)) {
        std::fprintf(stderr, "CIni: %s not saved: errno %d\n", m_path.c_str(), err);
        return false;
    }
    return true;
}

bool CIni::Write(const std::string& section, const std::string& key, const std::string& value, bool replace) {
    const std::string fullKey = m_keyPrefix + key;
    if (HasLineBreak(section) || HasLineBreak(fullKey) || HasLineBreak(value) || fullKey.empty())
        return false;
    // Names that would read back as another line kind change the file's structure.
    if (section.find(']') != std::string::npos || fullKey.find('=') != std::string::npos ||
        fullKey[0] == '[' || fullKey[0] == ';' || fullKey[0] == '#' || StartsWithByteOrderMark(fullKey.c_str()))
        return false;
    // A replacing write leaves one line of the key where its first line stood;
    // a key of one line keeps its name as the file spells it.
    IniParser& ini = m_parser->ini;
    bool repeated = false;
    ini.GetValue(section.c_str(), fullKey.c_str(), nullptr, &repeated);
    const bool single = replace && !repeated;
    if (single)
        ini.SetMultiKey(false);
    const SI_Error written = ini.SetValue(section.c_str(), fullKey.c_str(), value.c_str(), nullptr, replace);
    if (single)
        ini.SetMultiKey(true);
    if (written < 0)
        return false;
    return m_delayed ? true : Save();
}

bool CIni::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    return Write(section, key, value, true);
}

bool CIni::AppendValue(const std::string& section, const std::string& key, const std::string& value) {
    return Write(section, key, value, false);
}

void CIni::SetDelayedSave(bool delayed) {
    const bool wasDelayed = m_delayed;
    m_delayed = delayed;
    if (wasDelayed && !delayed)
        (void)Save();
}

bool CIni::DeleteKey(const std::string& section, const std::string& key) {
    if (!m_parser->ini.Delete(section.c_str(), key.empty() ? nullptr : key.c_str()))
        return false;
    return m_delayed ? true : Save();
}

bool CIni::CopySection(const std::string& source, const std::string& target) {
    // Every line as it stands: a repeated key stays repeated.
    std::vector<std::string> copied;
    for (const auto& [key, value] : GetSectionLines(source)) {
        const bool again = std::find(copied.begin(), copied.end(), key) != copied.end();
        if (!(again ? AppendValue(target, key, value) : SetValue(target, key, value)))
            return false;
        if (!again)
            copied.push_back(key);
    }
    return m_delayed ? true : Save();
}

bool CIni::MoveSection(const std::string& source, const std::string& target) {
    const bool copied = CopySection(source, target);
    const bool deleted = DeleteKey(source, "");
    return copied && deleted;
}
