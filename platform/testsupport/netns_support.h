// Network-namespace tests: the test body runs in a forked child that makes a
// network namespace of its own; a far end (emulator, responder) runs in a
// grandchild with another namespace, joined to it by a veth pair. The
// namespaces are anonymous, so they end with the processes; every process is
// ended by its pid only. A child exit code of kNamespaceSkip skips the test
// where namespaces cannot be made.
#pragma once
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "child_process_support.h"

namespace plat::testing {

constexpr int kNamespaceSkip = 77;

// In the test's child: a fresh network namespace with loopback up. False
// (reason told on report) where that cannot be had; the caller skips.
inline bool EnterOwnNetworkNamespace(int report) {
    if (::unshare(CLONE_NEWNET) != 0) {
        SayLine(report, std::string("cannot make a network namespace: ") + std::strerror(errno));
        return false;
    }
    if (!RunQuietly({"ip", "link", "set", "lo", "up"})) {
        SayLine(report, "the ip tool is missing or cannot configure the namespace");
        return false;
    }
    return true;
}

// Failures found in a child, each told on report as it happens.
class ReportedChecks {
public:
    explicit ReportedChecks(int report) : report_(report) {}
    void operator()(bool ok, const std::string& what) {
        if (!ok) {
            SayLine(report_, "FAILED: " + what);
            ++failures_;
        }
    }
    int ExitCode() const { return failures_ == 0 ? 0 : 1; }

private:
    int report_;
    int failures_ = 0;
};

// One veth pair: the near device stays in the caller's namespace, the far one
// moves into the far end's.
struct VethLink {
    std::string nearDevice;
    std::string farDevice;
    std::string nearAddress;
    std::string farAddress;
    int prefix = 24;
};

// What the far end's serve function gets: it tells the near end it serves
// (with an optional fixed-length payload) and then waits to be released.
class FarEndPipes {
public:
    FarEndPipes(int toNear, int fromNear) : toNear_(toNear), fromNear_(fromNear) {}
    void Serving(const std::string& payload = {}) const {
        const std::string message = "S" + payload;
        (void)!::write(toNear_, message.data(), message.size());
    }
    // Until the near end closes its pipe (or a minute of silence).
    void WaitUntilReleased() const {
        char c = 0;
        while (ReadByte(fromNear_, c, 30000)) {
        }
    }

private:
    int toNear_;
    int fromNear_;
};

// A far end in a namespace of its own behind one veth pair. Stop (or the
// destructor) releases it, waits for it and kills it by pid if it lingers.
class FarNamespace {
public:
    enum class Outcome { Serving, NoNamespace, NoVeth, NotServing };

    FarNamespace() = default;
    FarNamespace(const FarNamespace&) = delete;
    FarNamespace& operator=(const FarNamespace&) = delete;
    ~FarNamespace() { Stop(); }

    // serve runs in the far child once its end of the link is up; its return
    // value is the child's exit code. payloadBytes is the length of what it
    // passes to Serving; it lands in payload. what names the far end in the
    // message when it does not start.
    Outcome Start(const VethLink& link, const std::function<int(const FarEndPipes&)>& serve, int report,
                  const std::string& what, size_t payloadBytes = 0, std::string* payload = nullptr) {
        int up[2], down[2];
        if (::pipe(up) != 0)
            return Outcome::NoNamespace;
        if (::pipe(down) != 0) {
            ::close(up[0]);
            ::close(up[1]);
            return Outcome::NoNamespace;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ::_exit(RunFar(link, serve, up[1], down[0]));
        }
        ::close(up[1]);
        ::close(down[0]);
        up_ = up[0];
        down_ = down[1];
        if (pid_ < 0) {
            SayLine(report, "cannot start the far end");
            return Outcome::NoNamespace;
        }
        char c = 0;
        if (!ReadByte(up_, c) || c != 'R') {
            SayLine(report, "the far end could not make its namespace");
            return Outcome::NoNamespace;
        }
        const std::string prefix = "/" + std::to_string(link.prefix);
        if (!RunQuietly({"ip", "link", "add", link.nearDevice, "type", "veth", "peer", "name", link.farDevice, "netns",
                         std::to_string(pid_)}) ||
            !RunQuietly({"ip", "addr", "add", link.nearAddress + prefix, "dev", link.nearDevice}) ||
            !RunQuietly({"ip", "link", "set", link.nearDevice, "up"})) {
            SayLine(report, "cannot make the veth pair");
            return Outcome::NoVeth;
        }
        (void)!::write(down_, "C", 1);
        std::string got;
        bool ok = ReadByte(up_, c) && c == 'S';
        for (size_t i = 0; ok && i < payloadBytes; ++i) {
            ok = ReadByte(up_, c);
            got.push_back(c);
        }
        if (!ok) {
            SayLine(report, what + " did not start in its namespace");
            return Outcome::NotServing;
        }
        if (payload)
            *payload = got;
        return Outcome::Serving;
    }

    void Stop() {
        if (down_ >= 0)
            ::close(down_);
        if (up_ >= 0)
            ::close(up_);
        down_ = up_ = -1;
        if (pid_ <= 0)
            return;
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    static int RunFar(const VethLink& link, const std::function<int(const FarEndPipes&)>& serve, int toNear,
                      int fromNear) {
        if (::unshare(CLONE_NEWNET) != 0)
            return 1;
        (void)!::write(toNear, "R", 1);
        char c = 0;
        if (!ReadByte(fromNear, c) || c != 'C')
            return 2;
        if (!RunQuietly({"ip", "addr", "add", link.farAddress + "/" + std::to_string(link.prefix), "dev",
                         link.farDevice}) ||
            !RunQuietly({"ip", "link", "set", link.farDevice, "up"}) || !RunQuietly({"ip", "link", "set", "lo", "up"}))
            return 3;
        return serve(FarEndPipes(toNear, fromNear));
    }

    pid_t pid_ = -1;
    int up_ = -1;
    int down_ = -1;
};

// Runs body(report) in a forked child and judges its exit code: 0 passes,
// kNamespaceSkip skips, anything else fails with what the child reported. A
// child still running a minute on is killed by its pid.
inline void RunNamespaceTest(const std::function<int(int report)>& body) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::_exit(body(report[1]));
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{report[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > end)
            break;
    }
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the namespace test did not end\n" << text;
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << text;
    if (WEXITSTATUS(status) == kNamespaceSkip)
        GTEST_SKIP() << "network namespaces are not available: " << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    if (!text.empty())
        std::cout << text;
}

}  // namespace plat::testing
