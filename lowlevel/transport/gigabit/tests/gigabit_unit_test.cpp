#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "gigabit/gigabit_protocol.h"
#include "signal_storm.h"

namespace gb = qln::lowlevel::gigabit;

TEST(GigabitPacket, HeaderIsSixteenLittleEndianBytes) {
    gb::PacketHeader h;
    h.sequence = 0x01020304;
    h.type = gb::kPacketRetransmit;
    h.dataLength = 0x0506;
    h.info = {0x0A, 0x0B, 0x0C, 0x0D};
    std::uint8_t b[16];
    std::fill(std::begin(b), std::end(b), 0xEE);
    gb::EncodeHeader(h, b);
    const std::uint8_t want[16] = {0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x04, 0x00,
                                   0x06, 0x05, 0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x00};
    EXPECT_TRUE(std::equal(std::begin(b), std::end(b), std::begin(want)));
    const gb::PacketHeader back = gb::DecodeHeader(b);
    EXPECT_EQ(back.marker, 0xFFFF);
    EXPECT_EQ(back.sequence, h.sequence);
    EXPECT_EQ(back.type, h.type);
    EXPECT_EQ(back.dataLength, h.dataLength);
    EXPECT_EQ(back.info, h.info);
}

TEST(GigabitSpeed, NextLowerSpeedWalksTheTable) {
    const std::pair<int, int> cases[] = {{100, 60}, {80, 60}, {61, 60}, {45, 40}, {20, 10},
                                         {10, 9},   {2, 1},   {1, 1},   {0, 0}};
    for (const auto& [from, to] : cases)
        EXPECT_EQ(gb::NextLowerSpeed(from), to) << from;
}

TEST(GigabitSettings, RingSizeFromBufferSize) {
    EXPECT_EQ(gb::RingBytesForSetting(0), 32u * 1048576u);
    EXPECT_EQ(gb::RingBytesForSetting(-4), 32u * 1048576u);
    EXPECT_EQ(gb::RingBytesForSetting(1), 1048576u);
    EXPECT_EQ(gb::RingBytesForSetting(64), 64u * 1048576u);
}

// The connect to the scanner's data port is bounded: signals to the waiting
// thread (a timer of the program, a child ending) must neither end it early
// nor make it start its wait again. The peer is a loopback listener whose
// accept queue is full, so a connect to it stays in progress.
TEST(GigabitConnect, SignalsDuringTheConnectKeepItsTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
    const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(gb::ConnectWithin(queued, at, 5000), 0);  // fills the queue
    const int quiet = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(gb::ConnectWithin(quiet, at, 30), ETIMEDOUT) << "the listener must not take it";

    const int waiting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int result = -1;
    EXPECT_TRUE(plat::testing::ReturnsDuringSignalStorm([&] { result = gb::ConnectWithin(waiting, at, 30); }))
        << "the connect outlasted its time-out while signals came";
    EXPECT_EQ(result, ETIMEDOUT);
    for (const int fd : {waiting, quiet, queued, listener})
        ::close(fd);
}
