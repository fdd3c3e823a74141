// Any argument vector through the option rule, and any text through the
// language table. The input is split at zero bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qlnlanguage/LanguageOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t zero = std::min(text.find('\0', pos), text.size());
        args.emplace_back(text.substr(pos, zero - pos));
        pos = zero + 1;
    }
    qln::language::CLanguageCommandLineInfo info;
    info.ParseArguments(args);
    const auto& o = info.options;
    // Every path is one of the arguments, none an option of the three.
    std::size_t total = 0;
    for (const std::string& path : o.paths)
        total += path.size();
    if (total > text.size() || o.paths.size() > args.size())
        std::abort();
    if (o.ownerInvalid && o.owner != 0)
        std::abort();
    for (const std::string_view t : {std::string_view(o.language), text}) {
        const auto& row = qln::language::FindLanguage(t);
        if (&row < qln::language::kLanguageTable.data() ||
            &row >= qln::language::kLanguageTable.data() + qln::language::kLanguageTable.size())
            std::abort();
    }
    return 0;
}
