// The spectrometer reading's wait: a "never ready" fake driver is polled
// for one whole reading (3000 polls, about 3 seconds) on the real clock, and
// the fake's call times give the polls per second: at most about 1000, as
// the reading sleeps 1 ms between polls. Then the 21-tap Gaussian over one
// spectrum (21 × 2048 multiply-adds), its median time over the rounds.
//
//   qln_bench_spectrometer_poll [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeSwd.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/wavelength/SSM.h"
#include "platform/module.h"
#include "platform/notify.h"

using namespace qln::checkbench;

namespace {
// Swallows every notification, so messages raised while loading or reading do not mix with the
// printed figures.
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}
}  // namespace

// Returns 2 when the set-up fails, 1 when the polling misses its goal and 0 otherwise; the
// Gaussian's time is printed but does not affect the result.
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
    plat::SetNotifyHandler(&Quiet);

    std::string error;
    // Loaded here as well as through CSSM below: the fake is configured and read out through this
    // handle, which relies on both loads of the same path sharing one instance.
    const auto fake = plat::Module::Load(FAKE_SWDLL, &error);
    if (!fake) {
        std::fprintf(stderr, "the fake driver cannot be loaded: %s\n", error.c_str());
        return 2;
    }
    const auto configure = fake->Function<decltype(&FakeSwd_Configure)>("FakeSwd_Configure");
    const auto callCount = fake->Function<decltype(&FakeSwd_CallCount)>("FakeSwd_CallCount");
    const auto calls = fake->Function<decltype(&FakeSwd_Calls)>("FakeSwd_Calls");
    FakeSwdConfig config{};
    config.deviceCount = 1;
    config.notReadyBefore = -1;
    configure(&config);

    const std::string ini = std::filesystem::temp_directory_path() / "qln_bench_spectrometer_poll.ini";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadSwdll needs it.
    std::ofstream(ini) << "[MeasureWavelength]\nSpectrometerDriver = " << FAKE_SWDLL << "\n";
    CCaption::SetGlobalIniFilePointer(ini.c_str());

    CSSM ssm;
    if (ssm.LoadSwdll() != 0) {
        std::fprintf(stderr, "CSSM does not load the fake driver\n");
        return 2;
    }
    // Configured again between loading and reading, because the count taken below is compared with
    // kMaxScanPolls and must stand for the reading's polls alone.
    configure(&config);
    const bool read = ssm.GetSpectra();
    const int n = callCount();
    const FakeSwdCall* recorded = calls();
    // n calls span n - 1 intervals: 3000 polls over 3 s give 2999 / 3, about 1000 per second. With
    // fewer than two calls both figures stay 0.
    const double seconds = n > 1 ? double(recorded[n - 1].timeNs - recorded[0].timeNs) * 1e-9 : 0.0;
    const double perSecond = seconds > 0 ? double(n - 1) / seconds : 0.0;
    std::printf("never ready: reading %s after %d polls in %.3f s: %.0f polls per second (goal: at most about 1000)\n",
                read ? "succeeded" : "failed", n, seconds, perSecond);
    ssm.CloseSpectrometer();
    CCaption::SetGlobalIniFilePointer(nullptr);
    std::filesystem::remove(ini);

    std::vector<float> in(kSpectrumPixels), out(kSpectrumPixels);
    for (int i = 0; i < kSpectrumPixels; ++i)
        in[size_t(i)] = float((i * 7919) % 4096);
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        ssm.ApplyGausianFilter_Float21(in.data(), out.data(), kSpectrumPixels);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // Only the middle element has to be in place, so a full sort is not needed; 201 rounds use
    // index 100.
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    std::printf("Gaussian over %d pixels: median %.1f us (%d rounds), %.2f ns per tap\n", kSpectrumPixels,
                times[times.size() / 2], rounds, times[times.size() / 2] * 1000.0 / (21.0 * kSpectrumPixels));
    // The fake never becomes ready, so a failed reading is the expected outcome, and it must have
    // used up exactly kMaxScanPolls polls. The rate is allowed 10 percent above 1000.
    return !read && n == kMaxScanPolls && perSecond <= 1100.0 ? 0 : 1;
}
