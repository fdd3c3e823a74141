// The library as a client sees it: the library's own scanner object (real
// transports, the scanner list of Settings.ini) finds the network scanner
// emulator on loopback, and every command entry is carried to it through the
// exported C functions. Discovery sees no adapter, so nothing leaves loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_entries.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "emulator/scanner_emulator.h"
#include "errors/QlnResult.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/process.h"
#include "qln_test_root.h"
#include "settings_internal.h"
#if QLN_API_WITH_ETHERNET
#include "ethernet/network_helpers.h"
#endif

namespace qln::lowlevel::apitest {
namespace {

constexpr uint8_t kTestUnitReady = 0x00, kReserve = 0x16, kRelease = 0x17, kInquiry = 0x12;
constexpr uint8_t kWriteBuffer = 0x3B, kSendDiagnostic = 0x1D;

class CommandEmulator : public ::testing::Test {
protected:
    void SetUp() override {
#if !QLN_API_WITH_ETHERNET
        GTEST_SKIP() << "the network transport is not part of this library";
#else
        internal::ResetSettingsCachesForTesting();
        api::SetScannerObjectFactory(nullptr);  // the library's own scanner object
        m_ini = m_root.sub("QlnLowLevel64.INI");
        // No adapter qualifies for discovery; trace for the entry lines.
        std::ofstream(m_ini) << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=3\n";
        ::setenv(api::kIniPathVariable, m_ini.c_str(), 1);
        api::SetAdapterAddressSource([](std::vector<ReservationKey>& out) {
            out.push_back({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
            return true;
        });
        net::NetworkHelperOptions none;
        none.adapters = [] { return std::vector<net::AdapterItem>{}; };
        m_network = std::make_unique<net::ScopedNetworkHelpers>(none);
#endif
    }
    void TearDown() override {
        api::ResetLibraryForTests();
        if (m_emulator)
            m_emulator->Stop();
        api::SetAdapterAddressSource(nullptr);
        ::unsetenv(api::kIniPathVariable);
        internal::ResetSettingsCachesForTesting();
    }

    void StartEmulator(uint8_t gigabit = 0, const std::string& displayName = "") {
        qlnemu::EmulatorSettings s;
        s.address = m_address;
        s.discovery = false;
        s.scanners[0].hostName = "QLNEMU-CMD";
        s.scanners[0].serial = "CMD000000001";
        s.scanners[0].gigabitProperties = gigabit;
        s.scanners[0].displayName = displayName;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(s);
        ASSERT_EQ(m_emulator->Start(), 0);
        const std::filesystem::path settings = GetSettingsIniPath();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings, std::ios::trunc) << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=" << m_address << "\nHostName=QLNEMU-CMD\nPort="
                                                 << m_emulator->CommandPort(0) << "\nSerial=CMD000000001\n";
    }

    // Opens the library and the emulated scanner; its API handle.
    int OpenScanner() {
        EXPECT_EQ(scanOpenLib(), 0);
        int handle = 0, isOpen = -1;
        EXPECT_EQ(scanGetNextScanner(&handle, &isOpen, 1), 0);
        EXPECT_GE(handle, 100);
        EXPECT_EQ(scanOpenScanner(handle), 0);
        return handle;
    }

    std::vector<qlnemu::CommandLogEntry> Commands(uint8_t opcode) const {
        std::vector<qlnemu::CommandLogEntry> out;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode)
                out.push_back(e);
        return out;
    }

    plat::testing::TempRoot m_root;
    std::string m_ini;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    // The emulator's address: image data over UDP need one apart from the
    // library's (the data come to the library's address at the command port).
    std::string m_address = "127.0.0.1";
#if QLN_API_WITH_ETHERNET
    std::unique_ptr<net::ScopedNetworkHelpers> m_network;
#endif
};

TEST_F(CommandEmulator, TheLibraryFindsOpensAndClosesARegisteredNetworkScanner) {
    StartEmulator();
    ASSERT_EQ(scanOpenLib(), 0);
    int handle = 0, isOpen = -1;
    ASSERT_EQ(scanGetNextScanner(&handle, &isOpen, 1), 0);
    EXPECT_GE(handle, 100);
    EXPECT_EQ(isOpen, 0);
    EXPECT_EQ(scanGetHardwareType(handle), 4u);
    char name[64] = {};
    ASSERT_EQ(scanGetHostName(handle, name, sizeof name), 0);
    EXPECT_STREQ(name, "QLNEMU-CMD");
    int next = handle;
    EXPECT_EQ(scanGetNextScanner(&next, &isOpen, 0), -117) << "one scanner only";

    ASSERT_EQ(scanOpenScanner(handle), 0);
    ASSERT_EQ(scanGetNextScanner(&handle, &isOpen, 1), 0);
    EXPECT_EQ(isOpen, 1);
    EXPECT_FALSE(Commands(kInquiry).empty()) << "the first open reads the inquiry pages";
    EXPECT_EQ(scanCloseLib(), -119) << "a scanner is still open";
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    const int closed = scanTestUnitReady(handle);
    EXPECT_TRUE(closed == -115 || closed == -100) << closed;
}

// The backup entries: the stored calibration of the emulated scanner into a
// folder (compared with the areas read through the library), back into the
// scanner after a change, and the folder removed; a foreign handle is refused.
TEST_F(CommandEmulator, BackupEntriesCreateRestoreAndRemoveTheStoredCalibration) {
    StartEmulator();
    const int h = OpenScanner();
    auto area = [h](int n) {
        uint8_t size[4] = {};
        EXPECT_EQ(scanReadBuffer(h, size, 1, 0xA0, n, 4), 0);
        const uint32_t bytes = uint32_t{size[0]} << 24 | uint32_t{size[1]} << 16 | uint32_t{size[2]} << 8 | size[3];
        std::vector<uint8_t> data(bytes);
        if (bytes == 0)
            return data;
        uint8_t prepare[2] = {3, static_cast<uint8_t>(n)};
        EXPECT_EQ(scanWriteBuffer(h, prepare, 1, 0xA0, static_cast<int>(bytes), 2), 0);
        for (uint32_t at = 0; at < bytes; at += 0x8000)
            EXPECT_EQ(scanReadBuffer(h, data.data() + at, 1, 0xA1, static_cast<int>(at),
                                     static_cast<int>(std::min<uint32_t>(0x8000, bytes - at))),
                      0);
        uint8_t done[1] = {4};
        EXPECT_EQ(scanWriteBuffer(h, done, 1, 0xA0, 0, 1), 0);
        return data;
    };
    auto file = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string folder = m_root.sub("calibration") + "/";
    const std::vector<uint8_t> area0 = area(0), area3 = area(3);
    ASSERT_FALSE(area0.empty());
    ASSERT_EQ(backupCreate(h, folder.c_str(), "CMD000000001"), 0);
    const std::vector<uint8_t> saved = file(folder + "flash_03.dat");
    ASSERT_EQ(saved.size(), 4 + area3.size());
    EXPECT_TRUE(std::equal(area3.begin(), area3.end(), saved.begin() + 4));
    EXPECT_EQ(file(folder + "info.dat"), (std::vector<uint8_t>{'S', 'e', 'r', 'i', 'a', 'l', '=', 'C', 'M', 'D', '0', '0', '0',
                                                                 '0', '0', '0', '0', '0', '1', '\n'}));

    // A changed area 3 comes back with the restore.
    uint8_t prepare[2] = {1, 3};
    std::vector<uint8_t> other(100, 0x77);
    ASSERT_EQ(scanWriteBuffer(h, prepare, 1, 0xA0, 100, 2), 0);
    ASSERT_EQ(scanWriteBuffer(h, other.data(), 1, 0xA1, 0, 100), 0);
    uint8_t commit[2] = {2, 3};
    ASSERT_EQ(scanWriteBuffer(h, commit, 1, 0xA0, 0, 2), 0);
    ASSERT_EQ(area(3), other);
    ASSERT_EQ(backupRestore(h, folder.c_str(), "CMD000000001"), 0);
    EXPECT_EQ(area(3), area3);
    EXPECT_EQ(area(0), area0);
    EXPECT_EQ(scanReleaseUnit(h), 0);

    EXPECT_EQ(backupRemove(h, folder.c_str(), "CMD000000001"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(backupCreate(12345, folder.c_str(), ""), -100);
    EXPECT_EQ(scanCloseScanner(h), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

// The backup entries take a folder only where nobody else can redirect or
// change it, and a restore only into the scanner that its serial number, the
// backup's info.dat and the connected scanner agree on; each refusal has its
// own code and leaves every file as it was.
TEST_F(CommandEmulator, BackupEntriesRefuseLinksOpenFoldersAndAnotherScannersSerial) {
    namespace fs = std::filesystem;
    StartEmulator();
    const int h = OpenScanner();
    const int wrongScanner = static_cast<int>(qln::errors::MakeQlnResult(0x33, 98, qln::errors::kDevelopmentCorrectable));
    const int refusedFolder = static_cast<int>(qln::errors::MakeQlnResult(0x33, 99, qln::errors::kDevelopmentCorrectable));
    auto empty = [](const std::string& folder) { return fs::is_empty(folder); };

    // A link in the folder's place: nothing lands where it leads, and a
    // removal through it removes nothing there.
    const std::string target = m_root.sub("target");
    fs::create_directories(target);
    fs::create_symlink(target, m_root.sub("link"));
    EXPECT_EQ(backupCreate(h, m_root.sub("link").c_str(), "CMD000000001"), refusedFolder);
    EXPECT_EQ(backupCreate(h, (m_root.sub("link") + "/").c_str(), "CMD000000001"), refusedFolder);
    EXPECT_TRUE(empty(target));
    // Below a folder that everybody may write (no sticky bit), or that
    // belongs to another user: refused, nothing made; as the backup folder
    // itself is still to be made, the nearest existing folder counts.
    fs::create_directories(m_root.sub("open"));
    ::chmod(m_root.sub("open").c_str(), 0777);
    fs::create_directories(m_root.sub("theirs"));
    ASSERT_EQ(::chown(m_root.sub("theirs").c_str(), 65534, 65534), 0);
    for (const std::string& folder : {m_root.sub("open/calibration/"), m_root.sub("open/a/b/calibration"),
                                      m_root.sub("theirs/calibration/")}) {
        EXPECT_EQ(backupCreate(h, folder.c_str(), "CMD000000001"), refusedFolder) << folder;
        EXPECT_EQ(backupRemove(h, folder.c_str(), "CMD000000001"), refusedFolder) << folder;
        EXPECT_EQ(backupRestore(h, folder.c_str(), "CMD000000001"), refusedFolder) << folder;
    }
    EXPECT_TRUE(empty(m_root.sub("open")));
    EXPECT_TRUE(empty(m_root.sub("theirs")));
    // A sticky folder open to all (as /tmp) is no refusal.
    fs::create_directories(m_root.sub("sticky"));
    ::chmod(m_root.sub("sticky").c_str(), 01777);
    EXPECT_EQ(backupCreate(h, m_root.sub("sticky/calibration/").c_str(), "CMD000000001"), 0);
    EXPECT_EQ(backupRemove(h, m_root.sub("sticky/calibration/").c_str(), "CMD000000001"), 0);

    const std::string folder = m_root.sub("calibration") + "/";
    ASSERT_EQ(backupCreate(h, folder.c_str(), "CMD000000001"), 0);
    // Another scanner's number, a path for one, none: the scanner is not touched.
    for (const char* serial : {"OTHER0000001", "../good", "", "CMD00000000"}) {
        const size_t writes = Commands(kWriteBuffer).size(), diagnostics = Commands(kSendDiagnostic).size();
        EXPECT_EQ(backupRestore(h, folder.c_str(), serial), wrongScanner) << serial;
        EXPECT_EQ(Commands(kWriteBuffer).size(), writes) << serial;
        EXPECT_EQ(Commands(kSendDiagnostic).size(), diagnostics) << serial;
    }
    EXPECT_EQ(backupRestore(h, folder.c_str(), nullptr), wrongScanner);
    // The caller and the scanner agree, the backup's info.dat does not.
    std::ofstream(folder + "info.dat", std::ios::binary | std::ios::trunc) << "Serial=OTHER0000001\n";
    EXPECT_EQ(backupRestore(h, folder.c_str(), "CMD000000001"), wrongScanner);
    std::ofstream(folder + "info.dat", std::ios::binary | std::ios::trunc) << "Serial=CMD000000001\n";
    EXPECT_EQ(backupRestore(h, folder.c_str(), "CMD000000001"), 0);
    EXPECT_EQ(scanReleaseUnit(h), 0);
    // The backup folder swapped for a link: its removal is refused, the link's
    // target keeps what it holds.
    fs::rename(folder, m_root.sub("moved"));
    fs::create_symlink(m_root.sub("moved"), m_root.sub("calibration"));
    EXPECT_EQ(backupRemove(h, folder.c_str(), "CMD000000001"), refusedFolder);
    EXPECT_TRUE(fs::exists(m_root.sub("moved/info.dat")));
    EXPECT_EQ(scanCloseScanner(h), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

TEST_F(CommandEmulator, EveryCommandEntryReachesTheScannerWithItsResult) {
    StartEmulator();
    const int h = OpenScanner();
    uint8_t buffer[300] = {};

    EXPECT_EQ(scanTestUnitReady(h), 0);
    EXPECT_FALSE(Commands(kTestUnitReady).empty());

    ASSERT_EQ(scanInquiry(h, buffer, 300), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 16), 15), "QLN EMU SCANNER");
    EXPECT_EQ(Commands(kInquiry).back().cdb[4], 255) << "a larger buffer asks for the most one byte holds";

    ASSERT_EQ(scanInquiryPage(h, buffer, 255, 0xC0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 129), 12), "CMD000000001");
    EXPECT_EQ(scanInquiryPage(h, buffer, 255, 0x42), 2) << "a page the scanner does not have";
    EXPECT_EQ(scanGetLastAsc(h), 0x2400);
    unsigned short sense = 0;
    EXPECT_EQ(scanGetError(&sense), 1);
    EXPECT_EQ(sense, 0x2400);

    ASSERT_EQ(scanGetBufferStatus(h, buffer, 12), 0);
    EXPECT_EQ(buffer[2], 9);

    const uint8_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t written[8];
    std::memcpy(written, pattern, sizeof written);
    ASSERT_EQ(scanWriteBuffer(h, written, 2, 0x41, 16, 8), 0);
    const auto stored = m_emulator->BufferContents(0, 0x41);
    ASSERT_GE(stored.size(), 24u);
    EXPECT_TRUE(std::equal(pattern, pattern + 8, stored.begin() + 16));
    uint8_t back[8] = {};
    ASSERT_EQ(scanReadBuffer2(h, back, 2, 0x41, 16, 8, 0), 0);
    EXPECT_TRUE(std::equal(pattern, pattern + 8, back));

    EXPECT_EQ(scanObjectPosition(h, 1, 5), 0);
    uint8_t status[100] = {};
    EXPECT_EQ(scanObjectPosition(h, 9, 0), 2);
    EXPECT_EQ(scanGetLastAsc(h), 0x2400);
    (void)status;

    // The empty error list: a header saying no records.
    uint8_t result[64];
    std::memset(result, 0xEE, sizeof result);
    ASSERT_EQ(scanReceiveDiagnostic(h, result, 64), 0);
    EXPECT_EQ(result[0] | result[1] | result[2] | result[3], 0);
    EXPECT_EQ(result[4], 0xEE) << "nothing beyond what was read";
    // Lamp test, then its result: not an error list, passed through whole.
    // The lamp test with the lamp on; its report's byte 6 is the lamp.
    uint8_t lamp[5] = {0x00, 0x13, 0x00, 0x01, 0x01};
    ASSERT_EQ(scanSendDiagnostic(h, lamp, 5), 0);
    std::memset(result, 0, sizeof result);
    ASSERT_EQ(scanReceiveDiagnostic(h, result, 64), 0);
    EXPECT_EQ(result[1], 0x13);
    EXPECT_EQ(result[6], 1);

    int info1 = -1, info2 = -1;
    EXPECT_EQ(scanGetScsiInfo(h, &info1, &info2), 0);
    EXPECT_EQ(info1, 0);
    EXPECT_EQ(info2, 0);
    EXPECT_EQ(scanUseLargeBuffers(h), 1);
    EXPECT_EQ(scanUseSafeUSBTransfer(h, 1), 0);
    EXPECT_EQ(scanSetTiledThr(h, buffer, 16), 0) << "not carried over the network";
    EXPECT_TRUE(scanIsCalibrated(h, 0)) << "no light cycles: nothing to calibrate";
    EXPECT_EQ(scanTestDump(h), 0);
    EXPECT_EQ(scanGetScsiParameters(), 0);

    EXPECT_EQ(scanCloseScanner(h), 0);
}

TEST_F(CommandEmulator, UnitReservationsGoToTheScannerAndTheStorage) {
    StartEmulator();
    const int h = OpenScanner();
    const uint32_t me = plat::CurrentProcessId();

    EXPECT_EQ(scanReleaseUnit(h), 34) << "nobody holds the unit";
    ASSERT_EQ(scanReserveUnit(h), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(h), me);
    EXPECT_TRUE(g_pReservationStorage->IsUnitReservationReal(h));
    EXPECT_EQ(Commands(kReserve).size(), 1u);
    ASSERT_EQ(scanReserveUnit(h), 0) << "again: already ours, nothing sent";
    EXPECT_EQ(Commands(kReserve).size(), 1u);
    ASSERT_EQ(scanReleaseUnit(h), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(h), 0u);
    EXPECT_EQ(Commands(kRelease).size(), 1u);
    EXPECT_EQ(scanReleaseUnit(h), 34);

    // The speed test holds the unit around its measurement.
    m_emulator->ClearCommandLog();
    EXPECT_GE(scanSpeedTest(h), 0);
    EXPECT_EQ(Commands(kReserve).size(), 1u);
    EXPECT_EQ(Commands(kRelease).size(), 1u);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(h), 0u);

    // An automatic reservation (made by the library for its own work) ends
    // with an unload or load of the medium, a real one does not.
    bool now = false;
    ASSERT_EQ(INTERNAL_ReserveUnitIfRequired(h, &now), 0);
    ASSERT_TRUE(now);
    EXPECT_FALSE(g_pReservationStorage->IsUnitReservationReal(h));
    ASSERT_EQ(scanObjectPosition(h, 2, 0), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(h), me) << "absolute positioning keeps it";
    ASSERT_EQ(scanObjectPosition(h, 1, 0), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(h), 0u);
    ASSERT_EQ(scanReserveUnit(h), 0);
    ASSERT_EQ(scanObjectPosition(h, 0, 0), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(h), me);
    EXPECT_EQ(scanReleaseUnit(h), 0);
    EXPECT_EQ(scanCloseScanner(h), 0);
}

TEST_F(CommandEmulator, DiagnosticSessionsHoldTheLibraryAutomatically) {
    StartEmulator();
    const int h = OpenScanner();
    const uint32_t me = plat::CurrentProcessId();
    uint8_t begin[4] = {0x00, 0x02, 0x00, 0x00};
    uint8_t end[5] = {0x00, 0x00, 0x00, 0x01, 0x01};
    ASSERT_EQ(scanSendDiagnostic(h, begin, 4), 0);
    EXPECT_EQ(g_pReservationStorage->GetLibOwner(), me);
    EXPECT_FALSE(g_pReservationStorage->IsLibReservationReal());
    ASSERT_EQ(scanSendDiagnostic(h, end, 5), 0);
    EXPECT_EQ(g_pReservationStorage->GetLibOwner(), 0u);

    // A reservation the caller made itself is not the diagnostics' to end.
    ASSERT_TRUE(scanReserveLib());
    ASSERT_EQ(scanSendDiagnostic(h, begin, 4), 0);
    ASSERT_EQ(scanSendDiagnostic(h, end, 5), 0);
    EXPECT_EQ(g_pReservationStorage->GetLibOwner(), me);
    EXPECT_TRUE(g_pReservationStorage->IsLibReservationReal());
    EXPECT_TRUE(scanReleaseLib());
    EXPECT_EQ(scanCloseScanner(h), 0);
}

TEST_F(CommandEmulator, ReserveAndReleaseCarryTheMachinesKeyToAGigabitScanner) {
    StartEmulator(0x24);  // image data over TCP: no speed test at open
    const int h = OpenScanner();
    const ReservationKey stored = g_pReservationStorage->ReadReservationKey();
    ASSERT_NE(stored, ReservationKey{}) << "the start-up made the machine's key";
    m_emulator->ClearCommandLog();
    ASSERT_EQ(scanReserveUnit(h), 0);
    ASSERT_EQ(scanTestUnitReady(h), 0);
    ASSERT_EQ(scanReleaseUnit(h), 0);
    for (uint8_t op : {kReserve, kTestUnitReady, kRelease}) {
        const auto sent = Commands(op);
        ASSERT_EQ(sent.size(), 1u) << int(op);
        EXPECT_EQ(sent[0].key, stored) << "key bytes in the order the storage holds them, opcode " << int(op);
        EXPECT_EQ(sent[0].status, 0) << "the emulator took the key as the holder";
    }
    EXPECT_EQ(scanCloseScanner(h), 0);
}

// Another live process holds the unit, then the library: the frame's checks.
TEST_F(CommandEmulator, AnotherProcessesReservationsStopTheEntriesThatNeedThem) {
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int handle = 0;
        char step = 0;
        if (::read(toChild[0], &handle, sizeof handle) != sizeof handle)
            ::_exit(1);
        {
            CReservationStorage storage;
            bool already = false;
            storage.ReserveUnit(handle, true, &already);
            if (::write(toParent[1], &step, 1) != 1 || ::read(toChild[0], &step, 1) != 1)
                ::_exit(2);
            storage.ReleaseUnit(handle);
            storage.ReserveLib(static_cast<uint32_t>(::getpid()));
            if (::write(toParent[1], &step, 1) != 1 || ::read(toChild[0], &step, 1) != 1)
                ::_exit(2);
            storage.ReleaseLibByProcess(static_cast<uint32_t>(::getpid()));
        }
        ::_exit(0);
    }
    StartEmulator();
    const int h = OpenScanner();
    char step = 0;
    ASSERT_EQ(::write(toChild[1], &h, sizeof h), static_cast<ssize_t>(sizeof h));
    ASSERT_EQ(::read(toParent[0], &step, 1), 1);

    uint8_t data[16] = {};
    m_emulator->ClearCommandLog();
    const struct {
        const char* entry;
        int result;
        int expected;
    } unitHeld[] = {
        {"scanTestUnitReady", scanTestUnitReady(h), 0},
        {"scanInquiry", scanInquiry(h, data, 16), 0},
        {"scanGetBufferStatus", scanGetBufferStatus(h, data, 12), 34},
        {"scanWriteBuffer", scanWriteBuffer(h, data, 2, 0x41, 0, 4), 34},
        {"scanReadBuffer 0x14", scanReadBuffer(h, data, 2, 0x14, 0, 4), 34},
        {"scanReadBuffer 0x18", scanReadBuffer(h, data, 2, 0x18, 0, 4), 0},
        {"scanObjectPosition", scanObjectPosition(h, 1, 0), 34},
        {"scanSendDiagnostic", scanSendDiagnostic(h, data, 4), 34},
        {"scanReserveUnit", scanReserveUnit(h), 34},
        {"scanReleaseUnit", scanReleaseUnit(h), 34},
        {"scanSpeedTest", scanSpeedTest(h), -1},
    };
    for (const auto& c : unitHeld)
        EXPECT_EQ(c.result, c.expected) << c.entry;
    EXPECT_TRUE(Commands(kReserve).empty());
    EXPECT_TRUE(Commands(0x3B).empty()) << "no WRITE BUFFER went out";

    ASSERT_EQ(::write(toChild[1], &step, 1), 1);
    ASSERT_EQ(::read(toParent[0], &step, 1), 1);
    const struct {
        const char* entry;
        int result;
    } libraryHeld[] = {
        {"scanTestUnitReady", scanTestUnitReady(h)},
        {"scanInquiryPage", scanInquiryPage(h, data, 16, 0xC0)},
        {"scanReceiveDiagnostic", scanReceiveDiagnostic(h, data, 16)},
        {"scanReadBuffer", scanReadBuffer(h, data, 2, 0x41, 0, 4)},
        {"scanUseLargeBuffers", scanUseLargeBuffers(h)},
        {"scanUseSafeUSBTransfer", scanUseSafeUSBTransfer(h, 0)},
        {"scanGetScsiInfo", scanGetScsiInfo(h, nullptr, nullptr)},
    };
    for (const auto& c : libraryHeld)
        EXPECT_EQ(c.result, -151) << c.entry;
    EXPECT_EQ(scanGetHardwareType(h), 4u) << "questions without the library check still answer";

    ASSERT_EQ(::write(toChild[1], &step, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(scanTestUnitReady(h), 0) << "the library is free again";
    EXPECT_EQ(scanCloseScanner(h), 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        ::close(fd);
}

}  // namespace
}  // namespace qln::lowlevel::apitest

namespace qln::lowlevel::apitest {
namespace {

// The display name: the scanner's page 0xC7 name with its end cut (a "+"
// stays), then the connection text in brackets (the host name of a network
// scanner without gigabit properties), cut to the caller's buffer.
TEST_F(CommandEmulator, TheDisplayNameIsTheCutNameWithTheConnection) {
    struct Case {
        const char* stored;
        unsigned char size;
        const char* shown;
    };
    const Case cases[] = {
        {"Model 36      ", 64, "Model 36 (QLNEMU-CMD)"},
        {"Model+", 64, "Model+ (QLNEMU-CMD)"},
        {"Model 36-.;", 64, "Model 36 (QLNEMU-CMD)"},
        {"Model 36", 10, "Model 36 "},
        {"Model 36", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        StartEmulator(0, c.stored);
        const int h = OpenScanner();
        char shown[256];
        std::memset(shown, 'x', sizeof shown);
        ASSERT_EQ(scanGetScannerNameToDisplay(h, shown, c.size), 0);
        EXPECT_STREQ(shown, c.shown);
        EXPECT_EQ(shown[c.size], 'x') << "nothing written past the buffer";
        EXPECT_EQ(scanCloseScanner(h), 0);
        api::ResetLibraryForTests();
        m_emulator->Stop();
    }
}

TEST_F(CommandEmulator, TextEntriesRefuseForeignHandlesAndReachThePipelineLogs) {
    StartEmulator();
    const int h = OpenScanner();
    char shown[32] = {};
    EXPECT_EQ(scanGetScannerNameToDisplay(250, shown, sizeof shown), -100);
    EXPECT_EQ(scanWriteTextToLog(250, "x"), -100);
    EXPECT_EQ(scanWriteTextToSWScannerLog(250, "x"), -100);
    // A scanner without pipeline: nothing to write to, still success.
    EXPECT_EQ(scanWriteTextToLog(h, "no pipeline"), 0);
    EXPECT_EQ(scanWriteTextToSWScannerLog(h, "no pipeline"), 0);

    struct CLogPipeline final : CPipral {
        int Init(int, int, int, int, int) override { return 0; }
        void Notify(int) override {}
        void Log(bool, const char*) override {}
        void Log(bool, const char*, int) override {}
        void Log(bool, const char*, const char*) override {}
        void Log(bool, const char*, bool) override {}
        void SetLightCycleSupport(bool, int) override {}
        void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
        void* GetScannerRef() override { return nullptr; }
        void* GetLineMaskRef() override { return nullptr; }
        void Stop() override {}
        void LogText(const char* text) override { own.push_back(text); }
        void ExternalLog(const char* text) override { external.push_back(text); }
        std::vector<std::string> own, external;
    } pipeline;
    const int n = ScannerHandleTable().ResolveScannerHandle(h);
    ASSERT_GE(n, 0);
    api::g_ScannerInfo[n].pSWScanner = &pipeline;
    EXPECT_EQ(scanWriteTextToLog(h, "job 7 started"), 0);
    EXPECT_EQ(scanWriteTextToSWScannerLog(h, "operator note"), 0);
    EXPECT_EQ(scanWriteTextToLog(h, nullptr), 0);
    api::g_ScannerInfo[n].pSWScanner = nullptr;
    EXPECT_EQ(pipeline.own, (std::vector<std::string>{"job 7 started", ""}));
    EXPECT_EQ(pipeline.external, (std::vector<std::string>{"operator note"}));
}

TEST_F(CommandEmulator, ApplicationAccountInfoNeedsAnApiHandleAndWellFormedXml) {
    StartEmulator();
    const int h = OpenScanner();
    const int local = ScannerHandleTable().ResolveScannerHandle(h);
    EXPECT_EQ(scanApplicationAccountInfo(local, "<job id='1'/>"), -153);
    EXPECT_EQ(scanApplicationAccountInfo(250, "<job id='1'/>"), -153);
    if (!api::ScanAccountingLinked())
        GTEST_SKIP() << "the scan accounting is not part of this library";
    EXPECT_EQ(scanApplicationAccountInfo(h, "<job id='1'/>"), 0);
    EXPECT_EQ(scanApplicationAccountInfo(h, "<job>"), -100);
    EXPECT_EQ(logApplicationAccountInfo("tool", "<a>"), -100);
}

TEST(ByteOrderHelpers, ReadScannerDataAsBigEndian) {
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes16(0x00FF), 0xFF00);
    const unsigned char data[] = {0xAA, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE};
    EXPECT_EQ(ReadBigEndianUInt32(data, 1), 0x12345678u);
    EXPECT_EQ(ReadBigEndianUInt32(data, 3), 0x5678FFFEu) << "no sign extension";
}

}  // namespace
}  // namespace qln::lowlevel::apitest

namespace qln::lowlevel::apitest {
namespace {

// A 600 dpi colour window with a long descriptor; the speed byte (68) left 0.
std::vector<uint8_t> UdpPageWindow(uint32_t width, uint32_t lines) {
    std::vector<uint8_t> w(8 + 64, 0);
    w[7] = 64;
    auto be16 = [&](size_t at, uint32_t v) {
        w[at] = static_cast<uint8_t>(v >> 8);
        w[at + 1] = static_cast<uint8_t>(v);
    };
    be16(10, 600);
    be16(12, 600);
    be16(24, width);
    be16(28, lines);
    w[33] = 5;
    w[34] = 24;
    return w;
}

// The speed byte the emulator received with the last SET WINDOW ("speed N" in its note).
int LastWindowSpeed(const std::vector<qlnemu::CommandLogEntry>& windows) {
    if (windows.empty())
        return -1;
    const std::string& note = windows.back().note;
    const size_t at = note.find(" speed ");
    return at == std::string::npos ? -1 : std::atoi(note.c_str() + at + 7);
}

// Pages one after the other over the UDP image channel, without an unload in
// between: the speed test of each window must reach the scanner's test data
// although the protocol of the page before is still set up. Left alive, that
// protocol took the test's datagrams, the test ended at speed 0 and the window
// asked the scanner for 1 MB/s.
TEST_F(CommandEmulator, EachWindowOfAUdpScannerMeasuresTheLineAfterAFinishedPage) {
    m_address = "127.0.0.2";
    StartEmulator(0x04);
    const int handle = OpenScanner();
    constexpr uint32_t kWidth = 1200, kLines = 200;  // in 1/1200 inch: 600 x 100 pixels at 600 dpi
    constexpr uint64_t kPage = uint64_t{kWidth / 2} * (kLines / 2) * 3;
    std::vector<uint8_t> buffer(1 << 16);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        auto window = UdpPageWindow(kWidth, kLines);
        ASSERT_EQ(scanSetWindow(handle, window.data(), static_cast<int>(window.size())), 0);
        const int speed = LastWindowSpeed(Commands(0x24));
        EXPECT_GT(speed, 129) << "the speed test found the line (speed byte 128 + MB/s)";
        EXPECT_EQ(window[68], speed) << "the caller sees the speed byte that went out";
        uint8_t list = 0;
        ASSERT_EQ(scanScan(handle, &list, 1), 0);
        uint64_t have = 0;
        int rc = 0;
        do {
            int got = 0;
            rc = scanRead(handle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got);
            have += static_cast<uint64_t>(std::max(got, 0));
        } while (rc == 0);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(scanGetLastAsc(handle), 0x3B09) << "end of medium";
        EXPECT_EQ(have, kPage);
    }
    EXPECT_EQ(scanCloseScanner(handle), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

}  // namespace
}  // namespace qln::lowlevel::apitest
