// The command channel: framing, inquiry data, reservations, buffers, status,
// diagnostics, and malformed requests.
#include "emulator/scanner_emulator.h"
#include "emulator_client.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <chrono>
#include <string>
#include <thread>

using namespace emutest;
using qlnemu::CScannerEmulator;
using qlnemu::EmulatorSettings;

namespace {

// Owns one running emulator for the length of a test. A failed start is only an EXPECT here, so
// the test body still runs with the failure recorded; a test that can't go on without the port
// checks it itself.
struct Emu {
    explicit Emu(EmulatorSettings s = {}) : e(std::move(s)) { EXPECT_EQ(e.Start(), 0); }
    std::uint16_t port(std::size_t i = 0) const { return e.CommandPort(i); }
    CScannerEmulator e;
};

// Reads a fixed-width text field: n bytes from off, cut at the first NUL. Without a NUL, find
// returns npos and the whole field is kept. The range isn't checked, so d has to hold at least off
// + n bytes.
std::string Text(const std::vector<std::uint8_t>& d, std::size_t off, std::size_t n) {
    std::string s(d.begin() + static_cast<std::ptrdiff_t>(off), d.begin() + static_cast<std::ptrdiff_t>(off + n));
    return s.substr(0, s.find('\0'));
}

// Polls the log up to 400 times with 5 ms of real sleep between tries, so about two seconds pass
// before it gives up. It is for entries that the emulator's own threads may write after the client
// already has its reply.
template <class Pred>
bool WaitForLog(const CScannerEmulator& e, Pred pred) {
    for (int i = 0; i < 400; ++i) {
        if (pred(e.CommandLog())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Builds a diagnostic parameter list: code and parameter length as two big-endian 16-bit values,
// then the parameters. The length leaves out the 4-byte head: code 0x0013 with {1, 0, 0} becomes
// 00 13 00 03 01 00 00, seven bytes in all, and that full size is what goes into the command.
std::vector<std::uint8_t> Diagnostic(std::uint16_t code, const std::vector<std::uint8_t>& params) {
    std::vector<std::uint8_t> d(4 + params.size());
    d[0] = static_cast<std::uint8_t>(code >> 8);
    d[1] = static_cast<std::uint8_t>(code);
    d[2] = static_cast<std::uint8_t>(params.size() >> 8);
    d[3] = static_cast<std::uint8_t>(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) d[4 + i] = params[i];
    return d;
}

}  // namespace

TEST(EmulatorProtocol, TestUnitReadyAnswersOneWellFormedReplyAndIsLogged) {
    Emu emu;
    ASSERT_NE(emu.port(), 0);
    TestClient c(emu.port());
    ASSERT_TRUE(c.Connected());
    const Result r = c.Exchange(Tur());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(std::string(r.first.begin(), r.first.begin() + 9), "SCSISENSE");
    // A command without a data phase is finished by its first reply; waiting for a second one here
    // would block or swallow the reply of the next command.
    EXPECT_FALSE(r.secondRead);
    std::array<std::uint8_t, 18> sense{};
    const StatusReplyOutcome parsed = ParseStatusReply(r.first, sense);
    EXPECT_TRUE(parsed.wellFormed);
    EXPECT_EQ(parsed.result, 0);
    // Exactly one reply: the next command's reply is read in step.
    EXPECT_EQ(c.Exchange(Inquiry(36)).data.size(), 36u);
    const auto log = emu.e.CommandLog();
    const auto tur = std::find_if(log.begin(), log.end(), [](const auto& e) {
        return e.kind == qlnemu::LogKind::Command && e.opcode() == SCSIOP_TEST_UNIT_READY;
    });
    // Has to be an ASSERT, since the next line dereferences the iterator.
    ASSERT_NE(tur, log.end());
    EXPECT_EQ(tur->status, 0);
}

// A watcher's reads of the log: after a sequence number only the entries
// that came later, in their order, also once the oldest were dropped or the
// log was cleared.
TEST(EmulatorProtocol, TheLogSinceASequenceHoldsTheLaterEntriesOnly) {
    EmulatorSettings settings;
    // Smaller than the six commands sent below, so the oldest entries are certain to be dropped.
    settings.logCapacity = 4;
    Emu emu(settings);
    TestClient c(emu.port());
    ASSERT_TRUE(c.Connected());
    for (int i = 0; i < 6; ++i) ASSERT_EQ(c.Exchange(Tur()).result, 0);
    // Waits for the number of the last entry as well as for the size: the log is full after four
    // entries already, and one arriving late would shift it between the snapshot and the calls
    // compared with it.
    ASSERT_TRUE(WaitForLog(emu.e, [](const auto& log) { return log.size() == 4 && log.back().sequence >= 7; }));
    const auto all = emu.e.CommandLog();
    ASSERT_EQ(all.size(), 4u);
    // 0 and a number before the oldest kept entry: everything kept.
    for (const std::uint64_t from : {std::uint64_t{0}, all.front().sequence - 1}) {
        const auto since = emu.e.CommandLogSince(from);
        ASSERT_EQ(since.size(), all.size()) << from;
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(since[i].sequence, all[i].sequence);
    }
    // The given number itself is excluded: from the second of four kept entries on, only the third
    // and fourth remain.
    const auto later = emu.e.CommandLogSince(all[1].sequence);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].sequence, all[2].sequence);
    EXPECT_EQ(later[1].sequence, all[3].sequence);
    EXPECT_TRUE(emu.e.CommandLogSince(all.back().sequence).empty());
    // Cleared: the numbers go on; what comes after is new.
    emu.e.ClearCommandLog();
    EXPECT_TRUE(emu.e.CommandLogSince(0).empty());
    ASSERT_EQ(c.Exchange(Tur()).result, 0);
    ASSERT_TRUE(WaitForLog(emu.e, [](const auto& log) { return !log.empty(); }));
    // Asks with the last number from before the clearing. Had the numbering started again, the new
    // entry would have a lower number and be missing here.
    const auto next = emu.e.CommandLogSince(all.back().sequence);
    ASSERT_FALSE(next.empty());
    EXPECT_GT(next.front().sequence, all.back().sequence);
    EXPECT_EQ(next.front().opcode(), SCSIOP_TEST_UNIT_READY);
}

TEST(EmulatorProtocol, StandardInquiryIsShortenedWithResidue) {
    Emu emu;
    TestClient c(emu.port());
    Result r = c.Exchange(Inquiry(255));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.first[12] & SENSE_FLAG_ILI, SENSE_FLAG_ILI);
    // The residue is what was asked for minus what came, 255 - 36 = 219. It fits into the lowest
    // byte of the big-endian residue, which is byte 16 of the reply.
    EXPECT_EQ(r.first[16], 255 - 36);
    ASSERT_EQ(r.data.size(), 36u);
    EXPECT_EQ(r.data[0], 0x06);
    // The additional length counts the bytes after byte 4, so a 36-byte answer gives 36 - 5 = 31.
    EXPECT_EQ(r.data[4], 31);
    EXPECT_EQ(Text(r.data, 16, 16).substr(0, 15), "QLN EMU SCANNER");

    r = c.Exchange(Inquiry(20));
    ASSERT_EQ(r.result, 0);
    // A request shorter than the inquiry data is filled completely, so there is no
    // incorrect-length flag although the answer is cut.
    EXPECT_EQ(r.first[12], 0);
    EXPECT_EQ(r.data.size(), 20u);
}

TEST(EmulatorProtocol, VendorPagesCarryTheConfiguredIdentity) {
    EmulatorSettings s;
    s.scanners[0].gigabitProperties = 0x24;
    s.scanners[0].serial = "SN1234567890";
    s.scanners[0].displayName = "Bench scanner";
    Emu emu(s);
    TestClient c(emu.port());

    const Result c1 = c.Exchange(InquiryPage(0xC1, 255));
    ASSERT_EQ(c1.result, 0);
    ASSERT_EQ(c1.data.size(), 255u);
    EXPECT_EQ(c1.data[1], 0xC1);
    // Byte 3 counts the bytes after the 4-byte page head, hence the + 4 for the whole page.
    EXPECT_GE(c1.data[3] + 4, 171);  // light-cycle bytes are inside the page
    EXPECT_EQ(c1.data[128], 255);    // image processing inside the scanner
    EXPECT_EQ(c1.data[124], 0);
    EXPECT_EQ(c1.data[93], 0x24);
    EXPECT_EQ(c1.data[8], 1);

    const Result c0 = c.Exchange(InquiryPage(0xC0, 255));
    ASSERT_EQ(c0.result, 0);
    EXPECT_EQ(Text(c0.data, 129, 12), "SN1234567890");
    EXPECT_EQ(c0.data[189] & 0x04, 0x04);

    const Result c7 = c.Exchange(InquiryPage(0xC7, 255));
    ASSERT_EQ(c7.result, 0);
    EXPECT_EQ(Text(c7.data, 150, 32), "Bench scanner");

    // A page the scanner does not have: CHECK CONDITION before any data.
    const Result none = c.Exchange(InquiryPage(0xCD, 255));
    EXPECT_EQ(none.result, 2);
    // The additional sense code is in the high byte and its qualifier in the low byte: 0x24 with
    // 0x00 is the SCSI code for an invalid field in the command.
    EXPECT_EQ(none.lastAsc, 0x2400);
    // Byte 11 set to 1 in the first reply means that the command ended there: no data phase and no
    // second reply follow. The refusals before data in the other tests check the same byte.
    EXPECT_EQ(none.first[11], 1);
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
}

TEST(EmulatorProtocol, ReservationHonoursTheKey) {
    Emu emu;
    const Key k1{1, 2, 3, 4, 5, 6}, k2{9, 9, 9, 9, 9, 9};
    // The first and third client share a key over separate connections; the second client has a
    // key of its own.
    TestClient a(emu.port(), k1), b(emu.port(), k2), a2(emu.port(), k1);

    EXPECT_EQ(a.Exchange(Reserve()).result, 0);
    EXPECT_EQ(b.Exchange(Reserve()).result, 34);
    const auto w = Window(100, 100, 0, 0, 1200, 1200, 2, 8);
    const Result blocked = b.Exchange(SetWindowCmd(static_cast<std::uint32_t>(w.size())), w);
    EXPECT_EQ(blocked.result, 34);
    EXPECT_EQ(blocked.first[11], 1);  // no data was taken
    std::array<std::uint8_t, 18> sense{};
    EXPECT_EQ(ParseStatusReply(blocked.first, sense).result, 34);
    // Questions still pass.
    EXPECT_EQ(b.Exchange(Inquiry(36)).result, 0);
    EXPECT_EQ(b.Exchange(ReadCmd(0x80, 0, 1)).result, 0);
    // The key, not the connection, holds the reservation.
    EXPECT_EQ(a2.Exchange(SetWindowCmd(static_cast<std::uint32_t>(w.size())), w).result, 0);
    // A release from another key is refused and leaves the reservation in place. The next line
    // shows that a second connection with the right key can end what the first one reserved.
    EXPECT_EQ(b.Exchange(Release()).result, 34);
    EXPECT_EQ(a2.Exchange(Release()).result, 0);
    EXPECT_EQ(b.Exchange(Reserve()).result, 0);
}

TEST(EmulatorProtocol, ReservationWithoutKeyEndsWithItsConnection) {
    Emu emu;
    {
        // Without a key the connection itself is the holder, so closing it has to free the
        // scanner.
        TestClient a(emu.port());
        EXPECT_EQ(a.Exchange(Reserve()).result, 0);
        TestClient b(emu.port());
        EXPECT_EQ(b.Exchange(Reserve()).result, 34);
    }
    // The disconnect is handled on the session thread: wait for its log lines.
    EXPECT_TRUE(WaitForLog(emu.e, [](const auto& log) {
        // Both clients leave at the closing brace, and b is destroyed before a. A single
        // disconnect entry could therefore be that of b, which held nothing, so the test waits for
        // two.
        return std::count_if(log.begin(), log.end(),
                             [](const auto& e) { return e.kind == qlnemu::LogKind::Disconnected; }) >= 2;
    }));
    TestClient c(emu.port());
    EXPECT_EQ(c.Exchange(Reserve()).result, 0);
}

TEST(EmulatorProtocol, IdleReservationExpiresAfterTheHoldTime) {
    // Declared before the emulator so that it is in place when the emulator starts and, as locals
    // are destroyed in reverse order, still there when it ends.
    plat::ScopedManualClock clock;
    EmulatorSettings s;
    s.reservationHoldMs = 30000;
    Emu emu(s);
    TestClient a(emu.port(), Key{1, 1, 1, 1, 1, 1}), b(emu.port(), Key{2, 2, 2, 2, 2, 2});
    EXPECT_EQ(a.Exchange(Reserve()).result, 0);
    clock.clock().Advance(29000);
    EXPECT_EQ(b.Exchange(Reserve()).result, 34);
    // The hold time runs from the holder's last command, not from the reservation. This one comes
    // at 29000 ms, so at 58000 ms only 29000 ms have passed and the other client is refused again.
    // At 89000 ms it is 60000 ms, above the limit of 30000, and the reservation is free.
    EXPECT_EQ(a.Exchange(Tur()).result, 0);  // activity of the holder
    clock.clock().Advance(29000);
    EXPECT_EQ(b.Exchange(Reserve()).result, 34);
    clock.clock().Advance(31000);
    EXPECT_EQ(b.Exchange(Reserve()).result, 0);
    // The reservation has changed hands, so the former holder is now the one refused.
    EXPECT_EQ(a.Exchange(Reserve()).result, 34);
}

TEST(EmulatorProtocol, WriteAndReadBufferRoundTripBeyondSixteenBits) {
    Emu emu;
    TestClient c(emu.port());
    std::vector<std::uint8_t> data(100000);
    // The factor 7 is odd, so 256 consecutive bytes are all different, and data shifted by
    // anything but a multiple of 256 fails the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const Result w = c.Exchange(WriteBufferCmd(0x20, 10, static_cast<std::uint32_t>(data.size())), data);
    ASSERT_EQ(w.result, 0);
    EXPECT_TRUE(w.secondRead);

    // Reads beyond both ends of the written range: 10 bytes before it, the 100000 written at
    // offset 10, and 10 after it. Bytes never written in front read as zeros, and the read is
    // answered in full.
    const Result r = c.Exchange(ReadBufferCmd(0x20, 0, 100020));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.data.size(), 100020u);
    EXPECT_TRUE(std::all_of(r.data.begin(), r.data.begin() + 10, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.data.begin() + 10));
    // The buffer reaches to the end of the write, 10 + 100000. The longer read before this did not
    // make it grow.
    EXPECT_EQ(emu.e.BufferContents(0, 0x20).size(), 100010u);
    // Other buffer ids are separate.
    const Result other = c.Exchange(ReadBufferCmd(0x21, 0, 16));
    EXPECT_EQ(other.data, std::vector<std::uint8_t>(16, 0));
}

TEST(EmulatorProtocol, BufferRangesBeyondTheFieldsAreRefusedBeforeData) {
    EmulatorSettings s;
    s.scanners[0].storeLimitBytes = 4096;
    Emu emu(s);
    TestClient c(emu.port());
    // offset + length beyond the 24-bit span
    std::uint8_t cdb[10] = {SCSIOP_WRITE_BUFFER, 1, 0x20, 0xFF, 0xFF, 0xF0, 0, 0, 0x20, 0};
    // Offset 0xFFFFF0 plus length 0x20 is 0x1000010, past the 0x1000000 bytes that 24 bits can
    // address. No data is handed over, because the refusal comes before the data phase.
    Result r = c.ExchangeRaw(cdb, SRB_FLAGS_DATA_OUT, 0x20);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.lastAsc, 0x2400);
    EXPECT_EQ(r.first[11], 1);
    // more than the store holds
    r = c.Exchange(WriteBufferCmd(0x20, 0, 5000), std::vector<std::uint8_t>(5000, 1));
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.first[11], 1);
    // The same limit for reading: offset 0xFFFFFF plus 2 bytes ends at 0x1000001.
    std::uint8_t rcdb[10] = {SCSIOP_READ_BUFFER, 1, 0x20, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0};
    r = c.ExchangeRaw(rcdb, SRB_FLAGS_DATA_IN, 2);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
}

TEST(EmulatorProtocol, SentDataAndStatusRecordAndPaperMoves) {
    Emu emu;
    TestClient c(emu.port());
    const std::vector<std::uint8_t> word = {0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(c.Exchange(SendCmd(135, 1, 4), word).result, 0);
    EXPECT_EQ(c.Exchange(ReadCmd(135, 1, 4)).data, word);
    // Nothing was sent under this type and qualifier, so there is nothing to give back and the
    // read is refused.
    const Result unknown = c.Exchange(ReadCmd(0x99, 3, 4));
    EXPECT_EQ(unknown.result, 2);
    EXPECT_EQ(unknown.lastAsc, 0x2400);

    Result st = c.Exchange(ReadCmd(0x80, 0, 1));
    ASSERT_EQ(st.data.size(), 1u);
    EXPECT_EQ(st.data[0], 4);  // ready
    st = c.Exchange(ReadCmd(0x80, 0, 39));
    ASSERT_EQ(st.data.size(), 39u);
    EXPECT_NE(st.data[38], 0);  // not in boot mode
    EXPECT_EQ(st.data[1], 0);   // no original

    ASSERT_EQ(c.Exchange(ObjectPositionCmd(1, 7200)).result, 0);
    st = c.Exchange(ReadCmd(0x80, 0, 21));
    EXPECT_EQ(st.data[1], 48);
    // The position is a signed big-endian 32-bit value in bytes 2 to 5. 7200 is 0x1C20, so the
    // lowest byte is 0x20.
    EXPECT_EQ(st.data[5], 7200 & 0xFF);
    // The position in the command is 24-bit two's complement: 0x1000000 - 600 = 0xFFFDA8. It has
    // to be sign-extended to 32 bits, or byte 2 would be 0. It is also absolute: moving by -600
    // from 7200 would leave a positive 6600.
    ASSERT_EQ(c.Exchange(ObjectPositionCmd(2, 0xFFFDA8)).result, 0);  // -600
    st = c.Exchange(ReadCmd(0x80, 0, 21));
    EXPECT_EQ(st.data[2], 0xFF);
    ASSERT_EQ(c.Exchange(ObjectPositionCmd(0, 0xFFFFFE)).result, 0);
    st = c.Exchange(ReadCmd(0x80, 0, 21));
    EXPECT_EQ(st.data[1], 0);
}

TEST(EmulatorProtocol, DiagnosticsEnterAndLeaveTestModeAndReportTheLampTest) {
    Emu emu;
    TestClient c(emu.port());
    auto d = Diagnostic(0x0001, {});
    ASSERT_EQ(c.Exchange(SendDiagnosticCmd(static_cast<std::uint32_t>(d.size())), d).result, 0);
    // The first status byte is 6 in test mode and 4 when ready. The at() call throws on an empty
    // answer, which fails the test instead of reading past the end.
    EXPECT_EQ(c.Exchange(ReadCmd(0x80, 0, 1)).data.at(0), 6);
    d = Diagnostic(0x0013, {1, 0, 0});
    ASSERT_EQ(c.Exchange(SendDiagnosticCmd(static_cast<std::uint32_t>(d.size())), d).result, 0);
    const Result lamp = c.Exchange(ReceiveDiagnosticCmd(7));
    ASSERT_EQ(lamp.data.size(), 7u);
    EXPECT_EQ(lamp.data[6], 1);
    d = Diagnostic(0x0000, {1});
    ASSERT_EQ(c.Exchange(SendDiagnosticCmd(static_cast<std::uint32_t>(d.size())), d).result, 0);
    EXPECT_EQ(c.Exchange(ReadCmd(0x80, 0, 1)).data.at(0), 4);
    // The error list is empty: a 4-byte head with length 0.
    const Result head = c.Exchange(ReceiveDiagnosticCmd(4));
    EXPECT_EQ(head.data, std::vector<std::uint8_t>(4, 0));
}

// The lamp test's 11-byte report after the station's lamp fields, and the
// motor test's blocks, reports and self-stopping motor; the exit command
// leaves either test.
TEST(EmulatorProtocol, LampAndMotorTestsReportAfterTheStationAndExitLeavesThem) {
    plat::ScopedManualClock clock;
    EmulatorSettings s;
    s.scanners[0].lamp.type = 1;
    s.scanners[0].lamp.lcae = {'C', 12};
    s.scanners[0].lamp.profileValid = false;
    s.scanners[0].lamp.readingOn = 180;
    s.scanners[0].lamp.readingOff = 9;
    s.scanners[0].motor.minHz = 100;
    s.scanners[0].motor.maxHz = 2000;
    s.scanners[0].motor.stopsAfterMs = 5000;
    Emu emu(s);
    TestClient c(emu.port());
    const auto send = [&](const std::vector<std::uint8_t>& d) {
        return c.Exchange(SendDiagnosticCmd(static_cast<std::uint32_t>(d.size())), d).result;
    };
    ASSERT_EQ(send(Diagnostic(0x0013, {1, 0, 0})), 0);
    // After the head come 7 bytes, among them the reading with the lamp on (180), the lamp state,
    // and the pair 'C', 12 from the settings. Switching the lamp off below changes the reading to
    // 9 and the state to 0.
    EXPECT_EQ(c.Exchange(ReceiveDiagnosticCmd(11)).data,
              (std::vector<std::uint8_t>{0x00, 0x13, 0x00, 0x07, 1, 180, 1, 1, 'C', 12, 0}));
    EXPECT_TRUE(emu.e.GetStationState(0).lampTestLampOn);
    ASSERT_EQ(send(Diagnostic(0x0013, {0, 0, 0})), 0);
    const Result off = c.Exchange(ReceiveDiagnosticCmd(7));
    ASSERT_EQ(off.data.size(), 7u);
    EXPECT_EQ(off.data[5], 9);
    EXPECT_EQ(off.data[6], 0);
    ASSERT_EQ(send(Diagnostic(0x0000, {0})), 0);
    EXPECT_FALSE(emu.e.GetStationState(0).lampTest);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> parameters;
        int result;
    };
    const Case cases[] = {
        {"4 bytes", {1, 0, 0xFF, 0xFF}, 0},
        {"7 bytes", {0, 0, 0x05, 0xDC, 1, 0, 1}, 0},
        {"10 bytes", {0, 0, 0x04, 0xB0, 0, 1, 0, 2, 16, 1}, 0},
        {"5 bytes", {0, 0, 0x04, 0xB0, 0}, 0x2600},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int result = send(Diagnostic(0x0014, k.parameters));
        // The helper returns only the result and not the sense code, so the table's value serves
        // just to tell refused from accepted.
        EXPECT_EQ(result != 0, k.result != 0);
    }
    // The state is that of the 10-byte block, the last one accepted: 0x04B0 is 1200 Hz. The 5-byte
    // block after it was refused and must neither change these values nor raise the count of 3.
    const qlnemu::MotorTestState m = emu.e.GetStationState(0).motorTest;
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.parameterCount, 10);
    EXPECT_EQ(m.direction, 0);
    EXPECT_EQ(m.frequency, 1200);
    EXPECT_TRUE(m.gear);
    EXPECT_EQ(m.current, 2);
    EXPECT_EQ(m.microSteps, 16);
    EXPECT_TRUE(m.fastDecay);
    EXPECT_EQ(m.commands, 3u);
    // The frequency limits from the settings come back as big-endian 16-bit values: 0x0064 is 100
    // and 0x07D0 is 2000.
    EXPECT_EQ(c.Exchange(ReceiveDiagnosticCmd(11)).data,
              (std::vector<std::uint8_t>{0x00, 0x14, 0x00, 0x07, 0, 0, 0x00, 0x64, 0x07, 0xD0, 0}));
    EXPECT_EQ(c.Exchange(ReceiveDiagnosticCmd(5)).data.at(4), 0);
    // The manual clock has stood still since the motor commands, so this is exactly the set
    // running time; reaching it already counts as stopped, and the state byte goes from 0 to 2.
    clock.clock().Advance(5000);  // the motor stops by itself
    EXPECT_EQ(c.Exchange(ReceiveDiagnosticCmd(5)).data.at(4), 2);
    ASSERT_EQ(send(Diagnostic(0x0000, {0})), 0);
    EXPECT_FALSE(emu.e.GetStationState(0).motorTest.active);
}

// Requests a client may send wrongly; each is answered with CHECK CONDITION
// and the connection goes on.
TEST(EmulatorProtocol, MalformedRequestsGetCheckConditionAndTheSessionGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> cdb;
        std::uint32_t direction;
        std::uint32_t length;
        std::vector<std::uint8_t> data;
        int asc;
    };
    auto badWindow = Window(100, 100, 0, 0, 1200, 1200, 3, 8);
    auto hugeDpi = Window(60000, 100, 0, 0, 1200, 1200, 2, 8);
    // A width of 36 * 1200 is accepted when it starts at 0. Starting at 1200 it ends at 44400,
    // beyond the 43200 of the full width.
    auto tooWide = Window(100, 100, 1200, 0, 36 * 1200, 1200, 2, 8);
    // 24 bits per pixel go with the colour composition 5, not with grey, which takes 8 or 16.
    auto greyBits = Window(100, 100, 0, 0, 1200, 1200, 2, 24);
    auto shortDiag = Diagnostic(0x0013, {1, 0, 0});
    shortDiag[3] = 40;  // announces more parameters than the list holds
    // Puts the list length into bytes 7 and 8, high byte first; byte 6, the top of the 24-bit
    // length, stays 0.
    const auto sw = [](std::size_t n) {
        return std::vector<std::uint8_t>{SCSIOP_SET_WINDOW, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(n >> 8),
                                         static_cast<std::uint8_t>(n)};
    };
    const std::vector<Case> cases = {
        {"unknown opcode", {0x03}, SRB_FLAGS_NO_DATA, 0, {}, 0x2000},
        {"tiled threshold is not carried", {SCSIOP_SET_TILED_THRESHOLD}, SRB_FLAGS_NO_DATA, 0, {}, 0x2000},
        {"inquiry byte 1", {SCSIOP_INQUIRY, 2, 0, 0, 36}, SRB_FLAGS_DATA_IN, 36, {}, 0x2400},
        {"page code without evpd", {SCSIOP_INQUIRY, 0, 0xC1, 0, 36}, SRB_FLAGS_DATA_IN, 36, {}, 0x2400},
        {"window too short", sw(10), SRB_FLAGS_DATA_OUT, 10, {}, 0x2400},
        {"composition", sw(badWindow.size()), SRB_FLAGS_DATA_OUT, 94, badWindow, 0x2600},
        {"resolution", sw(hugeDpi.size()), SRB_FLAGS_DATA_OUT, 94, hugeDpi, 0x2600},
        {"width", sw(tooWide.size()), SRB_FLAGS_DATA_OUT, 94, tooWide, 0x2600},
        {"grey bits", sw(greyBits.size()), SRB_FLAGS_DATA_OUT, 94, greyBits, 0x2600},
        {"scan without window", {SCSIOP_SCAN, 0, 0, 0, 1}, SRB_FLAGS_DATA_OUT, 1, {0}, 0x2C00},
        {"image read without scan", {SCSIOP_READ, 0, 0, 0, 0, 0, 0, 0x10, 0}, SRB_FLAGS_DATA_IN, 4096, {}, 0x2C00},
        {"position function", {SCSIOP_OBJECT_POSITION, 9}, SRB_FLAGS_NO_DATA, 0, {}, 0x2400},
        {"diagnostic list short", {SCSIOP_SEND_DIAGNOSTIC, 0, 0, 0, 2}, SRB_FLAGS_DATA_OUT, 2, {0, 1}, 0x2400},
        {"diagnostic parameters", {SCSIOP_SEND_DIAGNOSTIC, 0, 0, 0, 7}, SRB_FLAGS_DATA_OUT, 7, shortDiag, 0x2600},
    };
    // The whole table shares one emulator and one connection, so the order matters: the scan
    // without a window comes after several refused windows, and a refused window must not be kept
    // for it.
    Emu emu;
    TestClient c(emu.port());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Result r = c.ExchangeRaw(k.cdb, k.direction, k.length, k.data);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.lastAsc, k.asc);
        // An ASSERT, since once the replies are out of step the remaining cases would prove
        // nothing.
        ASSERT_EQ(c.Exchange(Tur()).result, 0);
    }
}

// Random command areas with every opcode the scanner knows besides data out
// (whose data the test could not know to send): the emulator answers each and
// stays up.
TEST(EmulatorProtocol, RandomCommandAreasNeverBreakTheEmulator) {
    Emu emu;
    TestClient c(emu.port());
    // The fixed seed gives the same commands on each run, so the command number in a failure
    // message is enough to find it again.
    std::mt19937 rng(12345);
    const std::uint8_t ops[] = {0x00, 0x12, 0x16, 0x17, 0x1C, 0x28, 0x31, 0x34, 0x3C, 0x03, 0x3F, 0x55, 0xFF};
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> cdb(10);
        for (auto& b : cdb) b = static_cast<std::uint8_t>(rng());
        cdb[0] = ops[rng() % std::size(ops)];
        // This is the top byte of the 24-bit length in the read commands; with 0 there, no data
        // phase is longer than 65535 bytes.
        cdb[6] = 0;  // keep data phases small
        std::uint32_t dir = SRB_FLAGS_NO_DATA, len = 0;
        // The client has to expect the same length as the command area announces, and its place
        // depends on the opcode: byte 4 for 0x12, bytes 3 and 4 for 0x1C, bytes 7 and 8 for the
        // other reads.
        switch (cdb[0]) {
        case 0x12: dir = SRB_FLAGS_DATA_IN; len = cdb[4]; break;
        case 0x1C: dir = SRB_FLAGS_DATA_IN; len = (cdb[3] << 8) | cdb[4]; break;
        case 0x28: case 0x3C: dir = SRB_FLAGS_DATA_IN; len = (cdb[7] << 8) | cdb[8]; break;
        case 0x34: dir = SRB_FLAGS_DATA_IN; len = (cdb[7] << 8) | cdb[8]; break;
        default: break;
        }
        const Result r = c.ExchangeRaw(cdb, dir, len);
        // A refusal is a proper answer to a random command, so results above 0 pass; a negative
        // one fails the test.
        ASSERT_GE(r.result, 0) << "command " << i;
        if (cdb[0] == 0x16) c.Exchange(Release());
    }
    EXPECT_EQ(c.Exchange(Tur()).result, 0);
}

// A scanner that carries reservation keys sends no second reply for a command
// with byte 2 = 0x8B and byte 5 = 0; its client reads none.
TEST(EmulatorProtocol, KeyCarryingScannerSkipsTheSecondReplyOfType8B) {
    EmulatorSettings s;
    s.scanners[0].gigabitProperties = 0x04;
    Emu emu(s);
    TestClient c(emu.port(), Key{1, 2, 3, 4, 5, 6});
    const std::vector<std::uint8_t> speed = {0, 0, 0, 42};
    const ScsiCommand send = SendCmd(0x8B, 0, 4);
    // Sends and reads the parts one by one instead of through Exchange, so that the test itself
    // decides how many replies are read.
    ASSERT_TRUE(c.SendArea(std::span<const std::uint8_t>(send.cdb, 10)));
    Reply r{};
    ASSERT_TRUE(c.ReadReply(r));
    EXPECT_EQ(r[9], 0);
    ASSERT_TRUE(c.SendBytes(speed));
    // Follows the data directly, without reading a reply in between. If the emulator did send a
    // second one, the next ReadReply would take it for the answer to this command, and the four
    // data bytes read after it would be wrong.
    const ScsiCommand read = ReadCmd(0x8B, 0, 4);
    ASSERT_TRUE(c.SendArea(std::span<const std::uint8_t>(read.cdb, 10)));
    ASSERT_TRUE(c.ReadReply(r));
    EXPECT_EQ(r[9], 0);
    std::vector<std::uint8_t> got(4);
    ASSERT_TRUE(c.RecvBytes(got));
    EXPECT_EQ(got, speed);
    // The next reply belongs to the next command.
    const Result tur = c.Exchange(Tur());
    EXPECT_EQ(tur.result, 0);
    EXPECT_EQ(tur.first[11], 0);
    // Other data types keep their second reply.
    EXPECT_TRUE(c.Exchange(ReadCmd(0x80, 0, 1)).secondRead);
}
