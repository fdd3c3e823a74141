// The language selector's command line and its table of languages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qln::language {

struct LanguageOptions {
    // "o:" the window that owns the dialog (an X11 window id); 0 when none.
    int64_t owner = 0;
    // An "o:" value that is not a decimal number in the 64-bit range.
    bool ownerInvalid = false;
    std::string language;            // "l:" a code or a name
    std::vector<std::string> paths;  // every other argument: the target folders
    std::string logPath;             // "log:" the log file
};

// Fills the options argument by argument, in order. An argument beginning
// with "-" or "/" is an option when the text after that character begins
// with "o:", "l:" or "log:"; another "-" argument is ignored. A "/" argument
// that is none of the three is a path (an absolute folder on this system,
// which the older rule would have dropped as an unknown option).
class CLanguageCommandLineInfo {
public:
    // `param` without its leading "-" or "/" when `flag` is set.
    void ParseParam(std::string_view param, bool flag, bool last);
    // Every argument after the program's name.
    void ParseArguments(const std::vector<std::string>& arguments);

    LanguageOptions options;
};

struct LanguageRow {
    const char* code;
    const char* name;
};

inline constexpr std::array<LanguageRow, 16> kLanguageTable = {{
    {"en-US", "English"},
    {"zh-CN", "Chinese Simplified"},
    {"zh-TW", "Chinese Traditional"},
    {"nl-NL", "Dutch"},
    {"fr-FR", "French"},
    {"de-DE", "German"},
    {"it-IT", "Italian"},
    {"ja-JP", "Japanese"},
    {"ko-KR", "Korean"},
    {"pt-BR", "Portuguese"},
    {"pt-PT", "Portuguese"},
    {"es-ES", "Spanish"},
    {"ru-RU", "Russian"},
    {"pl-PL", "Polish"},
    {"cs-CZ", "Czech"},
    {"tr-TR", "Turkish"},
}};

// The row whose code, then whose name, equals the text ignoring case, row by
// row; the first row (en-US, English) when none does.
const LanguageRow& FindLanguage(std::string_view text);

}  // namespace qln::language
