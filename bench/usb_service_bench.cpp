// Image data of a scan from the fake USB scanner through the USB service and
// the shared block to the library's reader (CYUsbScanner::Read, reads of 1 MiB
// and of 4 194 240 bytes), against memcpy of the same bytes into the same
// reader buffer. The fake scanner's copy into the slots stands in for the USB
// controller's DMA; it is made once, straight from the scanner's bytes into
// the slot, and the library's copy to the reader is the only other one.
// Two set-ups, each on a service of its own:
//  - "device thread": the fake scanner completes the bulk-IN transfers on a
//    thread of its own, as the host controller does while the service and the
//    library work; it gains over the serial set-up only where the device's
//    thread finds a free core and memory bandwidth to spare;
//  - "serial": the fake scanner fills each slot on the service's thread when
//    the transfer is queued, so the DMA stand-in's CPU copy adds to the path's
//    time: two CPU copies one after the other against memcpy's one.
// Prints every paired ratio (memcpy time / path time, i.e. path bandwidth /
// memcpy bandwidth) and their median (goal: at least 0.5), and a second ratio
// against the two copies that the serial set-up cannot avoid, made plainly on
// one thread through a block as large as the service's, in the service's slot
// order and 33 transfers ahead. The free queue hands the slots out round and
// round over the whole 64 MiB block, so the device's writes always land in
// memory that is no longer cached: they, not the service, set the bound of the
// serial set-up. Rounds alternate path, memcpy and the two copies.
// The block lives on tmpfs (/dev/shm here, /run/qln for the service).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "emulator_client.h"
#include "fake_usb_scanner.h"
#include "qln_test_root.h"
#include "cy_usb_service.h"
#include "spanlar_service.h"
#include "usbservice/request_block.h"
#include "usbservice_client/cy_usb_scanner.h"

namespace {

using namespace usbservice;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kImageBytes = 256u << 20;

}  // namespace

namespace {

// One set-up: a service on its own fake scanner, reads of both lengths.
bool RunSetup(const char* name, bool controllerThread, std::vector<uint8_t>& image, const std::string& dir) {
    auto core = std::make_shared<testing::FakeScannerCore>();
    core->controllerThread = controllerThread;
    core->cannedImage.swap(image);
    struct GiveBack {
        std::shared_ptr<testing::FakeScannerCore> core;
        std::vector<uint8_t>& image;
        ~GiveBack() { image.swap(core->cannedImage); }
    } giveBack{core, image};
    testing::FakeUsbBackend backend(core);
    ServiceEnvironment env;
    env.group = ::getegid();
    env.backend = &backend;
    env.logPath = dir + "/bench.log";
    env.backupPath = dir + "/bench.bck";
    CSpanlarservice service(env);
    service.OnStart({"Spanlar Service", "-t:0"});
    if (!service.WaitServing(20000)) {
        std::fprintf(stderr, "service did not start\n");
        return false;
    }
    qln::lowlevel::ScannerRecord rec;
    rec.type = qln::lowlevel::kRecordUsbService;
    const qln::lowlevel::TransportCall call{1, rec};
    qln::lowlevel::CYUsbScanner scanner;
    if (!scanner.QueryScannerStatus(call)) {
        std::fprintf(stderr, "no scanner\n");
        return false;
    }
    const std::vector<uint8_t>& canned = core->cannedImage;
    const auto window = emutest::Window(100, 100, 0, 0, 1200, 1200, 2, 8);
    for (const uint32_t kReadLength : {1u << 20, 0x3FFFC0u}) {
    std::vector<uint8_t> buffer(kReadLength);

    auto path = [&]() -> double {
        const uint8_t id = 0;
        // SetWindow stops the previous push: the device's thread is idle.
        scanner.SetWindow(call, window);
        core->cannedAt = 0;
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
            std::memcmp(buffer.data(), canned.data() + kImageBytes - last, last) != 0) {
            std::fprintf(stderr, "short or wrong image: %zu bytes\n", total);
            std::exit(1);
        }
        return s;
    };
    auto copy = [&]() -> double {
        const auto t0 = Clock::now();
        for (std::size_t at = 0; at < kImageBytes; at += kReadLength) {
            std::memcpy(buffer.data(), canned.data() + at, std::min<std::size_t>(kReadLength, kImageBytes - at));
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };

    // The two copies of the serial set-up on one thread, in the service's slot
    // order (the free queue hands out 1..512 round and round) and with the
    // device's writes running the 33 outstanding transfers ahead of the reader.
    std::vector<uint8_t> slots(kBlockSize);
    auto slotOf = [&](std::size_t piece) {
        constexpr std::size_t first = kFirstResponseSlot, count = kResponseSlots;
        return slots.data() + kHeaderSize + (first + piece % count) * kSlotSize;
    };
    double writeSeconds = 0;  // of the last run: the device's copies into the slots
    auto twoCopies = [&]() -> double {
        const auto t0 = Clock::now();
        std::size_t written = 0;
        Clock::duration writing{};
        auto writeUpTo = [&](std::size_t end) {
            end = std::min(end, kImageBytes);
            if (written >= end)
                return;
            const auto w0 = Clock::now();
            for (; written < end; written += kSlotSize) {
                std::memcpy(slotOf(written / kSlotSize), canned.data() + written,
                            std::min(kSlotSize, kImageBytes - written));
                benchmark::ClobberMemory();
            }
            writing += Clock::now() - w0;
        };
        for (std::size_t at = 0; at < kImageBytes;) {
            const std::size_t n = std::min<std::size_t>(kReadLength, kImageBytes - at);
            for (std::size_t done = 0; done < n;) {
                const std::size_t x = at + done;
                const std::size_t m = std::min(n - done, kSlotSize - x % kSlotSize);
                writeUpTo((x / kSlotSize + 1 + static_cast<std::size_t>(kOutstandingTransfers)) * kSlotSize);
                std::memcpy(buffer.data() + done, slotOf(x / kSlotSize) + x % kSlotSize, m);
                done += m;
            }
            at += n;
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
        writeSeconds = std::chrono::duration<double>(writing).count();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };

    path();  // warm-up: page faults of the slots and the buffer
    copy();
    twoCopies();
    std::vector<double> ratios, ratios2, bounds, writeShares;
    for (int pair = 0; pair < 15; ++pair) {
        const double p = path();
        const double c = copy();
        const double c2 = twoCopies();
        ratios.push_back(c / p);
        ratios2.push_back(c2 / p);
        bounds.push_back(c / c2);
        writeShares.push_back(writeSeconds / c2);
        std::printf("%s, round %2d: path %7.1f MB/s, memcpy %7.1f MB/s, two copies %7.1f MB/s (slot writes %7.1f, "
                    "reads %7.1f), ratios %.3f %.3f\n",
                    name, pair, kImageBytes / p / 1e6, kImageBytes / c / 1e6, kImageBytes / c2 / 1e6,
                    kImageBytes / writeSeconds / 1e6, kImageBytes / (c2 - writeSeconds) / 1e6, c / p, c2 / p);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(ratios2.begin(), ratios2.end());
    std::sort(bounds.begin(), bounds.end());
    std::sort(writeShares.begin(), writeShares.end());
    std::printf("%s, reads of %u bytes: against memcpy median ratio %.3f (min %.3f, max %.3f, %zu pairs; goal >= 0.5)\n",
                name, kReadLength, ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size());
    std::printf("%s, reads of %u bytes: against the two copies one after the other median ratio %.3f (min %.3f, max %.3f)\n",
                name, kReadLength, ratios2[ratios2.size() / 2], ratios2.front(), ratios2.back());
    std::printf("%s, reads of %u bytes: the two copies one after the other against memcpy median %.3f (min %.3f, "
                "max %.3f), the slot writes take %.0f %% of them\n",
                name, kReadLength, bounds[bounds.size() / 2], bounds.front(), bounds.back(),
                100 * writeShares[writeShares.size() / 2]);
    }
    scanner.SetWindow(call, window);  // ends the last push before the device goes
    service.OnStop();
    return true;
}

}  // namespace

int main() {
    // The service's objects live in /run (tmpfs); so do the bench's.
    if (::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 0);
    plat::testing::TempRoot root;
    std::vector<uint8_t> image(kImageBytes);
    for (std::size_t i = 0; i < kImageBytes; ++i)
        image[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    if (!RunSetup("device thread", true, image, root.path()))
        return 1;
    if (!RunSetup("serial", false, image, root.path()))
        return 1;
    return 0;
}
