#include "lowlevel/settings/registry_layout.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "lowlevel/settings/reg_key_holder.h"
#include "platform/folders.h"
#include "platform/winerror.h"
#include "settings_internal.h"

namespace qln::lowlevel {
namespace reg = plat::registry;
namespace fs = std::filesystem;

namespace {

constexpr int kView32 = 0;

void ReadText(CRegKeyHolder& key, const std::string& subKey, const char* name, std::string& out) {
    if (!key.ReadString(subKey, name, out))
        out.clear();
}

int32_t ReadNumber(CRegKeyHolder& key, const std::string& subKey, const char* name) {
    uint32_t value = 0;
    return key.ReadDword(subKey, name, value) ? static_cast<int32_t>(value) : -1;
}

// Desktop entry values escape the backslash; a line break cannot be held.
std::string EscapeDesktopValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string UnescapeDesktopValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        switch (next) {
            case 's': out += ' '; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: out += next; break;
        }
    }
    return out;
}

// The Exec value of the entry's [Desktop Entry] group; empty when there is none.
std::string ReadAutoStartCommand(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        return {};
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.rfind("Exec=", 0) == 0)
            return UnescapeDesktopValue(line.substr(5));
    }
    return {};
}

// Parent folder of a path whose separators may be either kind.
std::string ParentFolderText(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    if (at == std::string::npos)
        return {};
    std::string parent = path.substr(0, at);
    while (parent.size() > 1 && (parent.back() == '/' || parent.back() == '\\'))
        parent.pop_back();
    if (parent.empty() && at == 0)
        parent = path.substr(0, 1);  // the root itself
    return parent;
}

struct ServerPathCache {
    std::mutex mutex;
    bool built = false;
    fs::path path;
};

ServerPathCache& TheServerPathCache() {
    static ServerPathCache cache;
    return cache;
}

}  // namespace

std::vector<AppEntry> ReadAppEntries() {
    std::vector<AppEntry> entries;
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::LocalMachine, kAppsKey);
    std::string name;
    for (uint32_t index = 0; key.EnumSubKey("", index, name) == plat::kErrorSuccess; ++index) {
        const std::string sub = name + "\\";
        AppEntry entry;
        if (!key.ReadString(sub, "fullpath", entry.fullpath))
            continue;
        uint32_t msgid = 0;
        if (!key.ReadDword(sub, "msgid", msgid))
            continue;
        entry.msgid = static_cast<int32_t>(msgid);
        if (!key.ReadString(sub, "title", entry.title))
            continue;
        ReadText(key, sub, "EmailCommand", entry.emailCommand);
        ReadText(key, sub, "ScanCommand", entry.scanCommand);
        ReadText(key, sub, "PrintCommand", entry.printCommand);
        ReadText(key, sub, "StartCommand", entry.startCommand);
        entries.push_back(std::move(entry));
    }
    return entries;
}

ButtonEventCommands ReadButtonEventCommands() {
    ButtonEventCommands commands;
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::CurrentUser, kVedEruruInfoKey);
    ReadText(key, "", "COPYEVENT", commands.copyEvent);
    ReadText(key, "", "EMAILEVENT", commands.emailEvent);
    ReadText(key, "", "SCANEVENT", commands.scanEvent);
    ReadText(key, "", "STARTEVENT", commands.startEvent);
    return commands;
}

void WriteButtonEventCommands(const ButtonEventCommands& commands) {
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::CurrentUser, kVedEruruInfoKey);
    key.SetStringValue("", "COPYEVENT", commands.copyEvent.c_str());
    key.SetStringValue("", "EMAILEVENT", commands.emailEvent.c_str());
    key.SetStringValue("", "SCANEVENT", commands.scanEvent.c_str());
    key.SetStringValue("", "STARTEVENT", commands.startEvent.c_str());
}

PollingSettings ReadPollingSettings() {
    PollingSettings settings;
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::CurrentUser, kProductKey);
    settings.statusPollingInterval = ReadNumber(key, "", kStatusPollingIntervalName);
    settings.scannerTimePollingEnabled = ReadNumber(key, "", kScannerTimePollingEnabledName);
    settings.scannerTimePollingInterval = ReadNumber(key, "", kScannerTimePollingIntervalName);
    return settings;
}

void PollingSettings::Save() const {
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::CurrentUser, kProductKey);
    key.SetDword("", kStatusPollingIntervalName, static_cast<uint32_t>(statusPollingInterval));
    key.SetDword("", kScannerTimePollingEnabledName, static_cast<uint32_t>(scannerTimePollingEnabled));
    key.SetDword("", kScannerTimePollingIntervalName, static_cast<uint32_t>(scannerTimePollingInterval));
}

std::string ReadServiceID() {
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::CurrentUser, kEnergyStarInfoKey);
    std::string id;
    ReadText(key, "", "ServiceID", id);
    return id;
}

void WriteServiceID(const std::string& id) {
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::CurrentUser, kEnergyStarInfoKey);
    key.SetStringValue("", "ServiceID", id.c_str());
}

void DeleteEnergyStarInfo() {
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::CurrentUser, kProductKey);
    key.DeleteSubKeyTree(kEnergyStarInfoSubKey);
}

int32_t ReadLWT() {
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::LocalMachine, kVedEruruInfoKey);
    return ReadNumber(key, "", "LWT");
}

void WriteLWT(int32_t value) {
    CRegKeyHolder key(kView32);
    key.Init(reg::Root::LocalMachine, kVedEruruInfoKey);
    key.SetDword("", "LWT", static_cast<uint32_t>(value));
}

fs::path GetRemoteScanServerAutoStartPath() {
    const std::string folder = plat::UserAutostartFolder();
    if (folder.empty())
        return {};
    return fs::path(folder) / kRemoteScanServerAutoStartFile;
}

bool IsRemoteScanServerAutoStart() {
    const fs::path file = GetRemoteScanServerAutoStartPath();
    return !file.empty() && !ReadAutoStartCommand(file).empty();
}

void SetRemoteScanServerAutoStart(const std::string& command) {
    if (command.find_first_of("\r\n") != std::string::npos)
        return;
    const fs::path file = GetRemoteScanServerAutoStartPath();
    if (file.empty() || !plat::CreateFolderChain(file.parent_path().string()))
        return;
    std::string content = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=";
    content += kRemoteScanServerRunValueName;
    content += "\nExec=" + EscapeDesktopValue(command) + "\n";
    content += "X-GNOME-Autostart-enabled=true\n";
    plat::WriteFileAtomic(file.string(), content);
}

void EnableRemoteScanServerAutoStart() {
    SetRemoteScanServerAutoStart("\"" + GetRemoteScanServerExePath().string() + "\"");
}

void RemoveRemoteScanServerAutoStart() {
    const fs::path file = GetRemoteScanServerAutoStartPath();
    if (file.empty())
        return;
    std::error_code ec;
    fs::remove(file, ec);  // a missing entry is no error
}

const fs::path& GetRemoteScanServerExePath() {
    ServerPathCache& cache = TheServerPathCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.built) {
        const std::string parent = ParentFolderText(GetScanningAppExePath().string());
        cache.path = parent.empty() ? fs::path(kRemoteScanServerProgramName)
                                    : fs::path(parent) / kRemoteScanServerProgramName;
        cache.built = true;
    }
    return cache.path;
}

namespace internal {

void ResetRegistryLayoutCache() {
    ServerPathCache& cache = TheServerPathCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.built = false;
    cache.path.clear();
}

}  // namespace internal
}  // namespace qln::lowlevel
