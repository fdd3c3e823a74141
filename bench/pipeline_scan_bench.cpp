// A whole scan of a pipeline scanner: the emulator's CIS pipeline model on
// loopback, read with scanRead through the scanner library, which feeds the
// raw camera lines into the real pipeline library (loaded by the library
// from its own folder) and hands out the finished lines. Against it, the same
// number of raw bytes from a plain loopback TCP stream. Both sides serve
// pre-rendered bytes (the emulator copies its raw lines from the rows it
// rendered once per scan, the plain server sends a page rendered once).
//
// Two phases, each in rounds that alternate the library scan and the plain
// stream (the order turns every round):
//   stages off:      every stage of the pipeline switched off in Pipral.ini
//                    (the pipeline passes the raw lines through); goal: the
//                    library carries at least 0.8 of the plain rate;
//   default stages:  the model's own stages; goal: 2 x 110 MB/s of raw input
//                    when the process runs on two cores (taskset -c 0,1).
// Figures: raw MB/s and the per-round ratio, median (min, max).
//
// The library finds the emulator through Settings.ini below a private
// QLN_ROOT; its ini file switches discovery off.
#include <benchmark/benchmark.h>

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
#include "emulator/pipeline_model.h"
#include "emulator/scanner_emulator.h"
#include "plain_peers.h"

namespace {

// 600 dpi over the scanner's whole width (36 inch): grey 8 inch long (21 600
// pixels and 4 800 lines out, about 120 MB of raw camera lines in), colour
// 3 inch long (1 800 lines, about 135 MB in).
constexpr int kDpi = 600;
constexpr uint32_t kWidth = 36 * 1200;
constexpr uint32_t kGreyLength = 8 * 1200;
constexpr uint32_t kColourLength = 3 * 1200;
constexpr int kRounds = 7;

std::vector<uint8_t> Window(bool colour) {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    w[10] = w[12] = static_cast<uint8_t>(kDpi >> 8);
    w[11] = w[13] = static_cast<uint8_t>(kDpi & 0xFF);
    be32(22, kWidth);
    be32(26, colour ? kColourLength : kGreyLength);
    w[33] = colour ? 5 : 2;
    w[34] = colour ? 24 : 8;
    return w;
}

struct Setup {
    std::string root;
    std::string pipralIni;
    std::unique_ptr<qlnemu::CScannerEmulator> emulator;
    int handle = 0;
    bool libraryOpen = false;
    bool scannerOpen = false;
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

// Every stage the pipeline's chain can hold, switched off: the chain keeps
// only its first and last stage, which pass the raw lines through.
const char* const kStageSwitches[] = {
    "CAMERADELAY", "LINEGAINOFFSET", "PIXELGAINOFFSET", "BLACKCORRECTION", "LINEARITY", "ADDPIXELS",
    "GRAYMATCH",   "GAMMA",          "BLURREDSTITCHING", "REMOVE_OVERLAP", "ODDEVEN",   "INTERPOLATIONODDEVEN",
    "LINEDELAY",   "CFC",            "CSC",              "C2G",            "COLORMATCH", "DENOISE",
    "DENOISE2",    "DOWNSCALE",      "SCALE",            "LS",             "LA",         "MEXP",
    "TIFF",        "PERF"};

void WritePipralIni(bool stagesOff) {
    Setup& s = TheSetup();
    std::ofstream ini(s.pipralIni, std::ios::trunc);
    ini << "[LOGGING]\nLOG_LEVEL=0\n[PROCESSOR]\n";
    if (stagesOff)
        for (const char* k : kStageSwitches)
            ini << k << "=0\n";
}

bool Start() {
    Setup& s = TheSetup();
    char rootTemplate[] = "/tmp/qln-pipebench.XXXXXX";
    if (!mkdtemp(rootTemplate))
        return false;
    s.root = rootTemplate;
    setenv("QLN_ROOT", s.root.c_str(), 1);
    const std::string ini = s.root + "/QlnLowLevel64.INI";
    std::ofstream(ini) << "[LOG]\nTRACELEVEL=0\n[IP]\nAutoIP=none\n";
    setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);

    qlnemu::EmulatorSettings settings;
    settings.discovery = false;
    qlnemu::ScannerSettings scanner;
    scanner.hostName = "QLNEMU-PIPE";
    scanner.serial = "PIPE00000001";
    scanner.pipelineScanner = true;
    scanner.familyCode = qlnemu::kPipelineCisFamily;
    settings.scanners = {scanner};
    s.emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    if (s.emulator->Start() != 0)
        return false;
    const std::string folder = s.root + "/common/Qln";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Settings.ini") << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-PIPE\nPort="
                                            << s.emulator->CommandPort(0) << "\nSerial=PIPE00000001\n";
    if (scanOpenLib() != 0)
        return false;
    s.libraryOpen = true;
    int isOpen = 0;
    if (scanGetNextScanner(&s.handle, &isOpen, 1) != 0)
        return false;
    return true;
}

// The pipeline reads its stage switches when the scanner is opened.
bool OpenScanner(bool stagesOff, const std::string& pipralIni) {
    Setup& s = TheSetup();
    if (s.scannerOpen) {
        scanCloseScanner(s.handle);
        s.scannerOpen = false;
    }
    s.pipralIni = pipralIni;
    std::filesystem::create_directories(std::filesystem::path(pipralIni).parent_path());
    WritePipralIni(stagesOff);
    if (scanOpenScanner(s.handle) != 0)
        return false;
    s.scannerOpen = true;
    return true;
}

void Stop() {
    Setup& s = TheSetup();
    if (s.scannerOpen)
        scanCloseScanner(s.handle);
    if (s.libraryOpen)
        scanCloseLib();
    if (s.emulator)
        s.emulator->Stop();
    if (!s.root.empty())
        std::filesystem::remove_all(s.root);
}

struct ScanResult {
    uint64_t raw = 0;  // raw camera bytes the emulator sent
    uint64_t out = 0;  // finished bytes the reads took
    double seconds = 0;
};

// One page through the library and the pipeline.
ScanResult LibraryScan(std::vector<uint8_t>& buffer, bool colour) {
    Setup& s = TheSetup();
    ScanResult r;
    std::vector<uint8_t> window = Window(colour);
    uint8_t list = 0;
    s.emulator->ClearCommandLog();
    const auto start = std::chrono::steady_clock::now();
    int rc = scanSetWindow(s.handle, window.data(), static_cast<int>(window.size()));
    if (rc == 0)
        rc = scanScan(s.handle, &list, 1);
    if (rc != 0) {
        std::fprintf(stderr, "set window or scan: %d, sense 0x%04X\n", rc, scanGetLastAsc(s.handle));
        return r;
    }
    for (;;) {
        int got = 0;
        const int rc = scanRead(s.handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
        r.out += static_cast<uint64_t>(std::max(got, 0));
        if (rc != 0)
            break;
    }
    r.seconds = qlnbench::Seconds(start);
    // The sheet is at its end: the next one is loaded for the next scan.
    scanObjectPosition(s.handle, 1, 0);
    for (const auto& e : s.emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x28 && e.cdb[2] == 0)
            r.raw += e.dataIn;
    return r;
}

struct Figures {
    std::vector<double> library, plain, ratio;  // raw MB/s per round, library / plain per round
    uint64_t raw = 0, out = 0;
};
Figures g_off, g_on, g_colour;

// Rounds of one phase: a library scan and a plain stream of as many raw
// bytes, in an order that turns every round.
void Rounds(benchmark::State& state, bool stagesOff, bool colour, Figures& f) {
    Setup& s = TheSetup();
    if (!s.libraryOpen) {
        state.SkipWithError("the library could not start");
        return;
    }
    // The pipeline reads Pipral.ini from the product's user folder below QLN_ROOT.
    const std::string pipralIni = s.root + "/user/Qln/Pipral/Pipral.ini";
    if (!OpenScanner(stagesOff, pipralIni)) {
        state.SkipWithError("the library could not open the emulated pipeline scanner");
        return;
    }
    std::vector<uint8_t> buffer(1 << 20);
    // A first scan learns the raw size (and warms both sides).
    const ScanResult first = LibraryScan(buffer, colour);
    if (first.raw == 0 || first.out == 0) {
        std::fprintf(stderr, "first scan: %llu raw, %llu out, last sense 0x%04X\n",
                     static_cast<unsigned long long>(first.raw), static_cast<unsigned long long>(first.out),
                     scanGetLastAsc(s.handle));
        state.SkipWithError("the library's scan gave no data");
        return;
    }
    f.raw = first.raw;
    f.out = first.out;
    const std::vector<uint8_t> page(first.raw, 0x80);
    qlnbench::PlainPageServer plain(page, qlnbench::PlainPageServer::Mode::Stream);
    if (!plain.Ok()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        double rate[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int which = (k + round) % 2;
            if (which == 0) {
                const ScanResult r = LibraryScan(buffer, colour);
                if (r.raw != f.raw || r.out != f.out) {
                    std::fprintf(stderr, "scan: %llu raw, %llu out; the first: %llu raw, %llu out\n",
                                 static_cast<unsigned long long>(r.raw), static_cast<unsigned long long>(r.out),
                                 static_cast<unsigned long long>(f.raw), static_cast<unsigned long long>(f.out));
                    state.SkipWithError("the library's scan was not complete");
                    return;
                }
                rate[0] = static_cast<double>(r.raw) / r.seconds / 1e6;
            } else {
                const auto start = std::chrono::steady_clock::now();
                const uint64_t got = plain.ReadPage(buffer);
                const double seconds = qlnbench::Seconds(start);
                if (got != page.size()) {
                    state.SkipWithError("the plain page was not complete");
                    return;
                }
                rate[1] = static_cast<double>(got) / seconds / 1e6;
            }
        }
        ++round;
        f.library.push_back(rate[0]);
        f.plain.push_back(rate[1]);
        f.ratio.push_back(rate[0] / rate[1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(f.raw) * 2 * round);
    state.counters["lib_vs_plain"] = qlnbench::SpreadOf(f.ratio).median;
    state.counters["raw_MBps"] = qlnbench::SpreadOf(f.library).median;
}

void BM_PipelineScanStagesOff(benchmark::State& state) { Rounds(state, true, false, g_off); }
void BM_PipelineScanDefaultStages(benchmark::State& state) { Rounds(state, false, false, g_on); }
void BM_PipelineScanDefaultStagesColour(benchmark::State& state) { Rounds(state, false, true, g_colour); }

BENCHMARK(BM_PipelineScanStagesOff)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineScanDefaultStages)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineScanDefaultStagesColour)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void Report(const char* name, const Figures& f) {
    using qlnbench::SpreadOf;
    using qlnbench::Text;
    if (f.ratio.empty())
        return;
    std::printf("%s: %llu raw bytes in, %llu bytes out per scan\n", name, static_cast<unsigned long long>(f.raw),
                static_cast<unsigned long long>(f.out));
    std::printf("  library (raw) %s, plain stream %s\n", Text(SpreadOf(f.library), 1.0, " MB/s").c_str(),
                Text(SpreadOf(f.plain), 1.0, " MB/s").c_str());
    std::printf("  library / plain stream: %s\n", Text(SpreadOf(f.ratio)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bool started = Start();
    if (!started)
        std::fprintf(stderr, "the scanner library or the emulator could not start\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Stop();
    Report("stages off (goal: library at least 80 % of the plain stream)", g_off);
    Report("default stages, grey (goal: 220 MB/s raw on two cores, taskset -c 0,1)", g_on);
    Report("default stages, colour (goal: 220 MB/s raw on two cores, taskset -c 0,1)", g_colour);
    return started ? 0 : 1;
}
