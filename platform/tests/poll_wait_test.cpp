// PollWithin under a storm of signals aimed at the waiting thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "platform/poll_wait.h"
#include "signal_storm.h"

namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2] = {-1, -1};
};

// A wait bounded to 30 ms ends with its time-out although every millisecond
// a signal interrupts it; one for a descriptor that gets ready meanwhile (or
// without end) reports it ready, not interrupted.
TEST(PollWithin, SignalsNeitherLengthenNorCutShortTheWait) {
    struct Case {
        const char* what;
        int timeoutMs;
        bool becomesReady;
        int expected;
    };
    const Case cases[] = {
        {"nothing comes: time-out", 30, false, 0},
        {"data come during the wait", 5000, true, 1},
        {"data come during an endless wait", -1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        int result = -2;
        int error = 0;
        std::thread writer;
        const bool returned = plat::testing::ReturnsDuringSignalStorm([&] {
            if (c.becomesReady)
                writer = std::thread([&] {
                    // Only once signals have interrupted the wait a few times.
                    while (plat::testing::SignalStorm::Signals() < 20)
                        std::this_thread::yield();
                    EXPECT_EQ(::write(pipe.fd[1], "x", 1), 1);
                });
            pollfd p{pipe.fd[0], POLLIN, 0};
            result = plat::PollWithin(&p, 1, c.timeoutMs);
            error = errno;
        });
        if (writer.joinable())
            writer.join();
        EXPECT_TRUE(returned) << "the wait outlasted its bound while signals came";
        EXPECT_EQ(result, c.expected) << "errno " << error;
    }
}

}  // namespace
