// The scanner settings commands end to end: the real scanner library against
// an emulated network scanner that keeps the setting records and a password.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ScannerTestFiles.h"
#include "emulated_scanner_support.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/ScannerSettingsCommands.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::settings;

constexpr char kSerial[] = "SPL000000011";
constexpr char kPassword[] = "secret";

class SettingsEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlnemu::EmulatorSettings settings = emutest::LoopbackSettings();
        qlnemu::ScannerSettings& s = settings.scanners.at(0);
        s.hostName = "QLNEMU-SET";
        s.displayName = "Emulated Settings Scanner";
        s.serial = kSerial;
        s.generation = 7;
        s.password = kPassword;
        s.cloudPort = 8443;
        s.cloudServer = "cloud.example";
        s.lastCalibration = "2026-12-01 08:30";
        s.usage.errors = 17;
        s.usage.calibrations = 3;
        m_truth = s;
        ASSERT_NO_FATAL_FAILURE(
            emutest::OpenEmulatedScanner(settings, m_root.sub("library.log"), m_emulator, m_list, m_device));
        CScannerDevice::ResetPasswordRejections();
    }
    void TearDown() override {
        if (m_device)
            m_device->Close();
        m_list.reset();
        if (m_emulator)
            m_emulator->Stop();
    }
    bool Logged(const std::string& text) const {
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (qlnemu::FormatLogEntry(e).find(text) != std::string::npos)
                return true;
        return false;
    }

    qlntest::LibraryTestRoot m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    qlnemu::ScannerSettings m_truth;
    std::unique_ptr<CScannerList> m_list;
    CScannerDevice* m_device = nullptr;
};

TEST_F(SettingsEmulatorTest, TheRightPasswordIsTakenAWrongOneRefusedAndCounted) {
    // Page 0xC1 says a password is stored.
    EXPECT_EQ(m_device->GetNumericProperty(naAdvancedScannerFeatures) & 1, 1);
    EXPECT_EQ(m_device->EnterPassword(kPassword), 0);
    EXPECT_EQ(CScannerDevice::PasswordRejections(), 0);
    EXPECT_EQ(m_device->EnterPassword("wrong"), CScannerDevice::kCheckCondition);
    EXPECT_EQ(CScannerDevice::PasswordRejections(), 1);
    int code = 0;
    m_device->GetLastSense(&code, nullptr);
    EXPECT_EQ(code, kSenseWrongPassword);
}

TEST_F(SettingsEmulatorTest, AChangedPasswordReplacesTheOldOne) {
    ASSERT_EQ(m_device->ChangePassword("newer-password", kPassword), 0);
    EXPECT_EQ(m_device->EnterPassword("newer-password"), 0);
    EXPECT_EQ(m_device->EnterPassword(kPassword), CScannerDevice::kCheckCondition);
    EXPECT_EQ(m_device->ChangePassword("third", kPassword), CScannerDevice::kCheckCondition);
    EXPECT_EQ(m_device->EnterPassword("newer-password"), 0);
    // No password reaches the library's log or the scanner's command log as text.
    std::ifstream in(m_root.sub("library.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* text : {kPassword, "newer-password", "third"}) {
        EXPECT_EQ(log.find(text), std::string::npos) << text;
        EXPECT_FALSE(Logged(text)) << text;
    }
}

TEST_F(SettingsEmulatorTest, EachNetworkPageReadsTheEmulatorsTruthAndRoundTripsWithThePassword) {
    AddressPage address;
    ASSERT_EQ(m_device->ReadAddressPage(&address), 0);
    EXPECT_EQ(address.address, 0x7F000001u);
    EXPECT_EQ(address.mask, 0xFF000000u);
    std::string host;
    ASSERT_EQ(m_device->ReadHostNamePage(&host), 0);
    EXPECT_EQ(host, "QLNEMU-SET");
    PortsPage ports;
    ASSERT_EQ(m_device->ReadPortsPage(&ports), 0);
    EXPECT_EQ(ports.commandPort, m_emulator->CommandPort(0));
    bool automatic = true, ethernet = false, cloud = true;
    ASSERT_EQ(m_device->ReadAutomaticAddressPage(&automatic), 0);
    EXPECT_FALSE(automatic);
    ASSERT_EQ(m_device->ReadEthernetPortPage(&ethernet), 0);
    EXPECT_TRUE(ethernet);
    ASSERT_EQ(m_device->IsCloudEnabled(&cloud), 0);
    EXPECT_FALSE(cloud);
    EXPECT_EQ(m_device->ReadCloudPort(), "   (8443)");
    EXPECT_EQ(m_device->ReadCloudServer(), "cloud.example");

    ASSERT_EQ(m_device->WriteAddressPage({0x0A000002u, 0xFFFF0000u}, kPassword), 0);
    ASSERT_EQ(m_device->WriteHostNamePage("renamed-scanner", kPassword), 0);
    ASSERT_EQ(m_device->WritePortsPage({4000, 4001}, kPassword), 0);
    ASSERT_EQ(m_device->WriteAutomaticAddressPage(true, kPassword), 0);
    ASSERT_EQ(m_device->WriteEthernetPortPage(false, kPassword), 0);
    ASSERT_EQ(m_device->WriteGatewayPage(0x0A000001u, kPassword), 0);
    ASSERT_EQ(m_device->WriteNameServerPage(0x0A000003u, kPassword), 0);
    ASSERT_EQ(m_device->WriteCloudEnabledPage(true, kPassword), 0);
    ASSERT_EQ(m_device->ReadAddressPage(&address), 0);
    EXPECT_EQ(address.address, 0x0A000002u);
    EXPECT_EQ(address.mask, 0xFFFF0000u);
    ASSERT_EQ(m_device->ReadHostNamePage(&host), 0);
    EXPECT_EQ(host, "renamed-scanner");
    ASSERT_EQ(m_device->ReadPortsPage(&ports), 0);
    EXPECT_EQ(ports.commandPort, 4000);
    EXPECT_EQ(ports.discoveryPort, 4001);
    ASSERT_EQ(m_device->ReadAutomaticAddressPage(&automatic), 0);
    EXPECT_TRUE(automatic);
    ASSERT_EQ(m_device->ReadEthernetPortPage(&ethernet), 0);
    EXPECT_FALSE(ethernet);
    uint32_t gateway = 0, nameServer = 0;
    ASSERT_EQ(m_device->ReadGatewayPage(&gateway), 0);
    EXPECT_EQ(gateway, 0x0A000001u);
    ASSERT_EQ(m_device->ReadNameServerPage(&nameServer), 0);
    EXPECT_EQ(nameServer, 0x0A000003u);
    ASSERT_EQ(m_device->IsCloudEnabled(&cloud), 0);
    EXPECT_TRUE(cloud);
    std::array<uint8_t, kNetworkStateSize> state;
    ASSERT_TRUE(m_device->ReadNetworkState(&state));
    EXPECT_STREQ(reinterpret_cast<const char*>(state.data() + 132), "10.0.0.2");
    EXPECT_STREQ(reinterpret_cast<const char*>(state.data() + 168), "10.0.0.1");
    ASSERT_EQ(m_device->WriteCommitPage(1, kPassword), 0);
    EXPECT_TRUE(Logged("network settings commit 1"));
}

TEST_F(SettingsEmulatorTest, AWriteWithAWrongPasswordChangesNothing) {
    EXPECT_EQ(m_device->WriteHostNamePage("intruder", "wrong"), CScannerDevice::kCheckCondition);
    std::string host;
    ASSERT_EQ(m_device->ReadHostNamePage(&host), 0);
    EXPECT_EQ(host, "QLNEMU-SET");
}

TEST_F(SettingsEmulatorTest, ARecordOfAnotherLengthIsRefusedAndEachSeedReadGivesANewSeed) {
    password::ScopedBlock block;
    m_device->BuildPasswordBlock(kPassword, block, false);
    ASSERT_EQ(block.size, 16u);
    const uint16_t first = CScannerDevice::LastSeed();
    // The right block, but a host-name record one byte short.
    uint8_t payload[16 + 63] = {};
    std::memcpy(payload, block.bytes.data(), 16);
    EXPECT_EQ(ScanFwd_Send(m_device->ScannerNumber(), payload, sizeof payload, kSettingType, kHostNameQualifier),
              CScannerDevice::kCheckCondition);
    EXPECT_EQ(ScanFwd_GetLastAsc(m_device->ScannerNumber()), kSenseWrongPassword);
    m_device->BuildPasswordBlock(kPassword, block, false);
    EXPECT_NE(CScannerDevice::LastSeed(), first);
    password::Wipe(payload, sizeof payload);
}

TEST_F(SettingsEmulatorTest, ThePlainRecordsReadTheEmulatorsTruthAndRoundTrip) {
    uint32_t word = 0, minutes = 0, total = 0, free = 0;
    ASSERT_EQ(m_device->ReadMaintenanceWord(&word), 0);
    EXPECT_EQ(word, m_truth.maintenanceWord);
    ASSERT_EQ(m_device->ReadClockMinutes(&minutes), 0);
    EXPECT_EQ(minutes, m_truth.clockMinutes);
    ASSERT_EQ(m_device->ReadStorage(&total, &free), 0);
    EXPECT_EQ(total, m_truth.storageTotalMb);
    EXPECT_EQ(free, m_truth.storageFreeMb);
    uint16_t sleep = 0;
    ASSERT_EQ(m_device->ReadSleepTimer(&sleep), 0);
    EXPECT_EQ(sleep, m_truth.parameterBlockSetting[0] << 8 | m_truth.parameterBlockSetting[1]);
    WeeklyTimer weekly;
    ASSERT_EQ(m_device->ReadWeeklyTimer(&weekly), 0);
    EXPECT_EQ(weekly[1], m_truth.weeklyTimerFlags);
    for (std::size_t i = 0; i < kWeeklyTimerEntries; ++i)
        EXPECT_EQ(static_cast<int32_t>(HostField32(weekly, 2 + 4 * i)), m_truth.weeklyTimer[i]) << i;
    DateTime date;
    ASSERT_EQ(m_device->ReadDateTime(&date), 0);
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(HostField16(date, 2 * i), m_truth.dateTime[i]) << i;
    char calibration[64];
    ASSERT_TRUE(m_device->ReadLastCalibration(calibration, sizeof calibration));
    EXPECT_EQ(std::string(calibration), m_truth.lastCalibration);
    EnergyInfo energy;
    ASSERT_EQ(m_device->ReadDeviceInfo(&energy), 0);
    EXPECT_EQ(HostField32(energy, 33), static_cast<uint32_t>(m_truth.usage.errors));
    EXPECT_EQ(HostField16(energy, 39), static_cast<uint16_t>(m_truth.usage.calibrations));

    ASSERT_EQ(m_device->WriteMaintenanceWord(0x11223344), 0);
    ASSERT_EQ(m_device->WriteClockMinutes(777), 0);
    ASSERT_EQ(m_device->WriteSleepTimer(0x8010), 0);
    SetHostField32(weekly, 2, 600);
    ASSERT_EQ(m_device->WriteWeeklyTimer(&weekly), 0);
    SetHostField16(date, 0, 2027);
    ASSERT_EQ(m_device->WriteDateTime(&date), 0);
    ASSERT_EQ(m_device->ReadMaintenanceWord(&word), 0);
    EXPECT_EQ(word, 0x11223344u);
    ASSERT_EQ(m_device->ReadClockMinutes(&minutes), 0);
    EXPECT_EQ(minutes, 777u);
    ASSERT_EQ(m_device->ReadSleepTimer(&sleep), 0);
    EXPECT_EQ(sleep, 0x8010);
    ASSERT_EQ(m_device->ReadWeeklyTimer(&weekly), 0);
    EXPECT_EQ(HostField32(weekly, 2), 600u);
    ASSERT_EQ(m_device->ReadDateTime(&date), 0);
    EXPECT_EQ(HostField16(date, 0), 2027);
}

TEST_F(SettingsEmulatorTest, TheOneTouchReservationAndTheWakeUpReachTheScanner) {
    m_device->SetNumericProperty(naEnergiSaverTimer, 15);
    m_device->SetVedEruruReservationKey({' ', ' ', ' ', 'B', 'S', 'U'});
    ASSERT_EQ(m_device->WriteOneTouchRecord(true, "USB", "since today", kPassword), 0);
    EXPECT_TRUE(Logged("wake-up"));
    ASSERT_EQ(m_device->WriteBufferF1(), 0);
}

}  // namespace
