// The library's C entries against a pipeline scanner that reports absurd
// inquiry values or misbehaves during a scan: the emulator program (a
// process of its own, so that every thread of this process is the
// library's) with its fault options, the real pipeline library. Whatever the
// scanner says, the library allocates no more than the largest model needs,
// refuses what its pipeline cannot do at open, ends a scan it cannot finish
// with an error within its bounds, and leaves no thread behind its close.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "core/trace_stream.h"
#include "diaglogs/library_result.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/clock.h"
#include "emulator_program.h"
#include "qln_test_root.h"
#include "scan_test_support.h"
#include "settings_internal.h"
#if QLN_API_WITH_ETHERNET
#include "ethernet/network_helpers.h"
#endif

extern char** environ;

namespace qln::lowlevel::apitest {
namespace {

using qlntest::EmulatorProgram;
using qlntest::ThreadsOfThisProcess;
using qlntest::ThreadsOfThisProcessAfterJoins;

// The peak resident size of this process (kB).
long PeakResidentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::vector<uint8_t> GreyWindow() {
    // 300 dpi grey, 3 x 1 inch of the chart.
    std::vector<uint8_t> w = scantest::MakeWindow(300, 3600, 1200, false, 8);
    for (int i = 0; i < 4; ++i) {
        w[14 + static_cast<size_t>(i)] = static_cast<uint8_t>(7200u >> (24 - 8 * i));
        w[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(4200u >> (24 - 8 * i));
    }
    return w;
}

class HostileScanner : public ::testing::Test {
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
        SetPipralLibrary(nullptr);  // the real pipeline library, loaded by the driver
        // Opened as the scanning application does: no special flash is read
        // at open (the emulated pipeline scanner comes uncalibrated).
        g_bApplicationInControl = true;
#endif
    }
    void TearDown() override {
        api::ResetLibraryForTests();
        g_bApplicationInControl = false;
        m_emulator.reset();
        api::SetAdapterAddressSource(nullptr);
        ::unsetenv(api::kIniPathVariable);
        internal::ResetSettingsCachesForTesting();
    }

    void StartEmulator(const std::vector<std::string>& faults) {
        m_emulator = std::make_unique<EmulatorProgram>("QLNEMU-PIPE", "PIP000000001", faults, m_log);
        ASSERT_NE(m_emulator->Port(), 0u);
        const std::filesystem::path settings = GetSettingsIniPath();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings, std::ios::trunc)
            << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-PIPE\nPort=" << m_emulator->Port()
            << "\nSerial=PIP000000001\n";
    }

    // Opens the library and the emulated scanner; the open's result.
    int Open(int& handle) {
        EXPECT_EQ(scanOpenLib(), 0);
        int isOpen = -1;
        EXPECT_EQ(scanGetNextScanner(&handle, &isOpen, 1), 0);
        return scanOpenScanner(handle);
    }

    // The emulator's commands of one opcode so far.
    size_t CommandsLogged(const std::string& name) const {
        std::ifstream in(m_log);
        std::string line;
        size_t n = 0;
        while (std::getline(in, line))
            n += line.find(name) != std::string::npos ? 1 : 0;
        return n;
    }

    static std::string LibraryTrace() {
        std::ifstream in(TraceFilePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    plat::testing::TempRoot m_root;
    std::string m_ini;
    std::string m_log = m_root.sub("emulator.log");
    std::unique_ptr<EmulatorProgram> m_emulator;
#if QLN_API_WITH_ETHERNET
    std::unique_ptr<net::ScopedNetworkHelpers> m_network;
#endif
};

// How much the peak resident size grows while a forked child opens the
// scanner (kB; -1 when the child failed): a child of its own, so that what
// earlier tests touched does not count.
long OpenGrowthKbInAChild(HostileScanner& test, int& openResult) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const long before = PeakResidentKb();
        int handle = 0;
        long result[2] = {0, 0};
        int isOpen = -1;
        if (scanOpenLib() != 0 || scanGetNextScanner(&handle, &isOpen, 1) != 0)
            ::_exit(1);
        result[1] = scanOpenScanner(handle);
        result[0] = PeakResidentKb() - before;
        (void)!::write(fds[1], result, sizeof result);
        ::_exit(0);
    }
    (void)test;
    ::close(fds[1]);
    long result[2] = {-1, -1};
    const bool got = ::read(fds[0], result, sizeof result) == static_cast<ssize_t>(sizeof result);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status))
        return -1;
    openResult = static_cast<int>(result[1]);
    return result[0];
}

// A scanner that reports a buffer of 4 GiB opens with the buffer the
// description caps (4 MiB): nothing of the open sizes a buffer by the
// reported value.
TEST_F(HostileScanner, AnAbsurdBufferSizeCostsTheOpenNoMoreMemory) {
    StartEmulator({});
    int rc = -1;
    const long plain = OpenGrowthKbInAChild(*this, rc);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(rc, 0);
    m_emulator.reset();
    StartEmulator({"--inquiry", "0xC1:24:0xFF,0xFF,0xFF,0xFF"});
    const long absurd = OpenGrowthKbInAChild(*this, rc);
    ASSERT_GE(absurd, 0);
    EXPECT_EQ(rc, 0);
    // The capped buffer (4 MiB) and what a second run of the same open may
    // differ by.
    EXPECT_LE(absurd, plain + 64 * 1024) << "peak grew by " << absurd << " kB, a plain open by " << plain << " kB";
}

// Reads a scan until a read fails (at most `most` reads); that read's result.
int ReadUntilFailure(int handle, int most = 10000) {
    std::vector<uint8_t> chunk(64 * 1024);
    for (int i = 0; i < most; ++i) {
        int got = 0;
        const int rc = scanRead(handle, chunk.data(), static_cast<int>(chunk.size()), 0, 0, &got);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// A scanner whose every image READ is cut short (1 000 bytes, the
// incorrect-length flag) fails the scan; closing the scanner and the library
// stops and joins every thread the library started for it, so a client that
// ends right after the close races nothing.
TEST_F(HostileScanner, NoThreadOutlivesTheCloseOfAFailedScan) {
    StartEmulator({"--short-image-reads", "1000"});
    const size_t before = ThreadsOfThisProcess();
    int handle = 0;
    ASSERT_EQ(Open(handle), 0);
    std::vector<uint8_t> window = GreyWindow();
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0);
    EXPECT_NE(ReadUntilFailure(handle), 0);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    EXPECT_EQ(ThreadsOfThisProcessAfterJoins(before), before);
}

// A scanner that answers every image READ with a stop/start (0x3A89) is told
// to resume a bounded number of times while no data come, then the scan
// ends with the bandwidth warning as the scanner's sense code; the clock is
// a manual one the test moves while the read runs.
TEST_F(HostileScanner, EndlessStopStartEndsTheScanWithinItsBound) {
    plat::ScopedManualClock manual;
    StartEmulator({"--image-read-sense", "0x3A:0x89"});
    int handle = 0;
    ASSERT_EQ(Open(handle), 0);
    std::vector<uint8_t> window = GreyWindow();
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0);
    const size_t scansBefore = CommandsLogged("cdb 1B");
    auto read = std::async(std::launch::async, [&] { return ReadUntilFailure(handle, 100); });
    const auto start = std::chrono::steady_clock::now();
    while (read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
        manual.clock().Advance(100);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the read never ended";
    EXPECT_EQ(read.get(), 2);
    EXPECT_EQ(static_cast<uint32_t>(scanGetLastAsc(handle)),
              diag::MakeLibraryResult(diag::kErrorBandwidthStop));
    const size_t resumes = CommandsLogged("cdb 1B") - scansBefore;
    EXPECT_GE(resumes, 1u);
    EXPECT_LE(resumes, static_cast<size_t>(pipedriver::kMaxResumesWithoutData));
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// What a failed scan tells its client: the read's result is 0, one of the
// library's return codes with a text, or CHECK CONDITION with a sense code
// that has a text (a sense code, or a result code the library stores as one);
// never a status value of its own.
struct FailedScanCase {
    const char* name;
    std::vector<std::string> faults;
    int result;     // of the failing read; 0: any documented one
    uint32_t sense; // after a result of 2; 0: any documented one
};

void PrintTo(const FailedScanCase& k, std::ostream* os) { *os << k.name; }

bool HasText(uint32_t resultCode) {
    char text[512] = {};
    return resultCode != 0 && scanGetErrorMessageFromQlnResult(resultCode, text, sizeof text, 0) == 0 && text[0] != 0;
}

class HostileScannerResults : public HostileScanner, public ::testing::WithParamInterface<FailedScanCase> {};

TEST_P(HostileScannerResults, AFailedScanEndsWithADocumentedResult) {
    const FailedScanCase& k = GetParam();
    plat::ScopedManualClock manual;
    StartEmulator(k.faults);
    int handle = 0;
    ASSERT_EQ(Open(handle), 0);
    std::vector<uint8_t> window = GreyWindow();
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    uint8_t list = 0;
    ASSERT_EQ(scanScan(handle, &list, 1), 0);
    auto read = std::async(std::launch::async, [&] { return ReadUntilFailure(handle, 1000); });
    const auto start = std::chrono::steady_clock::now();
    while (read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
        manual.clock().Advance(100);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the read never ended";
    const int rc = read.get();
    ASSERT_NE(rc, 0);
    if (k.result != 0) {
        EXPECT_EQ(rc, k.result);
    }
    if (rc == 2) {
        const uint32_t sense = static_cast<uint32_t>(scanGetLastAsc(handle));
        if (k.sense != 0) {
            EXPECT_EQ(sense, k.sense);
        }
        const uint32_t code = sense > 0xFFFF ? sense : scanAscAscq2QlnResult(static_cast<int>(sense));
        EXPECT_TRUE(HasText(code)) << "sense 0x" << std::hex << sense;
    } else {
        EXPECT_TRUE(HasText(scanErrorReturnCode2QlnResult(rc))) << "result " << rc;
    }
    // The handle stays valid after whatever the scanner did.
    EXPECT_NE(scanTestUnitReady(handle), -153);
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileScannerResults,
    ::testing::Values(
        FailedScanCase{"ShortReads", {"--short-image-reads", "1000"}, 0, 0},
        FailedScanCase{"StopStartForEver", {"--image-read-sense", "0x3A:0x89"}, 2,
                       diag::MakeLibraryResult(diag::kErrorBandwidthStop)},
        FailedScanCase{"NoMedia", {"--image-read-sense", "0x3A:0x00"}, 2, 0x3A00},
        // Nothing but empty image READs: the retriever's time-out.
        FailedScanCase{"EmptyReadsForEver", {"--empty-reads-every", "1"}, 2, 0xE005},
        // The scanner closes the connection in the middle of the image data:
        // the connection reset as the sense code, with the system's text.
        FailedScanCase{"DroppedConnection", {"--drop-after", "200000"}, 2, 10054}),
    [](const auto& info) { return std::string(info.param.name); });

// A scanner without camera modes (page 0xC1 byte 125 = 0) has firmware that
// does not serve software processing: it opens with that warning (a client
// may still update its firmware), but its scan is refused with the warning's
// result code, which has a text, as the sense code; scanned anyway, its page
// would end early with a normal end of medium.
TEST_F(HostileScanner, NoCameraModesRefuseTheScanWithADocumentedResult) {
    StartEmulator({"--inquiry", "0xC1:125:0"});
    int handle = 0;
    ASSERT_EQ(Open(handle), 0) << LibraryTrace();
    std::vector<uint8_t> window = GreyWindow();
    ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
    const size_t scansBefore = CommandsLogged("cdb 1B");
    uint8_t list = 0;
    EXPECT_EQ(scanScan(handle, &list, 1), 2);
    const uint32_t sense = static_cast<uint32_t>(scanGetLastAsc(handle));
    EXPECT_EQ(sense, static_cast<uint32_t>(scanDiagnosticsErrorCode2QlnResult(5004)));
    char text[512] = {};
    EXPECT_EQ(scanGetErrorMessageFromQlnResult(sense, text, sizeof text, 0), 0);
    EXPECT_NE(std::string(text).find("firmware"), std::string::npos) << text;
    EXPECT_EQ(CommandsLogged("cdb 1B"), scansBefore) << "no SCAN reaches the scanner";
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// Inquiry values the pipeline cannot work with are refused at open (the
// open's failure, nothing built), the ones it can are taken.
struct OpenCase {
    const char* name;
    std::vector<std::string> inquiry;  // --inquiry values
    int result;                        // of scanOpenScanner
    const char* traced;                // a line of the library trace, or null
};

void PrintTo(const OpenCase& k, std::ostream* os) { *os << k.name; }

class HostileScannerOpen : public HostileScanner, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(HostileScannerOpen, RefusesWhatThePipelineCannotDo) {
    const OpenCase& k = GetParam();
    std::vector<std::string> args;
    for (const std::string& v : k.inquiry) {
        args.push_back("--inquiry");
        args.push_back(v);
    }
    StartEmulator(args);
    int handle = 0;
    EXPECT_EQ(Open(handle), k.result) << LibraryTrace();
    if (k.traced) {
        EXPECT_NE(LibraryTrace().find(k.traced), std::string::npos) << LibraryTrace();
    }
    if (k.result == 0) {
        // A window and a scan still work on what was taken.
        std::vector<uint8_t> window = GreyWindow();
        EXPECT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
        EXPECT_EQ(scanCloseScanner(handle), 0);
    }
    EXPECT_EQ(scanCloseLib(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostileScannerOpen,
    ::testing::Values(
        // Padding alignment: byte 127 above 128 is a power of two; the
        // pipeline pads to at most 128 bytes.
        OpenCase{"Alignment128", {"0xC1:127:0x87"}, 0, nullptr},
        OpenCase{"Alignment256", {"0xC1:127:0x88"}, -115, " Error: unsupported padding alignment"},
        OpenCase{"Alignment2Pow30", {"0xC1:127:0x9E"}, -115, " Error: unsupported padding alignment"},
        OpenCase{"Alignment2Pow127", {"0xC1:127:0xFF"}, -115, " Error: unsupported padding alignment"},
        // The Y scaling range is a length below 2^31.
        OpenCase{"YScalingIntMin", {"0xC4:72:0x80,0,0,0"}, -115, " Error: unsupported Y scaling range"},
        OpenCase{"YScalingAllOnes", {"0xC4:72:0xFF,0xFF,0xFF,0xFF"}, -115, " Error: unsupported Y scaling range"},
        // A buffer of 0 bytes holds no transfer.
        OpenCase{"BufferSize0", {"0xC1:24:0,0,0,0"}, -115, " Error: scanner buffer size 0"},
        // The model has six cameras; their layouts and widths are the model's.
        OpenCase{"SixCameras", {"0xC5:4:0,0,0,6"}, 0, nullptr},
        OpenCase{"OneCamera", {"0xC5:4:0,0,0,1"}, -115, " Error: unsupported number of cameras"},
        OpenCase{"SevenCameras", {"0xC5:4:0,0,0,7"}, -115, " Error: unsupported number of cameras"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::lowlevel::apitest
