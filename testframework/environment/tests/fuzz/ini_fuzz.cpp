// Fuzz target of the ini class: any bytes as an ini file, loaded, every value
// read, saved and read back; what was read must read back the same, in the
// same section. A file the class calls damaged must keep every byte.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <strings.h>
#include <tuple>
#include <vector>

#include "environment/Ini.h"
#include "fuzz_scratch.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = plat::testing::FuzzScratch::File("fuzz.ini");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::tuple<std::string, std::string, std::string>> seen;
    bool damaged = false;
    {
        CIni ini;
        ini.Load(path);
        damaged = ini.IsDamaged();
        if (damaged) {
            // Never written over, neither at once nor when the object goes.
            if (ini.SetValue("Fuzz", "Key", "Value") || ini.DeleteKey("Fuzz", ""))
                __builtin_trap();
            ini.SetDelayedSave(true);
            ini.SetValue("Fuzz", "Key", "Value");
        } else {
            // Section names are not listed by the class: take those of "[...]"
            // lines, as they stand and without surrounding blanks.
            std::vector<std::string> sections{""};
            for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
                const size_t end = text.find(']', at);
                if (end == std::string::npos)
                    break;
                const std::string name = text.substr(at + 1, end - at - 1);
                sections.push_back(name);
                const size_t first = name.find_first_not_of(" \t\r\n");
                if (first != std::string::npos)
                    sections.push_back(name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1));
            }
            for (const auto& s : sections)
                for (const auto& k : ini.GetSectionKeys(s)) {
                    (void)ini.GetInt(s, k, 0);
                    // A name the parser read loosely makes the file damaged.
                    if (k.empty() || k[0] == '[' || k[0] == ';' || k[0] == '#' ||
                        k.rfind("\xEF\xBB\xBF", 0) == 0)
                        __builtin_trap();
                    seen.emplace_back(s, k, ini.GetString(s, k, "\x02"));
                }
            ini.SetValue("Fuzz", "Key", "Value");
        }
    }
    if (damaged) {
        if (ReadFile(path) != text)
            __builtin_trap();
        return 0;
    }
    CIni back;
    back.Load(path);
    if (back.IsDamaged())
        __builtin_trap();
    for (const auto& [s, k, value] : seen) {
        if (strcasecmp(s.c_str(), "Fuzz") == 0)
            continue;
        if (back.GetString(s, k, "\x02") != value)
            __builtin_trap();
    }
    if (back.GetString("Fuzz", "Key", "") != "Value")
        __builtin_trap();
    return 0;
}
