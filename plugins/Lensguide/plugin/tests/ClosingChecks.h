// What closing the wizard leaves on an emulated station, read from its
// command log: after the close the stop (SEND 128/1), buffer 58 written
// (WRITE BUFFER, its id in byte 2) and stored (SEND 253/16), and the paper
// refed (SEND 128/3), in that order, once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "emulator/scanner_emulator.h"

namespace itemtest {

// The sequence numbers of the SEND (10) commands of a data type (byte 2)
// and qualifier (bytes 4 and 5).
inline std::vector<uint64_t> Sends(const qlnemu::CScannerEmulator& emulator, int type, int qualifier)
{
    std::vector<uint64_t> out;
    for (const qlnemu::CommandLogEntry& e : emulator.CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x2A && e.cdb[2] == type &&
            ((e.cdb[4] << 8) | e.cdb[5]) == qualifier)
            out.push_back(e.sequence);
    return out;
}

// The last command before the close.
inline uint64_t LastCommand(const qlnemu::CScannerEmulator& emulator)
{
    const auto log = emulator.CommandLog();
    return log.empty() ? 0 : log.back().sequence;
}

inline void ExpectStoppedClearedAndRefed(const qlnemu::CScannerEmulator& emulator, uint64_t closedAt,
                                         uint32_t refeedsBefore)
{
    const auto stops = Sends(emulator, 128, 1);
    ASSERT_FALSE(stops.empty());
    EXPECT_GT(stops.back(), closedAt);
    const auto clears = Sends(emulator, 253, 16);
    ASSERT_FALSE(clears.empty());
    EXPECT_GT(clears.back(), stops.back());
    bool written = false;
    for (const qlnemu::CommandLogEntry& e : emulator.CommandLog())
        written |= e.opcode() == 0x3B && e.cdb[2] == 58 && e.dataOut > 0 && e.sequence > stops.back() &&
                   e.sequence < clears.back();
    EXPECT_TRUE(written) << "buffer 58 written between the stop and its store";
    const auto refeeds = Sends(emulator, 128, 3);
    ASSERT_FALSE(refeeds.empty());
    EXPECT_GT(refeeds.back(), clears.back());
    EXPECT_EQ(std::count_if(refeeds.begin(), refeeds.end(), [&](uint64_t r) { return r > closedAt; }), 1)
        << "one refeed after the close";
    EXPECT_GT(emulator.GetStationState(0).refeeds, refeedsBefore);
    EXPECT_GE(emulator.GetStationState(0).stops, 1u);
}

}  // namespace itemtest
