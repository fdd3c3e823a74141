// QlnHalt's work. A process counts as the named program only when the
// record that names it is backed by the process itself: alive, of this user,
// and running a program file of exactly that name from the package's (or the
// build's) program folder. A library of that name loaded by another program,
// or another program whose file name merely ends with the name, is never
// touched.
#include "qlnhalt/Halt.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/single_instance.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/run_program.h"

namespace qln::halt {
namespace {

namespace fs = std::filesystem;

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The kernel's largest process id (pid_max is at most 2^22).
constexpr uint32_t kMaxPid = 4194304;
// A record is a number and a line end: anything longer is not one.
constexpr std::size_t kRecordMax = 32;

// Reads a small regular file without following a link; none when it is not one.
std::optional<std::string> ReadSmallFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::array<char, kRecordMax + 1> buf{};
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n >= 0)
            out = std::string(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

fs::path ProcPath(uint32_t pid, const char* leaf) {
    return fs::path("/proc") / std::to_string(pid) / leaf;
}

// Ended: gone, or a zombie waiting for its parent.
bool Ended(uint32_t pid) {
    if (!plat::ProcessAlive(pid))
        return true;
    const auto stat = [&]() -> std::string {
        const int fd = ::open(ProcPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        std::array<char, 512> buf{};
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        ::close(fd);
        return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
    }();
    // "pid (comm) S ...": the state follows the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return !plat::ProcessAlive(pid);
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

bool Within(const fs::path& file, const fs::path& tree) {
    auto f = file.begin();
    for (auto t = tree.begin(); t != tree.end(); ++t, ++f) {
        if (t->empty())
            continue;  // a trailing separator
        if (f == file.end() || *f != *t)
            return false;
    }
    return true;
}

// The process is the named program of the package, run by this user.
bool IsTheProgram(uint32_t pid, const std::string& name, const HaltEnvironment& env) {
    if (pid <= 1 || pid == plat::CurrentProcessId() || !plat::ProcessAlive(pid))
        return false;
    struct stat st{};
    if (::lstat(fs::path("/proc").append(std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(ProcPath(pid, "exe"), ec);
    if (ec || !exe.is_absolute() || !EqualNoCase(exe.filename().string(), name))
        return false;
    const fs::path folder = exe.parent_path();
    for (const auto& f : env.programFolders) {
        const fs::path canon = fs::weakly_canonical(f, ec);
        if (!ec && !canon.empty() && canon == folder)
            return true;
    }
    if (!env.programTree.empty()) {
        const fs::path tree = fs::weakly_canonical(env.programTree, ec);
        if (!ec && !tree.empty() && Within(folder, tree))
            return true;
    }
    return false;
}

// The lock of a guarded program is held while that program runs.
bool LockHeld(const fs::path& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (!held)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

int StopService(const HaltEnvironment& env) {
    int status = -1;
    if (!env.run({"systemctl", "stop", std::string(kServiceUnit)}, status))
        return kHaltNoSystemctl;
    return status == 0 ? kHaltDone : kHaltNotEnded;
}

}  // namespace

HaltEnvironment HaltEnvironment::System() {
    HaltEnvironment env;
    env.runtimeFolder = plat::RuntimeFolder();
    env.programFolders.push_back(QLN_HALT_PROGRAM_FOLDER);
    const fs::path own = plat::ProgramFolder();
    env.programFolders.push_back(own);
#ifdef QLN_HALT_BUILD_TREE
    // The build's QlnHalt stops the build's programs (their folders differ).
    std::error_code ec;
    const fs::path tree = fs::weakly_canonical(QLN_HALT_BUILD_TREE, ec);
    if (!ec && Within(fs::weakly_canonical(own, ec), tree))
        env.programTree = tree;
#endif
    env.run = [](const std::vector<std::string>& argv, int& exitStatus) {
        const plat::RunResult r = plat::RunProgram(argv);
        exitStatus = r.exitStatus;
        return r.started;
    };
    env.requestQuit = [](const std::string& program, const fs::path& folder) {
        return frontend::RequestQuit(program, folder);
    };
    env.sendSignal = [](uint32_t pid, int signal) { return ::kill(static_cast<pid_t>(pid), signal) == 0; };
    env.sleepMs = [](uint32_t ms) { plat::SleepMs(ms); };
    return env;
}

std::string NameFromCommandLine(int argc, char** argv) {
    std::string name;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            name += ' ';
        name += argv[i];
    }
    if (name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".exe"))
        name.resize(name.size() - 4);
    return name;
}

std::optional<uint32_t> ParseRecordPid(std::string_view contents) {
    if (!contents.empty() && contents.back() == '\n')
        contents.remove_suffix(1);
    if (contents.empty() || contents.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    for (const char c : contents) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v == 0 || v > kMaxPid)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

std::optional<uint32_t> PidFromRecordName(std::string_view fileName, std::string_view program) {
    constexpr std::string_view kPrefix = "Qln_", kSuffix = ".pid";
    // Only a plain program name has records: "Campro/f" would make a path.
    if (!IsPlainProgramName(program) || fileName.size() <= kPrefix.size() + program.size() + 1 + kSuffix.size())
        return std::nullopt;
    if (fileName.substr(0, kPrefix.size()) != kPrefix ||
        fileName.substr(fileName.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    const std::string_view middle =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    // "<name>.<pid>": the name may hold dots itself, the pid never.
    const auto dot = middle.rfind('.');
    if (dot == std::string_view::npos || !EqualNoCase(middle.substr(0, dot), program))
        return std::nullopt;
    return ParseRecordPid(middle.substr(dot + 1));
}

bool IsPlainProgramName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

int TerminateProcessByName(const std::string& name, const HaltEnvironment& env) {
    if (EqualNoCase(name, kServiceProgram))
        return StopService(env);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return kHaltNoList;
    ::closedir(proc);
    std::error_code ec;
    fs::directory_iterator it(env.runtimeFolder, ec);
    if (ec)
        return kHaltNoList;
    if (!IsPlainProgramName(name))
        return kHaltDone;
    const std::string lockName = frontend::SingleInstanceGuard::LockPath({}, name).filename().string();
    std::optional<uint32_t> target;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return kHaltNoList;
        const std::string file = it->path().filename().string();
        const auto named = PidFromRecordName(file, name);
        if (!named && file != lockName)
            continue;
        const auto contents = ReadSmallFile(it->path());
        if (!contents)
            continue;
        const auto pid = ParseRecordPid(*contents);
        if (!pid || (named && *named != *pid))
            continue;
        if (IsTheProgram(*pid, name, env)) {
            target = pid;
            break;
        }
    }
    if (!target)
        return kHaltDone;
    if (!env.sendSignal(*target, SIGTERM))
        return Ended(*target) ? kHaltDone : kHaltNotEnded;
    constexpr uint32_t kLookMs = 50;
    for (uint32_t waited = 0; waited < kTermGraceMs; waited += kLookMs) {
        if (Ended(*target))
            return kHaltDone;
        env.sleepMs(kLookMs);
    }
    if (Ended(*target))
        return kHaltDone;
    env.sendSignal(*target, SIGKILL);
    for (uint32_t waited = 0; waited < kTermGraceMs; waited += kLookMs) {
        if (Ended(*target))
            return kHaltDone;
        env.sleepMs(kLookMs);
    }
    return Ended(*target) ? kHaltDone : kHaltNotEnded;
}

int StopProgram(const std::string& name, const HaltEnvironment& env) {
    if (name.empty())
        return kHaltDone;
    if (IsPlainProgramName(name) && !EqualNoCase(name, kServiceProgram)) {
        const fs::path lock = frontend::SingleInstanceGuard::LockPath(env.runtimeFolder, name);
        if (LockHeld(lock)) {
            // The program answers on its guard: ask it to quit, never signal it.
            for (int i = 0; i < kQuitTries && LockHeld(lock); ++i) {
                env.requestQuit(name, env.runtimeFolder);
                env.sleepMs(kQuitPauseMs);
            }
            return kHaltDone;
        }
    }
    return TerminateProcessByName(name, env);
}

}  // namespace qln::halt
