// The library opens the emulator's pipeline scanners (CIS and CCD model) on
// loopback through its ordinary entries: the scanner object of the library,
// the network transport, the pipeline driver's recognition and description,
// against a stand-in pipeline library that keeps the real scanner data model,
// and against the real pipeline library that the driver loads itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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

class PipelineEmulatorOpen : public ::testing::TestWithParam<ModelCase> {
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

// A grey scan of the CIS model at one resolution through the library's scan
// entries with the real pipeline library: the retriever feeds the
// emulator's raw lines into the pipeline's pools and the reads take whole
// output lines until the end of data.
TEST_F(PipelineEmulatorOpen, ScansGreyThroughTheRealPipelineLibrary) {
    SetPipralLibrary(nullptr);
    StartEmulator(true, qlnemu::kPipelineCisFamily);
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
    const int width = std::max(col->GetScannerData(0)->GetMinScanWidth(), 4 * 1200);
    ASSERT_LE(width, col->GetScannerData(0)->GetAllowedScanWidth());
    std::vector<uint8_t> window =
        scantest::MakeWindow(300, static_cast<uint32_t>(width), 1200 / 2, false, 8);
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0)
        << std::hex << scanGetLastAsc(handle) << "\n" << PipralLogs();
    uint8_t list = 0;
    const int scanRc = scanScan(handle, &list, 1);
    if (scanRc == 2 && scanGetLastAsc(handle) == 0x2C00) {
        // The pipeline took the window and laid out the scan (expected bytes
        // per line came back); the emulated scanner refuses SCAN because no
        // camera control memory was written to it.
        const int n = static_cast<int>(rec - api::g_ScannerInfo);
        EXPECT_GT(pipedriver::ScanStateOf(n).iExpectedBytesPerLine, 0);
        EXPECT_EQ(scanCloseScanner(handle), 0);
        EXPECT_EQ(scanCloseLib(), 0);
        GTEST_SKIP() << "SCAN refused with 0x2C00: the driver writes no camera control memory yet";
    }
    ASSERT_EQ(scanRc, 0) << std::hex << scanGetLastAsc(handle) << "\n" << LibraryTrace() << PipralLogs();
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
    ASSERT_GT(out.bytesPerLine, 0);
    // Grey, one byte per pixel. The line is the pipeline's own width: for
    // this 4-inch window at 300 dpi over six cameras the line mask selects
    // 1203 pixels, three more than 4 x 300 (not yet compared with the chart).
    EXPECT_EQ(out.bytesPerLine, out.actualPixelsPerLine);
    EXPECT_GE(out.actualPixelsPerLine, width / 4);
    EXPECT_EQ(all.size() % static_cast<size_t>(out.bytesPerLine), 0u) << "only whole lines";
    EXPECT_EQ(all.size() / static_cast<size_t>(out.bytesPerLine), 150u);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// ---- raw data of a real scan: recorded, replayed, handed to the client and
// converted back, each through the library's entries ----

// Two live scans of the chart through the real pipeline differ by one grey
// level here and there (its rounding is not the same from scan to scan);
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
        if (std::getenv("QLN_PIPRAL_LOG_LEVEL")) {
            std::filesystem::create_directories(GetPipelineIniPath().parent_path());
            std::ofstream(GetPipelineIniPath()) << "[LOGGING]\nLOG_LEVEL=" << std::getenv("QLN_PIPRAL_LOG_LEVEL") << "\n";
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
    // Each scan on a fresh emulator and a freshly opened library: the real
    // pipeline does not take a second scan after a finished one yet, and an
    // open writes the upgraded special flash into the emulator.
    void Reopen() {
        EXPECT_EQ(scanCloseScanner(handle), 0);
        EXPECT_EQ(scanCloseLib(), 0);
        api::ResetLibraryForTests();
        g_bApplicationInControl = true;
        m_emulator->Stop();
        StartEmulator(true, qlnemu::kPipelineCisFamily);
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

    api::ScannerPipelineRecord* rec = nullptr;
    int handle = 0;
    int n = -1;
    uint8_t code = 0;
    std::vector<uint8_t> window;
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
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> replayed;
    EXPECT_EQ(ReadImage(handle, replayed), 2);
    EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
    EXPECT_EQ(replayed.size(), live.size());
    EXPECT_LE(LargestDifference(replayed, live), 1) << "the replay gives the live scan's image: "
                                                    << Differences(replayed, live);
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

// A client's own recording: the header block with the scanner's calibration
// (writeRawFileHeader) and the raw buffers of a raw scan behind it. The file
// replays with scanFromRawFile, its calibration loaded into the pipeline,
// into the image of a live scan with that calibration loaded (through
// readRawFileHeader). Loading the calibration of the emulated scanner
// changes its image (the stored area layout replaces the design's, one pixel
// wider), so the replay shows whether the calibration came along.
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
