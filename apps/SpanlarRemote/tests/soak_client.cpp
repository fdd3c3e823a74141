// A scanning client of the server soak: a process of its own whose scanner
// library knows one network scanner, the remote scan server on loopback, and
// scans the same page again and again through it.
//
//   remote_soak_client <port> reference <file>   scans one page, writes it to <file>
//                                                and its SET WINDOW data to <file>.window
//   remote_soak_client <port> compare <file>     scans until its standard input
//                                                ends, each page against <file>
//
// At its end it prints "pages P whole W errors E wrong X refused R": pages
// started, pages that ended normally and equal the reference, pages that ended
// with an error the library reported, pages that ended normally but differ
// (or with a size the reference does not have), window requests refused while
// another client held the scanner.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api_test_support.h"
#include "ethernet/ethernet_scanner.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/registry.h"
#include "scan_test_support.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/scanner_list.h"

using namespace qln::lowlevel;

namespace {

// 300 dpi colour, one inch by 2.25 inches, half an inch from the left edge.
std::vector<uint8_t> PageWindow() {
    std::vector<uint8_t> w = scantest::MakeWindow(300, 1200, 2 * 1200 + 300, true, 24);
    const uint32_t offsetX = 600;
    w[14] = static_cast<uint8_t>(offsetX >> 24);
    w[15] = static_cast<uint8_t>(offsetX >> 16);
    w[16] = static_cast<uint8_t>(offsetX >> 8);
    w[17] = static_cast<uint8_t>(offsetX);
    return w;
}

bool InputEnded() {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c[64];
    return ::read(0, c, sizeof c) <= 0;
}

enum class Page { Whole, Error, Refused };

// One page: window, scan, reads until the library ends the scan.
Page ScanPage(int handle, std::vector<uint8_t>& image) {
    std::vector<uint8_t> window = PageWindow();
    const int w = scanSetWindow(handle, window.data(), static_cast<int>(window.size()));
    if (w == 34)
        return Page::Refused;  // reserved by another client
    if (w != 0)
        return Page::Error;
    uint8_t list = 0;
    if (scanScan(handle, &list, 1) != 0)
        return Page::Error;
    constexpr int kChunk = 65536 + 7;
    std::vector<uint8_t> buffer(kChunk);
    for (;;) {
        int got = 0;
        const int rc = scanRead(handle, buffer.data(), kChunk, 0, 0, &got);
        image.insert(image.end(), buffer.begin(), buffer.begin() + got);
        if (rc == 0 && got > 0)
            continue;
        // The normal end: end of scan with the end-of-medium sense.
        return rc == 2 && scanGetLastAsc(handle) == 0x3B09 ? Page::Whole : Page::Error;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const int port = std::atoi(argv[1]);
    const bool reference = !std::strcmp(argv[2], "reference");
    const std::string file = argv[3];

    apitest::ApiRig rig({}, "[LOG]\nTRACELEVEL=0\n");
    namespace reg = plat::registry;
    reg::SetDword(reg::Root::LocalMachine, "Software\\Qln\\Spanlar\\ProductInfo", reg::kKeyWow64_32Key, "OEM", 0);
    std::filesystem::create_directories(GetSettingsIniPath().parent_path());
    std::ofstream(GetSettingsIniPath()) << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=SERVERHOST"
                                        << "\nPort=" << port << "\nSerial=EMUHOST00001\n";
    api::SetScannerObjectFactory([] {
        BasicSTIScannerConfig cfg;
        cfg.ethernet = std::make_unique<CEthernetScanner>();
        cfg.listSource = std::make_unique<CScannerList>(
            ScannerListSettings{}, nullptr, [](std::vector<plat::devices::StillImageDevice>&) { return true; });
        return std::unique_ptr<QlnLowLevelScannerInterface>(std::make_unique<BasicSTIScanner>(std::move(cfg)));
    });
    int handle = 0, open = 0;
    if (scanOpenLib() != 0 || scanGetNextScanner(&handle, &open, 1) != 0 || scanOpenScanner(handle) != 0) {
        std::printf("the scanner did not open\n");
        return 1;
    }
    std::vector<uint8_t> expected;
    if (!reference) {
        std::ifstream in(file, std::ios::binary);
        expected.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int pages = 0, whole = 0, errors = 0, wrong = 0, refused = 0;
    int rc = 0, errorsInARow = 0;
    while (!InputEnded()) {
        if (reference && pages >= 20) {
            rc = 1;  // no page alone came through
            break;
        }
        std::vector<uint8_t> image;
        const Page p = ScanPage(handle, image);
        if (p == Page::Refused) {
            ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        ++pages;
        // The scanner goes back to the others: the implicit reservation would
        // keep it for this client as long as it goes on scanning.
        scanReleaseUnit(handle);
        if (p == Page::Error) {
            ++errors;
            // A connection the server ended stays ended: open the scanner again.
            if (++errorsInARow >= 3) {
                scanCloseScanner(handle);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                scanOpenScanner(handle);
                errorsInARow = 0;
            }
            continue;
        }
        errorsInARow = 0;
        if (reference) {
            const std::vector<uint8_t> window = PageWindow();
            std::ofstream(file + ".window", std::ios::binary)
                .write(reinterpret_cast<const char*>(window.data()), static_cast<std::streamsize>(window.size()));
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                        static_cast<std::streamsize>(image.size()));
            ++whole;
            break;
        }
        // Some time with the page, as a scanning program takes to keep it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (image == expected) {
            ++whole;
        } else {
            ++wrong;
            std::fprintf(stderr, "page %d: %zu bytes, the reference has %zu\n", pages, image.size(),
                         expected.size());
        }
    }
    scanCloseScanner(handle);
    scanCloseLib();
    std::printf("pages %d whole %d errors %d wrong %d refused %d\n", pages, whole, errors, wrong, refused);
    std::fflush(stdout);
    return rc;
}
