// The remote scan server as it runs: the program SpanlarRemote in a process of
// its own, sharing the scanner emulator (a process of its own, a plain
// network scanner) through its scanner library, eight client processes
// scanning the same page through it with their scanner libraries, and a
// hostile peer that runs one attack after the other:
//   a slow download, a slow upload, a flood of sessions, connections whose
//   reverse name lookup never answers, a client dying inside its scan, a
//   client pausing past its reservation inside its scan, erase and firmware
//   commands through WRITE BUFFER, image reads without a scan of its own and
//   a discovery request forged from the subnet's broadcast address.
// Every page a client finishes normally must be the reference page (scanned
// alone first) byte for byte; every other page ends with an error the client
// sees. Meanwhile a third peer's TEST UNIT READY is answered; afterwards the
// server's descriptors and threads are back at their idle count.
//
// The test runs in a network namespace of its own (only loopback, where the
// discovery datagram is forged) and a mount namespace in which the name
// server is a loopback socket that never answers. Without them the forged
// datagram and the silent lookup are skipped with a message and the rest runs
// on the host's loopback.
//
// QLN_REMOTE_SERVER_SOAK_SECONDS: how long the clients scan (default 600; as
// a ctest test, label "remote_soak", 120 unless the variable is set).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "emulator_client.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/registry.h"
#include "child_process_support.h"
#include "qln_test_root.h"

namespace {

using Clock = std::chrono::steady_clock;
using emutest::TestClient;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Elapsed(Clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A child process with its standard input and output on pipes.
struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input: closing it asks the soak clients to end
    int out = -1;  // its standard output
    std::string pending;

    Child(const char* program, std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            for (const auto& [name, value] : env) {
                if (value.empty())
                    ::unsetenv(name.c_str());
                else
                    ::setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<char*> argv{const_cast<char*>(program)};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program, argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }
    ~Child() { End(SIGTERM); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of its output, "" after waitMs or at its end.
    std::string Line(int waitMs) {
        const auto start = Clock::now();
        for (;;) {
            if (const size_t nl = pending.find('\n'); nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return line;
            }
            const int left = waitMs - Elapsed(start);
            pollfd p{out, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return "";
            char buffer[256];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0)
                return "";
            pending.append(buffer, static_cast<size_t>(n));
        }
    }
    void CloseInput() {
        if (in >= 0)
            ::close(in);
        in = -1;
    }
    // Waits for its end, sends sig (0: none) first; kills it after waitMs.
    // Returns the exit status (-1 when it had to be killed).
    int End(int sig, int waitMs = 60000) {
        CloseInput();
        if (pid <= 0)
            return -1;
        if (sig)
            ::kill(pid, sig);
        int status = 0;
        const auto start = Clock::now();
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Elapsed(start) > waitMs) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            Sleep(10);
        }
        pid = -1;
        if (out >= 0)
            ::close(out);
        out = -1;
        return status;
    }
};

size_t CountEntries(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

struct Usage {
    size_t descriptors = 0, threads = 0;
    bool operator==(const Usage&) const = default;
};

Usage UsageOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    return {CountEntries(proc + "/fd"), CountEntries(proc + "/task")};
}

// What the descriptors lead to and the threads' names, for a failure.
std::string Inventory(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string text = "descriptors:";
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        text += " " + std::filesystem::read_symlink(it->path(), ec).string();
    text += "\nthreads:";
    for (auto it = std::filesystem::directory_iterator(proc + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::ifstream in(it->path() / "comm");
        std::string name;
        std::getline(in, name);
        text += " " + name;
    }
    return text;
}

// The same count for steadyMs (the toolkit ends its pool's threads after 30 s
// without work).
Usage SteadyUsage(pid_t pid, int steadyMs, int waitMs) {
    Usage last = UsageOf(pid);
    auto since = Clock::now();
    const auto start = Clock::now();
    while (Elapsed(start) < waitMs) {
        Sleep(50);
        const Usage now = UsageOf(pid);
        if (!(now == last)) {
            last = now;
            since = Clock::now();
        } else if (Elapsed(since) >= steadyMs) {
            break;
        }
    }
    return last;
}

uint16_t FreePort(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Whether a line after the first `from` bytes of a file holds text.
bool LoggedAfter(const std::string& file, std::uintmax_t from, const std::string& text) {
    std::ifstream in(file);
    in.seekg(static_cast<std::streamoff>(from));
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The namespaces of the test: its own network (loopback only) and its own
// view of /etc/resolv.conf, naming a name server on loopback that never
// answers. Returns what could not be made ("" when both were made).
struct Namespaces {
    bool network = false, silentNames = false;
    int silentServer = -1;
    std::string resolvConf;
    std::string why;

    void Make(const std::string& folder) {
        if (::unshare(CLONE_NEWNET) != 0) {
            why = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        if (!plat::testing::RunQuietly({"ip", "link", "set", "lo", "up"})) {
            why = "the ip tool is missing or cannot bring up loopback in the namespace";
            return;
        }
        network = true;
        silentServer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(silentServer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            why = std::string("cannot bind the silent name server: ") + std::strerror(errno);
            return;
        }
        resolvConf = folder + "/resolv.conf";
        std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions timeout:20 attempts:1\n";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            why = std::string("cannot put a silent name server in a mount namespace: ") + std::strerror(errno);
            return;
        }
        silentNames = true;
    }
};

// What the hostile peer saw.
struct Tally {
    std::atomic<int> attacks{0};
    std::map<std::string, int> done, notRun;  // attack → times (the hostile thread only)
    int probesLate = 0, floodServedPastLimit = 0, erasePassed = 0, leaked = 0, lookupHeld = 0;
    int pausedCut = 0, pausedWhole = 0, pausedWrong = 0, discoveryDown = 0;
};

class Hostile {
public:
    Hostile(uint16_t port, uint16_t detectionPort, std::string log, const std::vector<uint8_t>& window,
            const std::vector<uint8_t>& reference, const Namespaces& ns, Tally& t)
        : m_port(port), m_detectionPort(detectionPort), m_log(std::move(log)), m_window(window),
          m_reference(reference), m_ns(ns), m_t(t) {}

    void Run(int turn) {
        static const char* const kNames[] = {"erase commands", "read without scan", "forged datagram",
                                             "session flood",  "silent lookup",     "dead client",
                                             "slow upload",    "slow download",     "paused client"};
        const int kind = turn % 9;
        const auto start = Clock::now();
        bool ran = true;
        switch (kind) {
        case 0: Erase(); break;
        case 1: ReadWithoutScan(); break;
        case 2: ran = ForgedDatagram(); break;
        case 3: Flood(); break;
        case 4: ran = SilentLookup(); break;
        case 5: ran = DeadClient(); break;
        case 6: ran = SlowUpload(); break;
        case 7: ran = SlowDownload(); break;
        case 8: ran = PausedClient(); break;
        }
        std::printf("soak: %s, %d ms%s\n", kNames[kind], Elapsed(start),
                    ran ? "" : ", not run (no namespace, or the scanner stayed held)");
        if (ran) {
            ++m_t.attacks;
            ++m_t.done[kNames[kind]];
        } else {
            ++m_t.notRun[kNames[kind]];
        }
    }

private:
    uint16_t m_port, m_detectionPort;
    std::string m_log;  // the server's log
    const std::vector<uint8_t>& m_window;  // the clients' SET WINDOW data
    const std::vector<uint8_t>& m_reference;
    const Namespaces& m_ns;
    Tally& m_t;
    static constexpr const char* kFrom = "127.0.0.2";    // the hostile peer
    static constexpr const char* kProbe = "127.0.0.4";   // a bystander's TEST UNIT READY

    bool Connect(TestClient& c, const char* from = kFrom) { return c.Connect("127.0.0.1", m_port, from) == 0; }

    // A bystander's TEST UNIT READY is answered at once while the attack runs.
    void Probe() {
        TestClient p;
        const auto start = Clock::now();
        if (!Connect(p, kProbe) || p.Exchange(emutest::Tur()).result != 0 || Elapsed(start) > 10000) {
            ++m_t.probesLate;
            std::printf("soak: a bystander's TEST UNIT READY took %d ms or failed\n", Elapsed(start));
        }
    }

    static void Abort(TestClient& c) {
        linger l{1, 0};  // a reset, as a process that dies leaves it
        ::setsockopt(c.Fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        c.Close();
    }

    // SET WINDOW and SCAN of its own, waiting while a client holds the scanner.
    bool StartScan(TestClient& c) {
        const std::vector<uint8_t>& window = m_window;
        const auto start = Clock::now();
        while (Elapsed(start) < 60000) {
            const auto w = c.Exchange(emutest::SetWindowCmd(static_cast<uint32_t>(window.size())), window);
            if (w.result < 0)
                return false;
            if (w.result == 0)
                return c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result == 0;
            Sleep(2);
        }
        return false;
    }

    // A large image READ taken 4 KiB at a time through a tiny receive buffer.
    bool SlowDownload() {
        TestClient h;
        const int small = 4096;
        if (!Connect(h))
            return false;
        ::setsockopt(h.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (!StartScan(h))
            return false;
        const ScsiCommand read = emutest::ReadCmd(0, 0, 4u << 20);
        h.SendArea(std::span<const uint8_t>(read.cdb, 10));
        std::vector<uint8_t> some(4096);
        for (int step = 0; step < 32 && h.RecvBytes(some); ++step) {
            if (step == 16)
                Probe();
            Sleep(250);
        }
        Abort(h);
        return true;
    }

    // A SEND DIAGNOSTIC of 60 000 bytes sent one byte at a time.
    bool SlowUpload() {
        TestClient h;
        if (!Connect(h))
            return false;
        // Refused (reservation conflict) while a client holds the scanner.
        emutest::Reply goAhead{};
        for (const auto start = Clock::now(); Elapsed(start) < 60000; Sleep(2)) {
            h.SendArea(std::span<const uint8_t>(emutest::SendDiagnosticCmd(60000).cdb, 10));
            if (!h.ReadReply(goAhead))
                return false;
            if (goAhead[9] == 0)
                break;
        }
        if (goAhead[9] != 0)
            return false;
        const std::array<uint8_t, 1> one{0x55};
        for (int step = 0; step < 60 && h.SendBytes(one); ++step) {
            if (step == 30)
                Probe();
            Sleep(100);
        }
        Abort(h);
        return true;
    }

    // More sessions than a peer may hold, all idle.
    void Flood() {
        std::vector<std::unique_ptr<TestClient>> flood;
        int served = 0;
        for (int i = 0; i < 40; ++i) {
            auto c = std::make_unique<TestClient>();
            if (Connect(*c) && c->Exchange(emutest::Tur()).result == 0)
                ++served;
            flood.push_back(std::move(c));
        }
        if (served > 16) {  // MaxSessionsPerPeer's default
            ++m_t.floodServedPastLimit;
            std::printf("soak: the flood got %d sessions\n", served);
        }
        Probe();
        Sleep(1000);
    }

    // Peers whose reverse lookup the silent name server never answers are
    // served under their address at once.
    bool SilentLookup() {
        if (!m_ns.silentNames)
            return false;
        for (int i = 0; i < 6; ++i) {
            const std::string from = "127.0.0." + std::to_string(10 + i);
            TestClient c;
            const auto start = Clock::now();
            if (!Connect(c, from.c_str()) || c.Exchange(emutest::Tur()).result != 0 || Elapsed(start) > 10000) {
                ++m_t.lookupHeld;
                std::printf("soak: %s waited %d ms at the door\n", from.c_str(), Elapsed(start));
            }
        }
        Probe();
        return true;
    }

    // Dies after the first READ of its scan.
    bool DeadClient() {
        TestClient h;
        if (!Connect(h) || !StartScan(h))
            return false;
        h.ReadImage(32768);
        Abort(h);
        return true;
    }

    // Pauses inside its scan past the implicit reservation (30 s), then reads
    // on: its page is the reference or ends with an error it sees.
    bool PausedClient() {
        TestClient h;
        if (!Connect(h) || !StartScan(h))
            return false;
        std::vector<uint8_t> page;
        auto r = h.ReadImage(32768);
        if (r.result != 0)
            return false;
        page.insert(page.end(), r.data.begin(), r.data.end());
        Sleep(32000);
        for (;;) {
            r = h.ReadImage(65536);
            if (r.result == 0 && !r.data.empty() && page.size() + r.data.size() <= m_reference.size()) {
                page.insert(page.end(), r.data.begin(), r.data.end());
                continue;
            }
            if (r.result == 2 && r.lastAsc == 0x3B09 && (r.first[12] & 0x40)) {
                page.insert(page.end(), r.data.begin(), r.data.end());
                if (page == m_reference) {
                    ++m_t.pausedWhole;
                } else {
                    ++m_t.pausedWrong;
                    std::printf("soak: the paused client's page ended normally with %zu bytes of %zu\n",
                                page.size(), m_reference.size());
                }
            } else {
                ++m_t.pausedCut;
            }
            return true;
        }
    }

    // The special flash's erase-area commands and microcode modes outside 4-7.
    void Erase() {
        TestClient h;
        if (!Connect(h))
            return;
        const std::vector<std::vector<uint8_t>> flash{{0x05, 0}, {0x06, 1, 3}};
        for (const auto& data : flash)
            if (h.Exchange(emutest::WriteBufferCmd(0xA0, 0, static_cast<uint32_t>(data.size())), data).result == 0) {
                ++m_t.erasePassed;
                std::printf("soak: special-flash command %u passed\n", data[0]);
            }
        for (const uint8_t mode : {uint8_t{0x0E}, uint8_t{0x0F}}) {
            ScsiCommand w = emutest::WriteBufferCmd(0x20, 0, 4);
            w.cdb[1] = static_cast<uint8_t>((w.cdb[1] & 0xE0) | mode);
            if (h.Exchange(w, std::vector<uint8_t>(4, 0)).result == 0) {
                ++m_t.erasePassed;
                std::printf("soak: WRITE BUFFER mode 0x%02X passed\n", mode);
            }
        }
    }

    void ReadWithoutScan() {
        TestClient h;
        if (!Connect(h))
            return;
        for (int i = 0; i < 20; ++i) {
            const auto r = h.ReadImage(32768);
            if (!r.data.empty() && r.result == 0)
                ++m_t.leaked;
            if (r.result < 0)
                break;
        }
    }

    // A discovery request from the loopback subnet's broadcast address, sent
    // through a raw socket; the next requester is still answered.
    bool ForgedDatagram() {
        if (!m_ns.network)
            return false;
        const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        if (raw < 0)
            return false;
        const std::string request = "0;FORGER;List Shared scanners;";
        std::vector<uint8_t> packet(28 + request.size(), 0);
        packet[0] = 0x45;  // IPv4, five header words; length, checksum and id are the kernel's
        packet[8] = 64;
        packet[9] = IPPROTO_UDP;
        ::inet_pton(AF_INET, "127.255.255.255", &packet[12]);
        ::inet_pton(AF_INET, "127.0.0.1", &packet[16]);
        const auto udpLength = static_cast<uint16_t>(8 + request.size());
        packet[20] = 0xD9, packet[21] = 0x03;  // from port 55555
        packet[22] = static_cast<uint8_t>(m_detectionPort >> 8), packet[23] = static_cast<uint8_t>(m_detectionPort);
        packet[24] = static_cast<uint8_t>(udpLength >> 8), packet[25] = static_cast<uint8_t>(udpLength);
        std::memcpy(&packet[28], request.data(), request.size());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(raw);
        // The answer goes to the detection port at the requester's address,
        // which the responder itself holds here: its log tells.
        std::error_code ec;
        const std::uintmax_t before = std::filesystem::file_size(m_log, ec);
        const int fd = emutest::OpenUdp(kProbe, 0);
        emutest::SendUdp(fd, "127.0.0.1", m_detectionPort, "0;SOAK;List Shared scanners;");
        ::close(fd);
        bool answered = false;
        for (const auto start = Clock::now(); !answered && Elapsed(start) < 10000; Sleep(200))
            answered = LoggedAfter(m_log, ec ? 0 : before, "Reply: '1;");
        if (!answered) {
            ++m_t.discoveryDown;
            std::printf("soak: discovery did not answer after a forged request\n");
        }
        return true;
    }
};

// QLN_REMOTE_SERVER_SOAK_SECONDS of the caller's environment; else the
// time ctest gives (QLN_REMOTE_SERVER_SOAK_DEFAULT_SECONDS); else 600.
int SoakSeconds() {
    for (const char* name : {"QLN_REMOTE_SERVER_SOAK_SECONDS", "QLN_REMOTE_SERVER_SOAK_DEFAULT_SECONDS"})
        if (const char* s = std::getenv(name); s && std::atoi(s) > 0)
            return std::atoi(s);
    return 600;
}

TEST(RemoteServerSoak, EightLibraryClientsScanThroughTheServerWhileAHostilePeerAttacks) {
    const int seconds = SoakSeconds();
    plat::testing::TempRoot root;
    Namespaces ns;
    ns.Make(root.path());
    if (!ns.why.empty())
        std::printf("soak: %s; %s\n", ns.why.c_str(),
                    ns.network ? "the silent name lookup is skipped"
                               : "the forged discovery datagram and the silent name lookup are skipped");

    // The server's own files: the installed layout below the test root.
    namespace reg = plat::registry;
    reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "OEM", 0);
    const std::filesystem::path ini = qln::lowlevel::GetSettingsIniPath();
    std::filesystem::create_directories(ini.parent_path());
    std::ofstream(qln::lowlevel::GetRemoteScanServerFilePath()).flush();  // its log on

    Child emulator(QLN_SOAK_EMULATOR, {"--address", "127.0.0.1", "--no-discovery", "--serial", "EMUHOST00001"});
    // "command port 0 <port> <host name>", then "ready".
    unsigned scannerPort = 0;
    char hostName[64] = {};
    for (std::string l = emulator.Line(60000); !l.empty() && l != "ready"; l = emulator.Line(60000))
        std::sscanf(l.c_str(), "command port %*u %u %63s", &scannerPort, hostName);
    ASSERT_GT(scannerPort, 0u) << "the emulator did not start";

    const uint16_t port = FreePort(SOCK_STREAM), detectionPort = FreePort(SOCK_DGRAM);
    std::ofstream(ini) << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << hostName << "\nPort="
                       << scannerPort << "\nSerial=EMUHOST00001\n"
                       << "[SharedScanner]\nName=*\nEnabled=1\nTestOnlyAdmitNetworkScanners=1\nPort=" << port
                       << "\nDetectionPort=" << detectionPort << "\nDetectionEnabled=" << (ns.network ? 1 : 0)
                       << "\n";
    // Without the leak check at its exit: the program unloads the scanner
    // library there, and what the library's globals held then counts as
    // leaked (without a name to suppress it by).
    const char* asan = std::getenv("ASAN_OPTIONS");
    Child server(QLN_SOAK_SERVER, {},
                 {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                  {"ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                                       "detect_leaks=0"}});
    bool up = false;
    for (const auto start = Clock::now(); !up && Elapsed(start) < 120000;) {
        TestClient c;
        up = c.Connect("127.0.0.1", port, "127.0.0.4") == 0 && c.Exchange(emutest::Tur()).result == 0;
        if (!up)
            Sleep(100);
    }
    ASSERT_TRUE(up) << "SpanlarRemote did not serve on port " << port;

    // The reference: the page scanned alone.
    const std::string referenceFile = root.sub("reference.bin");
    {
        Child alone(QLN_SOAK_CLIENT, {std::to_string(port), "reference", referenceFile});
        const std::string result = alone.Line(300000);
        ASSERT_EQ(alone.End(0), 0) << result;
    }
    auto load = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> reference = load(referenceFile), window = load(referenceFile + ".window");
    ASSERT_EQ(reference.size(), 300u * 675u * 3u) << "the reference page";

    const Usage idle = SteadyUsage(server.pid, 35000, 120000);
    const std::string idleInventory = Inventory(server.pid);

    std::vector<std::unique_ptr<Child>> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(
            std::make_unique<Child>(QLN_SOAK_CLIENT, std::vector<std::string>{std::to_string(port), "compare",
                                                                              referenceFile}));
    Tally tally;
    Hostile hostile(port, detectionPort, qln::lowlevel::GetRemoteScanServerFilePath().string(), window, reference,
                    ns, tally);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int turn = 0; Clock::now() < end; ++turn) {
        hostile.Run(turn);
        if (turn % 9 == 8)
            std::printf("soak: %d s left, load %s\n",
                        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(end - Clock::now()).count()),
                        LoadAverage().c_str());
        std::fflush(stdout);
    }
    const std::string loadAverage = LoadAverage();
    const Usage during = UsageOf(server.pid);

    int pages = 0, whole = 0, errors = 0, wrong = 0, refused = 0, clientFailures = 0;
    for (auto& c : clients)
        c->CloseInput();
    for (auto& c : clients) {
        const std::string line = c->Line(300000);
        int p = 0, w = 0, e = 0, x = 0, r = 0;
        if (std::sscanf(line.c_str(), "pages %d whole %d errors %d wrong %d refused %d", &p, &w, &e, &x, &r) != 5) {
            ++clientFailures;
            std::printf("soak: a client said '%s'\n", line.c_str());
        }
        std::printf("soak: client %zu: %s\n", static_cast<size_t>(&c - &clients[0]) + 1, line.c_str());
        pages += p, whole += w, errors += e, wrong += x, refused += r;
        if (c->End(0, 120000) != 0)
            ++clientFailures;
    }
    // Lookups still waiting on the silent name server end with its time-out.
    Usage after = UsageOf(server.pid);
    for (const auto start = Clock::now(); !(after == idle) && Elapsed(start) < 60000; after = UsageOf(server.pid))
        Sleep(100);

    // And the server still serves: a page alone is the reference.
    const std::string againFile = root.sub("again.bin");
    std::string again;
    {
        Child alone(QLN_SOAK_CLIENT, {std::to_string(port), "reference", againFile});
        again = alone.Line(300000);
        EXPECT_EQ(alone.End(0), 0) << again;
    }
    EXPECT_TRUE(load(againFile) == reference) << "a page alone after the soak: " << again;
    const Usage afterAgain = SteadyUsage(server.pid, 35000, 120000);

    std::printf("soak: %d s, %d attacks:", seconds, tally.attacks.load());
    for (const auto& [what, times] : tally.done)
        std::printf(" %s %d,", what.c_str(), times);
    for (const auto& [what, times] : tally.notRun)
        std::printf(" %s not run %d,", what.c_str(), times);
    std::printf("\nsoak: %d pages: %d whole, %d ended with an error the client saw, %d wrong; %d window requests "
                "refused while the scanner was held\n",
                pages, whole, errors, wrong, refused);
    std::printf("soak: paused client: %d cut with an error, %d whole, %d wrong\n", tally.pausedCut, tally.pausedWhole,
                tally.pausedWrong);
    std::printf("soak: server descriptors idle %zu, at the end of the attacks %zu, after %zu; threads idle %zu, "
                "at the end %zu, after %zu; load average %s\n",
                idle.descriptors, during.descriptors, after.descriptors, idle.threads, during.threads, after.threads,
                loadAverage.c_str());

    EXPECT_EQ(clientFailures, 0);
    EXPECT_EQ(wrong, 0) << "pages that ended normally but were not the reference";
    EXPECT_GT(whole, 0);
    EXPECT_EQ(tally.pausedWrong, 0);
    EXPECT_EQ(tally.leaked, 0) << "image bytes read without a scan of its own";
    EXPECT_EQ(tally.erasePassed, 0);
    EXPECT_EQ(tally.floodServedPastLimit, 0);
    EXPECT_EQ(tally.probesLate, 0);
    EXPECT_EQ(tally.lookupHeld, 0);
    EXPECT_EQ(tally.discoveryDown, 0);
    EXPECT_EQ(after.descriptors, idle.descriptors);
    EXPECT_EQ(after.threads, idle.threads);
    EXPECT_TRUE(afterAgain == idle) << "after a page alone: " << afterAgain.descriptors << " descriptors, "
                                    << afterAgain.threads << " threads";
    if (!(after == idle))
        std::printf("soak: idle %s\nsoak: after %s\n", idleInventory.c_str(), Inventory(server.pid).c_str());
    EXPECT_EQ(server.End(SIGTERM), 0) << "SpanlarRemote ends on SIGTERM";
    EXPECT_EQ(emulator.End(SIGTERM), 0) << "the emulator ends on SIGTERM";
    if (ns.silentServer >= 0)
        ::close(ns.silentServer);
}

}  // namespace
