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
#include <cstdint>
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

// The second start's end leaves the running instance reachable: it can still
// be asked to quit (the scanning application stops the remote scan server so
// after the user's "Advanced..." started it a second time).
TEST(FrontEndSingleInstance, TheRunningInstanceStaysReachableAfterAHandOver) {
    plat::testing::TempRoot root;
    std::atomic<int> quits{0};
    SingleInstanceGuard first(root.sub("run"), "SpanlarRemote");
    ASSERT_TRUE(first.CreateMessageWindow());
    ASSERT_FALSE(first.IsAnotherInstanceRunning());
    first.SetQuit([&] { ++quits; });
    {
        SingleInstanceGuard second(root.sub("run"), "SpanlarRemote");
        ASSERT_TRUE(second.CreateMessageWindow());
        ASSERT_TRUE(second.IsAnotherInstanceRunning());
    }
    EXPECT_TRUE(qln::frontend::RequestQuit("SpanlarRemote", root.sub("run")));
    EXPECT_EQ(quits.load(), 1);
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

namespace {

namespace req = qln::frontend::internal;

TEST(FrontEndInstanceRequests, OnlyWholeRequestsAreRecognised) {
    const struct {
        const char* text;
        req::InstanceRequestKind kind;
        uint32_t message;
        int32_t w, l;
    } cases[] = {
        {"Qln-InstanceHandOver-7d1c2f80\n", req::InstanceRequestKind::HandOver, 0, 0, 0},
        {"Qln-InstanceQuit-7d1c2f80\n", req::InstanceRequestKind::Quit, 0, 0, 0},
        {"Qln-InstanceActivate-7d1c2f80 32769 5 -6\n", req::InstanceRequestKind::Activate, 32769, 5, -6},
        {"Qln-InstanceActivate-7d1c2f80 4294967295 -2147483648 2147483647\n", req::InstanceRequestKind::Activate,
         4294967295u, INT32_MIN, INT32_MAX},
        {"Qln-InstanceActivate-7d1c2f80 4294967296 0 0\n", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceActivate-7d1c2f80 1 2\n", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceActivate-7d1c2f80 1 2 3 4\n", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceActivate-7d1c2f80 1  2 3\n", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceActivate-7d1c2f80 -1 2 3\n", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceActivate-7d1c2f80 1 2 3", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceActivate-7d1c2f80 1 2 x\n", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceQuit-7d1c2f80\nQln-InstanceQuit-7d1c2f80\n", req::InstanceRequestKind::None, 0, 0, 0},
        {"Qln-InstanceQuit-7d1c2f80", req::InstanceRequestKind::None, 0, 0, 0},
        {"", req::InstanceRequestKind::None, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const req::InstanceRequest r = req::ParseInstanceRequest(c.text);
        EXPECT_EQ(r.kind, c.kind) << c.text;
        if (c.kind == req::InstanceRequestKind::Activate) {
            EXPECT_EQ(r.message, c.message) << c.text;
            EXPECT_EQ(r.wParam, c.w) << c.text;
            EXPECT_EQ(r.lParam, c.l) << c.text;
        }
    }
    const std::string formatted = req::FormatActivateRequest(7, -1, 4);
    EXPECT_EQ(req::ParseInstanceRequest(formatted).kind, req::InstanceRequestKind::Activate);
}

// A program that takes no messages still comes forward when only that is
// asked (the request of its own second start).
TEST(FrontEndInstanceRequests, AHandOverReachesAnInstanceWithoutHandlers) {
    plat::testing::TempRoot root;
    std::atomic<int> activated{0};
    SingleInstanceGuard running(root.sub("run"), "SpanlarCalibrate", [&] { ++activated; });
    ASSERT_TRUE(running.CreateMessageWindow());
    ASSERT_FALSE(running.IsAnotherInstanceRunning());
    EXPECT_FALSE(qln::frontend::RequestActivate("SpanlarCalibrate", root.sub("run"), 0, 0, 0));
    EXPECT_EQ(activated.load(), 0);
    EXPECT_TRUE(qln::frontend::RequestHandOver("SpanlarCalibrate", root.sub("run")));
    EXPECT_EQ(activated.load(), 1);
    EXPECT_FALSE(qln::frontend::RequestHandOver("SpanlarCalibrate", root.sub("elsewhere")));
}

TEST(FrontEndInstanceRequests, ActivateWithMessageAndQuitReachTheRunningInstance) {
    plat::testing::TempRoot root;
    std::atomic<int> activated{0}, quits{0};
    std::atomic<uint32_t> message{0};
    std::atomic<int32_t> w{0}, l{0};
    SingleInstanceGuard running(root.sub("run"), "Rawtap", [&] { ++activated; });
    ASSERT_TRUE(running.CreateMessageWindow());
    ASSERT_FALSE(running.IsAnotherInstanceRunning());
    // Without handlers the instance says it did not take the requests.
    EXPECT_FALSE(qln::frontend::RequestActivate("Rawtap", root.sub("run"), 1, 2, 3));
    EXPECT_FALSE(qln::frontend::RequestQuit("Rawtap", root.sub("run")));
    EXPECT_EQ(activated.load(), 0);

    running.SetMessageHandler([&](uint32_t m, int32_t wp, int32_t lp) {
        message = m;
        w = wp;
        l = lp;
    });
    running.SetQuit([&] { ++quits; });
    EXPECT_TRUE(qln::frontend::RequestActivate("Rawtap", root.sub("run"), 0x8001, -5, 4));
    EXPECT_EQ(activated.load(), 1);
    EXPECT_EQ(message.load(), 0x8001u);
    EXPECT_EQ(w.load(), -5);
    EXPECT_EQ(l.load(), 4);
    EXPECT_TRUE(qln::frontend::RequestQuit("rawtap", root.sub("run")));  // the names are lower-cased
    EXPECT_EQ(quits.load(), 1);
    // Nobody answers under another name or in another folder.
    EXPECT_FALSE(qln::frontend::RequestQuit("Pellam", root.sub("run")));
    EXPECT_FALSE(qln::frontend::RequestQuit("Rawtap", root.sub("elsewhere")));
}

}  // namespace
