// A 200 MB scan through the remote scan server against the same scan straight
// from the emulator, both read with scanRead by this process's scanner
// library on loopback. The servers run in processes of their own (the test
// host of apps/SpanlarRemote) with their own library; the direct side's
// emulator runs here. Two set-ups:
//  - "local USB scanner" (the installation's shape, and the one the goal is
//    judged on): the server shares a locally attached scanner, the USB scanner
//    service on the fake USB scanner answering from the emulator's scanner
//    model, so the image crosses loopback once, from the server to the client,
//    as it crosses it once on the direct side;
//  - "network emulator": the server shares an emulator of its own, admitted by
//    the test-only setting, so every byte crosses loopback twice (emulator to
//    server, server to client) against once directly.
// Each round scans the direct side and both set-ups in a rotating order, and
// the run ends with the median of each set-up's paired ratios and their spread
// (goal: the server keeps at least 80 % of the direct rate).
//
// Placement: in an installation the client and the server are different
// computers, and the scanner's own work (a network scanner's sending, a USB
// host controller's DMA) is done by neither. --client-cpus=LIST pins this
// process (the reading thread and the library threads it starts),
// --server-cpus=LIST the server hosts (every thread but the fake USB scanner's
// "usb-device"), --scanner-cpus=LIST the scanner stand-ins: the direct side's
// emulator, which runs in a child process of its own, and the "usb-device"
// threads. LIST as in taskset: "0,1", "4-7", "2,3,6-7". A role left out runs
// where the bench was started (with taskset -c 0,1 and no option every role
// shares those two cores).
//
// --link-rate=RATE gives the installation's shape to the network as well:
// client and server are two computers joined by a link of that rate (tc's
// notation: 1gbit, 10gbit), as the scanner and the client are on the direct
// side. The bench then moves into a network namespace of its own (root
// only) and shapes that namespace's loopback alone; every process it starts
// lives there, and nothing outside it is touched.
//
// A change to the server switched by environment variables is compared with
// the unchanged server in the same rounds: --variant-env=NAME=VALUE[,NAME=VALUE]
// starts one more "local USB scanner" host with those variables set (repeat
// the option for more hosts), scanned in every round beside the first; the
// run ends with the median of the per-round ratios variant / unchanged for
// each. --no-network-emulator leaves the "network emulator" set-up out
// (shorter rounds).
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "child_process_support.h"
#include "emulator/scanner_emulator.h"
#include "plain_peers.h"
#include "remote_test_support.h"

namespace {

// 600 dpi colour, 12 x 15.43 inches: 7200 x 9260 pixels, 200 016 000 bytes.
constexpr uint32_t kWidth = 12 * 1200, kLength = 18520;
constexpr uint64_t kPageBytes = 200016000ull;

std::vector<uint8_t> Window() {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    auto be16 = [&](size_t at, uint32_t v) {
        w[at] = static_cast<uint8_t>(v >> 8);
        w[at + 1] = static_cast<uint8_t>(v);
    };
    be16(10, 600);
    be16(12, 600);
    be16(22, kWidth >> 16);
    be16(24, kWidth & 0xFFFF);
    be16(26, kLength >> 16);
    be16(28, kLength & 0xFFFF);
    w[33] = 5;
    w[34] = 24;
    return w;
}

// A digest of where each read's pieces start and end: the length and the
// first and last 64 bytes of every read, so sides that deliver other bytes,
// or the same bytes in another order or cut differently, differ (hashing the
// whole page would add work inside the timing).
void DigestRead(uint64_t& digest, const uint8_t* data, int got) {
    auto mix = [&](uint8_t b) { digest = (digest ^ b) * 0x100000001B3ull; };
    for (int i = 0; i < 4; ++i)
        mix(static_cast<uint8_t>(static_cast<uint32_t>(got) >> (8 * i)));
    const int edge = std::min(got, 64);
    for (int i = 0; i < edge; ++i)
        mix(data[i]);
    for (int i = got - edge; i < got; ++i)
        mix(data[i]);
}

// Seconds for one page, or a negative value when it failed; the last piece
// read stays in `buffer`, its length in `last`, the digest of all reads in
// `digest`.
double ScanPage(int handle, int chunk, std::vector<uint8_t>& buffer, int& last, uint64_t& digest) {
    std::vector<uint8_t> window = Window();
    buffer.assign(static_cast<size_t>(chunk), 0);
    digest = 0xCBF29CE484222325ull;
    const auto start = std::chrono::steady_clock::now();
    uint8_t list = 0;
    if (scanSetWindow(handle, window.data(), static_cast<int>(window.size())) != 0 || scanScan(handle, &list, 1) != 0)
        return -1;
    uint64_t have = 0;
    for (;;) {
        int got = 0;
        const int rc = scanRead(handle, buffer.data(), chunk, 0, 0, &got);
        have += static_cast<uint64_t>(got);
        if (got > 0) {
            last = got;
            DigestRead(digest, buffer.data(), got);
        }
        if (rc != 0)
            break;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scanReleaseUnit(handle);
    return have == kPageBytes ? s : -2;
}

// CPU seconds of a process so far (user and system), apart from its threads
// named "usb-device" (the fake USB scanner's stand-in for the host
// controller's DMA, which takes no processor time in an installation); their
// seconds in `device`.
double ProcessCpu(pid_t pid, double& device) {
    double host = 0;
    device = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
        std::string comm;
        std::getline(std::ifstream(t.path() / "comm"), comm);
        unsigned long long runNs = 0;  // first field of schedstat: time on a processor
        std::ifstream(t.path() / "schedstat") >> runNs;
        (comm == "usb-device" ? device : host) += static_cast<double>(runNs) / 1e9;
    }
    return host;
}

// A processor list as taskset takes it ("0,1", "4-7", "2,3,6-7").
bool ParseCpus(const std::string& text, cpu_set_t& set) {
    CPU_ZERO(&set);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        unsigned first = 0, last = 0;
        char extra = 0;
        const int n = std::sscanf(item.c_str(), "%u-%u%c", &first, &last, &extra);
        if (n == 1 && item.find('-') == std::string::npos)
            last = first;
        else if (n != 2)
            return false;
        if (item.empty() || first > last || last >= CPU_SETSIZE)
            return false;
        for (unsigned c = first; c <= last; ++c)
            CPU_SET(c, &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}

struct Placement {
    bool client = false, server = false, scanner = false;
    cpu_set_t clientCpus{}, serverCpus{}, scannerCpus{};
    std::string text = "all roles where the bench was started";
};

// Pins every thread of a server host: "usb-device" to the scanner's
// processors, the others to the server's. Done before every round, so threads
// the host starts for a session are placed too. False when a thread could not
// be pinned.
bool PinServer(pid_t pid, const Placement& p, bool& sawDevice) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    bool ok = true;
    for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
        std::string comm;
        std::getline(std::ifstream(t.path() / "comm"), comm);
        const bool device = comm == "usb-device";
        sawDevice = sawDevice || device;
        if (device ? !p.scanner : !p.server)
            continue;
        const pid_t tid = static_cast<pid_t>(std::atol(t.path().filename().c_str()));
        if (::sched_setaffinity(tid, sizeof(cpu_set_t), device ? &p.scannerCpus : &p.serverCpus) != 0 &&
            errno != ESRCH)  // a thread that has just ended
            ok = false;
    }
    return ok && !ec;
}

// The direct side's emulator in a child process of its own, pinned to the
// scanner's processors: forked before this process starts any thread; its
// command port comes back through a pipe, and it ends when its standard
// input (a pipe from here) is closed.
class EmulatorProcess {
public:
    explicit EmulatorProcess(const Placement& p) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            if (p.scanner && ::sched_setaffinity(0, sizeof(cpu_set_t), &p.scannerCpus) != 0)
                ::_exit(2);
            qlnemu::EmulatorSettings settings;
            settings.discovery = false;
            qlnemu::ScannerSettings scanner;
            scanner.hostName = "QLNEMU-BENCH";
            scanner.serial = "BENCH0000001";
            settings.scanners = {scanner};
            qlnemu::CScannerEmulator emulator(settings);
            uint16_t port = emulator.Start() == 0 ? emulator.CommandPort(0) : 0;
            if (::write(fromChild[1], &port, sizeof port) != sizeof port)
                port = 0;
            ::close(fromChild[1]);
            if (port != 0) {
                char c;
                for (;;) {
                    const ssize_t r = ::read(toChild[0], &c, 1);
                    if (r == 0 || (r < 0 && errno != EINTR))
                        break;
                }
                emulator.Stop();
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_toChild = toChild[1];
        if (m_pid > 0) {
            uint16_t port = 0;
            ssize_t got;
            while ((got = ::read(fromChild[0], &port, sizeof port)) < 0 && errno == EINTR) {
            }
            if (got == sizeof port)
                m_port = port;
        }
        ::close(fromChild[0]);
    }
    ~EmulatorProcess() {
        if (m_toChild >= 0)
            ::close(m_toChild);
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;
    uint16_t port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    uint16_t m_port = 0;
};

// A network namespace of this process's own whose loopback carries `rate`
// (a token bucket: whole 64 KiB packets pass, bursts of at most 1 MB). Called
// while this process has one thread, so every thread and child it starts
// later lives in the namespace.
bool ShapeOwnLoopback(const std::string& rate) {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare(CLONE_NEWNET) (a network namespace of the bench's own needs root)");
        return false;
    }
    if (!plat::testing::RunQuietly({"ip", "link", "set", "lo", "up"}) ||
        !plat::testing::RunQuietly({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst", "1mb", "latency", "50ms"})) {
        std::fprintf(stderr, "could not shape the namespace's loopback to %s (ip, tc)\n", rate.c_str());
        return false;
    }
    return true;
}

}  // namespace

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Summary(const char* name, std::vector<double> ratios, int chunk, double directBest, double remoteBest,
             const std::vector<double>& hostCpu, const std::vector<double>& deviceCpu) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s, read size %d: median ratio %.3f (min %.3f, max %.3f, %zu pairs; best direct %.1f MB/s, "
                "best through the server %.1f MB/s; goal: at least 0.8); the server's processor time per page: "
                "median %.1f ms (and %.1f ms of the fake device's DMA stand-in)\n",
                name, chunk, ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size(), directBest,
                remoteBest, 1000 * Median(hostCpu), 1000 * Median(deviceCpu));
}

int main(int argc, char** argv) {
    std::vector<const char*> positional;
    Placement placement;
    std::string placementText;
    std::vector<std::vector<std::string>> variants;  // each: NAME=VALUE settings of one more host
    bool networkSide = true;
    std::string linkRate;  // empty: the plain loopback
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        struct {
            const char* prefix;
            bool* given;
            cpu_set_t* cpus;
        } const roles[] = {{"--client-cpus=", &placement.client, &placement.clientCpus},
                           {"--server-cpus=", &placement.server, &placement.serverCpus},
                           {"--scanner-cpus=", &placement.scanner, &placement.scannerCpus}};
        bool known = a.rfind("--", 0) != 0;
        for (const auto& r : roles) {
            const size_t n = std::strlen(r.prefix);
            if (a.compare(0, n, r.prefix) != 0)
                continue;
            if (!ParseCpus(a.substr(n), *r.cpus)) {
                std::fprintf(stderr, "not a processor list: %s\n", argv[i]);
                return 2;
            }
            *r.given = known = true;
            if (!placementText.empty())
                placementText += ' ';
            placementText.append(a, 2, std::string::npos);
        }
        const std::string variantPrefix = "--variant-env=";
        if (a.compare(0, variantPrefix.size(), variantPrefix) == 0) {
            std::vector<std::string> settings;
            const std::string list = a.substr(variantPrefix.size());
            for (size_t at = 0; at <= list.size();) {
                size_t end = list.find(',', at);
                if (end == std::string::npos)
                    end = list.size();
                const std::string setting = list.substr(at, end - at);
                const size_t eq = setting.find('=');
                if (eq == 0 || eq == std::string::npos) {
                    std::fprintf(stderr, "not NAME=VALUE[,NAME=VALUE...]: %s\n", argv[i]);
                    return 2;
                }
                settings.push_back(setting);
                at = end + 1;
            }
            variants.push_back(settings);
            known = true;
        }
        if (a == "--no-network-emulator") {
            networkSide = false;
            known = true;
        }
        const std::string ratePrefix = "--link-rate=";
        if (a.compare(0, ratePrefix.size(), ratePrefix) == 0 && a.size() > ratePrefix.size()) {
            linkRate = a.substr(ratePrefix.size());
            known = true;
        }
        if (!known) {
            std::fprintf(stderr,
                         "usage: %s [pairs] [read size] [--client-cpus=LIST] [--server-cpus=LIST] "
                         "[--scanner-cpus=LIST] [--variant-env=NAME=VALUE ...] [--no-network-emulator] "
                         "[--link-rate=RATE]\n",
                         argv[0]);
            return 2;
        }
        if (a.rfind("--", 0) != 0)
            positional.push_back(argv[i]);
    }
    if (!placementText.empty())
        placement.text = placementText;
    const int pairs = positional.size() > 0 ? std::max(3, std::atoi(positional[0])) : 9;
    const int chunk = positional.size() > 1 ? std::atoi(positional[1]) : (1 << 20);

    // Before any thread of this process starts.
    if (!linkRate.empty()) {
        if (!ShapeOwnLoopback(linkRate))
            return 1;
        std::printf("link: this bench's own loopback shaped to %s\n", linkRate.c_str());
    }
    EmulatorProcess emulator(placement);
    if (emulator.port() == 0) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }
    if (placement.client && ::sched_setaffinity(0, sizeof(cpu_set_t), &placement.clientCpus) != 0) {
        std::perror("sched_setaffinity (client)");
        return 1;
    }

    // The servers' shared request blocks live in their root folders: on tmpfs,
    // as the service's do in an installation (/run/qln).
    if (::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 0);
    std::string window;
    for (uint8_t b : Window()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        window += hex;
    }
    // The sides of every round: the direct one first, then the server hosts.
    struct Side {
        std::string name;
        std::unique_ptr<remotetest::ServerProcess> server;  // null: the direct side
        std::string serial;  // of the scanner the server shares
        std::vector<double> ratios, hostCpu, deviceCpu;
        double best = 0, seconds = 0;
        std::vector<uint8_t> tail;
        int last = 0;
        uint64_t digest = 0;
        int handle = 0;
    };
    std::vector<Side> sides(1);
    sides[0].name = "direct";
    const std::vector<std::string> usbArgs = {"--usb", "--usb-image", window};
    auto addServer = [&](std::string name, std::vector<std::string> args, std::string serial) {
        Side& side = sides.emplace_back();
        side.name = std::move(name);
        side.server = std::make_unique<remotetest::ServerProcess>(std::move(args));
        side.serial = std::move(serial);
    };
    addServer("local USB scanner", usbArgs, "EMUUSB000001");
    for (const std::vector<std::string>& variantEnv : variants) {
        // One more local-USB host, the same but for the given environment, so
        // a change switched by it is compared with the unchanged host in the
        // same rounds.
        std::string name = "local USB scanner with";
        std::vector<std::string> before;
        for (const std::string& v : variantEnv) {
            const std::string key = v.substr(0, v.find('='));
            const char* old = std::getenv(key.c_str());
            before.push_back(old ? key + "=" + old : key);
            ::setenv(key.c_str(), v.substr(key.size() + 1).c_str(), 1);
            name += " " + v;
        }
        addServer(name, usbArgs, "EMUUSB000001");
        for (const std::string& b : before) {
            const size_t eq = b.find('=');
            if (eq == std::string::npos)
                ::unsetenv(b.c_str());
            else
                ::setenv(b.substr(0, eq).c_str(), b.substr(eq + 1).c_str(), 1);
        }
    }
    if (networkSide)
        addServer("network emulator", {}, "EMUHOST00001");
    const int count = static_cast<int>(sides.size());
    for (int i = 1; i < count; ++i)
        if (sides[i].server->port() == 0) {
            std::fprintf(stderr, "a server host did not start\n");
            return 1;
        }
    bool sawDevice = false;
    auto pinServers = [&] {
        if (!placement.server && !placement.scanner)
            return true;
        for (int i = 1; i < count; ++i)
            if (!PinServer(sides[i].server->pid(), placement, sawDevice))
                return false;
        return true;
    };
    if (!pinServers()) {
        std::perror("sched_setaffinity (server host)");
        return 1;
    }
    const std::string root = qlnbench::MakeLibraryRoot("/tmp/qln-bench-remote.XXXXXX");
    if (root.empty())
        return 1;

    // Scanner 1: the emulator's child process; the others: the servers (each
    // on a loopback address of its own).
    const std::string folder = root + "/common/Qln";
    std::filesystem::create_directories(folder);
    {
        std::ofstream ini(folder + "/Settings.ini");
        ini << "[RemoteScanners]\nUse=";
        for (int i = 0; i < count; ++i)
            ini << (i ? "," : "") << i + 1;
        ini << "\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-BENCH\nPort=" << emulator.port()
            << "\nSerial=BENCH0000001\n";
        for (int i = 1; i < count; ++i)
            ini << "[Scanner" << i + 1 << "]\nIP=127.0.0." << i + 1 << "\nHostName=SERVER" << i
                << "\nPort=" << sides[i].server->port() << "\nSerial=" << sides[i].serial << "\n";
    }

    int isOpen = 0;
    int rc = 1;
    bool opened = scanOpenLib() == 0;
    for (int i = 0; opened && i < count; ++i)
        opened = scanGetNextScanner(&sides[i].handle, &isOpen, i == 0) == 0 && scanOpenScanner(sides[i].handle) == 0;
    if (opened) {
        int done = 0;
        for (; done < pairs; ++done) {
            bool ok = true;
            if (!pinServers()) {
                std::perror("sched_setaffinity (server host)");
                break;
            }
            // Rotate the order of the sides from round to round.
            for (int k = 0; k < count && ok; ++k) {
                Side& side = sides[(done + k) % count];
                const pid_t pid = side.server ? side.server->pid() : 0;
                double device0 = 0, device1 = 0;
                const double host0 = pid ? ProcessCpu(pid, device0) : 0;
                side.seconds = ScanPage(side.handle, chunk, side.tail, side.last, side.digest);
                ok = side.seconds > 0;
                if (pid) {
                    side.hostCpu.push_back(ProcessCpu(pid, device1) - host0);
                    side.deviceCpu.push_back(device1 - device0);
                }
            }
            // The same bytes on every side (their last piece and the digest of
            // every read compared).
            const Side& direct = sides[0];
            for (int i = 1; i < count && ok; ++i)
                ok = sides[i].last == direct.last && sides[i].digest == direct.digest &&
                     std::equal(direct.tail.begin(), direct.tail.begin() + direct.last, sides[i].tail.begin());
            if (!ok) {
                std::fprintf(stderr, "round %d failed or gave other bytes\n", done);
                break;
            }
            std::printf("round %d: direct %.1f MB/s", done, kPageBytes / direct.seconds / 1e6);
            for (Side& side : sides) {
                side.ratios.push_back(direct.seconds / side.seconds);  // rate through the server / direct rate
                side.best = std::max(side.best, kPageBytes / side.seconds / 1e6);
                if (side.server)
                    std::printf("; %s %.1f MB/s, ratio %.3f", side.name.c_str(), kPageBytes / side.seconds / 1e6,
                                direct.seconds / side.seconds);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        if (done == pairs) {
            std::string load;
            std::getline(std::ifstream("/proc/loadavg"), load);
            std::printf("placement: %s%s; load average at the end: %s\n", placement.text.c_str(),
                        placement.scanner && !sawDevice ? " (no \"usb-device\" thread seen)" : "", load.c_str());
            for (int i = 1; i < count; ++i)
                Summary(sides[i].name.c_str(), sides[i].ratios, chunk, sides[0].best, sides[i].best, sides[i].hostCpu,
                        sides[i].deviceCpu);
            // Each variant against the unchanged host, round by round.
            for (size_t v = 0; v < variants.size(); ++v) {
                const Side& variant = sides[2 + v];
                std::vector<double> gain;
                for (int r = 0; r < done; ++r)
                    gain.push_back(variant.ratios[r] / sides[1].ratios[r]);
                std::sort(gain.begin(), gain.end());
                std::printf("%s against local USB scanner: median rate ratio %.3f (min %.3f, max %.3f, %zu pairs)\n",
                            variant.name.c_str(), gain[gain.size() / 2], gain.front(), gain.back(), gain.size());
            }
            rc = 0;
        }
    } else {
        std::fprintf(stderr, "the library could not open the scanners\n");
    }
    for (const Side& side : sides)
        if (side.handle)
            scanCloseScanner(side.handle);
    scanCloseLib();
    std::filesystem::remove_all(root);
    return rc;
}
