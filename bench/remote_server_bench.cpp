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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "emulator/scanner_emulator.h"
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

// Seconds for one page, or a negative value when it failed; the last piece
// read stays in `buffer`, its length in `last`.
double ScanPage(int handle, int chunk, std::vector<uint8_t>& buffer, int& last) {
    std::vector<uint8_t> window = Window();
    buffer.assign(static_cast<size_t>(chunk), 0);
    const auto start = std::chrono::steady_clock::now();
    uint8_t list = 0;
    if (scanSetWindow(handle, window.data(), static_cast<int>(window.size())) != 0 || scanScan(handle, &list, 1) != 0)
        return -1;
    uint64_t have = 0;
    for (;;) {
        int got = 0;
        const int rc = scanRead(handle, buffer.data(), chunk, 0, 0, &got);
        have += static_cast<uint64_t>(got);
        if (got > 0)
            last = got;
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
    const int pairs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    const int chunk = argc > 2 ? std::atoi(argv[2]) : (1 << 20);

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
    remotetest::ServerProcess usbServer({"--usb", "--usb-image", window});
    remotetest::ServerProcess emuServer;
    if (usbServer.port() == 0 || emuServer.port() == 0) {
        std::fprintf(stderr, "a server host did not start\n");
        return 1;
    }
    char rootTemplate[] = "/tmp/qln-bench-remote.XXXXXX";
    if (!mkdtemp(rootTemplate))
        return 1;
    const std::string root = rootTemplate;
    setenv("QLN_ROOT", root.c_str(), 1);
    const std::string ini = root + "/QlnLowLevel64.INI";
    std::ofstream(ini) << "[LOG]\nTRACELEVEL=0\n[IP]\nAutoIP=none\n";
    setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);

    qlnemu::EmulatorSettings settings;
    settings.discovery = false;
    qlnemu::ScannerSettings scanner;
    scanner.hostName = "QLNEMU-BENCH";
    scanner.serial = "BENCH0000001";
    settings.scanners = {scanner};
    qlnemu::CScannerEmulator emulator(settings);
    if (emulator.Start() != 0)
        return 1;
    // Scanner 1: the emulator here; scanners 2 and 3: the servers (on other loopback addresses).
    const std::string folder = root + "/common/Qln";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Settings.ini")
        << "[RemoteScanners]\nUse=1,2,3\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-BENCH\nPort="
        << emulator.CommandPort(0) << "\nSerial=BENCH0000001\n[Scanner2]\nIP=127.0.0.2\nHostName=USBSERVER\nPort="
        << usbServer.port() << "\nSerial=EMUUSB000001\n[Scanner3]\nIP=127.0.0.3\nHostName=EMUSERVER\nPort="
        << emuServer.port() << "\nSerial=EMUHOST00001\n";

    int handles[3] = {};
    int isOpen = 0;
    int rc = 1;
    bool opened = scanOpenLib() == 0;
    for (int i = 0; opened && i < 3; ++i)
        opened = scanGetNextScanner(&handles[i], &isOpen, i == 0) == 0 && scanOpenScanner(handles[i]) == 0;
    if (opened) {
        const char* names[3] = {"direct", "local USB scanner", "network emulator"};
        std::vector<double> ratios[3], hostCpu[3], deviceCpu[3];
        const pid_t servers[3] = {0, usbServer.pid(), emuServer.pid()};
        double best[3] = {};
        int done = 0;
        for (; done < pairs; ++done) {
            // Rotate the order of the three sides from round to round.
            double s[3] = {};
            std::vector<uint8_t> tail[3];
            int last[3] = {};
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) {
                const int side = (done + k) % 3;
                double device0 = 0, device1 = 0;
                const double host0 = servers[side] ? ProcessCpu(servers[side], device0) : 0;
                s[side] = ScanPage(handles[side], chunk, tail[side], last[side]);
                ok = s[side] > 0;
                if (servers[side]) {
                    hostCpu[side].push_back(ProcessCpu(servers[side], device1) - host0);
                    deviceCpu[side].push_back(device1 - device0);
                }
            }
            // The same bytes on every side (their last piece compared).
            for (int side = 1; side < 3 && ok; ++side)
                ok = last[side] == last[0] && std::equal(tail[0].begin(), tail[0].begin() + last[0], tail[side].begin());
            if (!ok) {
                std::fprintf(stderr, "round %d failed or gave other bytes (%.0f, %.0f, %.0f)\n", done, s[0], s[1], s[2]);
                break;
            }
            for (int side = 0; side < 3; ++side) {
                ratios[side].push_back(s[0] / s[side]);  // rate through the server / direct rate
                best[side] = std::max(best[side], kPageBytes / s[side] / 1e6);
            }
            std::printf("round %d: direct %.1f MB/s; %s %.1f MB/s, ratio %.3f; %s %.1f MB/s, ratio %.3f\n", done,
                        kPageBytes / s[0] / 1e6, names[1], kPageBytes / s[1] / 1e6, s[0] / s[1], names[2],
                        kPageBytes / s[2] / 1e6, s[0] / s[2]);
            std::fflush(stdout);
        }
        if (done == pairs) {
            for (int side = 1; side < 3; ++side)
                Summary(names[side], ratios[side], chunk, best[0], best[side], hostCpu[side], deviceCpu[side]);
            rc = 0;
        }
    } else {
        std::fprintf(stderr, "the library could not open the three scanners\n");
    }
    for (int h : handles)
        if (h)
            scanCloseScanner(h);
    scanCloseLib();
    emulator.Stop();
    std::filesystem::remove_all(root);
    return rc;
}
