// A whole scan of a pipeline scanner: the emulator's CIS pipeline model on
// loopback, read with scanRead through the scanner library, which feeds the
// raw camera lines into the real pipeline library (loaded by the library
// from its own folder) and hands out the finished lines. Against it, the same
// number of raw bytes from a plain loopback TCP stream. Both sides serve
// pre-rendered bytes (the emulator copies its raw lines from the rows it
// rendered once per scan, the plain server sends a page rendered once).
//
// The same scans from a simulated scanner of the same model (simulated type
// 4, grey): the library's own scanner object answers the reads from memory,
// so the figure is the library and the pipeline without any transport.
//
// Phases, each in rounds that alternate the library scan and the plain
// stream (the order turns every round):
//   stages off:      every stage of the pipeline switched off in Pipral.ini
//                    (the pipeline passes the raw lines through); goal: the
//                    library carries at least 0.8 of the plain rate;
//   default stages:  the model's own stages; goal: 2 x 110 MB/s of raw input
//                    when the process runs on two cores (taskset -c 0,1);
//   full width:      the model's own stages, colour at 1200 dpi over 44
//                    inches; goal: 3 000 finished lines a second on two cores.
//   full width, calibrated: the same scan with what every user's scan has:
//                    the host's gamma curve of 1/2.2 (SEND data type 3, three
//                    planes of 4096 entries) and stored linearity points with
//                    black point 768 and white point 63 000 (WRITE BUFFER
//                    0xEB, id 31), both sent through the library's entries as
//                    a client sends them; the same goal. The neutral tables
//                    (identity gamma, the points read before) are put back
//                    afterwards.
// Figures: raw MB/s, finished lines per second, the per-round ratio, median
// (min, max), and the cores each side kept busy (process CPU time over
// wall time).
//
// Placement: the client (library, pipeline) runs on the processors the
// process was started on, the emulator and the plain servers on others
// (--scanner-cpus=LIST, default the online processors the client does not
// use), as a network scanner is a machine of its own. "Cores busy" counts the
// whole process, both sides.
//
// The library finds the emulator through Settings.ini below a private
// QLN_ROOT; its ini file switches discovery off. The simulated phases run
// last: they close the library and open it for simulation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <cstdio>
#include <cmath>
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
// The largest CIS model's full width at its optical resolution, colour: raw
// lines of about 160 KB, 3 inches long (3 600 lines out).
constexpr int kFullDpi = 1200;
constexpr uint32_t kFullWidth = 44 * 1200;
constexpr uint32_t kFullLength = 3 * 1200;

qlnbench::Placement g_Placement;

std::vector<uint8_t> Window(bool colour, bool full = false) {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    const int dpi = full ? kFullDpi : kDpi;
    w[10] = w[12] = static_cast<uint8_t>(dpi >> 8);
    w[11] = w[13] = static_cast<uint8_t>(dpi & 0xFF);
    be32(22, full ? kFullWidth : kWidth);
    be32(26, full ? kFullLength : colour ? kColourLength : kGreyLength);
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
    bool simulation = false;  // the library is open for simulation, `handle` a simulated scanner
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

void WritePipralIni(bool stagesOff, bool rawDataLog = false) {
    Setup& s = TheSetup();
    std::ofstream ini(s.pipralIni, std::ios::trunc);
    // A fixed dither seed: every scan's page is the same, so that the pages
    // (their hashes below) of two builds can be compared.
    ini << "[EXTRAS]\nDITHER_SEED=77\n";
    if (rawDataLog)
        ini << "LOG_RAW_DATA=1\n";
    ini << "[LOGGING]\nLOG_LEVEL=0\n[PROCESSOR]\n";
    if (stagesOff)
        for (const char* k : kStageSwitches)
            ini << k << "=0\n";
}

bool Start() {
    Setup& s = TheSetup();
    s.root = qlnbench::MakeLibraryRoot("/tmp/qln-pipebench.XXXXXX");
    if (s.root.empty())
        return false;

    qlnemu::EmulatorSettings settings;
    settings.discovery = false;
    qlnemu::ScannerSettings scanner;
    scanner.hostName = "QLNEMU-PIPE";
    scanner.serial = "PIPE00000001";
    scanner.pipelineScanner = true;
    scanner.familyCode = qlnemu::kPipelineCisFamily;
    settings.scanners = {scanner};
    // The emulator's threads (and those they start) run on the scanner's processors.
    const bool started = qlnbench::OnScannerCpus(g_Placement, [&] {
        s.emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        return s.emulator->Start() == 0;
    });
    if (!started)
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
void CloseScanner() {
    Setup& s = TheSetup();
    if (!s.scannerOpen)
        return;
    if (s.simulation)
        simulateCloseScanner(s.handle);
    else
        scanCloseScanner(s.handle);
    s.scannerOpen = false;
}

// The simulated type of the emulator's CIS pipeline model.
constexpr int kSimulatedType = 4;

// From the emulated scanner to a simulated one: the library is closed and
// opened for simulation (a simulated scanner takes the library's scanner
// object only while no real one is open).
bool SwitchToSimulation() {
    Setup& s = TheSetup();
    if (s.simulation)
        return true;
    CloseScanner();
    if (s.libraryOpen)
        scanCloseLib();
    s.libraryOpen = false;
    if (simulateOpenLib() != 0)
        return false;
    s.libraryOpen = true;
    s.simulation = true;
    return true;
}

bool OpenScanner(bool stagesOff, const std::string& pipralIni) {
    Setup& s = TheSetup();
    CloseScanner();
    s.pipralIni = pipralIni;
    std::filesystem::create_directories(std::filesystem::path(pipralIni).parent_path());
    WritePipralIni(stagesOff);
    if (s.simulation) {
        if (simulateOpenScanner(&s.handle, kSimulatedType) != 0)
            return false;
    } else if (scanOpenScanner(s.handle) != 0) {
        return false;
    }
    s.scannerOpen = true;
    return true;
}

void Stop() {
    Setup& s = TheSetup();
    CloseScanner();
    if (s.libraryOpen)
        s.simulation ? simulateCloseLib() : scanCloseLib();
    if (s.emulator)
        s.emulator->Stop();
    if (!s.root.empty())
        std::filesystem::remove_all(s.root);
}

// The calibration a client sends before its scans. Gamma: 3 x 4096 entries,
// 12-bit input level to 8-bit output, 255 * (i / 4095)^(1 / 2.2) (the
// identity i >> 4 when `calibrated` is false). Linearity: the parameter list
// entry 31 (144 bytes a camera: nine points of four colours, In and Out as
// big-endian 16-bit values) read back from the library, every camera's and
// colour's black point input set to 768 and white point input to 63 000 (the
// points read first when `calibrated` is false).
constexpr int kLinearityId = 31;
constexpr int kCameras = 6;  // the emulator's CIS model
constexpr size_t kLinearityBytes = 144 * kCameras;
std::vector<uint8_t> g_NeutralLinearity;  // the list as the library gave it first

std::vector<uint8_t> GammaTable(bool calibrated) {
    std::vector<uint8_t> t(3 * 4096);
    for (size_t i = 0; i < t.size(); ++i) {
        const double x = static_cast<double>(i % 4096) / 4095.0;
        t[i] = calibrated ? static_cast<uint8_t>(std::lround(255.0 * std::pow(x, 1.0 / 2.2))) : static_cast<uint8_t>((i % 4096) >> 4);
    }
    return t;
}

bool SendCalibration(bool calibrated) {
    Setup& s = TheSetup();
    std::vector<uint8_t> gamma = GammaTable(calibrated);
    int rc = scanSend(s.handle, gamma.data(), static_cast<int>(gamma.size()), 0x03, 0);
    if (rc != 0) {
        std::fprintf(stderr, "SEND gamma: %d, sense 0x%04X\n", rc, scanGetLastAsc(s.handle));
        return false;
    }
    std::vector<uint8_t> list(2 + kLinearityBytes, 0);
    list[1] = kLinearityId;
    if (g_NeutralLinearity.empty()) {
        rc = scanReadBuffer(s.handle, list.data(), 1, 0xEB, 0, static_cast<int>(list.size()));
        if (rc != 0) {
            std::fprintf(stderr, "READ BUFFER linearity: %d, sense 0x%04X\n", rc, scanGetLastAsc(s.handle));
            return false;
        }
        g_NeutralLinearity = list;
    }
    list = g_NeutralLinearity;
    if (calibrated) {
        auto be16 = [&](size_t at, uint16_t v) {
            list[at] = static_cast<uint8_t>(v >> 8);
            list[at + 1] = static_cast<uint8_t>(v & 0xFF);
        };
        for (size_t c = 0; c < kCameras; ++c)
            for (size_t colour = 0; colour < 4; ++colour) {
                be16(2 + 144 * c + 4 * colour, 768);            // black point In
                be16(2 + 144 * c + 16 * 8 + 4 * colour, 63000);  // white point In
            }
    }
    rc = scanWriteBuffer(s.handle, list.data(), 1, 0xEB, 0, static_cast<int>(list.size()));
    if (rc != 0) {
        std::fprintf(stderr, "WRITE BUFFER linearity: %d, sense 0x%04X\n", rc, scanGetLastAsc(s.handle));
        return false;
    }
    return true;
}

// FNV-1a of a scan's finished bytes (only for the untimed first scans).
struct PageHash {
    uint64_t h = 1469598103934665603ull;
    void Add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};
uint64_t g_NeutralFullHash = 0;

struct ScanResult {
    uint64_t raw = 0;  // raw camera bytes the emulator sent
    uint64_t out = 0;  // finished bytes the reads took
    double seconds = 0;
    double cpu = 0;  // CPU seconds of the whole process meanwhile
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One page through the library and the pipeline. The raw bytes are those the
// emulator sent (a simulated scanner's are learnt once, LearnSimulatedRaw).
ScanResult LibraryScan(std::vector<uint8_t>& buffer, bool colour, bool full = false, PageHash* hash = nullptr) {
    Setup& s = TheSetup();
    ScanResult r;
    std::vector<uint8_t> window = Window(colour, full);
    uint8_t list = 0;
    if (!s.simulation)
        s.emulator->ClearCommandLog();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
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
        if (hash)
            hash->Add(buffer.data(), static_cast<size_t>(std::max(got, 0)));
        if (rc != 0)
            break;
    }
    r.seconds = qlnbench::Seconds(start);
    r.cpu = ProcessCpuSeconds() - cpuStart;
    if (s.simulation)
        return r;
    // The sheet is at its end: the next one is loaded for the next scan.
    scanObjectPosition(s.handle, 1, 0);
    for (const auto& e : s.emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x28 && e.cdb[2] == 0)
            r.raw += e.dataIn;
    return r;
}

// The raw bytes of a simulated scanner's page: one scan with the raw-data
// log on (the retriever writes every raw byte it hands to the pipeline into
// "...RAW.bin" in the pipeline's folder), then the log off again; the log's
// files are removed.
uint64_t LearnSimulatedRaw(std::vector<uint8_t>& buffer, bool colour, bool stagesOff) {
    Setup& s = TheSetup();
    const std::filesystem::path folder = std::filesystem::path(s.pipralIni).parent_path();
    auto rawLogs = [&] {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with("RAW.bin") || name.ends_with("RAW.tif"))
                files.push_back(e.path());
        }
        return files;
    };
    WritePipralIni(stagesOff, true);
    const ScanResult r = LibraryScan(buffer, colour);
    WritePipralIni(stagesOff, false);
    uint64_t raw = 0;
    for (const auto& file : rawLogs()) {
        if (file.filename().string().ends_with("RAW.bin"))
            raw += std::filesystem::file_size(file);
        std::filesystem::remove(file);
    }
    return r.out > 0 ? raw : 0;
}

struct Figures {
    std::vector<double> library, plain, ratio;  // raw MB/s per round, library / plain per round
    // The plain stream into sockets with the command channel's fixed 131 072-byte buffers.
    std::vector<double> plainFixed, ratioFixed;
    std::vector<double> lines;                  // finished lines per second of the library per round
    std::vector<double> libraryCores, plainCores;
    uint64_t raw = 0, out = 0;
    uint32_t outLines = 0;
};
Figures g_off, g_on, g_colour, g_full, g_fullCalibrated, g_simOff, g_simOn;

// Rounds of one phase: a library scan, a plain stream of as many raw bytes
// and the same stream into sockets with the command channel's buffer sizes,
// in an order that turns every round.
void Rounds(benchmark::State& state, bool stagesOff, bool colour, bool simulation, Figures& f, bool full = false,
            bool calibrated = false) {
    Setup& s = TheSetup();
    if (simulation && !SwitchToSimulation()) {
        state.SkipWithError("the library could not be opened for simulation");
        return;
    }
    if (!s.libraryOpen) {
        state.SkipWithError("the library could not start");
        return;
    }
    // The pipeline reads Pipral.ini from the product's user folder below QLN_ROOT.
    const std::string pipralIni = s.root + "/user/Qln/Pipral/Pipral.ini";
    if (!OpenScanner(stagesOff, pipralIni)) {
        state.SkipWithError("the library could not open the pipeline scanner");
        return;
    }
    std::vector<uint8_t> buffer(1 << 20);
    struct Restore {
        bool on;
        ~Restore() {
            if (on)
                SendCalibration(false);
        }
    } restore{calibrated};
    if (calibrated && !SendCalibration(true)) {
        state.SkipWithError("the calibration could not be sent");
        return;
    }
    // A first scan learns the raw size (and warms both sides); a full-width
    // scan's page is kept as a hash, so that the calibrated one shows that
    // its tables were applied.
    PageHash hash;
    ScanResult first = LibraryScan(buffer, colour, full, full ? &hash : nullptr);
    if (full)
        std::printf("%s full-width page: FNV-1a %016llx\n", calibrated ? "calibrated" : "neutral",
                    static_cast<unsigned long long>(hash.h));
    if (full && !calibrated)
        g_NeutralFullHash = hash.h;
    if (full && calibrated) {
        if (g_NeutralFullHash != 0 && hash.h == g_NeutralFullHash) {
            state.SkipWithError("the calibrated scan gave the neutral scan's page: its tables were not applied");
            return;
        }
        std::printf("calibrated page %s the neutral page\n", g_NeutralFullHash == 0 ? "(no neutral page to compare with)"
                                                                   : "differs from");
    }
    if (simulation)
        first.raw = LearnSimulatedRaw(buffer, colour, stagesOff);
    if (first.raw == 0 || first.out == 0) {
        std::fprintf(stderr, "first scan: %llu raw, %llu out, last sense 0x%04X\n",
                     static_cast<unsigned long long>(first.raw), static_cast<unsigned long long>(first.out),
                     scanGetLastAsc(s.handle));
        state.SkipWithError("the library's scan gave no data");
        return;
    }
    f.raw = first.raw;
    f.out = first.out;
    f.outLines = full ? kFullLength * kFullDpi / 1200 : (colour ? kColourLength : kGreyLength) * kDpi / 1200;
    const std::vector<uint8_t> page(first.raw, 0x80);
    // The plain servers on the scanner's processors too, as the emulator.
    auto server = [&] {
        return qlnbench::OnScannerCpus(g_Placement, [&] {
            return std::make_unique<qlnbench::PlainPageServer>(page, qlnbench::PlainPageServer::Mode::Stream);
        });
    };
    const auto plainServer = server(), plainFixedServer = server();
    qlnbench::PlainPageServer& plain = *plainServer;
    qlnbench::PlainPageServer& plainFixed = *plainFixedServer;
    plainFixed.SetClientBuffers(131072);
    if (!plain.Ok() || !plainFixed.Ok()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        double rate[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int which = (k + round) % 3;
            if (which == 0) {
                ScanResult r = LibraryScan(buffer, colour, full);
                if (simulation)
                    r.raw = f.raw;
                if (r.raw != f.raw || r.out != f.out) {
                    std::fprintf(stderr, "scan: %llu raw, %llu out; the first: %llu raw, %llu out\n",
                                 static_cast<unsigned long long>(r.raw), static_cast<unsigned long long>(r.out),
                                 static_cast<unsigned long long>(f.raw), static_cast<unsigned long long>(f.out));
                    state.SkipWithError("the library's scan was not complete");
                    return;
                }
                rate[0] = static_cast<double>(r.raw) / r.seconds / 1e6;
                f.lines.push_back(f.outLines / r.seconds);
                f.libraryCores.push_back(r.cpu / r.seconds);
            } else {
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = ProcessCpuSeconds();
                const uint64_t got = which == 1 ? plain.ReadPage(buffer) : plainFixed.ReadPage(buffer);
                const double seconds = qlnbench::Seconds(start);
                if (which == 1)
                    f.plainCores.push_back((ProcessCpuSeconds() - cpuStart) / seconds);
                if (got != page.size()) {
                    state.SkipWithError("the plain page was not complete");
                    return;
                }
                rate[which] = static_cast<double>(got) / seconds / 1e6;
            }
        }
        ++round;
        f.library.push_back(rate[0]);
        f.plain.push_back(rate[1]);
        f.ratio.push_back(rate[0] / rate[1]);
        f.plainFixed.push_back(rate[2]);
        f.ratioFixed.push_back(rate[0] / rate[2]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(f.raw) * 3 * round);
    state.counters["lib_vs_plain"] = qlnbench::SpreadOf(f.ratio).median;
    state.counters["raw_MBps"] = qlnbench::SpreadOf(f.library).median;
    state.counters["lines_per_s"] = qlnbench::SpreadOf(f.lines).median;
}

void BM_PipelineScanStagesOff(benchmark::State& state) { Rounds(state, true, false, false, g_off); }
void BM_PipelineScanDefaultStages(benchmark::State& state) { Rounds(state, false, false, false, g_on); }
void BM_PipelineScanDefaultStagesColour(benchmark::State& state) { Rounds(state, false, true, false, g_colour); }
void BM_PipelineScanFullWidth1200(benchmark::State& state) { Rounds(state, false, true, false, g_full, true); }
void BM_PipelineScanFullWidth1200Calibrated(benchmark::State& state) {
    Rounds(state, false, true, false, g_fullCalibrated, true, true);
}
void BM_SimulatedScanStagesOff(benchmark::State& state) { Rounds(state, true, false, true, g_simOff); }
void BM_SimulatedScanDefaultStages(benchmark::State& state) { Rounds(state, false, false, true, g_simOn); }

BENCHMARK(BM_PipelineScanStagesOff)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineScanDefaultStages)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineScanDefaultStagesColour)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineScanFullWidth1200)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PipelineScanFullWidth1200Calibrated)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: they close the library that the emulator's phases use.
BENCHMARK(BM_SimulatedScanStagesOff)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimulatedScanDefaultStages)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

void Report(const char* name, const Figures& f) {
    using qlnbench::SpreadOf;
    using qlnbench::Text;
    if (f.ratio.empty())
        return;
    std::printf("%s: %llu raw bytes in, %llu bytes out per scan\n", name, static_cast<unsigned long long>(f.raw),
                static_cast<unsigned long long>(f.out));
    std::printf("  library (raw) %s, plain stream %s\n", Text(SpreadOf(f.library), 1.0, " MB/s").c_str(),
                Text(SpreadOf(f.plain), 1.0, " MB/s").c_str());
    std::printf("  library: %s of %u finished lines\n", Text(SpreadOf(f.lines), 1.0, " lines/s").c_str(), f.outLines);
    std::printf("  cores busy: library %s, plain stream %s\n", Text(SpreadOf(f.libraryCores), 1.0, "").c_str(),
                Text(SpreadOf(f.plainCores), 1.0, "").c_str());
    std::printf("  library / plain stream: %s\n", Text(SpreadOf(f.ratio)).c_str());
    std::printf("  plain stream with the command channel's 131 072-byte socket buffers %s; library / it: %s\n",
                Text(SpreadOf(f.plainFixed), 1.0, " MB/s").c_str(), Text(SpreadOf(f.ratioFixed)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!qlnbench::TakePlacement(argc, argv, g_Placement)) {
        std::fprintf(stderr, "--scanner-cpus: a list such as 2-3 or 2,3,6 is expected\n");
        return 2;
    }
    std::printf("client on processors %s, scanner on %s\n", g_Placement.clientText.c_str(),
                g_Placement.scannerText.c_str());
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
    Report("default stages, colour, 1200 dpi, 44 inch (goal: 3 000 lines/s on two cores, taskset -c 0,1)", g_full);
    Report("default stages, colour, 1200 dpi, 44 inch, host gamma 1/2.2 and calibrated linearity (goal: 3 000 "
           "lines/s on two cores, taskset -c 0,1)",
           g_fullCalibrated);
    Report("simulated scanner, stages off (goal: library at least 80 % of the plain stream)", g_simOff);
    Report("simulated scanner, default stages, grey (goal: 220 MB/s raw on two cores, taskset -c 0,1)", g_simOn);
    return started ? 0 : 1;
}
