/*
 * Finds the program's folder, builds and tidies path names, copies or deletes files and opens the
 * desktop's file manager. Callers share two kinds of process-wide state: a test override for the
 * program folder, kept under a mutex, and two pointers that replace the program runner and session
 * bus in tests. File name questions go through one existence check, which treats a doubtful path
 * as taken. Showing a file asks the session bus first and falls back to opening the parent folder
 * through the runner.
 */
#include "environment/PathHelpers.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "environment/SuiteFiles.h"
#include "platform/folders.h"
#include "platform/notify.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "platform/session_bus.h"
#include "platform/regular_file.h"

namespace {

std::mutex g_programFolderLock;
std::string g_programFolderForTesting;

}  // namespace

void SetProgramFolderForTesting(const std::string& folder) {
    std::lock_guard lock(g_programFolderLock);
    g_programFolderForTesting = folder;
}

// The test override wins over the real folder and gets a slash when it has none. On failure out is
// cleared and a notice goes to the user, so calling this merely to probe is visible.
bool GetProgramPath(std::string& out) {
    std::string folder;
    {
        // The override is copied inside this small block, so the lock is already released when the
        // folder lookup and the notice run.
        std::lock_guard lock(g_programFolderLock);
        folder = g_programFolderForTesting;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += "/";
    if (folder.empty())
        folder = qln::environment::GetProgramFolder();
    if (folder.empty()) {
        out.clear();
        plat::Notify(plat::NotifyKind::Information, "", "Error in Get Program Path");
        return false;
    }
    out = folder;
    return true;
}

bool ProgramFolderFileExists(const std::string& name) {
    std::string folder;
    if (!GetProgramPath(folder))
        return false;
    // Opening for reading means a file that exists but cannot be read counts as absent.
    std::FILE* f = std::fopen((folder + name).c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool IsRunningProgram(const std::string& fileName) { return plat::ProgramFileName() == fileName; }

// Either pointer may be null, and that half is then skipped. With tm_mday 5, tm_mon 2 and tm_year
// 125 the date is 5/3-2025: day and month are not padded, while the time fields are, as in
// 07:04:09.
void GetLocalDateTimeText(const std::tm& at, std::string* date, std::string* time) {
    char buffer[64];
    if (date) {
        std::snprintf(buffer, sizeof buffer, "%d/%d-%04d", at.tm_mday, at.tm_mon + 1, at.tm_year + 1900);
        *date = buffer;
    }
    if (time) {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", at.tm_hour, at.tm_min, at.tm_sec);
        *time = buffer;
    }
}

void GetLocalDateTimeText(std::string* date, std::string* time) {
    // The clock is read once for both texts, so date and time cannot fall on different sides of
    // midnight.
    const std::time_t now = std::time(nullptr);
    std::tm at{};
    localtime_r(&now, &at);
    GetLocalDateTimeText(at, date, time);
}

std::string FormatLocalDateTime() {
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    return date + " " + time;
}

// A result of 0 covers a missing path, a folder or device, and an empty file alike. Links are
// followed.
uint32_t GetFileByteCount(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint32_t>(st.st_size);
}

// Both slash kinds separate, so "a\b/c.txt" gives "c.txt". A path ending in a separator gives an
// empty name.
std::string GetFileNamePart(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

namespace {

constexpr size_t kCopyBlock = 10 * 1024 * 1024;
constexpr size_t kMaxNamePart = 99;

// Uses lstat so that a link whose target is gone still occupies its name. Errors other than
// ENOENT, such as a folder that may not be searched, also count as existing, which keeps the
// unique-name functions from handing out a name they could not check.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder.push_back('/');
    return folder;
}

plat::IProgramRunner* g_runner = nullptr;
plat::session::ISessionBus* g_bus = nullptr;

// The pointer is looked at on each call, so setting it back to null returns to the system runner,
// which is built on first use.
plat::IProgramRunner& Runner() {
    static plat::SystemProgramRunner system;
    return g_runner ? *g_runner : system;
}

plat::session::ISessionBus& Bus() { return g_bus ? *g_bus : plat::session::UserSessionBus(); }

}  // namespace

// Copies the last byteCount bytes, or the whole file when byteCount is zero, negative or not below
// the size. For 1000 bytes and a byteCount of 300, reading starts at offset 700. An empty source
// returns true without making a target.
bool CopyFileTailToFolder(const std::string& source, const std::string& folder, long long byteCount,
                          const char* prefix) {
    std::FILE* in = plat::OpenRegularFileStream(source);
    if (!in)
        return false;
    std::string target = WithSlash(folder);
    if (prefix)
        target += std::string(prefix) + "_";
    target += GetFileNamePart(source);
    struct stat st {};
    // The size is taken from the open stream, so it belongs to the very file being read even if
    // the path is replaced meanwhile.
    if (::fstat(fileno(in), &st) != 0) {
        std::fclose(in);
        return false;
    }
    long long size = st.st_size;
    if (size == 0) {
        std::fclose(in);
        return true;
    }
    long long toCopy = size;
    if (byteCount > 0 && byteCount < size) {
        toCopy = byteCount;
        if (std::fseek(in, static_cast<long>(size - byteCount), SEEK_SET) != 0) {
            std::fclose(in);
            return false;
        }
    }
    plat::AtomicFile out(target);
    std::vector<char> buffer;
    try {
        buffer.resize(static_cast<size_t>(std::min<long long>(toCopy, static_cast<long long>(kCopyBlock))));
    } catch (const std::bad_alloc&) {
        std::fclose(in);
        return false;
    }
    bool ok = out.IsOpen();
    while (ok && toCopy > 0) {
        const size_t want = static_cast<size_t>(std::min<long long>(toCopy, static_cast<long long>(buffer.size())));
        const size_t got = std::fread(buffer.data(), 1, want, in);
        // A short read counts as failure, because the byte total was fixed beforehand. Commit is
        // reached after the full count has been written.
        ok = got == want && out.Write(buffer.data(), got);
        toCopy -= static_cast<long long>(got);
    }
    std::fclose(in);
    return ok && out.Commit();
}

void NormalizePath(std::string& path) {
    // Erasing two characters keeps the second slash: "a/./b" becomes "a/b". The search restarts
    // from the front, so runs such as "/././" collapse too.
    for (size_t at; (at = path.find("/./")) != std::string::npos;)
        path.erase(at, 2);
    for (bool changed = true; changed;) {
        changed = false;
        // "/a/b/../c" has its match at 4 and the name "b" from 3, so five characters go and "/a/c"
        // remains. Leading ".." parts have no name to cancel and stay. After an erase the scan
        // starts over, since the joined text may hold a new pair.
        for (size_t at = path.find("/../"); at != std::string::npos; at = path.find("/../", at + 1)) {
            const size_t start = at == 0 ? std::string::npos : path.rfind('/', at - 1);
            const size_t from = start == std::string::npos ? 0 : start + 1;
            const std::string name = path.substr(from, at - from);
            if (at == 0 || name.empty() || name == "..")
                continue;
            path.erase(from, at + 4 - from);
            changed = true;
            break;
        }
    }
}

// A free name is left as it is; otherwise a number goes before the first dot, so "a.tar.gz"
// becomes "a-1.tar.gz". The part before the dot is cut to 99 characters. When all 999 numbers are
// taken, fileName is unchanged. Nothing is created here.
bool MakeUniqueFileName(const std::string& folder, std::string& fileName) {
    const std::string base = WithSlash(folder);
    if (!Exists(base + fileName))
        return true;
    const size_t point = fileName.find('.');
    const std::string name = fileName.substr(0, std::min(point, kMaxNamePart));
    const std::string extension = point == std::string::npos ? "" : fileName.substr(point + 1);
    for (int n = 1; n <= 999; ++n) {
        const std::string candidate =
            name + "-" + std::to_string(n) + (point == std::string::npos ? "" : "." + extension);
        if (!Exists(base + candidate)) {
            fileName = candidate;
            return true;
        }
    }
    return false;
}

// Tries the plain name, then "_1" up to "_999". The result ends in a slash, whether or not the
// input did, and the folder itself is not created.
bool MakeUniqueFolderName(std::string& folder) {
    std::string base = folder;
    if (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    for (int n = 0; n <= 999; ++n) {
        const std::string candidate = n == 0 ? base : base + "_" + std::to_string(n);
        if (!Exists(candidate)) {
            folder = candidate + "/";
            return true;
        }
    }
    return false;
}

std::string SerialNumberFolderName(const std::string& serial) {
    std::string name = serial;
    for (char& c : name) {
        // Fixed ASCII ranges keep the result independent of the locale. "AB 12/3" becomes
        // "AB_12_3", and different serials can end up with the same name.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep)
            c = '_';
    }
    return name;
}

int DeleteFolderFiles(const std::string& folder) {
    const std::string base = WithSlash(folder);
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        // Skips "." and "..", and with them all hidden files.
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = base + entry->d_name;
        struct stat st {};
        // lstat looks at the link itself, so a link to a folder is unlinked while its target
        // stays. Real subfolders are left alone and not counted.
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

void SetExplorerSeamForTesting(plat::IProgramRunner* runner, plat::session::ISessionBus* bus) {
    g_runner = runner;
    g_bus = bus;
}

int RunExplorer(const std::string& folder) {
    const plat::RunResult r = Runner().Start({"xdg-open", folder});
    if (r.started)
        return 0;
    plat::Notify(plat::NotifyKind::Information, "", plat::RunFailureText(r.error));
    return -1;
}

// A path ending in a slash is opened as a folder; another path is shown selected in its parent.
void ShowInExplorer(const std::string& path) {
    std::string p = path.substr(0, std::min(path.size(), kLegacyPathMax - 1));
    for (auto& ch : p)
        if (ch == '\\')
            ch = '/';
    if (!p.empty() && p.back() == '/') {
        RunExplorer(p);
        return;
    }
    // A file URI needs an absolute path, so a relative one is joined to the working directory.
    std::string absolute = p;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            absolute = std::string(cwd) + "/" + absolute;
    }
    std::string error;
    if (Bus().ShowItems({plat::session::FileUri(absolute)}, error))
        return;
    std::string folder = absolute;
    // Keeps the last slash: "/a/b.txt" leaves "/a/".
    folder.erase(folder.find_last_of('/') + 1);
    RunExplorer(folder);
}
