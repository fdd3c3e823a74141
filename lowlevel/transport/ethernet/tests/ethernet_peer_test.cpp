// CEthernetScanner against scripted peers: replies that no well-behaved
// scanner sends, short or missing replies, residues, and a peer that never
// answers (with the platform's manual clock).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "ethernet/ethernet_scanner.h"
#include "ethernet/socket_errors.h"
#include "core/trace_stream.h"
#include "ethernet_test_support.h"
#include "qln_test_root.h"

#include <fstream>
#include <sstream>

namespace qln::lowlevel {
namespace {

using namespace qln::lowlevel::testing;
using Area = std::array<uint8_t, kEthernetCdbArea>;

// Runs `commands` against a peer whose script answers them, then a TEST UNIT
// READY that the peer answers good: the exchange stayed in step.
struct PeerRig {
    explicit PeerRig(ScriptedPeer::Script script, uint8_t gigabit = 0) : peer(std::move(script)) {
        EthernetScannerConfig c;
        c.gigabitProperties = [gigabit](int) { return gigabit; };
        c.storedKey = [] { return EthernetKey{}; };
        eth = std::make_unique<CEthernetScanner>(c);
        PointAt(rec, "127.0.0.1", peer.Port());
    }
    int Open() {
        const int rc = eth->OpenEthernetScanner(TransportCall{1, rec});
        rec.openFlag = rc == 0;
        return rc;
    }
    TransportCall Call() { return TransportCall{1, rec}; }

    ScriptedPeer peer;
    std::unique_ptr<CEthernetScanner> eth;
    ScannerRecord rec;
};

bool ReadArea(int fd, Area& area) { return ScriptedPeer::ReadExactly(fd, area.data(), area.size()); }
void Send(int fd, const std::array<uint8_t, kStatusReplyLength>& r) { ScriptedPeer::Write(fd, r.data(), r.size()); }
void SendBytes(int fd, size_t n, uint8_t value = 0xAB) {
    std::vector<uint8_t> data(n, value);
    ScriptedPeer::Write(fd, data.data(), data.size());
}
// Answers one TEST UNIT READY with good status.
void AnswerTur(int fd) {
    Area a{};
    if (ReadArea(fd, a))
        Send(fd, Reply(0));
}

TEST(EthernetPeer, ReplyWithoutSignatureKeepsItsStatusAndSetsIncorrectStatus) {
    PeerRig rig([](int fd) {
        Area a{};
        ReadArea(fd, a);
        auto r = Reply(0, 0x1234);
        std::memcpy(r.data(), "NOTSENSE!", 9);
        Send(fd, r);
        AnswerTur(fd);
    });
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
    EXPECT_EQ(rig.rec.lastAsc.load(), 0x2C00);
    EXPECT_EQ(rig.rec.sense[12], 0x12);  // the sense bytes are kept all the same
    rig.rec.lastAsc = 0;
    EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
    EXPECT_EQ(rig.rec.lastAsc.load(), 0);
}

TEST(EthernetPeer, ShortReplyAndCloseIsABrokenConnection) {
    PeerRig rig([](int fd) {
        Area a{};
        ReadArea(fd, a);
        const auto r = Reply(0);
        ScriptedPeer::Write(fd, r.data(), 20);
    });
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 2);
    EXPECT_EQ(rig.rec.lastAsc.load(), net::WSAECONNRESET);
    EXPECT_TRUE(rig.rec.connectionBroken.load());
    EXPECT_TRUE(rig.rec.deviceLost.load());
}

TEST(EthernetPeer, MissingReplyOnAnAlreadyBrokenConnectionIsIncorrectStatus) {
    PeerRig rig([](int) {});
    ASSERT_EQ(rig.Open(), 0);
    rig.rec.connectionBroken = true;
    rig.rec.lastAsc = 0;
    ScsiRequestBlock srb{};
    uint8_t status = 1;
    ScsiCommand cmd;
    BuildTestUnitReady(cmd);
    BuildRequestBlock(srb, cmd, &status, rig.rec.sense.data(), nullptr);
    EXPECT_EQ(rig.eth->ReadCommandStatus(rig.Call(), srb, false), 0);
    EXPECT_EQ(rig.rec.lastAsc.load(), 0x2C00);
}

TEST(EthernetPeer, RefusingCheckConditionEndsBeforeTheDataPhase) {
    PeerRig rig([](int fd) {
        Area a{};
        ReadArea(fd, a);
        Send(fd, Reply(2, 0x2400));  // byte 11 = 0: the sense code alone says "no data"
        AnswerTur(fd);
    });
    ASSERT_EQ(rig.Open(), 0);
    std::vector<uint8_t> data(36);
    EXPECT_EQ(rig.eth->Inquiry(rig.Call(), data), 2);
    EXPECT_EQ(rig.rec.lastAsc.load(), 0x2400);
    EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
}

TEST(EthernetPeer, OtherCheckConditionStillRunsTheDataPhase) {
    PeerRig rig([](int fd) {
        Area a{};
        ReadArea(fd, a);
        Send(fd, Reply(2, 0x4400));
        SendBytes(fd, 36, 0x42);
        Send(fd, Reply(0));
        AnswerTur(fd);
    });
    ASSERT_EQ(rig.Open(), 0);
    std::vector<uint8_t> data(36);
    EXPECT_EQ(rig.eth->Inquiry(rig.Call(), data), 0);  // the second reply decides
    EXPECT_EQ(data[35], 0x42);
    EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
}

TEST(EthernetPeer, SecondReplyDecidesWithoutSignatureCheck) {
    PeerRig rig([](int fd) {
        Area a{};
        ReadArea(fd, a);
        Send(fd, Reply(0));
        SendBytes(fd, 16);
        auto r = Reply(0x18, 0x2A00);
        std::memcpy(r.data(), "something", 9);
        Send(fd, r);
    });
    ASSERT_EQ(rig.Open(), 0);
    std::vector<uint8_t> data(16);
    EXPECT_EQ(rig.eth->ReceiveDiagnostic(rig.Call(), data), 34);
    EXPECT_EQ(rig.rec.lastAsc.load(), 0x2A00);
}

TEST(EthernetPeer, ReservationConflictIsThirtyFour) {
    PeerRig rig([](int fd) {
        Area a{};
        ReadArea(fd, a);
        Send(fd, Reply(0x18, 0, 0, 0, 1));
    });
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_EQ(rig.eth->ReserveUnit(rig.Call()), 34);
}

struct ResidueCase {
    const char* name;
    uint8_t dataType;
    uint32_t requested;
    uint8_t flags;
    uint8_t status;
    uint16_t asc;
    uint32_t residue;
    int delivered;       // bytes the peer sends after the first reply
    bool secondReply;    // the peer sends the reply again after the data
    int expectedResult;
    int expectedReceived;
};

TEST(EthernetPeer, ResiduesAndEndOfMedium) {
    const ResidueCase cases[] = {
        {"short READ", 0x44, 1000, SENSE_FLAG_ILI, 0, 0, 100, 900, true, 0, 900},
        {"residue beyond the request is clamped", 0x44, 50, SENSE_FLAG_ILI, 0, 0, 1000, 0, true, 0, 0},
        {"short image read", 0x00, 1000, SENSE_FLAG_ILI, 0, 0, 100, 900, true, 0, 900},
        {"image read without data", 0x00, 1000, SENSE_FLAG_ILI, 0, 0, 1000, 0, false, 0, 0},
        {"image read at end of medium", 0x00, 1000, SENSE_FLAG_EOM, 0, 0, 0, 0, false, 2, 0},
        {"image read past the end", 0x00, 1000, 0, 2, 0x3B09, 0, 0, false, 2, 0},
        {"huge residue on an image read", 0x00, 64, SENSE_FLAG_ILI, 0, 0, 0xFFFFFFFFu, 0, false, 0, 0},
    };
    for (const ResidueCase& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig([&c](int fd) {
            Area a{};
            ReadArea(fd, a);
            const auto r = Reply(c.status, c.asc, c.flags, c.residue);
            Send(fd, r);
            SendBytes(fd, static_cast<size_t>(c.delivered));
            if (c.secondReply)
                Send(fd, Reply(0, 0, c.flags, c.residue));
            AnswerTur(fd);
        });
        ASSERT_EQ(rig.Open(), 0);
        std::vector<uint8_t> data(c.requested);
        int received = -1;
        EXPECT_EQ(rig.eth->Read(rig.Call(), data, c.dataType, 0, received), c.expectedResult);
        EXPECT_EQ(received, c.expectedReceived);
        EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0) << "exchange out of step";
    }
}

TEST(EthernetPeer, GigabitTypeReadsNoSecondReply) {
    PeerRig rig(
        [](int fd) {
            Area a{};
            ReadArea(fd, a);
            Send(fd, Reply(0));
            SendBytes(fd, 32);
            AnswerTur(fd);
        },
        0x04);
    ASSERT_EQ(rig.Open(), 0);
    std::vector<uint8_t> data(32);
    int received = 0;
    EXPECT_EQ(rig.eth->Read(rig.Call(), data, 0x8B, 0, received), 0);
    EXPECT_EQ(received, 32);
    EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
}

TEST(EthernetPeer, SilentPeerTimesOutOnThePlatformClock) {
    plat::ScopedManualClock manual;
    ScriptedPeer silent([](int) {}, /*listenOnly=*/true);
    CEthernetScanner eth;
    ScannerRecord rec;
    PointAt(rec, "127.0.0.1", silent.Port());
    ASSERT_EQ(eth.OpenEthernetScanner(TransportCall{1, rec}), 0);
    rec.openFlag = true;
    const int rc = RunWithAdvancingClock(manual.clock(), [&] { return eth.TestUnitReady(TransportCall{1, rec}); });
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(rec.lastAsc.load(), net::WSAETIMEDOUT);
    EXPECT_TRUE(rec.connectionBroken.load());
    EXPECT_TRUE(rec.deviceLost.load());
}

TEST(EthernetPeer, TraceNamesTheSenseBytesAndTheConnectionError) {
    plat::testing::TempRoot root;
    const std::string path = root.sub("trace.log");
    OpenTraceStream(path, false);
    g_iTraceLevel = 6;
    {
        PeerRig rig([](int fd) {
            Area a{};
            ReadArea(fd, a);
            auto r = Reply(0);
            std::memcpy(r.data(), "GARBAGE!!", 9);
            Send(fd, r);
        });
        ASSERT_EQ(rig.Open(), 0);
        EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
        EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 2);  // the peer has gone
    }
    g_iTraceLevel = 0;
    CloseTraceStream();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    EXPECT_NE(t.find("Entering CEthernetScanner::scanTestUnitReady()"), std::string::npos);
    EXPECT_NE(t.find("SenseBuffer[13]= "), std::string::npos);
    EXPECT_NE(t.find(" -----------: "), std::string::npos);
    EXPECT_NE(t.find(" CEthernetScanner::ReceiveDataFromServer.  Connection error 10054 Line : 787"), std::string::npos);
    EXPECT_NE(t.find(" BasicSTIScanner::scanOpenScanner().  connected to port server 127.0.0.1 port "),
              std::string::npos);
}

TEST(EthernetPeer, UnopenedRecordFailsWithoutTouchingASocket) {
    CEthernetScanner eth;
    ScannerRecord rec;
    PointAt(rec, "127.0.0.1", 1);
    EXPECT_EQ(eth.TestUnitReady(TransportCall{1, rec}), 2);
    EXPECT_EQ(rec.lastAsc.load(), net::WSAENOTSOCK);
}

}  // namespace
}  // namespace qln::lowlevel
