// Every program of the package answers its command line the same way: --help
// (usage on standard output, 0), --version (the package's version, 0), an
// unknown option or a command line it does not take (usage on standard
// error, 2), a failure (non-zero). The programs of the build run here, with
// an empty QLN_ROOT, no display and outside systemd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "qln_test_root.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string ProgramPath(const std::string& name) {
    const char* bin = std::getenv("QLN_TEST_BINARY_DIR");
    return (bin ? std::string(bin) : std::string(".")) + "/bin/" + name;
}

// Runs the program in `cwd` with its streams in files; its exit status. With
// `asUser` the program runs as that user and group, in no other group.
Result RunProgram(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                  uid_t asUser = static_cast<uid_t>(-1)) {
    const std::string outPath = cwd + "/.stdout", errPath = cwd + "/.stderr";
    std::vector<std::string> all{ProgramPath(name)};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        if (asUser != static_cast<uid_t>(-1) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(asUser) != 0 || ::setuid(asUser) != 0))
            ::_exit(125);
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Result r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

enum Stream { kOut, kErr };

struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    Stream usageOn;     // where the usage goes (the other stream holds nothing of it)
    std::string says;   // a text of that stream ("" for none)
    const char* absent; // a text no stream may hold ("" for none)
};

std::vector<std::string> Programs() {
    std::vector<std::string> p;
#ifdef QLN_HAVE_PROGRAM_SpanlarService
    p.push_back("SpanlarService");
#endif
#ifdef QLN_HAVE_PROGRAM_SpanlarRemote
    p.push_back("SpanlarRemote");
#endif
#ifdef QLN_HAVE_PROGRAM_qln_list_scanners
    p.push_back("qln-list-scanners");
#endif
#ifdef QLN_HAVE_PROGRAM_qln_scan_page
    p.push_back("qln-scan-page");
#endif
    return p;
}

class ProgramCommandLines : public ::testing::Test {
protected:
    void Check(const Case& c) {
        const std::string what = std::string(c.program) + " " + ::testing::PrintToString(c.args);
        const Result r = RunProgram(c.program, c.args, work);
        EXPECT_EQ(r.status, c.status) << what << "\nout: " << r.out << "\nerr: " << r.err;
        const std::string usage = std::string("Usage: ") + c.program;
        const std::string& with = c.usageOn == kOut ? r.out : r.err;
        const std::string& without = c.usageOn == kOut ? r.err : r.out;
        if (c.status == 0 && c.usageOn == kOut && c.says.rfind("Usage", 0) == 0) {
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << what << ": " << r.out;
        }
        if (c.status == 2) {
            EXPECT_NE(with.find("\n" + usage), std::string::npos) << what << ": " << with;
        }
        EXPECT_EQ(without.find(usage), std::string::npos) << what << ": " << without;
        EXPECT_NE(with.find(c.says), std::string::npos) << what << ": " << with;
        if (*c.absent) {
            EXPECT_EQ(r.out.find(c.absent), std::string::npos) << what << ": " << r.out;
            EXPECT_EQ(r.err.find(c.absent), std::string::npos) << what << ": " << r.err;
        }
    }
    plat::testing::TempRoot root;
    std::string work = root.path();
};

// What every program answers alike.
TEST_F(ProgramCommandLines, StandardOptionsOfEveryProgram) {
    const std::vector<std::string> programs = Programs();
    ASSERT_FALSE(programs.empty());
    for (const std::string& p : programs) {
        const std::string version = p + " (Qln scanner software) " + QLN_EXPECTED_PACKAGE_VERSION + "\n";
        const Case cases[] = {
            {p.c_str(), {"--help"}, 0, kOut, "Usage: ", ""},
            {p.c_str(), {"--help"}, 0, kOut, "      --version ", ""},
            {p.c_str(), {"--version"}, 0, kOut, version, "Usage"},
            {p.c_str(), {"--bogus"}, 2, kErr, p + ": unknown option '--bogus'\n", ""},
            {p.c_str(), {"--help=x"}, 2, kErr, "unknown option '--help'", ""},
        };
        for (const Case& c : cases)
            Check(c);
        // --version says nothing more than the version and the copyright.
        const Result v = RunProgram(p, {"--version"}, work);
        EXPECT_EQ(v.out.rfind(version, 0), 0u) << v.out;
        EXPECT_EQ(v.err, "") << p;
    }
}

// What each program takes of its own.
TEST_F(ProgramCommandLines, CasesOfEachProgram) {
    std::vector<Case> cases;
#ifdef QLN_HAVE_PROGRAM_SpanlarService
    cases.insert(cases.end(), {
        // Its Windows-form switches stay in the usage.
        {"SpanlarService", {"--help"}, 0, kOut, "  -install [-t:n] [-clear]  ", ""},
        {"SpanlarService", {"--help"}, 0, kOut, "NOTIFY_SOCKET", ""},
        // Outside systemd no switch, or a first argument that is none, is a
        // command line it does not take: it does not run as the service.
        {"SpanlarService", {}, 2, kErr, "SpanlarService: no switch: the service runs only when systemd starts it\n",
         "allocate of shared memory"},
        {"SpanlarService", {"Spanlar Service", "-t:2"}, 2, kErr, "'Spanlar Service' is no switch", ""},
        {"SpanlarService", {"-bogus"}, 2, kErr, "SpanlarService: unknown switch '-bogus'\n", ""},
        {"SpanlarService", {"/whatever", "x"}, 2, kErr, "unknown switch '/whatever'", ""},
        {"SpanlarService", {"-h"}, 2, kErr, "unknown switch '-h'", ""},
        // A failure is one: the build tree's program may not install the service.
        {"SpanlarService", {"-install", "-t:3"}, 1, kErr, "SpanlarService must be installed first: ", "Usage"},
        {"SpanlarService", {"/INSTALL"}, 1, kErr, "SpanlarService must be installed first: ", "Usage"},
    });
#endif
#ifdef QLN_HAVE_PROGRAM_SpanlarRemote
    cases.insert(cases.end(), {
        {"SpanlarRemote", {"extra"}, 2, kErr, "SpanlarRemote: unexpected argument 'extra'\n", ""},
        {"SpanlarRemote", {"-x"}, 2, kErr, "unknown option '-x'", ""},
    });
#endif
#ifdef QLN_HAVE_PROGRAM_qln_list_scanners
    cases.insert(cases.end(), {
        // --help lists nothing.
        {"qln-list-scanners", {"--help"}, 0, kOut, "List the scanners", "scanner(s)"},
        {"qln-list-scanners", {"extra"}, 2, kErr, "unexpected argument 'extra'", "scanner(s)"},
        {"qln-list-scanners", {"-v"}, 2, kErr, "unknown option '-v'", "scanner(s)"},
    });
#endif
#ifdef QLN_HAVE_PROGRAM_qln_scan_page
    cases.insert(cases.end(), {
        {"qln-scan-page", {"--help"}, 0, kOut, "  -r, --resolution=DPI ", ""},
        {"qln-scan-page", {"out.jpg"}, 2, kErr, "qln-scan-page: out.jpg: the output's name ends in .pnm, .tif or .tiff\n",
         "scanner handle"},
        {"qln-scan-page", {"out"}, 2, kErr, "out: the output's name ends in", ""},
        {"qln-scan-page", {"dir.pnm/out"}, 2, kErr, "dir.pnm/out: the output's name ends in", ""},
        {"qln-scan-page", {".pnm"}, 2, kErr, ".pnm: the output's name ends in", ""},
        {"qln-scan-page", {"a.pnm", "b.pnm"}, 2, kErr, "one output file only: a.pnm and b.pnm", "scanner handle"},
        {"qln-scan-page", {"-c", "a.tif", "-r", "75", "b.tif"}, 2, kErr, "one output file only", ""},
        {"qln-scan-page", {"-r"}, 2, kErr, "option '-r' needs a value (DPI)", ""},
        {"qln-scan-page", {"-r", "abc", "a.pnm"}, 2, kErr, "bad value for --resolution: abc", ""},
        {"qln-scan-page", {"--width=-3", "a.pnm"}, 2, kErr, "bad value for --width: -3", ""},
        {"qln-scan-page", {"-w", "5000", "a.pnm"}, 2, kErr, "window too large", ""},
    });
#endif
    for (const Case& c : cases)
        Check(c);
    // Refused command lines touch no file.
    for (const char* name : {"out.jpg", "out", "a.pnm", "b.pnm", "a.tif", "b.tif", "page.pnm"})
        EXPECT_FALSE(fs::exists(work + "/" + name)) << name;
}

#if defined(QLN_HAVE_PROGRAM_qln_scan_page) && defined(QLN_HAVE_PROGRAM_qln_scanner_emulator)
// The page is written in the format its name asks for, with the rights the
// user's umask leaves, TIFF and PNM alike. Against the emulator on loopback.
TEST_F(ProgramCommandLines, ScanPageWritesByTheExtension) {
    const std::string emulatorOut = work + "/emulator.out";
    const pid_t emulator = ::fork();
    if (emulator == 0) {
        const int out = ::open(emulatorOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const std::string path = ProgramPath("qln-scanner-emulator");
        ::execl(path.c_str(), path.c_str(), "--address", "127.0.0.1", "--no-discovery", "--host-name", "QLNEMU-T",
                "--serial", "TEST00000001", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(emulator, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{emulator};
    std::string port;
    for (int i = 0; i < 200 && port.empty(); ++i) {
        std::istringstream lines(Slurp(emulatorOut));
        bool ready = false;
        std::string line, found;
        while (std::getline(lines, line)) {
            if (line.rfind("command port 0 ", 0) == 0) {
                std::istringstream words(line.substr(15));
                words >> found;  // "command port 0 <port> <host name>"
            }
            ready = ready || line == "ready";
        }
        if (ready)
            port = found;
        else
            ::usleep(50 * 1000);
    }
    ASSERT_FALSE(port.empty()) << Slurp(emulatorOut);
    fs::create_directories(work + "/common/Qln");
    std::ofstream(work + "/common/Qln/Settings.ini")
        << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-T\nPort=" << port
        << "\nSerial=TEST00000001\n";
    struct Case {
        const char* name;
        mode_t umask;
        const char* magic;
        mode_t mode;
    } cases[] = {
        {"grey.pnm", 022, "P5\n", 0644},  {"grey.tif", 022, "TIFF", 0644}, {"GREY2.TIFF", 022, "TIFF", 0644},
        {"closed.pnm", 077, "P5\n", 0600}, {"closed.tif", 077, "TIFF", 0600},
    };
    for (const Case& c : cases) {
        const mode_t old = ::umask(c.umask);
        const Result r = RunProgram("qln-scan-page", {"-r", "50", "-w", "1", "-l", "1", c.name}, work);
        ::umask(old);
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        const std::string page = Slurp(work + "/" + c.name);
        if (std::string(c.magic) == "TIFF")
            EXPECT_TRUE(page.rfind("II*", 0) == 0 || page.rfind("MM", 0) == 0) << c.name;
        else
            EXPECT_EQ(page.rfind(c.magic, 0), 0u) << c.name;
        struct stat st{};
        ASSERT_EQ(::stat((work + "/" + c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
}
#endif

#ifdef QLN_HAVE_PROGRAM_qln_list_scanners
// A user outside the scanners' group, whom the machine's settings refuse,
// hears the cause once (the library's result code stays a failure) and not a
// line per refused read.
TEST_F(ProgramCommandLines, UserWithoutRightsIsToldTheCauseOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    // The machine's shared folders as root leaves them (a first run of the
    // program as root makes them), the machine's settings root's and shared
    // with the group only; the user's own folders are the user's.
    const uid_t nobody = 65534;
    (void)RunProgram("qln-list-scanners", {}, work);
    fs::remove_all(work + "/run");
    const std::string store = plat::registry::StoreFile(plat::registry::Root::LocalMachine);
    ASSERT_FALSE(store.empty());
    const fs::path registry = fs::path(store).parent_path();
    fs::create_directories(registry);
    std::ofstream(store) << "";
    ASSERT_EQ(::chmod(store.c_str(), 0660), 0);
    ASSERT_EQ(::chmod(registry.c_str(), 02770), 0);
    ASSERT_EQ(::chmod(work.c_str(), 0755), 0);
    for (const char* own : {"run", "user", "local", "tmp", "config"}) {
        fs::create_directories(work + "/" + own);
        ASSERT_EQ(::chown((work + "/" + own).c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod((work + "/" + own).c_str(), 0700), 0);
    }
    const Result r = RunProgram("qln-list-scanners", {}, work, nobody);
    ASSERT_NE(r.status, 125) << "could not become user " << nobody;
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.status, 2) << r.out << r.err;
    const std::string message =
        "no permission to use the scanner devices or settings; is the user in group scanner?\n";
    const size_t first = r.err.find(message);
    EXPECT_NE(first, std::string::npos) << "out: " << r.out << "\nerr: " << r.err;
    if (first != std::string::npos) {
        EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("registry:"), std::string::npos) << r.err;
}
#endif

}  // namespace
