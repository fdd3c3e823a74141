/*
 * Turns the command line into LanguageOptions and maps a language text to a row of the fixed
 * table. ParseArguments decides whether an argument is an option, a path or ignored, and
 * ParseParam stores it. When an option is repeated the later value replaces the earlier one, while
 * paths accumulate in order.
 */
#include "qlnlanguage/LanguageOptions.h"

#include <cctype>
#include <charconv>

namespace qln::language {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Compared byte by byte; the cast is needed because tolower is undefined for negative char
    // values.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// A decimal number, optionally signed, that fits 64 bits; nothing else.
std::optional<int64_t> ParseOwner(std::string_view text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars accepts a leading minus but no plus, so the plus is skipped here.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    // Overflow sets ec, and trailing text leaves ptr short of the end: "12x" stops at "x" and is
    // refused.
    const auto [ptr, ec] = std::from_chars(begin, end, value, 10);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

void CLanguageCommandLineInfo::ParseParam(std::string_view param, bool flag, bool /*last*/) {
    if (!flag) {
        options.paths.emplace_back(param);
        return;
    }
    // "log:" before "l:" would never be reached the other way round.
    if (StartsWithNoCase(param, "o:")) {
        const auto owner = ParseOwner(param.substr(2));
        // Both fields are written together, so "/o:12" followed by "/o:abc" leaves owner 0 and
        // ownerInvalid true.
        options.ownerInvalid = !owner;
        options.owner = owner.value_or(0);
    } else if (StartsWithNoCase(param, "log:")) {
        options.logPath.assign(param.substr(4));
    } else if (StartsWithNoCase(param, "l:")) {
        options.language.assign(param.substr(2));
    }
}

void CLanguageCommandLineInfo::ParseArguments(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        const bool last = i + 1 == arguments.size();
        const bool flagged = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
        if (!flagged) {
            ParseParam(arg, false, last);
            continue;
        }
        const std::string_view rest = arg.substr(1);
        const bool known = StartsWithNoCase(rest, "o:") || StartsWithNoCase(rest, "l:") ||
                           StartsWithNoCase(rest, "log:");
        // "/l:German" is passed on as "l:German", but "/srv/data" keeps its slash because it is a
        // path.
        if (known)
            ParseParam(rest, true, last);
        else if (arg[0] == '/')
            ParseParam(arg, false, last);
        // Any other "-" option is ignored.
    }
}

const LanguageRow& FindLanguage(std::string_view text) {
    // The first match wins: "portuguese" gives the pt-BR row, and pt-PT is reached by its code.
    for (const LanguageRow& row : kLanguageTable)
        if (EqualNoCase(text, row.code) || EqualNoCase(text, row.name))
            return row;
    return kLanguageTable[0];
}

}  // namespace qln::language
