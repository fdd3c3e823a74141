// The single-instance guard: a second start hands over to the running
// instance, also when the request comes in pieces or under signals; a lock
// whose holder does not answer lets the new instance go on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "frontend/single_instance.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "signal_storm.h"

namespace {

using qln::frontend::SingleInstanceGuard;

TEST(FrontEndSingleInstance, SecondStartHandsOverToTheRunningInstance) {
    plat::testing::TempRoot root;
    std::atomic<int> activated{0};
    SingleInstanceGuard first(root.sub("run"), "SpanlarRemote", [&] { ++activated; });
    ASSERT_TRUE(first.CreateMessageWindow());
    EXPECT_FALSE(first.IsAnotherInstanceRunning());

    SingleInstanceGuard second(root.sub("run"), "SpanlarRemote");
    ASSERT_TRUE(second.CreateMessageWindow());
    EXPECT_TRUE(second.IsAnotherInstanceRunning());
    EXPECT_EQ(activated.load(), 1);
}

// A running instance (with the thread that serves its socket) and a program
// that asks it for the hand-over.
struct HandOverRig {
    HandOverRig() : first(root.sub("run"), "SpanlarRemote", [this] { ++activated; }) {
        EXPECT_TRUE(first.CreateMessageWindow());
        const std::set<pid_t> before = plat::testing::ThreadIds();
        EXPECT_FALSE(first.IsAnotherInstanceRunning());
        for (const pid_t t : plat::testing::ThreadIds())
            if (before.count(t) == 0)
                serveThread = t;
    }
    // Connects and sends the request in pieces of `piece` bytes, each after a
    // pause of `pauseMs`; the instance's answer (0: none).
    char Ask(std::size_t piece, int pauseMs) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = root.sub("run") + "/Qln_spanlarremote.sock";
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        char answer = 0;
        bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const std::string request = "Qln-InstanceHandOver-7d1c2f80\n";
        for (std::size_t at = 0; sent && at < request.size(); at += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));  // the instance waits meanwhile
            const std::size_t n = std::min(piece, request.size() - at);
            sent = ::send(fd, request.data() + at, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
        }
        pollfd p{fd, POLLIN, 0};
        if (sent && ::poll(&p, 1, 10000) > 0 && ::recv(fd, &answer, 1, 0) != 1)
            answer = 0;
        ::close(fd);
        return answer;
    }
    plat::testing::TempRoot root;
    std::atomic<int> activated{0};
    SingleInstanceGuard first;
    pid_t serveThread = 0;
};

// A signal that interrupts the running instance while it waits for a
// connected program's request (every program may get one: a timer, a child
// ending) must not make it drop the request unanswered.
TEST(FrontEndSingleInstance, SignalsWhileTheInstanceWaitsForTheRequestDoNotLoseIt) {
    HandOverRig rig;
    ASSERT_NE(rig.serveThread, 0);
    plat::testing::SignalStorm storm(rig.serveThread);
    ASSERT_TRUE(storm.armed());
    EXPECT_EQ(rig.Ask(64, 50), '1');
    EXPECT_EQ(rig.activated.load(), 1);
}

// A program may write the request in pieces (the socket hands them over as
// they come): the instance reads on until the request line is whole.
TEST(FrontEndSingleInstance, ARequestArrivingInPiecesIsStillHandedOver) {
    HandOverRig rig;
    EXPECT_EQ(rig.Ask(7, 20), '1');  // the instance reads each piece alone
    EXPECT_EQ(rig.activated.load(), 1);
}

TEST(FrontEndSingleInstance, ALockWithoutAnAnsweringInstanceLetsTheNewOneGoOn) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    SingleInstanceGuard silent(root.sub("run"), "SpanlarRemote");  // holds the lock, answers nothing
    EXPECT_FALSE(silent.IsAnotherInstanceRunning());
    SingleInstanceGuard second(root.sub("run"), "SpanlarRemote");
    const uint64_t before = clock.clock().NowMs();
    EXPECT_FALSE(second.IsAnotherInstanceRunning());
    EXPECT_EQ(clock.clock().NowMs() - before, 20u * 500u) << "20 tries 500 ms apart";
}

}  // namespace
