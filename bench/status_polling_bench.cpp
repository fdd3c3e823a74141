// One polling pass of the scanning application's reader over 24 devices of
// the stand-in scanner library (each device's error list, then its status)
// against the same scanner library calls made directly in a loop, in paired
// rounds; and, while passes run, the window thread's GetStatus latency
// (it takes only the status lock). Prints the median paired ratio and the
// latency's 99th percentile with their goals.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "paired_timing.h"
#include "spanlar/ScannerDevice.h"

namespace {

using namespace qln::spanlar;

constexpr int kDevices = 24;

// Answers the status and a short newer error list at once.
class PollScanner : public QuietFakeScanner {
public:
    PollScanner() {
        standard.assign(255, 0);
        // The additional length of a SCSI inquiry answer counts the bytes after byte 4: 31 + 5 =
        // 36, which is where the 28 characters copied to offset 8 end.
        standard[4] = 31;
        std::memcpy(standard.data() + 8, "QLN     Poll scanner    1.00", 28);
        status.assign(82, 0);
        status[0] = 4;
        status[28] = 0x46;
        const char text[] = "Lamp warming";
        // Four header bytes, the last holding the 16 bytes that follow, then one entry: the code
        // 0xFEDC, a zero byte, the text length 12 and the text without its terminator. The whole
        // answer is 20 bytes.
        list = {0, 0, 0, 4 + 12, 0xFE, 0xDC, 0, 12};
        list.insert(list.end(), text, text + 12);
    }
    int GetLastAsc(int) override { return 0; }
    int Inquiry(int, void* buffer, int length) override {
        // Capped at the 255 bytes that standard holds, so a larger request does not read past its
        // end.
        std::memcpy(buffer, standard.data(), std::min<std::size_t>(255, static_cast<std::size_t>(length)));
        return 0;
    }
    int InquiryPage(int, void* buffer, int length, int page) override {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        // Page 0 is the list of supported pages: a length of 1 followed by the zeroed byte names
        // page 0 alone. Other pages come back all zero.
        if (page == 0)
            static_cast<uint8_t*>(buffer)[3] = 1;
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int, int* received) override {
        // Any data type other than 0x92 gets the status bytes.
        const std::vector<uint8_t>& answer = dataType == 0x92 ? list : status;
        // The shorter of answer and request is copied, and that count is reported: a 255-byte
        // request for the list receives 20.
        const std::size_t n = std::min<std::size_t>(answer.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, answer.data(), n);
        *received = static_cast<int>(n);
        return 0;
    }
    std::vector<uint8_t> standard, status, list;
};

// Takes the values by copy, so sorting them leaves the caller's order untouched.
void Report(const char* what, std::vector<double> v, double goal, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("%s: median %.3f%s (least %.3f, largest %.3f), goal %s %.3f\n", what, v[v.size() / 2], unit,
                v.front(), v.back(), "below", goal);
}

}  // namespace

int main() {
    PollScanner fake;
    if (!InstallFakeScanner(&fake)) {
        std::printf("no stand-in scanner library beside the program\n");
        return 1;
    }
    std::vector<std::unique_ptr<CScannerDevice>> devices;
    for (int i = 0; i < kDevices; ++i) {
        auto d = std::make_unique<CScannerDevice>(100 + i);
        d->Open();
        d->SetNumericProperty(naGeneration, 7);
        // Matches the 82 bytes of the fake's status answer and the length the direct loop asks
        // for, so both sides move the same data.
        d->SetNumericProperty(naScannerStatusSize, 82);
        d->SetNumericProperty(naConnectionType, kConnectionNetwork);
        devices.push_back(std::move(d));
    }
    constexpr int kPasses = 2000;
    // Shared by the timed rounds and the reader thread further down; the two uses never overlap.
    auto pass = [&] {
        for (int p = 0; p < kPasses; ++p)
            for (auto& d : devices) {
                d->ReadErrorList();
                d->UpdateStatus(false);
            }
    };
    std::vector<uint8_t> buffer(1024);
    char text[1025] = {};
    // Makes the library calls for the same device numbers, 100 to 123, in the same order as a
    // pass, but parses and stores nothing. The ratio therefore shows what the device class adds on
    // top.
    auto direct = [&] {
        for (int p = 0; p < kPasses; ++p)
            for (int i = 0; i < kDevices; ++i) {
                int n = 0;
                ScanFwd_Read(100 + i, buffer.data(), 255, 0x92, 0, &n);
                // The list's one entry: its code's result and text.
                const uint32_t code = ScanFwd_DiagnosticsErrorCode2QlnResult(0xFEDC);
                if (code != 0)
                    ScanFwd_GetErrorMessageFromQlnResult(code, text, 1024, 1);
                ScanFwd_Read(100 + i, buffer.data(), 82, 0x80, 0, &n);
            }
    };
    std::vector<double> ratios;
    // Each side of a round covers 2000 x 24 = 48000 device polls.
    for (int round = 0; round < 9; ++round) {
        const auto [ours, ref] = qlnbench::TimePair(round, pass, direct);
        ratios.push_back(ours / ref);
        if (round == 0)
            std::printf("%d passes over %d devices: %.3f s, the calls directly %.3f s\n", kPasses, kDevices, ours,
                        ref);
    }
    Report("polling pass / direct calls", ratios, 1.2, "");

    // The window thread's status copies while passes run.
    std::atomic<bool> running{true};
    // The flag is checked only between calls of pass, so after it is cleared the join can still
    // wait for up to 2000 passes over the devices.
    std::thread reader([&] {
        while (running.load())
            pass();
    });
    std::vector<double> micros;
    micros.reserve(200000);
    ScannerStatusRecord record;
    for (int i = 0; i < 200000; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        // Cycles through the devices, so the samples meet the reader at different points of its
        // pass.
        devices[static_cast<std::size_t>(i % kDevices)]->GetStatus(&record);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    running = false;
    // The reader uses the devices and the fake by reference, so it must have ended before either
    // is taken down.
    reader.join();
    std::sort(micros.begin(), micros.end());
    // With 200000 sorted samples the 99th percentile is the one at index 198000.
    std::printf("GetStatus during passes: median %.2f us, 99th percentile %.2f us, largest %.1f us (goal: 99th "
                "percentile below 1000 us)\n",
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());
    // The devices go first, while the fake is still installed, so anything their destructors ask
    // of the scanner library still finds it.
    devices.clear();
    InstallFakeScanner(nullptr);
    return 0;
}
