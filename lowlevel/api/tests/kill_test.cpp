// Processes of one user are killed at random while they use the library.
//
// Six processes (kill_worker loop) open the library, open the emulated network
// scanner, send commands and close both, over and over, against the emulator
// program on loopback. Every 20-100 ms one of them, chosen at random, is killed
// with SIGKILL and a new one takes its place. After every tenth kill a fresh
// process (kill_worker fresh) must open the library and the scanner, send its
// commands and close within 10 seconds while the others go on: a lock left
// behind by a killed process (the reservation storage's semaphore, a named
// mutex, an event) would hold it up for ever.
//
// QLN_KILL_TEST_KILLS sets the number of kills (default kDefaultKills). The
// figures are printed at the end. Only processes this test started are
// signalled, always by their id.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qln_test_root.h"
#include "stress_progress.h"

#ifndef QLN_KILL_WORKER_PATH
#define QLN_KILL_WORKER_PATH ""
#endif
#ifndef QLN_EMULATOR_PATH
#define QLN_EMULATOR_PATH ""
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr int kDefaultKills = 300;
constexpr int kWorkers = 6;
constexpr int kFreshEvery = 10;
constexpr auto kFreshBound = std::chrono::seconds(10);
constexpr int kKillGapMinMs = 20, kKillGapMaxMs = 100;
constexpr char kHostName[] = "QLNEMU-KILL";
constexpr char kSerial[] = "KILL00000001";

int KillsWanted() {
    const char* text = std::getenv("QLN_KILL_TEST_KILLS");
    if (!text || !*text)
        return kDefaultKills;
    const int n = std::atoi(text);
    return n > 0 ? n : kDefaultKills;
}

// Starts a program as our child; it ends with us should this test die first.
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(125);
        if (stdoutFd >= 0 && ::dup2(stdoutFd, STDOUT_FILENO) < 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for our child until `until`; its wait status, or -1 when it was still
// running then (it is left running).
int WaitUntil(pid_t pid, Clock::time_point until) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return 0x7F00;  // not ours any more: report as a strange exit
        if (Clock::now() >= until)
            return -1;
        std::this_thread::sleep_for(Ms(2));
    }
}

void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string Describe(int status) {
    std::ostringstream s;
    if (WIFEXITED(status))
        s << "exit code " << WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        s << "signal " << WTERMSIG(status);
    else
        s << "status 0x" << std::hex << status;
    return s.str();
}

class Emulator {
public:
    ~Emulator() { Stop(); }

    // Starts the program and reads its command port from its output.
    bool Start(const std::string& program, const std::string& root, std::string& error) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error = "pipe failed";
            return false;
        }
        m_pid = Spawn({program, "--address", "127.0.0.1", "--no-discovery", "--host-name", kHostName, "--serial",
                       kSerial, "--log-file", root + "/emulator.log"},
                      out[1]);
        ::close(out[1]);
        std::string text;
        const auto until = Clock::now() + std::chrono::seconds(60);  // the instrumented program starts slowly
        while (text.find("ready\n") == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
            if (m_pid <= 0 || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) < 0) {
                error = "the emulator did not report ready: " + text;
                break;
            }
            char buf[512];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) {
                error = "the emulator ended its output before ready: " + text;
                break;
            }
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        const size_t at = text.find("command port 0 ");
        if (!error.empty() || at == std::string::npos ||
            std::sscanf(text.c_str() + at, "command port 0 %d", &m_port) != 1 || m_port <= 0) {
            if (error.empty())
                error = "no command port in the emulator's output: " + text;
            return false;
        }
        return true;
    }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            if (WaitUntil(m_pid, Clock::now() + std::chrono::seconds(30)) == -1)
                KillAndReap(m_pid);
        }
        m_pid = 0;
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = 0;
    int m_port = 0;
};

// Take-overs the library wrote to its shared trace: the reservation
// storage's lock freed for a holder that had died, and reservations (of the
// library or of a scanner) of a dead process cleared. The trace is emptied
// after each count (the library appends to it), so it stays small; lines
// written between the reading and the emptying are lost, so the sums are
// lower bounds.
struct Takeovers {
    int locks = 0;
    int reservations = 0;
};

struct Figures {
    int kills = 0;
    int started = 0;
    int freshRuns = 0;
    std::vector<double> freshMs;
    Takeovers takeovers;
    uint64_t counters[6] = {};
    double totalSeconds = 0;
};

void DrainTakeovers(const std::string& trace, Takeovers& sum, bool empty = true) {
    {
        std::ifstream in(trace);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("made a free on behalf of") != std::string::npos)
                ++sum.locks;
            else if (line.find("eservation timeout") != std::string::npos)
                ++sum.reservations;
        }
    }
    if (empty)
        ::truncate(trace.c_str(), 0);
}

TEST(LibraryKill, ProcessesKilledAtRandomNeverHoldUpAFreshOne) {
    const std::string worker = QLN_KILL_WORKER_PATH;
    const std::string program = QLN_EMULATOR_PATH;
    ASSERT_EQ(::access(worker.c_str(), X_OK), 0) << worker;
    ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
    plat::testing::TempRoot root;
    const auto started = Clock::now();

    Emulator emulator;
    std::string error;
    ASSERT_TRUE(emulator.Start(program, root.path(), error)) << error;

    // The library's ini (no adapter qualifies for discovery, trace level 3 for
    // the take-over lines) and the scanner list with the emulator.
    const std::string ini = root.sub("QlnLowLevel64.INI");
    std::ofstream(ini) << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=3\n";
    ::setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
    std::filesystem::create_directories(root.sub("common/Qln"));
    std::ofstream(root.sub("common/Qln/Settings.ini"))
        << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << kHostName << "\nPort=" << emulator.port()
        << "\nSerial=" << kSerial << "\n";
    const std::string countersPath = root.sub("counters");
    {
        std::ofstream counters(countersPath, std::ios::binary);
        const std::array<uint64_t, 6> zero{};
        counters.write(reinterpret_cast<const char*>(zero.data()), sizeof zero);
    }

    Figures f;
    const std::string trace = root.sub("run/QlnLowLevel.log");
    std::vector<std::string> failures;
    auto startWorker = [&] {
        ++f.started;
        return Spawn({worker, "loop", countersPath});
    };
    std::array<pid_t, kWorkers> workers{};
    for (pid_t& w : workers)
        w = startWorker();

    std::mt19937 random(static_cast<uint32_t>(::getpid()));
    const int wanted = KillsWanted();
    plat::testing::StressProgress progress("LibraryKill", wanted, "kills");
    while (f.kills < wanted && failures.empty()) {
        std::this_thread::sleep_for(Ms(std::uniform_int_distribution<int>(kKillGapMinMs, kKillGapMaxMs)(random)));
        // A worker that ended by itself found a failure.
        for (pid_t& w : workers) {
            int status = 0;
            if (::waitpid(w, &status, WNOHANG) == w) {
                failures.push_back("a looping process ended by itself: " + Describe(status));
                w = startWorker();
            }
        }
        pid_t& victim = workers[std::uniform_int_distribution<size_t>(0, kWorkers - 1)(random)];
        KillAndReap(victim);
        ++f.kills;
        victim = startWorker();

        if (f.kills % kFreshEvery == 0) {
            DrainTakeovers(trace, f.takeovers);
            const auto t0 = Clock::now();
            const pid_t fresh = Spawn({worker, "fresh"});
            ++f.started;
            ++f.freshRuns;
            const int status = WaitUntil(fresh, t0 + kFreshBound);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (status == -1) {
                KillAndReap(fresh);
                failures.push_back("after kill " + std::to_string(f.kills) +
                                   " a fresh process did not open and close within 10 s");
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                failures.push_back("after kill " + std::to_string(f.kills) + " the fresh process failed: " +
                                   Describe(status));
            }
            f.freshMs.push_back(ms);
        }
        progress.Done(f.kills, std::to_string(f.freshRuns) + " fresh processes, the last took " +
                                   std::to_string(f.freshMs.empty() ? 0 : static_cast<long>(f.freshMs.back())) + " ms");
    }
    for (pid_t w : workers)
        KillAndReap(w);
    emulator.Stop();

    // After a failure the trace stays (QLN_KEEP_TEST_ROOT=1 keeps the folder).
    DrainTakeovers(trace, f.takeovers, failures.empty());
    if (std::ifstream in{countersPath, std::ios::binary})
        in.read(reinterpret_cast<char*>(f.counters), sizeof f.counters);
    f.totalSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> sorted = f.freshMs;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    const double longest = sorted.empty() ? 0 : sorted.back();
    std::printf(
        "kills %d, processes started %d, fresh processes %d, take-overs: storage lock %d, reservations %d\n"
        "fresh open-to-close ms: median %.0f, max %.0f\n"
        "rounds %llu, scanner opens %llu, command rounds %llu, opens refused (scanner held) %llu, "
        "reservations refused (reserved by another) %llu, releases refused by the scanner %llu\n"
        "total %.1f s\n",
        f.kills, f.started, f.freshRuns, f.takeovers.locks, f.takeovers.reservations, median, longest,
        static_cast<unsigned long long>(f.counters[0]), static_cast<unsigned long long>(f.counters[1]),
        static_cast<unsigned long long>(f.counters[2]), static_cast<unsigned long long>(f.counters[3]),
        static_cast<unsigned long long>(f.counters[4]), static_cast<unsigned long long>(f.counters[5]),
        f.totalSeconds);
    ::unsetenv("QLN_LOWLEVEL_INI");

    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(f.kills, wanted);
    EXPECT_GT(f.counters[2], 0u) << "no process ever got through its commands";
}

}  // namespace
