// Fuzz target of the ini class: any bytes as an ini file, loaded, every value
// read, saved and read back; what was read must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <strings.h>
#include <tuple>
#include <vector>

#include "environment/Ini.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = plat::testing::FuzzScratch::File("fuzz.ini");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    std::vector<std::tuple<std::string, std::string, std::string>> seen;
    bool loose = false;
    {
        CIni ini;
        ini.Load(path);
        if (ini.IsDamaged()) {
            // Never written over: the file keeps every byte.
            if (ini.SetValue("Fuzz", "Key", "Value"))
                __builtin_trap();
            return 0;
        }
        // Section names are not listed by the class: take those of "[...]" lines.
        const std::string text(reinterpret_cast<const char*>(data), size);
        std::vector<std::string> sections{""};
        for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
            const size_t end = text.find(']', at);
            if (end == std::string::npos)
                break;
            sections.push_back(text.substr(at + 1, end - at - 1));
        }
        for (const auto& s : sections)
            for (const auto& k : ini.GetSectionKeys(s)) {
                (void)ini.GetInt(s, k, 0);
                // A key name that reads as a section head, a comment or a
                // byte-order mark once it stands first in the saved file, and
                // a section head the parser read across a line break, are its
                // loose reading of a damaged line; such a file does not come
                // back as it went in, so it is not compared.
                if (k.empty() || k[0] == '[' || k[0] == ';' || k[0] == '#' || k.rfind("\xEF\xBB\xBF", 0) == 0 ||
                    s.find_first_of("\r\n") != std::string::npos)
                    loose = true;
                seen.emplace_back(s, k, ini.GetString(s, k, "\x02"));
            }
        ini.SetValue("Fuzz", "Key", "Value");
    }
    CIni back;
    back.Load(path);
    for (const auto& [s, k, value] : seen) {
        if (loose)
            break;
        if (strcasecmp(s.c_str(), "Fuzz") == 0)
            continue;
        if (back.GetString(s, k, "\x02") != value)
            __builtin_trap();
    }
    if (back.GetString("Fuzz", "Key", "") != "Value")
        __builtin_trap();
    return 0;
}
