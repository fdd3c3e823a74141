// The fixture of the scanner check tests (motor stall, first pixel, Ethernet
// loopback, temperatures, self test): the check rig with a paper transport
// played by the test on the manual clock, a record that holds the self
// test's fields and the notices the tasks give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "operator/OperatorPrompt.h"
#include "platform/notify.h"

namespace checktest {

// The notices given while a test runs.
inline std::vector<std::string>& Notices()
{
    static std::vector<std::string> notices;
    return notices;
}

inline void PutBE32(qlntest::Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline uint32_t BE32(const qlntest::Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A paper transport that takes time: OBJECT POSITION unload (runs the sheet
// out to its length), position and load start moves; while a move lasts the
// status reads 0x21 at the position reached so far.
struct PlayedTransport {
    int32_t position = 0;
    int32_t from = 0;
    int32_t to = 0;
    uint64_t startMs = 0;
    uint64_t durationMs = 0;
    bool moving = false;
    // What the moves do.
    int32_t sheetLength = 30 * 1200;
    uint64_t moveMs = 500;
    int32_t stopShort = 0;           // units short of the target
    bool neverStops = false;         // 0x21 for ever, the position reached
    uint8_t stoppedStatus = 0x30;
    uint8_t runOutStatus = 0x31;     // after an unload
    uint8_t status = 0x30;
    size_t statusLength = 21;
    uint64_t lagOnFirstMovingRead = 0;  // ms the first 0x21 answer of a move takes
    bool lagTaken = false;
    bool extendedThickness = false;
    int extendedThicknessAtMove = -1;   // switched on when this move (0 = first) starts
    int moves = 0;
};

class ScannerCheckTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Notices().clear();
        m_previousNotify = plat::SetNotifyHandler(
            [](plat::NotifyKind, const std::string&, const std::string& text) { Notices().push_back(text); });
    }
    void TearDown() override
    {
        plat::SetNotifyHandler(m_previousNotify);
        CheckTaskTest::TearDown();
    }

    uint64_t Now() { return m_clock.clock().NowMs(); }
    // An empty result file for the next case of a table.
    void FreshResults()
    {
        std::filesystem::remove(m_root.sub("result.ini"));
        m_results.Load(m_root.sub("result.ini"));
    }

    // Drives the status answers from the played transport.
    void PlayTransport()
    {
        m_scanner.onCommand = [this](const qlntest::Command& c) {
            if (c.op != "objpos")
                return;
            PlayedTransport& t = m_transport;
            t.from = t.position;
            t.lagTaken = false;
            if (c.a == 1) {  // load: at once at the start
                t.position = 0;
                t.moving = false;
                t.status = t.stoppedStatus;
                return;
            }
            if (t.extendedThicknessAtMove == t.moves)
                t.extendedThickness = true;
            ++t.moves;
            const int32_t target = c.a == 0 ? t.sheetLength : c.b;
            t.to = target > t.from ? target - t.stopShort : target + t.stopShort;
            t.startMs = Now();
            t.durationMs = t.moveMs;
            t.moving = true;
            t.status = c.a == 0 ? t.runOutStatus : t.stoppedStatus;
        };
        m_scanner.onStatusRead = [this] {
            PlayedTransport& t = m_transport;
            uint8_t paper = t.status;
            if (t.moving) {
                const uint64_t spent = Now() - t.startMs;
                if (spent < t.durationMs || t.neverStops) {
                    const double part = std::min(1.0, static_cast<double>(spent) / static_cast<double>(t.durationMs));
                    t.position = t.from + static_cast<int32_t>((t.to - t.from) * part);
                    paper = 0x21;
                    if (!t.lagTaken) {
                        t.lagTaken = true;
                        m_clock.clock().Advance(t.lagOnFirstMovingRead);
                    }
                } else {
                    t.position = t.to;
                    t.moving = false;
                }
            }
            qlntest::Bytes record(21, 0);
            record[0] = 4;
            record[1] = paper;
            PutBE32(record, 2, static_cast<uint32_t>(t.position));
            if (t.extendedThickness)
                record[6] |= 0x08;
            record.resize(t.statusLength);
            m_scanner.lastRead[0x80 << 16] = {0, record};
        };
    }

    // The speeds sent (SEND data type 128 qualifier 11), in 1/1200 inch per second.
    std::vector<int32_t> SpeedsSent() const
    {
        std::vector<int32_t> speeds;
        for (const qlntest::Command& c : m_scanner.Of("send"))
            if (c.a == 0x80 && c.b == 11 && c.data.size() == 4)
                speeds.push_back(static_cast<int32_t>(BE32(c.data, 0)));
        return speeds;
    }

    PlayedTransport m_transport;
    plat::NotifyHandler m_previousNotify = nullptr;
};

}  // namespace checktest
