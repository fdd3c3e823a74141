// The network settings commit end to end: the real scanner library against
// an emulated network scanner registered in [RemoteScanners], moved by the
// model from 127.0.0.2 to 127.0.0.3 (both on the loopback /8, so this
// computer is in both subnets), found again by the shared-scanner search and
// confirmed over TCP or UDP; and the one-touch reservation with a password.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "free_port.h"
#include "ScannerTestFiles.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "ethernet/network_helpers.h"
#include "lowlevel/settings/settings_ini.h"
#include "network_settings_test_support.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/Discovery.h"
#include "spanlar/NetworkSettings.h"
#include "spanlar/OneTouch.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"

namespace network_settings_test {

namespace op = qln::op;
namespace net = qln::lowlevel::net;

// Start gives this serial to the emulator, the library's scanner files and the settings file, so
// that all three describe the same scanner.
constexpr char kSerial[] = "SPL000000212";
constexpr char kPassword[] = "secret";
constexpr char kOld[] = "127.0.0.2";
constexpr char kNew[] = "127.0.0.3";

class NetworkCommitEmulatorTest : public ::testing::Test {
protected:
    // Sets up the whole chain in a fixed order: the emulator has to run before its command port
    // can be written into the scanner files and the settings file, and both must exist before the
    // list is opened. transferBits goes into byte 93 of inquiry page C1 and selects what the
    // scanner offers: the tests use 16 | 32 for TCP, 16 for UDP and 8 | 16 for the reservation.
    void Start(uint8_t transferBits, const std::string& password, const std::string& automaticAddress = {}) {
        m_discoveryPort = qlntest::FreeUdpPort("127.0.0.1");
        ASSERT_NE(m_discoveryPort, 0);
        qlnemu::EmulatorSettings settings;
        settings.address = kOld;
        settings.discoveryAddress = kOld;
        settings.discoveryPort = m_discoveryPort;
        qlnemu::ScannerSettings& s = settings.scanners.at(0);
        s.hostName = "QLNEMU-NET";
        s.displayName = "Emulated Net Scanner";
        s.serial = kSerial;
        s.generation = 7;
        s.password = password;
        s.automaticAddress = automaticAddress;
        s.inquiryBytes.push_back({0xC1, 93, {transferBits}});
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        const std::string root = qlntest::LibraryTestRoot::root();
        qlntest::WriteRemoteScannerFiles(root, "QLNEMU-NET", m_emulator->CommandPort(0), kSerial);
        m_ini = root + "/common/Qln/Settings.ini";
        std::ofstream(m_ini) << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=" << kOld
                             << "\nHostName=QLNEMU-NET\nPort=" << m_emulator->CommandPort(0) << "\nSerial=" << kSerial
                             << "\nName=Emulated Net Scanner - " << kOld << "\n";
        // The handle is static and never closed, so the library stays loaded from the first test
        // to the end of the process, however often lists and devices come and go.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        OpenList();
        // The count belongs to the class, not to a device, so rejections from an earlier test
        // would otherwise be added to this one's.
        CScannerDevice::ResetPasswordRejections();
        // This computer's key as the library keeps it is the one the command
        // channel's blocks carry.
        qln::lowlevel::CSettingsIni ini(m_ini);
        ASSERT_TRUE(ini.SetReservationKey(m_device->GetReservationKey()));
    }
    void OpenList() {
        // Destroys the old list before the new one is built; the assignment alone would build the
        // new one first and have both alive for a moment. m_device comes from the list and must be
        // closed before this.
        m_list.reset();
        m_list = std::make_unique<CScannerList>(true);
        ASSERT_EQ(m_list->Count(), 1);
        m_device = m_list->Item(0);
        ASSERT_EQ(m_device->Open(), 0);
    }
    void TearDown() override {
        // Reservations run on after they are started and use the device, so they are waited for
        // before it is taken away and closed. The emulator stops last, since closing may still
        // talk to it. The null checks cover a Start that failed halfway.
        WaitForVedEruruReservations();
        SetVedEruruDevice(nullptr);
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
    std::string CommandLogText() const {
        std::string text;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            text += "\n" + qlnemu::FormatLogEntry(e);
        return text;
    }
    NetworkCommitHooks Hooks() {
        // This computer's address and mask: the library's host-address
        // answer (127.0.0.1) and the loopback adapter of the search.
        NetworkCommitHooks h;
        h.search = [](DiscoveryList& list) {
            SharedScannerSearch search;
            search.pauseRemoteScanServer = false;
            return SearchSharedScanners(list, search);
        };
        // The commit writes the new address into the test's own settings file, where MoveAndCheck
        // reads it back.
        h.settingsFile = m_ini;
        h.searchDelayMs = 300;
        h.confirmationWaitMs = 2000;
        return h;
    }
    // The shared-scanner search on loopback: one adapter, the request to the
    // emulator's discovery address.
    net::NetworkHelperOptions LoopbackSearch() {
        net::NetworkHelperOptions o;
        o.adapters = [] {
            return std::vector<net::AdapterItem>{{"127.0.0.1", "255.0.0.0", "lo-test", net::kAdapterTypeEthernet, true}};
        };
        o.discoveryTargets = {kOld};
        o.discoveryWindowMs = 300;
        o.hostName = "OWNHOST";
        return o;
    }
    // Changes the address (to kNew, or to automatic) through the model;
    // the model's modal result and its message.
    int Move(bool automatic, std::string* message, uint32_t confirmationWaitMs = 2000) {
        // Replaces the network helpers until Move returns, so it has to stand before the model,
        // whose reading and commit both run inside this scope.
        net::ScopedNetworkHelpers helpers(LoopbackSearch());
        RecordingWindow window;
        NetworkCommitHooks hooks = Hooks();
        hooks.confirmationWaitMs = confirmationWaitMs;
        CScannerSettingsModel model(&window, hooks);
        model.SetScannerDevice(m_device);
        EXPECT_TRUE(model.NetworkSupported());
        EXPECT_TRUE(model.ReadSettings());
        EXPECT_EQ(model.Read().address, Ip(kOld));
        if (automatic)
            model.Edited().automaticAddress = true;
        else
            model.Edited().address = Ip(kNew);
        return model.Ok(!automatic, message);
    }
    // Follows one successful move through every place that has to agree: the emulator's log and
    // command address, the settings file, and a newly opened list that reads the address page from
    // the scanner. No operator prompt may appear on the way.
    void MoveAndCheck(const char* confirmationNote, bool automatic = false, const char* expected = kNew) {
        op::ScriptedPrompt prompt;
        op::ScopedOperatorPrompt installed(prompt);
        std::string message;
        EXPECT_EQ(Move(automatic, &message), kModalOk) << message << CommandLogText();
        EXPECT_TRUE(prompt.Asked().empty());
        EXPECT_TRUE(Logged(std::string("network settings commit 1: moving to ") + expected));
        EXPECT_TRUE(Logged(confirmationNote)) << confirmationNote;
        EXPECT_EQ(m_emulator->CommandAddress(0), expected);
        qln::lowlevel::CSettingsIni ini(m_ini);
        ASSERT_EQ(ini.LoadRemoteScannerList(), 1);
        EXPECT_EQ(ini.GetRemoteScannerIp(1), expected);
        EXPECT_EQ(ini.GetRemoteScannerHostName(1), expected);
        EXPECT_EQ(ini.GetRemoteScannerName(1), std::string("Emulated Net Scanner - ") + expected);
        // The scanner list opens the scanner at its new address.
        m_device->Close();
        // OpenList destroys the list this pointer came from. If it then fails before setting a new
        // one, TearDown finds null and does not close a device that is gone.
        m_device = nullptr;
        OpenList();
        EXPECT_EQ(m_device->GetHostAddress(), expected);
        settings::AddressPage page;
        ASSERT_EQ(m_device->ReadAddressPage(&page), 0);
        EXPECT_EQ(page.address, Ip(expected));
    }
    int CountLogged(const std::string& text) const {
        int n = 0;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            n += qlnemu::FormatLogEntry(e).find(text) != std::string::npos;
        return n;
    }

    // Declared first and so destroyed last: the list and the emulator are gone before the folder
    // tree that holds their files.
    qlntest::LibraryTestRoot m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CScannerList> m_list;
    CScannerDevice* m_device = nullptr;
    std::string m_ini;
    uint16_t m_discoveryPort = 0;
};

TEST_F(NetworkCommitEmulatorTest, AFixedAddressMovesAndIsConfirmedOverTcp) {
    Start(16 | 32, "");
    // Over TCP the confirmation appears in the emulator's log as a second commit. With bit 32
    // missing, the next test finds a "confirmation answered" entry instead.
    MoveAndCheck("network settings commit 2");
}

TEST_F(NetworkCommitEmulatorTest, AFixedAddressMovesAndIsConfirmedOverUdp) {
    Start(16, "");
    MoveAndCheck("confirmation answered 0");
}

TEST_F(NetworkCommitEmulatorTest, AnAutomaticAddressIsTheOneTheScannerIsFoundAt) {
    // The address the emulator takes by itself differs from kNew, so the test cannot pass with the
    // fixed address of the other tests.
    Start(16, "", "127.0.0.4");
    MoveAndCheck("confirmation answered 0", true, "127.0.0.4");
}

TEST_F(NetworkCommitEmulatorTest, AConfirmationWithStatusOneFailsWithoutASecondAttempt) {
    Start(16, "");
    qlnemu::Faults f = m_emulator->GetFaults(0);
    f.confirmationStatus = 1;
    m_emulator->SetFaults(0, f);
    op::ScriptedPrompt prompt;
    op::ScopedOperatorPrompt installed(prompt);
    std::string message;
    EXPECT_EQ(Move(false, &message), 0);
    EXPECT_EQ(message, kTextUpdateFailed);
    // Exactly one entry shows that an answer with status 1 is final. Only a missing answer leads
    // to another attempt, as the next test shows.
    EXPECT_EQ(CountLogged("confirmation answered 1"), 1);
}

TEST_F(NetworkCommitEmulatorTest, ADroppedConfirmationIsSentAgain) {
    Start(16, "");
    qlnemu::Faults f = m_emulator->GetFaults(0);
    f.dropConfirmations = 1;
    m_emulator->SetFaults(0, f);
    op::ScriptedPrompt prompt;
    op::ScopedOperatorPrompt installed(prompt);
    std::string message;
    // The first confirmation gets no answer, so its whole wait has to pass before the second is
    // sent; 300 ms instead of 2000 keeps the test short. The log must then hold one dropped and
    // one answered confirmation.
    EXPECT_EQ(Move(false, &message, 300), kModalOk) << message;
    EXPECT_EQ(CountLogged("confirmation dropped"), 1);
    EXPECT_EQ(CountLogged("confirmation answered 0"), 1);
}

TEST_F(NetworkCommitEmulatorTest, TheOneTouchButtonsAreReservedForThisComputerAndReleased) {
    Start(8 | 16, kPassword);
    ASSERT_EQ(m_device->GetNumericProperty(naAdvancedScannerFeatures) & 1, 1);
    SetVedEruruDevice(m_device);
    ASSERT_EQ(IsVedEruruReservationSupported(), kShowReservation);
    op::ScriptedPrompt prompt;
    op::ScopedOperatorPrompt installed(prompt);
    RecordingWindow window;
    window.password = kPassword;
    ASSERT_TRUE(StartVedEruruReservation(window));
    WaitForVedEruruReservations();
    EXPECT_TRUE(prompt.Asked().empty());
    // The properties are a stored copy of the scanner's state, so they are read again before the
    // owner is compared.
    m_device->UpdateStatus(true);
    const std::string owner = m_device->GetTextProperty(saVedEruruOwner);
    // The owner field keeps twelve characters before the zero at byte 13.
    EXPECT_EQ(owner, OneTouchOwnerText(*m_device).substr(0, 12));
    EXPECT_TRUE(OneTouchHeldByKey(owner, m_device->GetNumericProperty(naVedEruruMac1),
                                  m_device->GetNumericProperty(naVedEruruMac2), GetVedEruruReservationKey()));
    // With held set, the same call releases the buttons instead of reserving them.
    window.held = true;
    ASSERT_TRUE(StartVedEruruReservation(window));
    WaitForVedEruruReservations();
    m_device->UpdateStatus(true);
    EXPECT_EQ(m_device->GetTextProperty(saVedEruruOwner), "");
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(NetworkCommitEmulatorTest, AWrongPasswordLeavesTheButtonsFree) {
    Start(8 | 16, kPassword);
    SetVedEruruDevice(m_device);
    op::ScriptedPrompt prompt;
    op::ScopedOperatorPrompt installed(prompt);
    RecordingWindow window;
    window.password = "wrong";
    ASSERT_TRUE(StartVedEruruReservation(window));
    WaitForVedEruruReservations();
    // The refusal reaches the operator as a single message and counts as one rejection, so the
    // password was not tried twice. The empty owner at the end shows that nothing was reserved.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, kTextReserveFailed);
    EXPECT_EQ(CScannerDevice::PasswordRejections(), 1);
    m_device->UpdateStatus(true);
    EXPECT_EQ(m_device->GetTextProperty(saVedEruruOwner), "");
}

}  // namespace network_settings_test
