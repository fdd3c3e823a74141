// scanRead over the UDP image channel against a plain UDP blast, both on
// loopback in the same run: a 500 MB colour scan from the network scanner
// emulator (a gigabit scanner that sends its image data as UDP datagrams),
// opened and read through the library's C entries as a client does it
// (scanOpenLib, scanGetNextScanner, scanOpenScanner, scanSetWindow, scanScan,
// scanRead of 1 MiB), and the same bytes in the emulator's datagram size
// blasted to a plain reader with the library's receive buffer (1 MiB). Both
// readers run on the processors the program was started on, the emulator and
// the blast's sender on the scanner's. The runs alternate page by page and
// the figure is the median of the per-round ratios with their spread (goal:
// at least 60 % of the plain rate).
//
// The library finds the emulator through Settings.ini below a private
// QLN_ROOT; its ini file switches discovery off.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "QlnLowLevel.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "plain_peers.h"

namespace {
qlnbench::Placement g_Placement;

constexpr const char* kScannerAddress = "127.0.0.2";
constexpr uint32_t kScanWidth = 36 * 1200;
constexpr size_t kDatagram = 1472;  // the emulator's packet size, header included
constexpr int kReadSize = 1 << 20;
constexpr int kCheckCondition = 2;
constexpr int kEndOfMedium = 0x3B09;

// 600 dpi colour, 12 x 38.58 inches: 7200 x 23150 pixels, 500 040 000 bytes.
qlnemu::ImageGeometry PageGeometry() {
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = 600;
    g.width = 12 * 1200;
    g.length = 46300;
    g.colour = true;
    g.bitsPerSample = 8;
    return g;
}

struct Options {
    int rounds = 5;
    bool stats = false;  // --stats: each side's rate per round on stderr
    bool trace = false;  // --trace: the library traces at level 1; its folder is kept
    bool unload = true;  // --no-unload: pages follow each other without OBJECT POSITION
};
Options& TheOptions() {
    static Options o;
    return o;
}

struct Setup {
    std::string root;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    int handle = 0;
    bool ok = false;
};
Setup& TheSetup() {
    static Setup s;
    return s;
}

bool StartLibrary() {
    Setup& s = TheSetup();
    s.root = qlnbench::MakeLibraryRoot("/tmp/qln-gbread.XXXXXX");
    if (s.root.empty())
        return false;
    if (TheOptions().trace)
        std::ofstream(s.root + "/QlnLowLevel64.INI") << "[LOG]\nTRACELEVEL=1\n[IP]\nAutoIP=none\n";
    qlnemu::EmulatorSettings settings;
    settings.address = kScannerAddress;
    settings.discovery = false;
    qlnemu::ScannerSettings scanner;
    scanner.hostName = "QLNEMU-GBREAD";
    scanner.serial = "GBREAD000001";
    scanner.gigabitProperties = 0x04;  // image data over UDP
    scanner.gigabitSpeed = 1000;
    settings.scanners = {scanner};
    const bool emulatorStarted = qlnbench::OnScannerCpus(g_Placement, [&] {
        s.emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        return s.emulator->Start() == 0;
    });
    if (!emulatorStarted)
        return false;
    const std::string folder = s.root + "/common/Qln";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Settings.ini") << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=" << kScannerAddress
                                            << "\nHostName=QLNEMU-GBREAD\nPort=" << s.emulator->CommandPort(0)
                                            << "\nSerial=GBREAD000001\n";
    int isOpen = 0;
    if (scanOpenLib() != 0 || scanGetNextScanner(&s.handle, &isOpen, 1) != 0 || scanOpenScanner(s.handle) != 0)
        return false;
    s.ok = true;
    return true;
}

void StopLibrary() {
    Setup& s = TheSetup();
    if (s.ok) {
        scanReleaseUnit(s.handle);
        scanCloseScanner(s.handle);
        scanCloseLib();
    }
    if (s.emulator)
        s.emulator->Stop();
    if (!s.root.empty() && !TheOptions().trace)
        std::filesystem::remove_all(s.root);
}

// One page through the library as a client scans it: window (for a UDP
// scanner the library runs its interface speed test first), SCAN, reads of
// 1 MiB up to the end of the page, unload. `readSeconds` is the time from
// SCAN to the last read, `wholeSeconds` that from the window on. False with
// a reason unless the whole page arrived and the scan ended with end of
// medium.
//
// The unload ends the protocol manager of the scan; with --no-unload the next
// window ends it before its speed test (the manager holds the UDP port the
// test receives on).
bool LibraryPage(std::vector<uint8_t>& buffer, uint64_t& have, double& readSeconds, double& wholeSeconds,
                 std::string& error) {
    Setup& s = TheSetup();
    std::vector<uint8_t> window = qlnbench::WindowOf(PageGeometry());
    uint8_t list = 0;
    const auto begin = std::chrono::steady_clock::now();
    if (scanSetWindow(s.handle, window.data(), static_cast<int>(window.size())) != 0)
        return error = "set window refused", false;
    const auto scan = std::chrono::steady_clock::now();
    if (scanScan(s.handle, &list, 1) != 0)
        return error = "scan refused", false;
    have = 0;
    int rc = 0;
    for (;;) {
        int got = 0;
        rc = scanRead(s.handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
        have += static_cast<uint64_t>(std::max(got, 0));
        if (rc != 0)
            break;
    }
    readSeconds = qlnbench::Seconds(scan);
    wholeSeconds = qlnbench::Seconds(begin);
    // The end of the page is a check condition with end of medium as its sense.
    const int asc = rc == kCheckCondition ? scanGetLastAsc(s.handle) : 0;
    if (asc != kEndOfMedium || have != PageGeometry().TotalBytes())
        return error = "scan ended with " + std::to_string(rc) + " (sense " + std::to_string(asc) + ") after " +
                       std::to_string(have) + " bytes",
               false;
    if (TheOptions().unload && scanObjectPosition(s.handle, 0, 0) != 0)
        return error = "unload refused", false;
    if (TheOptions().stats)
        std::fprintf(stderr, "  window (with the speed test): %.0f ms\n", (wholeSeconds - readSeconds) * 1e3);
    return true;
}


struct Figures {
    // MB/s and ratios per round: scanRead from SCAN to the end of the page,
    // the whole page from the window on, the plain blast.
    std::vector<double> library, whole, plain, ratio, ratioWhole;
    uint64_t plainLost = 0;
};
Figures& TheFigures() {
    static Figures f;
    return f;
}

// Each iteration is one round: a page through scanRead and one plain blast,
// in an order that turns every round.
void BM_ScanReadUdpPaired(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no scanner");
        return;
    }
    const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The receive buffer the library's UDP receiver asks for.
    const int big = 1 << 20;
    if (rx >= 0 && ::setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof to;
    if (rx < 0 || tx < 0 || ::bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&to), &len) != 0) {
        state.SkipWithError("no loopback sockets");
        if (rx >= 0)
            ::close(rx);
        if (tx >= 0)
            ::close(tx);
        return;
    }
    Figures& f = TheFigures();
    const uint64_t total = PageGeometry().TotalBytes();
    std::vector<uint8_t> buffer(kReadSize);
    int round = 0;
    std::string error;
    for (auto _ : state) {
        double rate[2] = {};
        double wholeRate = 0;
        for (int k = 0; k < 2 && error.empty(); ++k) {
            const int which = (k + round) % 2;
            const auto start = std::chrono::steady_clock::now();
            uint64_t got = 0;
            if (which == 0) {
                double readSeconds = 0, wholeSeconds = 0;
                if (!LibraryPage(buffer, got, readSeconds, wholeSeconds, error))
                    break;
                rate[0] = static_cast<double>(got) / readSeconds / 1e6;
                wholeRate = static_cast<double>(got) / wholeSeconds / 1e6;
            } else {
                got = qlnbench::PlainUdpPage(rx, tx, to, buffer, PageGeometry(), kScanWidth, kDatagram, g_Placement);
                f.plainLost += total - got;
                rate[1] = static_cast<double>(got) / qlnbench::Seconds(start) / 1e6;
            }
            if (TheOptions().stats)
                std::fprintf(stderr, "round %d %s: %.1f MB/s\n", round + 1, which == 0 ? "scanRead" : "plain blast",
                             rate[which]);
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        ++round;
        f.library.push_back(rate[0]);
        f.whole.push_back(wholeRate);
        f.plain.push_back(rate[1]);
        f.ratio.push_back(rate[0] / rate[1]);
        f.ratioWhole.push_back(wholeRate / rate[1]);
    }
    ::close(rx);
    ::close(tx);
    state.SetBytesProcessed(static_cast<int64_t>(total) * 2 * round);
    state.counters["udp_ratio"] = qlnbench::SpreadOf(f.ratio).median;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qlnbench::TakePlacement(argc, argv, g_Placement)) {
        std::fprintf(stderr, "--scanner-cpus: a list such as 2-3 or 2,3,6 is expected\n");
        return 2;
    }
    std::printf("client on processors %s, scanner on %s\n", g_Placement.clientText.c_str(),
                g_Placement.scannerText.c_str());
    Options& o = TheOptions();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0)
            o.rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a == "--stats")
            o.stats = true;
        else if (a == "--trace")
            o.trace = true;
        else if (a == "--no-unload")
            o.unload = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::RegisterBenchmark("BM_ScanReadUdpPaired", BM_ScanReadUdpPaired)
        ->Iterations(o.rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const bool started = StartLibrary();
    if (!started)
        std::fprintf(stderr, "the library could not open the emulated scanner on %s\n", kScannerAddress);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopLibrary();
    using qlnbench::SpreadOf;
    using qlnbench::Text;
    const Figures& f = TheFigures();
    std::printf("UDP: scanRead %s, plain blast %s (plain blast lost %llu bytes in all)\n",
                Text(SpreadOf(f.library), 1.0, " MB/s").c_str(), Text(SpreadOf(f.plain), 1.0, " MB/s").c_str(),
                static_cast<unsigned long long>(f.plainLost));
    std::printf("  scanRead / plain blast: %s (goal: at least 60 %%)\n", Text(SpreadOf(f.ratio)).c_str());
    std::printf("  the whole page from the window on (speed test included) %s; / plain blast: %s\n",
                Text(SpreadOf(f.whole), 1.0, " MB/s").c_str(), Text(SpreadOf(f.ratioWhole)).c_str());
    return started && !f.ratio.empty() ? 0 : 1;
}
