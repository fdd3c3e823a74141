// Image data through the scanner library against a plain TCP socket, both on
// loopback in the same run: a 200 MB colour scan read with scanRead from the
// network scanner emulator, and the same bytes (rendered by the same chart
// code as the emulator renders them) read from a plain TCP connection. The
// run ends with the ratio of the two rates (goal: at least 80 %).
//
// The library finds the emulator through Settings.ini below a private
// QLN_ROOT, like the demo; its ini file switches discovery off.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QlnLowLevel.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"

namespace {

constexpr uint32_t kScanWidth = 36 * 1200;
constexpr int kServerChunk = 8 << 20;  // the emulator's data phases are at most 16 MiB

// 600 dpi colour, 12 x 15.43 inches: 7200 x 9260 pixels, 200 016 000 bytes.
qlnemu::ImageGeometry PageGeometry() {
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = 600;
    g.width = 12 * 1200;
    g.length = 18520;
    g.colour = true;
    g.bitsPerSample = 8;
    return g;
}

std::vector<uint8_t> WindowOf(const qlnemu::ImageGeometry& g) {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    auto be16 = [&](size_t at, uint32_t v) {
        w[at] = static_cast<uint8_t>(v >> 8);
        w[at + 1] = static_cast<uint8_t>(v);
    };
    be16(10, g.dpiX);
    be16(12, g.dpiY);
    be16(22, g.width >> 16);
    be16(24, g.width & 0xFFFF);
    be16(26, g.length >> 16);
    be16(28, g.length & 0xFFFF);
    w[33] = 5;
    w[34] = 24;
    return w;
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
    char rootTemplate[] = "/tmp/qln-bench.XXXXXX";
    if (!mkdtemp(rootTemplate))
        return false;
    s.root = rootTemplate;
    setenv("QLN_ROOT", s.root.c_str(), 1);
    const std::string ini = s.root + "/QlnLowLevel64.INI";
    // No discovery: no adapter address begins with this.
    std::ofstream(ini) << "[LOG]\nTRACELEVEL=0\n[IP]\nAutoIP=none\n";
    setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);

    qlnemu::EmulatorSettings settings;
    settings.discovery = false;
    qlnemu::ScannerSettings scanner;
    scanner.hostName = "QLNEMU-BENCH";
    scanner.serial = "BENCH0000001";
    settings.scanners = {scanner};
    s.emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    if (s.emulator->Start() != 0)
        return false;
    const std::string folder = s.root + "/common/Qln";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Settings.ini") << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-BENCH\nPort="
                                            << s.emulator->CommandPort(0) << "\nSerial=BENCH0000001\n";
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
    if (!s.root.empty())
        std::filesystem::remove_all(s.root);
}

void BM_ScanReadThroughLibrary(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("the library found no emulated scanner");
        return;
    }
    const qlnemu::ImageGeometry g = PageGeometry();
    std::vector<uint8_t> window = WindowOf(g);
    const int chunk = static_cast<int>(state.range(0));
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    uint64_t total = 0;
    for (auto _ : state) {
        uint8_t list = 0;
        if (scanSetWindow(s.handle, window.data(), static_cast<int>(window.size())) != 0 ||
            scanScan(s.handle, &list, 1) != 0) {
            state.SkipWithError("window or scan refused");
            return;
        }
        uint64_t have = 0;
        for (;;) {
            int got = 0;
            const int rc = scanRead(s.handle, buffer.data(), chunk, 0, 0, &got);
            have += static_cast<uint64_t>(got);
            if (rc != 0)
                break;
        }
        if (have != g.TotalBytes()) {
            state.SkipWithError("the page was not complete");
            return;
        }
        total += have;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

// The plain side: a loopback server that renders the page in the emulator's
// chunks and writes it to one TCP connection per page.
void ServePage(int listener, std::atomic<bool>& stop) {
    const qlnemu::ImageGeometry g = PageGeometry();
    std::vector<uint8_t> chunk(kServerChunk);
    while (!stop.load()) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            continue;
        uint64_t sent = 0;
        while (sent < g.TotalBytes()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kServerChunk, g.TotalBytes() - sent));
            qlnemu::RenderChartBytes(g, kScanWidth, sent, std::span<uint8_t>(chunk.data(), n));
            size_t off = 0;
            while (off < n) {
                const ssize_t w = ::send(c, chunk.data() + off, n - off, MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                off += static_cast<size_t>(w);
            }
            if (off < n)
                break;
            sent += n;
        }
        ::close(c);
    }
}

void BM_ScanReadPlainTcp(benchmark::State& state) {
    const qlnemu::ImageGeometry g = PageGeometry();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread server(ServePage, listener, std::ref(stop));
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    uint64_t total = 0;
    for (auto _ : state) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(c);
            state.SkipWithError("connect failed");
            break;
        }
        uint64_t have = 0;
        for (;;) {
            const ssize_t r = ::recv(c, buffer.data(), buffer.size(), 0);
            if (r <= 0)
                break;
            have += static_cast<uint64_t>(r);
        }
        ::close(c);
        if (have != g.TotalBytes()) {
            state.SkipWithError("the page was not complete");
            break;
        }
        total += have;
    }
    stop = true;
    // Wakes the accept with one last connection.
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(c);
    server.join();
    ::close(listener);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

// Argument: the client's read size (1 MiB and 8 MiB).
BENCHMARK(BM_ScanReadThroughLibrary)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScanReadPlainTcp)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's rate for the ratio line.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (!r.error_occurred && it != r.counters.end())
                rates[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    const bool started = StartLibrary();
    if (!started)
        std::fprintf(stderr, "the scanner library could not open the emulated scanner\n");
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    StopLibrary();
    // Benchmark names end in "/<read size>/..." ; pair the two sides by it.
    std::map<std::string, std::pair<double, double>> pairs;
    for (const auto& [name, rate] : reporter.rates) {
        const size_t slash = name.find('/');
        const std::string size = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
        (name.find("ThroughLibrary") != std::string::npos ? pairs[size].first : pairs[size].second) = rate;
    }
    for (const auto& [size, rates] : pairs)
        if (rates.first > 0 && rates.second > 0)
            std::printf("read size %s: scanRead %.1f MB/s, plain TCP %.1f MB/s: %.1f %% (goal: at least 80 %%)\n",
                        size.c_str(), rates.first / 1e6, rates.second / 1e6, 100.0 * rates.first / rates.second);
    return started ? 0 : 1;
}
