// CEthernetScanner against scripted peers: replies that no well-behaved
// scanner sends, short or missing replies, residues, and a peer that never
// answers (with the platform's manual clock).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ethernet/ethernet_scanner.h"
#include "ethernet/socket_errors.h"
#include "core/trace_stream.h"
#include "scanner/caller_buffer.h"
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

std::array<uint8_t, kStatusReplyLength> Unmarked(uint8_t status, uint16_t asc = 0) {
    auto r = Reply(status, asc);
    std::memcpy(r.data(), "NOTSENSE!", 9);
    return r;
}

// A reply without its marker means the byte stream is out of step with the
// exchange: nothing after it can be believed. Each case ends with the
// connection broken, 2, last ASC 0x2C00 and no data handed out.
struct BadReplyCase {
    const char* name;
    uint8_t dataType;  // READ data type; 0xFF: TEST UNIT READY
    uint32_t requested;
    std::function<void(int fd)> answer;  // after the command area
};

TEST(EthernetPeer, RepliesWithoutMarkerBreakTheConnectionAndHandOutNothing) {
    const BadReplyCase cases[] = {
        {"first reply without marker", 0xFF, 0, [](int fd) { Send(fd, Unmarked(0)); }},
        {"first reply of a READ without marker", 0x44, 100,
         [](int fd) {
             Send(fd, Unmarked(0));
             SendBytes(fd, 100);
             Send(fd, Reply(0));
         }},
        {"second reply without marker", 0x44, 100,
         [](int fd) {
             Send(fd, Reply(0));
             SendBytes(fd, 100);
             Send(fd, Unmarked(0x18, 0x2A00));
         }},
        {"junk inside the data phase", 0x44, 100,
         [](int fd) {
             Send(fd, Reply(0));
             SendBytes(fd, 60, 0x11);  // junk
             SendBytes(fd, 100);
             Send(fd, Reply(0));
         }},
        {"junk before the first reply of an image read", 0x00, 100,
         [](int fd) {
             SendBytes(fd, 64, 0x11);
             Send(fd, Reply(0));
             SendBytes(fd, 100);
             Send(fd, Reply(0));
         }},
        {"image read whose second reply has no marker", 0x00, 100,
         [](int fd) {
             Send(fd, Reply(0));
             SendBytes(fd, 100);
             Send(fd, Unmarked(0));
         }},
    };
    for (const BadReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> commands{0};
        {
            PeerRig rig([&](int fd) {
                Area a{};
                while (ReadArea(fd, a)) {  // every further command is counted: none may come
                    if (commands++ == 0)
                        c.answer(fd);
                }
            });
            ASSERT_EQ(rig.Open(), 0);
            int received = -1;
            int rc;
            if (c.dataType == 0xFF) {
                rc = rig.eth->TestUnitReady(rig.Call());
            } else {
                std::vector<uint8_t> data(c.requested);
                rc = rig.eth->Read(rig.Call(), data, c.dataType, 0, received);
                EXPECT_EQ(received, 0);
            }
            EXPECT_EQ(rc, 2);
            EXPECT_EQ(rig.rec.lastAsc.load(), 0x2C00);
            EXPECT_TRUE(rig.rec.connectionBroken.load());
            EXPECT_TRUE(rig.rec.deviceLost.load());
            EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 2);  // nothing more goes over this connection
            rig.eth->CloseDevice(rig.Call());  // the peer sees the end and its script returns
        }
        EXPECT_EQ(commands.load(), 1);
    }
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
        {"remote server's end of medium, sense kept", 0x00, 1000, SENSE_FLAG_EOM, 0, 0x3B09, 0, 0, false, 2, 0},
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

// The command channel keeps its fixed 128 KiB socket buffers, and a command
// area goes out at once (no waiting to join it with later bytes).
TEST(EthernetPeer, CommandChannelSocketOptions) {
    PeerRig rig([](int fd) { AnswerTur(fd); });
    ASSERT_EQ(rig.Open(), 0);
    const int fd = rig.rec.socket.load();
    int value = 0;
    socklen_t len = sizeof value;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &len), 0);
    EXPECT_NE(value, 0);
    // Linux reports twice the size asked for (its bookkeeping share).
    for (const int option : {SO_RCVBUF, SO_SNDBUF}) {
        len = sizeof value;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, option, &value, &len), 0);
        EXPECT_EQ(value, 2 * kEthernetSocketBufferBytes) << option;
    }
    EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
}

// A scanner may send the data phase's end and the second reply in one piece
// (or the whole answer at once): a receive that finds the reply behind the
// data takes it in the same call. Whatever the split, the data land whole,
// the reply is read as the second reply, no reply byte reaches the data, and
// the exchange stays in step; a reply without its marker that came with the
// data still breaks the connection and hands nothing out.
struct TailCase {
    const char* name;
    uint8_t dataType;   // 0: image read, else an ordinary READ
    bool lease;         // the image bytes go straight into the caller's buffer
    size_t withData;    // bytes of the second reply sent with the data (the rest after a pause)
    bool oneWrite;      // first reply, data and second reply in one write
    bool marked;        // the second reply carries its marker
};

TEST(EthernetPeer, TheSecondReplyMayArriveWithTheDataEnd) {
    const TailCase cases[] = {
        {"image read, whole reply with the data", 0x00, false, kStatusReplyLength, false, true},
        {"image read into the caller's buffer", 0x00, true, kStatusReplyLength, false, true},
        {"image read, part of the reply with the data", 0x00, true, 10, false, true},
        {"image read, the whole answer in one write", 0x00, true, kStatusReplyLength, true, true},
        {"ordinary READ, whole reply with the data", 0x44, false, kStatusReplyLength, true, true},
        {"ordinary READ, part of the reply with the data", 0x44, false, 1, false, true},
        {"image read, unmarked reply with the data", 0x00, true, kStatusReplyLength, true, false},
        {"ordinary READ, unmarked reply with the data", 0x44, false, kStatusReplyLength, true, false},
    };
    constexpr size_t kLength = 3000;
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig([&c](int fd) {
            Area a{};
            ReadArea(fd, a);
            const auto first = Reply(0);
            const auto second = c.marked ? Reply(0, 0x1234) : Unmarked(0, 0x1234);
            std::vector<uint8_t> bytes;
            if (c.oneWrite)
                bytes.insert(bytes.end(), first.begin(), first.end());
            else
                Send(fd, first);
            for (size_t i = 0; i < kLength; ++i)
                bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
            bytes.insert(bytes.end(), second.begin(), second.begin() + static_cast<ptrdiff_t>(c.withData));
            ScriptedPeer::Write(fd, bytes.data(), bytes.size());
            if (c.withData < second.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ScriptedPeer::Write(fd, second.data() + c.withData, second.size() - c.withData);
            }
            AnswerTur(fd);
        });
        ASSERT_EQ(rig.Open(), 0);
        std::vector<uint8_t> data(kLength, 0xEE);
        std::vector<uint8_t> callers(kLength, 0xEE);
        CallerBufferLease lease(callers.data(), callers.size());
        if (c.lease)
            rig.eth->SetCallerBuffer(&lease);
        int received = -1;
        const int rc = rig.eth->Read(rig.Call(), data, c.dataType, 0, received);
        rig.eth->SetCallerBuffer(nullptr);
        const bool inPlace = lease.End(static_cast<size_t>(std::max(received, 0)));
        EXPECT_EQ(inPlace, c.lease);
        const std::vector<uint8_t>& got = c.lease ? callers : data;
        if (!c.marked) {
            EXPECT_EQ(rc, 2);
            EXPECT_EQ(received, 0);
            EXPECT_EQ(rig.rec.lastAsc.load(), ASC_INCORRECT_STATUS);
            EXPECT_TRUE(rig.rec.connectionBroken.load());
            if (c.lease) {
                EXPECT_EQ(std::count(callers.begin(), callers.end(), 0xEE) + std::count(callers.begin(), callers.end(), 0),
                          static_cast<ptrdiff_t>(kLength))
                    << "bytes of a disowned read stayed in the caller's buffer";
            }
            rig.eth->CloseDevice(rig.Call());  // the peer sees the end and its script returns
            continue;
        }
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(received, static_cast<int>(kLength));
        EXPECT_EQ(rig.rec.lastAsc.load(), 0x1234) << "the second reply was not read as such";
        for (size_t i = 0; i < kLength; ++i)
            ASSERT_EQ(got[i], static_cast<uint8_t>(i * 7 + 1)) << "byte " << i;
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

// The wait for a first status reply watches the socket a while before it
// sleeps. The watch runs on the processor's time: with the program's clock
// standing still it still ends, and a reply that comes inside it or after it
// is taken, in step with the exchange.
TEST(EthernetPeer, FirstReplyWatchTakesEarlyAndLateRepliesWithTheClockStopped) {
    plat::ScopedManualClock manual;  // never advanced here
    struct Case {
        uint32_t watchUs;
        int delayMs;
    };
    const Case cases[] = {{0, 0}, {0, 20}, {kEthernetReplyWatchUs, 0}, {kEthernetReplyWatchUs, 20},
                          {60u * 1000u * 1000u, 20}};  // a watch far longer than the reply's delay
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "watch " << k.watchUs << " us, reply after " << k.delayMs << " ms");
        ScriptedPeer peer([delay = k.delayMs](int fd) {
            for (int i = 0; i < 2; ++i) {
                Area a{};
                if (!ReadArea(fd, a))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                Send(fd, Reply(0, i == 0 ? 0 : 0x0401));
            }
        });
        EthernetScannerConfig c;
        c.gigabitProperties = [](int) { return uint8_t{0}; };
        c.storedKey = [] { return EthernetKey{}; };
        c.replyWatchUs = k.watchUs;
        CEthernetScanner eth(c);
        ScannerRecord rec;
        PointAt(rec, "127.0.0.1", peer.Port());
        ASSERT_EQ(eth.OpenEthernetScanner(TransportCall{1, rec}), 0);
        rec.openFlag = true;
        EXPECT_EQ(eth.TestUnitReady(TransportCall{1, rec}), 0);
        EXPECT_EQ(eth.TestUnitReady(TransportCall{1, rec}), 0);
        EXPECT_EQ(rec.lastAsc.load(), 0x0401);  // the second command's own reply
        EXPECT_FALSE(rec.connectionBroken.load());
    }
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
            Send(fd, Reply(0, 0x0401));
        });
        ASSERT_EQ(rig.Open(), 0);
        EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 0);
        EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 2);  // the peer has gone
    }
    {
        PeerRig rig([](int fd) {
            Area a{};
            ReadArea(fd, a);
            Send(fd, Unmarked(0));
        });
        ASSERT_EQ(rig.Open(), 0);
        EXPECT_EQ(rig.eth->TestUnitReady(rig.Call()), 2);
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
    EXPECT_NE(t.find(" CEthernetScanner::ReadCommandStatus.  Status reply without SCSISENSE, connection out of step"),
              std::string::npos);
}

// A manual clock that counts how often threads other than the test's read
// it: a transfer that has read it since the last step has seen that step.
class WatchedClock : public plat::ManualClock {
public:
    uint64_t NowMs() override {
        if (std::this_thread::get_id() != m_test)
            m_reads.fetch_add(1);
        return ManualClock::NowMs();
    }
    uint64_t Reads() const { return m_reads.load(); }

private:
    const std::thread::id m_test = std::this_thread::get_id();
    std::atomic<uint64_t> m_reads{0};
};

class ScopedWatchedClock {
public:
    ScopedWatchedClock() : m_prev(plat::SetClock(&m_clock)) {}
    ~ScopedWatchedClock() { plat::SetClock(m_prev); }
    WatchedClock& clock() { return m_clock; }
    ScopedWatchedClock(const ScopedWatchedClock&) = delete;
    ScopedWatchedClock& operator=(const ScopedWatchedClock&) = delete;

private:
    WatchedClock m_clock;
    plat::Clock* m_prev;
};

// True while thread `tid` of this process is blocked in poll for socket `fd`
// with nothing left unread on it: it can go on only when time passes or the
// peer sends.
// What a file of /proc holds, "" when it cannot be read (a thread that
// ended meanwhile). Plain reads: a stream would throw on that read error.
std::string ProcText(const std::string& path) {
    const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0)
        return {};
    char buf[512];
    const ssize_t n = ::read(f, buf, sizeof buf - 1);
    ::close(f);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool WaitsForSocket(long tid, int fd) {
    int unread = 0;
    if (tid == 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread != 0)
        return false;
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    const std::string call = ProcText(task + "/syscall");
    if (call.empty()) {
        // Without the system call, a sleeping thread: the transfer's only
        // sleep is its poll.
        const std::string stat = ProcText(task + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    }
    // "running" while it runs, else the number of the call it is blocked in.
    if (call[0] < '0' || call[0] > '9')
        return false;
    const long nr = std::strtol(call.c_str(), nullptr, 10);
    return nr == SYS_poll || nr == SYS_ppoll;
}

constexpr uint64_t kClockStepMs = 1000;
// Real time without the transfer waiting or ending, after which it is a hang.
constexpr auto kStuckRealTime = std::chrono::seconds(60);

// Runs `op` (a transfer on socket `fd`) on another thread and moves the
// manual clock on by kClockStepMs each time it waits for its socket, having
// seen the last step; `peerAt` (given the manual milliseconds so far) then
// lets the peer act at that time. The clock stands still until `begun` says
// the exchange reached the wait to time. So the outcome does not depend on
// how fast the machine runs. Returns the manual milliseconds `op` took, or -1
// when it had not ended after `capMs` of manual time (or hung); `cut` is then
// called so that it ends.
template <class Op>
int64_t ManualMsTaken(WatchedClock& clock, int fd, Op op, uint64_t capMs, const std::function<void()>& cut,
                      const std::function<bool()>& begun, const std::function<void(uint64_t)>& peerAt = {}) {
    const uint64_t start = clock.NowMs();
    std::atomic<long> tid{0};
    auto done = std::async(std::launch::async, [&] {
        tid = ::syscall(SYS_gettid);
        op();
    });
    uint64_t seen = clock.Reads();
    auto lastProgress = std::chrono::steady_clock::now();
    while (done.wait_for(std::chrono::microseconds(200)) != std::future_status::ready) {
        if (!begun() || clock.Reads() == seen || !WaitsForSocket(tid.load(), fd)) {
            if (std::chrono::steady_clock::now() - lastProgress > kStuckRealTime) {
                ADD_FAILURE() << "the transfer neither waits nor ends";
                cut();
                done.wait();
                return -1;
            }
            continue;
        }
        if (clock.NowMs() - start >= capMs) {
            cut();
            done.wait();
            return -1;
        }
        clock.Advance(kClockStepMs);
        if (peerAt)
            peerAt(clock.NowMs() - start);
        seen = clock.Reads();
        lastProgress = std::chrono::steady_clock::now();
    }
    return static_cast<int64_t>(clock.NowMs() - start);
}

// Sets a flag when the scope ends, however it ends: a peer that waits for
// it must not keep the test from ending after a failed assertion.
struct SetOnExit {
    std::atomic<bool>& flag;
    ~SetOnExit() { flag = true; }
};

TEST(EthernetPeer, APeerThatTricklesCannotStretchADataPhase) {
    ScopedWatchedClock manual;
    constexpr uint32_t kLength = 1 << 20;
    std::atomic<bool> stop{false};
    std::atomic<int> peerFd{-1};
    PeerRig rig([&](int fd) {
        Area a{};
        ReadArea(fd, a);
        Send(fd, Reply(0));
        peerFd = fd;  // the test sends the data, in step with its clock
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const SetOnExit peerEnds{stop};
    ASSERT_EQ(rig.Open(), 0);
    const uint64_t bound = rig.eth->DataPhaseBoundMs(kLength);
    EXPECT_EQ(bound, 60000u + 64000u);  // 60 s and 1 MiB at 16 KiB/s
    std::vector<uint8_t> data(kLength);
    int received = -1;
    int rc = -1;
    const int64_t took = ManualMsTaken(
        manual.clock(), rig.rec.socket.load(), [&] { rc = rig.eth->Read(rig.Call(), data, 0x44, 0, received); },
        3 * bound,
        [&] {
            stop = true;
            ::shutdown(rig.rec.socket.load(), SHUT_RDWR);
        },
        [&] { return peerFd.load() >= 0; },
        // One byte every 3 s: each one alone would restart a limit per wait.
        [&](uint64_t ms) {
            if (ms % 3000 == 0)
                SendBytes(peerFd.load(), 1);
        });
    stop = true;
    ASSERT_NE(took, -1) << "the read outlived three times its bound";
    EXPECT_LT(static_cast<uint64_t>(took), bound + kClockStepMs);
    EXPECT_GE(static_cast<uint64_t>(took), bound);  // the length earns its time, not only the floor
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(rig.rec.lastAsc.load(), net::WSAETIMEDOUT);
    EXPECT_TRUE(rig.rec.connectionBroken.load());
    EXPECT_LT(received, 100);
}

// An image read run on the caller's thread has the caller's deadline: a
// peer that stalls in the data phase ends it then, not after the phase's own
// (much longer) bound.
TEST(EthernetPeer, TheCallersDeadlineEndsAStalledImageRead) {
    ScopedWatchedClock manual;
    constexpr uint32_t kLength = 1 << 20;
    std::atomic<bool> stop{false};
    std::atomic<bool> sent{false};
    PeerRig rig([&](int fd) {
        Area a{};
        ReadArea(fd, a);
        Send(fd, Reply(0));
        SendBytes(fd, 100);
        sent = true;
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const SetOnExit peerEnds{stop};
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_TRUE(rig.eth->SetCallDeadline(manual.clock().NowMs() + 5000));
    std::vector<uint8_t> data(kLength);
    int received = -1;
    int rc = -1;
    const int64_t took = ManualMsTaken(
        manual.clock(), rig.rec.socket.load(), [&] { rc = rig.eth->Read(rig.Call(), data, 0, 0, received); },
        rig.eth->DataPhaseBoundMs(kLength),
        [&] {
            stop = true;
            ::shutdown(rig.rec.socket.load(), SHUT_RDWR);
        },
        [&] { return sent.load(); });
    stop = true;
    rig.eth->SetCallDeadline(0);
    ASSERT_NE(took, -1) << "the read outlived the data phase's own bound";
    EXPECT_EQ(took, 5000);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(rig.rec.lastAsc.load(), net::WSAETIMEDOUT);
    EXPECT_TRUE(rig.rec.connectionBroken.load());
    EXPECT_EQ(received, 100);
}

TEST(EthernetPeer, AbortEndsATransferThatWaitsForASilentPeer) {
    // The clock does not move: only the abort can end the wait.
    plat::ScopedManualClock manual;
    ScriptedPeer silent([](int) {}, /*listenOnly=*/true);
    CEthernetScanner eth;
    ScannerRecord rec;
    PointAt(rec, "127.0.0.1", silent.Port());
    ASSERT_EQ(eth.OpenEthernetScanner(TransportCall{1, rec}), 0);
    rec.openFlag = true;
    auto done = std::async(std::launch::async, [&] { return eth.TestUnitReady(TransportCall{1, rec}); });
    eth.AbortIo();
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ::shutdown(rec.socket.load(), SHUT_RDWR);  // end it anyway, then report
        done.wait();
        FAIL() << "the abort did not end the wait";
    }
    EXPECT_EQ(done.get(), 2);
    EXPECT_EQ(rec.lastAsc.load(), net::WSAECONNABORTED);
    // Every later transfer fails at once, also on a new connection.
    rec.openFlag = false;
    ASSERT_EQ(eth.OpenEthernetScanner(TransportCall{1, rec}), 0);
    rec.openFlag = true;
    EXPECT_EQ(eth.TestUnitReady(TransportCall{1, rec}), 2);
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
