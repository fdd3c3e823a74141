// Image data through the scanner library against plain TCP sockets, both on
// loopback in the same run: a 200 MB colour scan read with scanRead from the
// network scanner emulator, and the same pre-rendered bytes read from a plain
// TCP stream and from a plain server that answers one request per read. Both
// sides serve pre-rendered bytes: the emulator and the plain streams send
// 256 KiB slices straight from the chart lines they keep, the
// request-and-reply server answers from a page rendered once. The runs alternate page by page, and
// the figures are the median of the per-round ratios with their spread
// (goal: scanRead at least 80 % of the plain stream).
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
#include <chrono>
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
#include "plain_peers.h"

namespace {
qlnbench::Placement g_Placement;
}  // namespace

namespace {

constexpr uint32_t kScanWidth = 36 * 1200;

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
    s.root = qlnbench::MakeLibraryRoot("/tmp/qln-bench.XXXXXX");
    if (s.root.empty())
        return false;

    qlnemu::EmulatorSettings settings;
    settings.discovery = false;
    qlnemu::ScannerSettings scanner;
    scanner.hostName = "QLNEMU-BENCH";
    scanner.serial = "BENCH0000001";
    settings.scanners = {scanner};
    // The emulator's threads (and those they start) on the scanner's processors.
    const bool emulatorStarted = qlnbench::OnScannerCpus(g_Placement, [&] {
        s.emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        return s.emulator->Start() == 0;
    });
    if (!emulatorStarted)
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

// One page through the library with reads of buffer.size() bytes; the bytes
// that arrived (0 when a command was refused).
uint64_t LibraryPage(std::vector<uint8_t>& buffer) {
    Setup& s = TheSetup();
    std::vector<uint8_t> window = qlnbench::WindowOf(PageGeometry());
    uint8_t list = 0;
    if (scanSetWindow(s.handle, window.data(), static_cast<int>(window.size())) != 0 || scanScan(s.handle, &list, 1) != 0)
        return 0;
    uint64_t have = 0;
    for (;;) {
        int got = 0;
        const int rc = scanRead(s.handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
        have += static_cast<uint64_t>(got);
        if (rc != 0)
            break;
    }
    return have;
}

struct Figures {
    std::vector<double> library, stream, requestReply, smallStream, smallRequestReply;  // MB/s per round
    std::vector<double> ratioStream, ratioRequestReply, ratioSmallStream, ratioSmallRequestReply;  // per round
    // Socket buffers at the end of the last round: both ends of each connection.
    std::string libraryBuffers, streamBuffers, requestReplyBuffers, smallStreamBuffers, smallRequestReplyBuffers;
};
std::map<int, Figures>& AllFigures() {
    static std::map<int, Figures> f;
    return f;
}

const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> page = qlnbench::RenderPage(PageGeometry(), kScanWidth);
    return page;
}

// Each iteration is one round: a page through the library, a page from the
// plain stream, one from the request-and-reply server and one from the plain
// stream into the library's 128 KiB socket buffers, in an order
// that turns every round, so load from elsewhere falls on every side alike.
void BM_ScanReadPaired(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("the library found no emulated scanner");
        return;
    }
    const std::vector<uint8_t>& page = Page();
    // The plain servers on the scanner's processors, as the emulator.
    auto makeServer = [&](qlnbench::PlainPageServer::Mode mode) {
        return qlnbench::OnScannerCpus(g_Placement, [&] { return std::make_unique<qlnbench::PlainPageServer>(page, mode); });
    };
    const auto streamServer = makeServer(qlnbench::PlainPageServer::Mode::Stream);
    const auto requestReplyServer = makeServer(qlnbench::PlainPageServer::Mode::RequestReply);
    const auto smallStreamServer = makeServer(qlnbench::PlainPageServer::Mode::Stream);
    const auto smallRequestReplyServer = makeServer(qlnbench::PlainPageServer::Mode::RequestReply);
    qlnbench::PlainPageServer& stream = *streamServer;
    qlnbench::PlainPageServer& requestReply = *requestReplyServer;
    // The plain stream with the library's fixed socket buffers: what that size alone costs.
    qlnbench::PlainPageServer& smallStream = *smallStreamServer;
    smallStream.SetClientBuffers(128 * 1024);
    // The request and reply with those buffers: the protocol's shape at the library's size.
    qlnbench::PlainPageServer& smallRequestReply = *smallRequestReplyServer;
    smallRequestReply.SetClientBuffers(128 * 1024);
    // The streams send from the chart lines they keep, as the emulator does;
    // the request-and-reply server answers from the page.
    stream.SendFromKeptLines(PageGeometry(), kScanWidth);
    smallStream.SendFromKeptLines(PageGeometry(), kScanWidth);
    if (!stream.Ok() || !requestReply.Ok() || !smallStream.Ok() || !smallRequestReply.Ok()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    const int readSize = static_cast<int>(state.range(0));
    std::vector<uint8_t> buffer(static_cast<size_t>(readSize));
    Figures& f = AllFigures()[readSize];
    int round = 0;
    for (auto _ : state) {
        double rate[5] = {};
        for (int k = 0; k < 5; ++k) {
            const int which = (k + round) % 5;
            const auto start = std::chrono::steady_clock::now();
            const uint64_t got = which == 0   ? LibraryPage(buffer)
                                 : which == 1 ? stream.ReadPage(buffer)
                                 : which == 2 ? requestReply.ReadPage(buffer)
                                 : which == 3 ? smallStream.ReadPage(buffer)
                                              : smallRequestReply.ReadPage(buffer);
            const double seconds = qlnbench::Seconds(start);
            if (got != page.size()) {
                state.SkipWithError(which == 0 ? "the library's page was not complete" : "a plain page was not complete");
                return;
            }
            rate[which] = static_cast<double>(got) / seconds / 1e6;
        }
        ++round;
        f.library.push_back(rate[0]);
        f.stream.push_back(rate[1]);
        f.requestReply.push_back(rate[2]);
        f.ratioStream.push_back(rate[0] / rate[1]);
        f.ratioRequestReply.push_back(rate[0] / rate[2]);
        f.smallStream.push_back(rate[3]);
        f.ratioSmallStream.push_back(rate[0] / rate[3]);
        f.smallRequestReply.push_back(rate[4]);
        f.ratioSmallRequestReply.push_back(rate[0] / rate[4]);
    }
    // The library's command channel and the emulator's end of it, found
    // among this process's sockets by the emulator's command port.
    const uint16_t port = s.emulator->CommandPort(0);
    const int client = qlnbench::FindConnectedSocket(port, false), server = qlnbench::FindConnectedSocket(port, true);
    int rcv[2] = {}, snd[2] = {};
    if (client >= 0)
        qlnbench::SocketBuffers(client, rcv[0], snd[0]);
    if (server >= 0)
        qlnbench::SocketBuffers(server, rcv[1], snd[1]);
    f.libraryBuffers = "client " + qlnbench::SocketBuffersText(rcv[0], snd[0]) + "; emulator " +
                       qlnbench::SocketBuffersText(rcv[1], snd[1]);
    f.streamBuffers = stream.BuffersText();
    f.requestReplyBuffers = requestReply.BuffersText();
    f.smallStreamBuffers = smallStream.BuffersText();
    f.smallRequestReplyBuffers = smallRequestReply.BuffersText();
    state.SetBytesProcessed(static_cast<int64_t>(page.size()) * 5 * round);
    state.counters["lib_vs_stream"] = qlnbench::SpreadOf(f.ratioStream).median;
    state.counters["lib_vs_reqreply"] = qlnbench::SpreadOf(f.ratioRequestReply).median;
}

// Argument: the client's read size (1 MiB and 8 MiB); 9 rounds each.
BENCHMARK(BM_ScanReadPaired)->Arg(1 << 20)->Arg(8 << 20)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!qlnbench::TakePlacement(argc, argv, g_Placement)) {
        std::fprintf(stderr, "--scanner-cpus: a list such as 2-3 or 2,3,6 is expected\n");
        return 2;
    }
    std::printf("client on processors %s, scanner on %s\n", g_Placement.clientText.c_str(),
                g_Placement.scannerText.c_str());
    const bool started = StartLibrary();
    if (!started)
        std::fprintf(stderr, "the scanner library could not open the emulated scanner\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopLibrary();
    for (const auto& [size, f] : AllFigures()) {
        using qlnbench::SpreadOf;
        using qlnbench::Text;
        std::printf("read size %d KiB: scanRead %s, plain stream %s, plain request and reply %s\n", size / 1024,
                    Text(SpreadOf(f.library), 1.0, " MB/s").c_str(), Text(SpreadOf(f.stream), 1.0, " MB/s").c_str(),
                    Text(SpreadOf(f.requestReply), 1.0, " MB/s").c_str());
        std::printf("  scanRead / plain stream: %s (goal: at least 80 %%)\n", Text(SpreadOf(f.ratioStream)).c_str());
        std::printf("  scanRead / plain request and reply: %s\n", Text(SpreadOf(f.ratioRequestReply)).c_str());
        std::printf("  plain stream with 128 KiB socket buffers %s; scanRead / it: %s\n",
                    Text(SpreadOf(f.smallStream), 1.0, " MB/s").c_str(), Text(SpreadOf(f.ratioSmallStream)).c_str());
        std::printf("  plain request and reply with 128 KiB socket buffers %s; scanRead / it: %s\n",
                    Text(SpreadOf(f.smallRequestReply), 1.0, " MB/s").c_str(),
                    Text(SpreadOf(f.ratioSmallRequestReply)).c_str());
        std::printf("  socket buffers (as the kernel reports them, twice the size asked for): scanRead %s;"
                    " plain stream %s; request and reply %s; 128 KiB stream %s; 128 KiB request and reply %s\n",
                    f.libraryBuffers.c_str(), f.streamBuffers.c_str(), f.requestReplyBuffers.c_str(),
                    f.smallStreamBuffers.c_str(), f.smallRequestReplyBuffers.c_str());
    }
    return started ? 0 : 1;
}
