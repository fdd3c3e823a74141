// Image data of a scan from the fake USB scanner through the USB service and
// the shared block to the library's reader (CYUsbScanner::Read, 1 MiB reads),
// against memcpy of the same bytes into the same reader buffer. The fake
// scanner stands in for the USB controller, whose copy into the slots is
// made by the CPU here (by DMA on a real link), so the path holds two copies
// against memcpy's one. Prints every paired ratio (memcpy time / path time,
// i.e. path bandwidth / memcpy bandwidth) and their median (goal: at least 0.5),
// and a second ratio against the two copies this set-up cannot avoid (the fake
// scanner's copy into slot-sized pieces of a block as large as the service's,
// then the copy to the reader), which is the service's own share.
// The block lives on tmpfs (/dev/shm here, /run/qln for the service).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "emulator_client.h"
#include "fake_usb_scanner.h"
#include "qln_test_root.h"
#include "spanlar_service.h"
#include "usbservice/request_block.h"
#include "usbservice_client/cy_usb_scanner.h"

namespace {

using namespace usbservice;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kImageBytes = 256u << 20;

}  // namespace

int main() {
    // The service's objects live in /run (tmpfs); so do the bench's.
    if (::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 0);
    plat::testing::TempRoot root;
    auto core = std::make_shared<testing::FakeScannerCore>();
    core->cannedImage.resize(kImageBytes);
    for (std::size_t i = 0; i < kImageBytes; ++i)
        core->cannedImage[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    testing::FakeUsbBackend backend(core);
    ServiceEnvironment env;
    env.group = ::getegid();
    env.backend = &backend;
    env.logPath = root.path() + "/bench.log";
    env.backupPath = root.path() + "/bench.bck";
    CSpanlarservice service(env);
    service.OnStart({"Spanlar Service", "-t:0"});
    if (!service.WaitServing(20000)) {
        std::fprintf(stderr, "service did not start\n");
        return 1;
    }
    qln::lowlevel::ScannerRecord rec;
    rec.type = qln::lowlevel::kRecordUsbService;
    const qln::lowlevel::TransportCall call{1, rec};
    qln::lowlevel::CYUsbScanner scanner;
    if (!scanner.QueryScannerStatus(call)) {
        std::fprintf(stderr, "no scanner\n");
        return 1;
    }
    const auto window = emutest::Window(100, 100, 0, 0, 1200, 1200, 2, 8);
    for (const uint32_t kReadLength : {1u << 20, 0x3FFFC0u}) {
    std::vector<uint8_t> buffer(kReadLength);

    auto path = [&]() -> double {
        core->cannedAt = 0;
        const uint8_t id = 0;
        scanner.SetWindow(call, window);
        scanner.Scan(call, std::span<const uint8_t>(&id, 1));
        std::size_t total = 0;
        const auto t0 = Clock::now();
        for (;;) {
            int received = 0;
            const int rc = scanner.Read(call, buffer, 0, 0, received);
            total += static_cast<std::size_t>(received);
            benchmark::DoNotOptimize(buffer.data());
            if (rc != 0 || received == 0)
                break;
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const std::size_t last = kImageBytes % kReadLength ? kImageBytes % kReadLength : kReadLength;
        if (total != kImageBytes ||
            std::memcmp(buffer.data(), core->cannedImage.data() + kImageBytes - last, last) != 0) {
            std::fprintf(stderr, "short or wrong image: %zu bytes\n", total);
            std::exit(1);
        }
        return s;
    };
    auto copy = [&]() -> double {
        const auto t0 = Clock::now();
        for (std::size_t at = 0; at < kImageBytes; at += kReadLength) {
            std::memcpy(buffer.data(), core->cannedImage.data() + at, std::min<std::size_t>(kReadLength, kImageBytes - at));
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };

    std::vector<uint8_t> slots(kBlockSize);
    auto twoCopies = [&]() -> double {
        const auto t0 = Clock::now();
        std::size_t slot = kFirstResponseSlot;
        for (std::size_t at = 0; at < kImageBytes; at += kReadLength) {
            const std::size_t n = std::min<std::size_t>(kReadLength, kImageBytes - at);
            for (std::size_t piece = 0; piece < n; piece += kSlotSize) {
                const std::size_t m = std::min(kSlotSize, n - piece);
                uint8_t* s = slots.data() + kHeaderSize + slot * kSlotSize;
                std::memcpy(s, core->cannedImage.data() + at + piece, m);
                benchmark::ClobberMemory();
                std::memcpy(buffer.data() + piece, s, m);
                slot = slot == kLastResponseSlot ? kFirstResponseSlot : slot + 1;
            }
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };

    path();  // warm-up: page faults of the slots and the buffer
    copy();
    twoCopies();
    std::vector<double> ratios, ratios2;
    for (int pair = 0; pair < 15; ++pair) {
        const double p = path();
        const double c = copy();
        const double c2 = twoCopies();
        ratios.push_back(c / p);
        ratios2.push_back(c2 / p);
        std::printf("round %2d: path %7.1f MB/s, memcpy %7.1f MB/s, two copies %7.1f MB/s, ratios %.3f %.3f\n", pair,
                    kImageBytes / p / 1e6, kImageBytes / c / 1e6, kImageBytes / c2 / 1e6, c / p, c2 / p);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(ratios2.begin(), ratios2.end());
    std::printf("reads of %u bytes: against memcpy median ratio %.3f (min %.3f, max %.3f, %zu pairs; goal >= 0.5)\n",
                kReadLength, ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size());
    std::printf("reads of %u bytes: against the two unavoidable copies median ratio %.3f (min %.3f, max %.3f)\n",
                kReadLength, ratios2[ratios2.size() / 2], ratios2.front(), ratios2.back());
    }
    service.OnStop();
    return 0;
}
