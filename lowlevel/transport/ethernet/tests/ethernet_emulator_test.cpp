// CEthernetScanner against the network scanner emulator on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <cstring>
#include <memory>
#include <numeric>
#include <netdb.h>

#include "cmdtrace/cmd_trace.h"
#include "core/trace_stream.h"
#include "emulator/scanner_emulator.h"
#include "ethernet/ethernet_scanner.h"
#include "ethernet/network_helpers.h"
#include "ethernet/socket_errors.h"
#include "ethernet_test_support.h"
#include "qln_test_root.h"
#include "scanner/basic_sti_scanner.h"

namespace qln::lowlevel {
namespace {

using namespace qln::lowlevel::testing;

constexpr EthernetKey kStoredKey{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

class EthernetEmulator : public ::testing::Test {
protected:
    void SetUp() override { StartEmulator({}); }

    void StartEmulator(qlnemu::ScannerSettings scanner, int count = 1) {
        qlnemu::EmulatorSettings s;
        s.discovery = false;
        s.scanners.assign(static_cast<size_t>(count), scanner);
        m_emu = std::make_unique<qlnemu::CScannerEmulator>(s);
        ASSERT_EQ(m_emu->Start(), 0);
        PointAt(m_rec, "127.0.0.1", m_emu->CommandPort(0));
    }

    std::unique_ptr<CEthernetScanner> MakeTransport(uint8_t gigabit = 0) {
        EthernetScannerConfig c;
        c.gigabitProperties = [gigabit](int) { return gigabit; };
        c.storedKey = [] { return kStoredKey; };
        return std::make_unique<CEthernetScanner>(c);
    }

    // What the scanner object does around a successful open.
    int Open(CEthernetScanner& eth, ScannerRecord& rec, int index = 1) {
        const int rc = eth.OpenEthernetScanner(TransportCall{index, rec});
        if (rc == 0) {
            rec.openFlag = true;
            rec.deviceLost = false;
        }
        return rc;
    }
    void Close(CEthernetScanner& eth, ScannerRecord& rec, int index = 1) {
        eth.CloseDevice(TransportCall{index, rec});
        rec.openFlag = false;
    }

    std::vector<qlnemu::CommandLogEntry> Commands() const {
        std::vector<qlnemu::CommandLogEntry> out;
        for (const auto& e : m_emu->CommandLog())
            if (e.kind == qlnemu::LogKind::Command)
                out.push_back(e);
        return out;
    }

    std::unique_ptr<qlnemu::CScannerEmulator> m_emu;
    ScannerRecord m_rec;
};

TEST_F(EthernetEmulator, TestUnitReadyInquiryAndVendorPages) {
    auto eth = MakeTransport();
    ASSERT_EQ(Open(*eth, m_rec), 0);
    const TransportCall call{1, m_rec};
    EXPECT_EQ(eth->TestUnitReady(call), 0);
    EXPECT_EQ(m_rec.lastAsc.load(), 0);

    std::vector<uint8_t> standard(36);
    ASSERT_EQ(eth->Inquiry(call, standard), 0);
    EXPECT_EQ(standard[0], 6);  // scanner device
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&standard[8]), 3), "QLN");

    for (uint8_t page : {0x00, 0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7}) {
        std::vector<uint8_t> data(255, 0xEE);
        EXPECT_EQ(eth->InquiryPage(call, data, page), 0) << "page " << int(page);
    }
    std::vector<uint8_t> c1(255);
    ASSERT_EQ(eth->InquiryPage(call, c1, 0xC1), 0);
    EXPECT_EQ(c1[128], 255);  // family code

    // A page the scanner does not have: refused before the data phase.
    std::vector<uint8_t> none(255);
    EXPECT_EQ(eth->InquiryPage(call, none, 0x55), 2);
    EXPECT_EQ(m_rec.lastAsc.load(), 0x2400);
    // The connection is still good afterwards.
    EXPECT_EQ(eth->TestUnitReady(call), 0);
    EXPECT_FALSE(m_rec.connectionBroken.load());
}

TEST_F(EthernetEmulator, InquiryLengthIsSentAsItsLowEightBits) {
    auto eth = MakeTransport();
    ASSERT_EQ(Open(*eth, m_rec), 0);
    std::vector<uint8_t> data(300);
    EXPECT_EQ(eth->Inquiry(TransportCall{1, m_rec}, data), 0);
    const auto log = Commands();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().cdb[4], 44);
    EXPECT_EQ(log.back().dataIn, 36u);  // standard data is 36 bytes; residue handled
}

TEST_F(EthernetEmulator, ReserveAndReleaseCarryTheStoredKey) {
    auto eth = MakeTransport(0x01);
    ASSERT_EQ(Open(*eth, m_rec), 0);
    const TransportCall call{1, m_rec};
    eth->LoadReservationKey(call);
    EXPECT_EQ(eth->ScannerKey(1), kStoredKey);
    ASSERT_EQ(eth->ReserveUnit(call), 0);
    EXPECT_EQ(Commands().back().key, kStoredKey);

    // Another client without a key (index 12 never carries one) meets the reservation.
    auto other = MakeTransport(0x01);
    ScannerRecord rec2;
    PointAt(rec2, "127.0.0.1", m_emu->CommandPort(0));
    ASSERT_EQ(Open(*other, rec2, 12), 0);
    const TransportCall call2{12, rec2};
    other->LoadReservationKey(call2);
    EXPECT_EQ(other->TestUnitReady(call2), 0);  // questions pass a reservation
    EXPECT_EQ(other->ReserveUnit(call2), 34);
    EXPECT_EQ(Commands().back().key, EthernetKey{});
    EXPECT_EQ(other->ReleaseUnit(call2), 34);

    // The holder's key survives its connection: a new connection with the key releases.
    Close(*eth, m_rec);
    ASSERT_EQ(Open(*eth, m_rec), 0);
    eth->LoadReservationKey(call);
    EXPECT_EQ(eth->ReleaseUnit(call), 0);
    EXPECT_EQ(eth->ScannerKey(1), EthernetKey{});  // cleared after every release
    EXPECT_EQ(other->ReserveUnit(call2), 0);
    EXPECT_EQ(other->ReleaseUnit(call2), 0);
}

TEST_F(EthernetEmulator, FailedReserveClearsTheKey) {
    auto holder = MakeTransport(0);
    ScannerRecord hrec;
    PointAt(hrec, "127.0.0.1", m_emu->CommandPort(0));
    ASSERT_EQ(Open(*holder, hrec, 2), 0);
    ASSERT_EQ(holder->ReserveUnit(TransportCall{2, hrec}), 0);

    auto eth = MakeTransport(0x01);
    ASSERT_EQ(Open(*eth, m_rec), 0);
    eth->LoadReservationKey(TransportCall{1, m_rec});
    EXPECT_EQ(eth->ReserveUnit(TransportCall{1, m_rec}), 34);
    EXPECT_EQ(eth->ScannerKey(1), EthernetKey{});
}

TEST_F(EthernetEmulator, WithoutGigabitPropertiesNoKeyIsSent) {
    auto eth = MakeTransport(0);
    ASSERT_EQ(Open(*eth, m_rec), 0);
    eth->LoadReservationKey(TransportCall{1, m_rec});
    ASSERT_EQ(eth->TestUnitReady(TransportCall{1, m_rec}), 0);
    EXPECT_EQ(Commands().back().key, EthernetKey{});
}

TEST_F(EthernetEmulator, OneTouchKeyGoesReversedOnlyForTheScanningApplication) {
    auto eth = MakeTransport(0x01);
    ASSERT_EQ(Open(*eth, m_rec), 0);
    const TransportCall call{1, m_rec};
    eth->LoadReservationKey(call);
    const uint8_t given[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    eth->SetReservationKey(given);
    std::vector<uint8_t> status(100);
    int received = 0;

    ASSERT_EQ(eth->Read(call, status, 0x80, 0, received), 0);
    EXPECT_EQ(received, 100);
    EXPECT_EQ(Commands().back().key, kStoredKey);  // another client: the scanner's own key

    eth->SetOpenedByScanningApplication(true);
    ASSERT_EQ(eth->Read(call, status, 0x80, 0, received), 0);
    EXPECT_EQ(Commands().back().key, (EthernetKey{0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1}));
    // Byte 5 not 0: the scanner's own key again.
    ASSERT_EQ(eth->Read(call, status, 0x80, 0x0001, received), 2);
    EXPECT_EQ(Commands().back().key, kStoredKey);

    eth->SetReservationKey(nullptr);
    ASSERT_EQ(eth->Read(call, status, 0x80, 0, received), 0);
    EXPECT_EQ(Commands().back().key, EthernetKey{});
}

TEST_F(EthernetEmulator, ScanReadsToEndOfMedium) {
    auto eth = MakeTransport();
    ASSERT_EQ(Open(*eth, m_rec), 0);
    const TransportCall call{1, m_rec};
    eth->SetExpectedBytesPerLine(300);
    // 100 dpi over one inch square, 8-bit grey: 100 lines of 100 bytes.
    const std::vector<uint8_t> window = WindowList(100, 1200, 1200, 2, 8);
    ASSERT_EQ(eth->SetWindow(call, window), 0);
    EXPECT_EQ(eth->ExpectedBytesPerLine(), -1);
    const std::vector<uint8_t> list = {0};
    ASSERT_EQ(eth->Scan(call, list), 0);

    std::vector<uint8_t> status(12);
    EXPECT_EQ(eth->GetBufferStatus(call, status), 0);

    size_t total = 0;
    int rc = 0, received = 0, reads = 0;
    bool sawShort = false;
    std::vector<uint8_t> chunk(4096);
    while (reads++ < 100) {
        rc = eth->Read(call, chunk, 0, 0, received);
        if (rc != 0)
            break;
        sawShort = sawShort || received < static_cast<int>(chunk.size());
        total += static_cast<size_t>(received);
    }
    EXPECT_EQ(total, 10000u);
    EXPECT_TRUE(sawShort);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(m_rec.lastAsc.load(), 0x3B09);
    EXPECT_EQ(received, 0);  // end of medium brings no data
    EXPECT_FALSE(m_rec.connectionBroken.load());
    // End of medium repeats until the next scan.
    EXPECT_EQ(eth->Read(call, chunk, 0, 0, received), 2);
    EXPECT_EQ(received, 0);
}

TEST_F(EthernetEmulator, SendWriteBufferAndLongTransfersRoundTrip) {
    auto eth = MakeTransport();
    ASSERT_EQ(Open(*eth, m_rec), 0);
    const TransportCall call{1, m_rec};
    // Longer than 16 bits: the whole length travels in the command block.
    std::vector<uint8_t> data(70000);
    std::iota(data.begin(), data.end(), uint8_t{7});
    ASSERT_EQ(eth->Send(call, data, 0x44, 2), 0);
    std::vector<uint8_t> back(data.size());
    int received = 0;
    ASSERT_EQ(eth->Read(call, back, 0x44, 2, received), 0);
    EXPECT_EQ(received, static_cast<int>(data.size()));
    EXPECT_EQ(back, data);

    std::vector<uint8_t> block(1000, 0x5A);
    ASSERT_EQ(eth->WriteBuffer(call, block, 2, 0x20, 5), 0);
    const auto stored = m_emu->BufferContents(0, 0x20);
    ASSERT_GE(stored.size(), 1005u);
    EXPECT_EQ(stored[4], 0);
    EXPECT_EQ(stored[5], 0x5A);
    std::vector<uint8_t> read(10);
    ASSERT_EQ(eth->ReadBuffer(call, read, 2, 0x20, 1000), 0);
    EXPECT_EQ(read[4], 0x5A);
    EXPECT_EQ(read[5], 0);
}

TEST_F(EthernetEmulator, DiagnosticsAndObjectPosition) {
    auto eth = MakeTransport();
    ASSERT_EQ(Open(*eth, m_rec), 0);
    const TransportCall call{1, m_rec};
    // The lamp test with the lamp on; its report's byte 6 is the lamp.
    const std::vector<uint8_t> lampTest = {0x00, 0x13, 0x00, 0x01, 0x01};
    ASSERT_EQ(eth->SendDiagnostic(call, lampTest), 0);
    std::vector<uint8_t> result(7);
    ASSERT_EQ(eth->ReceiveDiagnostic(call, result), 0);
    EXPECT_EQ(result[6], 1);

    EXPECT_EQ(eth->ObjectPosition(call, 1, 0), 0);
    // Absolute positions are signed 24-bit counts.
    EXPECT_EQ(eth->ObjectPosition(call, 2, static_cast<uint32_t>(-5)), 0);
    const auto log = Commands();
    EXPECT_EQ(log.back().cdb[2], 0xFF);
    EXPECT_EQ(log.back().cdb[4], 0xFB);
    // A count that fits 24 bits in neither reading is refused and not sent.
    const size_t before = Commands().size();
    EXPECT_EQ(eth->ObjectPosition(call, 2, 0x01000000u), -100);
    EXPECT_EQ(Commands().size(), before);

    EXPECT_EQ(eth->SetTiledThr(call, lampTest), 0);
    EXPECT_EQ(Commands().size(), before);
}

TEST_F(EthernetEmulator, CheckConditionBeforeTheDataPhase) {
    auto eth = MakeTransport();
    ASSERT_EQ(Open(*eth, m_rec), 0);
    const TransportCall call{1, m_rec};
    qlnemu::Faults f;
    f.senseOpcode = SCSIOP_SET_WINDOW;
    f.senseAsc = 0x44;
    f.senseAscq = 0x00;
    f.senseCount = 1;
    m_emu->SetFaults(0, f);
    const std::vector<uint8_t> window = WindowList(100, 1200, 1200, 2, 8);
    EXPECT_EQ(eth->SetWindow(call, window), 2);
    EXPECT_EQ(m_rec.lastAsc.load(), 0x4400);
    EXPECT_EQ(Commands().back().dataOut, 0u);  // no data went out
    EXPECT_EQ(eth->SetWindow(call, window), 0);
}

struct DropCase {
    const char* name;
    uint64_t dropAfter;
    uint8_t opcode;
};

TEST_F(EthernetEmulator, DroppedConnectionGivesTwoWithResetAndTheNextOpenWorks) {
    const DropCase cases[] = {
        {"inside the status reply", 10, SCSIOP_TEST_UNIT_READY},
        {"inside the data phase", 28 + 100, SCSIOP_INQUIRY},
        {"after the go-ahead of a SEND", 28, SCSIOP_SEND},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto eth = MakeTransport();
        ScannerRecord rec;
        PointAt(rec, "127.0.0.1", m_emu->CommandPort(0));
        ASSERT_EQ(Open(*eth, rec), 0);
        const TransportCall call{1, rec};
        qlnemu::Faults f;
        f.dropAfterBytes = c.dropAfter;
        m_emu->SetFaults(0, f);

        int rc = -1;
        if (c.opcode == SCSIOP_TEST_UNIT_READY) {
            rc = eth->TestUnitReady(call);
        } else if (c.opcode == SCSIOP_INQUIRY) {
            std::vector<uint8_t> page(255);
            rc = eth->InquiryPage(call, page, 0xC1);
        } else {
            std::vector<uint8_t> data(1024 * 1024, 1);
            rc = eth->Send(call, data, 0x44, 1);
        }
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(rec.lastAsc.load(), net::WSAECONNRESET);
        EXPECT_TRUE(rec.connectionBroken.load());
        EXPECT_TRUE(rec.deviceLost.load());

        // Broken stays broken: nothing moves until the scanner is opened again.
        rec.lastAsc = 0;
        uint8_t byte = 0;
        EXPECT_EQ(eth->SendDataToServer(rec, &byte, 1), 1);
        EXPECT_EQ(eth->TestUnitReady(call), 2);

        m_emu->SetFaults(0, qlnemu::Faults{});
        Close(*eth, rec);
        ASSERT_EQ(Open(*eth, rec), 0);
        EXPECT_FALSE(rec.connectionBroken.load());
        EXPECT_EQ(eth->TestUnitReady(call), 0);
    }
}

TEST_F(EthernetEmulator, RefusedConnectionGivesMinus115AndConnectsLater) {
    auto eth = MakeTransport();
    qlnemu::Faults f;
    f.refuseConnections = true;
    m_emu->SetFaults(0, f);
    EXPECT_EQ(Open(*eth, m_rec), -115);
    EXPECT_EQ(m_rec.lastAsc.load(), net::WSAECONNREFUSED);
    EXPECT_TRUE(m_rec.connectionBroken.load());
    EXPECT_EQ(m_rec.socket.load(), kNoSocket);

    m_emu->SetFaults(0, qlnemu::Faults{});
    EXPECT_EQ(Open(*eth, m_rec), 0);
    EXPECT_FALSE(m_rec.connectionBroken.load());
    EXPECT_EQ(eth->TestUnitReady(TransportCall{1, m_rec}), 0);
}

TEST_F(EthernetEmulator, HostNameIsResolvedOnceAndReplacedByTheAddress) {
    int lookups = 0;
    EthernetScannerConfig c;
    c.resolver = [&](const std::string& host, std::string& dotted, std::string& official) {
        ++lookups;
        if (host != "scanner-one")
            return EAI_NONAME;
        dotted = "127.0.0.1";
        official = "scanner-one.example";
        return 0;
    };
    CEthernetScanner eth(c);
    PointAt(m_rec, "scanner-one", m_emu->CommandPort(0));
    ASSERT_EQ(Open(eth, m_rec), 0);
    EXPECT_STREQ(m_rec.address, "127.0.0.1");
    EXPECT_STREQ(m_rec.name, "scanner-one.example");
    Close(eth, m_rec);
    ASSERT_EQ(Open(eth, m_rec), 0);
    EXPECT_EQ(lookups, 1);

    ScannerRecord unknown;
    PointAt(unknown, "no-such-scanner", m_emu->CommandPort(0));
    EXPECT_EQ(Open(eth, unknown), -115);
    EXPECT_EQ(unknown.lastAsc.load(), net::WSAHOST_NOT_FOUND);
    EXPECT_TRUE(unknown.connectionBroken.load());

    // A dotted address is never looked up.
    ScannerRecord dotted;
    PointAt(dotted, "127.0.0.1", m_emu->CommandPort(0));
    ASSERT_EQ(Open(eth, dotted), 0);
    EXPECT_EQ(lookups, 2);
}

TEST_F(EthernetEmulator, InterfaceAddressAndMaskOfTheCommandChannel) {
    auto eth = MakeTransport();
    ASSERT_EQ(Open(*eth, m_rec), 0);
    uint32_t address = 0, mask = 0;
    ASSERT_TRUE(eth->GetInterfaceAddressAndMask(TransportCall{1, m_rec}, address, mask));
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(mask, htonl(0xFF000000u));
    ScannerRecord closed;
    EXPECT_FALSE(eth->GetInterfaceAddressAndMask(TransportCall{2, closed}, address, mask));
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(mask, 0u);
}

// A traced scan: the command trace sees every request, reply, window and line.
TEST_F(EthernetEmulator, TracedScanWritesTheCommandTrace) {
    plat::testing::TempRoot root;
    const std::string ini = root.sub("QlnLowLevel.INI");
    std::ofstream(ini) << "[LOG]\nGLOBAL_ENABLE=ON\nSRB_BEFORE=ON\nSRB_AFTER=ON\nSRB_IO=ON\nSRB_IMAGE_IO=ON\n"
                          "[CHECK_LINE_LENGTH]\nENABLE=ON\n";
    const std::string path = root.sub("trace.log");
    OpenTraceStream(path, false);
    g_iTraceLevel = 6;
    cmdtrace::SetDumpFolder(root.path());
    cmdtrace::InitSrbTrace(ini);
    {
        auto eth = MakeTransport();
        ASSERT_EQ(Open(*eth, m_rec), 0);
        const TransportCall call{1, m_rec};
        ASSERT_EQ(eth->SetWindow(call, WindowList(100, 1200, 1200, 2, 8)), 0);
        eth->SetExpectedBytesPerLine(100);
        ASSERT_EQ(eth->Scan(call, std::vector<uint8_t>{0}), 0);
        std::vector<uint8_t> chunk(3000);
        int received = 0, rc = 0;
        for (int i = 0; i < 10 && rc == 0; ++i)
            rc = eth->Read(call, chunk, 0, 0, received);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(eth->Send(call, std::vector<uint8_t>(8, 1), 0x44, 1), 0);
    }
    cmdtrace::ShutdownSrbTrace();
    cmdtrace::SetDumpFolder({});
    g_iTraceLevel = 0;
    CloseTraceStream();
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_NE(text.str().find("Entering CEthernetScanner::scanRead()"), std::string::npos);
    EXPECT_GT(text.str().size(), 2000u);
}

// The transport behind the scanner object, through the seam.
TEST_F(EthernetEmulator, ThroughTheScannerObject) {
    plat::testing::TempRoot root;
    BasicSTIScannerConfig cfg;
    auto eth = std::make_unique<CEthernetScanner>();
    CEthernetScanner* raw = eth.get();
    cfg.ethernet = std::move(eth);
    cfg.commandWaitMs = 20000;
    BasicSTIScanner scanner(std::move(cfg));
    raw->SetGigabitPropertiesSource([&scanner](int i) { return scanner.GigabitProperties(i); });
    PointAt(scanner.Table()[1], "127.0.0.1", m_emu->CommandPort(0));

    ASSERT_EQ(scanner.scanOpenScanner(1), 0);
    EXPECT_TRUE(scanner.Table()[1].openFlag.load());
    EXPECT_EQ(scanner.scanTestUnitReady(1), 0);
    uint8_t inquiry[36] = {};
    EXPECT_EQ(scanner.scanInquiry(1, inquiry, sizeof inquiry), 0);
    EXPECT_EQ(inquiry[0], 6);
    uint32_t address = 0, mask = 0;
    (void)scanner.GetPcIpAndMask(1, &address, &mask);
    EXPECT_EQ(scanner.scanCloseScanner(1), 0);
    EXPECT_EQ(scanner.Table()[1].socket.load(), kNoSocket);
}

}  // namespace
}  // namespace qln::lowlevel
