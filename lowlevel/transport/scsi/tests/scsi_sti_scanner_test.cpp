/*
 * Runs ScsiSTIScanner against a scripted device and a fake sysfs, and checks the requests that
 * reach the device, the returned result and the values left in the scanner record. The fixture
 * shares one FakeSgState with the opener: a test queues steps in the script, issues a command,
 * then reads the recorded calls. A request with no step left succeeds in full, so a test scripts
 * only the outcomes it cares about. Commands need an open device first, and OpenOk drops the
 * requests of the open so that counts start at zero.
 */
#include "scsi/scsi_sti_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "fake_sg_device.h"
#include "platform/clock.h"
#include "platform/device_list.h"
#include "qln_test_root.h"
#include "scanner/device_lock.h"
#include "cmdtrace/cmd_trace.h"
#include "core/trace_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace qln::lowlevel;
using qln::lowlevel::testing::CFakeSgOpener;
using qln::lowlevel::testing::CheckCondition;
using qln::lowlevel::testing::FakeSgState;
using qln::lowlevel::testing::Sense;
using qln::lowlevel::testing::SgStep;

// Flag bits above the sense key in byte 2 of the sense data. They can be combined, as in kEom |
// kIli = 0x60, which leaves the key at 0.
constexpr uint8_t kEom = 0x40;
constexpr uint8_t kIli = 0x20;

// Reads the big-endian length at bytes 6 to 8 of a 10-byte command block: 01 23 45 gives 0x12345.
// Blocks of 6 bytes are too short for it.
uint32_t Len24(const std::vector<uint8_t>& cdb) { return (uint32_t{cdb[6]} << 16) | (uint32_t{cdb[7]} << 8) | cdb[8]; }

// A SCSI scanner (sg1, 4:0:5:0) and an IEEE 1394 scanner (sg2, 6:0:0:0) in a
// fake sysfs, the scripted device behind both, and one record.
class ScsiTest : public ::testing::Test {
protected:
    // The sysfs tree and the device sources are in place before the scanner is made, so that its
    // lookups find sg1 and sg2 and never the devices of the machine running the test.
    void SetUp() override {
        m_sys = fs::path(m_root.sub("sys"));
        AddSg("sg1", "pci0000:00/host4/target4:0:5/4:0:5:0");
        AddSg("sg2", "pci0000:00/fw1/fw1.0/host6/target6:0:0/6:0:0:0");
        m_sources = std::make_unique<plat::devices::ScopedDeviceSources>(plat::devices::DeviceSources{
            m_sys, m_root.sub("dev"),
            std::make_shared<plat::devices::CFixedUsbEnumerator>(std::vector<plat::devices::UsbDeviceInfo>{})});
        m_state = std::make_shared<FakeSgState>();
        m_scsi = std::make_unique<ScsiSTIScanner>(std::make_shared<CFakeSgOpener>(m_state));
        m_lock = std::make_unique<CDeviceLock>(nullptr);
    }
    void TearDown() override {
        // Tests that close the device themselves, or never open it, leave a null stiDevice and
        // need nothing here.
        if (m_rec.stiDevice.load()) m_scsi->CloseDevice(Call());
    }
    // Builds what the device lookup reads: a device folder whose last part is the address, and a
    // class entry whose device link leads to it. Type 6 is the SCSI peripheral type of a scanner.
    void AddSg(const std::string& sg, const std::string& path) {
        fs::path dev = m_sys / "devices" / path;
        fs::create_directories(dev);
        std::ofstream(dev / "type") << "6\n";
        std::ofstream(dev / "vendor") << "QLN\n";
        std::ofstream(dev / "model") << "SCANNER\n";
        fs::create_directories(m_sys / "class/scsi_generic" / sg);
        fs::create_directory_symlink(dev, m_sys / "class/scsi_generic" / sg / "device");
    }
    // Every command gets the same record, so what the transport stores there, such as lastAsc or
    // deviceLost, can be read from m_rec afterwards.
    TransportCall Call() { return TransportCall{1, m_rec}; }
    int Open(int type = kRecordScsiSti, const char* name = "scsi:4:0:5:0") {
        m_rec.type = type;
        std::snprintf(m_rec.name, sizeof m_rec.name, "%s", name);
        return m_scsi->OpenDevice(Call(), *m_lock);
    }
    // ASSERT_EQ returns from this helper only, so after a failed open the test body still runs on.
    void OpenOk(int type = kRecordScsiSti) {
        ASSERT_EQ(Open(type, type == kRecordIeee1394 ? "1394:6:0:0:0" : "scsi:4:0:5:0"), 0);
        m_state->calls.clear();
    }
    // Replaces the whole script, so steps an earlier command left unused cannot reach the next
    // one.
    void Script(std::initializer_list<SgStep> steps) { m_state->script.assign(steps.begin(), steps.end()); }

    // Members are destroyed in reverse order: the scanner and the device sources go before the
    // temporary folder they point into.
    plat::testing::TempRoot m_root;
    fs::path m_sys;
    std::unique_ptr<plat::devices::ScopedDeviceSources> m_sources;
    std::shared_ptr<FakeSgState> m_state;
    std::unique_ptr<ScsiSTIScanner> m_scsi;
    std::unique_ptr<CDeviceLock> m_lock;
    ScannerRecord m_rec;
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(ScsiTest, BothRecordTypesOpenTheirDevice) {
    // Both rounds use the same record, so the close at the end of the first must leave it fit for
    // an open with another type.
    for (int type : {kRecordScsiSti, kRecordIeee1394}) {
        const char* name = type == kRecordScsiSti ? "scsi:4:0:5:0" : "1394:6:0:0:0";
        ASSERT_EQ(Open(type, name), 0) << type;
        EXPECT_NE(m_rec.stiDevice.load(), nullptr);
        EXPECT_EQ(m_state->openedPath, fs::path(m_root.sub("dev")) / (type == kRecordScsiSti ? "sg1" : "sg2"));
        EXPECT_EQ(m_state->locks, m_state->unlocks);  // the open's lock is given back
        // A second open reuses the device.
        EXPECT_EQ(Open(type, name), 0);
        // A second device kept beside the first would make this 2.
        EXPECT_EQ(m_state->alive, 1);
        m_scsi->CloseDevice(Call());
        EXPECT_EQ(m_rec.stiDevice.load(), nullptr);
        EXPECT_EQ(m_state->alive, 0);
    }
}

// The cases fail at successive stages: the lookup by name, the open of the node, and the check of
// the opened device. The first two differ only in lostBefore, which turns result 2 into 8 for the
// same unknown name.
TEST_F(ScsiTest, OpenFailures) {
    struct Case {
        const char* name;
        int openError;
        int checkResult;
        bool lostBefore;
        int result;
    } cases[] = {
        {"scsi:9:9:9:9", 0, 0, false, 2},          // not in the catalogue: file not found
        {"scsi:9:9:9:9", 0, 0, true, 8},           // and marked lost before
        {"scsi:4:0:5:0", EACCES, 0, false, 5},     // no permission (udev group missing)
        {"scsi:4:0:5:0", ENODEV, 0, false, 1167},
        {"scsi:4:0:5:0", 0, -ENOTTY, false, 31},   // not an sg device
    };
    for (const auto& c : cases) {
        m_state->openError = c.openError;
        m_state->checkResult = c.checkResult;
        // Set for each case, because the result depends on it and an earlier case may have changed
        // it.
        m_rec.deviceLost = c.lostBefore;
        // A value other than 0, so that the reset after a failed check shows.
        m_rec.openCount = 3;
        EXPECT_EQ(Open(kRecordScsiSti, c.name), c.result) << c.name << " " << c.openError;
        EXPECT_EQ(m_rec.stiDevice.load(), nullptr);
        // In the last case the opener did hand out a device before Check refused it, so 0 proves
        // that it was destroyed again.
        EXPECT_EQ(m_state->alive, 0);
        if (c.checkResult) {
            EXPECT_EQ(m_rec.openCount.load(), 0);
        }
    }
}

TEST_F(ScsiTest, DeviceLockTimesOutOnTheManualClock) {
    // Installed before the open, so that the lock wait is measured on this clock and the test need
    // not sit through the real time-out.
    plat::ScopedManualClock clock;
    // Each attempt finds the lock held, so the open can end only by giving up.
    m_state->lockResult = -EWOULDBLOCK;
    const uint64_t start = clock.clock().NowMs();
    EXPECT_EQ(Open(), 1460);
    EXPECT_GE(clock.clock().NowMs() - start, ScsiSTIScanner::kDeviceLockMs);
    EXPECT_EQ(m_rec.stiDevice.load(), nullptr);
}

TEST_F(ScsiTest, ScannerInfoComesFromSysfs) {
    OpenOk();
    int v1 = -1, v2 = -1, open = 0;
    EXPECT_EQ(m_scsi->GetScannerInfo(Call(), v1, v2, open), 0);
    // The values are the first and third numbers of the address 4:0:5:0, the host and the target.
    EXPECT_EQ(v1, 4);
    EXPECT_EQ(v2, 5);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(m_state->locks, m_state->unlocks);
    // The device left sysfs: both values fail.
    fs::remove_all(m_sys / "class/scsi_generic/sg1");
    // The device itself is still open here. Only its sysfs entry is gone, which shows that the
    // values are looked up again on each call.
    EXPECT_EQ(m_scsi->GetScannerInfo(Call(), v1, v2, open), 0x4005);
    EXPECT_EQ(m_rec.lastAsc.load(), 0x4005);
}

TEST_F(ScsiTest, NotOpenAnswers) {
    m_rec.type = kRecordScsiSti;
    uint8_t buf[16] = {};
    // Starts at a value that is not 0, so the check below proves that a refused Read still writes
    // the count.
    int received = 7;
    EXPECT_EQ(m_scsi->SendDiagnostic(Call(), std::span<const uint8_t>(buf, 4)), -151);
    EXPECT_EQ(m_scsi->TestUnitReady(Call()), -151);
    EXPECT_EQ(m_scsi->Read(Call(), buf, 0, 0, received), -151);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(m_rec.lastAsc.load(), -151);
    EXPECT_EQ(m_scsi->ReadImageData(Call(), buf, 16, &received, 0, 0), static_cast<int>(0x80004001u));
    // The refusals come before any request is built for the device, ReadImageData included, though
    // its answer differs from -151.
    EXPECT_TRUE(m_state->calls.empty());
}

// ---------------------------------------------------------------------------
// Request status and results

TEST(ScsiStatus, SgIoOutcomesAsRequestStatus) {
    // Rows read as SCSI status, host status, driver status and the expected request status. Busy
    // (0x08) and task set full (0x28) both give 0x05. In the last row a check condition comes with
    // driver status 0x04, and the check condition decides: 0x04.
    struct Case {
        uint8_t status;
        uint16_t host, driver;
        uint8_t expected;
    } cases[] = {
        {0x00, 0x00, 0x00, 0x01}, {0x02, 0x00, 0x08, 0x04}, {0x08, 0x00, 0x00, 0x05}, {0x28, 0x00, 0x00, 0x05},
        {0x18, 0x00, 0x00, 0x04}, {0x00, 0x01, 0x00, 0x0A}, {0x00, 0x02, 0x00, 0x05}, {0x00, 0x03, 0x00, 0x0B},
        {0x00, 0x04, 0x00, 0x08}, {0x00, 0x07, 0x00, 0x04}, {0x00, 0x0D, 0x00, 0x05}, {0x00, 0x0F, 0x00, 0x08},
        {0x00, 0x00, 0x01, 0x05}, {0x00, 0x00, 0x06, 0x0B}, {0x00, 0x00, 0x05, 0x08}, {0x02, 0x00, 0x04, 0x04},
    };
    for (const auto& c : cases) {
        sg_io_hdr_t hdr{};
        hdr.status = c.status;
        hdr.host_status = c.host;
        hdr.driver_status = c.driver;
        EXPECT_EQ(SrbStatusFromSgIo(hdr), c.expected)
            << std::hex << int(c.status) << " " << c.host << " " << c.driver;
        // Sense bytes that were written add the flag 0x80 to whatever the status was: 0x04 becomes
        // 0x84, and even 0x01 becomes 0x81.
        hdr.sb_len_wr = 14;
        EXPECT_EQ(SrbStatusFromSgIo(hdr), c.expected | 0x80);
    }
}

// Each row is one TEST UNIT READY. A check condition normally returns 2 and leaves the sense code
// in lastAsc, as with 0x3A00, but 0x2C00 is returned as the result itself. Of the host statuses
// listed, only no connect and bad target mark the device lost; bus busy and time-out leave it
// usable.
TEST_F(ScsiTest, ResultsLastAscAndDeviceLost) {
    struct Case {
        SgStep step;
        int result;
        int lastAsc;
        bool lost;
    };
    SgStep busy;
    busy.status = 0x08;
    SgStep conflict;
    conflict.status = 0x18;
    auto host = [](uint16_t h) {
        SgStep s;
        s.host = h;
        return s;
    };
    SgStep ioFail;
    ioFail.ioResult = -EIO;
    // A check condition without sense bytes has no code to report, so lastAsc must become 0 and
    // not keep an old value.
    SgStep noSense = CheckCondition({});
    const Case cases[] = {
        {SgStep{}, 0, 0, false},
        {CheckCondition(Sense(0x02, 0, 0x3A, 0x00)), 2, 0x3A00, false},
        {CheckCondition(Sense(0x05, 0, 0x2C, 0x00)), 0x2C00, 0x2C00, false},
        {noSense, 2, 0, false},
        {busy, 8, 0, false},
        {conflict, 34, 0, false},
        {host(0x01), 1167, 1167, true},  // no connect
        {host(0x04), 1167, 1167, true},  // bad target
        {host(0x02), 8, 0, false},       // bus busy
        {host(0x03), 2, 0, false},       // time-out
        {ioFail, 1167, 1167, true},
    };
    OpenOk();
    for (const auto& c : cases) {
        // Cleared so that a loss recorded by one row is not taken for the outcome of the next.
        m_rec.deviceLost = false;
        // No row expects 77, so a request that failed to set lastAsc would be noticed.
        m_rec.lastAsc = 77;
        Script({c.step});
        EXPECT_EQ(m_scsi->TestUnitReady(Call()), c.result) << c.result;
        EXPECT_EQ(m_rec.lastAsc.load(), c.lastAsc) << c.result;
        EXPECT_EQ(m_rec.deviceLost.load(), c.lost) << c.result;
    }
    // Every request asked for 14 sense bytes, with no data and the time-out.
    for (const auto& call : m_state->calls) {
        // 14 bytes reach just far enough to hold ASC and ASCQ, at offsets 12 and 13.
        EXPECT_EQ(call.mxSbLen, 14u);
        EXPECT_EQ(call.direction, SG_DXFER_NONE);
        EXPECT_EQ(call.timeout, ScsiSTIScanner::kCommandTimeoutMs);
        EXPECT_EQ(call.cdb, std::vector<uint8_t>(6, 0));
    }
}

TEST_F(ScsiTest, CommandBlocksAndDirections) {
    OpenOk();
    // 0x12345 puts a different value in each of the three length bytes, so a swapped or dropped
    // byte shows up.
    std::vector<uint8_t> in(300), out(0x12345, 0x5A);
    EXPECT_EQ(m_scsi->Inquiry(Call(), in), 0);
    EXPECT_EQ(m_state->calls.back().cdb[4], 44);  // 300 as its low 8 bits
    EXPECT_EQ(m_state->calls.back().length, 44u);
    EXPECT_EQ(m_state->calls.back().direction, SG_DXFER_FROM_DEV);

    EXPECT_EQ(m_scsi->WriteBuffer(Call(), out, 2, 0xA1, 0x10), 0);
    // A reference into the calls vector, valid only until the next request is recorded, since
    // push_back may move the elements.
    const auto& wb = m_state->calls.back();
    EXPECT_EQ(Len24(wb.cdb), 0x12345u);
    EXPECT_EQ(wb.length, 0x12345u);
    EXPECT_EQ(wb.direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(wb.dataOut, out);

    // More than a 16-bit length field can hold. Both commands must refuse it before anything is
    // sent, so the call count stays the same.
    std::vector<uint8_t> tooLong(70000);
    const size_t before = m_state->calls.size();
    EXPECT_EQ(m_scsi->SendDiagnostic(Call(), tooLong), -100);
    EXPECT_EQ(m_scsi->SetWindow(Call(), tooLong), -100);
    EXPECT_EQ(m_state->calls.size(), before);

    // Gives SET WINDOW something to forget: a new window makes the old line length invalid, and
    // the value goes back to -1.
    m_scsi->SetExpectedBytesPerLine(9000);
    std::vector<uint8_t> window(64);
    EXPECT_EQ(m_scsi->SetWindow(Call(), window), 0);
    EXPECT_EQ(m_scsi->ExpectedBytesPerLine(), -1);
    EXPECT_EQ(m_state->calls.back().cdb[0], 0x24);
    // Low byte of the 16-bit length at bytes 7 and 8.
    EXPECT_EQ(m_state->calls.back().cdb[8], 64);

    EXPECT_EQ(m_scsi->SetTiledThr(Call(), window), 0);
    EXPECT_EQ(m_state->calls.back().cdb.size(), 12u);
    // The count 0x123456 fills bytes 2 to 4 of the block. It is an argument and not a data length,
    // so the direction stays NONE.
    EXPECT_EQ(m_scsi->ObjectPosition(Call(), 1, 0x123456), 0);
    EXPECT_EQ(m_state->calls.back().cdb[1], 1);
    EXPECT_EQ(m_state->calls.back().cdb[2], 0x12);
    EXPECT_EQ(m_state->calls.back().direction, SG_DXFER_NONE);
}

// ---------------------------------------------------------------------------
// READ pieces

TEST_F(ScsiTest, ReadPieceSizes) {
    // A SCSI record reads at most 0xFF000 = 1044480 bytes per request, an IEEE 1394 record
    // 0x100000 = 1048576. So 2000000 bytes on SCSI become 1044480 + 955520, and 4 MiB become four
    // full pieces and 16384. A queue limit of 0 means unknown and changes nothing; a smaller one,
    // such as 0x80000, takes over. A length of 0 sends no request at all.
    struct Case {
        int type;
        uint32_t length;
        uint32_t maxTransfer;
        std::vector<uint32_t> pieces;
    } cases[] = {
        {kRecordScsiSti, 2000000, 0, {1044480, 955520}},
        {kRecordIeee1394, 2000000, 0, {1048576, 951424}},
        {kRecordScsiSti, 0xFF000, 0, {0xFF000}},
        {kRecordScsiSti, 0xFF001, 0, {0xFF000, 1}},
        {kRecordIeee1394, 0x100000, 0, {0x100000}},
        {kRecordIeee1394, 0x100001, 0, {0x100000, 1}},
        {kRecordScsiSti, 4u << 20, 0, {0xFF000, 0xFF000, 0xFF000, 0xFF000, 16384}},
        {kRecordScsiSti, 65536, 0, {65536}},
        {kRecordIeee1394, 0x100000, 0x80000, {0x80000, 0x80000}},  // the queue's limit
        {kRecordScsiSti, 0, 0, {}},
    };
    for (const auto& c : cases) {
        // In place before the open, so the device has this limit from its first use.
        m_state->maxTransfer = c.maxTransfer;
        OpenOk(c.type);
        // Restarts the data at 0 for each case, which the comparison with the index i below relies
        // on.
        m_state->nextByte = 0;
        // Sixteen extra bytes outside the span handed to Read; a piece written too far would
        // overwrite the 0xEE right after the end.
        std::vector<uint8_t> buf(c.length + 16, 0xEE);
        int received = -1;
        EXPECT_EQ(m_scsi->Read(Call(), std::span<uint8_t>(buf.data(), c.length), 0, 0, received), 0);
        EXPECT_EQ(received, static_cast<int>(c.length));
        // ASSERT and not EXPECT, because the loop below indexes the calls by the expected count.
        ASSERT_EQ(m_state->calls.size(), c.pieces.size()) << c.length;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const auto& call = m_state->calls[i];
            EXPECT_EQ(call.cdb[0], 0x28);
            EXPECT_EQ(Len24(call.cdb), c.pieces[i]);
            EXPECT_EQ(call.length, c.pieces[i]);
            EXPECT_EQ(call.direction, SG_DXFER_FROM_DEV);
        }
        // Pieces land one after the other, nothing past the end.
        for (uint32_t i = 0; i < c.length; ++i) {
            if (buf[i] != static_cast<uint8_t>(i)) {
                ADD_FAILURE() << "byte " << i << " of " << c.length;
                // One report is enough; a shifted piece would otherwise fail for up to four
                // million bytes.
                break;
            }
        }
        EXPECT_EQ(buf[c.length], 0xEE);
        m_scsi->CloseDevice(Call());
    }
}

// What a read returns and counts when a piece ends early or fails. ILI alone or with EOM is a
// normal short end with result 0, EOM alone gives 2, and both keep the bytes that arrived. A lost
// device gives 1167 and a count of 0, even when the first piece had come in whole.
TEST_F(ScsiTest, ReadEndingRules) {
    // Two pieces on a SCSI record: 1 044 480 and 955 520 bytes.
    constexpr int kFirst = 1044480;
    SgStep ioFail;
    ioFail.ioResult = -EIO;
    SgStep busy;
    busy.status = 0x08;
    SgStep shortGood;
    // Good status with a derived residue of 300. The short piece must end the read, so the second
    // piece is not asked for.
    shortGood.deliver = kFirst - 300;
    SgStep hostGone;
    hostGone.host = 0x01;
    struct Case {
        const char* what;
        uint8_t dataType;
        std::vector<SgStep> script;
        int result;
        int received;
        int lastAsc;
        size_t calls;
    };
    // For ILI the received count follows the information field: 1044480 + 955520 - 1000 = 1999000.
    // A residue of 5000000 exceeds the piece and counts as nothing received, while 0xFFFFFF00 is
    // -256 as a signed number and is ignored, so the read goes on to its second piece. With type
    // 0x80 a failing second piece still leaves the first one counted.
    const Case cases[] = {
        {"ILI on the second piece", 0, {SgStep{}, CheckCondition(Sense(kIli, 1000), 955520 - 1000)}, 0, 1999000,
         32, 2},
        {"residue larger than the piece", 0, {CheckCondition(Sense(kIli, 5000000), 0)}, 0, 0, 32, 1},
        {"negative residue is no residue", 0, {CheckCondition(Sense(kIli, 0xFFFFFF00u))}, 0, 2000000, 0, 2},
        {"EOM with ILI keeps what arrived", 0,
         {SgStep{}, CheckCondition(Sense(kEom | kIli, 1000), 954520)}, 0, kFirst + 954520, 32, 2},
        {"EOM without ILI keeps what arrived", 0, {SgStep{}, CheckCondition(Sense(kEom), 500)}, 2, kFirst + 500, 0,
         2},
        {"EOM at once", 0, {CheckCondition(Sense(kEom), 0)}, 2, 0, 0, 1},
        {"good status, short data", 0, {shortGood}, 0, kFirst - 300, 0, 1},
        {"device gone", 0, {SgStep{}, hostGone}, 1167, 0, 1167, 2},
        {"call failed", 0, {ioFail}, 1167, 0, 1167, 1},
        {"busy", 0, {busy}, 8, 0, 0, 1},
        {"a failed piece ends the read", 0x80, {SgStep{}, CheckCondition(Sense(0x05, 0, 0x24, 0)), SgStep{}}, 2,
         kFirst, 0x2400, 2},
        {"a failed image piece ends the read", 0, {CheckCondition(Sense(0x03, 0, 0x3B, 0x09)), SgStep{}}, 2, 0, 0x3B09,
         1},
        {"no sense key on a data read is good", 0x80, {CheckCondition(Sense(0x00, 0, 0x00, 0x00))}, 0, 2000000, 0, 2},
    };
    OpenOk();
    for (const auto& c : cases) {
        m_rec.deviceLost = false;
        m_state->calls.clear();
        // Rows that end with a spare good step leave it unused when the read stops in time, so the
        // old script has to be replaced here.
        m_state->script.assign(c.script.begin(), c.script.end());
        std::vector<uint8_t> buf(2000000);
        int received = -1;
        EXPECT_EQ(m_scsi->Read(Call(), buf, c.dataType, 0, received), c.result) << c.what;
        EXPECT_EQ(received, c.received) << c.what;
        EXPECT_EQ(m_rec.lastAsc.load(), c.lastAsc) << c.what;
        EXPECT_EQ(m_state->calls.size(), c.calls) << c.what;
    }
}

// Trace level, trace stream and dump folder belong to the process, not to the fixture. They are
// set before the command and put back afterwards, so that later tests run without a trace.
TEST_F(ScsiTest, CommandTraceSeesTheRequests) {
    std::ofstream(m_root.sub("lib.INI")) << "[LOG]\nSRB_BEFORE=ON\n[CHECK_LINE_LENGTH]\nENABLE=ON\n";
    std::snprintf(g_szProcessTag, kProcessTagSize, "scsi (pid 1)");
    g_iTraceLevel = 2;
    OpenTraceStream(m_root.sub("trace.log"), false);
    fs::create_directories(m_root.sub("logs"));
    qln::cmdtrace::SetDumpFolder(m_root.sub("logs"));
    qln::cmdtrace::InitSrbTrace(m_root.sub("lib.INI"));
    OpenOk();
    m_scsi->SetExpectedBytesPerLine(1000);
    std::vector<uint8_t> buf(2500);
    int received = 0;
    EXPECT_EQ(m_scsi->Read(Call(), buf, 0, 0, received), 0);
    // Fetched before the trace is shut down and its folder cleared.
    const fs::path dump = qln::cmdtrace::LastDumpFile();  // 2500 is no multiple of 1000
    qln::cmdtrace::ShutdownSrbTrace();
    qln::cmdtrace::SetDumpFolder({});
    CloseTraceStream();
    g_iTraceLevel = 0;
    EXPECT_FALSE(dump.empty());
    // Opened only after CloseTraceStream, when the log has been written out.
    std::ifstream in(m_root.sub("trace.log"));
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("start SCSI Command: READ"), std::string::npos);
    EXPECT_NE(log.find("  Attempt to read bytes   2500 of image data"), std::string::npos);
    EXPECT_NE(log.find("Entering ScsiSTIScanner::scanRead()"), std::string::npos);
}

// ---------------------------------------------------------------------------
// SEND pieces

TEST_F(ScsiTest, SendPieceSizes) {
    // Send cuts at 65536 bytes for this record: 150000 = 65536 + 65536 + 18928. An empty send is
    // not dropped but goes out as one request with two zero bytes.
    struct Case {
        size_t length;
        std::vector<uint32_t> pieces;
    } cases[] = {
        {150000, {65536, 65536, 18928}},
        {65536, {65536}},
        {65537, {65536, 1}},
        {0xFF000, std::vector<uint32_t>(15, 65536)},  // 0xFF000 = 15.9375 x 65 536
        {0, {2}},
    };
    // Adds the remainder, 1044480 - 983040 = 61440, as the sixteenth piece.
    cases[3].pieces.push_back(0xFF000 - 15 * 65536);
    OpenOk();
    for (const auto& c : cases) {
        m_state->calls.clear();
        std::vector<uint8_t> data(c.length);
        std::iota(data.begin(), data.end(), uint8_t{1});
        EXPECT_EQ(m_scsi->Send(Call(), data, 0x03, 0x0102), 0);
        ASSERT_EQ(m_state->calls.size(), c.pieces.size()) << c.length;
        size_t pos = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const auto& call = m_state->calls[i];
            EXPECT_EQ(call.cdb[0], 0x2A);
            EXPECT_EQ(call.cdb[2], 0x03);
            EXPECT_EQ(call.cdb[4], 0x01);
            EXPECT_EQ(call.cdb[5], 0x02);
            // 65536 is 0x010000, so a full piece needs the top length byte; a 16-bit length would
            // come out as 0.
            EXPECT_EQ(Len24(call.cdb), c.pieces[i]);  // the whole piece length, 65 536 included
            EXPECT_EQ(call.direction, SG_DXFER_TO_DEV);
            if (c.length == 0) {
                EXPECT_EQ(call.dataOut, std::vector<uint8_t>(2, 0));
            } else {
                // Compared at the running offset, so a piece sent twice or out of place is found,
                // and the sum below shows that nothing was left out.
                EXPECT_TRUE(std::equal(call.dataOut.begin(), call.dataOut.end(), data.begin() + pos)) << i;
                pos += call.dataOut.size();
            }
        }
        if (c.length) {
            EXPECT_EQ(pos, c.length);
        }
    }
}

// Each case sends three pieces' worth of data. The call count shows where Send stopped: after the
// second piece on a check condition, after the first on busy.
TEST_F(ScsiTest, SendStopsAtTheFirstFailingPiece) {
    OpenOk();
    SgStep busy;
    busy.status = 0x08;
    struct Case {
        std::vector<SgStep> script;
        int result;
        size_t calls;
    } cases[] = {
        {{SgStep{}, CheckCondition(Sense(0x05, 0, 0x26, 0x02))}, 2, 2},
        {{busy}, 8, 1},  // a busy piece is never reported as sent
        {{SgStep{}, SgStep{}, SgStep{}}, 0, 3},
    };
    for (const auto& c : cases) {
        m_state->calls.clear();
        m_state->script.assign(c.script.begin(), c.script.end());
        std::vector<uint8_t> data(150000);
        EXPECT_EQ(m_scsi->Send(Call(), data, 0, 0), c.result);
        EXPECT_EQ(m_state->calls.size(), c.calls);
    }
    // The last case succeeded, so the sense code of the first must no longer be there.
    EXPECT_EQ(m_rec.lastAsc.load(), 0);
}

}  // namespace
