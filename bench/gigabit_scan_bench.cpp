// The image-data protocol against plain sockets, all on loopback in the same
// run: a 500 MB colour scan from the network scanner emulator through
// CGigabitProtocolMgr in its TCP and its UDP form, and the same pre-rendered
// bytes over a plain TCP stream and as a plain UDP blast in the emulator's
// datagram size. The emulator keeps its rendered lines; the plain side renders
// the page once. The runs alternate page by page and the figures are the
// median of the per-round ratios with their spread (goals: TCP at least 80 %,
// UDP at least 60 % of the plain rate). One more UDP scan loses 1 % of the
// emulator's datagrams and must still complete.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
#include "plain_peers.h"
#include "scanner/caller_buffer.h"

namespace {
qlnbench::Placement g_Placement;
}  // namespace

namespace {

namespace gb = qln::lowlevel::gigabit;

constexpr const char* kScannerAddress = "127.0.0.2";
constexpr uint32_t kScanWidth = 36 * 1200;
constexpr size_t kDatagram = 1472;      // the emulator's packet size, header included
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

// Command-line choices of this program (before Google Benchmark's own):
// --rounds=N (default 5), --only=tcp or --only=udp (the other pair is skipped).
struct Options {
    int rounds = 5;
    bool tcp = true, udp = true;
    int window = 0;      // --window=N: the emulator's UDP window (0: its default)
    bool lease = true;   // --no-lease: reads do not lend their buffer
    bool stats = false;  // --stats: the manager's wait counts per scan on stderr
    bool plainFromPage = false;  // --plain-from-page: the plain peers send from the rendered page
};
Options& TheOptions() {
    static Options o;
    return o;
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
    settings.scanners[0].gigabitWindow = static_cast<uint16_t>(TheOptions().window);
    // The emulator's threads (and those they start) on the scanner's processors.
    const bool emulatorStarted = qlnbench::OnScannerCpus(g_Placement, [&] {
        s.emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        return s.emulator->Start() == 0;
    });
    if (!emulatorStarted || s.channel.Connect(kScannerAddress, s.emulator->CommandPort(0)) != 0)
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
    int reads = 0;
    do {
        ++reads;
        int got = 0;
        // As the scanner object reads: the caller's buffer is lent for the read.
        qln::lowlevel::CallerBufferLease lease(buffer.data(), kReadSize);
        if (TheOptions().lease)
            mgr->SetCallerBuffer(&lease);
        rc = mgr->GetDataFromBuffer(buffer.data(), kReadSize, got);
        mgr->SetCallerBuffer(nullptr);
        lease.End(static_cast<size_t>(std::max(got, 0)));
        bytes += static_cast<uint64_t>(std::max(got, 0));
    } while (rc == 0);
    if (auto* m = dynamic_cast<gb::CGigabitProtocolMgr*>(mgr.get()); m && TheOptions().stats) {
        const gb::GigabitStatistics st = m->Statistics();
        std::fprintf(stderr, "%s scan: %d reads, reader waited %u times (%u ms, longest %u ms), receiver waited %u ms, %u acknowledges, "
                     "%.1f %% received straight into the reads' buffers\n",
                     tcp ? "TCP" : "UDP", reads, st.readerWaits, st.readerTotalWaitMs, st.readerMaxWaitMs, st.receiverTotalWaitMs,
                     st.acknowledges, 100.0 * static_cast<double>(st.bytesIntoLentBuffers) / static_cast<double>(std::max<uint64_t>(bytes, 1)));
    }
    if (rc != 0x3B09 || bytes != g.TotalBytes())
        return error = "scan ended with " + std::to_string(rc) + " after " + std::to_string(bytes) + " bytes", false;
    return true;
}

const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> page = qlnbench::RenderPage(PageGeometry(), kScanWidth);
    return page;
}


struct Figures {
    std::vector<double> tcp, plainTcp, udp, plainUdp, ratioTcp, ratioUdp;  // MB/s and ratios per round
    double lossyRate = 0;
    bool lossyDone = false;
    uint64_t plainUdpLost = 0;
};
Figures& TheFigures() {
    static Figures f;
    return f;
}


// Each iteration is one round: a page through the protocol's TCP form, one
// from the plain stream, one through the UDP form and one plain blast, in an
// order that turns every round.
void BM_GigabitPaired(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no emulator");
        return;
    }
    const std::vector<uint8_t>& page = Page();
    const auto streamServer = qlnbench::OnScannerCpus(g_Placement, [&] {
        return std::make_unique<qlnbench::PlainPageServer>(page, qlnbench::PlainPageServer::Mode::Stream, kScannerAddress);
    });
    qlnbench::PlainPageServer& stream = *streamServer;
    if (!TheOptions().plainFromPage)
        stream.SendFromKeptLines(PageGeometry(), kScanWidth);
    const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The receive buffer the library's UDP receiver asks for (1 MiB), so both
    // sides of the pair have the same room.
    const int big = 1 << 20;
    if (::setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof to;
    if (!stream.Ok() || rx < 0 || tx < 0 || ::bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&to), &len) != 0) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    Figures& f = TheFigures();
    std::vector<uint8_t> buffer(kReadSize);
    int round = 0;
    std::string error;
    for (auto _ : state) {
        double rate[4] = {};
        const Options& o = TheOptions();
        for (int k = 0; k < 4 && error.empty(); ++k) {
            const int which = (k + round) % 4;
            if ((which < 2 && !o.tcp) || (which >= 2 && !o.udp))
                continue;
            const auto start = std::chrono::steady_clock::now();
            uint64_t got = 0;
            if (which == 0 || which == 2) {
                if (!ScanOnce(which == 0, got, error))
                    break;
            } else if (which == 1) {
                got = stream.ReadPage(buffer);
                if (got != page.size())
                    error = "the plain stream's page was not complete";
            } else {
                got = qlnbench::PlainUdpPage(rx, tx, to, buffer, PageGeometry(), kScanWidth, kDatagram, g_Placement,
                                              TheOptions().plainFromPage ? &Page() : nullptr);
                f.plainUdpLost += page.size() - got;
            }
            rate[which] = static_cast<double>(got) / qlnbench::Seconds(start) / 1e6;
            if (o.stats)
                std::fprintf(stderr, "round %d %s: %.1f MB/s\n", round + 1,
                             which == 0 ? "TCP" : which == 1 ? "plain TCP" : which == 2 ? "UDP" : "plain UDP", rate[which]);
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        ++round;
        if (o.tcp) {
            f.tcp.push_back(rate[0]);
            f.plainTcp.push_back(rate[1]);
            f.ratioTcp.push_back(rate[0] / rate[1]);
        }
        if (o.udp) {
            f.udp.push_back(rate[2]);
            f.plainUdp.push_back(rate[3]);
            f.ratioUdp.push_back(rate[2] / rate[3]);
        }
    }
    ::close(rx);
    ::close(tx);
    state.SetBytesProcessed(static_cast<int64_t>(page.size()) * 2 * ((f.tcp.empty() ? 0 : 1) + (f.udp.empty() ? 0 : 1)) * round);
    state.counters["tcp_ratio"] = qlnbench::SpreadOf(f.ratioTcp).median;
    state.counters["udp_ratio"] = qlnbench::SpreadOf(f.ratioUdp).median;
}

// A UDP scan of which the emulator drops 1 % of the datagrams.
void BM_GigabitUdpWithLoss(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no emulator");
        return;
    }
    qlnemu::Faults faults;
    faults.dropPermille = 10;
    faults.faultSeed = 11;
    s.emulator->SetFaults(0, faults);
    Figures& f = TheFigures();
    for (auto _ : state) {
        uint64_t bytes = 0;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        if (!ScanOnce(false, bytes, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        f.lossyRate = static_cast<double>(bytes) / qlnbench::Seconds(start) / 1e6;
        f.lossyDone = true;
    }
    s.emulator->SetFaults(0, qlnemu::Faults{});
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
        else if (a == "--only=tcp")
            o.udp = false;
        else if (a == "--only=udp")
            o.tcp = false;
        else if (a.rfind("--window=", 0) == 0)
            o.window = std::atoi(a.c_str() + 9);
        else if (a == "--no-lease")
            o.lease = false;
        else if (a == "--stats")
            o.stats = true;
        else if (a == "--plain-from-page")
            o.plainFromPage = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::RegisterBenchmark("BM_GigabitPaired", BM_GigabitPaired)
        ->Iterations(o.rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_GigabitUdpWithLoss", BM_GigabitUdpWithLoss)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const bool started = Start();
    if (!started)
        std::fprintf(stderr, "the emulator could not be started on %s\n", kScannerAddress);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Stop();
    using qlnbench::SpreadOf;
    using qlnbench::Text;
    const Figures& f = TheFigures();
    std::printf("TCP: protocol %s, plain stream %s\n", Text(SpreadOf(f.tcp), 1.0, " MB/s").c_str(),
                Text(SpreadOf(f.plainTcp), 1.0, " MB/s").c_str());
    std::printf("  protocol / plain: %s (goal: at least 80 %%)\n", Text(SpreadOf(f.ratioTcp)).c_str());
    std::printf("UDP: protocol %s, plain blast %s (plain blast lost %llu bytes in all)\n",
                Text(SpreadOf(f.udp), 1.0, " MB/s").c_str(), Text(SpreadOf(f.plainUdp), 1.0, " MB/s").c_str(),
                static_cast<unsigned long long>(f.plainUdpLost));
    std::printf("  protocol / plain: %s (goal: at least 60 %%)\n", Text(SpreadOf(f.ratioUdp)).c_str());
    std::printf("UDP with 1 %% loss: %s (%.1f MB/s)\n", f.lossyDone ? "completed" : "did not complete", f.lossyRate);
    return started && f.lossyDone ? 0 : 1;
}
