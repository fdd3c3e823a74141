// SignalsHeld under a storm of signals aimed at the holding thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/signals_held.h"
#include "signal_storm.h"

namespace {

// 30 ms of sleep, repeated after every interruption; the number of
// interruptions it saw.
int SleepCountingInterruptions() {
    timespec left{0, 30 * 1000 * 1000};
    int interrupted = 0;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR)
        ++interrupted;
    return interrupted;
}

bool Blocked(int signal) {
    sigset_t now;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, signal) == 1;
}

// While held, a blocking call runs to its end untouched although a signal
// comes every millisecond; the signals are delivered once the hold ends, and
// the thread's mask is what it was (a signal the thread blocked itself stays
// blocked).
TEST(SignalsHeld, NoSignalCutsTheCallAndTheyComeAfterIt) {
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, nullptr), 0);

    plat::testing::SignalStorm storm(plat::testing::CurrentThreadId());
    ASSERT_TRUE(storm.armed());
    int interruptedHeld = -1;
    int signalsDuringHold = -1;
    int atHoldEnd = 0;
    {
        plat::SignalsHeld held;
        EXPECT_TRUE(Blocked(SIGALRM));
        const int before = plat::testing::SignalStorm::Signals();
        interruptedHeld = SleepCountingInterruptions();
        atHoldEnd = plat::testing::SignalStorm::Signals();
        signalsDuringHold = atHoldEnd - before;
    }
    // The signal pending since the first millisecond is handled as the mask
    // comes back, before anything else runs on this thread.
    EXPECT_GT(plat::testing::SignalStorm::Signals(), atHoldEnd);
    EXPECT_EQ(interruptedHeld, 0);
    EXPECT_EQ(signalsDuringHold, 0);
    EXPECT_FALSE(Blocked(SIGALRM));
    EXPECT_TRUE(Blocked(SIGUSR2));
    // Not held: the same sleep is cut short again and again.
    EXPECT_GT(SleepCountingInterruptions(), 0);
    EXPECT_GT(plat::testing::SignalStorm::Signals(), 0);
    ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr), 0);
}

}  // namespace
