// Fuzz target: a profile ini file (Settings.ini and its kin), as an editor or a
// damaged disc may leave it. The input becomes the file; the target reads every
// section and key, writes one value and reads everything back: the written
// value comes back, every other value and every other line stays as it was,
// and a file that is not text is refused and left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"

namespace ini = plat::ini;

namespace {

constexpr size_t kMaxSections = 64;
constexpr size_t kMaxKeys = 64;
constexpr uint32_t kBuffer = 65536;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> List(const char* section, const std::string& file) {
    std::vector<char> buf(kBuffer);
    const uint32_t n = ini::GetString(section, nullptr, "", buf.data(), kBuffer, file);
    if (n >= kBuffer)
        std::abort();
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (buf[i] == '\0') {
            out.emplace_back(buf.data() + start, i - start);
            start = i + 1;
        }
    return out;
}

struct Shot {
    std::vector<std::string> sections;
    std::map<std::pair<std::string, std::string>, std::string> values;  // (section, key) lower case
    bool cut = false;
};

Shot Read(const std::string& file) {
    Shot s;
    s.sections = ini::SectionNames(file);
    if (s.sections != List(nullptr, file))
        std::abort();  // both ways of listing agree
    for (size_t i = 0; i < s.sections.size(); ++i) {
        if (i >= kMaxSections) {
            s.cut = true;
            break;
        }
        const std::string& section = s.sections[i];
        const std::vector<std::string> keys = List(section.c_str(), file);
        for (size_t k = 0; k < keys.size(); ++k) {
            if (k >= kMaxKeys) {
                s.cut = true;
                break;
            }
            const std::string v = ini::GetString(section, keys[k], "\x01missing", file, kBuffer);
            if (v == "\x01missing")
                std::abort();  // a listed key reads as missing
            s.values[{Lower(section), Lower(keys[k])}] = v;
            (void)ini::GetInt(section, keys[k], -7, file);
        }
    }
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string file = plat::testing::FuzzScratch::File("fuzz.ini");
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!plat::WriteFileAtomic(file, text))
        std::abort();

    const Shot before = Read(file);

    // Odd first byte: overwrite the first key of the first section; even: add
    // a key to a section of its own.
    std::string section = "FuzzSection", key = "FuzzKey";
    if ((data[0] & 1) && !before.sections.empty()) {
        const std::vector<std::string> keys = List(before.sections[0].c_str(), file);
        section = before.sections[0];
        if (!keys.empty())
            key = keys[0];
    }
    const std::string value = "written value";
    // Every section a reader lists must be one a write can name.
    for (const std::string& name : before.sections)
        if (name.find_first_of("\r\n") != std::string::npos)
            std::abort();
    if (!ini::WriteString(section.c_str(), key.c_str(), value.c_str(), file)) {
        // Refused: only a file that is not text, which reads as empty and
        // must stay as it was.
        if (!before.sections.empty() || ReadFile(file) != text)
            std::abort();
        return 0;
    }
    if (ini::GetString(section, key, "", file, kBuffer) != value)
        std::abort();
    // Only the key's line changed, or lines were added: what the write
    // removed of the old text lies inside one line.
    {
        const std::string now = ReadFile(file);
        size_t prefix = 0;
        while (prefix < now.size() && prefix < text.size() && now[prefix] == text[prefix])
            ++prefix;
        size_t suffix = 0;
        while (suffix < now.size() - prefix && suffix < text.size() - prefix &&
               now[now.size() - 1 - suffix] == text[text.size() - 1 - suffix])
            ++suffix;
        if (text.substr(prefix, text.size() - prefix - suffix).find_first_of("\r\n") != std::string::npos)
            std::abort();
    }

    const Shot after = Read(file);
    if (before.cut || after.cut)
        return 0;
    // Every section is still there, in its order. The unnamed section ("[]",
    // and keys before the first header) is written first without a header, so
    // only the named ones keep a place to compare.
    auto named = [](const std::vector<std::string>& all) {
        std::vector<std::string> out;
        for (const std::string& n : all)
            if (!n.empty())
                out.push_back(Lower(n));
        return out;
    };
    const std::vector<std::string> namedBefore = named(before.sections), namedAfter = named(after.sections);
    if (namedAfter.size() < namedBefore.size())
        std::abort();
    for (size_t i = 0; i < namedBefore.size(); ++i)
        if (namedAfter[i] != namedBefore[i])
            std::abort();
    for (const auto& [where, v] : before.values) {
        if (where == std::make_pair(Lower(section), Lower(key)))
            continue;
        const auto it = after.values.find(where);
        if (it == after.values.end() || it->second != v)
            std::abort();  // a value the write did not touch was lost or changed
    }
    return 0;
}
