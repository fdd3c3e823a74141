/*
 * Locates the ini file and the data folder, remembers both, and reads numbers and texts with a
 * default for what is missing. The integer readers all end in the overload with a single key,
 * which also settles the cached path that the text reader uses afterwards. One mutex guards the
 * remembered state and is released before the ini file is read or a warning written.
 */
#include "pipeline/base/ini.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "lowlevel/settings/data_folders.h"
#include "pipeline/base/log.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"

namespace {

namespace fs = std::filesystem;

constexpr char kNotInited[] = "NOT_INITED";
constexpr char kNotFound[] = "NOT_FOUND";
constexpr char kIniFileName[] = "Pipral.ini";

struct IniState {
    std::mutex mutex;
    bool pathsDone = false;
    std::string iniPath;
    std::string dataFolder;
    std::string cached = kNotInited;  // kNotInited, kNotFound or the ini path
};

// A static inside the function is built at first use, so reads made while the library loads don't
// depend on the order of global initialisation.
IniState& State() {
    static IniState state;
    return state;
}

// The caller must hold the mutex. The flag is set before the work, so a failed attempt is not
// repeated at each read. The two paths have their own try blocks, so losing one doesn't lose the
// other.
void ComputePaths(IniState& s) {
    if (s.pathsDone)
        return;
    s.pathsDone = true;
    // The folder code creates the company and product folders and throws when
    // it cannot; that happens at library load, where nothing may escape.
    try {
        s.iniPath = qln::lowlevel::GetPipelineIniPath().string();
    } catch (...) {
        s.iniPath.clear();
    }
    try {
        s.dataFolder = qln::lowlevel::GetProductUserFolder().string();
    } catch (...) {
        s.dataFolder.clear();
    }
    if (s.dataFolder.empty())
        s.dataFolder = plat::ProgramFolder();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

// The reference outlives the lock. That works because the string stays unchanged once computed,
// except through the test reset.
const std::string& GetPipralIniPath() {
    IniState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ComputePaths(s);
    return s.iniPath;
}

const std::string& GetPipralDataFolder() {
    IniState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ComputePaths(s);
    return s.dataFolder;
}

// The file is looked for at the first read and whenever check is set. A file created after a
// failed first look therefore stays unnoticed until a read with check.
int ReadPipralIniFile(const char* section, const char* key, int def, bool check) {
    std::string path;
    bool warn = false;
    {
        IniState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        ComputePaths(s);
        if (s.cached == kNotInited || check) {
            s.cached = FileExists(s.iniPath) ? s.iniPath.substr(0, 259) : std::string(kNotFound);
            // Setting an environment variable with the name of the ini file silences the warning.
            warn = check && s.cached != kNotFound && std::getenv(kIniFileName) == nullptr;
        }
        path = s.cached;
    }
    if (warn) {
        // Where a box asked the user to take note, the log keeps one warning.
        g_PipralLog.WriteLine("Warning: " + path + " is active ... be aware !");
    }
    if (path == kNotFound)
        return def;
    return plat::ini::GetInt(section ? section : "", key ? key : "", def, path);
}

// A value equal to def can't be told from a missing key. With def 0, key1 = 0 and key2 = 5 the
// result is 5.
int ReadPipralIniFile(const char* section, const char* key1, const char* key2, int def, bool check) {
    int value = ReadPipralIniFile(section, key1, def, check);
    if (value == def)
        value = ReadPipralIniFile(section, key2, def, check);
    return value;
}

int ReadPipralIniFile(const char* section, const char* key1, const char* key2, const char* key3, int def,
                      bool check) {
    int value = ReadPipralIniFile(section, key1, key2, def, check);
    if (value == def)
        value = ReadPipralIniFile(section, key3, def, check);
    return value;
}

// Both limits are allowed values. With 1 ... 16, a value of 40 is logged once and then silently
// replaced by def; a change to 50 is logged again, and a valid 8 clears the memory, so a later 40
// is logged anew.
int ReadPipralIniInRange(const char* section, const char* key, int def, int min, int max) {
    const int value = ReadPipralIniFile(section, key, def, false);
    // A count read at every scan (or by every processor) would repeat the
    // line; one until the key's value changes says it.
    static std::mutex mutex;
    static std::map<std::string, int> refused;
    const std::string name = std::string(section ? section : "") + "|" + (key ? key : "");
    const bool valid = value >= min && value <= max;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (valid) {
            refused.erase(name);
        } else {
            // try_emplace keeps an existing entry, so the old value can still be compared before
            // it is replaced.
            auto [it, added] = refused.try_emplace(name, value);
            first = added || it->second != value;
            it->second = value;
        }
    }
    if (valid)
        return value;
    if (first && g_LogLevel > 0)
        g_PipralLog.WriteLine(std::string("Pipral.ini [") + (section ? section : "") + "] " + (key ? key : "") + " = " +
                              std::to_string(value) + " is outside " + std::to_string(min) + " ... " +
                              std::to_string(max) + ", the default " + std::to_string(def) + " is used");
    return def;
}

std::string ReadPipralIniText(const char* section, const char* key, const char* def, int maxLength) {
    // Looks the file up like the integer reader (no check flag).
    ReadPipralIniFile(section, key, 0, false);
    std::string path;
    {
        IniState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        path = s.cached;
    }
    // maxLength leaves out the terminating zero: 100 gives a size of 101, and the default is cut
    // to 100 characters. Zero or less gives size 1, which cuts the default to nothing.
    const uint32_t size = static_cast<uint32_t>(maxLength > 0 ? maxLength + 1 : 1);
    if (path == kNotFound)
        return std::string(def ? def : "").substr(0, size - 1);
    return plat::ini::GetString(std::string(section ? section : ""), std::string(key ? key : ""),
                                 std::string(def ? def : ""), path, size);
}

// On false, dest is left untouched. On success it holds the folder with a closing slash, cut to
// length - 1 characters, and the zero fill ensures the terminator.
bool FindPathOfIniFile(char* dest, int length) {
    const std::string& path = GetPipralIniPath();
    if (!dest || length <= 0 || !FileExists(path))
        return false;
    std::string folder = fs::path(path).parent_path().string() + "/";
    std::memset(dest, 0, static_cast<size_t>(length));
    std::strncpy(dest, folder.c_str(), static_cast<size_t>(length - 1));
    return true;
}

// True says that the ini folder was found; whether the log opened shows in log.is_open().
bool OpenLocalLogFile(CLog& log, const char* name) {
    char folder[260];
    if (!FindPathOfIniFile(folder, sizeof folder))
        return false;
    std::string full = std::string(folder) + (name ? name : "");
    if (full.size() > 259)
        full.resize(259);
    PipralLogLine(2, "OpenLocalLogFile: " + full);
    log.Open(full, true);
    return true;
}

namespace pipral::internal {
// Makes the next read compute the paths and look for the file again.
void ResetIniCacheForTesting() {
    IniState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pathsDone = false;
    s.iniPath.clear();
    s.dataFolder.clear();
    s.cached = kNotInited;
}
}  // namespace pipral::internal
