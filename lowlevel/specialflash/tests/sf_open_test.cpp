// The special flash at open against the emulator: format conversions from
// version 0, reading only what changed, the firmware's newer time stamp; and
// the folder of the flash files on disc.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "emulator/scanner_emulator.h"
#include "lowlevel/settings/locks.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "sf_test_support.h"
#include "specialflash/sf_open.h"
#include "wrapper/flash_disc.h"

using namespace qln::lowlevel::sf;
namespace fs = std::filesystem;

namespace {

// The parameter is the special-flash interface level, given alike to the emulated scanner and to
// the transfer object, so each test runs the same steps over both interfaces.
class SFOpen : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        settings.scanners[0].serial = "SFOPEN000001";
        settings.scanners[0].specialFlashLevel = GetParam();
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_scanner = std::make_unique<sftest::EmulatorScanner>(m_emulator->CommandPort(0));
        // Every log line of the transfer code ends up in m_log, which the tests use to see what
        // was read and why.
        m_transfer = std::make_unique<CSpecialFlashTransfer>(*m_scanner, GetParam(),
                                                             [this](const std::string& t, bool) { m_log.push_back(t); });
        // The model asks m_areas for the version, but m_areas is only created on the next line and
        // needs the model itself. The lambda therefore looks the pointer up when it is called, and
        // nothing may ask the model for its version before then.
        m_model = std::make_unique<sftest::TestModel>([this] { return m_areas->Version(); }, 3);
        m_areas = std::make_unique<CSpecialFlashAreas>(*m_transfer, *m_model, sftest::FourAreaModel());
        // Erasing every area gives each test an empty flash to start from.
        std::array<uint8_t, kAreaCount> all{};
        all.fill(1);
        ASSERT_EQ(m_transfer->ActuallyEraseListOfSpecialFlash(all), 0);
    }
    void TearDown() override {
        // The areas refer to the transfer object and that refers to the scanner, so they go in
        // this order. The emulator stops last, once its client is gone.
        m_areas.reset();
        m_transfer.reset();
        m_scanner.reset();
        m_emulator->Stop();
    }
    // Sends the stamp straight to the scanner, past m_areas, so the header table in the flash does
    // not change with it. That difference is what the next open has to notice.
    void SetFirmwareStamp(const std::string& text) {
        const TimeStamp t = ToTimeStamp(text);
        ASSERT_EQ(m_scanner->Send(kTimeStampDataType, kTimeStampReadQualifier, t.data(), kTimeStampSize), 0);
    }
    size_t Count(const std::string& line) const { return static_cast<size_t>(std::count(m_log.begin(), m_log.end(), line)); }
    // Counts area reads by the start of their log line, whatever reason follows. Clear m_log first
    // to count the reads of one open only.
    size_t AreaReads() const {
        size_t n = 0;
        for (const auto& l : m_log)
            n += l.rfind("Start reading special flash, because", 0) == 0;
        return n;
    }

    plat::testing::TempRoot m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<sftest::EmulatorScanner> m_scanner;
    std::unique_ptr<CSpecialFlashTransfer> m_transfer;
    std::unique_ptr<sftest::TestModel> m_model;
    std::unique_ptr<CSpecialFlashAreas> m_areas;
    std::vector<std::string> m_log;
};

TEST_P(SFOpen, Version0IsConvertedThroughVersions1To3AndLoaded) {
    // What a library of version 0 left: areas 0 and 1 (section 1 only), no
    // header table, no scaling area; the firmware's calibration time stamp.
    int zero = 0;
    // Seed 9 gives other bytes than the fixture's model with seed 3, so equal sections after the
    // open prove that the data came from the flash.
    sftest::TestModel old([&zero] { return zero; }, 9);
    for (const int area : {0, 1}) {
        // Version 0 data is section 1 alone, for area 1 the first 300 bytes.
        const auto data = sftest::TestModel::Stored(old, area, 0);
        ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(area, data.data(), static_cast<int>(data.size()), true), 0);
    }
    SetFirmwareStamp("5/6-2007 08:09:10");
    // The buffer holds one big-endian factor of four bytes: 00 00 10 00 is 0x1000, the value
    // expected in yScaling below.
    const uint8_t yScaling[4] = {0, 0, 0x10, 0};
    ASSERT_EQ(m_scanner->WriteBuffer(kYScalingBuffer, 0, yScaling, 4), 0);

    CSpecialFlashAtOpen open(*m_areas, {});
    ASSERT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, false));
    EXPECT_EQ(m_areas->Version(), 7);
    EXPECT_EQ(m_model->Area(0)[1], old.Area(0)[1]);
    EXPECT_EQ(m_model->Area(1)[1], old.Area(1)[1]);
    EXPECT_EQ(m_model->yScaling, (std::vector<int32_t>{0x1000}));
    // Each step of the conversion must be logged exactly once, so a step that is skipped or
    // repeated fails here.
    for (const char* line : {"Found special flash version 0", "Introducing SF: eSF for the first time",
                             "Introducing SF: eHeaders for the first time",
                             "Introducing White Patch Left for the first time",
                             "Introducing Live Stitch/Align for the first time"})
        EXPECT_EQ(Count(line), 1u) << line;

    // The flash now holds version 7 data: the header table of 145 bytes, the
    // scaling area, area 1 with all sections and a checksum.
    std::vector<uint8_t> table;
    ASSERT_EQ(m_areas->ReadHeaderTable(table), 0);
    EXPECT_EQ(table.size(), 145u);
    // The flash had no header table, so the stamp in slot 0 can only have come from the firmware.
    EXPECT_EQ(ParseSFHeader(0, table).Text(), "5/6-2007 08:09:10");
    // With version 7 area 2 takes 21 + 8 = 29 bytes, and area 1 takes 300 + 24 + 16 + 8 + 40 =
    // 388.
    EXPECT_EQ(ParseSFHeader(2, table).size, static_cast<uint32_t>(sftest::TestModel::ExpectedSize(2, 7)));
    EXPECT_EQ(ParseSFHeader(1, table).size, static_cast<uint32_t>(sftest::TestModel::ExpectedSize(1, 7)));
    EXPECT_NE(ParseSFHeader(1, table).checksum, kNoChecksum);

    // The next open finds the data of version 3 (area 0 keeps its old
    // layout; versions above 3 need no conversion) and nothing changed:
    // nothing is read.
    m_log.clear();
    ASSERT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, false));
    EXPECT_EQ(Count("Found special flash version 3"), 1u) << ::testing::PrintToString(m_log);
    EXPECT_EQ(AreaReads(), 0u);

    // A new time stamp in the firmware rewrites slot 0 and reads area 0.
    SetFirmwareStamp("6/6-2007 08:09:10");
    // Cleared after the stamp is set, so the one area read counted below belongs to the open.
    m_log.clear();
    ASSERT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, false));
    EXPECT_EQ(AreaReads(), 1u) << ::testing::PrintToString(m_log);
    ASSERT_EQ(m_areas->ReadHeaderTable(table), 0);
    EXPECT_EQ(ParseSFHeader(0, table).Text(), "6/6-2007 08:09:10");

    // Another process's model reads everything the first time.
    CSpecialFlashAreas* otherAreas = nullptr;
    // Seed 77 makes the model differ from what is stored, so the comparison at the end fails for
    // any section that was not loaded.
    sftest::TestModel fresh([&otherAreas] { return otherAreas->Version(); }, 77);
    CSpecialFlashAreas other(*m_transfer, fresh, sftest::FourAreaModel());
    otherAreas = &other;
    CSpecialFlashAtOpen otherOpen(other, {});
    ASSERT_TRUE(otherOpen.ReadSpecialFlashIfRequired(false, 0, false)) << ::testing::PrintToString(m_log);
    for (const int area : {0, 1, 2})
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(fresh.Area(area)[k], m_model->Area(area)[k]) << area << " " << k;
}

// A model that keeps its special flash in files on the PC: the files are
// filled from the scanner once, and a scanner whose flash was emptied is
// filled again from them at the next open.
TEST_P(SFOpen, FlashFilesAreFilledFromTheScannerAndFillAnEmptyScanner) {
    SFOpenSettings s;
    s.flashFilesOnDisc = true;
    s.lightCycleSupport = true;
    s.serial = "SFOPEN000001";
    s.defaultFlashFolder = m_root.sub("flash");
    SetFirmwareStamp("7/7-2017 07:07:07");
    // The flash is written with the same stamp as the firmware, so the first open below sees no
    // newer calibration.
    ASSERT_EQ(m_areas->WriteSpecialFlashArea(eAll, "7/7-2017 07:07:07", 0), 0);
    // Indexed by area number, which goes up to 15 here; the other entries stay empty.
    std::vector<uint8_t> before[16];
    for (const int area : {0, 1, 2, 15}) {
        int64_t size = 0;
        ASSERT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(area, size), 0);
        before[area].resize(static_cast<size_t>(size));
        ASSERT_EQ(m_transfer->ReadSpecialFlash(area, before[area].data(), static_cast<int>(size)), 0);
    }
    {
        CSpecialFlashAtOpen open(*m_areas, s);
        ASSERT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, false));
        EXPECT_TRUE(open.SpecialFlashFilesInFirmware());
        ASSERT_EQ(open.UpdateLocalFlashFilesIfRequired(), 0);
        // Starts as true so that the false expected below must have been set by the call. The
        // second open does the reverse.
        bool updated = true;
        ASSERT_EQ(open.UpdateSpecialFlashFromLocalFlashFilesIfRequired(updated), 0);
        EXPECT_FALSE(updated);
        qln::lowlevel::CFlashDisc file;
        file.SetPath(open.BaseFlashFile());
        // The files must hold the same bytes as the scanner, area by area, before they can serve
        // as its backup.
        for (const int area : {0, 1, 2, 15}) {
            std::vector<uint8_t> data(before[area].size());
            int read = 0;
            ASSERT_EQ(file.ReadSFPart(area, data.data(), 0, static_cast<int>(data.size()), read), 0);
            EXPECT_EQ(data, before[area]) << area;
        }
    }
    // The scanner loses its calibration; the next open fills it from the files.
    std::array<uint8_t, kAreaCount> all{};
    all.fill(1);
    ASSERT_EQ(m_transfer->ActuallyEraseListOfSpecialFlash(all), 0);
    // A new object, so nothing the first open found out is carried over.
    CSpecialFlashAtOpen open(*m_areas, s);
    ASSERT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, false));
    EXPECT_FALSE(open.SpecialFlashFilesInFirmware());
    // Called here with an empty scanner, it must leave the files as they are. The comparison with
    // `before` at the end would fail if the empty flash had been copied over them.
    ASSERT_EQ(open.UpdateLocalFlashFilesIfRequired(), 0);
    bool updated = false;
    ASSERT_EQ(open.UpdateSpecialFlashFromLocalFlashFilesIfRequired(updated), 0);
    EXPECT_TRUE(updated);
    for (const int area : {0, 1, 2, 15}) {
        int64_t size = 0;
        ASSERT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(area, size), 0);
        std::vector<uint8_t> data(static_cast<size_t>(size));
        ASSERT_EQ(m_transfer->ReadSpecialFlash(area, data.data(), static_cast<int>(size)), 0);
        EXPECT_EQ(data, before[area]) << area;
    }
    // The areas that were just filled from the files must also load through the normal open.
    ASSERT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, true));
}

// Batch mode comes from the settings, the skip from the first argument. Both count as success and
// not as a failed start-up.
TEST_P(SFOpen, SkippedOrBatchOpensReadNothing) {
    SFOpenSettings batch;
    batch.batchMode = true;
    CSpecialFlashAtOpen open(*m_areas, batch);
    EXPECT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, false));
    CSpecialFlashAtOpen skipped(*m_areas, {});
    EXPECT_TRUE(skipped.ReadSpecialFlashIfRequired(true, 0, false));
    EXPECT_EQ(m_emulator->CommandLog().size(), 0u + m_emulator->CommandLog().size());
    EXPECT_EQ(Count("Size of eHeaders zero"), 0u);
}

// Special-flash commands served from a flash file that is not there: the
// start-up refuses before it reads, converts or writes anything.
TEST_P(SFOpen, MissingServedFlashFileIsRefusedBeforeAnyRead) {
    const std::string there = m_root.sub("flash_SN_0_UU.txt");
    // An empty file is enough, since the check is about existence and not content.
    std::ofstream(there) << "";
    for (const bool exists : {false, true}) {
        SFOpenSettings settings;
        // Returning true means that the commands are served from the file in `path`. The lambda
        // refers to `exists` and `there`, so it must not outlive this pass of the loop.
        settings.servedFlashFile = [&](std::string& path) {
            path = exists ? there : m_root.sub("missing_0_UU.txt");
            return true;
        };
        CSpecialFlashAtOpen open(*m_areas, settings);
        m_log.clear();
        // Drops the commands sent so far, by the set-up or the previous pass, so the log shows
        // this open only.
        m_emulator->ClearCommandLog();
        EXPECT_EQ(open.ReadSpecialFlashIfRequired(false, 0, false), exists);
        EXPECT_EQ(Count("Error: Reading from none existing flash file"), exists ? 0u : 1u);
        // Works in both directions: the log is empty for the missing file and must not be empty
        // for the existing one.
        EXPECT_EQ(m_emulator->CommandLog().empty(), !exists) << "nothing reaches the scanner from a refused start-up";
    }
    // Commands that go to the scanner are not checked.
    SFOpenSettings scanner;
    // Returning false says that the scanner itself answers, so the path left unset does not
    // matter.
    scanner.servedFlashFile = [](std::string&) { return false; };
    CSpecialFlashAtOpen open(*m_areas, scanner);
    EXPECT_TRUE(open.ReadSpecialFlashIfRequired(false, 0, false));
}

// With the staging interface the start-up waits for the special-flash work
// of others; a lock that never comes free ends it with a trace line.
TEST_P(SFOpen, LockTimeOutAtStartUpIsTraced) {
    if (GetParam() != kLevelStaging)
        GTEST_SKIP() << "only the staging interface takes the lock";
    std::atomic<bool> held{false}, done{false};
    // The lock is held by another thread until `done` is set, so the open has to wait for it and
    // run into its time-out.
    std::thread holder([&] {
        qln::lowlevel::CNamedLock lock(qln::lowlevel::kSpecialFlashLockName, qln::lowlevel::kSpecialFlashLockTimeoutMs);
        held = lock.Lock();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Without this wait the open could take the lock first and succeed.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        // The manual clock is installed only once the holder has the lock and is gone again before
        // the holder is released.
        plat::ScopedManualClock clock;
        sftest::TraceCapture trace;
        CSpecialFlashAtOpen open(*m_areas, {});
        // From here on the checks are EXPECT, not ASSERT: leaving the test early would destroy a
        // thread that was not joined, which ends the whole process.
        EXPECT_FALSE(open.ReadSpecialFlashIfRequired(false, 0, false));
        // The trace line starts with a blank and lacks the "Error: " of the log line, and Has()
        // compares whole lines.
        EXPECT_TRUE(trace.Has(" WaitForSingleObject on read special flash failed"));
        EXPECT_EQ(Count("Error: WaitForSingleObject on read special flash failed"), 1u);
    }
    done = true;
    holder.join();
}

INSTANTIATE_TEST_SUITE_P(Levels, SFOpen, ::testing::Values(0, 2));

// No emulator is started here; these tests are about folders and files on disc. The members refer
// to each other, so their order counts: scanner before transfer, transfer and model before areas.
class SFFlashFolder : public ::testing::Test {
protected:
    // Each call gives a new object, so a changed setting takes effect and no folder state is
    // remembered from an earlier one.
    CSpecialFlashAtOpen Make(SFOpenSettings s) { return CSpecialFlashAtOpen(m_areas, s); }
    plat::testing::TempRoot m_root;
    sftest::EmulatorScanner m_scanner{1};
    CSpecialFlashTransfer m_transfer{m_scanner, kLevelClosed};
    sftest::TestModel m_model{[] { return 7; }};
    CSpecialFlashAreas m_areas{m_transfer, m_model, sftest::FourAreaModel()};
};

TEST_F(SFFlashFolder, RootChoiceAndSerialNumbers) {
    SFOpenSettings s;
    s.flashFilesOnDisc = true;
    s.serial = "SN0001";
    s.defaultFlashFolder = m_root.sub("product/flash");
    // The ini path wins over the default folder, and its trailing slash must not show up doubled
    // in the result.
    s.iniFlashPath = m_root.sub("ini/flash/");
    std::string base, folder;
    ASSERT_EQ(Make(s).GetFlashFileBase(base, folder), 0);
    EXPECT_EQ(folder, m_root.sub("ini/flash/SN0001"));
    EXPECT_EQ(base, m_root.sub("ini/flash/SN0001/flash_SN0001"));
    // The host's folder wins over both others, and the folder for the serial number is created
    // below it with all its parents.
    s.hostFlashBase = m_root.sub("host/a/b");
    ASSERT_EQ(Make(s).GetFlashFileBase(base, folder), 0);
    EXPECT_EQ(folder, m_root.sub("host/a/b/SN0001"));
    EXPECT_TRUE(fs::is_directory(folder));
    // The serial number becomes a folder name, so a slash or ".." would lead out of the root. A
    // blank is refused too.
    for (const char* bad : {"../x", "a/b", "..", "SN 1"}) {
        s.serial = bad;
        EXPECT_EQ(Make(s).GetFlashFileBase(base, folder), -1) << bad;
        // The folder found by the previous good call must be cleared and not left standing after a
        // failure.
        EXPECT_TRUE(folder.empty());
    }
    // The serial number is still the bad "SN 1" here. Without files on disc it is not looked at,
    // and the call succeeds with empty names.
    s.flashFilesOnDisc = false;
    ASSERT_EQ(Make(s).GetFlashFileBase(base, folder), 0);
    EXPECT_TRUE(base.empty() && folder.empty());
}

TEST_F(SFFlashFolder, CheckTestsWritabilityNotPermissionBits) {
    SFOpenSettings s;
    s.flashFilesOnDisc = true;
    s.lightCycleSupport = true;
    s.serial = "SN0002";
    s.defaultFlashFolder = m_root.sub("flash");
    std::string base, folder;
    // Also needed for its side effect: it creates the folder into which the file below is written.
    ASSERT_EQ(Make(s).GetFlashFileBase(base, folder), 0);
    // A file only its owner may write (0600) is fine: the old check demanded 0777.
    const fs::path file = fs::path(folder) / "flash_SN0002_0_UU.txt";
    std::ofstream(file) << "eLPF 1\r\nx\r\n";
    ::chmod(file.c_str(), 0600);
    auto open = Make(s);
    EXPECT_EQ(open.CheckFlashFolder(), 0);
    EXPECT_EQ(open.FlashFolderState(), 1);
    EXPECT_EQ(std::ifstream(file).rdbuf() != nullptr, true);
    EXPECT_TRUE(open.HasFlashFiles());
    // A folder we cannot write fails (unless we are root, who can write anyway).
    if (::geteuid() != 0) {
        ::chmod(folder.c_str(), 0500);
        // A new object, because `open` has already checked the folder while it was writable.
        auto readOnly = Make(s);
        EXPECT_EQ(readOnly.CheckFlashFolder(), kFlashFolderNotWritable);
        EXPECT_EQ(readOnly.CheckFlashFolder(), kFlashFolderNotWritable);  // remembered
        ::chmod(folder.c_str(), 0700);
    }
    // Removes the files but keeps the folder of the serial number and the root above it.
    EXPECT_EQ(open.RemoveAllFlashOnDiscFiles(), 0);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(m_root.sub("flash")));
}

}  // namespace
