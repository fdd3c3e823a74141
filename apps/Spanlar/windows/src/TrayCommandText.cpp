#include "spanlar/windows/TrayCommandText.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/profile_ini.h"
#include "platform/run_program.h"

namespace qln::spanlar {

namespace {
std::string EnvValue(const std::string& name) {
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    return v ? v : "";
}
bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

std::string ExpandEnvironmentText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '%') {
            const std::size_t end = text.find('%', i + 1);
            if (end != std::string::npos && end > i + 1) {
                out += EnvValue(text.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
        } else if (c == '$' && i + 1 < text.size()) {
            if (text[i + 1] == '{') {
                const std::size_t end = text.find('}', i + 2);
                if (end != std::string::npos) {
                    out += EnvValue(text.substr(i + 2, end - i - 2));
                    i = end + 1;
                    continue;
                }
            } else if (NameChar(text[i + 1])) {
                std::size_t end = i + 1;
                while (end < text.size() && NameChar(text[end]))
                    ++end;
                out += EnvValue(text.substr(i + 1, end - i - 1));
                i = end;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::string UpdaterIniPath(const std::string& updaterPath) {
    if (updaterPath.size() >= 4 && strcasecmp(updaterPath.c_str() + updaterPath.size() - 4, ".exe") == 0)
        return updaterPath.substr(0, updaterPath.size() - 4) + ".ini";
    return updaterPath + ".ini";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string InventoryFileFromLocalFolder(const std::string& localFolder) {
    const std::string value = localFolder.substr(0, std::min<std::size_t>(localFolder.size(), 260));
    const std::string folder = value.empty() ? value : ExpandEnvironmentText(value);
    // A reference to nothing would leave a name relative to wherever the
    // program happens to run.
    if (folder.empty())
        return {};
    return JoinPath(folder, "Spanlar.xml");
}

std::string InventoryFilePath(const std::string& updaterPath) {
    if (updaterPath.empty())
        return {};
    return InventoryFileFromLocalFolder(
        plat::ini::GetString("General", "LocalFolder", "", UpdaterIniPath(updaterPath), 261));
}

std::string BuildTextOf(const std::string& fileVersion) {
    const std::size_t blank = fileVersion.size() > 1 ? fileVersion.find(' ', 1) : std::string::npos;
    return blank == std::string::npos ? fileVersion : fileVersion.substr(blank);
}

std::vector<std::string> SerialPrefixes(const std::vector<std::string>& serials) {
    std::set<std::string> distinct;  // std::string compares by unsigned byte through char_traits
    for (const std::string& s : serials)
        distinct.insert(s.substr(0, std::min<std::size_t>(4, s.size())));
    return {distinct.begin(), distinct.end()};
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string BuildInventoryXml(const std::string& version, const std::string& build,
                              const std::vector<std::string>& serials, const std::string& timestamp) {
    std::string x;
    auto line = [&x](const std::string& l) { x += l + "\r\n"; };
    line("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    line("<Software>");
    line("<section name=\"Spanlar\">");
    line("  <entry name=\"CurrentVersion\">" + XmlEscape(version) + "</entry>");
    line("  <entry name=\"CurrentBuild\">" + XmlEscape(build) + "</entry>");
    line("</section>");
    line("<section name=\"SCANNERS\">");
    for (const std::string& p : SerialPrefixes(serials))
        line("  <entry name=\"" + XmlEscape(p) + "\">" + XmlEscape(timestamp) + "</entry>");
    line("</section>");
    line("</Software>");
    return x;
}

int ButtonTypeOfCode(int code) {
    switch (code & 0xFF) {
    case 35:
    case 50:
    case 128: return 2;
    case 34:
    case 49:
    case 129: return 1;
    case 33:
    case 51:
    case 64:
    case 130: return 3;
    case 131: return 4;
    default: return 0;
    }
}

std::string RawtapExportArguments(int scannerNumber, const std::string& folder) {
    return " \"" + std::to_string(scannerNumber) + "\" /EXPORT /SAVEPATH \"" + folder + "\"";
}

std::string PellamArguments(const std::string& pellamFolder, const std::string& zipPath) {
    std::string folder = pellamFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return "\"" + folder + "Pellam.xml\" \"" + zipPath + "\"";
}

std::vector<std::string> OneTouchArgv(const std::string& fullPath, int scannerNumber, const std::string& command) {
    std::vector<std::string> argv{fullPath, "/SPANLAR:" + std::to_string(scannerNumber)};
    for (std::string& w : plat::SplitCommandLine(command))
        argv.push_back(std::move(w));
    return argv;
}

std::string OneTouchCommandLine(const std::string& fullPath, int scannerNumber, const std::string& command) {
    return "\"" + fullPath + "\" /SPANLAR:" + std::to_string(scannerNumber) + " " + command;
}

std::vector<GlobalTableRow> SplitGlobalTable(const char* text, std::size_t size) {
    std::vector<GlobalTableRow> rows;
    if (!text)
        return rows;
    std::size_t len = 0;
    while (len < size && text[len] != '\0')
        ++len;
    const std::string t(text, len);
    // Fields end at a tab, a CR or an LF; a CR LF pair is one line end.
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < t.size()) {
        std::size_t end = t.find_first_of("\t\r\n", at);
        if (end == std::string::npos)
            end = t.size();
        fields.push_back(t.substr(at, end - at));
        at = end;
        if (at < t.size() && t[at] == '\r' && at + 1 < t.size() && t[at + 1] == '\n')
            ++at;
        if (at < t.size())
            ++at;
    }
    for (std::size_t f = 0; rows.size() < kGlobalTableMaxRows && f + 6 <= fields.size(); f += 6) {
        GlobalTableRow r;
        for (int i = 0; i < 6; ++i)
            r[i] = fields[f + i];
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace qln::spanlar
