// Fault injection: sense codes, dropped connections, delays, refusals, and a
// stop while clients are busy.
#include "emulator/scanner_emulator.h"
#include "emulator_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace emutest;
using qlnemu::Faults;

namespace {

// Plants faults in a running emulator and checks what a client then sees on the wire. A test
// starts the emulator, hands a Faults record to SetFaults() for scanner 0, and drives commands
// through TestClient; a default Faults{} clears the fault again. Results are read from the
// client's Result, from GetFaults() and from the command log. The last tests cover Stop(), a
// restart and the log file. This helper polls the log for up to 400 x 5 ms, about 2 seconds,
// because a client can see a connection close before the matching entry is there.
template <class Pred>
bool WaitForLog(const qlnemu::CScannerEmulator& e, Pred pred) {
    for (int i = 0; i < 400; ++i) {
        if (pred(e.CommandLog())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

TEST(EmulatorFaults, InjectedSenseHitsOnlyTheChosenCommandForItsCount) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    f.senseOpcode = SCSIOP_INQUIRY;
    f.senseAsc = 0x91;
    f.senseAscq = 0x21;
    f.senseCount = 1;
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    // TEST UNIT READY goes first to show that another opcode neither fails nor uses up the count
    // of 1.
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
    const Result hit = c.Exchange(InquiryPage(0xC1, 255));
    EXPECT_EQ(hit.result, 2);
    // lastAsc joins both codes, ASC in the high byte: 0x91 and 0x21 give 0x9121.
    EXPECT_EQ(hit.lastAsc, 0x9121);
    EXPECT_EQ(hit.first[11], 1);
    EXPECT_TRUE(hit.data.empty());
    EXPECT_EQ(c.Exchange(InquiryPage(0xC1, 255)).result, 0);  // count used up

    const auto log = emu.CommandLog();
    const auto injected = std::count_if(log.begin(), log.end(), [](const auto& e) { return e.injected; });
    EXPECT_EQ(injected, 1);
    // The count is decremented in the stored faults, so 0 here means the fault has spent itself.
    EXPECT_EQ(emu.GetFaults(0).senseCount, 0);
}

TEST(EmulatorFaults, InjectedBufferSenseHitsOnlyTheChosenBufferId) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    f.senseOpcode = SCSIOP_WRITE_BUFFER;
    // Narrows the fault to one buffer: the opcode alone would also match the write to 0x1A below.
    f.senseBufferId = 0x16;
    f.senseAsc = 0x24;
    f.senseCount = 1;
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    const std::vector<std::uint8_t> block(96, 0x1A);
    EXPECT_EQ(c.Exchange(WriteBufferCmd(0x1A, 0, 96), block).result, 0);  // another buffer id
    const std::vector<std::uint8_t> block0(512, 0x16);
    const Result hit = c.Exchange(WriteBufferCmd(0x16, 0, 512), block0);
    EXPECT_EQ(hit.result, 2);
    EXPECT_EQ(hit.lastAsc, 0x2400);
    EXPECT_EQ(c.Exchange(WriteBufferCmd(0x16, 0, 512), block0).result, 0);  // count used up
    EXPECT_EQ(emu.GetFaults(0).senseCount, 0);
}

TEST(EmulatorFaults, InjectedSenseOnADataOutCommandTakesNoData) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    f.senseOpcode = SCSIOP_SET_WINDOW;
    f.senseAsc = 0x3A;
    f.senseAscq = 0x00;
    // senseCount keeps its default here, and the fault has to last through both rounds of the loop
    // until it is cleared.
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    const auto w = Window(100, 100, 0, 0, 1200, 1200, 2, 8);
    for (int i = 0; i < 2; ++i) {
        const Result r = c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(w.size())), w);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.lastAsc, 0x3A00);
        EXPECT_EQ(r.first[12] & 0x0F, 0x02);  // not ready
    }
    // Shows that the command stream is still in step: parameter bytes left over from a refused SET
    // WINDOW would be taken for the next command area.
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
    emu.SetFaults(0, Faults{});
    EXPECT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(w.size())), w).result, 0);
}

TEST(EmulatorFaults, ConnectionIsDroppedAfterTheChosenByteCount) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    // The count runs over the whole connection: 28 bytes are the TEST UNIT READY reply, so the
    // INQUIRY reply is cut after 10.
    f.dropAfterBytes = 28 + 10;
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    EXPECT_EQ(c.Exchange(Tur()).result, 0);  // 28 bytes
    // Sent raw, because Exchange() would report just -1 and not how many bytes came before the
    // close.
    ASSERT_TRUE(c.SendArea(std::span<const std::uint8_t>(Inquiry(36).cdb, 10)));
    EXPECT_EQ(c.DrainUntilClosed(1000), 10u);
    EXPECT_TRUE(WaitForLog(emu, [](const auto& log) {
        return std::any_of(log.begin(), log.end(), [](const auto& e) { return e.kind == qlnemu::LogKind::Dropped; });
    }));
    // Cleared, the scanner serves the next connection.
    emu.SetFaults(0, Faults{});
    TestClient again(emu.CommandPort(0));
    EXPECT_EQ(again.Exchange(Inquiry(36)).data.size(), 36u);
}

TEST(EmulatorFaults, DroppedInTheMiddleOfADataPhase) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    // The first reply passes whole (28 bytes), then the data phase breaks off after 100 of 255
    // bytes.
    f.dropAfterBytes = 28 + 100;
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    const Result r = c.Exchange(InquiryPage(0xC1, 255));
    EXPECT_EQ(r.result, -1);
}

TEST(EmulatorFaults, ReplyIsDelayedForTheChosenOpcode) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    Faults f;
    f.replyDelayMs = 150;
    f.delayOpcode = SCSIOP_TEST_UNIT_READY;
    emu.SetFaults(0, f);
    TestClient c(emu.CommandPort(0));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
    // Ten milliseconds less than the delay set, to leave room for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
}

TEST(EmulatorFaults, RefusedConnectionsAndBackOnTheSamePort) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    const std::uint16_t port = emu.CommandPort(0);
    Faults f;
    f.refuseConnections = true;
    emu.SetFaults(0, f);
    TestClient c;
    // There is no wait after SetFaults(), so the port must already refuse connections when that
    // call returns.
    EXPECT_EQ(c.Connect(port), ECONNREFUSED);
    emu.SetFaults(0, Faults{});
    EXPECT_EQ(c.Connect(port), 0);
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
    EXPECT_EQ(emu.CommandPort(0), port);
}

TEST(EmulatorFaults, StopEndsBusySessionsPromptly) {
    auto emu = std::make_unique<qlnemu::CScannerEmulator>();
    ASSERT_EQ(emu->Start(), 0);
    Faults f;
    // A minute's delay, far beyond the 3 seconds allowed below: Stop() passes only if it
    // interrupts the wait.
    f.replyDelayMs = 60000;
    emu->SetFaults(0, f);
    TestClient idle(emu->CommandPort(0));
    TestClient busy(emu->CommandPort(0));
    ASSERT_TRUE(busy.SendArea(std::span<const std::uint8_t>(Tur().cdb, 10)));
    // Gives the emulator time to read the command and enter the delay, so that Stop() meets one
    // waiting session and one idle one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = std::chrono::steady_clock::now();
    emu->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_FALSE(emu->IsRunning());
    EXPECT_TRUE(idle.PeerClosed());
    emu.reset();
}

TEST(EmulatorFaults, StartsAgainAfterStop) {
    qlnemu::CScannerEmulator emu;
    ASSERT_EQ(emu.Start(), 0);
    // A second Start() while running reports EALREADY and leaves the emulator up.
    EXPECT_EQ(emu.Start(), EALREADY);
    emu.Stop();
    EXPECT_EQ(emu.CommandPort(0), 0);
    ASSERT_EQ(emu.Start(), 0);
    // The port is asked for again, since Stop() reset it to 0.
    TestClient c(emu.CommandPort(0));
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
}

TEST(EmulatorFaults, CommandLogGoesToTheFileToo) {
    char path[] = "/tmp/qlnemulog.XXXXXX";
    // Creates an empty file under a unique name; the emulator is given the path, not this
    // descriptor.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        // The inner scope ends the client first and then the emulator, so the disconnect can be
        // logged and the file is complete before it is read.
        qlnemu::EmulatorSettings s;
        s.logFile = path;
        qlnemu::CScannerEmulator emu(s);
        ASSERT_EQ(emu.Start(), 0);
        TestClient c(emu.CommandPort(0));
        EXPECT_EQ(c.Exchange(Tur()).result, 0);
        EXPECT_EQ(c.Exchange(InquiryPage(0xEE, 16)).result, 2);
    }
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    // TEST UNIT READY is ten zero bytes; the refused INQUIRY page supplies the sense line.
    EXPECT_NE(all.find("cdb 00 00 00 00 00 00 00 00 00 00"), std::string::npos) << all;
    EXPECT_NE(all.find("sense 0x2400"), std::string::npos) << all;
    EXPECT_NE(all.find("disconnected"), std::string::npos) << all;
}
