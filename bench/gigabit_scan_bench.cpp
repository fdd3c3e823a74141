// The image-data protocol against plain sockets, all on loopback in the same
// run: a 500 MB colour scan from the network scanner emulator through
// CGigabitProtocolMgr in its TCP and its UDP form, and the same bytes
// (rendered by the emulator's chart code in the emulator's piece sizes) over a
// plain TCP stream and as a plain UDP blast. One more UDP scan loses 1 % of
// the emulator's datagrams and must still complete. The run ends with the
// ratios (goals: TCP at least 80 %, UDP at least 60 % of the plain rate).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "emulator_client.h"
#include "gigabit/gigabit_protocol.h"
#include "scanner/scanner_seams.h"

namespace {

namespace gb = qln::lowlevel::gigabit;

constexpr const char* kScannerAddress = "127.0.0.2";
constexpr uint32_t kScanWidth = 36 * 1200;
constexpr size_t kTcpPiece = 65536;     // the emulator's TCP piece
constexpr size_t kDatagram = 1472;      // the emulator's packet size, header included
constexpr size_t kHeader = 16;
constexpr int kReadSize = 1 << 20;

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

struct Setup {
    std::filesystem::path root;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    emutest::TestClient channel;
    bool ok = false;
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

bool Start() {
    Setup& s = TheSetup();
    char rootTemplate[] = "/tmp/qln-gbbench.XXXXXX";
    if (!mkdtemp(rootTemplate))
        return false;
    s.root = rootTemplate;
    setenv("QLN_ROOT", rootTemplate, 1);
    qlnemu::EmulatorSettings settings;
    settings.address = kScannerAddress;
    settings.discovery = false;
    settings.scanners[0].gigabitProperties = 0x04;
    settings.scanners[0].gigabitSpeed = 1000;
    s.emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    if (s.emulator->Start() != 0 || s.channel.Connect(kScannerAddress, s.emulator->CommandPort(0)) != 0)
        return false;
    s.ok = true;
    return true;
}

void Stop() {
    Setup& s = TheSetup();
    s.channel.Close();
    if (s.emulator)
        s.emulator->Stop();
    if (!s.root.empty())
        std::filesystem::remove_all(s.root);
}

std::string Dotted(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// One whole scan through a fresh manager, as the scanner object runs it:
// window, manager, SCAN, camera block, start, reads of whole lines.
bool ScanOnce(bool tcp, uint64_t& bytes, std::string& error) {
    Setup& s = TheSetup();
    const qlnemu::ImageGeometry g = PageGeometry();
    const auto window = emutest::Window(g.dpiX, g.dpiY, 0, 0, g.width, g.length, 5, 24);
    if (s.channel.Exchange(emutest::SetWindowCmd(static_cast<uint32_t>(window.size())), window).result != 0)
        return error = "set window refused", false;
    sockaddr_in local{}, peer{};
    socklen_t len = sizeof local;
    ::getsockname(s.channel.Fd(), reinterpret_cast<sockaddr*>(&local), &len);
    len = sizeof peer;
    ::getpeername(s.channel.Fd(), reinterpret_cast<sockaddr*>(&peer), &len);
    qln::lowlevel::ImageDataProtocolSetup setup;
    setup.tcp = tcp;
    setup.localAddress = Dotted(local);
    setup.localPort = ntohs(local.sin_port);
    setup.peerAddress = Dotted(peer);
    setup.peerPort = ntohs(peer.sin_port);
    setup.networkSpeed = 1000;
    gb::GigabitConfig cfg;
    cfg.logPath = s.root / "GbElog.txt";
    auto mgr = gb::MakeGigabitProtocolFactory(cfg)(setup);
    if (!mgr || !mgr->IsReady())
        return error = "manager not ready", false;
    const std::vector<uint8_t> list = {0};
    if (s.channel.Exchange(emutest::ScanCmd(1), list).result != 0)
        return error = "scan refused", false;
    const emutest::Result cameras = s.channel.Exchange(emutest::ReadCmd(0xFF, 2, 16));
    if (cameras.result != 0)
        return error = "camera block refused", false;
    mgr->SetCameraBytes(cameras.data.data(), static_cast<int>(cameras.data.size()));
    if (!mgr->StartScan())
        return error = "start refused", false;
    std::vector<uint8_t> buffer(kReadSize);
    bytes = 0;
    int rc = 0;
    do {
        int got = 0;
        rc = mgr->GetDataFromBuffer(buffer.data(), kReadSize, got);
        bytes += static_cast<uint64_t>(std::max(got, 0));
    } while (rc == 0);
    if (rc != 0x3B09 || bytes != g.TotalBytes())
        return error = "scan ended with " + std::to_string(rc) + " after " + std::to_string(bytes) + " bytes", false;
    return true;
}

void BM_GigabitScan(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no emulator");
        return;
    }
    const bool tcp = state.range(0) != 0;
    qlnemu::Faults faults;
    faults.dropPermille = static_cast<uint32_t>(state.range(1));
    faults.faultSeed = 11;
    s.emulator->SetFaults(0, faults);
    uint64_t total = 0;
    for (auto _ : state) {
        uint64_t bytes = 0;
        std::string error;
        if (!ScanOnce(tcp, bytes, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        total += bytes;
    }
    s.emulator->SetFaults(0, qlnemu::Faults{});
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.SetLabel(std::string(tcp ? "tcp" : "udp") + (faults.dropPermille ? " 1% loss" : ""));
}

// The plain stream: the page rendered in the emulator's TCP pieces.
void BM_PlainTcp(benchmark::State& state) {
    const qlnemu::ImageGeometry g = PageGeometry();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, kScannerAddress, &a.sin_addr);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    std::vector<uint8_t> buffer(kReadSize);
    uint64_t total = 0;
    for (auto _ : state) {
        std::thread server([&] {
            const int c = ::accept(listener, nullptr, nullptr);
            std::vector<uint8_t> piece(kTcpPiece);
            for (uint64_t sent = 0; c >= 0 && sent < g.TotalBytes();) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(kTcpPiece, g.TotalBytes() - sent));
                qlnemu::RenderChartBytes(g, kScanWidth, sent, std::span<uint8_t>(piece.data(), n));
                size_t off = 0;
                while (off < n) {
                    const ssize_t w = ::send(c, piece.data() + off, n - off, MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    off += static_cast<size_t>(w);
                }
                if (off < n)
                    break;
                sent += n;
            }
            if (c >= 0)
                ::close(c);
        });
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        uint64_t have = 0;
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            for (;;) {
                const ssize_t r = ::recv(c, buffer.data(), buffer.size(), 0);
                if (r <= 0)
                    break;
                have += static_cast<uint64_t>(r);
            }
        }
        ::close(c);
        server.join();
        if (have != g.TotalBytes()) {
            state.SkipWithError("the page was not complete");
            break;
        }
        total += have;
    }
    ::close(listener);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

// The plain blast: the page rendered in the emulator's datagram pieces, each
// with a 16-byte sequence header, sent as fast as the socket takes them; no
// acknowledges, no re-sends. The rate counts the bytes that arrived.
void BM_PlainUdp(benchmark::State& state) {
    const qlnemu::ImageGeometry g = PageGeometry();
    const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int big = 4 << 20;
    if (::setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (rx < 0 || tx < 0 || ::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    uint64_t total = 0;
    uint64_t lost = 0;
    for (auto _ : state) {
        std::thread sender([&] {
            std::vector<uint8_t> d(kDatagram);
            const size_t chunk = kDatagram - kHeader;
            uint32_t seq = 1;
            for (uint64_t sent = 0; sent < g.TotalBytes(); ++seq) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, g.TotalBytes() - sent));
                std::memcpy(d.data() + 2, &seq, sizeof seq);
                d[6] = 1;
                qlnemu::RenderChartBytes(g, kScanWidth, sent, std::span<uint8_t>(d.data() + kHeader, n));
                ::sendto(tx, d.data(), kHeader + n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
                sent += n;
            }
            d[6] = 2;
            for (int i = 0; i < 8; ++i)
                ::sendto(tx, d.data(), kHeader, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        });
        std::vector<uint8_t> d(2048);
        uint64_t have = 0;
        for (;;) {
            pollfd p{rx, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                break;
            const ssize_t r = ::recv(rx, d.data(), d.size(), 0);
            if (r < static_cast<ssize_t>(kHeader))
                continue;
            if (d[6] == 2)
                break;
            have += static_cast<uint64_t>(r) - kHeader;
        }
        sender.join();
        // Drains the remaining end markers.
        while (::recv(rx, d.data(), d.size(), MSG_DONTWAIT) > 0) {
        }
        total += have;
        lost += g.TotalBytes() - have;
    }
    ::close(rx);
    ::close(tx);
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["lost_bytes"] = static_cast<double>(lost);
}

// Arguments: TCP (1) or UDP (0), datagrams dropped per thousand.
BENCHMARK(BM_GigabitScan)->Args({1, 0})->Args({0, 0})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTcp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainUdp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GigabitScan)->Args({0, 10})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's rate for the ratio lines.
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
    double Rate(const std::string& prefix) const {
        for (const auto& [name, rate] : rates)
            if (name.rfind(prefix, 0) == 0)
                return rate;
        return 0;
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    const bool started = Start();
    if (!started)
        std::fprintf(stderr, "the emulator could not be started on %s\n", kScannerAddress);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Stop();
    const double tcp = reporter.Rate("BM_GigabitScan/1/0");
    const double udp = reporter.Rate("BM_GigabitScan/0/0");
    const double lossy = reporter.Rate("BM_GigabitScan/0/10");
    const double plainTcp = reporter.Rate("BM_PlainTcp");
    const double plainUdp = reporter.Rate("BM_PlainUdp");
    if (tcp > 0 && plainTcp > 0)
        std::printf("TCP: protocol %.1f MB/s, plain stream %.1f MB/s: %.1f %% (goal: at least 80 %%)\n", tcp / 1e6,
                    plainTcp / 1e6, 100.0 * tcp / plainTcp);
    if (udp > 0 && plainUdp > 0)
        std::printf("UDP: protocol %.1f MB/s, plain blast %.1f MB/s: %.1f %% (goal: at least 60 %%)\n", udp / 1e6,
                    plainUdp / 1e6, 100.0 * udp / plainUdp);
    std::printf("UDP with 1 %% loss: %s (%.1f MB/s)\n", lossy > 0 ? "completed" : "did not complete", lossy / 1e6);
    return started && lossy > 0 ? 0 : 1;
}
