// Loaded into the dump program by its tests (LD_PRELOAD): Calport's waits run
// on a clock that passes as soon as it is slept, as they do in the tests' own
// process. Each adjustment of a dump polls the scanner's status at least five
// times a second apart; on the system clock a dump of the test station slept
// through some 15 s of them, and two program runs through half a minute each.
// The polls, their count and their bounds are those of the program; only the
// second between them does not pass in real time.
// The program's own pauses (the dump's settling half seconds, some 7 s a
// run) wait on its copy of the platform layer, which it hands over for this
// (program/Rawtap.dynamic): on a clock ten times as fast, not one that passes
// when slept, since the dump's reads count their empty answers a tenth of a
// second apart while the emulator's lines come in real time.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>

#include "FasterClock.h"
#include "calport/CalportClock.h"
#include "platform/clock.h"

namespace {

class SleptClock final : public plat::Clock {
public:
    uint64_t NowMs() override { return m_now.load(); }
    void SleepMs(uint32_t ms) override { m_now.fetch_add(ms); }
    bool IsManual() const override { return true; }

private:
    std::atomic<uint64_t> m_now{1000};
};

// Never freed: Calport may still read its clock while the program exits.
[[gnu::constructor]] void InstallSleptClock()
{
    static SleptClock* const clock = new SleptClock;
    Calport_SetClock(clock);
    // plat::SetClock of the program; missing in a program that does not
    // hand it over, whose pauses then stay real.
    using SetClock = plat::Clock* (*)(plat::Clock*);
    if (const auto set = reinterpret_cast<SetClock>(::dlsym(RTLD_DEFAULT, "_ZN4plat8SetClockEPNS_5ClockE"))) {
        static qlntest::FasterClock* const faster = new qlntest::FasterClock(qlntest::kRunClockFactor);
        set(faster);
    }
}

}  // namespace
