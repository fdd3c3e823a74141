// Any rules file text through the rule parser and the maker's match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qlnunplug/UdevRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto rules = qln::unplug::ParseUdevRules(text);
    std::size_t values = 0;
    for (const auto& rule : rules) {
        if (rule.empty())
            std::abort();
        for (const auto& m : rule)
            values += m.key.size() + m.value.size();
    }
    // Nothing is made up: keys and values come from the text.
    if (values > size)
        std::abort();
    (void)qln::unplug::RulesTextNamesMakerScanners(text, 0x2E5A);
    return 0;
}
