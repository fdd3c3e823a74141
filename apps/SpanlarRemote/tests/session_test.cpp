// The server's sessions and listener on loopback, against a stand-in scanner
// library, driven by a raw client that follows the library's exchange rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator_client.h"
#include "fake_scan_library.h"
#include "loopback_names.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "signal_storm.h"
#include "remote/port_server.h"

namespace {

using namespace qln::remote;
using emutest::TestClient;

std::mutex g_logLinesLock;
std::vector<std::string> g_logLines;

class ServerRig {
public:
    explicit ServerRig(const std::string& extraIni = "", bool start = true) {
        remotetest::ResetFake();
        {
            std::lock_guard l(g_logLinesLock);
            g_logLines.clear();
        }
        SetLogSink([](const std::string& s) {
            std::lock_guard l(g_logLinesLock);
            g_logLines.push_back(s);
        });
        m_ini = (std::filesystem::path(std::getenv("QLN_ROOT")) / "Settings.ini").string();
        // The access list and the switches are root's: the sharing file.
        std::string group, sharing;
        std::istringstream lines(extraIni);
        for (std::string line; std::getline(lines, line);)
            (line.rfind("Allow", 0) == 0 ? sharing : group) += line + "\n";
        std::ofstream(m_ini) << "[SharedScanner]\nName=FAKE SCANNER\nPort=0\nEnabled=1\n" << group;
        std::filesystem::create_directories(std::filesystem::path(SharingSettingsPath()).parent_path());
        std::ofstream(SharingSettingsPath()) << "[SharedScanner]\n" << sharing;
        m_shared = std::make_unique<ScanServerShared>(remotetest::FakeEntries());
        m_listener = std::make_unique<CPortServerThread>(*m_shared, "FAKE SCANNER", m_ini,
                                                         std::vector<AccessList::Adapter>{});
        m_listener->SetPeerNameResolver(LoopbackPeerName);
        if (start) {
            EXPECT_TRUE(m_listener->Start());
            WaitForState(ThreadState::Running);
        }
    }
    ~ServerRig() {
        m_listener.reset();
        SetLogSink(nullptr);
    }
    void WaitForState(ThreadState s) {
        for (int i = 0; i < 2000 && m_listener->GetState() != s; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(m_listener->GetState(), s) << m_listener->GetStatusText();
    }
    // Waits until the listener lists n sessions (sessions it has accepted).
    void WaitForClients(int n) {
        for (int i = 0; i < 2000 && m_listener->CleanUpAndCountClients() != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(m_listener->CleanUpAndCountClients(), n);
    }
    uint16_t port() const { return m_listener->BoundPort(); }
    CPortServerThread& listener() { return *m_listener; }
    ScanServerShared& shared() { return *m_shared; }
    bool Logged(const std::string& part) {
        std::lock_guard l(g_logLinesLock);
        for (const auto& s : g_logLines)
            if (s.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    plat::testing::TempRoot m_root;
    std::string m_ini;
    std::unique_ptr<ScanServerShared> m_shared;
    std::unique_ptr<CPortServerThread> m_listener;
};

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return v;
}

std::vector<uint8_t> Raw(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

int CountLogged(const std::string& part) {
    std::lock_guard l(g_logLinesLock);
    return static_cast<int>(std::count_if(g_logLines.begin(), g_logLines.end(),
                                          [&](const std::string& s) { return s.find(part) != std::string::npos; }));
}

// The end of the medium answers status 0 with the end-of-medium flag and
// the sense, and no data: a client that follows the flag sets its delivered
// length to 0 and ends the scan with CHECK CONDITION, whether the last data
// READ ended short or exactly at the end of the image.
TEST(RemoteSession, ScanArrivesByteForByteWithShortLastReadAndEndOfMedium) {
    for (const size_t imageBytes : {size_t{100000}, size_t{3 * 32768}}) {
        SCOPED_TRACE(imageBytes);
        ServerRig rig;
        remotetest::Fake().image = Pattern(imageBytes);
        TestClient c(rig.port());
        ASSERT_EQ(c.Exchange(emutest::Tur()).result, 0);
        std::vector<uint8_t> window(40, 0);
        ASSERT_EQ(c.Exchange(emutest::SetWindowCmd(40), window).result, 0);
        ASSERT_EQ(c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        std::vector<uint8_t> image;
        bool ended = false;
        for (int reads = 0; reads < 10 && !ended; ++reads) {
            auto r = c.ReadImage(32768);
            if (r.result != 0) {
                EXPECT_EQ(r.result, 2) << "the end of the scan";
                EXPECT_EQ(r.first[9], 0);
                EXPECT_EQ(r.first[11], 0) << "the client reads the flag";
                EXPECT_EQ(r.first[12], 0x40) << "end of medium flagged";
                EXPECT_EQ((r.first[22] << 8) | r.first[23], 0x3B09);
                EXPECT_TRUE(r.data.empty());
                EXPECT_FALSE(r.secondRead) << "only the one reply";
                ended = true;
                break;
            }
            if (r.data.size() < 32768) {
                EXPECT_EQ(r.first[12], 0x20);
                const uint32_t residue = (uint32_t{r.first[13]} << 24) | (uint32_t{r.first[14]} << 16) |
                                         (uint32_t{r.first[15]} << 8) | r.first[16];
                EXPECT_EQ(residue, 32768 - r.data.size());
            }
            image.insert(image.end(), r.data.begin(), r.data.end());
            ASSERT_LE(image.size(), imageBytes);
        }
        EXPECT_TRUE(ended);
        // The exchange stays in step after the end.
        EXPECT_EQ(c.Exchange(emutest::Tur()).result, 0);
        EXPECT_EQ(image, remotetest::Fake().image);
        // The implicit reservation of SET WINDOW is this session's.
        rig.WaitForClients(1);
        EXPECT_TRUE(rig.listener().IsClientReservingScanner(1));
        EXPECT_FALSE(rig.listener().IsClientReservingScanner(2));
        EXPECT_EQ(rig.listener().GetClientName(2), "Bad scanner");
    }
}

// After a full image read the session reads the next pieces ahead:
// whatever lengths the client asks for next (served from one piece, from
// several, or from the pieces and the scanner), with or without commands in
// between (which pause the reading ahead), the bytes arrive in order, the
// short last read and the end of the medium as the scanner gave them; a new
// scan starts from its own first byte.
TEST(RemoteSession, ReadAheadKeepsTheImageInOrderForAnyReadLengths) {
    for (const bool commandsBetween : {true, false}) {
        SCOPED_TRACE(commandsBetween ? "commands in between" : "image reads only");
        ServerRig rig;
        remotetest::Fake().image = Pattern(100000);
        TestClient c(rig.port());
        std::vector<uint8_t> window(40, 0);
        ASSERT_EQ(c.Exchange(emutest::SetWindowCmd(40), window).result, 0);
        ASSERT_EQ(c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        // Equal, shorter, the rest of a piece, longer (two pieces, or pieces
        // and the scanner), and one longer than what is left (10000 bytes).
        const uint32_t lengths[] = {20000, 20000, 7000, 13000, 30000, 13000};
        std::vector<uint8_t> image;
        for (uint32_t length : lengths) {
            auto r = c.ReadImage(length);
            ASSERT_EQ(r.result, 0) << length;
            image.insert(image.end(), r.data.begin(), r.data.end());
            if (commandsBetween) {
                // Commands in between leave the bytes read ahead alone.
                ASSERT_EQ(c.Exchange(emutest::Tur()).result, 0);
                ASSERT_EQ(c.Exchange(emutest::ReadCmd(0x80, 0, 100)).result, 0);
            }
        }
        EXPECT_EQ(image.size(), 100000u);
        EXPECT_EQ(image, remotetest::Fake().image);
        auto end = c.ReadImage(20000);
        EXPECT_NE(end.result, 0);
        EXPECT_EQ((end.first[22] << 8) | end.first[23], 0x3B09);
        EXPECT_TRUE(end.data.empty());

        // A new scan after full reads (with their read ahead) starts from the first byte.
        ASSERT_EQ(c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        ASSERT_EQ(c.ReadImage(1000).data.size(), 1000u);
        ASSERT_EQ(c.Exchange(emutest::SetWindowCmd(40), window).result, 0);
        ASSERT_EQ(c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        auto first = c.ReadImage(1000);
        ASSERT_EQ(first.result, 0);
        EXPECT_TRUE(std::equal(first.data.begin(), first.data.end(), remotetest::Fake().image.begin()));
    }
}

// The session reads at most its depth of pieces ahead of a client that stops
// taking them, and a client that goes away with pieces read ahead (idle, or in
// the middle of a piece's data) frees the scanner: the next client's scan
// arrives whole from its first byte.
TEST(RemoteSession, ReadAheadStaysWithinItsDepthAndEndsWithTheClient) {
    for (const bool midTransfer : {false, true}) {
        SCOPED_TRACE(midTransfer ? "gone in the middle of a piece's data" : "gone while idle");
        ServerRig rig;
        // Pieces larger than the client's socket buffer, so a piece's data
        // cannot all be in the kernel when the client goes.
        constexpr uint32_t kPiece = 1 << 20;
        remotetest::Fake().image = Pattern(6 * kPiece + 100);
        std::vector<uint8_t> window(40, 0);
        {
            TestClient a(rig.port());
            const int small = 65536;
            ASSERT_EQ(::setsockopt(a.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
            ASSERT_EQ(a.Exchange(emutest::SetWindowCmd(40), window).result, 0);
            ASSERT_EQ(a.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
            ASSERT_EQ(a.ReadImage(kPiece).data.size(), kPiece);
            const int bound = 1 + static_cast<int>(kReadAheadDepth);
            for (int i = 0; i < 2000 && remotetest::Fake().reads.load() < bound; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(remotetest::Fake().reads.load(), bound);
            if (midTransfer) {
                const ScsiCommand read = emutest::ReadCmd(0, 0, kPiece);
                ASSERT_TRUE(a.SendArea(std::span<const uint8_t>(read.cdb, 10)));
                emutest::Reply first{};
                ASSERT_TRUE(a.ReadReply(first));
                ASSERT_EQ(first[9], 0);
                std::vector<uint8_t> some(1000);
                ASSERT_TRUE(a.RecvBytes(some));
            }
        }  // gone with pieces read ahead
        for (int i = 0; i < 2000 && remotetest::Fake().releases.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(remotetest::Fake().releases.load(), 1);
        rig.WaitForClients(0);

        TestClient b(rig.port());
        ASSERT_EQ(b.Exchange(emutest::SetWindowCmd(40), window).result, 0) << "not reserved any more";
        ASSERT_EQ(b.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        std::vector<uint8_t> image;
        for (;;) {
            auto r = b.ReadImage(kPiece);
            if (r.result != 0)
                break;
            image.insert(image.end(), r.data.begin(), r.data.end());
            ASSERT_LE(image.size(), remotetest::Fake().image.size());
        }
        EXPECT_EQ(image, remotetest::Fake().image);
    }
}

// After an image read the session watches its socket for the next command
// before it sleeps. With a watch far longer than the test, only what the
// client or the program does ends it: a READ that comes late is served in
// order, a client that goes away frees the scanner, a stop ends the session.
TEST(RemoteSession, WatchForTheNextCommandEndsWithTheClientOrTheProgram) {
    enum class Then { LateRead, ClientGone, ProgramStops };
    for (const Then then : {Then::LateRead, Then::ClientGone, Then::ProgramStops}) {
        SCOPED_TRACE(static_cast<int>(then));
        ServerRig rig;
        rig.shared().SetCommandWatchUs(600u * 1000 * 1000);
        constexpr uint32_t kRead = 20000;
        remotetest::Fake().image = Pattern(3 * kRead + 100);
        auto c = std::make_unique<TestClient>(rig.port());
        std::vector<uint8_t> window(40, 0);
        ASSERT_EQ(c->Exchange(emutest::SetWindowCmd(40), window).result, 0);
        ASSERT_EQ(c->Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        auto r = c->ReadImage(kRead);
        ASSERT_EQ(r.result, 0);
        std::vector<uint8_t> image = r.data;
        switch (then) {
        case Then::LateRead:
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the session is watching meanwhile
            for (;;) {
                r = c->ReadImage(kRead);
                if (r.result != 0)
                    break;
                image.insert(image.end(), r.data.begin(), r.data.end());
                ASSERT_LE(image.size(), remotetest::Fake().image.size());
            }
            EXPECT_EQ(image, remotetest::Fake().image);
            break;
        case Then::ClientGone:
            c.reset();
            for (int i = 0; i < 2000 && remotetest::Fake().releases.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(remotetest::Fake().releases.load(), 1);
            rig.WaitForClients(0);
            break;
        case Then::ProgramStops:
            EXPECT_TRUE(rig.listener().Stop());
            EXPECT_TRUE(rig.listener().Stop());
            EXPECT_TRUE(c->PeerClosed());
            EXPECT_EQ(remotetest::Fake().releases.load(), 1);
            break;
        }
    }
}

// A client that waits before taking the largest reads: the kernel accepts
// each reply-data-reply group in pieces that end anywhere, and the bytes still
// arrive whole and in order.
TEST(RemoteSession, AClientTakingItsDataLateGetsEveryByteInOrder) {
    ServerRig rig;
    constexpr uint32_t kRead = 4194304;  // the largest the session allows
    remotetest::Fake().image = Pattern(2 * kRead + 5000);
    TestClient c(rig.port());
    const int small = 65536;
    ASSERT_EQ(::setsockopt(c.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    std::vector<uint8_t> window(40, 0);
    ASSERT_EQ(c.Exchange(emutest::SetWindowCmd(40), window).result, 0);
    ASSERT_EQ(c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
    std::vector<uint8_t> image;
    for (int i = 0; i < 2; ++i) {
        const ScsiCommand read = emutest::ReadCmd(0, 0, kRead);
        ASSERT_TRUE(c.SendArea(std::span<const uint8_t>(read.cdb, 10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the session's send fills up meanwhile
        emutest::Reply first{}, second{};
        std::vector<uint8_t> data(kRead);
        ASSERT_TRUE(c.ReadReply(first));
        ASSERT_EQ(first[9], 0);
        ASSERT_EQ(first[11], 0);
        ASSERT_TRUE(c.RecvBytes(data));
        ASSERT_TRUE(c.ReadReply(second));
        EXPECT_EQ(first, second);
        image.insert(image.end(), data.begin(), data.end());
    }
    auto last = c.ReadImage(kRead);
    ASSERT_EQ(last.result, 0);
    image.insert(image.end(), last.data.begin(), last.data.end());
    EXPECT_EQ(image.size(), remotetest::Fake().image.size());
    EXPECT_TRUE(image == remotetest::Fake().image);
}

TEST(RemoteSession, UnknownOperationGetsNoReplyAndTheNextBlockIsServed) {
    ServerRig rig;
    TestClient c(rig.port());
    ASSERT_TRUE(c.SendArea(Raw({0x03, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(c.SendArea(Raw({0x12, 2, 0, 0, 36, 0})));  // INQUIRY with byte 1 = 2: no reply either
    auto r = c.Exchange(emutest::Tur());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.first.data()), 9), "SCSISENSE");
    EXPECT_EQ(r.first[10], 0xF0);
    EXPECT_EQ(r.first[17], 0x0F);
}

TEST(RemoteSession, SetWindowLongerThanItsBufferIsRefusedAndTheSessionClosed) {
    ServerRig rig;
    TestClient c(rig.port());
    auto r = c.Exchange(emutest::SetWindowCmd(300), std::vector<uint8_t>(300, 0xAA));
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.first[11], 1) << "no data phase";
    EXPECT_EQ(r.first[22], 0x24);
    EXPECT_TRUE(c.PeerClosed());
    EXPECT_EQ(remotetest::Fake().windows.load(), 0);
    EXPECT_EQ(remotetest::Fake().reserves.load(), 0);
}

TEST(RemoteSession, TransfersAboveTheCapAreRefusedWithoutTouchingTheScanner) {
    ServerRig rig("MaxTransferBytes=65536\n");
    TestClient c(rig.port());
    struct Case {
        const char* what;
        ScsiCommand cmd;
    };
    const Case cases[] = {
        {"image READ", emutest::ReadCmd(0, 0, 65537)},
        {"READ BUFFER", emutest::ReadBufferCmd(0x20, 0, 65535)},  // allowed: at the cap
        {"READ of 16 MiB - 1", emutest::ReadCmd(0, 0, 0xFFFFFF)},
    };
    auto r = c.Exchange(cases[0].cmd);
    EXPECT_EQ(r.result, 2) << cases[0].what;
    EXPECT_EQ(r.first[22], 0x24);
    EXPECT_EQ(r.first[11], 1);
    EXPECT_EQ(c.Exchange(cases[1].cmd).result, 0) << cases[1].what;
    r = c.Exchange(cases[2].cmd);
    EXPECT_EQ(r.result, 2) << cases[2].what;
    EXPECT_EQ(remotetest::Fake().reads.load(), 0);
    EXPECT_EQ(c.Exchange(emutest::Tur()).result, 0) << "the session goes on";
}

// Through a session, with the scanner's own reading of the mode (its low
// three bits) and the special flash's control commands in the data.
TEST(RemoteSession, FirmwareWriteAndCalibrationChangesNeedTheirSettings) {
    struct Case {
        std::string ini;
        uint8_t mode, id;
        std::vector<uint8_t> data;
        int expected;
        uint8_t asc;
    };
    const Case cases[] = {
        {"", 5, 0x00, {0}, 2, 0x24},                   // download microcode
        {"", 0x0E, 0x00, {0}, 2, 0x24},                // ... with offsets, saved, as the scanner takes 0x0E
        {"", 0x0F, 0x00, {0}, 2, 0x24},
        {"", 1, 0x3F, {0}, 2, 0x24},                   // erase stored calibration
        {"", 1, 0xA0, {5, 0}, 2, 0x26},                // erase area 0
        {"", 1, 0xA0, {6, 1, 3}, 2, 0x26},             // erase the list of area 3
        {"", 1, 0xB1, {0}, 2, 0x24},                   // write area 1 directly
        {"", 1, 0xA0, {3, 0}, 0, 0},                   // read area 0 into the staging RAM
        {"", 1, 0x20, {0}, 0, 0},                      // ordinary buffer write
        {"AllowRemoteFirmwareWrite=1\n", 5, 0x00, {0}, 0, 0},
        {"AllowRemoteFirmwareWrite=1\n", 0x0F, 0x00, {0}, 0, 0},
        {"AllowRemoteCalibrationErase=1\n", 1, 0x3F, {0}, 0, 0},
        {"AllowRemoteCalibrationErase=1\n", 1, 0xA0, {6, 1, 3}, 0, 0},
        {"AllowRemoteFirmwareWrite=1\n", 1, 0x3F, {0}, 2, 0x24},
        {"AllowRemoteFirmwareWrite=1\n", 1, 0xA0, {5, 0}, 2, 0x26},
        // Adjustments kept with the calibration: every later scan of every
        // user would get them.
        {"", 1, 0x00, {0}, 2, 0x24},                   // Y scaling
        {"", 1, 0x03, {0}, 2, 0x24},                   // X scaling
        {"", 1, 0x07, {0}, 2, 0x24},                   // stored colour matrices
        {"", 1, 0x08, {0}, 2, 0x24},                   // paper edge
        {"", 1, 0x48, {0}, 2, 0x24},                   // paper edge, not saved
        {"", 1, 0x38, {0}, 2, 0x24},                   // analogue gain and offset
        {"AllowRemoteFirmwareWrite=1\n", 1, 0x38, {0}, 2, 0x24},
        {"AllowRemoteCalibrationErase=1\n", 1, 0x00, {0}, 0, 0},
        {"AllowRemoteCalibrationErase=1\n", 1, 0x07, {0}, 0, 0},
        {"AllowRemoteCalibrationErase=1\n", 1, 0x48, {0}, 0, 0},
        {"AllowRemoteCalibrationErase=1\n", 1, 0x38, {0}, 0, 0},
        {"", 1, 0x04, {0}, 0, 0},                      // a neighbour that is no adjustment
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ini + " mode " + std::to_string(k.mode) + " id " + std::to_string(k.id));
        ServerRig rig(k.ini);
        TestClient c(rig.port());
        ScsiCommand cmd = emutest::WriteBufferCmd(k.id, 0, static_cast<uint32_t>(k.data.size()));
        cmd.cdb[1] = k.mode;
        auto r = c.Exchange(cmd, k.data);
        EXPECT_EQ(r.result, k.expected);
        EXPECT_EQ(r.lastAsc >> 8, k.asc);
        EXPECT_EQ(remotetest::Fake().writeBuffers.load(), k.expected == 0 ? 1 : 0);
        if (k.expected) {
            EXPECT_TRUE(rig.Logged("Refused command 3b"));
        }
        EXPECT_EQ(c.Exchange(emutest::Tur()).result, 0) << "the session goes on";
    }
}

TEST(RemoteSession, SecondClientIsToldReservedButReadsStatus) {
    ServerRig rig;
    TestClient a(rig.port()), b(rig.port());
    ASSERT_EQ(a.Exchange(emutest::Reserve()).result, 0);
    EXPECT_EQ(a.Exchange(emutest::Reserve()).result, 34) << "a second RESERVE of the holder";
    auto r = b.Exchange(emutest::SetWindowCmd(40), std::vector<uint8_t>(40, 0));
    EXPECT_EQ(r.result, 34);
    EXPECT_EQ(r.first[11], 1);
    EXPECT_EQ(b.Exchange(emutest::Release()).result, 34);
    EXPECT_EQ(b.ReadImage(100).result, 34);
    auto status = b.Exchange(emutest::ReadCmd(0x80, 0, 100));
    EXPECT_EQ(status.result, 0);
    ASSERT_EQ(status.data.size(), 100u);
    EXPECT_EQ(status.data[0], 4);
    EXPECT_EQ(b.Exchange(emutest::Tur()).result, 0);
    // Within a second the second status read comes from the cache.
    EXPECT_EQ(a.Exchange(emutest::ReadCmd(0x80, 0, 100)).result, 0);
    EXPECT_EQ(remotetest::Fake().statusReads.load(), 1);
    rig.WaitForClients(2);
    EXPECT_TRUE(rig.listener().IsClientReservingScanner(1) != rig.listener().IsClientReservingScanner(2));
}

TEST(RemoteSession, PeerClosingInTheMiddleOfADataPhaseReleasesTheReservation) {
    ServerRig rig;
    {
        TestClient a(rig.port());
        ASSERT_EQ(a.Exchange(emutest::Reserve()).result, 0);
        ASSERT_TRUE(a.SendArea(std::span<const uint8_t>(emutest::SendCmd(0x85, 0, 1000).cdb, 10)));
        emutest::Reply goAhead{};
        ASSERT_TRUE(a.ReadReply(goAhead));
        ASSERT_TRUE(a.SendBytes(std::vector<uint8_t>(10, 1)));
    }  // closed with 990 bytes missing
    for (int i = 0; i < 2000 && remotetest::Fake().releases.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(remotetest::Fake().releases.load(), 1);
    rig.WaitForClients(0);
    TestClient b(rig.port());
    EXPECT_EQ(b.Exchange(emutest::Reserve()).result, 0) << "the reservation went with the session";
    rig.WaitForClients(1);
    EXPECT_TRUE(rig.listener().IsClientReservingScanner(1));
}

TEST(RemoteSession, ANewConnectionNeverInheritsAnEndedSessionsReservation) {
    ServerRig rig;
    for (int i = 0; i < 3; ++i) {
        TestClient a(rig.port());
        ASSERT_EQ(a.Exchange(emutest::Reserve()).result, 0);
        a.Close();
        rig.WaitForClients(0);
        TestClient b(rig.port());  // often gets the socket number a had
        ASSERT_EQ(b.Exchange(emutest::Tur()).result, 0);
        rig.WaitForClients(1);
        EXPECT_FALSE(rig.listener().IsClientReservingScanner(1));
    }
}

TEST(RemoteSession, PeerStallingInTheMiddleOfABlockLosesItsSessionAndItsReservation) {
    plat::ScopedManualClock clock;
    ServerRig rig("SocketTimeoutMs=5000\n");
    TestClient a(rig.port()), b(rig.port());
    ASSERT_EQ(a.Exchange(emutest::Reserve()).result, 0);
    ASSERT_TRUE(a.SendBytes(Raw({0x00, 0, 0, 0, 0})));  // 5 of 16 bytes, then silence
    EXPECT_EQ(b.Exchange(emutest::ObjectPositionCmd(1, 0)).result, 34);
    clock.clock().Advance(4000);
    ASSERT_EQ(b.Exchange(emutest::Tur()).result, 0);
    EXPECT_FALSE(rig.Logged("timed out")) << "not before the time-out";
    // The session sees the clock between its wait slices; step until it has.
    for (int i = 0; i < 4000 && !rig.Logged("timed out"); ++i) {
        clock.clock().Advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(rig.Logged("Client stalled timed out"));
    EXPECT_TRUE(a.PeerClosed());
    for (int i = 0; i < 2000 && remotetest::Fake().releases.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(b.Exchange(emutest::ObjectPositionCmd(1, 0)).result, 0) << "b is served now";
}

// The largest send buffer the kernel may grow a TCP socket's to (the third
// figure of tcp_wmem), 4 MiB when it cannot be read.
uint64_t MaxTcpSendBuffer() {
    std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
    uint64_t least = 0, initial = 0, most = 0;
    if (in >> least >> initial >> most && most > 0)
        return most;
    return 4194304;
}

// Signals to the session's thread (a timer of the program hosting the
// server, a child ending) that come faster than its wait slices must not hide
// a client that stalls: one that stops in the middle of a command block, one
// that stops taking the data it asked for.
TEST(RemoteSession, SignalsToTheSessionDoNotHideAStalledPeer) {
    for (const bool whileSending : {false, true}) {
        SCOPED_TRACE(whileSending ? "client stops reading" : "client stops sending");
        plat::ScopedManualClock clock;
        ServerRig rig("SocketTimeoutMs=5000\n");
        constexpr uint32_t kRead = 4194304;
        // Reads of the largest size, more than the session's send buffer (which
        // the kernel grows up to its TCP limit) and the client's small receive
        // buffer can take together, so the session must stall whatever size
        // the kernel gave its buffer.
        const int kReads = static_cast<int>(MaxTcpSendBuffer() / kRead) + 2;
        remotetest::Fake().image = Pattern(static_cast<size_t>(kReads) * kRead);
        const std::set<pid_t> before = plat::testing::ThreadIds();
        TestClient a(rig.port());
        ASSERT_EQ(a.Exchange(emutest::Tur()).result, 0);
        std::set<pid_t> session;  // the threads that serve a
        for (const pid_t tid : plat::testing::ThreadIds())
            if (!before.count(tid))
                session.insert(tid);
        if (whileSending) {
            const int small = 65536;
            ASSERT_EQ(::setsockopt(a.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
            std::vector<uint8_t> window(40, 0);
            ASSERT_EQ(a.Exchange(emutest::SetWindowCmd(40), window).result, 0);
            ASSERT_EQ(a.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
            const ScsiCommand read = emutest::ReadCmd(0, 0, kRead);
            for (int i = 0; i < kReads; ++i)  // and never reads the data
                ASSERT_TRUE(a.SendArea(std::span<const uint8_t>(read.cdb, 10)));
        } else {
            ASSERT_TRUE(a.SendBytes(Raw({0x00, 0, 0, 0, 0})));  // 5 of 16 bytes, then silence
        }
        {
            plat::testing::SignalStorm storm(session);
            ASSERT_TRUE(storm.armed());
            for (int i = 0; i < 4000 && rig.listener().CleanUpAndCountClients() != 0; ++i) {
                clock.clock().Advance(1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_EQ(rig.listener().CleanUpAndCountClients(), 0) << "the session outlived its time-out";
        if (!whileSending) {
            EXPECT_TRUE(rig.Logged("Client stalled timed out"));
        }
    }
}

TEST(RemoteSession, QuietClientKeepsItsSessionUnlessAnIdleLimitIsSet) {
    {
        plat::ScopedManualClock clock;
        ServerRig rig("SocketTimeoutMs=5000\n");
        TestClient a(rig.port());
        ASSERT_EQ(a.Exchange(emutest::Tur()).result, 0);
        clock.clock().Advance(3600000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // several wait slices pass
        EXPECT_EQ(a.Exchange(emutest::Tur()).result, 0);
    }
    plat::ScopedManualClock clock;
    ServerRig rig("IdleTimeoutMs=10000\n");
    TestClient a(rig.port());
    ASSERT_EQ(a.Exchange(emutest::Tur()).result, 0);
    for (int i = 0; i < 4000 && !rig.Logged("timed out"); ++i) {
        clock.clock().Advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(rig.Logged("Client idle timed out"));
    EXPECT_TRUE(a.PeerClosed());
}

TEST(RemoteSession, ExplicitReservationExpiresAfterItsHoldTime) {
    plat::ScopedManualClock clock;
    ServerRig rig("SocketTimeoutMs=100000000\n");
    TestClient a(rig.port()), b(rig.port());
    ASSERT_EQ(a.Exchange(emutest::Reserve()).result, 0);
    clock.clock().Advance(kExplicitHoldMs);
    EXPECT_EQ(b.Exchange(emutest::ObjectPositionCmd(1, 0)).result, 34);
    clock.clock().Advance(1);
    EXPECT_EQ(b.Exchange(emutest::ObjectPositionCmd(1, 0)).result, 0);
    EXPECT_EQ(remotetest::Fake().releases.load(), 1) << "the unit is released on the scanner";
}

uint32_t ResidueOf(const emutest::Reply& r) {
    return (uint32_t{r[13]} << 24) | (uint32_t{r[14]} << 16) | (uint32_t{r[15]} << 8) | r[16];
}

// A client that takes its data phase at a trickle (never so slowly that it
// stalls for the socket time-out) holds neither the other clients (they are
// served meanwhile) nor its session for ever: the phase has a deadline from
// its start.
TEST(RemoteSession, AClientTricklingItsDataPhaseHoldsNeitherTheOthersNorItsSession) {
    // The session sees a download's progress only when the kernel's send
    // buffer has room again, which a trickle brings seldom: there the socket
    // time-out is an hour, so only the deadline can end the session.
    struct Case {
        const char* what;
        bool download;
        uint32_t stepMs;
        const char* ini;
    };
    const Case cases[] = {
        {"takes 4 MiB reads 32 KiB per minute", true, 60000, "SocketTimeoutMs=3600000\n"},
        {"sends a 60000-byte SEND DIAGNOSTIC one byte per 20 s", false, 20000, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        plat::ScopedManualClock clock;
        ServerRig rig(k.ini);
        constexpr uint32_t kRead = 4194304;
        remotetest::Fake().recordLength = kRead;
        TestClient a(rig.port());
        if (k.download) {
            // More than the session's send buffer and the client's small
            // receive buffer hold together, whatever size the kernel gives them.
            const int small = 65536;
            ASSERT_EQ(::setsockopt(a.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
            const int reads = static_cast<int>(MaxTcpSendBuffer() / kRead) + 2;
            const ScsiCommand read = emutest::ReadCmd(0x85, 0, kRead);
            for (int i = 0; i < reads; ++i)
                ASSERT_TRUE(a.SendArea(std::span<const uint8_t>(read.cdb, 10)));
        } else {
            ASSERT_TRUE(a.SendArea(std::span<const uint8_t>(emutest::SendDiagnosticCmd(60000).cdb, 10)));
            emutest::Reply goAhead{};
            ASSERT_TRUE(a.ReadReply(goAhead));
            ASSERT_EQ(goAhead[9], 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a's session is inside its data phase
        {
            TestClient b(rig.port());
            EXPECT_EQ(b.Exchange(emutest::Tur()).result, 0) << "the other client is served meanwhile";
        }
        rig.WaitForClients(1);
        bool ended = false;
        for (int step = 0; step < 200 && !ended; ++step) {
            if (k.download) {
                std::vector<uint8_t> some(32768);
                a.RecvBytes(some);
            } else {
                a.SendBytes(Raw({0x55}));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the session takes the progress
            clock.clock().Advance(k.stepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // and sees the clock
            ended = rig.listener().CleanUpAndCountClients() == 0;
        }
        EXPECT_TRUE(ended) << "the session outlived its data phase's deadline";
        EXPECT_TRUE(rig.Logged("Client too slow timed out"));
    }
}

// A scan belongs to the session that started it: a client whose connection
// ends leaves no scan behind for another peer to read, and a peer without a
// scan of its own gets what the scanner answers a READ without a scan.
TEST(RemoteSession, AScanIsReadOnlyByItsOwnSessionAndEndsWithIt) {
    ServerRig rig;
    remotetest::Fake().image = Pattern(200000);
    std::vector<uint8_t> window(40, 0);
    TestClient b(rig.port());
    {
        TestClient a(rig.port());
        ASSERT_EQ(a.Exchange(emutest::SetWindowCmd(40), window).result, 0);
        ASSERT_EQ(a.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        ASSERT_EQ(a.ReadImage(20000).result, 0);
    }  // gone after its first image read
    rig.WaitForClients(1);
    EXPECT_EQ(remotetest::Fake().stops.load(), 1) << "the scan was stopped with its session";
    for (int i = 0; i < 2; ++i) {
        auto r = b.ReadImage(20000);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.lastAsc, 0x2C00);
        EXPECT_EQ(r.first[11], 1) << "no data phase";
        EXPECT_EQ(r.first[12], 0) << "neither end of medium nor a short read";
        EXPECT_TRUE(r.data.empty());
    }
    // Its own scan it reads from the first byte.
    ASSERT_EQ(b.Exchange(emutest::SetWindowCmd(40), window).result, 0);
    ASSERT_EQ(b.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
    auto r = b.ReadImage(1000);
    ASSERT_EQ(r.result, 0);
    EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), remotetest::Fake().image.begin()));
}

// A client that pauses inside its scan past the implicit reservation's hold
// time loses the scanner at another peer's next command; its page then ends
// with an error it sees (aborted), never with a normal end of the medium, and
// afterwards its reads are those of a session without a scan.
TEST(RemoteSession, APageCutByAnExpiredReservationEndsWithAnErrorTheClientSees) {
    for (const bool otherReads : {false, true}) {
        SCOPED_TRACE(otherReads ? "the other peer reads status" : "the other peer tests the unit");
        plat::ScopedManualClock clock;
        ServerRig rig("SocketTimeoutMs=100000000\n");
        constexpr uint32_t kRead = 20000;
        remotetest::Fake().image = Pattern(10 * kRead);
        std::vector<uint8_t> window(40, 0);
        TestClient a(rig.port()), b(rig.port());
        ASSERT_EQ(a.Exchange(emutest::SetWindowCmd(40), window).result, 0);
        ASSERT_EQ(a.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
        auto r = a.ReadImage(kRead);
        ASSERT_EQ(r.result, 0);
        std::vector<uint8_t> page = r.data;
        const int readAhead = 1 + static_cast<int>(kReadAheadDepth);
        for (int i = 0; i < 2000 && remotetest::Fake().reads.load() < readAhead; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock.clock().Advance(kImplicitHoldMs + 1);
        if (otherReads)
            EXPECT_EQ(b.Exchange(emutest::ReadCmd(0x80, 0, 100)).result, 0);
        else
            EXPECT_EQ(b.Exchange(emutest::Tur()).result, 0);
        EXPECT_EQ(remotetest::Fake().releases.load(), 1) << "the expired reservation is released";
        int last = 0, lastAsc = 0, flags = 0;
        for (int reads = 0; reads < 20; ++reads) {
            r = a.ReadImage(kRead);
            if (r.result != 0) {
                last = r.result;
                lastAsc = r.lastAsc;
                flags = r.first[12];
                break;
            }
            page.insert(page.end(), r.data.begin(), r.data.end());
        }
        EXPECT_EQ(last, 2);
        EXPECT_EQ(lastAsc, 0xD002) << "aborted";
        EXPECT_EQ(flags & 0x40, 0) << "not the end of the medium";
        EXPECT_LT(page.size(), remotetest::Fake().image.size());
        EXPECT_TRUE(std::equal(page.begin(), page.end(), remotetest::Fake().image.begin()))
            << "what arrived is the page's beginning, without a gap";
        r = a.ReadImage(kRead);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.lastAsc, 0x2C00) << "no scan any more";
    }
}

// A READ of data other than the image sends the bytes the library delivered:
// a shorter record comes with the incorrect-length flag and the residue, in
// the status reply before and after the data, never padded to the length asked.
TEST(RemoteSession, AReadOfOtherDataSendsWhatTheLibraryDeliveredWithTheResidue) {
    struct Case {
        uint8_t type;
        uint32_t length;
        size_t record;
    };
    const Case cases[] = {
        {0x80, 4194304, 100},  // the status block asked for 4 MiB
        {0x85, 4194304, 100},
        {0x85, 1000, 999},
        {0x85, 100, 100},  // whole: no flag
        {0x85, 50, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(k.type) << " length " << k.length);
        ServerRig rig;
        remotetest::Fake().recordLength = k.record;
        TestClient c(rig.port());
        auto r = c.Exchange(emutest::ReadCmd(k.type, 0, k.length));
        const size_t delivered = std::min<size_t>(k.length, k.record);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.first[9], 0);
        ASSERT_EQ(r.data.size(), delivered);
        EXPECT_TRUE(r.secondRead);
        EXPECT_EQ(r.first, r.second);
        if (delivered < k.length) {
            EXPECT_EQ(r.first[12], 0x20);
            EXPECT_EQ(ResidueOf(r.first), k.length - delivered);
        } else {
            EXPECT_EQ(r.first[12], 0);
            EXPECT_EQ(ResidueOf(r.first), 0u);
        }
        EXPECT_EQ(c.Exchange(emutest::Tur()).result, 0) << "the exchange stays in step";
    }
}

// The descriptors the process has open now.
int OpenDescriptorCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Eight clients scan through the server while one hostile peer runs the
// attacks in turn (a trickled download and upload, a client that dies after
// its first image read, a reader without a scan of its own, a client that
// pauses inside its scan past its reservation, the time it controls on the
// server's clock): every page a client gets is the scanner's byte for byte or
// ends with an error the client sees, the hostile peer never gets another
// client's image bytes, and when everyone has gone the server's descriptors
// and threads are back to their idle count. QLN_REMOTE_SOAK_SECONDS sets the
// duration (default 120).
TEST(RemoteSoak, EightClientsScanWhileAHostilePeerAttacks) {
    int seconds = 120;
    if (const char* s = std::getenv("QLN_REMOTE_SOAK_SECONDS"); s && std::atoi(s) > 0)
        seconds = std::atoi(s);
    plat::ScopedManualClock clock;
    ServerRig rig;
    constexpr uint32_t kRead = 32768;
    remotetest::Fake().image = Pattern(6 * kRead + 1234);
    remotetest::Fake().recordLength = 4194304;
    const std::vector<uint8_t>& image = remotetest::Fake().image;
    const int idleDescriptors = OpenDescriptorCount();
    const size_t idleThreads = plat::testing::ThreadIds().size();

    std::atomic<bool> stop{false};
    std::atomic<int> whole{0}, refused{0}, wrong{0}, leaked{0}, attacks{0};
    auto scanner = [&] {
        std::vector<uint8_t> window(40, 0);
        while (!stop) {
            TestClient c(rig.port());
            while (!stop && c.Connected()) {
                const auto w = c.Exchange(emutest::SetWindowCmd(40), window);
                if (w.result < 0)
                    break;
                if (w.result != 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                if (c.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result != 0)
                    continue;
                std::vector<uint8_t> page;
                for (;;) {
                    auto r = c.ReadImage(kRead);
                    if (r.result == 0 && page.size() + r.data.size() <= image.size()) {
                        page.insert(page.end(), r.data.begin(), r.data.end());
                        continue;
                    }
                    if (r.result == 2 && r.lastAsc == 0x3B09 && (r.first[12] & 0x40)) {
                        // A normal end: the page must be the scanner's.
                        if (page == image)
                            ++whole;
                        else
                            ++wrong;
                    } else {
                        ++refused;  // the client sees the error
                    }
                    break;
                }
                if (!c.Connected() || c.Exchange(emutest::Tur()).result < 0)
                    break;
            }
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back(scanner);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<uint8_t> window(40, 0);
    for (int turn = 0; std::chrono::steady_clock::now() < end; ++turn) {
        ++attacks;
        TestClient h(rig.port());
        switch (turn % 5) {
        case 0: {  // takes a large read at a trickle
            const int small = 65536;
            ::setsockopt(h.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            const ScsiCommand read = emutest::ReadCmd(0x85, 0, 4194304);
            for (int i = 0; i < 3; ++i)
                h.SendArea(std::span<const uint8_t>(read.cdb, 10));
            std::vector<uint8_t> some(32768);
            for (int step = 0; step < 400 && h.RecvBytes(some); ++step) {
                clock.clock().Advance(30000);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            break;
        }
        case 1: {  // sends a SEND DIAGNOSTIC at a trickle
            h.SendArea(std::span<const uint8_t>(emutest::SendDiagnosticCmd(60000).cdb, 10));
            emutest::Reply goAhead{};
            if (!h.ReadReply(goAhead) || goAhead[9] != 0)
                break;
            for (int step = 0; step < 400 && !stop; ++step) {
                if (!h.SendBytes(Raw({0x55})))
                    break;
                clock.clock().Advance(20000);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (step > 10 && rig.Logged("Client too slow timed out"))
                    break;
            }
            break;
        }
        case 2:    // dies after its first image read
        case 4: {  // pauses past its reservation inside its scan
            bool scanning = false;
            for (int i = 0; i < 500 && !scanning; ++i) {
                if (h.Exchange(emutest::SetWindowCmd(40), window).result == 0)
                    scanning = h.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result == 0;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!scanning)
                break;
            auto r = h.ReadImage(kRead);
            if (turn % 5 == 4 && r.result == 0) {
                clock.clock().Advance(kImplicitHoldMs + 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the others take over
                r = h.ReadImage(kRead);
            }
            break;
        }
        case 3: {  // reads images without a scan of its own
            for (int i = 0; i < 50; ++i) {
                auto r = h.ReadImage(kRead);
                if (r.result == 0 && !r.data.empty())
                    ++leaked;
                if (r.result < 0)
                    break;
            }
            break;
        }
        }
    }
    stop = true;
    for (auto& t : clients)
        t.join();
    rig.WaitForClients(0);
    std::printf("soak: %d attacks, %d whole pages, %d pages ended with an error\n", attacks.load(), whole.load(),
                refused.load());
    EXPECT_EQ(wrong.load(), 0) << "pages that ended normally but were not the scanner's";
    EXPECT_EQ(leaked.load(), 0) << "image bytes read without a scan of its own";
    EXPECT_GT(whole.load(), 0);
    // The sessions' threads and sockets are gone with them.
    for (int i = 0; i < 2000 && (OpenDescriptorCount() != idleDescriptors ||
                                 plat::testing::ThreadIds().size() != idleThreads); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(OpenDescriptorCount(), idleDescriptors);
    EXPECT_EQ(plat::testing::ThreadIds().size(), idleThreads);
}

TEST(RemoteListener, PeersOutsideTheAccessListAreRefusedAndLogged) {
    ServerRig rig("AllowedPeers=10.0.0.0/8, 192.168.7.7\n");
    TestClient c(rig.port());
    EXPECT_TRUE(c.PeerClosed());
    TestClient again(rig.port());
    EXPECT_TRUE(again.PeerClosed());
    for (int i = 0; i < 1000 && !rig.Logged("Refused connection from 127.0.0.1"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CountLogged("Refused connection from 127.0.0.1: not in the access list"), 1) << "once per peer";
    EXPECT_EQ(rig.listener().CleanUpAndCountClients(), 0);
    EXPECT_EQ(remotetest::Fake().opens.load(), 1) << "only the listener's probe opened the scanner";
}

TEST(RemoteListener, PortInUseFailsWithTheSocketErrorAndARestartSucceeds) {
    plat::testing::TempRoot root;
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    ServerRig rig("", false);
    const std::string ini = (std::filesystem::path(std::getenv("QLN_ROOT")) / "Settings.ini").string();
    std::ofstream(ini) << "[SharedScanner]\nName=FAKE SCANNER\nPort=" << port << "\n";
    EXPECT_TRUE(rig.listener().Start());
    EXPECT_EQ(rig.listener().GetState(), ThreadState::Failed);
    EXPECT_EQ(rig.listener().GetStatusText(), "Error starting (error code 10048)");
    EXPECT_TRUE(rig.listener().Stop());
    ::close(blocker);
    EXPECT_TRUE(rig.listener().Start());
    rig.WaitForState(ThreadState::Running);
    TestClient c(static_cast<uint16_t>(port));
    EXPECT_EQ(c.Exchange(emutest::Tur()).result, 0);
}

TEST(RemoteListener, ScannerSearchOutcomes) {
    struct Case {
        unsigned type;
        std::string configured, display;
        int tur;
        ThreadState state;
        std::string text, nameAfter;
    };
    const Case cases[] = {
        {1, "FAKE SCANNER", "FAKE SCANNER", 0, ThreadState::Running, "Running", "FAKE SCANNER"},
        {1, "*", "OTHER", 0, ThreadState::Running, "Running", "OTHER"},
        {1, "WANTED", "OTHER", 0, ThreadState::Failed, "Scanner not available", "WANTED"},
        {4, "FAKE SCANNER", "FAKE SCANNER", 0, ThreadState::Failed, "Scanner not available", "FAKE SCANNER"},
        {1, "FAKE SCANNER", "FAKE SCANNER", 2, ThreadState::Failed, "Scanner not ready", "FAKE SCANNER"},
    };
    for (const Case& k : cases) {
        ServerRig rig("", false);
        const std::string ini = (std::filesystem::path(std::getenv("QLN_ROOT")) / "Settings.ini").string();
        std::ofstream(ini) << "[SharedScanner]\nName=" << k.configured << "\nPort=0\n";
        remotetest::Fake().hardwareType = k.type;
        remotetest::Fake().displayName = k.display;
        remotetest::Fake().turResult = k.tur;
        rig.listener().Start();
        rig.WaitForState(k.state);
        EXPECT_EQ(rig.listener().GetStatusText(), k.text) << k.configured << " type " << k.type;
        EXPECT_EQ(rig.listener().ScannerName(), k.nameAfter);
        EXPECT_EQ(remotetest::Fake().opens.load(), remotetest::Fake().closes.load()) << "the probe closes again";
    }
}

TEST(RemoteListener, StopEndsTheListenerFirstAndTheSessionsAtTheNextCall) {
    ServerRig rig;
    TestClient c(rig.port());
    ASSERT_EQ(c.Exchange(emutest::Tur()).result, 0);
    rig.WaitForClients(1);
    EXPECT_TRUE(rig.listener().Stop());
    EXPECT_EQ(rig.listener().GetStatusText(), "Stopped");
    EXPECT_EQ(c.Exchange(emutest::Tur()).result, 0) << "the session goes on";
    EXPECT_TRUE(rig.listener().Stop());
    EXPECT_TRUE(c.PeerClosed());
    EXPECT_EQ(rig.listener().CleanUpAndCountClients(), 0);
}

// One peer that opens sessions until it reaches its limit leaves places for
// the others; refusals are closed at once and logged once per peer; a place
// that an ended session gives back is taken again at once (the window's
// clean-up does not run in this rig).
TEST(RemoteListener, SessionsAreLimitedPerPeerAndInAllAndPlacesComeBackAtOnce) {
    ServerRig rig("MaxSessionsPerPeer=3\nMaxSessions=4\n");
    std::vector<std::unique_ptr<TestClient>> flood;
    for (int i = 0; i < 3; ++i) {
        flood.push_back(std::make_unique<TestClient>(rig.port()));
        ASSERT_EQ(flood.back()->Exchange(emutest::Tur()).result, 0) << i;
    }
    for (int i = 0; i < 5; ++i) {
        TestClient extra(rig.port());
        EXPECT_TRUE(extra.PeerClosed()) << "past the peer's limit " << i;
    }
    EXPECT_EQ(CountLogged("Refused connection from 127.0.0.1: 3 sessions of this peer"), 1);

    TestClient other;
    ASSERT_EQ(other.Connect("127.0.0.1", rig.port(), "127.0.0.2"), 0);
    EXPECT_EQ(other.Exchange(emutest::Tur()).result, 0) << "another peer is served";
    TestClient third;
    ASSERT_EQ(third.Connect("127.0.0.1", rig.port(), "127.0.0.3"), 0);
    EXPECT_TRUE(third.PeerClosed()) << "past the limit of all sessions";
    EXPECT_TRUE(rig.Logged("Refused connection from 127.0.0.3: 4 sessions (MaxSessions)"));

    flood[0]->Close();
    flood.erase(flood.begin());
    bool served = false;
    for (int i = 0; i < 2000 && !served; ++i) {
        auto again = std::make_unique<TestClient>(rig.port());
        served = again->Exchange(emutest::Tur()).result == 0;
        if (served)
            flood.push_back(std::move(again));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(served) << "the ended session's place is free";
    for (auto& c : flood)
        EXPECT_EQ(c->Exchange(emutest::Tur()).result, 0);
    TestClient past(rig.port());
    EXPECT_TRUE(past.PeerClosed()) << "and the limit holds again";
}

// With no descriptor left in the process the listener still takes a waiting
// connection and closes it (the peer is not left in the queue), and serves
// again as soon as there are descriptors.
TEST(RemoteListener, OutOfDescriptorsAConnectionIsClosedAtOnceAndLaterOnesServed) {
    ServerRig rig;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    ASSERT_FALSE(fillers.empty());
    ::close(fillers.back());  // the client's own socket
    fillers.pop_back();
    TestClient c;
    const int connected = c.Connect(rig.port());
    const bool closed = connected == 0 && c.PeerClosed();
    for (const int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    EXPECT_TRUE(closed) << "closed at once, not left waiting";
    EXPECT_TRUE(rig.Logged("Refused connection from 127.0.0.1: out of descriptors"));
    TestClient d(rig.port());
    EXPECT_EQ(d.Exchange(emutest::Tur()).result, 0);
}

// A gate the test opens at its end, whatever happened, so that lookups it
// holds end.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void Wait() {
        std::unique_lock l(m);
        cv.wait(l, [this] { return open; });
    }
    void Open() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

// A reverse lookup that does not answer holds nobody at the door: every
// connection is served under its address, at most kMaxNameLookups lookups
// hang at a time, and a name found later is shown.
TEST(RemoteListener, ASilentNameLookupHoldsNobodyAtTheDoor) {
    ServerRig rig("", false);
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    struct OpenAtEnd {
        std::shared_ptr<Gate> g;
        ~OpenAtEnd() { g->Open(); }
    } openAtEnd{gate};
    rig.listener().SetPeerNameResolver([gate, calls](const sockaddr_in&) {
        ++*calls;
        gate->Wait();
        return std::string("late.example");
    });
    ASSERT_TRUE(rig.listener().Start());
    rig.WaitForState(ThreadState::Running);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < kMaxNameLookups + 2; ++i) {
        clients.push_back(std::make_unique<TestClient>(rig.port()));
        ASSERT_EQ(clients.back()->Exchange(emutest::Tur()).result, 0) << "client " << i << " is served";
    }
    rig.WaitForClients(kMaxNameLookups + 2);
    for (int i = 1; i <= kMaxNameLookups + 2; ++i)
        EXPECT_EQ(rig.listener().GetClientName(i), "127.0.0.1");
    for (int i = 0; i < 2000 && *calls < kMaxNameLookups; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(calls->load(), kMaxNameLookups) << "no more lookups than the bound";

    gate->Open();
    bool named = false;
    for (int i = 0; i < 2000 && !named; ++i) {
        rig.listener().CleanUpAndCountClients();
        named = rig.listener().GetClientName(1) == "late.example";
        if (!named)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(named) << "the name found later is shown";
}

// The listener's scanner search at a new connection and a session's command
// do not meet in the library: the session's sense code is the one of its own
// command, not the one the search's TEST UNIT READY leaves.
TEST(RemoteListener, TheScannerSearchLeavesASessionsSenseCodeAlone) {
    ServerRig rig;
    TestClient a(rig.port());
    ASSERT_EQ(a.Exchange(emutest::Tur()).result, 0);
    // A scan of a's own that the scanner has ended: a's image READ goes to
    // the library, which answers it with a sense.
    std::vector<uint8_t> window(40, 0);
    ASSERT_EQ(a.Exchange(emutest::SetWindowCmd(40), window).result, 0);
    ASSERT_EQ(a.Exchange(emutest::ScanCmd(1), std::vector<uint8_t>{0}).result, 0);
    {
        std::lock_guard l(remotetest::Fake().m);
        remotetest::Fake().scanning = false;
    }
    // The search at start and the one after a's connection.
    for (int i = 0; i < 2000 && remotetest::Fake().searches < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(remotetest::Fake().searches.load(), 2);
    // The search gives a's READ time to come into the library, and a's READ
    // (which sets its sense first) gives the search time to test the unit.
    std::atomic<bool> readInLibrary{false};
    remotetest::Fake().duringSearch = [&] {
        for (int i = 0; i < 300 && !readInLibrary; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    remotetest::Fake().duringImageRead = [&] {
        readInLibrary = true;
        const int turs = remotetest::Fake().turs;
        for (int i = 0; i < 300 && remotetest::Fake().turs == turs; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    TestClient b(rig.port());
    for (int i = 0; i < 2000 && remotetest::Fake().searches < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(remotetest::Fake().searches.load(), 3) << "b's connection started a search";
    const auto r = a.ReadImage(100);  // the scan has ended: CHECK CONDITION with the library's sense
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.lastAsc, 0x2C00) << "the READ's own sense";
    EXPECT_EQ(b.Exchange(emutest::Tur()).result, 0) << "the second client is served";
    remotetest::Fake().duringSearch = nullptr;
    remotetest::Fake().duringImageRead = nullptr;
}

TEST(RemoteAccessList, EntriesAndDefaults) {
    AccessList def = AccessList::Default({{"192.168.10.23", "255.255.255.0"}, {"0.0.0.0", "0.0.0.0"}, {"x", "y"}});
    EXPECT_EQ(def.ToText(), "127.0.0.0/8,192.168.10.0/24");
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {{"127.0.0.1", true}, {"127.255.0.9", true}, {"192.168.10.200", true},
                          {"192.168.11.1", false}, {"10.0.0.1", false}, {"bad", false}};
    for (const Case& k : cases)
        EXPECT_EQ(def.Allows(std::string(k.address)), k.allowed) << k.address;
    AccessList l = AccessList::FromText(" 10.1.2.3/8 ,host,10.9.9.9,300.1.1.1,1.2.3.4/33,1.2.3.4/");
    EXPECT_EQ(l.ToText(), "10.0.0.0/8,10.9.9.9");
    EXPECT_TRUE(l.Remove("10.9.9.9"));
    EXPECT_FALSE(l.Remove("10.9.9.9"));
    EXPECT_TRUE(l.Allows(std::string("10.200.1.1")));
    EXPECT_FALSE(l.Add("1.2.3"));
}

// The ports as the library reads the discovery port: a value that is not a
// port number leaves the default (it was cut to 16 bits: 70000 became 4464).
TEST(RemoteSettings, PortsOutsideTheRangeOrNotNumbersKeepTheDefaults) {
    struct Case {
        const char* stored;
        int port, detectionPort;
    } cases[] = {
        {nullptr, 58170, 58169}, {"58171", 58171, 58171}, {" +4000", 4000, 4000}, {"0", 0, 0},
        {"65535", 65535, 65535}, {"65536", 58170, 58169}, {"70000", 58170, 58169}, {"-1", 58170, 58169},
        {"4294967297", 58170, 58169}, {"port", 58170, 58169},
    };
    plat::testing::TempRoot root;
    const std::string ini = root.sub("Settings.ini");
    for (const Case& c : cases) {
        std::ofstream(ini) << "[SharedScanner]\nName=S\n"
                           << (c.stored ? std::string("Port=") + c.stored + "\nDetectionPort=" + c.stored + "\n" : "");
        const SharedScannerSettings s = SharedScannerSettings::Load(ini);
        EXPECT_EQ(s.port, c.port) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(s.detectionPort, c.detectionPort) << (c.stored ? c.stored : "(none)");
    }
}

// A long access list is read whole: an entry at the end of a 4 KiB read once
// came back cut ("10.1.47.0/24" as "10.1.47.0/2", a quarter of all addresses).
TEST(RemoteAccessList, LongListInSettingsIsReadWhole) {
    plat::testing::TempRoot root;
    std::string value(9, ',');
    for (int i = 0; i < 400; ++i)
        value += (i ? "," : "") + ("10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24");
    ASSERT_EQ(value.substr(4095 - 11, 11), "10.1.47.0/2") << "the old read ends inside an entry";
    const std::string ini = root.sub("Settings.ini");
    std::ofstream(ini) << "[SharedScanner]\nName=S\n";
    const std::string sharing = root.sub("SharedScanner.ini");
    std::ofstream(sharing) << "[SharedScanner]\nAllowedPeers=" << value << "\n";

    const SharedScannerSettings s = SharedScannerSettings::Load(ini, sharing);
    EXPECT_EQ(s.allowedPeers, value);
    const AccessList list = AccessList::FromText(s.allowedPeers);
    EXPECT_EQ(list.Entries().size(), 400u);
    EXPECT_FALSE(list.Allows(std::string("1.2.3.4")));
    EXPECT_FALSE(list.Allows(std::string("10.2.0.1")));
    EXPECT_TRUE(list.Allows(std::string("10.1.143.9")));
}

// Who may use the shared scanner and how is root's: the access list and the
// switches come from the sharing file alone, the ports from it when it gives
// them; the same settings in the group's Settings.ini are ignored and logged.
// A sharing file others may change counts for nothing.
TEST(RemoteSharingSettings, OnlyRootsFileDecidesWhoMayDoWhat) {
    plat::testing::TempRoot root;
    {
        std::lock_guard l(g_logLinesLock);
        g_logLines.clear();
    }
    SetLogSink([](const std::string& line) {
        std::lock_guard l(g_logLinesLock);
        g_logLines.push_back(line);
    });
    const std::string ini = root.sub("Settings.ini");
    const std::string sharing = root.sub("SharedScanner.ini");
    std::ofstream(ini) << "[SharedScanner]\nName=S\nPort=4000\nDetectionPort=4001\nAllowedPeers=0.0.0.0/0\n"
                          "AllowRemoteFirmwareWrite=1\nAllowRemoteCalibrationErase=1\n";

    struct Case {
        const char* what;
        std::string sharingText;  // empty: no sharing file
        mode_t mode;
        std::string peers;
        bool firmware, calibration;
        int port, detectionPort;
        std::vector<std::string> logged;
    } cases[] = {
        {"no sharing file", "", 0644, "", false, false, 4000, 4001,
         {"AllowedPeers in " + ini, "AllowRemoteFirmwareWrite in " + ini, "AllowRemoteCalibrationErase in " + ini}},
        {"root's file", "[SharedScanner]\nAllowedPeers=10.0.0.0/8\nAllowRemoteFirmwareWrite=1\nPort=5000\n", 0644,
         "10.0.0.0/8", true, false, 5000, 4001, {"AllowedPeers in " + ini, "Port in " + ini + " is ignored"}},
        {"a file the group may change", "[SharedScanner]\nAllowedPeers=0.0.0.0/0\nAllowRemoteCalibrationErase=1\n",
         0664, "", false, false, 4000, 4001, {sharing + " is ignored: only root may change it"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(sharing);
        if (!c.sharingText.empty()) {
            std::ofstream(sharing) << c.sharingText;
            ::chmod(sharing.c_str(), c.mode);
        }
        {
            std::lock_guard l(g_logLinesLock);
            g_logLines.clear();
        }
        const SharedScannerSettings s = SharedScannerSettings::Load(ini, sharing);
        EXPECT_EQ(s.allowedPeers, c.peers) << c.what;
        EXPECT_EQ(s.allowFirmwareWrite, c.firmware) << c.what;
        EXPECT_EQ(s.allowCalibrationErase, c.calibration) << c.what;
        EXPECT_EQ(s.port, c.port) << c.what;
        EXPECT_EQ(s.detectionPort, c.detectionPort) << c.what;
        for (const std::string& text : c.logged)
            EXPECT_EQ(CountLogged(text), 1) << c.what << ": " << text;
    }
    SetLogSink(nullptr);
}

}  // namespace
