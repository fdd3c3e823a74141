// The scanner library's network client on one side of loopback, the server in
// a process of its own on the other, sharing a scanner through its own scanner
// library: scans byte for byte, a second client told that the scanner is
// reserved, and a client killed in the middle of a scan. The shared scanner is
// the network emulator (admitted by the test-only setting) or, as in an
// installation, a local USB scanner: the USB scanner service on the fake USB
// scanner, which answers from the emulator's scanner model.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api_test_support.h"
#include "emulator/test_chart.h"
#include "emulator_client.h"
#include "ethernet/ethernet_scanner.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/registry.h"
#include "remote_test_support.h"
#include "scan_test_support.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_list.h"

namespace {

using namespace qln::lowlevel;
constexpr uint32_t kScanWidth = 36 * 1200;

// The library of this process knows one network scanner: the server.
class ClientRig {
public:
    explicit ClientRig(uint16_t serverPort) {
        namespace reg = plat::registry;
        reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "OEM",
                      0);
        std::filesystem::create_directories(GetSettingsIniPath().parent_path());
        std::ofstream(GetSettingsIniPath()) << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=SERVERHOST"
                                            << "\nPort=" << serverPort << "\nSerial=EMUHOST00001\n";
        api::SetScannerObjectFactory([] {
            BasicSTIScannerConfig cfg;
            cfg.ethernet = std::make_unique<CEthernetScanner>();
            cfg.listSource = std::make_unique<CScannerList>(
                ScannerListSettings{}, nullptr, [](std::vector<plat::devices::StillImageDevice>&) { return true; });
            return std::unique_ptr<QlnLowLevelScannerInterface>(std::make_unique<BasicSTIScanner>(std::move(cfg)));
        });
    }

private:
    apitest::ApiRig m_rig{{}, "[LOG]\nTRACELEVEL=0\n"};
};

qlnemu::ImageGeometry Geometry(int dpi, bool colour, int bits) {
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = static_cast<uint16_t>(dpi);
    g.offsetX = 600;
    g.width = 1200;
    g.length = 2 * 1200 + 300;
    g.colour = colour;
    g.bitsPerSample = static_cast<uint8_t>(colour ? bits / 3 : bits);
    return g;
}

std::vector<uint8_t> WindowOf(const qlnemu::ImageGeometry& g, int bits) {
    std::vector<uint8_t> w = scantest::MakeWindow(g.dpiX, g.width, g.length, g.colour, bits);
    w[14] = static_cast<uint8_t>(g.offsetX >> 24);
    w[15] = static_cast<uint8_t>(g.offsetX >> 16);
    w[16] = static_cast<uint8_t>(g.offsetX >> 8);
    w[17] = static_cast<uint8_t>(g.offsetX);
    return w;
}

int ReadAll(int handle, std::vector<uint8_t>& image, int chunk) {
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    for (;;) {
        int got = 0;
        const int rc = scanRead(handle, buffer.data(), chunk, 0, 0, &got);
        image.insert(image.end(), buffer.begin(), buffer.begin() + got);
        if (rc != 0 || got == 0)
            return rc;
    }
}

enum class Shared { NetworkEmulator, LocalUsbScanner };

class LibraryThroughServer : public ::testing::TestWithParam<Shared> {
protected:
    remotetest::ServerProcess server{GetParam() == Shared::LocalUsbScanner ? std::vector<std::string>{"--usb"}
                                                                           : std::vector<std::string>{}};
    std::unique_ptr<ClientRig> rig;
    int handle = 0;
    void SetUp() override {
        ASSERT_NE(server.port(), 0) << "the server host did not start";
        rig = std::make_unique<ClientRig>(server.port());
        ASSERT_EQ(scanOpenLib(), 0);
        int h = 0, open = 0;
        ASSERT_EQ(scanGetNextScanner(&h, &open, 1), 0);
        handle = h;
        ASSERT_EQ(scanGetHardwareType(handle), 4u);
        ASSERT_EQ(scanOpenScanner(handle), 0);
    }
    void TearDown() override {
        scanCloseScanner(handle);
        scanCloseLib();
        rig.reset();
    }
    void ScanAndCompare(int dpi, bool colour, int bits, int chunk) {
        SCOPED_TRACE(::testing::Message() << dpi << " dpi " << bits << " bit, reads of " << chunk);
        const qlnemu::ImageGeometry g = Geometry(dpi, colour, bits);
        std::vector<uint8_t> window = WindowOf(g, bits);
        ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
        uint8_t list = 0;
        ASSERT_EQ(scanScan(handle, &list, 1), 0);
        std::vector<uint8_t> image;
        EXPECT_EQ(ReadAll(handle, image, chunk), 2);
        EXPECT_EQ(scanGetLastAsc(handle), 0x3B09);
        std::vector<uint8_t> expected(g.TotalBytes());
        qlnemu::RenderChartBytes(g, kScanWidth, 0, expected);
        ASSERT_EQ(image.size(), expected.size());
        EXPECT_TRUE(image == expected) << "first difference at byte "
                                       << (std::mismatch(image.begin(), image.end(), expected.begin()).first -
                                           image.begin());
    }
};

TEST_P(LibraryThroughServer, ScansArriveByteForByte) {
    ScanAndCompare(100, false, 8, 65536 + 7);
    ScanAndCompare(300, true, 24, 65536 + 7);
    ScanAndCompare(200, true, 48, 1000);
}

// The last READ of a scan meets the end of the medium: the library ends the
// scan with its end-of-scan result and counts every byte once, whether the
// data READ before it ended exactly at the end of the image or short.
TEST_P(LibraryThroughServer, TheEndOfTheScanComesWithTheRightTotal) {
    const auto total = static_cast<int>(Geometry(100, false, 8).TotalBytes());
    ASSERT_EQ(total % 5, 0);
    for (const int chunk : {total, total / 5, total - 1, total / 5 + 1})
        ScanAndCompare(100, false, 8, chunk);
}

TEST_P(LibraryThroughServer, AnotherClientIsToldReservedAndAKilledClientFreesTheScanner) {
    // A raw client in a process of its own starts a scan and stops in its middle.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        emutest::TestClient c(server.port());
        const qlnemu::ImageGeometry g = Geometry(300, true, 24);
        std::vector<uint8_t> window = WindowOf(g, 24);
        const bool ok = c.Exchange(emutest::SetWindowCmd(static_cast<uint32_t>(window.size())), window).result == 0 &&
                        c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result == 0 &&
                        c.ReadImage(10000).result == 0;
        const char mark = ok ? 'y' : 'n';
        (void)!::write(ready[1], &mark, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char mark = 0;
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(mark, 'y');

    const qlnemu::ImageGeometry g = Geometry(100, false, 8);
    std::vector<uint8_t> window = WindowOf(g, 8);
    EXPECT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 34) << "reserved by the other";
    EXPECT_EQ(scanTestUnitReady(handle), 0) << "served while reserved";

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The server notices the closed connection and gives the scanner back.
    int rc = 34;
    for (int i = 0; i < 200 && rc == 34; ++i) {
        rc = scanSetWindow(handle, window.data(), static_cast<int>(window.size()));
        if (rc == 34)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(rc, 0);
    ScanAndCompare(100, false, 8, 4096);
}

INSTANTIATE_TEST_SUITE_P(SharedScanner, LibraryThroughServer,
                         ::testing::Values(Shared::NetworkEmulator, Shared::LocalUsbScanner),
                         [](const ::testing::TestParamInfo<Shared>& i) {
                             return i.param == Shared::LocalUsbScanner ? std::string("LocalUsbScanner")
                                                                       : std::string("NetworkEmulator");
                         });

}  // namespace
