// The sleep inhibitor: taken once, given back by closing its descriptor, and
// the system bus answering with a descriptor or a reason, never a crash.
#include "platform/power.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Hands out the write end of a pipe per request; the read end tells whether
// the holder still keeps it open.
class PipeBus final : public plat::power::ISleepInhibitorBus {
public:
    ~PipeBus() override {
        for (int fd : readEnds) ::close(fd);
    }
    int Inhibit(const std::string& what, const std::string& who, const std::string&, const std::string& mode,
                std::string& error) override {
        requests.push_back(what + "/" + mode + "/" + who);
        if (refuse) {
            error = "no login manager: refused";
            return -1;
        }
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return -1;
        readEnds.push_back(p[0]);
        return p[1];
    }
    // True when the write end of request i has been closed.
    bool Closed(size_t i) const {
        ::fcntl(readEnds[i], F_SETFL, O_NONBLOCK);
        char c;
        return ::read(readEnds[i], &c, 1) == 0;
    }
    std::vector<std::string> requests;
    std::vector<int> readEnds;
    bool refuse = false;
};

TEST(SleepInhibitor, TakenOnceAndGivenBackByRelease) {
    PipeBus bus;
    std::string error;
    {
        plat::power::CSleepInhibitor inhibitor(&bus, "tester");
        ASSERT_TRUE(inhibitor.Take(error));
        EXPECT_TRUE(inhibitor.Take(error)) << "a second take keeps the first";
        ASSERT_EQ(bus.requests, std::vector<std::string>{"sleep/block/tester"});
        EXPECT_FALSE(bus.Closed(0));
        inhibitor.Release();
        EXPECT_TRUE(bus.Closed(0));
        EXPECT_FALSE(inhibitor.Held());
        inhibitor.Release();  // nothing held: nothing happens

        ASSERT_TRUE(inhibitor.Take(error));
        ASSERT_EQ(bus.requests.size(), 2u);
        EXPECT_FALSE(bus.Closed(1));
    }
    EXPECT_TRUE(bus.Closed(1)) << "the destructor gives it back";
}

TEST(SleepInhibitor, RefusalLeavesNothingHeldAndSaysWhy) {
    PipeBus bus;
    bus.refuse = true;
    plat::power::CSleepInhibitor inhibitor(&bus);
    std::string error;
    EXPECT_FALSE(inhibitor.Take(error));
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_NE(error.find("no login manager"), std::string::npos);
}

// Whatever this machine runs: a descriptor, or a reason without one.
TEST(SleepInhibitor, SystemBusGivesADescriptorOrAReason) {
    std::string error;
    const int fd = plat::power::SystemSleepInhibitorBus().Inhibit("sleep", "qln-test", "test", "block", error);
    if (fd >= 0) {
        EXPECT_EQ(::close(fd), 0);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
