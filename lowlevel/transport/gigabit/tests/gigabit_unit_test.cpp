#include <gtest/gtest.h>

#include "gigabit/gigabit_protocol.h"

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
