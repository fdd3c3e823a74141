#include "environment/LegacySettings.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <set>
#include <strings.h>
#include <unistd.h>

#include "environment/PathHelpers.h"
#include "environment/SuiteTempFolder.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"
#include "platform/regular_file.h"

namespace {

constexpr char kSearchFoldersValue[] = "TestSearchFolders";
constexpr char kStationSubKey[] = "TestStation";
// The settings files are small; more than this is not one of them.
constexpr size_t kMaxSettingsFileSize = 64 * 1024;
constexpr uint32_t kIniValueSize = 1024;

std::mutex g_fixedPathFolderLock;
std::string g_fixedPathFolder;

void SetFixedPathFolder(const std::string& folder) {
    std::lock_guard lock(g_fixedPathFolderLock);
    g_fixedPathFolder = folder;
}

std::string WithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

bool ReadSmallFile(std::FILE* f, std::string& text) {
    text.clear();
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, got);
        if (text.size() > kMaxSettingsFileSize)
            return false;
    }
    return !std::ferror(f);
}

bool ReadSmallFile(const std::string& path, std::string& text) {
    std::FILE* f = plat::OpenRegularFileStream(path);
    if (!f)
        return false;
    const bool ok = ReadSmallFile(f, text);
    std::fclose(f);
    return ok;
}

bool CanOpen(const std::string& path) {
    std::FILE* f = plat::OpenRegularFileStream(path);
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// The value after a key: to CR, LF or the end; npos when the key is missing.
// skipUse: "Fixed Path=" never matches inside "Use Fixed Path=".
bool FindKeyValue(const std::string& text, const std::string& key, std::string& value, bool skipUse = false) {
    size_t at = text.find(key);
    while (skipUse && at != std::string::npos && at >= 4 && text.compare(at - 4, 4, "Use ") == 0)
        at = text.find(key, at + 1);
    if (at == std::string::npos)
        return false;
    const size_t start = at + key.size();
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos)
        end = text.size();
    value = text.substr(start, end - start);
    return true;
}

// Path values beyond the old 260-character buffers are refused rather than cut:
// a cut path names another folder.
bool PathValueFits(const std::string& value, const char* what) {
    if (value.size() < kLegacyPathMax)
        return true;
    std::fprintf(stderr, "%s: value of %zu characters ignored, at most %zu are taken\n", what, value.size(),
                 kLegacyPathMax - 1);
    return false;
}

std::string GenerationKey(int generation) { return "Fixed Path " + std::to_string(generation) + "Gen="; }

std::string FixedPathFileText(bool use, const std::string& fixedPath, const std::vector<std::string>& paths,
                              int first, int last, const std::string& chassis) {
    std::string text = std::string("Use Fixed Path=") + (use ? "ON" : "OFF") + "\r\n";
    text += "Fixed Path=" + fixedPath + "\r\n";
    for (int g = first; g <= last; ++g)
        text += GenerationKey(g) + (g >= 0 && static_cast<size_t>(g) < paths.size() ? paths[static_cast<size_t>(g)] : "") + "\r\n";
    text += "Last Chassis No=" + chassis + "\r\n";
    return text;
}

// Whether a line is one the writer lays out: the use flag, the base path, a
// generation line from first to last, the chassis number.
bool IsWrittenLine(const std::string& line, int first, int last) {
    auto starts = [&line](const std::string& key) { return line.compare(0, key.size(), key) == 0; };
    if (starts("Use Fixed Path=") || starts("Fixed Path=") || starts("Last Chassis No="))
        return true;
    for (int g = first; g <= last; ++g)
        if (starts(GenerationKey(g)))
            return true;
    return false;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
    int err = 0;
    if (plat::WriteFileAtomic(path, text, &err))
        return true;
    std::fprintf(stderr, "%s not written: %s\n", path.c_str(), std::strerror(err));
    return false;
}

// The section an "ALIAS" chain ends in. A chain that returns to a section
// already visited ends there.
std::string ResolveAlias(const std::string& section, const std::string& def, const std::string& file) {
    std::string current = section;
    std::set<std::string> visited;
    for (;;) {
        std::string lower = current;
        for (auto& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!visited.insert(lower).second) {
            std::fprintf(stderr, "%s: ALIAS chain from [%s] returns to [%s]; read there\n", file.c_str(),
                         section.c_str(), current.c_str());
            return current;
        }
        const std::string next = plat::ini::GetString(current, "ALIAS", def, file, kIniValueSize);
        if (next == def)
            return current;
        current = next;
    }
}

std::string FileInFolder(const std::string& folder, const std::string& name) {
    const std::string found = FindFileNoCase(folder, name);
    return found.empty() ? WithSeparator(folder) + name : found;
}

}  // namespace

std::vector<std::string> GetTestSearchFolders() {
    using namespace plat::registry;
    const std::string key = std::string(qln::lowlevel::kProductKey) + kStationSubKey;
    uint32_t type = 0, size = 0;
    if (QueryValue(Root::LocalMachine, key, kKeyRead, kSearchFoldersValue, &type, nullptr, &size) != 0 ||
        type != kRegSz || size == 0 || size > 64 * 1024)
        return {};
    std::string data(size, '\0');
    if (QueryValue(Root::LocalMachine, key, kKeyRead, kSearchFoldersValue, &type, data.data(), &size) != 0)
        return {};
    data.resize(strnlen(data.c_str(), size));
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= data.size()) {
        const size_t end = std::min(data.find(';', start), data.size());
        if (end > start)
            out.push_back(WithSeparator(data.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

bool SetTestSearchFolders(const std::vector<std::string>& folders) {
    using namespace plat::registry;
    std::string joined;
    for (const auto& f : folders) {
        if (f.find(';') != std::string::npos)
            return false;
        joined += (joined.empty() ? "" : ";") + f;
    }
    const std::string key = std::string(qln::lowlevel::kProductKey) + kStationSubKey;
    return SetString(Root::LocalMachine, key, 0, kSearchFoldersValue, joined) == 0;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
    const std::string base = WithSeparator(folder);
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    if (::access((base + name).c_str(), F_OK) == 0)
        return base + name;
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return {};
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = base + entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool FindTestFile(std::string& folder, const std::string& fileName) {
    std::string program;
    if (GetProgramPath(program)) {
        const std::string path = FindFileNoCase(program, fileName);
        if (!path.empty() && CanOpen(path)) {
            folder = program;
            return true;
        }
    }
    for (const auto& searchFolder : GetTestSearchFolders()) {
        const std::string candidate = searchFolder + "Fct_Test/";
        const std::string path = FindFileNoCase(candidate, fileName);
        if (!path.empty() && CanOpen(path)) {
            folder = candidate;
            return true;
        }
    }
    return false;
}

bool FindTestIni(std::string& folder) { return FindTestFile(folder, kFactoryTestIniName); }

bool IsFactoryTestIniPresent() {
    std::string folder;
    return FindTestIni(folder) && CanOpen(FileInFolder(folder, kFactoryTestIniName));
}

bool IsFactoryTestIniBesideProgram() {
    std::string program;
    return GetProgramPath(program) && CanOpen(FileInFolder(program, kFactoryTestIniName));
}

std::string GetFixedPathFolder() {
    std::lock_guard lock(g_fixedPathFolderLock);
    return g_fixedPathFolder;
}

bool ReadFactoryTestIniValue(const std::string& section, const std::string& key, const std::string& def,
                             std::string& out, std::string* folder) {
    out = def;
    const bool searchAllowed = !folder || folder->empty();
    std::string iniFolder;
    if (!searchAllowed) {
        iniFolder = *folder;
    } else if (!GetProgramPath(iniFolder)) {
        return false;
    }
    const std::string file = FileInFolder(iniFolder, kFactoryTestIniName);
    const std::string reached = ResolveAlias(section, def, file);
    out = plat::ini::GetString(reached, key, def, file, kIniValueSize);
    if (out == def && searchAllowed) {
        for (const auto& root : GetTestSearchFolders()) {
            std::string rootFolder = root;
            std::string value;
            if (ReadFactoryTestIniValue(section, key, def, value, &rootFolder)) {
                out = value;
                if (folder)
                    *folder = rootFolder;
                break;
            }
        }
    }
    return out != def;
}

bool ReadTestIniValue(const std::string& section, const std::string& key, const std::string& def, std::string& out) {
    out = def;
    std::string program;
    if (!GetProgramPath(program))
        return false;
    const std::string file = FileInFolder(program, kTestIniName);
    out = plat::ini::GetString(ResolveAlias(section, def, file), key, def, file, kIniValueSize);
    return out != def;
}

bool WriteTestIniValue(const std::string& section, const std::string& key, const std::string& value) {
    std::string program;
    if (!GetProgramPath(program))
        return false;
    const std::string file = FileInFolder(program, kTestIniName);
    return plat::ini::WriteString(ResolveAlias(section, "Default", file).c_str(), key.c_str(), value.c_str(), file);
}

FixedPathSettings ParseFixedPathText(const std::string& text, int generation, std::vector<std::string>* genPaths) {
    FixedPathSettings s;
    std::string value;
    if (FindKeyValue(text, "Use Fixed Path=", value))
        s.use = (!value.empty() && (value[0] == 'T' || value[0] == 't')) ||
                (value.size() > 1 && (value[1] == 'N' || value[1] == 'n'));
    if (FindKeyValue(text, "Fixed Path=", value, true) && PathValueFits(value, "Fixed Path="))
        s.fixedPath = WithSeparator(value);
    else
        s.fixedPath = qln::environment::GetSuiteTempFolder();
    if (FindKeyValue(text, "Last Chassis No=", value)) {
        for (char ch : value)
            if (static_cast<unsigned char>(ch) >= ' ')
                s.lastChassisNo.push_back(ch);
        if (s.lastChassisNo.size() >= kChassisNoMax) {
            std::fprintf(stderr, "Last Chassis No=: value of %zu characters ignored\n", s.lastChassisNo.size());
            s.lastChassisNo = kDefaultChassisNo;
        }
    } else {
        s.lastChassisNo = kDefaultChassisNo;
    }
    if (generation < 1 || generation > 89)
        return s;
    std::vector<std::string> paths(kLastGenerationLine + 1);
    for (int g = kFirstGenerationLine; g <= kLastGenerationLine; ++g) {
        std::string path;
        if (!GetGenerationPath(g, path, text) || path.empty() || !PathValueFits(path, "Fixed Path Gen="))
            path = s.fixedPath;
        paths[static_cast<size_t>(g)] = path;
    }
    if (generation >= kFirstGenerationLine && generation <= kLastGenerationLine)
        s.fixedPath = paths[static_cast<size_t>(generation)];
    if (genPaths)
        *genPaths = std::move(paths);
    return s;
}

bool GetGenerationPath(int generation, std::string& out, const std::string& fileText) {
    out.clear();
    if (!FindKeyValue(fileText, GenerationKey(generation), out))
        return false;
    if (!out.empty())
        out = WithSeparator(out);
    return true;
}

bool ParseFixedPathFile(std::FILE* file, bool& use, std::string& fixedPath, std::string& lastChassisNo,
                        int generation) {
    std::string text;
    if (!file || !ReadSmallFile(file, text))
        return false;
    const FixedPathSettings s = ParseFixedPathText(text, generation);
    use = s.use;
    fixedPath = s.fixedPath;
    lastChassisNo = s.lastChassisNo;
    // Reading never writes: the file is the station's configuration, and
    // writing the generation's path back as the base path (and dropping the
    // lines the writer does not know) would change it for every other
    // generation and tool that reads it.
    return true;
}

bool ReadFixedPathFile(bool& use, std::string& fixedPath, std::string& lastChassisNo, int generation,
                       const std::string& folder) {
    use = false;
    fixedPath.clear();
    lastChassisNo.clear();
    std::string where = folder;
    if (where.empty()) {
        if (!FindFixedPathFile(where))
            return false;
    }
    std::FILE* f = plat::OpenRegularFileStream(FileInFolder(where, kFixedPathFileName));
    if (!f)
        return false;
    const bool read = ParseFixedPathFile(f, use, fixedPath, lastChassisNo, generation);
    std::fclose(f);
    return read;
}

void ReadLastChassisNo(std::string& out, int generation) {
    bool use = false;
    std::string fixedPath;
    if (!ReadFixedPathFile(use, fixedPath, out, generation))
        out.clear();
}

void GetFixedPathDataFolder(std::string& out, int generation) {
    bool use = false;
    std::string fixedPath, chassis;
    if (!ReadFixedPathFile(use, fixedPath, chassis, generation)) {
        out = "/";
        return;
    }
    out = fixedPath + "/" + chassis;
}

bool FindFixedPathFile(std::string& folder) {
    if (!FindTestFile(folder, kFixedPathFileName))
        return false;
    SetFixedPathFolder(folder);
    return true;
}

bool IsFixedPathOn() {
    bool use = false;
    std::string fixedPath, chassis;
    return ReadFixedPathFile(use, fixedPath, chassis) && use;
}

std::string MergeFixedPathText(const std::string& old, bool use, const std::string* fixedPath,
                               const std::vector<std::string>& paths, int first, int last,
                               const std::string& lastChassisNo) {
    std::string base = " ";
    if (fixedPath)
        base = *fixedPath;
    else
        FindKeyValue(old, "Fixed Path=", base, true);
    std::string kept;
    size_t start = 0;
    while (start < old.size()) {
        size_t end = old.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = old.size();
        const std::string line = old.substr(start, end - start);
        if (!line.empty() && !IsWrittenLine(line, first, last))
            kept += line + "\r\n";
        start = end + 1;
    }
    // The written lines come first, so that every key is found in them before
    // any kept line that happens to hold the same text.
    return FixedPathFileText(use, base, paths, first, last, lastChassisNo) + kept;
}

bool WriteFixedPathFile(bool use, const std::string* fixedPath, const std::vector<std::string>& paths, int first,
                        int last, const std::string& lastChassisNo) {
    std::string folder;
    if (!FindFixedPathFile(folder))
        return false;  // the file is never created here
    const std::string path = FileInFolder(folder, kFixedPathFileName);
    std::string old;
    if (!ReadSmallFile(path, old)) {
        std::fprintf(stderr, "%s not rewritten: its lines could not be read to keep them\n", path.c_str());
        return false;
    }
    return WriteAtomically(path, MergeFixedPathText(old, use, fixedPath, paths, first, last, lastChassisNo));
}

bool SetLastChassisNo(const std::string& text) {
    const std::string folder = GetFixedPathFolder();
    if (folder.empty())
        return false;
    return SetLastChassisNoInFile(text, FileInFolder(folder, kFixedPathFileName));
}

// Only the value changes: the lines after it stay.
bool SetLastChassisNoInFile(const std::string& text, const std::string& path) {
    if (text.find_first_of("\r\n") != std::string::npos)
        return false;
    std::string content;
    if (!ReadSmallFile(path, content))
        return false;
    static const std::string key = "Last Chassis No=";
    const size_t at = content.find(key);
    if (at == std::string::npos)
        return true;
    const size_t start = at + key.size();
    size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) {
        end = content.size();
        content.replace(start, end - start, text + "\r\n");
    } else {
        content.replace(start, end - start, text);
    }
    return WriteAtomically(path, content);
}

bool CutAfterLastBackslash(std::string& path) {
    const size_t at = path.find_last_of('/');
    if (at == std::string::npos || at == 0)
        return false;
    path.erase(at + 1);
    return true;
}

namespace {
bool WriteWorkingFolder(const std::string& path, bool honourFixedPath) {
    std::string folder;
    if (!FindFixedPathFile(folder))
        return false;
    if (honourFixedPath && IsFixedPathOn())
        return false;
    std::string cut = path;
    CutAfterLastBackslash(cut);
    if (!PathValueFits(cut, kWorkingFolderFileName))
        return false;
    return WriteAtomically(FileInFolder(folder, kWorkingFolderFileName), cut);
}
}  // namespace

bool SaveWorkingFolder(const std::string& path) { return WriteWorkingFolder(path, true); }
bool SaveWorkingFolderFile(const std::string& path) { return WriteWorkingFolder(path, false); }

bool ApplyWorkingFolder(std::string* out) {
    if (out)
        out->clear();
    std::string folder;
    if (!FindFixedPathFile(folder))
        return false;
    bool applied = false;
    std::string working;
    if (ReadSmallFile(FileInFolder(folder, kWorkingFolderFileName), working) && PathValueFits(working, kWorkingFolderFileName) &&
        !working.empty() && ::chdir(working.c_str()) == 0) {
        if (out)
            *out = working;
        applied = true;
    }
    bool use = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(use, fixedPath, chassis, -1, folder) && use) {
        const std::string data = fixedPath + chassis + "/";
        if (::chdir(data.c_str()) == 0 && out)
            *out = data;
    }
    return applied;
}

bool FindWorkingFolder(std::string& out) {
    out.clear();
    std::string folder;
    if (!FindFixedPathFile(folder))
        return false;
    const auto isFolder = [](const std::string& path) {
        struct stat st{};
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    bool use = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(use, fixedPath, chassis, -1, folder) && use && isFolder(fixedPath + chassis + "/")) {
        out = fixedPath + chassis + "/";
        return true;
    }
    std::string working;
    if (ReadSmallFile(FileInFolder(folder, kWorkingFolderFileName), working) &&
        PathValueFits(working, kWorkingFolderFileName) && isFolder(working)) {
        out = working;
        return true;
    }
    return false;
}

bool ApplyFixedPathFromFile(std::FILE* file, std::string* out) {
    if (!file)
        return true;
    bool use = false;
    std::string fixedPath, chassis;
    if (ParseFixedPathFile(file, use, fixedPath, chassis, -1) && use) {
        const std::string data = fixedPath + chassis + "/";
        if (::chdir(data.c_str()) == 0 && out)
            *out = data;
    }
    std::fclose(file);
    return true;
}

bool SetCurrentFolderToProgramFolder() {
    std::string program;
    return GetProgramPath(program) && ::chdir(program.c_str()) == 0;
}

bool GetScannerTxtPath(std::string& out) {
    bool use = false;
    std::string fixedPath, chassis;
    ReadFixedPathFile(use, fixedPath, chassis);
    if (use) {
        out = fixedPath + chassis + "/" + kScannerTxtName;
    } else {
        std::string program;
        GetProgramPath(program);
        out = program + kScannerTxtName;
    }
    return use;
}

namespace {
bool AppendLine(const std::string& path, const std::string& line) {
    const int fd = plat::OpenAppendFile(path);
    if (fd < 0)
        return false;
    const std::string text = line + "\r\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}
}  // namespace

bool AppendScannerTxtLine(const char* text) {
    std::string path;
    GetScannerTxtPath(path);
    return AppendLine(path, text ? text : "");
}

void AppendLastError(const char* text) {
    std::string program;
    if (!text || !GetProgramPath(program))
        return;
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    AppendLine(FileInFolder(program, kLastErrorName), date + " " + time + " - " + text);
}

void DeleteLastErrorFile() {
    std::string program;
    if (GetProgramPath(program))
        ::unlink(FileInFolder(program, kLastErrorName).c_str());
}

CTestPaths::CTestPaths() {
    GetProgramPath(m_programFolder);
    ReadWorkingFolderFile();
    ReloadFixedPath();
}

void CTestPaths::ReloadFixedPath() { ReadFixedPathFile(m_use, m_fixedPath, m_lastChassisNo); }

void CTestPaths::ReadWorkingFolderFile() {
    std::string text;
    if (!m_programFolder.empty() && ReadSmallFile(FileInFolder(m_programFolder, kWorkingFolderFileName), text) &&
        PathValueFits(text, kWorkingFolderFileName))
        m_workingFolder = text;
}

bool CTestPaths::ApplyWorkingFolder() { return !m_workingFolder.empty() && ::chdir(m_workingFolder.c_str()) == 0; }
bool CTestPaths::ApplyProgramFolder() { return !m_programFolder.empty() && ::chdir(m_programFolder.c_str()) == 0; }
