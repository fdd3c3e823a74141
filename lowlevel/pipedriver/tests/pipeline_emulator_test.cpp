// The library opens the emulator's pipeline scanners (CIS and CCD model) on
// loopback through its ordinary entries: the scanner object of the library,
// the network transport, the pipeline driver's recognition and description,
// against a stand-in pipeline library that keeps the real scanner data model,
// and against the real pipeline library that the driver loads itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "pipeline/base/ini.h"
#include "fixed_pipral.h"
#include "QlnLowLevel.h"
#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "data/im_par.h"
#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"
#include "pipeline/pipral.h"
#include "qln_test_root.h"
#include "scan_test_support.h"
#include "settings_internal.h"
#include "specialflash/sf_area.h"
#include "specialflash/sf_format.h"
#if QLN_API_WITH_ETHERNET
#include "ethernet/network_helpers.h"
#endif

namespace qln::lowlevel::apitest {
namespace {

// A pipeline that takes every set-up step and keeps the real scanner data
// model and line mask for the driver to describe the scanner in.
class DataModelPipral final : public FixedPipral {
public:
    DataModelPipral() { col.AddScannerData(nullptr, nullptr); }
    void Log(bool, const char* text) override { Line(text); }
    void Log(bool, const char* text, int value) override { Line(text + std::to_string(value)); }
    void Log(bool, const char* text, const char* value) override { Line(std::string(text) + value); }
    void Log(bool, const char* text, bool value) override { Line(text + std::to_string(value)); }
    void Line(const std::string& text) {
        if (allLines)
            allLines->push_back(text);
    }
    bool HasLogging() override { return logging != nullptr && *logging; }
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void* GetLineMaskRef() override { return &mask; }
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
    const bool* logging = nullptr;
};

class DataModelLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override {}
    CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*, bool) override {
        ++created;
        auto* p = new DataModelPipral;
        p->allLines = &lines;
        p->logging = &logging;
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
    bool logging = false;            // the pipelines' log is active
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
        // at open (the emulated pipeline scanner comes uncalibrated).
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

    void StartEmulator(bool pipeline, uint8_t family, const std::string& specialFlashFile = {}) {
        qlnemu::EmulatorSettings s;
        s.scanners[0].specialFlashFile = specialFlashFile;
        s.discovery = false;
        s.scanners[0].hostName = "QLNEMU-PIPE";
        s.scanners[0].serial = "PIP000000001";
        s.scanners[0].pipelineScanner = pipeline;
        s.scanners[0].familyCode = family;
        s.scanners[0].analogOffsetAdjust = m_analogOffsetAdjust;
        s.scanners[0].exposuresPerLine = m_exposuresPerLine;
        s.scanners[0].blackLevelStatus = m_blackLevelStatus;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(s);
        ASSERT_EQ(m_emulator->Start(), 0);
        const std::filesystem::path settings = GetSettingsIniPath();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings, std::ios::trunc)
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-PIPE\nPort="
            << m_emulator->CommandPort(0) << "\nSerial=PIP000000001\n";
    }

    // Opens the library (in the test-suite mode when asked) and the emulated
    // scanner; its record.
    api::ScannerPipelineRecord* Open(int& handle, bool testSuite = false) {
        EXPECT_EQ(testSuite ? scanOpenLib2(api::kTestSuiteCallerText) : scanOpenLib(), 0);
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
    uint8_t m_analogOffsetAdjust = 0;  // page 0xC6 byte 88 of the next emulator
    uint32_t m_exposuresPerLine = 1;   // what the next emulator reports (READ 0x80/0xF0)
    bool m_blackLevelStatus = false;   // page 0xC6 byte 90 bit 0 of the next emulator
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
    const auto& manager = *rec->pConfMgr;
    EXPECT_EQ(typeid(manager), *k.manager);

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
    const auto& manager = *rec->pConfMgr;
    EXPECT_EQ(typeid(manager), *k.manager);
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
        std::ofstream(m_root.sub("pipral.log")) << PipralLogs();
        std::ofstream(m_root.sub("out.raw"), std::ios::binary).write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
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

// The reads the pipeline answers, through the library's entries, after a
// grey scan of the CIS model with the real pipeline library: a too short
// buffer is refused without anything forwarded, the answers come from the
// pipeline and the model, the status record from the scanner.
TEST_F(PipelineEmulatorOpen, ReadsAreServedByTheRealPipeline) {
    SetPipralLibrary(nullptr);
    StartEmulator(true, qlnemu::kPipelineCisFamily);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr);
    const int n = static_cast<int>(rec - api::g_ScannerInfo);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    const int cameras = col->GetScannerData(0)->GetNrCam();
    const int width = std::max(col->GetScannerData(0)->GetMinScanWidth(), 4 * 1200);
    std::vector<uint8_t> window = scantest::MakeWindow(300, static_cast<uint32_t>(width), 1200 / 8, false, 8);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0) << std::hex << scanGetLastAsc(handle);
    std::vector<uint8_t> chunk(64 * 1024);
    int rc = 0;
    for (int reads = 0; reads < 100000 && rc == 0; ++reads) {
        int got = 0;
        rc = scanRead(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
    }
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
    const size_t commands = m_emulator->CommandLog().size();

    // Stitch limits: 4 bytes are too few.
    uint8_t limits[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    int got = -1;
    EXPECT_EQ(scanRead(handle, limits, 4, 0xFF, 1, &got), -115);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(limits[0], 0xAA) << "nothing written";
    ASSERT_EQ(scanRead(handle, limits, 8, 0xFF, 1, &got), 0);
    EXPECT_EQ(got, 8);
    int limit = rec->pConfMgr->GetStitchArea(col->GetScannerData(0)->GetAppliedMode());
    if (limit < 0)
        limit = 127;
    const int32_t low = static_cast<int32_t>((limits[0] << 24) | (limits[1] << 16) | (limits[2] << 8) | limits[3]);
    const int32_t high = static_cast<int32_t>((limits[4] << 24) | (limits[5] << 16) | (limits[6] << 8) | limits[7]);
    EXPECT_EQ(low, -limit);
    EXPECT_EQ(high, limit);

    // Pixels per camera of the pipeline's output, then zeros.
    std::vector<uint8_t> pixels(2 * (cameras + 2), 0xAA);
    ASSERT_EQ(scanRead(handle, pixels.data(), static_cast<int>(pixels.size()), 0xFF, 2, &got), 0);
    EXPECT_EQ(got, static_cast<int>(pixels.size()));
    int sum = 0;
    for (int c = 0; c < cameras; ++c)
        sum += (pixels[2 * c] << 8) | pixels[2 * c + 1];
    pipral::CImPar out;
    ASSERT_EQ(rec->pSWScanner->GetOutputParameters(out), 0);
    EXPECT_GT(sum, 0);
    EXPECT_EQ(pixels[2 * cameras], 0);
    EXPECT_EQ(pixels[2 * cameras + 3], 0);

    // Calculation switches and the camera layout from the pipeline.
    uint8_t switches[2] = {0xFF, 0xFF};
    EXPECT_EQ(scanReadBuffer(handle, switches, 1, 0xE1, 0, 2), 0);
    uint8_t layout[8] = {};
    EXPECT_EQ(scanReadBuffer(handle, layout, 1, 0x9C, 0, 7), -115);
    EXPECT_EQ(scanReadBuffer(handle, layout, 1, 0x9C, 0, 8), 0);
    int ds = 0, real = 0, de = 0, total = 0;
    col->GetScannerData(0)->GetCameraLayout(0, &ds, &real, &de, &total);
    EXPECT_EQ((layout[2] << 8) | layout[3], de);
    EXPECT_EQ((layout[6] << 8) | layout[7], real);
    // None of these reached the scanner.
    EXPECT_EQ(m_emulator->CommandLog().size(), commands);

    // The status record is the scanner's: the lamp position comes from it.
    uint8_t position = 255;
    EXPECT_EQ(pipedriver::ReadLampPositions(n, position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_GT(m_emulator->CommandLog().size(), commands);

    // The light-cycle mode data go to the scanner's buffer 0x30 and come
    // back from it into every data set.
    {
        api::CApiLockAccess lock(api::ApiLock());
        std::vector<uint8_t> block(pipedriver::kLightCycleBlockSize, 0);
        block[1] = 40;  // size field: 40 bytes counted from byte 0
        for (int i = 2; i < 40; ++i)
            block[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3);
        ASSERT_EQ(static_cast<int>(col->GetScannerData(0)->SetLightCycleModeData(block.data(), 0, 0)), 0);
        rec->iNrCycles = 1;
        rec->iCycleSkipMask = 0;
        ASSERT_EQ(pipedriver::SendLightCycleModeDataToScanner(n), 0);
        EXPECT_TRUE(Logged(0x3B, 0x30)) << "WRITE BUFFER 0x30";
        std::vector<uint8_t> empty(pipedriver::kLightCycleBlockSize, 0);
        ASSERT_EQ(static_cast<int>(col->GetScannerData(0)->SetLightCycleModeData(empty.data(), 0, 0)), 0);
        pipedriver::ReadLightCycleModeDataFromScanner(n);
        EXPECT_TRUE(Logged(0x3C, 0x30)) << "READ BUFFER 0x30";
        std::vector<uint8_t> back(pipedriver::kLightCycleBlockSize, 0);
        ASSERT_EQ(static_cast<int>(col->GetScannerData(0)->GetLightCycleModeData(back.data())), 0);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 40),
                  std::vector<uint8_t>(block.begin(), block.begin() + 40));
    }

    // The scan has ended: the wait the scan entries run before a command
    // finds the real pipeline idle and lets the command go on.
    api::IPipelineScanRoutes* routes = api::PipelineScanRoutes();
    ASSERT_NE(routes, nullptr);
    EXPECT_EQ(routes->WaitForPipelineStopped(n, nullptr), 0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Scans one after the other on one opening: each gives the whole page. The
// scanner reports the sheet at its end after a scan; loading the next one
// makes it ready again.
// A simulated scanner's page 0xC4 is too short to name the maximum number of
// exposures per line: the scanner takes one, and the real pipeline takes a
// window for it (with a maximum of 0 it refused every window).
TEST_F(PipelineEmulatorBase, SimulatedScannerTakesAWindowInTheRealPipeline) {
    SetPipralLibrary(nullptr);
    ASSERT_EQ(simulateOpenLib(), 0);
    for (int type : {3, 4}) {
        SCOPED_TRACE(type);
        int h = -1;
        ASSERT_EQ(simulateOpenScanner(&h, type), 0);
        for (bool colour : {false, true}) {
            std::vector<uint8_t> window = scantest::MakeWindow(300, 8 * 1200, 1200, colour, colour ? 24 : 8);
            EXPECT_EQ(scanSetWindow(h, window.data(), static_cast<int>(window.size())), 0)
                << std::hex << scanGetLastAsc(h) << "\n" << PipralLogs();
        }
        EXPECT_EQ(simulateCloseScanner(h), 0);
    }
    EXPECT_EQ(simulateCloseLib(), 0);
}

// A simulated scanner's image data ends after the lines of the window the
// pipeline sent it, as a scanner's does; the client gets the whole window
// and the end of data.
TEST_F(PipelineEmulatorBase, SimulatedScanThroughTheRealPipelineEndsAfterTheWindow) {
    SetPipralLibrary(nullptr);
    if (std::getenv("QLN_PIPRAL_LOG_LEVEL")) {
        std::filesystem::create_directories(GetPipelineIniPath().parent_path());
        std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=" << std::getenv("QLN_PIPRAL_LOG_LEVEL") << "\n";
    }
    ASSERT_EQ(simulateOpenLib(), 0);
    // Grey only: the simulated models take no gray-support setting, so the
    // pipeline takes them for grey-tone scanners.
    std::vector<uint8_t> window = scantest::MakeWindow(600, 8 * 1200, 600, false, 8);  // 4800 pixels, 300 lines
    for (int type : {3, 4}) {
        SCOPED_TRACE(type);
        int h = -1;
        ASSERT_EQ(simulateOpenScanner(&h, type), 0);
        ASSERT_EQ(scanSetWindow(h, window.data(), static_cast<int>(window.size())), 0)
            << std::hex << scanGetLastAsc(h) << "\n" << PipralLogs();
        for (int scan = 0; scan < 2; ++scan) {
            SCOPED_TRACE(scan);
            uint8_t list = 0;
            ASSERT_EQ(scanScan(h, &list, 1), 0) << std::hex << scanGetLastAsc(h) << "\n" << PipralLogs();
            std::vector<uint8_t> chunk(64 * 1024);
            size_t bytes = 0;
            int rc = 0;
            for (int reads = 0; reads < 10000; ++reads) {
                int got = 0;
                rc = scanRead(h, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
                bytes += static_cast<size_t>(std::max(got, 0));
                if (rc != 0)
                    break;
            }
            EXPECT_EQ(rc, 2);
            EXPECT_EQ(scanGetLastAsc(h), 0x3B09);
            EXPECT_EQ(bytes, 4800u * 300u);
        }
        EXPECT_EQ(simulateCloseScanner(h), 0);
    }
    EXPECT_EQ(simulateCloseLib(), 0);
}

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

int ReadImage(int handle, std::vector<uint8_t>& all);
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
std::string Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Scans of the CIS model at 600, then 300, then 600 dpi on one opening, and
// on to its other camera mode (1200) and back: each page is the page a fresh
// opening scans at that resolution. Each camera mode has a colour matrix of
// its own, written by the client (WRITE BUFFER 4) after the opening, and the
// windows ask for sRGB at saturation 50, so the colour space conversion runs
// in every scan: a stage that kept what it read for the mode a scan ran in
// before shows in the page (the window covers the chart's red and green
// patches, where the two matrices give different colours). The client keeps the unit reserved from the
// opening on, as a client scanning a batch does: a window then reads no
// special flash, whose notification would otherwise set every stage up again
// before each scan and hide a mode change the stages never heard of.
TEST_F(PipelineEmulatorBase, ModeChangesOnOneOpeningScanAsAFreshOpening) {
    SetPipralLibrary(nullptr);
    StartEmulator(true, qlnemu::kPipelineCisFamily);
    if (std::getenv("QLN_PIPRAL_LOG_LEVEL")) {
        std::filesystem::create_directories(GetPipelineIniPath().parent_path());
        std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=" << std::getenv("QLN_PIPRAL_LOG_LEVEL") << "\n";
    }
    const ChartScan at600{"Cis600", qlnemu::kPipelineCisFamily, 600, true, 9600, 2400, 4500, 300};
    const ChartScan at300{"Cis300", qlnemu::kPipelineCisFamily, 300, true, 9600, 2400, 4500, 300};
    const ChartScan at1200{"Cis1200", qlnemu::kPipelineCisFamily, 1200, true, 9600, 2400, 4500, 300};
    // The window with colour space 1 (sRGB) and saturation 50.
    auto windowOf = [](const ChartScan& k) {
        std::vector<uint8_t> w = WindowOf(k);
        w.resize(8 + 72, 0);
        w[7] = 72;
        w[8 + 68] = 1;
        w[8 + 69] = 50;
        return w;
    };
    auto setWindow = [&](int handle, const ChartScan& k) {
        std::vector<uint8_t> window = windowOf(k);
        EXPECT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0)
            << std::hex << scanGetLastAsc(handle);
    };
    // Both colour spaces' matrices of the mode the window chose (nine
    // big-endian coefficients each, 256 = 1.0).
    auto writeMatrix = [&](int handle, const ChartScan& k, const std::array<int16_t, 9>& m) {
        setWindow(handle, k);
        std::vector<uint8_t> data;
        for (int space = 0; space < 2; ++space)
            for (int16_t v : m) {
                data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
                data.push_back(static_cast<uint8_t>(v));
            }
        EXPECT_EQ(scanWriteBuffer(handle, data.data(), 1, 4, 0, static_cast<int>(data.size())), 0);
    };
    auto calibrate = [&](int handle) {
        writeMatrix(handle, at1200, {270, -10, -4, -8, 266, -2, 0, -20, 276});
        writeMatrix(handle, at600, {240, 10, 6, 4, 250, 2, 0, 12, 244});
    };
    auto scanPage = [&](int handle, const ChartScan& k) {
        std::vector<uint8_t> page;
        setWindow(handle, k);
        uint8_t list = 0;
        EXPECT_EQ(scanScan(handle, &list, 1), 0) << std::hex << scanGetLastAsc(handle);
        EXPECT_EQ(ReadImage(handle, page), 2);
        EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
        EXPECT_EQ(scanObjectPosition(handle, 1, 0), 0);
        EXPECT_EQ(page.size(), 3u * (k.width * static_cast<uint32_t>(k.dpi) / 1200) *
                                   (k.length * static_cast<uint32_t>(k.dpi) / 1200));
        return page;
    };
    auto reopen = [&](int& handle) {
        api::ResetLibraryForTests();
        g_bApplicationInControl = true;
        api::ScannerPipelineRecord* rec = Open(handle);
        if (rec) {
            EXPECT_EQ(scanReserveUnit(handle), 0);
            calibrate(handle);
        }
        return rec;
    };
    auto close = [&](int handle) {
        EXPECT_EQ(scanReleaseUnit(handle), 0);
        EXPECT_EQ(scanCloseScanner(handle), 0);
        EXPECT_EQ(scanCloseLib(), 0);
    };
    std::map<int, std::vector<uint8_t>> fresh;  // by resolution
    for (const ChartScan* k : {&at600, &at300, &at1200}) {
        int handle = 0;
        ASSERT_NE(reopen(handle), nullptr);
        fresh[k->dpi] = scanPage(handle, *k);
        ASSERT_FALSE(fresh[k->dpi].empty());
        close(handle);
    }
    int handle = 0;
    ASSERT_NE(reopen(handle), nullptr);
    for (const ChartScan* k : {&at600, &at300, &at600, &at1200, &at600}) {
        SCOPED_TRACE(k->name);
        const std::vector<uint8_t> page = scanPage(handle, *k);
        EXPECT_LE(LargestDifference(page, fresh[k->dpi]), 1) << Differences(page, fresh[k->dpi]);
    }
    close(handle);
}

// The emulator's model of family 39 (six cameras, no light-cycle modes)
// lists live stitching among its stages. A colour scan that asks for live
// stitching (SEND 0xFA/0x03 with 1) runs the stage in the one pipe, which
// measures (laser cycle 0), through the library's entries and the real
// pipeline library: the stage is set up and flushed instead of refused, and
// the page is the page of the same window scanned without live stitching,
// line for line (the emulator projects no laser lines, so no seam is
// measured and the stage passes every line on, only delayed).
TEST_F(PipelineEmulatorBase, LiveStitchingRunsOnAScannerWithoutLightCycles) {
    constexpr uint8_t kFamily = 39;
    const auto model = qlnemu::CPipelineModel::ForFamily(kFamily);
    ASSERT_TRUE(model);
    ASSERT_GT(model->Cameras(), 1);
    bool add[pipral::kNrCalcs] = {};
    pipral::CreateConfMgrForFamily(kFamily)->GetApplicableCalculations(add);
    ASSERT_TRUE(add[pipral::eLS]);
    SetPipralLibrary(nullptr);
    StartEmulator(true, kFamily);
    std::filesystem::create_directories(GetPipelineIniPath().parent_path());
    std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=3\n";
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr) << Diagnosis();
    EXPECT_FALSE(rec->bLightCycleSupport);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    ASSERT_EQ(col->GetNrScannerData(), 1) << "one pipe";
    // Across the seam of the first two cameras.
    const ChartScan k{"Zendra600", kFamily, 600, true, 7200, 2400, 4500, 300};
    std::vector<uint8_t> window = WindowOf(k);
    const size_t lineBytes = 3u * (k.width * static_cast<uint32_t>(k.dpi) / 1200);
    const size_t bytes = lineBytes * (k.length * static_cast<uint32_t>(k.dpi) / 1200);
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    auto scanPage = [&](bool liveStitch) {
        std::vector<uint8_t> page;
        EXPECT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0)
            << std::hex << scanGetLastAsc(handle) << "\n" << PipralLogs();
        if (liveStitch) {
            uint8_t on = 1;
            EXPECT_EQ(scanSend(handle, &on, 1, 0xFA, 0x03), 0);
        }
        uint8_t list = 0;
        EXPECT_EQ(scanScan(handle, &list, 1), 0) << std::hex << scanGetLastAsc(handle) << "\n" << PipralLogs();
        EXPECT_EQ(ReadImage(handle, page), 2);
        EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
        EXPECT_EQ(scanObjectPosition(handle, 1, 0), 0);
        // Whole lines, at least the window's (the height the model adds
        // for live stitching comes on top).
        EXPECT_EQ(page.size() % lineBytes, 0u);
        EXPECT_GE(page.size(), bytes);
        return page;
    };
    const std::vector<uint8_t> plain = scanPage(false);
    EXPECT_EQ(count(PipralLogs(), "LiveStitching Setup:"), 0u) << "without the request the scan bypasses the stage";
    const std::vector<uint8_t> stitched = scanPage(true);
    const std::string log = PipralLogs();
    EXPECT_EQ(count(log, "LiveStitching Setup:"), 1u);
    EXPECT_EQ(count(log, " id=0 iLaser=0 "), 1u) << "the one pipe measures";
    EXPECT_EQ(count(log, "scan refused"), 0u);
    EXPECT_EQ(count(log, "CLiveStitchCalcFilter flushing end, m_id: 0"), 1u);
    // Every line, in its place (behind the stage the colour matching used to
    // drop the line the stage hands in the last buffer); the stage's warp of
    // the pixels at the seam may round a level by one.
    EXPECT_EQ(stitched.size(), plain.size());
    EXPECT_LE(LargestDifference(stitched, plain), 1) << Differences(stitched, plain);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// A colour window on a scanner that asks for the analogue offset adjustment
// (page 0xC6 byte 88 = 2, BlackAdjust.ini lets it run): before the window the
// library measures black through the real pipeline, moves every camera's
// offsets until black is within the band, puts back what it changed, logs
// the run, and the window then scans as usual.
// An error sense code fetched by the client brings the firmware's trace into
// the pipeline log while the pipeline logs; nothing of it otherwise.
TEST_F(PipelineEmulatorBase, AnErrorSenseCodeTracesTheFirmwareIntoThePipelineLog) {
    StartEmulator(true, 18);
    int handle = -1;
    ASSERT_NE(Open(handle), nullptr) << Diagnosis();
    auto traced = [&] {
        return std::count(m_lib.lines.begin(), m_lib.lines.end(), std::string("ReadHyperTerminalAndLog:"));
    };
    std::vector<uint8_t> tooLong(300, 0);
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging);
        m_lib.logging = logging;
        m_lib.lines.clear();
        ASSERT_EQ(scanSetWindow(handle, tooLong.data(), static_cast<int>(tooLong.size())), 2);
        const size_t commands = m_emulator->CommandLog().size();
        EXPECT_EQ(scanGetLastAsc(handle), 0x2602);
        if (!logging) {
            EXPECT_EQ(traced(), 0) << Diagnosis();
            EXPECT_EQ(m_emulator->CommandLog().size(), commands);
            continue;
        }
        EXPECT_EQ(traced(), 1) << Diagnosis();
        const auto has = [&](const std::string& line) {
            return std::find(m_lib.lines.begin(), m_lib.lines.end(), line) != m_lib.lines.end();
        };
        EXPECT_TRUE(has("   error_txt:error in scanGetLastAsc")) << Diagnosis();
        EXPECT_TRUE(has("   error    :9730")) << Diagnosis();
        // The firmware was asked for its trace (READ 0xF0/0x10 or READ BUFFER 0xF0) and
        // its answer, or its failure, is in the log.
        bool asked = false;
        const auto log = m_emulator->CommandLog();
        for (size_t i = commands; i < log.size(); ++i) {
            const auto& e = log[i];
            if (e.kind == qlnemu::LogKind::Command &&
                ((e.opcode() == 0x28 && e.cdb[2] == 0xF0) || (e.opcode() == 0x3C && e.cdb[2] == 0xF0)))
                asked = true;
        }
        EXPECT_TRUE(asked) << Diagnosis();
        const bool answered = std::any_of(m_lib.lines.begin(), m_lib.lines.end(), [](const std::string& l) {
            return l.find("FW trace - start") != std::string::npos ||
                   l.find("FW trace - failed or no bytes read") != std::string::npos;
        });
        EXPECT_TRUE(answered) << Diagnosis();
    }
}

TEST_F(PipelineEmulatorBase, AColourWindowAdjustsTheAnalogueOffsetsFirst) {
    SetPipralLibrary(nullptr);
    m_analogOffsetAdjust = 2;
    StartEmulator(true, qlnemu::kPipelineCisFamily);
    const std::filesystem::path folder = GetFixedPipralFolder();
    std::filesystem::create_directories(folder);
    auto settings = [&](int skip) {
        std::ofstream(folder / "BlackAdjust.ini")
            << "[SETTINGS]\nSKIP_ADJUST=" << skip << "\nLOG_ANALOG_OFFSET_ADJUST=1\nSUM_LINES=4\nLIMIT=3\n";
    };
    settings(1);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->bAnalogAdjust, 2);
    const int cameras = static_cast<int>(rec->iCameraCount);
    ASSERT_GT(cameras, 0);

    auto offsets = [&] {
        std::vector<uint8_t> ago(32 * static_cast<size_t>(cameras), 0);
        EXPECT_EQ(scanReadBuffer(handle, ago.data(), 1, 0x38, 0, static_cast<int>(ago.size())), 0);
        std::vector<int> out;
        for (size_t c = 0; c < static_cast<size_t>(cameras); ++c)
            for (size_t k = 0; k < 3; ++k)
                out.push_back((ago[24 * c + 8 * k] << 8) | ago[24 * c + 8 * k + 1]);
        return out;
    };
    auto stitched = [&] {
        uint8_t v[4] = {0, 0, 0, 8};
        int got = 0;
        EXPECT_EQ(scanRead(handle, v, 4, 0xFF, 0, &got), 0);
        return std::vector<uint8_t>(v, v + 4);
    };
    // The calculation switches as the pipeline keeps them: a switch of a
    // calculation the model cannot add reads back off once written.
    auto switches = [&] {
        std::vector<uint8_t> v(2, 0xAA);
        EXPECT_EQ(scanReadBuffer(handle, v.data(), 1, 0xE1, 0, 2), 0);
        EXPECT_EQ(scanWriteBuffer(handle, v.data(), 1, 0xE1, 0, 2), 0);
        EXPECT_EQ(scanReadBuffer(handle, v.data(), 1, 0xE1, 0, 2), 0);
        return v;
    };
    auto csvLog = [&] {
        std::ifstream in(folder / "AnalogOffsetAdjust.csv", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // With SKIP_ADJUST at its default the window is only set.
    const ChartScan k{"adjusted", qlnemu::kPipelineCisFamily, 600, true, 7200, 3600, 4200, 300};
    std::vector<uint8_t> window = WindowOf(k);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    for (const int offset : offsets())
        ASSERT_EQ(offset, qlnemu::kAgoDefaultOffset);
    EXPECT_FALSE(std::filesystem::exists(folder / "AnalogOffsetAdjust.csv"));
    // The scanner's calibration names every camera's black reference (its
    // leading black real pixels); the emulator keeps no stored calibration,
    // so it is written as the calibration does (for the camera mode in use).
    const auto model = qlnemu::CPipelineModel::ForFamily(qlnemu::kPipelineCisFamily);
    ASSERT_TRUE(model && model->Mode(600));
    std::vector<uint8_t> blackAreas(2 + 4 * static_cast<size_t>(cameras), 0);
    blackAreas[1] = 6;
    for (int c = 0; c < cameras; ++c) {
        const qlnemu::CameraGeometry& cam = model->Mode(600)->cameras[static_cast<size_t>(c)];
        int n = 0;
        while (n < cam.realPixels && cam.patch[static_cast<size_t>(n)] == qlnemu::PatchKind::Black)
            ++n;
        ASSERT_GT(n, 0) << "camera " << c;
        const auto first = std::find(cam.stream[1].begin(), cam.stream[1].end(), 0);
        const auto start = static_cast<int>(first - cam.stream[1].begin());
        blackAreas[2 + 4 * static_cast<size_t>(c)] = static_cast<uint8_t>(start >> 8);
        blackAreas[2 + 4 * static_cast<size_t>(c) + 1] = static_cast<uint8_t>(start);
        blackAreas[2 + 4 * static_cast<size_t>(c) + 2] = static_cast<uint8_t>(n >> 8);
        blackAreas[2 + 4 * static_cast<size_t>(c) + 3] = static_cast<uint8_t>(n);
    }
    ASSERT_EQ(scanWriteBuffer(handle, blackAreas.data(), 1, 0xEB, 0, static_cast<int>(blackAreas.size())), 0);

    const std::vector<uint8_t> switchesBefore = switches();
    const std::vector<uint8_t> stitchedBefore = stitched();

    // The scanner delivers its lines at its own pace, as a moving sensor
    // does: new offsets then show within a few of the pipeline's buffers.
    // The pace is slow enough for a busy machine's pipeline to keep up (at
    // 5 ms a read the reader ran ahead once under a full parallel test run).
    qlnemu::Faults pace;
    pace.replyDelayMs = 20;
    pace.delayOpcode = 0x28;
    pace.rawLinesPerRead = 4;
    m_emulator->SetFaults(0, pace);
    settings(0);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0) << csvLog();
    m_emulator->SetFaults(0, qlnemu::Faults{});

    // Every camera and colour left its default offset, and the run's last
    // evaluation, on the pipeline's lines, found black within 10 +- LIMIT
    // everywhere and moved nothing.
    // The scanner's own black of every camera and colour, at the offsets the
    // run left, lies in the band (the second camera row too, which a normal
    // scan delays by an inch against the first).
    const std::vector<int> adjusted = offsets();
    for (size_t v = 0; v < adjusted.size(); ++v) {
        EXPECT_GT(adjusted[v], qlnemu::kAgoDefaultOffset) << "value " << v;
        const int black = qlnemu::CAnalogFrontEnd::LevelOf(adjusted[v], static_cast<int>(v / 3), static_cast<int>(v % 3));
        EXPECT_GE(black, 7) << "camera " << v / 3 << " colour " << v % 3;
        EXPECT_LE(black, 13) << "camera " << v / 3 << " colour " << v % 3;
    }
    const std::string csv = csvLog();
    const size_t end = csv.find("\nend,");
    ASSERT_NE(end, std::string::npos) << csv;
    const size_t last = csv.rfind('\n', end - 1);
    ASSERT_NE(last, std::string::npos) << csv;
    std::vector<std::string> fields;
    std::stringstream row(csv.substr(last + 1, end - last - 1));
    for (std::string f; std::getline(row, f, ',');)
        fields.push_back(f);
    ASSERT_EQ(fields.size(), 7u + 9u * static_cast<size_t>(cameras)) << csv.substr(last);
    for (size_t v = 0; v < 3u * static_cast<size_t>(cameras); ++v) {
        const double mean = std::stod(fields[7 + 3 * v]);
        EXPECT_GE(mean, 7.0) << "value " << v;
        EXPECT_LE(mean, 13.0) << "value " << v;
        EXPECT_EQ(fields[7 + 3 * v + 2], "*") << "value " << v;
    }
    // The calculation switches and the stitching request are back.
    EXPECT_EQ(switches(), switchesBefore);
    EXPECT_EQ(stitched(), stitchedBefore);

    // The run's CSV log ends with success; its picture opens as a TIFF file.
    EXPECT_EQ(csv.rfind("date,time,dpi,temperature,nBoots,elapsed,line,0Rval,0Roff,0Rok,", 0), 0u) << csv;
    EXPECT_NE(csv.find(",600:600,31,42,,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nend,OK,iterations,"), std::string::npos) << csv;
    const std::filesystem::path tif = folder / "AnalogOffsetAdjust.tif";
    ASSERT_TRUE(std::filesystem::exists(tif));
    if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
        const std::string command = "tiffinfo '" + tif.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The window the client asked for scans its whole page.
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0) << std::hex << scanGetLastAsc(handle);
    std::vector<uint8_t> page;
    EXPECT_EQ(ReadImage(handle, page), 2);
    EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
    EXPECT_EQ(page.size(), 3u * (3600u / 2u) * (300u / 2u));
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// ---- raw data of a real scan: recorded, replayed, handed to the client and
// converted back, each through the library's entries ----

// Two live scans of the chart through the real pipeline differ by one grey
// level here and there (the stages' dither is random unless seeded);
// the same image means the same size and no sample further off than that.
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// Where two images differ: the count of bytes, the first and the largest difference.
std::string Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t count = 0, first = a.size();
    int largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] == b[i])
            continue;
        ++count;
        first = std::min(first, i);
        largest = std::max(largest, std::abs(a[i] - b[i]));
    }
    return std::to_string(count) + " bytes differ, first at " + std::to_string(first) + ", largest " +
           std::to_string(largest);
}

// Reads finished lines until a result other than 0; that result.
int ReadImage(int handle, std::vector<uint8_t>& all) {
    std::vector<uint8_t> chunk(64 * 1024);
    for (int reads = 0; reads < 100000; ++reads) {
        int got = 0;
        const int rc = scanRead(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
        all.insert(all.end(), chunk.begin(), chunk.begin() + std::max(got, 0));
        if (rc != 0)
            return rc;
    }
    return -1;
}

// The client's side of raw and convert mode: raw buffers kept in order.
constexpr int kRawBufferSize = 4 << 20;
std::vector<std::vector<uint8_t>> g_raw;
std::vector<int> g_rawFilled;
size_t g_nextConvert = 0;
int g_released = 0;
std::atomic<int> g_rawEnded{1};
std::atomic<int> g_rawEndedCalls{0};
std::atomic<int> g_rawLines{-1};
std::atomic<int> g_convertEnded{1};
std::atomic<int> g_recorded{1};

void GetEmptyRaw(void** buffer, int* size) {
    g_raw.emplace_back(static_cast<size_t>(kRawBufferSize), 0);
    *buffer = g_raw.back().data();
    *size = kRawBufferSize;
}
void RawFilled(void*, int bytes) { g_rawFilled.push_back(bytes); }
void RawEnded(int lines, int result, int) {
    ++g_rawEndedCalls;
    g_rawLines = lines;
    g_rawEnded = result;
}
void GetFilledRaw(void** buffer, int* bytes) {
    *buffer = nullptr;
    *bytes = 0;
    // Empty buffers of the raw scan are left out; its end is the 0-byte buffer.
    while (g_nextConvert < g_rawFilled.size() && g_rawFilled[g_nextConvert] == 0)
        ++g_nextConvert;
    static uint8_t end = 0;
    if (g_nextConvert >= g_rawFilled.size()) {
        *buffer = &end;
        return;
    }
    *buffer = g_raw[g_nextConvert].data();
    *bytes = g_rawFilled[g_nextConvert];
    ++g_nextConvert;
}
void ReleaseRaw(void*) { ++g_released; }
void ConvertEnded(int, int result, int) { g_convertEnded = result; }
void Recorded(int result) { g_recorded = result; }

class PipelineEmulatorRawData : public PipelineEmulatorOpen {
protected:
    void SetUp() override {
        PipelineEmulatorOpen::SetUp();
        if (IsSkipped())
            return;
        SetPipralLibrary(nullptr);  // the real pipeline library
        StartEmulator(true, qlnemu::kPipelineCisFamily);
        // The pipeline library looks for its ini file once per process, when
        // it is first opened: what a test puts there must be there before.
        if (std::getenv("QLN_PIPRAL_LOG_LEVEL"))
            pipralIni += std::string("[LOGGING]\nLOG_LEVEL=") + std::getenv("QLN_PIPRAL_LOG_LEVEL") + "\n";
        if (!pipralIni.empty()) {
            std::filesystem::create_directories(GetPipelineIniPath().parent_path());
            std::ofstream(GetPipelineIniPath()) << pipralIni;
        }
        rec = Open(handle);
        ASSERT_NE(rec, nullptr);
        n = static_cast<int>(rec - api::g_ScannerInfo);
        auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
        ASSERT_NE(col, nullptr);
        const int width = std::max(col->GetScannerData(0)->GetMinScanWidth(), 2 * 1200);
        window = scantest::MakeWindow(300, static_cast<uint32_t>(width), 1200 / 4, false, 8);
        g_raw.clear();
        g_rawFilled.clear();
        g_nextConvert = 0;
        g_released = 0;
        g_rawEnded = 1;
        g_rawEndedCalls = 0;
        g_rawLines = -1;
        g_convertEnded = 1;
        g_recorded = 1;
    }
    void TearDown() override {
        if (rec) {
            EXPECT_EQ(scanCloseScanner(handle), 0);
            EXPECT_EQ(scanCloseLib(), 0);
        }
        g_raw.clear();
        PipelineEmulatorOpen::TearDown();
    }
    // Each scan on a freshly opened library, against the same emulator (it
    // keeps what the first open stored in it, as a scanner does).
    void Reopen() {
        EXPECT_EQ(scanCloseScanner(handle), 0);
        EXPECT_EQ(scanCloseLib(), 0);
        api::ResetLibraryForTests();
        g_bApplicationInControl = true;
        rec = Open(handle);
        ASSERT_NE(rec, nullptr);
        n = static_cast<int>(rec - api::g_ScannerInfo);
    }
    int Start() {
        const int rc = scanSetWindow(handle, window.data(), static_cast<int>(window.size()));
        return rc != 0 ? rc : scanScan(handle, &code, 1);
    }
    // A live scan of the window: its finished lines.
    std::vector<uint8_t> LiveImage() {
        std::vector<uint8_t> image;
        EXPECT_EQ(scanInitCombined(handle), 0);
        EXPECT_EQ(Start(), 0) << std::hex << scanGetLastAsc(handle);
        EXPECT_EQ(ReadImage(handle, image), 2);
        EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
        EXPECT_FALSE(image.empty());
        return image;
    }

    // The pipeline library's ini file for the test (none when empty).
    std::string pipralIni;
    api::ScannerPipelineRecord* rec = nullptr;
    int handle = 0;
    int n = -1;
    uint8_t code = 0;
    std::vector<uint8_t> window;
};

// The same with the stages' dither seeded: every scan of a page is the same
// to the byte.
class PipelineEmulatorSeeded : public PipelineEmulatorRawData {
protected:
    PipelineEmulatorSeeded() { pipralIni = "[EXTRAS]\nDITHER_SEED=4711\n"; }
};

// A scan recorded with scanToRawFile replays with scanFromRawFile into the
// same finished image as the live scan.
TEST_F(PipelineEmulatorRawData, ARecordedScanReplaysIntoTheSameImage) {
    const std::vector<uint8_t> live = LiveImage();
    const std::string path = m_root.sub("recorded.raw");
    Reopen();
    ASSERT_EQ(scanInitRaw(handle, GetEmptyRaw, RawFilled, RawEnded), 0);
    ASSERT_EQ(scanToRawFile(handle, Recorded, path.c_str()), 0);
    ASSERT_EQ(Start(), 0);
    pipedriver::JoinRetriever(n);
    EXPECT_EQ(g_recorded.load(), 2) << "the recording ended with the scanner's end of data";
    EXPECT_TRUE(g_rawFilled.empty());
    const int bytesPerLine = pipedriver::ScanStateOf(n).iExpectedBytesPerLine;
    ASSERT_GT(bytesPerLine, 0);
    EXPECT_EQ((std::filesystem::file_size(path) - 104) % static_cast<uintmax_t>(bytesPerLine), 0u);

    Reopen();
    ASSERT_EQ(scanInitCombined(handle), 0);
    uint8_t header[88] = {};
    ASSERT_EQ(scanFromRawFile(handle, path.c_str(), header), 0);
    const size_t before = m_emulator->CommandLog().size();
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> replayed;
    EXPECT_EQ(ReadImage(handle, replayed), 2);
    EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
    // The replay reads the file only: the scanner is not started.
    const auto log = m_emulator->CommandLog();
    for (size_t i = before; i < log.size(); ++i)
        EXPECT_FALSE(log[i].kind == qlnemu::LogKind::Command && log[i].opcode() == 0x1B)
            << "SCAN sent during a replay: " << qlnemu::FormatLogEntry(log[i]);
    EXPECT_EQ(replayed.size(), live.size());
    EXPECT_LE(LargestDifference(replayed, live), 1) << "the replay gives the live scan's image: "
                                                    << Differences(replayed, live);
}

// A user closes the library after a scan and opens the same scanner again
// (the scanner keeps running and keeps what the first open stored in it):
// the second scan is taken and gives the first scan's image.
TEST_F(PipelineEmulatorRawData, AReopenedScannerScansTheSameImage) {
    const std::vector<uint8_t> first = LiveImage();
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    api::ResetLibraryForTests();
    g_bApplicationInControl = true;
    rec = Open(handle);
    ASSERT_NE(rec, nullptr);
    n = static_cast<int>(rec - api::g_ScannerInfo);
    const std::vector<uint8_t> second = LiveImage();
    EXPECT_EQ(second.size(), first.size());
    EXPECT_LE(LargestDifference(second, first), 1) << Differences(second, first);
}

// Raw mode hands the client the scan's raw buffers; convert mode takes them
// back through the pipeline into the live scan's image.
TEST_F(PipelineEmulatorRawData, RawBuffersConvertIntoTheSameImage) {
    const std::vector<uint8_t> live = LiveImage();
    Reopen();
    ASSERT_EQ(scanInitRaw(handle, GetEmptyRaw, RawFilled, RawEnded), 0);
    ASSERT_EQ(Start(), 0);
    pipedriver::JoinRetriever(n);
    EXPECT_EQ(g_rawEnded.load(), 2);
    const int bytesPerLine = pipedriver::ScanStateOf(n).iExpectedBytesPerLine;
    ASSERT_GT(bytesPerLine, 0);
    long total = 0;
    for (int bytes : g_rawFilled) {
        EXPECT_EQ(bytes % bytesPerLine, 0);
        total += bytes;
    }
    int lost = 0;
    ASSERT_EQ(rec->pSWScanner->GetNrLinesLostInConversion(lost), 0);
    // The client hears of the lines a conversion will give.
    EXPECT_EQ(g_rawLines.load(), std::max(total / bytesPerLine - lost, 0L));
    EXPECT_GT(total, 0);

    Reopen();
    ASSERT_EQ(scanInitConvert(handle, GetFilledRaw, ReleaseRaw, ConvertEnded), 0);
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> converted;
    EXPECT_EQ(ReadImage(handle, converted), 2);
    pipedriver::JoinRetriever(n);
    EXPECT_EQ(g_convertEnded.load(), 2);
    EXPECT_EQ(converted.size(), live.size());
    EXPECT_LE(LargestDifference(converted, live), 1) << "the converted raw data give the live scan's image: "
                                                     << Differences(converted, live);
}

// A raw scan from a scanner whose READs sometimes bring no data: the client
// gets every line the scanner sent, and one empty buffer only, at the real
// end, which comes once with 0x3B09.
TEST_F(PipelineEmulatorRawData, ARawScanOverEmptyReadsDeliversEveryLineAndEndsOnce) {
    ASSERT_EQ(scanInitRaw(handle, GetEmptyRaw, RawFilled, RawEnded), 0);
    ASSERT_EQ(Start(), 0);
    pipedriver::JoinRetriever(n);
    ASSERT_EQ(g_rawEnded.load(), 2);
    long plain = 0;
    for (int bytes : g_rawFilled)
        plain += bytes;
    const int plainLines = g_rawLines.load();
    ASSERT_GT(plain, 0);

    for (const uint32_t every : {2u, 3u}) {
        SCOPED_TRACE("every " + std::to_string(every) + " READs empty");
        Reopen();
        g_raw.clear();
        g_rawFilled.clear();
        g_rawEnded = 1;
        g_rawEndedCalls = 0;
        qlnemu::Faults faults;
        faults.rawLinesPerRead = 8;  // many READs in a scan
        faults.emptyReadEvery = every;
        m_emulator->SetFaults(0, faults);
        const size_t from = m_emulator->CommandLog().size();
        ASSERT_EQ(scanInitRaw(handle, GetEmptyRaw, RawFilled, RawEnded), 0);
        ASSERT_EQ(Start(), 0);
        pipedriver::JoinRetriever(n);
        m_emulator->SetFaults(0, qlnemu::Faults{});
        EXPECT_EQ(g_rawEndedCalls.load(), 1);
        EXPECT_EQ(g_rawEnded.load(), 2);
        EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
        ASSERT_FALSE(g_rawFilled.empty());
        EXPECT_EQ(g_rawFilled.back(), 0);
        EXPECT_EQ(std::count(g_rawFilled.begin(), g_rawFilled.end(), 0), 1) << "one end only";
        long total = 0;
        for (int bytes : g_rawFilled)
            total += bytes;
        EXPECT_EQ(total, plain);
        EXPECT_EQ(g_rawLines.load(), plainLines);
        const auto log = m_emulator->CommandLog();
        const auto empties = std::count_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(),
                                           [](const qlnemu::CommandLogEntry& e) { return e.note == "empty read"; });
        EXPECT_GT(empties, 0) << "the scanner gave empty READs";
    }
}

// Moving the paper during a pipeline scan: scanObjectPosition stops the data
// retriever and waits for it before the paper moves, so the scanner is not
// read after the move, and the client's reads end with the stop's result
// (2 with end of data), not with the scanner's command sequence error.
TEST_F(PipelineEmulatorRawData, APaperMoveDuringAScanStopsTheRetrieverFirst) {
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    const int width = std::max(col->GetScannerData(0)->GetMinScanWidth(), 2 * 1200);
    // A window without a length: the scanner goes on until it is stopped.
    window = scantest::MakeWindow(300, static_cast<uint32_t>(width), 0, false, 8);
    ASSERT_EQ(scanInitCombined(handle), 0);
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> chunk(64 * 1024);
    int got = 0;
    for (int reads = 0; reads < 1000 && got == 0; ++reads)
        ASSERT_EQ(scanRead(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got), 0);
    ASSERT_GT(got, 0);
    ASSERT_TRUE(pipedriver::IsRetrieverRunning(n));
    EXPECT_EQ(scanObjectPosition(handle, 1, 0), 0);
    std::vector<uint8_t> rest;
    EXPECT_EQ(ReadImage(handle, rest), 2);
    EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
    pipedriver::JoinRetriever(n);
    EXPECT_FALSE(pipedriver::IsRetrieverRunning(n));
    const auto log = m_emulator->CommandLog();
    const auto move = std::find_if(log.begin(), log.end(), [](const qlnemu::CommandLogEntry& e) {
        return e.kind == qlnemu::LogKind::Command && e.opcode() == 0x31;
    });
    ASSERT_NE(move, log.end());
    EXPECT_TRUE(std::none_of(move, log.end(), [](const qlnemu::CommandLogEntry& e) {
        return e.kind == qlnemu::LogKind::Command && e.opcode() == 0x28 && e.cdb[2] == 0;
    })) << "no image READ after the paper moved";
    EXPECT_NE(LibraryTrace().find("scanObjectPosition"), std::string::npos);
}

// The exposures per line the scanner reports are read once the scan's first
// data came and reach the stage that needs them: the odd/even interpolation
// of the CCD model's grey scans above 600 dpi.
TEST_F(PipelineEmulatorBase, TheExposuresPerLineReachTheStagesWithTheFirstData) {
    SetPipralLibrary(nullptr);
    std::filesystem::create_directories(GetPipelineIniPath().parent_path());
    std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=3\n";
    m_exposuresPerLine = 2;
    StartEmulator(true, qlnemu::kPipelineCcdFamily);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle);
    ASSERT_NE(rec, nullptr);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    const int width = std::max(col->GetScannerData(0)->GetMinScanWidth(), 2 * 1200);
    std::vector<uint8_t> window = scantest::MakeWindow(1200, static_cast<uint32_t>(width), 1200 / 8, false, 8);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    const size_t from = m_emulator->CommandLog().size();
    ASSERT_EQ(scanScan(handle, &list, 1), 0);
    std::vector<uint8_t> image;
    EXPECT_EQ(ReadImage(handle, image), 2);
    EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
    EXPECT_FALSE(image.empty());
    // One READ of the exposures, right after the first image READ with data.
    const auto log = m_emulator->CommandLog();
    std::vector<size_t> exposureReads;
    size_t firstData = 0;
    for (size_t i = from; i < log.size(); ++i) {
        const qlnemu::CommandLogEntry& e = log[i];
        if (e.kind != qlnemu::LogKind::Command || e.opcode() != 0x28)
            continue;
        if (e.cdb[2] == 0 && e.dataIn > 0 && firstData == 0)
            firstData = i;
        if (e.cdb[2] == 0x80 && e.cdb[5] == 0xF0)
            exposureReads.push_back(i);
    }
    ASSERT_EQ(exposureReads.size(), 1u);
    ASSERT_GT(firstData, 0u);
    for (size_t i = firstData + 1; i < exposureReads[0]; ++i) {
        EXPECT_FALSE(log[i].kind == qlnemu::LogKind::Command && log[i].opcode() == 0x28 && log[i].cdb[2] == 0)
            << "no other image READ between";
    }
    EXPECT_NE(PipralLogs().find("GetFactors (IPOE), m_UsedExposuresPerLine: 2"), std::string::npos)
        << "the odd/even interpolation got the exposures";
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// The header entries carry the scanner's calibration: a block written with
// writeRawFileHeader and read back with readRawFileHeader loads the same
// values into the pipeline's data model (written again, the same bytes).
std::vector<uint8_t> g_headerBuffer;
std::vector<uint8_t> g_headerFile;
size_t g_headerPos = 0;
void HeaderBuffer(void** buffer) { *buffer = g_headerBuffer.data(); }
void HeaderWrite(const void* data, int length) {
    const auto* p = static_cast<const uint8_t*>(data);
    g_headerFile.assign(p, p + length);
}
int HeaderRead(void* buffer, int length) {
    const size_t count = std::min(static_cast<size_t>(length), g_headerFile.size() - g_headerPos);
    std::memcpy(buffer, g_headerFile.data() + g_headerPos, count);
    g_headerPos += count;
    return static_cast<int>(count);
}

TEST_F(PipelineEmulatorRawData, TheHeaderCarriesTheScannersCalibration) {
    g_headerBuffer.assign(16u << 20, 0);
    uint8_t header[88] = {};
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    ASSERT_GT(g_headerFile.size(), 104u) << "the data model's calibration is in the block";
    const std::vector<uint8_t> first = g_headerFile;
    g_headerPos = 0;
    uint8_t back[88] = {};
    ASSERT_EQ(readRawFileHeader(handle, back, HeaderRead), 0);
    EXPECT_EQ(g_headerPos, first.size());
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    EXPECT_TRUE(g_headerFile == first);
    // A block cut by one byte is refused and loads nothing.
    g_headerFile = first;
    g_headerFile.pop_back();
    g_headerPos = 0;
    EXPECT_EQ(readRawFileHeader(handle, back, HeaderRead), -115);
}

// A raw file that holds the header block and no line replays as a page
// without lines: it ends as a live scan whose scanner delivered no data at
// all, with the no-data sense code (which has a text), never with a result
// of the pipeline's own.
TEST_F(PipelineEmulatorRawData, AFileWithoutLinesReplaysAsAnEmptyPage) {
    g_headerBuffer.assign(16u << 20, 0);
    uint8_t header[88] = {};
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    const std::string path = m_root.sub("no-lines.raw");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(g_headerFile.data()),
                                               static_cast<std::streamsize>(g_headerFile.size()));
    ASSERT_EQ(scanInitCombined(handle), 0);
    ASSERT_EQ(scanFromRawFile(handle, path.c_str(), header), 0);
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> replayed;
    EXPECT_EQ(ReadImage(handle, replayed), 2);
    EXPECT_EQ(scanGetLastAsc(handle), 0xE005);
    char text[512] = {};
    EXPECT_EQ(scanGetErrorMessageFromQlnResult(scanAscAscq2QlnResult(0xE005), text, sizeof text, 0), 0);
    EXPECT_NE(text[0], 0);
    EXPECT_TRUE(replayed.empty()) << replayed.size() << " bytes";
}

// A replay's calibration is the replay's only. A block of the right size that
// the model refuses in its second area (positions no camera has, after the
// per-pixel planes of the first were taken) leaves nothing of it in the
// pipeline, and one it takes (other per-pixel planes) lasts for the replay
// alone: the scanner's own calibration is back in the pipeline, byte for byte
// as it stores it, and its next scan succeeds with the page it gave before
// either replay, to the byte (the dither is seeded).
TEST_F(PipelineEmulatorSeeded, AReplaysCalibrationEndsWithTheReplay) {
    g_headerBuffer.assign(16u << 20, 0);
    uint8_t header[88] = {};
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    const std::vector<uint8_t> own = g_headerFile;
    ASSERT_GT(own.size(), 104u + 1000u);
    // The emulated scanner comes uncalibrated: its own calibration is loaded
    // first, as the state every later restore brings back.
    g_headerPos = 0;
    ASSERT_EQ(readRawFileHeader(handle, header, HeaderRead), 0);
    const std::vector<uint8_t> before = LiveImage();
    // With the dither seeded, two scans of the page are the same to the byte.
    std::vector<uint8_t> again = LiveImage();
    EXPECT_TRUE(again == before) << Differences(again, before);

    std::vector<uint8_t> refused = own;
    std::fill(refused.begin() + 104, refused.end(), 0x7F);
    const std::string bad = m_root.sub("refused.raw");
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(refused.data()),
                                              static_cast<std::streamsize>(refused.size()));
    ASSERT_EQ(scanInitCombined(handle), 0);
    EXPECT_EQ(scanFromRawFile(handle, bad.c_str(), header), -115);
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    EXPECT_TRUE(g_headerFile == own) << "nothing of the refused block is in the pipeline";
    std::vector<uint8_t> after = LiveImage();
    EXPECT_TRUE(after == before) << Differences(after, before);

    std::vector<uint8_t> other = own;
    for (size_t i = 104 + 33; i < other.size() && i < 104 + 4000; ++i) other[i] = static_cast<uint8_t>(other[i] + 40);
    const std::string good = m_root.sub("other.raw");
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(other.data()),
                                               static_cast<std::streamsize>(other.size()));
    ASSERT_EQ(scanInitCombined(handle), 0);
    ASSERT_EQ(scanFromRawFile(handle, good.c_str(), header), 0);
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    EXPECT_TRUE(g_headerFile == other) << "the replay's calibration is in the pipeline during the replay";
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> replayed;
    ReadImage(handle, replayed);  // the file has no lines
    pipedriver::JoinRetriever(n);
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    EXPECT_TRUE(g_headerFile == own) << "the scanner's own calibration is back";
    after = LiveImage();
    EXPECT_TRUE(after == before) << Differences(after, before);
}

// A block of zeros (of the size the model takes) is refused, whether the
// scanner was calibrated or comes uncalibrated, and nothing of it stays: the
// pipeline holds what it held before, and the scanner's next scan is set up
// and gives the page it gave before, without reopening the scanner.
TEST_F(PipelineEmulatorSeeded, AReplayOfAZeroCalibrationLeavesTheNextScanAsBefore) {
    g_headerBuffer.assign(16u << 20, 0);
    uint8_t header[88] = {};
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    const std::vector<uint8_t> own = g_headerFile;
    ASSERT_GT(own.size(), 104u + 1000u);
    std::vector<uint8_t> zeros = own;
    std::fill(zeros.begin() + 104, zeros.end(), 0);
    const std::string bad = m_root.sub("zeros.raw");
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(zeros.data()),
                                              static_cast<std::streamsize>(zeros.size()));
    for (const bool calibrated : {false, true}) {
        SCOPED_TRACE(calibrated ? "calibrated" : "uncalibrated");
        if (calibrated) {
            g_headerFile = own;
            g_headerPos = 0;
            ASSERT_EQ(readRawFileHeader(handle, header, HeaderRead), 0);
        }
        ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
        const std::vector<uint8_t> held = g_headerFile;
        const std::vector<uint8_t> before = LiveImage();
        ASSERT_EQ(scanInitCombined(handle), 0);
        EXPECT_EQ(scanFromRawFile(handle, bad.c_str(), header), -115);
        ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
        EXPECT_TRUE(g_headerFile == held) << "nothing of the refused block is in the pipeline";
        const std::vector<uint8_t> after = LiveImage();
        EXPECT_TRUE(after == before) << Differences(after, before);
    }
}

// A client's own recording: the header block with the scanner's calibration
// (writeRawFileHeader) and the raw buffers of a raw scan behind it. The file
// replays with scanFromRawFile, its calibration loaded into the pipeline,
// into the image of a live scan with that calibration loaded (through
// readRawFileHeader). Loading the calibration of the emulated scanner
// changes the levels of its image (never its width), so the replay shows
// whether the calibration came along.
TEST_F(PipelineEmulatorRawData, AClientRecordingWithCalibrationReplaysIntoTheSameImage) {
    // The emulated scanner comes uncalibrated: its own calibration is loaded
    // first, so that the recording is made with the calibration it carries.
    g_headerBuffer.assign(16u << 20, 0);
    uint8_t header[88] = {};
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    ASSERT_GT(g_headerFile.size(), 104u);
    const std::vector<uint8_t> block = g_headerFile;
    g_headerPos = 0;
    ASSERT_EQ(readRawFileHeader(handle, header, HeaderRead), 0);
    ASSERT_EQ(scanInitRaw(handle, GetEmptyRaw, RawFilled, RawEnded), 0);
    ASSERT_EQ(Start(), 0);
    pipedriver::JoinRetriever(n);
    ASSERT_EQ(g_rawEnded.load(), 2);
    ASSERT_EQ(writeRawFileHeader(handle, header, HeaderBuffer, HeaderWrite), 0);
    ASSERT_TRUE(g_headerFile == block);
    std::vector<uint8_t> file = block;
    for (size_t i = 0; i < g_rawFilled.size(); ++i)
        file.insert(file.end(), g_raw[i].begin(), g_raw[i].begin() + g_rawFilled[i]);
    const std::string path = m_root.sub("client.raw");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));

    Reopen();
    g_headerFile = block;
    g_headerPos = 0;
    ASSERT_EQ(readRawFileHeader(handle, header, HeaderRead), 0);
    const std::vector<uint8_t> live = LiveImage();

    Reopen();
    ASSERT_EQ(scanInitCombined(handle), 0);
    ASSERT_EQ(scanFromRawFile(handle, path.c_str(), header), 0);
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> replayed;
    EXPECT_EQ(ReadImage(handle, replayed), 2);
    EXPECT_LE(LargestDifference(replayed, live), 1) << Differences(replayed, live) << ", " << replayed.size()
                                                    << " and " << live.size() << " bytes";

    // The same lines without the calibration block give another image.
    std::vector<uint8_t> bare(file.begin() + static_cast<std::ptrdiff_t>(block.size()), file.end());
    bare.insert(bare.begin(), 104, 0);
    bare[4] = 88;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bare.data()), static_cast<std::streamsize>(bare.size()));
    Reopen();
    ASSERT_EQ(scanFromRawFile(handle, path.c_str(), header), 0);
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> uncalibrated;
    EXPECT_EQ(ReadImage(handle, uncalibrated), 2);
    EXPECT_GT(LargestDifference(uncalibrated, live), 1);
    EXPECT_EQ(uncalibrated.size(), live.size()) << "the calibration changes the levels, not the width";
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

// The commands since `from` that change the emulator's special flash: data
// written into the staging buffer (every area write goes through it) and the
// erase of the stored calibration.
int SpecialFlashWrites(const std::vector<qlnemu::CommandLogEntry>& log, size_t from) {
    int writes = 0;
    for (size_t i = from; i < log.size(); ++i) {
        const auto& e = log[i];
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x3B && (e.cdb[2] == 0xA1 || e.cdb[2] == 0x3F))
            ++writes;
    }
    return writes;
}

// A pipeline scanner leaves the factory in the current special-flash format
// and uncalibrated: opening it (no scanning application in control, so the
// special flash is read at open) converts nothing, reads its firmware's
// calibration time stamp, and neither does the next open on the same
// running scanner, also after the library saved calibration into it.
TEST_P(PipelineEmulatorOpen, OpeningAgainConvertsNothing) {
    SetPipralLibrary(nullptr);
    StartEmulator(true, GetParam().family, m_root.sub("emulated_flash.bin"));
    g_bApplicationInControl = false;
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr) << Diagnosis() << LibraryTrace();
    EXPECT_EQ(SpecialFlashWrites(m_emulator->CommandLog(), 0), 0) << Diagnosis();
    EXPECT_TRUE(Logged(0x28, 0xFD)) << "the firmware's calibration time stamp was read";
    // The library saves calibration into the scanner (the rest area).
    uint8_t testMode[4] = {0x00, 0x01, 0x00, 0x00};
    ASSERT_EQ(scanSendDiagnostic(handle, testMode, 4), 0);
    uint8_t none = 0;
    ASSERT_EQ(scanWriteBuffer(handle, &none, 1, 0xE5, 0, 1), 0) << Diagnosis();
    EXPECT_GT(SpecialFlashWrites(m_emulator->CommandLog(), 0), 0) << "the save reached the scanner";
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    api::ResetLibraryForTests();

    for (int open = 2; open <= 3; ++open) {
        SCOPED_TRACE("open " + std::to_string(open));
        const size_t from = m_emulator->CommandLog().size();
        g_bApplicationInControl = false;
        SetPipralLibrary(nullptr);
        rec = Open(handle, false);
        ASSERT_NE(rec, nullptr) << LibraryTrace();
        EXPECT_EQ(SpecialFlashWrites(m_emulator->CommandLog(), from), 0) << Diagnosis();
        EXPECT_EQ(scanCloseScanner(handle), 0);
        EXPECT_EQ(scanCloseLib(), 0);
        api::ResetLibraryForTests();
    }
}

// A client converting raw data reads no special flash when it reserves the
// scanner; in the other scan modes the reservation reads it.
TEST_F(PipelineEmulatorOpen, AReservationWhileConvertingReadsNoSpecialFlash) {
    StartEmulator(true, qlnemu::kPipelineCcdFamily, m_root.sub("emulated_flash.bin"));
    int handle = 0;
    ASSERT_NE(Open(handle), nullptr);
    auto areaReads = [this](size_t from) {
        int reads = 0;
        const auto log = m_emulator->CommandLog();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].kind == qlnemu::LogKind::Command && log[i].opcode() == 0x3C && log[i].cdb[2] == 0xA0)
                ++reads;
        return reads;
    };
    ASSERT_EQ(scanInitConvert(handle, GetFilledRaw, ReleaseRaw, ConvertEnded), 0);
    size_t from = m_emulator->CommandLog().size();
    ASSERT_EQ(scanReserveUnit(handle), 0) << Diagnosis();
    EXPECT_EQ(areaReads(from), 0) << Diagnosis();
    ASSERT_EQ(scanReleaseUnit(handle), 0);
    ASSERT_EQ(scanInitCombined(handle), 0);
    from = m_emulator->CommandLog().size();
    ASSERT_EQ(scanReserveUnit(handle), 0) << Diagnosis();
    EXPECT_GT(areaReads(from), 0) << Diagnosis();
    ASSERT_EQ(scanReleaseUnit(handle), 0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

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

namespace qln::lowlevel::apitest {
namespace {

// The stored size of an area as the scanner's header list names it.
uint32_t StoredSize(int n, int area) {
    uint32_t size = 0xFFFFFFFF;
    pipedriver::WithSpecialFlash(n, [&](pipedriver::SpecialFlashTools& sf) {
        sf::SFHeaderSlot slot;
        const int rc = sf.areas.ReadSFHeader(area, slot);
        if (rc == 0)
            size = slot.size;
        return rc;
    });
    return size;
}

std::vector<uint8_t> Be32Bytes(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

std::vector<uint8_t> PathBytes(const std::string& path) {
    std::vector<uint8_t> bytes(path.begin(), path.end());
    bytes.push_back(0);
    return bytes;
}

// A parameter-list entry carrying a text: id, 2-byte length with the zero, text.
std::vector<uint8_t> TextEntry(uint16_t id, const std::string& text) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
                               static_cast<uint8_t>((text.size() + 1) >> 8), static_cast<uint8_t>(text.size() + 1)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The buffer commands that change the stored calibration of a pipeline
// scanner, against the emulator's special flash: what each answers, whether
// the scanner got the command as well, and which areas were written.
TEST_F(PipelineEmulatorOpen, BufferCommandsSaveAndEraseTheStoredCalibration) {
    const std::filesystem::path flash = std::filesystem::path(m_root.sub("emulated_flash.bin"));
    StartEmulator(true, qlnemu::kPipelineCcdFamily, flash.string());
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    const int n = static_cast<int>(rec - api::g_ScannerInfo);
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    pipral::IScannerData& set = *pipe->col.GetScannerData(0);

    const std::filesystem::path inside = GetProductDataFolder() / "sf_copy.bin";
    const std::filesystem::path outside = std::filesystem::path(m_root.sub("elsewhere")) / "sf_copy.bin";
    std::filesystem::create_directories(outside.parent_path());
    std::filesystem::remove(inside);

    // Everything erased first (value 0; the scanner takes that in its test
    // mode only): the header list names no sizes.
    uint8_t testMode[4] = {0x00, 0x01, 0x00, 0x00};
    ASSERT_EQ(scanSendDiagnostic(handle, testMode, 4), 0);
    uint8_t erase0 = 0;
    ASSERT_EQ(scanWriteBuffer(handle, &erase0, 1, 0x3F, 0, 1), 0) << Diagnosis() << LibraryTrace();
    // The area layout is read again first where the line gain/offset needs it.
    const bool reread = set.GetLGOType() == 1 || set.GetLGOType() == 3;
    const bool logged = std::find(m_lib.lines.begin(), m_lib.lines.end(), "Start Rereading AreaLayout") != m_lib.lines.end();
    EXPECT_EQ(logged, reread) << "line gain/offset type " << set.GetLGOType();

    struct Row {
        const char* what;
        bool read;  // READ BUFFER instead of WRITE BUFFER
        uint8_t id;
        std::vector<uint8_t> data;
        int result;
        bool toScanner;       // the scanner got the command too
        int area;             // area whose stored size is checked afterwards (-1: none)
        bool areaStored;      // ... holds data afterwards
    };
    const std::vector<Row> rows = {
        {"X scaling saved", false, 0x03, Be32Bytes(123), 0, false, 2, true},
        {"the same X scaling writes nothing", false, 0x03, Be32Bytes(123), 0, false, -1, false},
        {"rest calibration saved", false, 0xE5, {0}, 0, false, 1, true},
        // This model's eFSLP area holds nothing: saved with size 0.
        {"eFSLP calibration saved", false, 0xEC, {0}, 0, false, 3, false},
        {"file outside the product data folder refused", false, 0xE6, PathBytes(outside.string()), 9730, false, -1,
         false},
        {"all areas saved into a file", false, 0xE6, PathBytes(inside.string()), 0, false, -1, false},
        {"parameter list: id 15 read", true, 0xEB, {0x00, 0x0F, 0x00, 0x00}, 0, false, -1, false},
        {"parameter list: a read-only id written", false, 0xEB, {0x00, 0x0A, 0, 0, 0, 0}, 9730, false, -1, false},
        {"parameter list: entry past the list", false, 0xEB, {0x00, 0x07, 0x01}, 6656, false, -1, false},
        {"parameter list: id above 37", false, 0xEB, {0x00, 0x26, 0x01}, 9730, false, -1, false},
        {"bit-mode list: unknown id", false, 0xEA, {0x00, 0x02, 0x08}, 9730, false, -1, false},
        {"parameter list: the user's X scaling saved", false, 0xEB, {0x00, 0x07, 0x00, 0x00, 0x00, 0x37}, 0, false, 2,
         true},
        {"parameter list: 48-bit TIFF path outside the product data folder", false, 0xEB,
         TextEntry(18, outside.string()), 9730, false, -1, false},
        {"parameter list: field log of a file outside the product data folder", false, 0xEB,
         TextEntry(35, outside.string()), 9730, false, -1, false},
        // The emulated scanner erases its own blocks only with value 0: the
        // library erased the areas, the scanner refuses its part.
        {"erase areas 1 to 3", false, 0x3F, {1}, 2, true, 1, false},
        {"all areas restored from the file", true, 0xE6, PathBytes(inside.string()), 0, false, 1, true},
        {"file outside the product data folder not read", true, 0xE6, PathBytes(outside.string()), 9730, false, -1,
         false},
        {"erase area 0", false, 0x3F, {2}, 2, true, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t before = m_emulator->CommandLog().size();
        std::vector<uint8_t> data = r.data;
        const int rc = r.read ? scanReadBuffer(handle, data.data(), 1, r.id, 0, static_cast<int>(data.size()))
                              : scanWriteBuffer(handle, data.data(), 1, r.id, 0, static_cast<int>(data.size()));
        EXPECT_EQ(rc, r.result);
        bool sent = false;
        const auto log = m_emulator->CommandLog();
        for (size_t i = before; i < log.size(); ++i)
            if (log[i].kind == qlnemu::LogKind::Command && log[i].opcode() == (r.read ? 0x3C : 0x3B) &&
                log[i].cdb[2] == r.id)
                sent = true;
        EXPECT_EQ(sent, r.toScanner);
        if (r.area >= 0) {
            EXPECT_EQ(StoredSize(n, r.area) > 0, r.areaStored) << "area " << r.area;
        }
        if (r.id == 0x03) {
            EXPECT_EQ(set.GetGlobalXScalCalibFactor(), 123) << Diagnosis();
        }
        if (r.id == 0xEB && !r.read && r.result == 0) {
            EXPECT_EQ(set.GetXScalGUI(), 0x37);
        }
        if (r.id == 0xEB && r.read) {
            EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x0F, 0x00, 0x64}));
        }
    }
    EXPECT_TRUE(std::filesystem::exists(inside));
    EXPECT_FALSE(std::filesystem::exists(outside));
    // The restore brought the erased areas back.
    EXPECT_GT(StoredSize(n, 1), 0u);
    EXPECT_GT(StoredSize(n, 2), 0u);
    std::filesystem::remove(inside);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// The sends and the Y scaling write that save calibration values: what
// they answer, whether the scanner got them too, and the area they saved.
TEST_F(PipelineEmulatorOpen, SendsAndScalingWritesSaveTheirArea) {
    StartEmulator(true, qlnemu::kPipelineCcdFamily, m_root.sub("emulated_flash.bin"));
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    const int n = static_cast<int>(rec - api::g_ScannerInfo);
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    pipral::IScannerData& set = *pipe->col.GetScannerData(0);
    const int cams = set.GetNrCam();

    auto lastSent = [&](size_t from, uint8_t opcode, uint8_t id) {
        const auto log = m_emulator->CommandLog();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].kind == qlnemu::LogKind::Command && log[i].opcode() == opcode && log[i].cdb[2] == id)
                return true;
        return false;
    };
    auto storedStamp = [&](int area) {
        std::string text;
        pipedriver::WithSpecialFlash(n, [&](pipedriver::SpecialFlashTools& sf) {
            sf::SFHeaderSlot slot;
            const int rc = sf.areas.ReadSFHeader(area, slot);
            text = slot.Text();
            return rc;
        });
        return text;
    };

    // Y scaling: saved with the current time, then forwarded with the
    // resulting Y scaling in place of the client's value.
    size_t before = m_emulator->CommandLog().size();
    std::vector<uint8_t> y = Be32Bytes(321);
    EXPECT_EQ(scanWriteBuffer(handle, y.data(), 1, 0x00, 0, 4), 0);
    EXPECT_EQ(set.GetGlobalYScalCalibFactor(), 321);
    EXPECT_EQ(y, Be32Bytes(static_cast<uint32_t>(set.GetYScal())));
    EXPECT_TRUE(lastSent(before, 0x3B, 0x00));
    EXPECT_GT(StoredSize(n, 2), 0u);
    EXPECT_FALSE(storedStamp(2).empty());
    // Too short: answered, nothing else.
    before = m_emulator->CommandLog().size();
    EXPECT_EQ(scanWriteBuffer(handle, y.data(), 1, 0x00, 0, 3), 0);
    EXPECT_FALSE(lastSent(before, 0x3B, 0x00));

    // With per-resolution Y factors only changed values count: the same
    // values again are answered and not sent.
    pipe->col.SetDpiModeDependentYScalingSupport(true);
    std::vector<uint8_t> perMode = Be32Bytes(321);
    for (uint32_t v : {10u, 20u, 30u})
        for (uint8_t b : Be32Bytes(v))
            perMode.push_back(b);
    std::vector<uint8_t> copy = perMode;
    before = m_emulator->CommandLog().size();
    EXPECT_EQ(scanWriteBuffer(handle, copy.data(), 1, 0x00, 0, 16), 0);
    EXPECT_TRUE(lastSent(before, 0x3B, 0x00));
    EXPECT_EQ(set.GetDpiModeYScalCalib(2), 30);
    copy = perMode;
    before = m_emulator->CommandLog().size();
    EXPECT_EQ(scanWriteBuffer(handle, copy.data(), 1, 0x00, 0, 16), 0);
    EXPECT_FALSE(lastSent(before, 0x3B, 0x00));
    EXPECT_EQ(copy, perMode) << "answered: the client's data stay";
    pipe->col.SetDpiModeDependentYScalingSupport(false);

    // Local X scaling factors: per camera 16 entries of factor x 100000 and
    // pixel index; saved, not sent.
    std::vector<uint8_t> local;
    for (int c = 0; c < cams; ++c)
        for (int i = 0; i < 16; ++i) {
            for (uint8_t b : Be32Bytes(static_cast<uint32_t>(100000 + 10 * i)))
                local.push_back(b);
            for (uint8_t b : Be32Bytes(static_cast<uint32_t>(100 * i)))
                local.push_back(b);
        }
    before = m_emulator->CommandLog().size();
    EXPECT_EQ(scanSend(handle, local.data(), static_cast<int>(local.size()), 0x83, 2), 0);
    EXPECT_FALSE(lastSent(before, 0x2A, 0x83));
    pipral::tLocalFactor factors[16] = {};
    set.GetLocalXScalingFactors(cams - 1, 16, factors);
    EXPECT_EQ(factors[3].PixelIndex, 300);
    EXPECT_DOUBLE_EQ(factors[3].Factor, 1.0003);
    EXPECT_EQ(scanSend(handle, local.data(), static_cast<int>(local.size()) - 1, 0x83, 2), -115);

    // The light profile values saved under the client's time stamp, with
    // the scanner's light-cycle mode data read first (also the scanner gets
    // the send); without a time stamp refused.
    before = m_emulator->CommandLog().size();
    char stamp[] = "17/12-2026 10:11:12";
    EXPECT_EQ(scanSend(handle, stamp, static_cast<int>(sizeof stamp), 0xFD, 0x22), 0);
    EXPECT_TRUE(lastSent(before, 0x3C, 0x30)) << "READ BUFFER 0x30, the light-cycle mode data";
    EXPECT_TRUE(lastSent(before, 0x2A, 0xFD));
    EXPECT_EQ(storedStamp(0), "17/12-2026 10:11:12");
    EXPECT_EQ(scanSend(handle, stamp, 0, 0xFD, 0x22), -115);

    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Erasing the parameter blocks of a model whose line gain/offset uses the
// patches reads the area layout of every mode again and keeps the mode.
TEST_F(PipelineEmulatorOpen, EraseRereadsTheAreaLayoutOfPatchModels) {
    StartEmulator(true, qlnemu::kPipelineCisFamily, m_root.sub("emulated_flash.bin"));
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    pipral::IScannerData& set = *pipe->col.GetScannerData(0);
    const int lgo = set.GetLGOType();
    ASSERT_TRUE(pipe->col.ApplyModeByIndex(1));
    uint8_t testMode[4] = {0x00, 0x01, 0x00, 0x00};
    ASSERT_EQ(scanSendDiagnostic(handle, testMode, 4), 0);
    m_lib.lines.clear();
    uint8_t erase1 = 1;
    scanWriteBuffer(handle, &erase1, 1, 0x3F, 0, 1);
    auto has = [&](const char* l) { return std::find(m_lib.lines.begin(), m_lib.lines.end(), l) != m_lib.lines.end(); };
    EXPECT_EQ(has("Start Rereading AreaLayout"), lgo == 1 || lgo == 3) << "line gain/offset type " << lgo;
    EXPECT_EQ(has("Finished Rereading AreaLayout"), lgo == 1 || lgo == 3);
    EXPECT_EQ(set.GetAppliedModeIndex(), 1) << "the mode applied before";
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Stitch values written by a client go into every data set (8-bit and
// 16-bit forms); set 1 of a scanner with thin and thick stitch values is
// saved into area 1 when it changed.
TEST_F(PipelineEmulatorOpen, StitchValuesWrittenAndSetOneSaved) {
    StartEmulator(true, qlnemu::kPipelineCisFamily, m_root.sub("emulated_flash.bin"));
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    const int n = static_cast<int>(rec - api::g_ScannerInfo);
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    pipral::IScannerData& set = *pipe->col.GetScannerData(0);
    const int boundaries = set.GetNrCam() - 1;
    ASSERT_GT(boundaries, 1);
    pipe->col.SetExtThicknessSupport(true);
    const size_t before = m_emulator->CommandLog().size();

    std::vector<uint8_t> narrow(static_cast<size_t>(boundaries), 0);
    narrow[0] = 0xFE;  // -2
    narrow[1] = 3;
    EXPECT_EQ(scanWriteBuffer(handle, narrow.data(), 1, 0x01, 0, boundaries), 0);
    int value = 0;
    set.GetCameraBoundaryStitchValue(0, 0, &value);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(StoredSize(n, 1), 0u) << "set 0 alone saves nothing";

    std::vector<uint8_t> wide(static_cast<size_t>(15 + 2 * boundaries), 0);
    wide[1] = 7;                      // set 0, boundary 0: 7
    wide[15] = 0xFF, wide[16] = 0xF0;  // set 1, boundary 0: -16
    EXPECT_EQ(scanWriteBuffer(handle, wide.data(), 1, 0x01, 0x1000000, static_cast<int>(wide.size())), 0);
    set.GetCameraBoundaryStitchValue(0, 0, &value);
    EXPECT_EQ(value, 7);
    set.GetCameraBoundaryStitchValue(1, 0, &value);
    EXPECT_EQ(value, -16);
    EXPECT_GT(StoredSize(n, 1), 0u) << "set 1 changed: area 1 saved";

    EXPECT_EQ(scanWriteBuffer(handle, narrow.data(), 1, 0x01, 5, boundaries), -115) << "another offset";
    EXPECT_EQ(scanWriteBuffer(handle, narrow.data(), 1, 0x01, 0, boundaries - 1), -115) << "too short";
    const auto log = m_emulator->CommandLog();
    for (size_t i = before; i < log.size(); ++i) {
        const auto& e = log[i];
        EXPECT_FALSE(e.opcode() == 0x3B && e.cdb[2] == 0x01) << "stitch values are the pipeline's";
    }
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Outside the test-suite mode a client neither erases the stored
// calibration nor hands over file paths.
TEST_F(PipelineEmulatorOpen, OutsideTheTestSuiteModeErasesAndPathsAreRefused) {
    StartEmulator(true, qlnemu::kPipelineCcdFamily, m_root.sub("emulated_flash.bin"));
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, false);
    ASSERT_NE(rec, nullptr);
    const std::filesystem::path inside = GetProductDataFolder() / "sf_copy_refused.bin";
    for (uint8_t value : {0, 1, 2}) {
        uint8_t data = value;
        EXPECT_EQ(scanWriteBuffer(handle, &data, 1, 0x3F, 0, 1), 9730) << int{value};
    }
    std::vector<uint8_t> path = PathBytes(inside.string());
    EXPECT_EQ(scanWriteBuffer(handle, path.data(), 1, 0xE6, 0, static_cast<int>(path.size())), 9730);
    EXPECT_FALSE(std::filesystem::exists(inside));
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// A stored calibration reaches the real pipeline at open: the values that the
// library saved into the emulator's special flash (written by the data
// model's serialisation) are in the data model of the next open.
TEST_F(PipelineEmulatorOpen, OpenLoadsTheStoredCalibrationIntoTheRealPipeline) {
    SetPipralLibrary(nullptr);
    const std::string flash = m_root.sub("emulated_flash.bin");
    StartEmulator(true, qlnemu::kPipelineCcdFamily, flash);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    const int defaultX = col->GetScannerData(0)->GetGlobalXScalCalibFactor();
    const int storedX = defaultX + 321;
    // The factory areas go; the library writes the pipeline's own back.
    uint8_t testMode[4] = {0x00, 0x01, 0x00, 0x00};
    ASSERT_EQ(scanSendDiagnostic(handle, testMode, 4), 0);
    uint8_t erase0 = 0;
    ASSERT_EQ(scanWriteBuffer(handle, &erase0, 1, 0x3F, 0, 1), 0) << Diagnosis() << LibraryTrace();
    std::vector<uint8_t> x = Be32Bytes(static_cast<uint32_t>(storedX));
    ASSERT_EQ(scanWriteBuffer(handle, x.data(), 1, 0x03, 0, 4), 0);
    uint8_t none = 0;
    ASSERT_EQ(scanWriteBuffer(handle, &none, 1, 0xE5, 0, 1), 0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    api::ResetLibraryForTests();

    // The next open reads the special flash (no scanning application in
    // control) into a new pipeline.
    m_emulator->Stop();
    StartEmulator(true, qlnemu::kPipelineCcdFamily, flash);
    g_bApplicationInControl = false;
    SetPipralLibrary(nullptr);
    rec = Open(handle, false);
    ASSERT_NE(rec, nullptr) << LibraryTrace();
    col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->GetScannerData(0)->GetGlobalXScalCalibFactor(), storedX) << PipralLogs();
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

}  // namespace
}  // namespace qln::lowlevel::apitest

namespace qln::lowlevel::apitest {
namespace {

// What a client's calibration writes do to the emulator's pipeline scanners:
// the tables, positions and patch records reach the pipeline's data model,
// its next image and, once saved, the special flash.

struct Page {
    int rc = -1;  // the last read's result
    std::vector<uint8_t> bytes;
    int bytesPerLine = 0;
    int Lines() const { return bytesPerLine > 0 ? static_cast<int>(bytes.size()) / bytesPerLine : 0; }
    int At(int line, int column) const { return bytes[static_cast<size_t>(line * bytesPerLine + column)]; }
};

int SetWindowOf(int handle, const ChartScan& k) {
    std::vector<uint8_t> w = WindowOf(k);
    return scanSetWindow(handle, w.data(), static_cast<int>(w.size()));
}

// A scan of the window set last, read to its end.
Page ScanToEnd(int handle, api::ScannerPipelineRecord* rec) {
    Page p;
    uint8_t list = 0;
    p.rc = scanScan(handle, &list, 1);
    if (p.rc != 0)
        return p;
    std::vector<uint8_t> chunk(64 * 1024);
    for (int reads = 0; reads < 100000; ++reads) {
        int got = 0;
        p.rc = scanRead(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
        p.bytes.insert(p.bytes.end(), chunk.begin(), chunk.begin() + std::max(got, 0));
        if (p.rc != 0)
            break;
    }
    pipral::CImPar out;
    if (rec->pSWScanner->GetOutputParameters(out) == 0)
        p.bytesPerLine = out.bytesPerLine;
    return p;
}

// The shift s (columns) for which after[x] best equals before[x + s].
int BestShift(const Page& before, const Page& after, int range, double& meanAbs) {
    int best = 0;
    meanAbs = 1e9;
    const int lines = std::min(before.Lines(), after.Lines());
    const int width = std::min(before.bytesPerLine, after.bytesPerLine);
    for (int s = -range; s <= range; ++s) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < lines; ++y)
            for (int x = range; x + range < width; ++x) {
                sum += std::abs(after.At(y, x) - before.At(y, x + s));
                ++n;
            }
        if (n > 0 && sum / n < meanAbs) {
            meanAbs = sum / n;
            best = s;
        }
    }
    return best;
}

bool CommandSent(const std::vector<qlnemu::CommandLogEntry>& log, size_t from, uint8_t opcode, uint8_t id) {
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].kind == qlnemu::LogKind::Command && log[i].opcode() == opcode && log[i].cdb[2] == id)
            return true;
    return false;
}

// A gain table written for one camera is the pipeline's: read back equal,
// the next image shows that camera twice as bright and the others as before,
// and after the light profile values were saved the reopened scanner loads
// it from its special flash.
TEST_F(PipelineEmulatorOpen, APixelGainTableReachesTheImageAndTheSpecialFlash) {
    SetPipralLibrary(nullptr);
    const std::string flash = m_root.sub("emulated_flash.bin");
    StartEmulator(true, qlnemu::kPipelineCisFamily, flash);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    // Across the joint of cameras 0 and 1, over the chart's grey ramp (dark
    // grey there: twice its level is not clipped).
    const ChartScan k{"gain", qlnemu::kPipelineCisFamily, 300, false, 7200, 3600, 0, 600};
    // The stages that match the cameras' levels to each other at run time
    // are switched off: line gain/offset, stitching and pixel gain/offset
    // stay (calculation switches, bits 0.2, 0.3 and 1.2).
    uint8_t switches[2] = {0x0C, 0x04};
    ASSERT_EQ(scanWriteBuffer(handle, switches, 1, 0xE1, 0, 2), 0);
    ASSERT_EQ(SetWindowOf(handle, k), 0);
    const Page before = ScanToEnd(handle, rec);
    ASSERT_EQ(before.rc, 2);
    ASSERT_GT(before.Lines(), 0);

    // Camera 1, gray (colour 3), gain MSB (profile 0): 32 is twice the
    // neutral 16.
    constexpr int kCamera = 1;
    const int offset = (0 << 16) | (kCamera << 8) | 3;
    int pixels = 0;
    ASSERT_NE(col->GetScannerData(0)->GetPixelGain(kCamera, 3, &pixels, true), nullptr);
    ASSERT_GT(pixels, 0);
    std::vector<uint8_t> doubled(static_cast<size_t>(pixels), 32);
    const size_t from = m_emulator->CommandLog().size();
    ASSERT_EQ(scanWriteBuffer(handle, doubled.data(), 1, 0x3A, offset, pixels), 0) << LibraryTrace();
    EXPECT_FALSE(CommandSent(m_emulator->CommandLog(), from, 0x3B, 0x3A)) << "the table is the pipeline's";
    std::vector<uint8_t> back(static_cast<size_t>(pixels), 0);
    ASSERT_EQ(scanReadBuffer(handle, back.data(), 1, 0x3A, offset, pixels), 0);
    EXPECT_EQ(back, doubled);

    const Page after = ScanToEnd(handle, rec);
    ASSERT_EQ(after.rc, 2);
    ASSERT_EQ(after.bytes.size(), before.bytes.size());
    // Camera 0 (the window's left part) unchanged, camera 1 (its right
    // part) doubled; the sensor's noise differs from scan to scan, so the
    // columns' means are compared.
    auto columnMean = [](const Page& p, int x) {
        double sum = 0;
        for (int y = 0; y < p.Lines(); ++y)
            sum += p.At(y, x);
        return sum / p.Lines();
    };
    for (int x = 0; x < 100; ++x) {
        EXPECT_NEAR(columnMean(after, x), columnMean(before, x), 1.0) << "camera 0, column " << x;
    }
    for (int x = before.bytesPerLine - 100; x < before.bytesPerLine; ++x) {
        ASSERT_LT(columnMean(before, x), 120.0);
        EXPECT_NEAR(columnMean(after, x), 2 * columnMean(before, x), 1.0) << "camera 1, column " << x;
    }

    // Saved with the light profile values; the next open reads the special
    // flash into a new pipeline.
    char stamp[] = "17/12-2026 22:30:00";
    ASSERT_EQ(scanSend(handle, stamp, static_cast<int>(sizeof stamp), 0xFD, 0x22), 0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    api::ResetLibraryForTests();
    m_emulator->Stop();
    StartEmulator(true, qlnemu::kPipelineCisFamily, flash);
    g_bApplicationInControl = false;
    SetPipralLibrary(nullptr);
    rec = Open(handle, false);
    ASSERT_NE(rec, nullptr) << LibraryTrace();
    ASSERT_EQ(SetWindowOf(handle, k), 0);
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(scanReadBuffer(handle, back.data(), 1, 0x3A, offset, pixels), 0);
    EXPECT_EQ(back, doubled) << "loaded from the special flash";
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Start/stop positions as a client writes them: six bytes per camera, start
// at 0-1 and end at 3-4 (the image area's real pixels).
std::vector<uint8_t> StartStopRecords(pipral::IScannerData& set) {
    std::vector<uint8_t> data(static_cast<size_t>(6 * set.GetNrCam()), 0);
    for (int c = 0; c < set.GetNrCam(); ++c) {
        int start = 0, end = 0;
        set.GetOrgPhysicalArea(c, pipral::eIM, &start, &end);
        uint8_t* r = data.data() + 6 * c;
        r[0] = static_cast<uint8_t>(start >> 8), r[1] = static_cast<uint8_t>(start);
        r[3] = static_cast<uint8_t>(end >> 8), r[4] = static_cast<uint8_t>(end);
    }
    return data;
}

// Calibrated start positions of a CIS scanner move its image: camera 0 that
// starts k pixels later puts the page k pixels further left.
TEST_F(PipelineEmulatorOpen, CalibratedStartStopMovesTheCamerasImageEdge) {
    SetPipralLibrary(nullptr);
    StartEmulator(true, qlnemu::kPipelineCisFamily);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    auto* col = static_cast<pipral::IScannerDataCol*>(rec->pSWScanner->GetScannerRef());
    ASSERT_NE(col, nullptr);
    pipral::IScannerData& set = *col->GetScannerData(0);
    // At the camera mode itself (600 dpi), from the page's left edge, over
    // the chart's colour patches, whose edge at 1 inch shows a shift.
    const ChartScan k{"edge", qlnemu::kPipelineCisFamily, 600, false, 0, 2400, 2400, 300};
    ASSERT_EQ(SetWindowOf(handle, k), 0);
    const Page before = ScanToEnd(handle, rec);
    ASSERT_EQ(before.rc, 2);

    constexpr int kMove = 6;
    std::vector<uint8_t> data = StartStopRecords(set);
    int start0 = 0, length0 = 0;
    set.GetOrgPhysicalArea(0, pipral::eIM, &start0, &length0);
    const int moved = start0 + kMove;
    data[0] = static_cast<uint8_t>(moved >> 8), data[1] = static_cast<uint8_t>(moved);
    const size_t from = m_emulator->CommandLog().size();
    ASSERT_EQ(scanWriteBuffer(handle, data.data(), 1, 0x92, 0, static_cast<int>(data.size())), 0) << LibraryTrace();
    EXPECT_FALSE(CommandSent(m_emulator->CommandLog(), from, 0x3B, 0x92)) << "the positions are the pipeline's";
    int start = 0, length = 0;
    set.GetOrgPhysicalArea(0, pipral::eIM, &start, &length);
    EXPECT_EQ(start, moved);

    ASSERT_EQ(SetWindowOf(handle, k), 0);
    const Page after = ScanToEnd(handle, rec);
    ASSERT_EQ(after.rc, 2);
    double meanAbs = 0;
    EXPECT_EQ(BestShift(before, after, 16, meanAbs), kMove);
    EXPECT_LE(meanAbs, 1.0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Paper-edge offsets the scanner keeps from an earlier client are applied
// when it is opened again: its window edge is that of the scanner whose
// client wrote them after the open.
TEST_F(PipelineEmulatorOpen, StoredPaperEdgeOffsetsAreAppliedAtOpen) {
    SetPipralLibrary(nullptr);
    StartEmulator(true, qlnemu::kPipelineCisFamily);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    // Over the chart's colour patches, whose edge at 1 inch shows a shift.
    const ChartScan k{"paper edge", qlnemu::kPipelineCisFamily, 600, false, 0, 2400, 2400, 300};
    ASSERT_EQ(SetWindowOf(handle, k), 0);
    const Page plain = ScanToEnd(handle, rec);
    ASSERT_EQ(plain.rc, 2);
    uint8_t edge[8] = {0, 0, 0, 0, 0, 24, 0, 0};  // side 0: 24/1200 inch
    ASSERT_EQ(scanWriteBuffer(handle, edge, 1, 0x08, 0, 8), 0);
    ASSERT_EQ(SetWindowOf(handle, k), 0);
    const Page written = ScanToEnd(handle, rec);
    ASSERT_EQ(written.rc, 2);
    double shiftMean = 0;
    EXPECT_EQ(std::abs(BestShift(plain, written, 30, shiftMean)), 12) << "24/1200 inch at 600 dpi";
    EXPECT_LE(shiftMean, 1.0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    api::ResetLibraryForTests();

    SetPipralLibrary(nullptr);
    rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(SetWindowOf(handle, k), 0);
    const Page reopened = ScanToEnd(handle, rec);
    ASSERT_EQ(reopened.rc, 2);
    // The sensor's noise differs from scan to scan: the pages are compared
    // by their best shift.
    double meanAbs = 0;
    EXPECT_EQ(BestShift(written, reopened, 30, meanAbs), 0);
    EXPECT_LE(meanAbs, 1.0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Patch records: white right, black (no position: 0xFFFF), white left, 12
// bytes per camera each.
std::vector<uint8_t> PatchRecords(pipral::IScannerData& set, int tables, int level) {
    const int cams = set.GetNrCam();
    std::vector<uint8_t> data(static_cast<size_t>(12 * cams * tables), 0);
    auto put = [&](uint8_t* p, int v) { p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v); };
    for (int t = 0; t < tables; ++t)
        for (int c = 0; c < cams; ++c) {
            uint8_t* r = data.data() + 12 * (t * cams + c);
            const int real = set.GetNrRealPixels(c);
            put(r, t == 1 ? 0xFFFF : (t == 0 ? real - 42 : 2));
            put(r + 2, t == 1 ? 0xFFFF : (t == 0 ? real - 1 : 20));
            for (int colour = 0; colour < 4; ++colour)
                put(r + 4 + 2 * colour, (t == 1 ? 10 : level) * 256);
        }
    return data;
}

// Patch records written with 0x97 are the data model's; a buffer one byte
// short of two tables is refused and changes nothing.
TEST_F(PipelineEmulatorOpen, PatchRecordsReachTheDataModel) {
    StartEmulator(true, qlnemu::kPipelineCisFamily);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    pipral::IScannerData& set = *pipe->col.GetScannerData(0);
    const int cams = set.GetNrCam();
    std::vector<uint8_t> data = PatchRecords(set, 3, 200);
    const size_t from = m_emulator->CommandLog().size();
    ASSERT_EQ(scanWriteBuffer(handle, data.data(), 1, 0x97, 0, static_cast<int>(data.size())), 0) << LibraryTrace();
    EXPECT_FALSE(CommandSent(m_emulator->CommandLog(), from, 0x3B, 0x97));
    EXPECT_TRUE(set.IsPatchCalibrated(pipral::eDW_R));
    EXPECT_TRUE(set.IsPatchCalibrated(pipral::eDB_R));
    EXPECT_TRUE(set.IsPatchCalibrated(pipral::eDW_L));
    EXPECT_EQ(set.GetDummyPatchRef(cams - 1, pipral::eDW_R, 3), 200 * 256);

    std::vector<uint8_t> shorter = PatchRecords(set, 2, 100);
    shorter.pop_back();
    EXPECT_EQ(scanWriteBuffer(handle, shorter.data(), 1, 0x97, 0, static_cast<int>(shorter.size())), -115);
    EXPECT_NE(LibraryTrace().find(" Error in GetWhiteAndBlackPatchInfo"), std::string::npos);
    EXPECT_EQ(set.GetDummyPatchRef(0, pipral::eDW_R, 3), 200 * 256) << "nothing taken";
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// The emulated CCD model's manager with the pixels managed in firmware, as
// a scanner that reports its cameras' positions itself.
class FirmwarePixelManager final : public pipral::CConfMgr_Merrow36 {
public:
    FirmwarePixelManager() { m_PixelMgtInFW = true; }
};

// On a scanner that manages its pixels in firmware, calibrated start/stop
// positions go on to the scanner, and the library reads the area layout
// back from it: the scanner's READ BUFFER 0x92 and 0x93 follow the write,
// and the pipeline's image areas are the scanner's new ones.
TEST_F(PipelineEmulatorOpen, StartStopOfAFirmwareManagedScannerIsReadBack) {
    StartEmulator(true, qlnemu::kPipelineCcdFamily);
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    pipral::IScannerData& set = *pipe->col.GetScannerData(0);
    auto manager = std::make_shared<FirmwarePixelManager>();
    manager->SetNrCam(static_cast<uint8_t>(set.GetNrCam()));
    rec->pConfMgr = manager;
    // The scanner's camera mode is the data model's applied mode.
    const int dpi = set.GetAppliedMode();
    uint8_t mode[2] = {static_cast<uint8_t>(dpi >> 8), static_cast<uint8_t>(dpi)};
    ASSERT_EQ(scanWriteBuffer(handle, mode, 1, 0xA2, 0, 2), 0);

    // The scanner's positions as they are, then camera 0 starting 10 pixels later.
    std::vector<uint8_t> records = StartStopRecords(set);
    ASSERT_EQ(scanWriteBuffer(handle, records.data(), 1, 0x92, 0, static_cast<int>(records.size())), 0)
        << LibraryTrace();
    int start0 = 0, end0 = 0;
    set.GetOrgPhysicalArea(0, pipral::eIM, &start0, &end0);
    const int moved = start0 + 10;
    const int written = ((records[0] << 8) | records[1]) + 10;
    records[0] = static_cast<uint8_t>(written >> 8), records[1] = static_cast<uint8_t>(written);
    const size_t from = m_emulator->CommandLog().size();
    m_lib.lines.clear();
    ASSERT_EQ(scanWriteBuffer(handle, records.data(), 1, 0x92, 0, static_cast<int>(records.size())), 0)
        << LibraryTrace();
    const auto log = m_emulator->CommandLog();
    size_t write = log.size(), read92 = log.size(), read93 = log.size();
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].kind != qlnemu::LogKind::Command)
            continue;
        if (log[i].opcode() == 0x3B && log[i].cdb[2] == 0x92 && write == log.size())
            write = i;
        if (log[i].opcode() == 0x3C && log[i].cdb[2] == 0x92 && i > write && read92 == log.size())
            read92 = i;
        if (log[i].opcode() == 0x3C && log[i].cdb[2] == 0x93 && i > write && read93 == log.size())
            read93 = i;
    }
    EXPECT_LT(write, log.size()) << "the positions went on to the scanner";
    EXPECT_LT(read92, log.size()) << "READ BUFFER 0x92 after the write";
    EXPECT_LT(read93, log.size()) << "READ BUFFER 0x93 after the write";
    EXPECT_NE(std::find(m_lib.lines.begin(), m_lib.lines.end(), "ScanWriteBuffer 0x92"), m_lib.lines.end());
    int start = 0, end = 0;
    set.GetOrgPhysicalArea(0, pipral::eIM, &start, &end);
    EXPECT_EQ(start, moved) << "the scanner's new layout";
    EXPECT_EQ(end, end0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// A scanner that keeps a black-level status text is asked for it once per
// scan, when the client has its first whole buffer, and the text reaches
// the pipeline log; a scanner without one is not asked.
TEST_F(PipelineEmulatorOpen, BlackLevelStatusIsLoggedOncePerScan) {
    SetPipralLibrary(nullptr);
    std::filesystem::create_directories(GetPipelineIniPath().parent_path());
    std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=2\n";  // the pipeline log keeps the driver's lines
    for (bool keeps : {true, false}) {
        SCOPED_TRACE(keeps ? "keeps a status" : "keeps none");
        m_blackLevelStatus = keeps;
        StartEmulator(true, qlnemu::kPipelineCisFamily);
        int handle = 0;
        api::ScannerPipelineRecord* rec = Open(handle, true);
        ASSERT_NE(rec, nullptr);
        const ChartScan k{"status", qlnemu::kPipelineCisFamily, 300, false, 0, 2400, 0, 600};
        int asked = 0;
        for (int scan = 0; scan < 2; ++scan) {
            ASSERT_EQ(SetWindowOf(handle, k), 0);
            const size_t from = m_emulator->CommandLog().size();
            const Page page = ScanToEnd(handle, rec);
            EXPECT_EQ(page.rc, 2);
            const auto log = m_emulator->CommandLog();
            for (size_t i = from; i < log.size(); ++i)
                if (log[i].kind == qlnemu::LogKind::Command && log[i].opcode() == 0x28 && log[i].cdb[2] == 0x80 &&
                    log[i].cdb[5] == 0xE0)
                    ++asked;
        }
        EXPECT_EQ(asked, keeps ? 2 : 0);
        // One pipeline log for the process: two lines of the first scanner's
        // two scans, none of the second's.
        const std::string logs = PipralLogs();
        int lines = 0;
        for (size_t at = logs.find("Black level status: cameras 6, all at 10"); at != std::string::npos;
             at = logs.find("Black level status: cameras 6, all at 10", at + 1))
            ++lines;
        EXPECT_EQ(lines, 2);
        EXPECT_EQ(scanCloseScanner(handle), 0);
        EXPECT_EQ(scanCloseLib(), 0);
        api::ResetLibraryForTests();
        m_emulator->Stop();
    }
}

// Bad lengths and fields of the WRITE BUFFER rows that the pipeline takes:
// the row's result, nothing to the scanner, nothing saved, and the data
// model as it was.
TEST_F(PipelineEmulatorOpen, BadWritesReachNeitherPipelineNorSpecialFlash) {
    StartEmulator(true, qlnemu::kPipelineCisFamily, m_root.sub("emulated_flash.bin"));
    int handle = 0;
    api::ScannerPipelineRecord* rec = Open(handle, true);
    ASSERT_NE(rec, nullptr);
    auto* pipe = static_cast<DataModelPipral*>(rec->pSWScanner);
    pipral::IScannerData& set = *pipe->col.GetScannerData(0);
    const int cams = set.GetNrCam();
    int pixels = 0;
    uint8_t* gain = set.GetPixelGain(1, 3, &pixels, true);
    ASSERT_NE(gain, nullptr);
    const std::vector<uint8_t> gainBefore(gain, gain + pixels);
    int start0 = 0, length0 = 0;
    set.GetOrgPhysicalArea(0, pipral::eIM, &start0, &length0);
    const int patchBefore = set.GetDummyPatchRef(0, pipral::eDW_R, 3);

    struct Row {
        const char* what;
        uint8_t id;
        int offset;
        std::vector<uint8_t> data;
        int result;
        const char* traced;  // a line of the library trace, or null
    };
    auto moved = StartStopRecords(set);
    moved[1] = static_cast<uint8_t>(moved[1] + 4);
    auto beyond = StartStopRecords(set);
    beyond[3] = 0xFF, beyond[4] = 0xF0;  // camera 0 ends past its real pixels
    auto reversed = StartStopRecords(set);
    reversed[3] = 0, reversed[4] = 0;  // camera 0 ends before it starts
    auto patches = PatchRecords(set, 2, 77);
    const std::vector<Row> rows = {
        {"0x3A one short", 0x3A, (1 << 8) | 3, std::vector<uint8_t>(static_cast<size_t>(pixels - 1), 32), -115,
         " Error copying pixel gain MSB values: "},
        {"0x3A one long", 0x3A, (1 << 8) | 3, std::vector<uint8_t>(static_cast<size_t>(pixels + 1), 32), -115,
         "  Length in scanWriteBuffer: "},
        {"0x3A unknown profile", 0x3A, (4 << 16) | (1 << 8) | 3, std::vector<uint8_t>(static_cast<size_t>(pixels), 32),
         -115, " Error: unknown profile number: "},
        {"0x92 one short", 0x92, 0, std::vector<uint8_t>(moved.begin(), moved.end() - 1), -115,
         " Error in GetPhysicalAndLogicalStartStopCalibrated"},
        {"0x92 end beyond the camera", 0x92, 0, beyond, -115, " Error in GetPhysicalAndLogicalStartStopCalibrated"},
        {"0x92 end before start", 0x92, 0, reversed, -115, " Error in GetPhysicalAndLogicalStartStopCalibrated"},
        {"0x97 one short", 0x97, 0, std::vector<uint8_t>(patches.begin(), patches.end() - 1), -115,
         " Error in GetWhiteAndBlackPatchInfo"},
        {"0xE0 one short", 0xE0, 0, {0x02}, -115, " Buffer length error, length: "},
        {"0xE0 one long", 0xE0, 0, {0x02, 0x58, 0x00}, -115, " Buffer length error, length: "},
        {"0x22 one short", 0x22, 0, std::vector<uint8_t>(static_cast<size_t>(cams - 1), 1), -115, nullptr},
        {"0x08 one short", 0x08, 0, std::vector<uint8_t>(7, 0), -115, nullptr},
        {"0xE1 empty", 0xE1, 0, {}, -115, " Buffer length error, length: "},
        {"0xE8 one short", 0xE8, 0, std::vector<uint8_t>(4, 0), -115, " Buffer length error, length: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t from = m_emulator->CommandLog().size();
        std::vector<uint8_t> data = r.data;
        data.reserve(data.size() + 1);
        EXPECT_EQ(scanWriteBuffer(handle, data.data(), 1, r.id, r.offset, static_cast<int>(r.data.size())), r.result);
        const auto log = m_emulator->CommandLog();
        EXPECT_FALSE(CommandSent(log, from, 0x3B, r.id)) << "nothing to the scanner";
        EXPECT_EQ(SpecialFlashWrites(log, from), 0) << "nothing saved";
        if (r.traced) {
            EXPECT_NE(LibraryTrace().find(r.traced), std::string::npos) << r.traced;
        }
        EXPECT_EQ(std::vector<uint8_t>(gain, gain + pixels), gainBefore);
        int start = 0, length = 0;
        set.GetOrgPhysicalArea(0, pipral::eIM, &start, &length);
        EXPECT_EQ(start, start0);
        EXPECT_EQ(set.GetDummyPatchRef(0, pipral::eDW_R, 3), patchBefore);
    }

    // The rows' long forms that the pipeline takes: the positions and the
    // two patch tables with a byte to spare.
    moved.push_back(0);
    EXPECT_EQ(scanWriteBuffer(handle, moved.data(), 1, 0x92, 0, static_cast<int>(moved.size())), 0);
    int start = 0, length = 0;
    set.GetOrgPhysicalArea(0, pipral::eIM, &start, &length);
    EXPECT_EQ(start, start0 + 4);
    patches.push_back(0);
    EXPECT_EQ(scanWriteBuffer(handle, patches.data(), 1, 0x97, 0, static_cast<int>(patches.size())), 0);
    EXPECT_EQ(set.GetDummyPatchRef(0, pipral::eDW_R, 3), 77 * 256);

    // The use mode in its right length: the pipeline's, and the firmware is
    // told the camera mode.
    const int useDpi = set.GetAppliedMode();
    uint8_t use[2] = {static_cast<uint8_t>(useDpi >> 8), static_cast<uint8_t>(useDpi)};
    const size_t beforeUse = m_emulator->CommandLog().size();
    EXPECT_EQ(scanWriteBuffer(handle, use, 1, 0xE0, 0, 2), 0) << LibraryTrace();
    EXPECT_TRUE(CommandSent(m_emulator->CommandLog(), beforeUse, 0x3B, 0xA2)) << "the camera mode";
    EXPECT_FALSE(CommandSent(m_emulator->CommandLog(), beforeUse, 0x3B, 0xE0));
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

}  // namespace
}  // namespace qln::lowlevel::apitest
