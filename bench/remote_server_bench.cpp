// A 200 MB scan through the remote scan server against the same scan straight
// from the emulator, both read with scanRead by this process's scanner
// library on loopback. The server runs in a process of its own (the test
// host of apps/SpanlarRemote) with its own emulator and library; the direct
// side's emulator runs here. The two sides alternate (A B A B ...), and the
// run ends with the median of the paired ratios and their spread (goal: the
// server keeps at least 80 % of the direct rate).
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

// Seconds for one page, or a negative value when it failed.
double ScanPage(int handle, int chunk) {
    std::vector<uint8_t> window = Window();
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    const auto start = std::chrono::steady_clock::now();
    uint8_t list = 0;
    if (scanSetWindow(handle, window.data(), static_cast<int>(window.size())) != 0 || scanScan(handle, &list, 1) != 0)
        return -1;
    uint64_t have = 0;
    for (;;) {
        int got = 0;
        const int rc = scanRead(handle, buffer.data(), chunk, 0, 0, &got);
        have += static_cast<uint64_t>(got);
        if (rc != 0)
            break;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scanReleaseUnit(handle);
    return have == kPageBytes ? s : -2;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    const int chunk = argc > 2 ? std::atoi(argv[2]) : (1 << 20);

    remotetest::ServerProcess server;
    if (server.port() == 0) {
        std::fprintf(stderr, "the server host did not start\n");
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
    // Scanner 1: the emulator here; scanner 2: the server (on another loopback address).
    const std::string folder = root + "/common/Qln";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Settings.ini")
        << "[RemoteScanners]\nUse=1,2\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-BENCH\nPort=" << emulator.CommandPort(0)
        << "\nSerial=BENCH0000001\n[Scanner2]\nIP=127.0.0.2\nHostName=SERVERHOST\nPort=" << server.port()
        << "\nSerial=EMUHOST00001\n";

    int direct = 0, remote = 0, isOpen = 0;
    int rc = 1;
    if (scanOpenLib() == 0 && scanGetNextScanner(&direct, &isOpen, 1) == 0 &&
        scanGetNextScanner(&remote, &isOpen, 0) == 0 && scanOpenScanner(direct) == 0 && scanOpenScanner(remote) == 0) {
        std::vector<double> ratios;
        double directBest = 0, remoteBest = 0;
        for (int i = 0; i < pairs; ++i) {
            // Alternate which side goes first.
            double d, r;
            if (i % 2 == 0) {
                d = ScanPage(direct, chunk);
                r = ScanPage(remote, chunk);
            } else {
                r = ScanPage(remote, chunk);
                d = ScanPage(direct, chunk);
            }
            if (d <= 0 || r <= 0) {
                std::fprintf(stderr, "pair %d failed (%.0f, %.0f)\n", i, d, r);
                break;
            }
            ratios.push_back(d / r);  // rate through the server / direct rate
            directBest = std::max(directBest, kPageBytes / d / 1e6);
            remoteBest = std::max(remoteBest, kPageBytes / r / 1e6);
            std::printf("pair %d: direct %.1f MB/s, through the server %.1f MB/s, ratio %.3f\n", i,
                        kPageBytes / d / 1e6, kPageBytes / r / 1e6, d / r);
        }
        if (static_cast<int>(ratios.size()) == pairs) {
            std::sort(ratios.begin(), ratios.end());
            const double median = ratios[ratios.size() / 2];
            std::printf("read size %d: median ratio %.3f (min %.3f, max %.3f, %d pairs; best direct %.1f MB/s, "
                        "best through the server %.1f MB/s; goal: at least 0.8)\n",
                        chunk, median, ratios.front(), ratios.back(), pairs, directBest, remoteBest);
            rc = 0;
        }
    } else {
        std::fprintf(stderr, "the library could not open both scanners\n");
    }
    scanCloseScanner(direct);
    scanCloseScanner(remote);
    scanCloseLib();
    emulator.Stop();
    std::filesystem::remove_all(root);
    return rc;
}
