// The library opens the emulator's pipeline scanners (CIS and CCD model) on
// loopback through its ordinary entries: the scanner object of the library,
// the network transport, the pipeline driver's recognition and description,
// against a stand-in pipeline library that keeps the real scanner data model,
// and against the real pipeline library that the driver loads itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "data/im_par.h"
#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "emulator/pipeline_model.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"
#include "pipeline/pipral.h"
#include "qln_test_root.h"
#include "scan_test_support.h"
#include "settings_internal.h"
#if QLN_API_WITH_ETHERNET
#include "ethernet/network_helpers.h"
#endif

namespace qln::lowlevel::apitest {
namespace {

// A pipeline that takes every set-up step and keeps the real scanner data
// model and line mask for the driver to describe the scanner in.
class DataModelPipral final : public CPipral {
public:
    DataModelPipral() { col.AddScannerData(nullptr, nullptr); }
    int Init(int, int, int, int, int) override { return 0; }
    void Notify(int) override {}
    void Log(bool, const char* text) override { Line(text); }
    void Log(bool, const char* text, int value) override { Line(text + std::to_string(value)); }
    void Log(bool, const char* text, const char* value) override { Line(std::string(text) + value); }
    void Log(bool, const char* text, bool value) override { Line(text + std::to_string(value)); }
    void Line(const std::string& text) {
        if (allLines)
            allLines->push_back(text);
    }
    void SetLightCycleSupport(bool, int) override {}
    void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void* GetLineMaskRef() override { return &mask; }
    void Stop() override {}
    int AddCalculations(const bool* add, int count) override {
        calcs.assign(add, add + count);
        return 0;
    }
    int SetBufferSize(int) override { return 0; }
    bool ApplyModeByIndex(int) override { return true; }
    int SetMaxScanBufferLength(int) override { return 0; }
    int SetPaddingAlignment(int, int, int) override { return 0; }
    int SetMinimumPadding(int, int, int) override { return 0; }
    int SetSetWindowSizes(int, int) override { return 0; }
    int SetSpeedRequirement(int, int, int) override { return 0; }

    pipral::CScannerDataCol col;
    pipral::CLineMask mask;
    std::vector<std::string>* allLines = nullptr;
    std::vector<bool> calcs;
};

class DataModelLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override {}
    CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*, bool) override {
        ++created;
        auto* p = new DataModelPipral;
        p->allLines = &lines;
        return p;
    }
    void SetCallBacks(tCallbacks) override {}
    void GetHostInfo(int& calcMode, int& value) override {
        calcMode = 1;
        value = 0;
    }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return 0; }
    void Log(bool, const char*) override {}
    int created = 0;
    std::vector<std::string> lines;  // every pipeline's lines, kept after a failed open
};

struct ModelCase {
    const char* name;
    uint8_t family;
    const std::type_info* manager;
    int cameras;
    int modes;
};

class PipelineEmulatorBase : public ::testing::Test {
protected:
    void SetUp() override {
#if !QLN_API_WITH_ETHERNET
        GTEST_SKIP() << "the network transport is not part of this library";
#else
        internal::ResetSettingsCachesForTesting();
        api::SetScannerObjectFactory(nullptr);  // the library's own scanner object
        m_ini = m_root.sub("QlnLowLevel64.INI");
        std::ofstream(m_ini) << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=3\n";
        ::setenv(api::kIniPathVariable, m_ini.c_str(), 1);
        api::SetAdapterAddressSource([](std::vector<ReservationKey>& out) {
            out.push_back({0x02, 0x11, 0x22, 0x33, 0x44, 0x66});
            return true;
        });
        net::NetworkHelperOptions none;
        none.adapters = [] { return std::vector<net::AdapterItem>{}; };
        m_network = std::make_unique<net::ScopedNetworkHelpers>(none);
        SetPipralLibrary(&m_lib);
        // Opened as the scanning application does: no special flash is read
        // at open (the emulator keeps none).
        g_bApplicationInControl = true;
#endif
    }
    void TearDown() override {
        api::ResetLibraryForTests();
        g_bApplicationInControl = false;
        SetPipralLibrary(nullptr);
        if (m_emulator)
            m_emulator->Stop();
        api::SetAdapterAddressSource(nullptr);
        ::unsetenv(api::kIniPathVariable);
        internal::ResetSettingsCachesForTesting();
    }

    void StartEmulator(bool pipeline, uint8_t family) {
        qlnemu::EmulatorSettings s;
        s.discovery = false;
        s.scanners[0].hostName = "QLNEMU-PIPE";
        s.scanners[0].serial = "PIP000000001";
        s.scanners[0].pipelineScanner = pipeline;
        s.scanners[0].familyCode = family;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(s);
        ASSERT_EQ(m_emulator->Start(), 0);
        const std::filesystem::path settings = GetSettingsIniPath();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings, std::ios::trunc)
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-PIPE\nPort="
            << m_emulator->CommandPort(0) << "\nSerial=PIP000000001\n";
    }

    // Opens the library and the emulated scanner; its record.
    api::ScannerPipelineRecord* Open(int& handle) {
        EXPECT_EQ(scanOpenLib(), 0);
        int isOpen = -1;
        EXPECT_EQ(scanGetNextScanner(&handle, &isOpen, 1), 0);
        EXPECT_EQ(scanOpenScanner(handle), 0) << Diagnosis();
        for (auto& rec : api::g_ScannerInfo)
            if (rec.pSWScanner)
                return &rec;
        return nullptr;
    }

    // The scanner's command log and the pipeline's lines, for a failed open.
    std::string Diagnosis() const {
        std::string text;
        for (const auto& e : m_emulator->CommandLog())
            text += qlnemu::FormatLogEntry(e) + "\n";
        for (const auto& l : m_lib.lines)
            text += "pipeline: " + l + "\n";
        return text;
    }

    // The library's trace file.
    static std::string LibraryTrace() {
        std::ifstream in(TraceFilePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Logged(uint8_t opcode, uint8_t byte2) const {
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode && e.cdb[2] == byte2 && e.status == 0)
                return true;
        return false;
    }

    plat::testing::TempRoot m_root;
    std::string m_ini;
    DataModelLibrary m_lib;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
#if QLN_API_WITH_ETHERNET
    std::unique_ptr<net::ScopedNetworkHelpers> m_network;
#endif
};

class PipelineEmulatorOpen : public PipelineEmulatorBase, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(PipelineEmulatorOpen, OpensWithTheModelsManagerAndDescription) {
    const ModelCase k = GetParam();
    StartEmulator(true, k.family);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr) << "the pipeline scanner is opened with a pipeline";
    EXPECT_EQ(m_lib.created, 1);
    ASSERT_TRUE(rec->pConfMgr);
    EXPECT_EQ(typeid(*rec->pConfMgr), *k.manager);

    // The driver described the scanner from the emulator's pages: cameras,
    // camera modes, and the model's calculations.
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    ASSERT_GE(pipe->col.GetNrScannerData(), 1);
    EXPECT_EQ(pipe->col.GetScannerData(0)->GetNrCam(), k.cameras);
    EXPECT_EQ(pipe->col.GetScannerData(0)->GetNrModes(), k.modes);
    EXPECT_EQ(pipe->col.GetScannerData(0)->GetMaxOpticalResolution(), 1200);
    bool add[pipral::kNrCalcs] = {};
    rec->pConfMgr->GetApplicableCalculations(add);
    EXPECT_EQ(pipe->calcs, std::vector<bool>(add, add + pipral::kNrCalcs));
    EXPECT_TRUE(Logged(0x12, 0xC5)) << "inquiry page 0xC5 (cameras) was read";
    EXPECT_TRUE(Logged(0x3C, 0x08)) << "the edge offsets were read";

    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// No stand-in: the driver loads libPipralLib.so from beside the scanner
// library and the real pipeline describes and sets up the emulated scanner.
TEST_P(PipelineEmulatorOpen, OpensWithTheRealPipelineLibrary) {
    const ModelCase k = GetParam();
    SetPipralLibrary(nullptr);
    StartEmulator(true, k.family);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr) << "the pipeline scanner is opened with a pipeline";
    EXPECT_EQ(m_lib.created, 0) << "the stand-in is not used";
    IPipralLibrary* lib = PipralLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(lib, static_cast<IPipralLibrary*>(&m_lib));
    ASSERT_TRUE(rec->pConfMgr);
    EXPECT_EQ(typeid(*rec->pConfMgr), *k.manager);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    ASSERT_GE(col->GetNrScannerData(), 1);
    EXPECT_EQ(col->GetScannerData(0)->GetNrCam(), k.cameras);
    EXPECT_EQ(col->GetScannerData(0)->GetNrModes(), k.modes);
    EXPECT_NE(LibraryTrace().find(" Image pipeline library loaded from /"), std::string::npos);

    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    // A second open in the same process uses the library loaded before.
    SetPipralLibrary(nullptr);
    rec = Open(handle);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(PipralLibrary(), lib);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// The pipeline library's own log files (written when QLN_PIPRAL_LOG_LEVEL
// asks for them), for a failure's message.
std::string PipralLogs() {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(GetPipelineIniPath().parent_path(), ec)) {
        if (entry.path().filename().string().rfind("Pipral_", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

// A scan through the real pipeline library, compared with the emulator's chart.
struct ChartScan {
    const char* name;
    uint8_t family;
    int dpi;
    bool colour;
    uint32_t offsetX, width, offsetY, length;  // 1/1200 inch
};

void PrintTo(const ChartScan& k, std::ostream* os) { *os << k.name; }

// A SET WINDOW list of the scan (the library's test rig's list with the offsets).
std::vector<uint8_t> WindowOf(const ChartScan& k) {
    std::vector<uint8_t> w = scantest::MakeWindow(k.dpi, k.width, k.length, k.colour, k.colour ? 24 : 8);
    for (int i = 0; i < 4; ++i) {
        w[14 + static_cast<size_t>(i)] = static_cast<uint8_t>(k.offsetX >> (24 - 8 * i));
        w[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(k.offsetY >> (24 - 8 * i));
    }
    return w;
}

// How far the pipeline's page is from the chart.
struct ChartDifference {
    double meanAbs = 255;    // mean absolute difference of all samples
    double correlation = 0;  // of all samples, pipeline against chart
    // The levels: for every chart level, the median level the page shows
    // there; the largest departure from the chart's level and whether the
    // levels keep their order.
    int levelShift = 255;
    bool levelsInOrder = false;
    // Against those levels: columns and lines with more than a tenth of their
    // samples over 8 levels off (a misplaced edge).
    int farColumns = 0;
    int farRows = 0;
};

// The chart as the scan should show it: line `line + lineShift` at the
// window's line pitch; pixel i is the first pixel of the camera mode
// (modeDpi) that the window's pixel takes, seen at that pixel's centre (a
// decimated scan takes one pixel of each group; fine lines narrower than a
// pixel show where that pixel falls on them).
ChartDifference CompareWithChart(const ChartScan& k, int modeDpi, int lineShift, uint32_t scanWidth,
                                 const std::vector<uint8_t>& page, size_t bytesPerLine) {
    ChartDifference d;
    const size_t colours = k.colour ? 3 : 1;
    const size_t pixels = static_cast<size_t>(k.width) * static_cast<size_t>(k.dpi) / 1200;
    const size_t lines = static_cast<size_t>(k.length) * static_cast<size_t>(k.dpi) / 1200;
    if (bytesPerLine != pixels * colours || page.size() != lines * bytesPerLine || page.empty() || modeDpi <= 0)
        return d;
    std::vector<uint8_t> want(page.size());
    for (size_t line = 0; line < lines; ++line) {
        const uint64_t y = k.offsetY + ((line + static_cast<size_t>(lineShift)) * 2400 + 1200) / (2u * static_cast<unsigned>(k.dpi));
        for (size_t i = 0; i < pixels; ++i) {
            const uint64_t x = k.offsetX + i * 1200 / static_cast<unsigned>(k.dpi) + 600 / static_cast<unsigned>(modeDpi);
            const qlnemu::Rgb16 c = qlnemu::ChartColour(x, y, scanWidth);
            const uint16_t rgb[3] = {c.r, c.g, c.b};
            for (size_t s = 0; s < colours; ++s)
                want[line * bytesPerLine + i * colours + s] = static_cast<uint8_t>((k.colour ? rgb[s] : qlnemu::GreyOf(c)) >> 8);
        }
    }
    // The level map: the median page level of every chart level.
    std::vector<std::vector<int>> seen(256);
    for (size_t at = 0; at < page.size(); ++at)
        if (seen[want[at]].size() < 4096)
            seen[want[at]].push_back(page[at]);
    int level[256];
    int last = -1;
    d.levelsInOrder = true;
    d.levelShift = 0;
    for (int v = 0; v < 256; ++v) {
        auto& list = seen[static_cast<size_t>(v)];
        level[v] = v;
        if (list.size() < 16)
            continue;  // a level the page shows too rarely to say
        std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list.end());
        level[v] = list[list.size() / 2];
        d.levelsInOrder = d.levelsInOrder && level[v] >= last;
        last = level[v];
        d.levelShift = std::max(d.levelShift, std::abs(level[v] - v));
    }
    std::vector<int> columnOff(pixels, 0);
    double sum = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t line = 0; line < lines; ++line) {
        size_t rowOff = 0;
        for (size_t i = 0; i < pixels; ++i) {
            bool off = false;
            for (size_t s = 0; s < colours; ++s) {
                const size_t at = line * bytesPerLine + i * colours + s;
                const double got = page[at], w = want[at];
                sum += std::abs(got - w);
                off = off || std::abs(got - level[want[at]]) > 8;
                sx += got;
                sy += w;
                sxx += got * got;
                syy += w * w;
                sxy += got * w;
            }
            columnOff[i] += off ? 1 : 0;
            rowOff += off ? 1 : 0;
        }
        d.farRows += rowOff * 10 > pixels ? 1 : 0;
    }
    for (int n : columnOff)
        d.farColumns += static_cast<size_t>(n) * 10 > lines ? 1 : 0;
    const double n = static_cast<double>(page.size());
    d.meanAbs = sum / n;
    const double cov = sxy / n - sx / n * sy / n;
    const double vx = sxx / n - sx / n * sx / n, vy = syy / n - sy / n * sy / n;
    d.correlation = vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0;
    return d;
}

class PipelineChartScan : public PipelineEmulatorBase, public ::testing::WithParamInterface<ChartScan> {};

// A scan of the emulator's pipeline scanner through the library's scan
// entries with the real pipeline library: the retriever feeds the emulator's
// raw lines into the pipeline's pools, the reads take whole output lines until
// the end of data, and the page is the chart: the window's width in pixels,
// the cameras stitched without their overlaps, the staggered rows and colour
// line delays taken out. The default calibration of an emulated scanner is
// neutral (no stored gain or offset), so the stages keep the levels; only the
// sensor chips' joints, where the pipeline interpolates the missing pixel,
// and the edges that a decimated pixel straddles may differ.
TEST_P(PipelineChartScan, GivesTheChart) {
    const ChartScan k = GetParam();
    SetPipralLibrary(nullptr);
    StartEmulator(true, k.family);
    if (std::getenv("QLN_PIPRAL_LOG_LEVEL")) {
        std::filesystem::create_directories(GetPipelineIniPath().parent_path());
        std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=" << std::getenv("QLN_PIPRAL_LOG_LEVEL") << "\n";
    }
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    // The driver described the scanner from its pages: one exposure per line at the most.
    EXPECT_EQ(col->GetScannerData(0)->GetMaximumExposuresPerLine(), 1);
    ASSERT_GE(static_cast<int>(k.width), col->GetScannerData(0)->GetMinScanWidth());
    std::vector<uint8_t> window = WindowOf(k);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0)
        << std::hex << scanGetLastAsc(handle) << "\n" << PipralLogs();
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0) << std::hex << scanGetLastAsc(handle) << "\n" << LibraryTrace() << PipralLogs();
    std::vector<uint8_t> all;
    std::vector<uint8_t> chunk(64 * 1024);
    int rc = 0;
    int reads = 0;
    for (; reads < 100000; ++reads) {
        int got = 0;
        rc = scanRead(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
        all.insert(all.end(), chunk.begin(), chunk.begin() + std::max(got, 0));
        if (rc != 0)
            break;
    }
    EXPECT_EQ(rc, 2) << "after " << reads << " reads";
    EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
    pipral::CImPar out;
    ASSERT_EQ(rec->pSWScanner->GetOutputParameters(out), 0);
    // Exactly the window: dpi x width / 1200 pixels, dpi x length / 1200 lines.
    const int colours = k.colour ? 3 : 1;
    EXPECT_EQ(out.actualPixelsPerLine, static_cast<int>(k.width * static_cast<uint32_t>(k.dpi) / 1200));
    EXPECT_EQ(out.bytesPerLine, colours * out.actualPixelsPerLine);
    ASSERT_GT(out.bytesPerLine, 0);
    EXPECT_EQ(all.size() % static_cast<size_t>(out.bytesPerLine), 0u) << "only whole lines";
    EXPECT_EQ(all.size() / static_cast<size_t>(out.bytesPerLine), k.length * static_cast<uint32_t>(k.dpi) / 1200);
    const auto model = qlnemu::CPipelineModel::ForFamily(k.family);
    ASSERT_TRUE(model);
    int modeDpi = 0;  // the camera mode of the scan: the lowest at or above the window's resolution
    for (const auto& m : model->Modes())
        if (m.dpi >= k.dpi && (modeDpi == 0 || m.dpi < modeDpi))
            modeDpi = m.dpi;
    // A model with colour line delays: the delay stage fills its rings with
    // one line more than the largest delay, and its first line is the
    // window's second.
    const bool delayed = k.colour && model->Mode(modeDpi) &&
                         std::max({model->Mode(modeDpi)->lineDelay[0], model->Mode(modeDpi)->lineDelay[2]}) > 0;
    const ChartDifference d = CompareWithChart(k, modeDpi, delayed ? 1 : 0, model->WidthUnits(), all,
                                               static_cast<size_t>(out.bytesPerLine));
    if (std::getenv("QLN_PIPRAL_LOG_LEVEL")) {
        std::ofstream("/tmp/sb_pipral.log") << PipralLogs();
        std::ofstream("/tmp/sb_out.raw", std::ios::binary).write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    }
    // Levels. CIS: the default calibration is neutral; the gain and offset
    // stages round a level down by one at the most. CCD: the black
    // correction measures black on the CCD's black pixels and puts black at
    // 10 of 255, and the later gain keeps white: the levels are lifted (by
    // 20 at black, less towards white) but keep their order.
    EXPECT_TRUE(d.levelsInOrder) << k.name;
    EXPECT_LE(d.levelShift, k.family == qlnemu::kPipelineCcdFamily ? 21 : 1) << k.name;
    if (k.family != qlnemu::kPipelineCcdFamily) {
        EXPECT_LE(d.meanAbs, 1.0) << k.name;
    }
    // Geometry. A camera one pixel off, an overlap not removed or a colour
    // one line late puts whole columns (every vertical rule of that camera)
    // or whole lines (the horizontal rules) far off. What may differ: the
    // pixels where the pipeline interpolates a missing pixel of a chip
    // joint, and the blend of the two cameras' overlap where a chip joint
    // lies in one camera's overlap pixels and a vertical rule crosses them.
    // A grey scan with odd/even pixels read out apart: the interpolation
    // stage blends the odd pixels of two lines (the emulator's sensor has no
    // gap between its odd and even rows), so the first line of each
    // horizontal rule is half grey.
    const bool interpolated = !k.colour && model->Mode(modeDpi) &&
                              model->Mode(modeDpi)->oddEven[0] == qlnemu::OddEvenLayout::PerCamera;
    EXPECT_LE(d.farColumns, 12) << k.name;
    EXPECT_LE(d.farRows, interpolated ? 2 : 0) << k.name;
    EXPECT_GT(d.correlation, k.offsetY >= 2400 ? 0.99 : 0.98) << k.name;
    std::printf("%s: mean %.3f correlation %.5f level shift %d far columns %d far lines %d\n", k.name, d.meanAbs,
                d.correlation, d.levelShift, d.farColumns, d.farRows);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Scans one after the other on one opening: each gives the whole page. The
// scanner reports the sheet at its end after a scan; loading the next one
// makes it ready again.
TEST_F(PipelineEmulatorBase, ScansAgainAfterAWholeScan) {
    SetPipralLibrary(nullptr);
    StartEmulator(true, qlnemu::kPipelineCisFamily);
    if (std::getenv("QLN_PIPRAL_LOG_LEVEL")) {
        std::filesystem::create_directories(GetPipelineIniPath().parent_path());
        std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=" << std::getenv("QLN_PIPRAL_LOG_LEVEL") << "\n";
    }
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr);
    const ChartScan k{"again", qlnemu::kPipelineCisFamily, 300, false, 7200, 3600, 4200, 300};
    std::vector<uint8_t> window = WindowOf(k);
    std::vector<uint8_t> chunk(64 * 1024);
    for (int scan = 0; scan < 3; ++scan) {
        SCOPED_TRACE(scan);
        ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0)
            << std::hex << scanGetLastAsc(handle) << "\n" << PipralLogs();
        uint8_t list = 0;
        ASSERT_EQ(scanScan(handle, &list, 1), 0) << std::hex << scanGetLastAsc(handle) << "\n" << LibraryTrace();
        size_t bytes = 0;
        int rc = 0;
        for (int reads = 0; reads < 10000; ++reads) {
            int got = 0;
            rc = scanRead(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
            bytes += static_cast<size_t>(std::max(got, 0));
            if (rc != 0)
                break;
        }
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
        EXPECT_EQ(bytes, 900u * 75u);
        ASSERT_EQ(scanObjectPosition(handle, 1, 0), 0);
    }
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, PipelineChartScan,
    ::testing::Values(
        // Across the joint of cameras 0 and 1 (6 to 9 inch), over the patches and the fine lines.
        ChartScan{"CisGrey300", qlnemu::kPipelineCisFamily, 300, false, 7200, 3600, 4200, 1200},
        ChartScan{"CisColour300", qlnemu::kPipelineCisFamily, 300, true, 7200, 3600, 4200, 1200},
        ChartScan{"CisGrey150", qlnemu::kPipelineCisFamily, 150, false, 7200, 3600, 4200, 1200},
        ChartScan{"CisGrey600", qlnemu::kPipelineCisFamily, 600, false, 8400, 1200, 4500, 600},
        ChartScan{"CisColour600", qlnemu::kPipelineCisFamily, 600, true, 8400, 1200, 4500, 600},
        ChartScan{"CisGrey1200", qlnemu::kPipelineCisFamily, 1200, false, 8400, 1200, 4650, 300},
        // The CCD model: cameras 0 and 1 meet at 8.43 inch; colour line delays.
        ChartScan{"CcdGrey300", qlnemu::kPipelineCcdFamily, 300, false, 9600, 2400, 4200, 1200},
        ChartScan{"CcdColour300", qlnemu::kPipelineCcdFamily, 300, true, 9600, 2400, 4200, 1200},
        ChartScan{"CcdColour600", qlnemu::kPipelineCcdFamily, 600, true, 9600, 1200, 4500, 600},
        ChartScan{"CcdGrey1200", qlnemu::kPipelineCcdFamily, 1200, false, 9600, 1200, 4650, 300},
        ChartScan{"CcdColour1200", qlnemu::kPipelineCcdFamily, 1200, true, 9600, 1200, 4650, 300},
        // The old test's window: 4 inch from the left edge, half an inch of the ramp.
        ChartScan{"CisGrey300Edge", qlnemu::kPipelineCisFamily, 300, false, 0, 4800, 0, 600}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Models, PipelineEmulatorOpen,
                         ::testing::Values(ModelCase{"Cis", qlnemu::kPipelineCisFamily,
                                                     &typeid(pipral::CConfMgr_Tormid44), 6, 2},
                                           ModelCase{"Ccd", qlnemu::kPipelineCcdFamily,
                                                     &typeid(pipral::CConfMgr_Merrow36), 5, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same emulator without the pipeline flag is a scanner that processes its
// image itself: no pipeline is built.
TEST_F(PipelineEmulatorOpen, APlainScannerGetsNoPipeline) {
    StartEmulator(false, qlnemu::kPipelineCisFamily);
    int handle = 0;
    EXPECT_EQ(Open(handle), nullptr);
    EXPECT_EQ(m_lib.created, 0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
}

}  // namespace
}  // namespace qln::lowlevel::apitest
