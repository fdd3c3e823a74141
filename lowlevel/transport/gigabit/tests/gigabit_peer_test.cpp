// The protocol against a scanner peer scripted by the test: the exchanges the
// emulator never produces, malformed datagrams, the hotel, a full ring and the
// TCP trailer.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "core/trace_stream.h"
#include "gigabit_test_support.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/caller_buffer.h"

using namespace gbtest;
namespace gb = qln::lowlevel::gigabit;

namespace {

constexpr std::array<std::uint8_t, 4> kEndOfMedium = {0, 0, 0x3B, 0x09};

// A UDP manager that has its properties from the peer and has asked to start.
struct UdpStarted {
    ScriptedPeer peer;
    std::unique_ptr<gb::CGigabitUdpProtocolMgr> mgr;
    bool ok = false;

    UdpStarted(const gb::GigabitConfig& cfg, int bytesPerLine, std::uint16_t ackInterval = 4) {
        if (!peer.ok())
            return;
        bool ready = false;
        std::thread answer([&] { peer.AnswerProperties(ackInterval); });
        mgr = std::make_unique<gb::CGigabitUdpProtocolMgr>(peer.Addresses(), ready, 1000, cfg);
        answer.join();
        if (!ready)
            return;
        const std::vector<std::uint8_t> cameras = CameraBlockFor(bytesPerLine);
        mgr->SetCameraBytes(cameras.data(), 16);
        ok = mgr->StartScan() && peer.WaitForStart();
    }
};

// The peer's next request while time passes: the manual clock moves on by
// firstMs at once, then by stepMs after each real look of 50 ms at the socket
// that brought nothing. So the clock moves on only while the manager waits
// for its time-out, however slowly the machine runs either side. Empty once
// `done` is set or limitMs have passed on the clock.
std::vector<std::uint8_t> RequestAsTimePasses(ScriptedPeer& peer, plat::ManualClock& clock, std::uint64_t firstMs,
                                              std::uint64_t stepMs = 1, std::uint64_t limitMs = 60000,
                                              const std::atomic<bool>* done = nullptr) {
    const std::uint64_t start = clock.NowMs();
    clock.Advance(firstMs);
    for (;;) {
        std::vector<std::uint8_t> r = peer.NextRequest(50);
        if (!r.empty())
            return r;
        if ((done && done->load()) || clock.NowMs() - start >= limitMs)
            return {};
        clock.Advance(stepMs);
    }
}

// A test whose manager waits for time to pass on the still clock (a fault:
// nothing it waits for comes) would wait for ever. After a real while far
// beyond what any of these tests takes on a loaded machine, the guard moves
// the clock on, so that the manager's time-outs end every wait and the test
// ends with its own findings; the fixture then fails it.
class StillClockGuard {
public:
    explicit StillClockGuard(plat::ManualClock& clock)
        : m_thread([this, &clock] {
              std::unique_lock<std::mutex> lk(m_lock);
              if (m_cv.wait_for(lk, std::chrono::seconds(60), [this] { return m_done; }))
                  return;
              m_fired = true;
              while (!m_done) {
                  clock.Advance(1000);
                  m_cv.wait_for(lk, std::chrono::milliseconds(1));
              }
          }) {}
    ~StillClockGuard() {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool Fired() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false, m_fired = false;
    std::thread m_thread;
};

}  // namespace

class GigabitPeer : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_FALSE(guard.Fired()) << "the test waited for time that never passed"; }

    // Every time-out of the protocol follows this clock: one runs out only
    // where a test moves the clock on, never because the machine is slow.
    plat::ScopedManualClock manual;
    StillClockGuard guard{manual.clock()};
    plat::testing::TempRoot root;
    gb::GigabitConfig cfg = FastConfig(root.sub("GbElog.txt"));
};

TEST_F(GigabitPeer, PropertiesAnsweredOnlyOnTheThirdTry) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.ok());
    int requests = 0;
    const std::uint64_t start = manual.clock().NowMs();
    std::thread answer([&] {
        // The first two go unanswered: the next one may come only once the
        // wait for the answer (40, then 80 ms) has run out.
        for (const std::uint64_t wait : {0u, 40u, 80u}) {
            const auto r = RequestAsTimePasses(peer, manual.clock(), wait > 0 ? wait - 1 : 0);
            if (r.size() < 16 || r[6] != gb::kPacketProperties)
                return;
            ++requests;
        }
        std::vector<std::uint8_t> d = {110, 0, 8, 0, 1472 & 0xFF, 1472 >> 8};
        peer.Send(0, gb::kPacketProperties, d);
    });
    bool ready = false;
    gb::CGigabitUdpProtocolMgr mgr(peer.Addresses(), ready, 1000, cfg);
    answer.join();
    EXPECT_TRUE(ready);
    EXPECT_EQ(requests, 3);
    EXPECT_GE(manual.clock().NowMs() - start, 40u + 80u);
    EXPECT_EQ(mgr.AcknowledgeInterval(), 8);
    EXPECT_EQ(mgr.PacketSize(), 1472);
}

TEST_F(GigabitPeer, SilentScannerTimesOutTheConstruction) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.ok());
    std::atomic<bool> built{false};
    int requests = 0;
    const std::uint64_t start = manual.clock().NowMs();
    std::thread time([&] {
        // Each request is followed by a wait of 40, 80 and 160 ms.
        std::uint64_t first = 0;
        for (const std::uint64_t wait : {40u, 80u, 160u, 0u}) {
            if (RequestAsTimePasses(peer, manual.clock(), first, 1, 60000, &built).empty())
                return;
            ++requests;
            first = wait > 0 ? wait - 1 : 0;
        }
    });
    bool ready = true;
    gb::CGigabitUdpProtocolMgr mgr(peer.Addresses(), ready, 1000, cfg);
    built = true;
    time.join();
    EXPECT_FALSE(ready);
    EXPECT_FALSE(mgr.IsReady());
    EXPECT_TRUE(mgr.TimedOut());
    EXPECT_EQ(requests, 3);
    // After its three waits, long before the read thread's start-up wait (5 s).
    const std::uint64_t took = manual.clock().NowMs() - start;
    EXPECT_GE(took, 40u + 80u + 160u);
    EXPECT_LT(took, 2000u);
    // With the trace off, the error waits in the pending GbE text.
    EXPECT_NE(gb::PendingGigabitText().find("Timeout in get Transfer properties. Got data = 0\r\n"), std::string::npos);
}

TEST_F(GigabitPeer, HotelTakesOneEarlyPacketAndAcknowledgesEveryInterval) {
    // The clock stands still: no time-out runs out between the packets (a
    // re-send request would move the next acknowledge), however slowly they come.
    UdpStarted u(cfg, 4, 2);
    ASSERT_TRUE(u.ok);
    const auto a = Pattern(4, 1), b = Pattern(4, 2), c = Pattern(4, 3), d = Pattern(4, 4);
    u.peer.Send(1, gb::kPacketData, a);
    u.peer.Send(2, gb::kPacketData, b);
    u.peer.Send(4, gb::kPacketData, d);
    u.peer.Send(3, gb::kPacketData, c);
    std::vector<std::uint32_t> acks;
    for (int i = 0; i < 20 && acks.size() < 2; ++i) {
        const auto r = u.peer.NextRequest(10000);
        if (r.empty())
            break;
        if (r.size() >= 16 && r[6] == gb::kPacketAcknowledge)
            acks.push_back(gb::DecodeHeader(r.data()).sequence);
    }
    EXPECT_EQ(acks, (std::vector<std::uint32_t>{2, 4}));
    u.peer.Send(5, gb::kPacketEndOfScan, {}, kEndOfMedium);
    const ReadOutcome out = ReadAll(*u.mgr, 64, std::chrono::seconds(30));
    EXPECT_EQ(out.result, 0x3B09);
    std::vector<std::uint8_t> all;
    for (const auto* p : {&a, &b, &c, &d})
        all.insert(all.end(), p->begin(), p->end());
    EXPECT_EQ(out.bytes, all);
    EXPECT_EQ(u.mgr->Statistics().futurePackets, 1u);
}

// Far more datagrams waiting in the socket than one receive call takes, each
// pair sent the wrong way round: every packet goes through the hotel or
// straight on in order, across the calls' boundaries.
TEST_F(GigabitPeer, ManyWaitingPacketsSwappedInPairsArriveInOrder) {
    UdpStarted u(cfg, 16, 8);
    ASSERT_TRUE(u.ok);
    constexpr std::uint32_t kPackets = 150;
    std::vector<std::uint8_t> all;
    for (std::uint32_t k = 1; k <= kPackets; ++k) {
        const auto p = Pattern(16, static_cast<std::uint8_t>(k));
        all.insert(all.end(), p.begin(), p.end());
    }
    for (std::uint32_t k = 1; k <= kPackets; k += 2) {
        u.peer.Send(k + 1, gb::kPacketData, Pattern(16, static_cast<std::uint8_t>(k + 1)));
        u.peer.Send(k, gb::kPacketData, Pattern(16, static_cast<std::uint8_t>(k)));
    }
    u.peer.Send(kPackets + 1, gb::kPacketEndOfScan, {}, kEndOfMedium);
    const ReadOutcome out = ReadAll(*u.mgr, 256, std::chrono::seconds(30));
    EXPECT_EQ(out.result, 0x3B09);
    EXPECT_EQ(out.bytes, all);
    EXPECT_EQ(u.mgr->Statistics().futurePackets, kPackets / 2);
}

TEST_F(GigabitPeer, MissingPacketIsRequestedAgain) {
    UdpStarted u(cfg, 4, 4);
    ASSERT_TRUE(u.ok);
    u.peer.Send(1, gb::kPacketData, Pattern(4, 1));
    u.peer.Send(3, gb::kPacketData, Pattern(4, 3));  // hotel
    u.peer.Send(4, gb::kPacketData, Pattern(4, 4));  // hotel full: dropped
    // The re-send request follows a time-out of the wait for packet 2.
    std::uint32_t from = 0;
    for (int i = 0; i < 5 && from == 0; ++i) {
        const auto r = RequestAsTimePasses(u.peer, manual.clock(), 0, 1, 200);
        if (r.size() >= 16 && r[6] == gb::kPacketRetransmit)
            from = gb::DecodeHeader(r.data()).sequence;
    }
    EXPECT_EQ(from, 2u);
    EXPECT_EQ(u.mgr->Statistics().futurePackets, 2u);
}

// Malformed traffic: dropped, or the scan ends with the protocol's result.
struct BadInput {
    const char* name;
    std::function<void(ScriptedPeer&)> send;
    int result;
    std::size_t bytes;  // image bytes the reader gets before the result
};

class GigabitBadInput : public GigabitPeer, public ::testing::WithParamInterface<BadInput> {};

TEST_P(GigabitBadInput, IsDroppedOrEndsTheScan) {
    const BadInput c = GetParam();
    UdpStarted u(cfg, 4);
    ASSERT_TRUE(u.ok);
    c.send(u.peer);
    const ReadOutcome out = ReadAll(*u.mgr, 64, std::chrono::seconds(30));
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.bytes.size(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GigabitBadInput,
    ::testing::Values(
        BadInput{"data_length_beyond_the_datagram",
                 [](ScriptedPeer& p) {
                     auto d = Packet(1, gb::kPacketData, Pattern(8, 1));
                     d[8] = 9;  // one byte more than it carries
                     p.SendRaw(d);
                 },
                 gb::kResultProtocolError, 0},
        BadInput{"shorter_than_a_header", [](ScriptedPeer& p) { p.SendRaw(std::vector<std::uint8_t>(10, 0xFF)); },
                 gb::kResultProtocolError, 0},
        BadInput{"unknown_packet_type", [](ScriptedPeer& p) { p.Send(1, 8, Pattern(4, 1)); },
                 gb::kResultProtocolError, 0},
        BadInput{"sequence_far_outside_the_window",
                 [](ScriptedPeer& p) {
                     p.Send(1000000, gb::kPacketData, Pattern(4, 9));  // dropped, the bed stays free
                     p.Send(2, gb::kPacketData, Pattern(4, 2));        // hotel
                     p.Send(1, gb::kPacketData, Pattern(4, 1));
                     p.Send(3, gb::kPacketEndOfScan, Pattern(4, 3), kEndOfMedium);
                 },
                 0x3B09, 12},
        BadInput{"wrong_marker",
                 [](ScriptedPeer& p) {
                     auto d = Packet(1, gb::kPacketEndOfScan, Pattern(4, 1), kEndOfMedium);
                     d[0] = 0x34;
                     p.SendRaw(d);
                     p.Send(1, gb::kPacketData, Pattern(8, 1));
                     p.Send(2, gb::kPacketEndOfScan, {}, kEndOfMedium);
                 },
                 0x3B09, 8},
        BadInput{"zero_sense_word",
                 [](ScriptedPeer& p) { p.Send(1, gb::kPacketEndOfScan, Pattern(4, 1)); }, 0x3032, 4}),
    [](const ::testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

TEST_F(GigabitPeer, EndWithZeroSenseIsNotTerminated) {
    UdpStarted u(cfg, 4);
    ASSERT_TRUE(u.ok);
    u.peer.Send(1, gb::kPacketEndOfScan, Pattern(4, 1));
    EXPECT_EQ(ReadAll(*u.mgr, 64, std::chrono::seconds(30)).result, 0x3032);
    u.mgr->EndScan();
    for (;;) {
        const auto r = u.peer.NextRequest(100);
        if (r.empty())
            break;
        EXPECT_NE(r[6], gb::kPacketTerminateScan);
    }
}

TEST_F(GigabitPeer, CameraBlocksThatGiveNoLineLength) {
    UdpStarted u(cfg, 4);
    ASSERT_TRUE(u.ok);
    std::vector<std::uint8_t> buf(64);
    int received = -1;
    const std::vector<std::uint8_t> zeros(16, 0);
    for (int length : {12, 16, 0}) {
        u.mgr->SetCameraBytes(zeros.data(), length);
        EXPECT_EQ(u.mgr->GetDataFromBuffer(buf.data(), 64, received), gb::kResultNoLineLength) << length;
        EXPECT_EQ(received, 0);
        EXPECT_EQ(u.mgr->GetProperties(buf.data(), 16, received), gb::kResultNoLineLength);
    }
    const std::vector<std::uint8_t> block = {0x01, 0x02, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    u.mgr->SetCameraBytes(block.data(), 16);
    EXPECT_EQ(u.mgr->BytesPerLine(), 0x102 + 0x10);
    std::vector<std::uint8_t> props(20, 0xAA);
    EXPECT_EQ(u.mgr->GetProperties(props.data(), 20, received), 0);
    EXPECT_EQ(received, 20);
    EXPECT_EQ(props[0], 0x02);
    EXPECT_EQ(props[1], 0x01);
    EXPECT_EQ(props[2], 0x10);
    EXPECT_EQ(props[3], 0x00);
    EXPECT_EQ(props[19], 0);
}

TEST_F(GigabitPeer, FullRingReacknowledgesAndDeletionEndsTheWait) {
    cfg.ringBytes = 4096;
    UdpStarted u(cfg, 4);
    ASSERT_TRUE(u.ok);
    for (std::uint32_t seq = 1; seq <= 3; ++seq)
        u.peer.Send(seq, gb::kPacketData, Pattern(1400, static_cast<std::uint8_t>(seq)));
    // The third packet does not fit; after 20 steps (of 20 ms) the last
    // accepted one is acknowledged again.
    const std::uint64_t start = manual.clock().NowMs();
    bool reack = false;
    for (int i = 0; i < 5 && !reack; ++i) {
        const auto r = RequestAsTimePasses(u.peer, manual.clock(), 0, 20, 2000);
        reack = r.size() >= 16 && r[6] == gb::kPacketAcknowledge && gb::DecodeHeader(r.data()).sequence == 2;
    }
    EXPECT_TRUE(reack);
    EXPECT_GE(manual.clock().NowMs() - start, 20u * 20u);
    // The deletion ends the wait for room itself: it returns while the clock
    // stands still (one that waited for a time-out would set off the guard).
    u.mgr.reset();
}

TEST_F(GigabitPeer, StatisticsGoToTheGbeLogOnce) {
    UdpStarted u(cfg, 4);
    ASSERT_TRUE(u.ok);
    u.peer.Send(1, gb::kPacketEndOfScan, Pattern(4, 1), kEndOfMedium);
    EXPECT_EQ(ReadAll(*u.mgr, 64, std::chrono::seconds(30)).result, 0x3B09);
    u.mgr->EndScan();
    u.mgr->EndScan();
    u.mgr.reset();
    std::ifstream in(cfg.logPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 18u);
    EXPECT_NE(text.find("\tInterface speed was 1000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\tScan ended with sense  3b09\r\n"), std::string::npos);
    // MM/DD/YY, a tab, HH:MM:SS, a tab.
    ASSERT_GT(text.size(), 18u);
    EXPECT_EQ(text[2], '/');
    EXPECT_EQ(text[8], '\t');
    EXPECT_EQ(text[11], ':');
    EXPECT_EQ(text[17], '\t');
    // Its owner's only (the test root is no shared folder).
    EXPECT_EQ(std::filesystem::status(cfg.logPath).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    gb::DeleteGigabitLog(cfg.logPath);
    EXPECT_FALSE(std::filesystem::exists(cfg.logPath));
}

// ---- TCP -------------------------------------------------------------------

namespace {

// `bytes`, then the trailer that ends a TCP scan with its four closing bytes.
std::vector<std::uint8_t> WithTrailer(std::vector<std::uint8_t> bytes, std::array<std::uint8_t, 4> tail) {
    bytes.insert(bytes.end(), gb::kTrailerText, gb::kTrailerText + 16);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

struct TcpStarted {
    ScriptedPeer peer;
    std::unique_ptr<gb::CGigabitTcpProtocolMgr> mgr;
    int fd = -1;
    bool ok = false;

    TcpStarted(const gb::GigabitConfig& cfg, int bytesPerLine, bool start = true) {
        if (!peer.ok())
            return;
        bool ready = false;
        mgr = std::make_unique<gb::CGigabitTcpProtocolMgr>(peer.Addresses(), ready, 1000, cfg);
        fd = peer.AcceptTcp();
        if (!ready || fd < 0)
            return;
        const std::vector<std::uint8_t> cameras = CameraBlockFor(bytesPerLine);
        mgr->SetCameraBytes(cameras.data(), 16);
        if (!start) {
            ok = true;
            return;
        }
        if (!mgr->StartScan())
            return;
        const auto h = peer.RecvTcp(fd, 16);
        ok = h.size() == 16 && h[0] == 0xFF && h[1] == 0xFF && h[6] == gb::kPacketStartScan;
    }
    ~TcpStarted() {
        mgr.reset();
        if (fd >= 0)
            ::close(fd);
    }
    void Send(const std::vector<std::uint8_t>& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void Trailer(std::array<std::uint8_t, 4> tail) { Send(WithTrailer({}, tail)); }
};

// One read on a thread of its own; with `lend` it lends its buffer to the
// read thread for the time it waits.
struct ReadOnAThread {
    std::vector<std::uint8_t> buffer;
    int received = -1, result = -1;
    std::thread thread;

    ReadOnAThread(gb::CGigabitProtocolMgr& mgr, int capacity, bool lend = true)
        : buffer(static_cast<std::size_t>(capacity)) {
        thread = std::thread([this, &mgr, capacity, lend] {
            qln::lowlevel::CallerBufferLease lease(buffer.data(), buffer.size());
            if (lend)
                mgr.SetCallerBuffer(&lease);
            result = mgr.GetDataFromBuffer(buffer.data(), capacity, received);
            mgr.SetCallerBuffer(nullptr);
            lease.End(static_cast<std::size_t>(std::clamp(received, 0, capacity)));
        });
    }
    ~ReadOnAThread() {
        if (thread.joinable())
            thread.join();
    }
    void Join() { thread.join(); }
};

// Waits (at most 30 s) until a read waits with its buffer on offer.
bool ReadWaitsWithOffer(const gb::CGigabitProtocolMgr& mgr) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!mgr.ReadWaitsWithOffer() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return mgr.ReadWaitsWithOffer();
}

}  // namespace

// Every TCP case runs twice: reads into the library's buffer, and reads that
// lend theirs (the lines may then be received straight into it).
class GigabitTcpPeer : public GigabitPeer, public ::testing::WithParamInterface<bool> {
protected:
    ReadOutcome Read(gb::CGigabitTcpProtocolMgr& m, int capacity = 4096) {
        return ReadAll(m, capacity, std::chrono::seconds(30), GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Reads, GigabitTcpPeer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "lent" : "own"; });

TEST_P(GigabitTcpPeer, TrailerEndsTheScanAfterTheLastLine) {
    TcpStarted t(cfg, 40);
    ASSERT_TRUE(t.ok);
    const auto lines = Pattern(120, 5);
    t.Send(lines);
    t.Trailer({0x02, 0x00, 0x00, 0x00});
    const ReadOutcome out = Read(*t.mgr);
    EXPECT_EQ(out.result, 0x0002);
    EXPECT_EQ(out.bytes, lines);
    EXPECT_FALSE(out.leftBehind);
}

TEST_P(GigabitTcpPeer, TrailerAfterLinesShorterThanItselfIsNoImageData) {
    TcpStarted t(cfg, 8);
    ASSERT_TRUE(t.ok);
    const auto lines = Pattern(40, 6);
    t.Send(lines);
    t.Trailer({0x09, 0x3B, 0x00, 0x00});
    const ReadOutcome out = Read(*t.mgr);
    EXPECT_EQ(out.result, 0x3B09);
    EXPECT_EQ(out.bytes, lines);
    EXPECT_FALSE(out.leftBehind);
    EXPECT_EQ(t.mgr->BytesPerLine(), 8);
}

TEST_P(GigabitTcpPeer, StreamClosedWithoutTrailerIsAnError) {
    TcpStarted t(cfg, 8);
    ASSERT_TRUE(t.ok);
    const auto lines = Pattern(64, 7);
    t.Send(lines);
    ::shutdown(t.fd, SHUT_RDWR);
    const ReadOutcome out = Read(*t.mgr);
    EXPECT_EQ(out.result, gb::kResultProtocolError);
    EXPECT_EQ(out.bytes, lines);
}

// Lines cut anywhere by the peer, in pieces that arrive while the reader
// waits: only whole lines are handed out, in order, none twice, and the
// trailer (here glued to the last piece of a line) never as image data.
TEST_P(GigabitTcpPeer, LinesCutAnywhereArriveWholeAndInOrder) {
    struct Shape {
        int bytesPerLine;
        std::vector<std::size_t> pieces;  // the stream's cuts, last one with the trailer
        int capacity;
    };
    const Shape shapes[] = {
        {40, {7, 33, 40, 1, 79, 40, 200}, 4096},  // cuts inside and at line ends
        {8, {3, 9, 4, 24, 8}, 4096},              // lines shorter than the trailer
        {40, {120, 61, 19, 200}, 80},             // buffer of two lines only
        {24, {5, 5, 5, 5, 4, 48, 72}, 48},
    };
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(sh.bytesPerLine);
        TcpStarted t(cfg, sh.bytesPerLine);
        ASSERT_TRUE(t.ok);
        std::size_t total = 0;
        for (std::size_t p : sh.pieces)
            total += p;
        const auto lines = Pattern(total, 9);
        const std::vector<std::uint8_t> trailer = WithTrailer({}, {0x09, 0x3B, 0x00, 0x00});
        std::thread peer([&] {
            std::size_t at = 0;
            for (std::size_t i = 0; i < sh.pieces.size(); ++i) {
                std::vector<std::uint8_t> piece(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                                lines.begin() + static_cast<std::ptrdiff_t>(at + sh.pieces[i]));
                at += sh.pieces[i];
                if (i + 1 == sh.pieces.size())
                    piece.insert(piece.end(), trailer.begin(), trailer.end());
                t.Send(piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        const ReadOutcome out = Read(*t.mgr, sh.capacity);
        peer.join();
        EXPECT_EQ(out.result, 0x3B09);
        EXPECT_EQ(out.bytes, lines);
        EXPECT_FALSE(out.leftBehind);
        for (int n : out.reads)
            EXPECT_EQ(n % sh.bytesPerLine, 0) << n;
    }
}

TEST_F(GigabitPeer, TcpDataBeforeTheStartRequestIsAnError) {
    TcpStarted t(cfg, 8, false);
    ASSERT_TRUE(t.ok);
    t.Send(Pattern(16, 1));
    const ReadOutcome out = ReadAll(*t.mgr, 4096, std::chrono::seconds(30));
    EXPECT_EQ(out.result, gb::kResultProtocolError);
    EXPECT_TRUE(out.bytes.empty());
}

// With the trace open at level 5 the protocol writes its per-packet lines.
TEST_F(GigabitPeer, TraceCarriesPacketLinesAtLevelFive) {
    const std::string path = root.sub("trace.log");
    OpenTraceStream(path, false);
    const int before = g_iTraceLevel.exchange(5);
    {
        UdpStarted u(cfg, 4, 2);
        ASSERT_TRUE(u.ok);
        u.peer.Send(2, gb::kPacketData, Pattern(4, 2));
        u.peer.Send(1, gb::kPacketData, Pattern(4, 1));
        u.peer.Send(3, gb::kPacketEndOfScan, {}, kEndOfMedium);
        EXPECT_EQ(ReadAll(*u.mgr, 64, std::chrono::seconds(30)).result, 0x3B09);
    }
    g_iTraceLevel = before;
    CloseTraceStream();
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {" GbE: Package stored in Hotel: 2", " GbE: Recv 20 bytes, Type=1, Seq=1, Add.Info=00 00 00 00",
                             " GbE: Acknowledge interval 2", " GbE: Scan ended with sense data 00 00 3b 09",
                             " GbE: Udp read thread ended successfully"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The trace took the errors: nothing waits in the pending GbE text.
    EXPECT_TRUE(gb::PendingGigabitText().empty());
}

// A reader with a large buffer is woken for a whole buffer while data flow,
// but when the stream pauses it gets the lines already there, in the same
// read that waited, long before its wait bound.
TEST_F(GigabitPeer, WaitingReadGetsTheLinesThatArriveBeforeAPause) {
    cfg.timings.readerWaitMs = 60000;
    cfg.timings.tcpIdleWaitMs = 5000;  // no TCP time-out ends the wait instead
    const std::size_t kLines = 3, kLine = 40;
    const int capacity = 1 << 20;
    // TCP twice: into the library's buffer, and into a lent one that the
    // read thread receives into while the read waits.
    for (const auto& [tcp, lend] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(tcp ? (lend ? "TCP lent" : "TCP") : "UDP");
        std::unique_ptr<UdpStarted> udp;
        std::unique_ptr<TcpStarted> tcpScan;
        gb::CGigabitProtocolMgr* mgr = nullptr;
        if (tcp) {
            tcpScan = std::make_unique<TcpStarted>(cfg, static_cast<int>(kLine));
            ASSERT_TRUE(tcpScan->ok);
            mgr = tcpScan->mgr.get();
        } else {
            udp = std::make_unique<UdpStarted>(cfg, static_cast<int>(kLine));
            ASSERT_TRUE(udp->ok);
            mgr = udp->mgr.get();
        }
        const auto lines = Pattern(kLines * kLine, 3);
        const auto start = std::chrono::steady_clock::now();
        ReadOnAThread read(*mgr, capacity, lend);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (tcp)
            tcpScan->Send(lines);
        else
            udp->peer.Send(1, gb::kPacketData, lines);
        read.Join();
        EXPECT_EQ(read.result, 0);
        ASSERT_EQ(read.received, static_cast<int>(lines.size()));
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), read.buffer.begin()));
        std::vector<std::uint8_t>& buffer = read.buffer;
        int received = -1, result = -1;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // The end: a UDP end packet, or a TCP trailer on a connection the
        // scanner leaves open; the waiting read learns of it as soon.
        const auto end = std::chrono::steady_clock::now();
        std::thread last([&] { result = mgr->GetDataFromBuffer(buffer.data(), capacity, received); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (tcp)
            tcpScan->Trailer({0x09, 0x3B, 0x00, 0x00});
        else
            udp->peer.Send(2, gb::kPacketEndOfScan, {}, kEndOfMedium);
        last.join();
        if (result == 0 && received == 0)  // the wait ended with the end in the ring
            result = mgr->GetDataFromBuffer(buffer.data(), capacity, received);
        EXPECT_EQ(result, 0x3B09);
        EXPECT_LT(std::chrono::steady_clock::now() - end, std::chrono::seconds(30));
    }
}

// A waiting read lends its buffer: the read thread receives piece after piece
// into it and wakes the read only once it holds the lines asked for, not for
// each piece (no pause in the stream wakes it here). The lines that did not
// fit come with the next read, whole and in order, and the trailer on the
// open connection ends the scan at once (not after the pause).
TEST_F(GigabitPeer, LentBufferTakesSeveralReceivesBeforeTheReadWakes) {
    cfg.timings.readerWaitMs = 60000;
    cfg.timings.tcpIdleWaitMs = 60000;
    cfg.timings.readerWakePauseUs = 30000000;
    constexpr std::size_t kLine = 40;
    constexpr int kCapacity = 4 * kLine;
    TcpStarted t(cfg, static_cast<int>(kLine));
    ASSERT_TRUE(t.ok);
    const auto lines = Pattern(6 * kLine, 4);
    ReadOnAThread read(*t.mgr, kCapacity);
    ASSERT_TRUE(ReadWaitsWithOffer(*t.mgr));
    // Pieces cut inside lines, each its own receive as far as the peer can
    // make it so.
    std::size_t at = 0;
    for (const std::size_t piece : {60u, 30u, 50u, 20u, 80u}) {
        t.Send(std::vector<std::uint8_t>(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                         lines.begin() + static_cast<std::ptrdiff_t>(at + piece)));
        at += piece;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    read.Join();
    EXPECT_EQ(read.result, 0);
    ASSERT_EQ(read.received, kCapacity);
    EXPECT_TRUE(std::equal(read.buffer.begin(), read.buffer.end(), lines.begin()));
    t.Trailer({0x09, 0x3B, 0x00, 0x00});
    const ReadOutcome rest = ReadAll(*t.mgr, kCapacity, std::chrono::seconds(30), true);
    EXPECT_EQ(rest.result, 0x3B09);
    EXPECT_TRUE(std::equal(rest.bytes.begin(), rest.bytes.end(), lines.begin() + kCapacity, lines.end()));
    EXPECT_EQ(rest.bytes.size(), lines.size() - kCapacity);
    EXPECT_FALSE(rest.leftBehind);
}

// Lines that arrive while the reader is away (between two reads) stay in the
// socket for its next lent buffer when it comes back within offerWaitMs, so
// every image byte is received straight into a read's buffer; with no such
// wait they go through the ring. Either way the reads get the same lines.
TEST_F(GigabitPeer, LinesArrivingBetweenReadsWaitForTheNextLentBuffer) {
    cfg.timings.readerWaitMs = 60000;
    cfg.timings.tcpIdleWaitMs = 60000;
    cfg.timings.readerWakePauseUs = 30000000;
    constexpr std::size_t kLine = 40;
    constexpr int kCapacity = 4 * kLine;
    for (const std::uint32_t offerWaitMs : {60000u, 0u}) {
        SCOPED_TRACE(offerWaitMs);
        cfg.timings.offerWaitMs = offerWaitMs;
        TcpStarted t(cfg, static_cast<int>(kLine));
        ASSERT_TRUE(t.ok);
        const auto lines = Pattern(6 * kLine, 5);
        // The first read lends its buffer and gets four lines.
        ReadOnAThread read(*t.mgr, kCapacity);
        ASSERT_TRUE(ReadWaitsWithOffer(*t.mgr));
        t.Send(std::vector<std::uint8_t>(lines.begin(), lines.begin() + kCapacity));
        read.Join();
        ASSERT_EQ(read.result, 0);
        ASSERT_EQ(read.received, kCapacity);
        // The rest and the trailer come while no read is under way.
        t.Send(WithTrailer({lines.begin() + kCapacity, lines.end()}, {0x09, 0x3B, 0x00, 0x00}));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const ReadOutcome out = ReadAll(*t.mgr, kCapacity, std::chrono::seconds(30), true);
        EXPECT_EQ(out.result, 0x3B09);
        std::vector<std::uint8_t> all(read.buffer.begin(), read.buffer.end());
        all.insert(all.end(), out.bytes.begin(), out.bytes.end());
        EXPECT_EQ(all, lines);
        EXPECT_FALSE(out.leftBehind);
        if (offerWaitMs > 0) {
            EXPECT_EQ(t.mgr->Statistics().bytesIntoLentBuffers, lines.size());
        }
    }
}

// A read that waits without lending its buffer (after reads that lent
// theirs) does not leave the read thread waiting for an offer: the lines go
// through the ring to it as soon as the stream pauses.
TEST_F(GigabitPeer, ReadThatStopsLendingGetsTheLinesThroughTheRing) {
    cfg.timings.readerWaitMs = 60000;
    cfg.timings.tcpIdleWaitMs = 60000;
    cfg.timings.offerWaitMs = 60000;
    constexpr std::size_t kLine = 40;
    constexpr int kCapacity = 4 * kLine;
    TcpStarted t(cfg, static_cast<int>(kLine));
    ASSERT_TRUE(t.ok);
    const auto lines = Pattern(6 * kLine, 6);
    ReadOnAThread read(*t.mgr, kCapacity);
    ASSERT_TRUE(ReadWaitsWithOffer(*t.mgr));
    t.Send(std::vector<std::uint8_t>(lines.begin(), lines.begin() + kCapacity));
    read.Join();
    ASSERT_EQ(read.result, 0);
    ASSERT_EQ(read.received, kCapacity);
    std::vector<std::uint8_t> all(read.buffer.begin(), read.buffer.end());
    t.Send(WithTrailer({lines.begin() + kCapacity, lines.end()}, {0x09, 0x3B, 0x00, 0x00}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ReadOutcome own = ReadAll(*t.mgr, kCapacity, std::chrono::seconds(30), false);
    EXPECT_FALSE(own.deadline);
    EXPECT_EQ(own.result, 0x3B09);
    all.insert(all.end(), own.bytes.begin(), own.bytes.end());
    EXPECT_EQ(all, lines);
}
