/*
 * Turns the text of udev rules files into lists of key, operator and value matches and tells which
 * files name the maker's scanners. Text is first joined into logical lines, each line is parsed
 * into one rule, and each rule is judged alone, so matches from two rules never add up. The folder
 * search puts file reading in front of this: it opens the candidates, bounds their size and
 * returns the sorted paths whose text has at least one matching rule. Nothing here changes a file,
 * and a folder or file that cannot be opened is passed over without an error.
 */
#include "qlnunplug/UdevRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln::unplug {
namespace {

// The lengths are compared first, because std::equal reads as many characters from b as a has. The
// casts to unsigned char are needed since tolower is undefined for negative char values.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The logical lines of the text (continuations joined).
std::vector<std::string> LogicalLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t pos = 0;
    // The "<=" lets an empty text, or the empty rest after a final line end, pass through once as
    // an empty line. ParseUdevRules drops the empty rule that comes of it.
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        // The '\r' has to go before the test for a backslash, or a continued line with a CRLF end
        // would not be seen as continued.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\\') {
            line.remove_suffix(1);
            current.append(line);
        } else {
            current.append(line);
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified content, so it is cleared before the next
            // line is appended.
            current.clear();
        }
        if (end == text.size())
            break;
        pos = end + 1;
    }
    // Reached with text left over when the last line ended in a backslash: what was collected
    // still counts as a line.
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

// Reads one logical line from left to right. At the first thing that does not fit, it returns the
// matches completed so far, so SUBSYSTEM=usb, with no quotes, yields nothing and hides whatever
// follows it. Blank lines and comments give an empty rule.
std::vector<UdevMatch> ParseRule(std::string_view line) {
    std::vector<UdevMatch> rule;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
    };
    skipBlanks();
    if (i >= line.size() || line[i] == '#')
        return rule;
    while (i < line.size()) {
        skipBlanks();
        // Key: letters, digits, '_', and an optional "{attribute}".
        const std::size_t keyStart = i;
        while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
            ++i;
        if (i == keyStart)
            return rule;
        // The braces and the attribute name stay part of the key, which is why callers compare
        // with "ATTR{idVendor}" as a whole.
        if (i < line.size() && line[i] == '{') {
            const std::size_t close = line.find('}', i);
            if (close == std::string_view::npos)
                return rule;
            i = close + 1;
        }
        UdevMatch m;
        m.key.assign(line.substr(keyStart, i - keyStart));
        skipBlanks();
        // Operator: "==", "!=", "+=", "-=", ":=", "=".
        if (i + 1 < line.size() && line[i + 1] == '=' && std::string_view("=!+-:").find(line[i]) != std::string_view::npos) {
            // Two-character operators are tried first; otherwise "==" would be taken as "=" and
            // the second '=' would end the parse.
            m.op.assign(line.substr(i, 2));
            i += 2;
        } else if (i < line.size() && line[i] == '=') {
            m.op = "=";
            ++i;
        } else {
            return rule;
        }
        skipBlanks();
        if (i >= line.size() || line[i] != '"')
            return rule;
        ++i;
        std::string value;
        bool closed = false;
        while (i < line.size()) {
            const char c = line[i++];
            // An escaped character is kept together with its backslash. This only stops \" from
            // closing the value; the value is not unescaped.
            if (c == '\\' && i < line.size()) {
                value += c;
                value += line[i++];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (!closed)
            return rule;
        m.value = std::move(value);
        rule.push_back(std::move(m));
        skipBlanks();
        if (i < line.size()) {
            if (line[i] != ',')
                return rule;
            ++i;
        }
    }
    return rule;
}

}  // namespace

std::vector<std::vector<UdevMatch>> ParseUdevRules(std::string_view text) {
    std::vector<std::vector<UdevMatch>> rules;
    for (const std::string& line : LogicalLines(text)) {
        auto rule = ParseRule(line);
        if (!rule.empty())
            rules.push_back(std::move(rule));
    }
    return rules;
}

// One "==" match on idVendor is enough by itself. The SCSI form needs both SUBSYSTEM and
// ATTRS{type} in the same rule, in either order, and does not depend on the vendor id.
bool RuleNamesMakerScanners(const std::vector<UdevMatch>& rule, uint16_t vendorId) {
    char hex[8];
    // Four digits with leading zeros, as in the rules: 0x04b8 gives "04b8", not "4b8".
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(vendorId));
    bool scsiGeneric = false, peripheralType6 = false;
    for (const UdevMatch& m : rule) {
        if (m.op != "==")
            continue;
        if ((m.key == "ATTR{idVendor}" || m.key == "ATTRS{idVendor}") && EqualNoCase(m.value, hex))
            return true;
        if (m.key == "SUBSYSTEM" && m.value == "scsi_generic")
            scsiGeneric = true;
        if (m.key == "ATTRS{type}" && m.value == "6")
            peripheralType6 = true;
    }
    return scsiGeneric && peripheralType6;
}

bool RulesTextNamesMakerScanners(std::string_view text, uint16_t vendorId) {
    const auto rules = ParseUdevRules(text);
    return std::any_of(rules.begin(), rules.end(),
                       [&](const auto& rule) { return RuleNamesMakerScanners(rule, vendorId); });
}

std::vector<std::filesystem::path> FindMakerRulesFiles(const std::vector<std::filesystem::path>& folders,
                                                       uint16_t vendorId) {
    std::vector<std::filesystem::path> found;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const std::filesystem::path& path = it->path();
            if (path.extension() != ".rules")
                continue;
            // With O_NOFOLLOW a symbolic link fails to open, and O_NONBLOCK keeps a FIFO named
            // like a rules file from blocking the open.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0)
                continue;
            struct stat st{};
            std::string text;
            // The checks use the open descriptor, not the path, so they hold for the very file
            // that is read below.
            bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<std::uintmax_t>(st.st_size) <= kRulesFileMax;
            if (ok) {
                text.resize(static_cast<std::size_t>(st.st_size));
                std::size_t got = 0;
                // A read may return less than was asked for, so it is repeated; if the file has
                // shrunk meanwhile, the text is cut to what arrived.
                while (got < text.size()) {
                    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
                    if (n <= 0)
                        break;
                    got += static_cast<std::size_t>(n);
                }
                text.resize(got);
            }
            ::close(fd);
            if (ok && RulesTextNamesMakerScanners(text, vendorId))
                found.push_back(path);
        }
    }
    // Directory order is unspecified; sorting gives callers a stable result.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace qln::unplug
