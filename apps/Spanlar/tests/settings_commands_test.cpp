// The scanner settings commands over the stand-in scanner library, byte for
// byte: the password block against a block worked out by hand, the password
// commands and the rejection count, the network pages and their lengths, the
// plain records' conversions, the energy information's cache, the one-touch
// record and the unit reservation.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedScanner.h"
#include "platform/clock.h"
#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerSettingsCommands.h"
#include "spanlar_test_support.h"

namespace settings_commands_test {

using namespace qln::spanlar;
using namespace qln::spanlar::settings;
using qlntest::Answer;
using qlntest::Bytes;

constexpr int kSeedKey = 0xF2 << 16 | 0;

// The block as the steps describe it, worked out byte by byte: text, zeros,
// exclusive or with the mask, then little-endian words summed from the seed.
Bytes HandBlock(const std::string& text, uint16_t seed) {
    Bytes b(16, 0);
    for (std::size_t i = 0; i < 16 && i < text.size(); ++i)
        b[i] = static_cast<uint8_t>(text[i]);
    for (std::size_t i = 0; i < 16; ++i)
        b[i] ^= password::kScrambleMask[i];
    unsigned sum = seed;
    Bytes out(16, 0);
    for (std::size_t k = 0; k < 8; ++k) {
        sum = (sum + (b[2 * k] | (b[2 * k + 1] << 8))) & 0xFFFF;
        out[2 * k] = static_cast<uint8_t>(sum & 0xFF);
        out[2 * k + 1] = static_cast<uint8_t>(sum >> 8);
    }
    return out;
}

// A scripted scanner that can also deliver bytes with a CHECK CONDITION and
// hold a read until the test lets it go.
class SettingsScanner : public qlntest::ScriptedScanner {
public:
    SettingsScanner() {
        Bytes standard(255, 0);
        standard[4] = 31;
        std::memcpy(standard.data() + 8, "QLN     Settings scanner1.00", 28);
        pages[0xFF] = standard;
        hardwareType = 1;
    }
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override {
        if (hold && hold(dataType)) {
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        }
        if (const auto it = checkWithData.find(dataType << 16 | qualifier); it != checkWithData.end()) {
            commands.push_back({"read", dataType, qualifier, 0, length, {}});
            const std::size_t n = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(length));
            if (n > 0)
                std::memcpy(buffer, it->second.data(), n);
            *received = static_cast<int>(n);
            lastAsc = checkSense;
            return 2;
        }
        return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
    }
    int Send(int h, void* buffer, int length, int dataType, int qualifier) override {
        const int r = ScriptedScanner::Send(h, buffer, length, dataType, qualifier);
        if (r == 2)
            lastAsc = sendSense;
        return r;
    }
    int WriteBuffer(int h, void* buffer, int mode, int id, int offset, int length) override {
        ScriptedScanner::WriteBuffer(h, buffer, mode, id, offset, length);
        lastAsc = writeSense;
        return writeResult;
    }
    void WaitEntered() {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    void Release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
    void Seed(uint16_t seed) { lastRead[kSeedKey] = Answer{0, {static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed)}}; }
    std::vector<qlntest::Command> Sends(int type, int qualifier) const {
        std::vector<qlntest::Command> out;
        for (const auto& c : Of("send"))
            if (c.a == type && c.b == qualifier)
                out.push_back(c);
        return out;
    }
    std::size_t SeedReads() const {
        std::size_t n = 0;
        for (const auto& c : Of("read"))
            n += c.a == 0xF2 && c.b == 0;
        return n;
    }

    std::map<int, Bytes> checkWithData;
    int checkSense = 0;
    int sendSense = 0;
    int writeSense = 0;
    int writeResult = 0;
    std::function<bool(int)> hold;
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
};

class SettingsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        ASSERT_EQ(device.Open(), 0);
        scanner.commands.clear();
        CScannerDevice::ResetPasswordRejections();
    }
    void TearDown() override {
        device.Close();
        InstallFakeScanner(nullptr);
    }
    spanlar_test::InstalledRoot root;
    SettingsScanner scanner;
    CScannerDevice device{100};
};

// The password block.

struct BlockCase {
    std::string text;
    std::string sameAs;  // a longer text gives the block of its first 16 characters
};
class PasswordBlockTest : public SettingsCommandsTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(PasswordBlockTest, TheBlockIsTheHandWorkedOneOfTheFirstSixteenCharacters) {
    scanner.Seed(0x1234);
    password::ScopedBlock block;
    device.BuildPasswordBlock(GetParam().text, block, false);
    ASSERT_EQ(block.size, 16u);
    EXPECT_EQ(Bytes(block.bytes.begin(), block.bytes.end()), HandBlock(GetParam().sameAs, 0x1234));
    EXPECT_EQ(CScannerDevice::LastSeed(), 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Texts, PasswordBlockTest,
                         ::testing::Values(BlockCase{"", ""}, BlockCase{"abc", "abc"},
                                           BlockCase{"0123456789ABCDEF", "0123456789ABCDEF"},
                                           BlockCase{"0123456789ABCDEFGHIJ", "0123456789ABCDEF"}));

TEST_F(SettingsCommandsTest, TheEmptyPasswordsFirstWordIsTheSeedPlusTheMasksFirstWord) {
    scanner.Seed(0x1234);
    password::ScopedBlock block;
    device.BuildPasswordBlock("", block, false);
    const unsigned word = (0x1234 + (password::kScrambleMask[0] | password::kScrambleMask[1] << 8)) & 0xFFFF;
    EXPECT_EQ(block.bytes[0], word & 0xFF);
    EXPECT_EQ(block.bytes[1], word >> 8);
}

TEST_F(SettingsCommandsTest, AFailedSeedReadLeavesThePreviousBlock) {
    scanner.Seed(0x1234);
    password::ScopedBlock block;
    device.BuildPasswordBlock("first", block, false);
    const auto before = block.bytes;
    scanner.reads[kSeedKey].push_back(Answer{-5, {}});
    device.BuildPasswordBlock("second", block, false);
    EXPECT_EQ(block.bytes, before);
    EXPECT_EQ(block.size, 16u);
}

TEST_F(SettingsCommandsTest, ASeedReadThatFailsBeforeAnyBlockGivesThirtyFourAndSendsNothing) {
    scanner.reads[kSeedKey].push_back(Answer{-5, {}});
    EXPECT_EQ(device.EnterPassword("abc"), kBlockNotMade);
    EXPECT_TRUE(scanner.Sends(0xF2, 1).empty());
    EXPECT_EQ(scanner.Count("release"), 1u);
}

TEST_F(SettingsCommandsTest, ASeedReadOfThreeBytesTakesOnlyTheTwoAsked) {
    scanner.lastRead[kSeedKey] = Answer{0, {0x12, 0x34, 0x56}};
    ASSERT_EQ(device.EnterPassword(""), 0);
    const auto sent = scanner.Sends(0xF2, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, HandBlock("", 0x1234));
}

TEST_F(SettingsCommandsTest, AScopedBlockIsWipedWhenItGoes) {
    alignas(password::ScopedBlock) unsigned char storage[sizeof(password::ScopedBlock)];
    auto* block = new (storage) password::ScopedBlock;
    password::ComputeBlock("secret", 0x4321, block->bytes);
    block->~ScopedBlock();
    for (std::size_t i = 0; i < password::kBlockSize; ++i)
        EXPECT_EQ(storage[offsetof(password::ScopedBlock, bytes) + i], 0) << i;
}

TEST_F(SettingsCommandsTest, EnterPasswordReservesSendsTheBlockAndReleases) {
    scanner.Seed(0x0102);
    ASSERT_EQ(device.EnterPassword("abc"), 0);
    std::vector<std::string> ops;
    for (const auto& c : scanner.commands)
        ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"reserve", "read", "send", "release"}));
    EXPECT_EQ(scanner.Sends(0xF2, 1).at(0).data, HandBlock("abc", 0x0102));
}

TEST_F(SettingsCommandsTest, AnUnreservedUnitGivesThirtyFour) {
    scanner.reserveResult = -5;
    EXPECT_EQ(device.EnterPassword("abc"), kBlockNotMade);
    EXPECT_EQ(device.ChangePassword("new", "old"), kBlockNotMade);
    EXPECT_EQ(device.WriteOneTouchRecord(true, "PC", "now", ""), kBlockNotMade);
    EXPECT_TRUE(scanner.Of("send").empty());
    EXPECT_TRUE(scanner.Of("writebuffer").empty());
}

TEST_F(SettingsCommandsTest, ChangePasswordReadsTheSeedOnceForBothBlocks) {
    scanner.Seed(0x1234);
    scanner.writeResult = 2;
    scanner.writeSense = kSensePasswordChanged;
    EXPECT_EQ(device.ChangePassword("newer", "older"), 0);
    EXPECT_EQ(scanner.SeedReads(), 1u);
    const auto writes = scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].a, 1);
    EXPECT_EQ(writes[0].b, 0xF2);
    EXPECT_EQ(writes[0].length, 32);
    Bytes expected = HandBlock("older", 0x1234);
    const Bytes second = HandBlock("newer", 0x1234);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(writes[0].data, expected);
    // Released, then page 0xC1 read again.
    EXPECT_EQ(scanner.Count("release"), 1u);
    EXPECT_EQ(scanner.commands.back().op, "page");
    EXPECT_EQ(scanner.commands.back().a, 0xC1);
}

TEST_F(SettingsCommandsTest, AChangeRefusedWithAnotherSenseIsRecorded) {
    scanner.Seed(0x1234);
    scanner.writeResult = 2;
    scanner.writeSense = kSenseWrongPassword;
    EXPECT_EQ(device.ChangePassword("newer", "wrong"), 2);
    int code = 0;
    device.GetLastSense(&code, nullptr);
    EXPECT_EQ(code, kSenseWrongPassword);
}

TEST_F(SettingsCommandsTest, ThreeRejectionsAreTooManyTwoAreNot) {
    scanner.Seed(7);
    scanner.sendResult = 2;
    scanner.sendSense = kSenseWrongPassword;
    EXPECT_EQ(device.EnterPassword("wrong"), 2);
    EXPECT_EQ(device.EnterPassword("wrong"), 2);
    EXPECT_EQ(CScannerDevice::PasswordRejections(), 2);
    EXPECT_FALSE(CScannerDevice::TooManyPasswordRejections());
    EXPECT_EQ(device.EnterPassword("wrong"), 2);
    EXPECT_TRUE(CScannerDevice::TooManyPasswordRejections());
}

TEST_F(SettingsCommandsTest, OtherRefusalsAreNotCountedAsRejections) {
    scanner.Seed(7);
    scanner.sendResult = 2;
    scanner.sendSense = 0x2400;
    for (int i = 0; i < 3; ++i)
        device.EnterPassword("x");
    EXPECT_EQ(CScannerDevice::PasswordRejections(), 0);
}

// The network pages.

struct ReadLengthCase {
    int qualifier;
    int delivered;
    int expected;
};
class SettingReadLengthTest : public SettingsCommandsTest, public ::testing::WithParamInterface<ReadLengthCase> {};

int ReadPage(CScannerDevice& d, int qualifier) {
    AddressPage address;
    PortsPage ports;
    std::string text;
    bool flag;
    uint32_t value;
    switch (qualifier) {
    case 1: return d.ReadAddressPage(&address);
    case 2: return d.ReadHostNamePage(&text);
    case 3: return d.ReadPortsPage(&ports);
    case 4: return d.ReadAutomaticAddressPage(&flag);
    case 5: return d.ReadEthernetPortPage(&flag);
    case 6: return d.ReadGatewayPage(&value);
    case 8: return d.ReadNameServerPage(&value);
    case 9: return d.IsCloudEnabled(&flag);
    default: return -1;
    }
}

TEST_P(SettingReadLengthTest, ATransferOfAnotherLengthGivesShortTransfer) {
    const auto& c = GetParam();
    scanner.lastRead[kSettingType << 16 | c.qualifier] = Answer{0, Bytes(static_cast<std::size_t>(c.delivered), 1)};
    EXPECT_EQ(ReadPage(device, c.qualifier), c.expected);
    const auto reads = scanner.Of("read");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, SettingRecordLength(c.qualifier));
}

INSTANTIATE_TEST_SUITE_P(Records, SettingReadLengthTest,
                         ::testing::Values(ReadLengthCase{1, 32, 0}, ReadLengthCase{1, 31, -115},
                                           ReadLengthCase{2, 64, 0}, ReadLengthCase{2, 63, -115},
                                           ReadLengthCase{3, 4, 0}, ReadLengthCase{3, 3, -115},
                                           ReadLengthCase{4, 1, 0}, ReadLengthCase{4, 0, -115},
                                           ReadLengthCase{5, 0, -115}, ReadLengthCase{6, 16, 0},
                                           ReadLengthCase{6, 15, -115}, ReadLengthCase{8, 32, 0},
                                           ReadLengthCase{8, 12, -115}, ReadLengthCase{9, 1, 0},
                                           ReadLengthCase{9, 0, -115}));

TEST_F(SettingsCommandsTest, ThePagesValuesComeFromTheirBytesInHostOrder) {
    Bytes address(32, 0);
    address[12] = 192, address[13] = 168, address[14] = 1, address[15] = 20;
    address[28] = 255, address[29] = 255, address[30] = 255, address[31] = 0;
    scanner.lastRead[kSettingType << 16 | 1] = Answer{0, address};
    scanner.lastRead[kSettingType << 16 | 3] = Answer{0, {0x0B, 0xB8, 0x1F, 0x90}};
    Bytes gateway(16, 0);
    gateway[12] = 10, gateway[15] = 1;
    scanner.lastRead[kSettingType << 16 | 6] = Answer{0, gateway};
    scanner.lastRead[kSettingType << 16 | 9] = Answer{0, {0xFE}};
    AddressPage a;
    ASSERT_EQ(device.ReadAddressPage(&a), 0);
    EXPECT_EQ(a.address, 0xC0A80114u);
    EXPECT_EQ(a.mask, 0xFFFFFF00u);
    PortsPage p;
    ASSERT_EQ(device.ReadPortsPage(&p), 0);
    EXPECT_EQ(p.commandPort, 3000);
    EXPECT_EQ(p.discoveryPort, 8080);
    uint32_t g = 0;
    ASSERT_EQ(device.ReadGatewayPage(&g), 0);
    EXPECT_EQ(g, 0x0A000001u);
    bool cloud = true;
    ASSERT_EQ(device.IsCloudEnabled(&cloud), 0);
    EXPECT_FALSE(cloud);
}

TEST_F(SettingsCommandsTest, AHostNamePageWithoutAZeroByteGivesItsSixtyFourCharacters) {
    scanner.lastRead[kSettingType << 16 | 2] = Answer{0, Bytes(64, 'h')};
    std::string name;
    ASSERT_EQ(device.ReadHostNamePage(&name), 0);
    EXPECT_EQ(name, std::string(64, 'h'));
}

struct CloudPortCase {
    Bytes bytes;
    std::string text;
};
class CloudPortTest : public SettingsCommandsTest, public ::testing::WithParamInterface<CloudPortCase> {};

TEST_P(CloudPortTest, ThePortIsFormattedWhenNotNegative) {
    scanner.lastRead[kSettingType << 16 | 128] = Answer{0, GetParam().bytes};
    EXPECT_EQ(device.ReadCloudPort(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, CloudPortTest,
                         ::testing::Values(CloudPortCase{{0x2A, 0, 0, 0}, "   (42)"},
                                           CloudPortCase{{0xFF, 0xFF, 0xFF, 0xFF}, ""},
                                           CloudPortCase{{0x50, 0x1F, 0, 0}, "   (8016)"},
                                           CloudPortCase{{0, 0, 0, 0x80}, ""}, CloudPortCase{{}, ""}));

TEST_F(SettingsCommandsTest, TheCloudServerIsAtMostSixteenCharacters) {
    scanner.lastRead[kSettingType << 16 | 129] = Answer{0, Bytes(16, 's')};
    EXPECT_EQ(device.ReadCloudServer(), std::string(16, 's'));
}

struct CommitCase {
    int result;
    int sense;
    int expected;
};
class CommitTest : public SettingsCommandsTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(CommitTest, TheCommitTakenSenseCountsAsSuccess) {
    scanner.Seed(0x1234);
    scanner.sendResult = GetParam().result;
    scanner.sendSense = GetParam().sense;
    EXPECT_EQ(device.WriteCommitPage(1, "pw"), GetParam().expected);
    const auto sent = scanner.Sends(kSettingType, 0);
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected = HandBlock("pw", 0x1234);
    expected.push_back(1);
    EXPECT_EQ(sent[0].data, expected);
}

INSTANTIATE_TEST_SUITE_P(Senses, CommitTest,
                         ::testing::Values(CommitCase{0, 0, 0}, CommitCase{2, 0x2746, 0}, CommitCase{2, 0x2602, 2},
                                           CommitCase{-7, 0, -7}));

TEST_F(SettingsCommandsTest, AnotherPagesWriteWithTheCommitSenseIsAFailure) {
    scanner.Seed(1);
    scanner.sendResult = 2;
    scanner.sendSense = 0x2746;
    EXPECT_EQ(device.WriteEthernetPortPage(true, "pw"), 2);
}

TEST_F(SettingsCommandsTest, EachWriteSendsTheBlockAndTheReadRecord) {
    scanner.Seed(0x1234);
    ASSERT_EQ(device.WriteAddressPage({0xC0A80114u, 0xFFFFFF00u}, "pw"), 0);
    ASSERT_EQ(device.WriteHostNamePage("scanner-7", "pw"), 0);
    ASSERT_EQ(device.WritePortsPage({3000, 8080}, "pw"), 0);
    ASSERT_EQ(device.WriteGatewayPage(0x0A000001u, "pw"), 0);
    ASSERT_EQ(device.WriteNameServerPage(0x0A000002u, "pw"), 0);
    ASSERT_EQ(device.WriteAutomaticAddressPage(true, "pw"), 0);
    const Bytes block = HandBlock("pw", 0x1234);
    auto payload = [&](int q) {
        const auto s = scanner.Sends(kSettingType, q);
        EXPECT_EQ(s.size(), 1u);
        EXPECT_EQ(static_cast<int>(s.at(0).data.size()), 16 + SettingRecordLength(q));
        EXPECT_EQ(Bytes(s.at(0).data.begin(), s.at(0).data.begin() + 16), block);
        return s.at(0).data;
    };
    const Bytes a = payload(1);
    EXPECT_EQ(Bytes(a.begin() + 28, a.begin() + 32), (Bytes{192, 168, 1, 20}));
    EXPECT_EQ(Bytes(a.begin() + 44, a.begin() + 48), (Bytes{255, 255, 255, 0}));
    const Bytes h = payload(2);
    EXPECT_EQ(std::string(h.begin() + 16, h.begin() + 25), "scanner-7");
    EXPECT_EQ(h[25], 0);
    const Bytes p = payload(3);
    EXPECT_EQ(Bytes(p.begin() + 16, p.end()), (Bytes{0x0B, 0xB8, 0x1F, 0x90}));
    const Bytes g = payload(6);
    EXPECT_EQ(Bytes(g.begin() + 28, g.end()), (Bytes{10, 0, 0, 1}));
    const Bytes n = payload(8);
    EXPECT_EQ(Bytes(n.begin() + 28, n.begin() + 32), (Bytes{10, 0, 0, 2}));
    EXPECT_EQ(payload(4).back(), 1);
}

TEST_F(SettingsCommandsTest, TheNetworkStateIsValidOnlyWithItsLengthInFront) {
    Bytes state(216, 0);
    state[0] = 0, state[1] = 216;
    scanner.reads[0x80 << 16 | 4] = {Answer{0, state}, Answer{0, Bytes(state.begin(), state.end() - 1)}};
    state[1] = 215;
    scanner.reads[0x80 << 16 | 4].push_back(Answer{0, state});
    std::array<uint8_t, kNetworkStateSize> r;
    EXPECT_TRUE(device.ReadNetworkState(&r));
    EXPECT_FALSE(device.ReadNetworkState(&r));
    EXPECT_FALSE(device.ReadNetworkState(&r));
}

// The plain records.

TEST_F(SettingsCommandsTest, TheFourByteValuesAndTheStoragePairAreBigEndian) {
    scanner.lastRead[0x87 << 16 | 1] = Answer{0, {0x01, 0x02, 0x03, 0x04}};
    scanner.lastRead[0x81 << 16 | 1] = Answer{0, {0x00, 0x00, 0x27, 0x10}};
    scanner.lastRead[0x93 << 16 | 0] = Answer{0, {0, 0, 0x10, 0, 0, 0, 0x08, 0}};
    scanner.lastRead[0x81 << 16 | 4] = Answer{0, {0x80, 0x1E}};
    uint32_t word = 0, minutes = 0, total = 0, free = 0;
    uint16_t sleep = 0;
    EXPECT_EQ(device.ReadMaintenanceWord(&word), 0);
    EXPECT_EQ(word, 0x01020304u);
    EXPECT_EQ(device.ReadClockMinutes(&minutes), 0);
    EXPECT_EQ(minutes, 10000u);
    EXPECT_EQ(device.ReadStorage(&total, &free), 0);
    EXPECT_EQ(total, 4096u);
    EXPECT_EQ(free, 2048u);
    EXPECT_EQ(device.ReadSleepTimer(&sleep), 0);
    EXPECT_EQ(sleep, 0x801E);
    ASSERT_EQ(device.WriteMaintenanceWord(0x0A0B0C0D), 0);
    ASSERT_EQ(device.WriteSleepTimer(0x8005), 0);
    EXPECT_EQ(scanner.Sends(0x87, 1).at(0).data, (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(scanner.Sends(0x81, 4).at(0).data, (Bytes{0x80, 0x05}));
}

TEST_F(SettingsCommandsTest, ASleepTimerThatCannotBeReadStaysAllOnes) {
    scanner.lastRead[0x81 << 16 | 4] = Answer{-5, {}};
    uint16_t sleep = 0;
    EXPECT_EQ(device.ReadSleepTimer(&sleep), -5);
    EXPECT_EQ(sleep, 0xFFFF);
}

TEST_F(SettingsCommandsTest, TheLastCalibrationTextAndItsSoftCheckCondition) {
    scanner.lastRead[0xFD << 16 | 5] = Answer{0, {'2', '0', '2', '6'}};
    char text[8];
    EXPECT_TRUE(device.ReadLastCalibration(text, sizeof text));
    EXPECT_STREQ(text, "2026");
    scanner.checkWithData[0xFD << 16 | 5] = {};
    scanner.checkSense = 0x3100;
    EXPECT_TRUE(device.ReadLastCalibration(text, sizeof text));
    int code = -1;
    device.GetLastSense(&code, nullptr);
    EXPECT_EQ(code, 0);
    scanner.checkSense = 0x2400;
    EXPECT_FALSE(device.ReadLastCalibration(text, sizeof text));
}

TEST_F(SettingsCommandsTest, ALongCalibrationTextStillEnds) {
    scanner.lastRead[0xFD << 16 | 5] = Answer{0, Bytes(40, 'x')};
    char text[8];
    EXPECT_TRUE(device.ReadLastCalibration(text, sizeof text));
    EXPECT_EQ(std::string(text), std::string(7, 'x'));
}

WeeklyTimer HostWeeklyTimer() {
    WeeklyTimer block{};
    block[0] = 5;
    block[1] = 0xFF;
    for (std::size_t i = 0; i < kWeeklyTimerEntries; ++i)
        SetHostField32(block, 2 + 4 * i, static_cast<uint32_t>(i * 0x01000100u + 1));
    block[58] = 9;
    return block;
}

TEST_F(SettingsCommandsTest, TheWeeklyTimerWriteConvertsForTheCallAndGivesTheBlockBackUnchanged) {
    WeeklyTimer block = HostWeeklyTimer();
    const WeeklyTimer before = block;
    ASSERT_EQ(device.WriteWeeklyTimer(&block), 0);
    EXPECT_EQ(block, before);
    const Bytes sent = scanner.Sends(0x81, 2).at(0).data;
    ASSERT_EQ(sent.size(), kWeeklyTimerSize);
    EXPECT_EQ(sent[0], 5);
    EXPECT_EQ(sent[1], 0x03);
    // Entry 1 is 0x01000101: most significant byte first.
    EXPECT_EQ(Bytes(sent.begin() + 6, sent.begin() + 10), (Bytes{0x01, 0x00, 0x01, 0x01}));
    EXPECT_EQ(sent[58], 9);
}

TEST_F(SettingsCommandsTest, TheWeeklyTimerReadKeepsTwoFlagBitsAndTakesTheSoftCheckCondition) {
    Bytes answer(59, 0);
    answer[1] = 0xFF;
    answer[2] = 0x12, answer[5] = 0x34;
    scanner.lastRead[0x81 << 16 | 2] = Answer{0, answer};
    WeeklyTimer block;
    ASSERT_EQ(device.ReadWeeklyTimer(&block), 0);
    EXPECT_EQ(block[1], 0x03);
    EXPECT_EQ(HostField32(block, 2), 0x12000034u);
    scanner.checkWithData[0x81 << 16 | 2] = answer;
    scanner.checkSense = 0x3A00;
    EXPECT_EQ(device.ReadWeeklyTimer(&block), 0);
    scanner.checkSense = 0x2000;
    EXPECT_EQ(device.ReadWeeklyTimer(&block), 2);
}

TEST_F(SettingsCommandsTest, TheDateTimeWriteLeavesTheRecordInTheScannersOrder) {
    scanner.lastRead[0x81 << 16 | 6] = Answer{0, {0x07, 0xEA, 0, 12, 0, 31, 0, 15, 0, 20, 0, 5, 0, 1, 7}};
    DateTime record;
    ASSERT_EQ(device.ReadDateTime(&record), 0);
    EXPECT_EQ(HostField16(record, 0), 2026);
    EXPECT_EQ(HostField16(record, 2), 12);
    EXPECT_EQ(record[14], 7);
    ASSERT_EQ(device.WriteDateTime(&record), 0);
    const Bytes scannerOrder{0x07, 0xEA, 0, 12, 0, 31, 0, 15, 0, 20, 0, 5, 0, 1, 7};
    EXPECT_EQ(Bytes(record.begin(), record.end()), scannerOrder);
    EXPECT_EQ(scanner.Sends(0x81, 6).at(0).data, scannerOrder);
}

// The energy information.

Bytes EnergyAnswer(std::size_t size = kEnergySize) {
    Bytes e(size, 0);
    e[0] = 1;
    e[1] = 0x00, e[2] = 0x00, e[3] = 0x01, e[4] = 0x02;       // 32-bit at 1
    if (size > 38)
        e[37] = 0x12, e[38] = 0x34;                           // 16-bit at 37
    if (size > 72)
        e[72] = ' ';
    if (size > 124)
        e[121] = 0x7F, e[124] = 0x01;                         // 32-bit at 121
    if (size > 120)
        std::memcpy(e.data() + 89, "2026-12-31", 10);
    return e;
}

TEST_F(SettingsCommandsTest, TheEnergyRecordIsConvertedAndItsBlankBecomesZero) {
    scanner.lastRead[0x82 << 16 | 0] = Answer{0, EnergyAnswer()};
    EnergyInfo r;
    ASSERT_EQ(device.ReadDeviceInfo(&r), 0);
    EXPECT_EQ(HostField32(r, 1), 0x0102u);
    EXPECT_EQ(HostField16(r, 37), 0x1234);
    EXPECT_EQ(r[72], 0);
    EXPECT_EQ(HostField32(r, 121), 0x7F000001u);
    EnergySummary s;
    ASSERT_EQ(device.ReadEnergySummary(&s), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data())), "2026-12-31");
}

TEST_F(SettingsCommandsTest, ACheckConditionWithAFilledRecordCountsAsSuccess) {
    scanner.checkWithData[0x82 << 16 | 0] = EnergyAnswer();
    scanner.checkSense = 0x0400;
    EnergyInfo r;
    EXPECT_EQ(device.ReadDeviceInfo(&r), 0);
    Bytes empty(kEnergySize, 0);
    scanner.checkWithData[0x82 << 16 | 0] = empty;
    EXPECT_EQ(device.ReadDeviceInfo(&r), 2);
}

TEST_F(SettingsCommandsTest, AnEnergyRecordOfOneHundredAndTwentyFourBytesLeavesTheLastByteZero) {
    Bytes answer = EnergyAnswer();
    answer.pop_back();
    scanner.lastRead[0x82 << 16 | 0] = Answer{0, answer};
    EnergyInfo r;
    r.fill(0xAA);
    EXPECT_EQ(device.ReadDeviceInfo(&r), 0);
    EXPECT_EQ(HostField32(r, 121), 0x7F000000u);
}

TEST_F(SettingsCommandsTest, ASleepingScannerAnswersFromTheCacheForFiveMinutes) {
    plat::ScopedManualClock clock(1000);
    device.SetNumericProperty(naEnergiSaverTimer, 1);
    device.SetNumericProperty(naGeneration, 7);
    Bytes status(82, 0);
    status[0] = CScannerDevice::kModeSleep;
    scanner.lastRead[0x80 << 16 | 0] = Answer{0, status};
    ASSERT_EQ(device.UpdateStatus(true), 0);
    scanner.lastRead[0x82 << 16 | 0] = Answer{0, EnergyAnswer()};
    auto energyReads = [&] {
        std::size_t n = 0;
        for (const auto& c : scanner.Of("read"))
            n += c.a == 0x82;
        return n;
    };
    EnergyInfo r;
    ASSERT_EQ(device.ReadDeviceInfo(&r), 0);
    EXPECT_EQ(energyReads(), 1u);
    clock.clock().Advance(kEnergyCacheMs - 1);
    r.fill(0);
    EXPECT_EQ(device.ReadDeviceInfo(&r), 0);
    EXPECT_EQ(energyReads(), 1u);
    EXPECT_EQ(HostField32(r, 1), 0x0102u);
    clock.clock().Advance(1);
    EXPECT_EQ(device.ReadDeviceInfo(&r), 0);
    EXPECT_EQ(energyReads(), 2u);
}

TEST_F(SettingsCommandsTest, AnAwakeScannerOrOneWithoutATimerReadsEveryTime) {
    plat::ScopedManualClock clock(1000);
    scanner.lastRead[0x82 << 16 | 0] = Answer{0, EnergyAnswer()};
    EnergyInfo r;
    device.SetNumericProperty(naGeneration, 7);
    // Sleeping, no timer.
    Bytes status(82, 0);
    status[0] = CScannerDevice::kModeSleep;
    scanner.lastRead[0x80 << 16 | 0] = Answer{0, status};
    ASSERT_EQ(device.UpdateStatus(true), 0);
    device.ReadDeviceInfo(&r);
    device.ReadDeviceInfo(&r);
    // A timer, awake.
    device.SetNumericProperty(naEnergiSaverTimer, 1);
    status[0] = 4;
    scanner.lastRead[0x80 << 16 | 0] = Answer{0, status};
    ASSERT_EQ(device.UpdateStatus(true), 0);
    device.ReadDeviceInfo(&r);
    device.ReadDeviceInfo(&r);
    std::size_t n = 0;
    for (const auto& c : scanner.Of("read"))
        n += c.a == 0x82;
    EXPECT_EQ(n, 4u);
}

// The one-touch record.

const std::array<uint8_t, 6> kUsbKey = {' ', ' ', ' ', 'B', 'S', 'U'};

TEST_F(SettingsCommandsTest, ReservingAsUsbWithTheUsbKey) {
    scanner.Seed(0x1234);
    device.SetVedEruruReservationKey(kUsbKey);
    ASSERT_EQ(device.WriteOneTouchRecord(true, "USB", "Thu Dec 31 15:00", "pw"), 0);
    const auto sent = scanner.Sends(0x88, 0);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& r = sent[0].data;
    ASSERT_EQ(r.size(), kOneTouchSize);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(std::string(r.begin() + 1, r.begin() + 4), "USB");
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(Bytes(r.begin() + 24, r.begin() + 30), (Bytes{0x55, 0x53, 0x42, 0x20, 0x20, 0x20}));
    EXPECT_EQ(std::string(r.begin() + 30, r.begin() + 46), "Thu Dec 31 15:00");
    EXPECT_EQ(Bytes(r.begin() + 64, r.end()), HandBlock("pw", 0x1234));
    EXPECT_EQ(scanner.commands.front().op, "reserve");
    EXPECT_EQ(scanner.commands.back().op, "release");
}

TEST_F(SettingsCommandsTest, AnOwnerOfFourteenCharactersLosesItsThirteenth) {
    scanner.Seed(1);
    ASSERT_EQ(device.WriteOneTouchRecord(true, "ABCDEFGHIJKLMNOP", std::string(40, 's'), ""), 0);
    const Bytes r = scanner.Sends(0x88, 0).at(0).data;
    EXPECT_EQ(Bytes(r.begin() + 1, r.begin() + 16), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 0,
                                                           'N', 0}));
    EXPECT_EQ(Bytes(r.begin() + 30, r.begin() + 62), Bytes(32, 's'));
    EXPECT_EQ(Bytes(r.begin() + 62, r.begin() + 64), Bytes(2, 0));
}

TEST_F(SettingsCommandsTest, AReleaseRecordHasOnlyItsFlagAndTheBlock) {
    scanner.Seed(0x4242);
    device.SetVedEruruReservationKey(kUsbKey);
    ASSERT_EQ(device.WriteOneTouchRecord(false, "USB", "since", "pw"), 0);
    const Bytes r = scanner.Sends(0x88, 0).at(0).data;
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 64), Bytes(64, 0));
    EXPECT_EQ(Bytes(r.begin() + 64, r.end()), HandBlock("pw", 0x4242));
}

TEST_F(SettingsCommandsTest, ARefusedReservationIsCountedAndRecorded) {
    scanner.Seed(1);
    scanner.sendResult = 2;
    scanner.sendSense = kSenseWrongPassword;
    EXPECT_EQ(device.WriteOneTouchRecord(true, "PC", "now", "wrong"), 2);
    EXPECT_EQ(CScannerDevice::PasswordRejections(), 1);
    int code = 0;
    device.GetLastSense(&code, nullptr);
    EXPECT_EQ(code, kSenseWrongPassword);
}

// Buffer 0xF1 and the unit reservation.

TEST_F(SettingsCommandsTest, BufferF1GetsTheByteFour) {
    ASSERT_EQ(device.WriteBufferF1(), 0);
    const auto w = scanner.Of("writebuffer").at(0);
    EXPECT_EQ(w.a, 1);
    EXPECT_EQ(w.b, 0xF1);
    EXPECT_EQ(w.offset, 0);
    EXPECT_EQ(w.data, (Bytes{4}));
}

TEST_F(SettingsCommandsTest, AScannerWithAnEnergySaverTimerIsWokenBeforeTheReservation) {
    device.SetNumericProperty(naEnergiSaverTimer, 15);
    ASSERT_EQ(device.ReserveUnit(true), 0);
    ASSERT_EQ(scanner.commands.size(), 2u);
    EXPECT_EQ(scanner.commands[0].op, "send");
    EXPECT_EQ(scanner.commands[0].a, 0x81);
    EXPECT_EQ(scanner.commands[0].b, 5);
    EXPECT_EQ(scanner.commands[0].length, 0);
    EXPECT_EQ(scanner.commands[1].op, "reserve");
    ASSERT_EQ(device.ReserveUnit(false), 0);
    EXPECT_EQ(scanner.commands.back().op, "release");
    EXPECT_EQ(scanner.commands.size(), 3u);
}

TEST_F(SettingsCommandsTest, WithoutATimerOnlyTheReservationGoesOut) {
    scanner.reserveResult = -3;
    EXPECT_EQ(device.ReserveUnit(true), -3);
    ASSERT_EQ(scanner.commands.size(), 1u);
    EXPECT_EQ(scanner.commands[0].op, "reserve");
}

TEST_F(SettingsCommandsTest, ANetworkScannerThatStaysBusyGivesUp) {
    plat::ScopedManualClock clock(1000);
    scanner.hardwareType = kConnectionNetwork;
    scanner.hold = [](int type) { return type == 0x87; };
    scanner.lastRead[0x87 << 16 | 1] = Answer{0, {0, 0, 0, 1}};
    std::thread worker([&] {
        uint32_t word;
        device.ReadMaintenanceWord(&word);
    });
    scanner.WaitEntered();
    EXPECT_EQ(device.ReserveUnit(true), CScannerDevice::kBusyGivesUp);
    EXPECT_EQ(device.EnterPassword("pw"), kBlockNotMade);
    EXPECT_EQ(device.WriteBufferF1(), CScannerDevice::kBusyGivesUp);
    scanner.Release();
    worker.join();
    EXPECT_EQ(scanner.Count("reserve"), 0u);
}

}  // namespace settings_commands_test
