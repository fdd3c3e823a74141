// Backup, removal and restore of the stored calibration against the network
// scanner emulator: the backup folder compared with the flash (diff -r), the
// refused backup folders, the submit that never ends, and processes killed
// with SIGKILL in the middle of backups and restores.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "emulator/scanner_emulator.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "sf_test_support.h"
#include "stress_progress.h"
#include "specialflash/backup_files.h"
#include "specialflash/stored_calibration.h"

using namespace qln::lowlevel::sf;
namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "SFBACKUP0001";
using Bytes = std::vector<uint8_t>;
using Flash = std::map<int, Bytes>;

// In one read: the kill rig compares every file of its folders after each
// kill, and a byte-by-byte stream iterator was most of its time unoptimised.
Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    Bytes b(size > 0 ? static_cast<size_t>(size) : 0);
    in.seekg(0);
    if (!b.empty() && !in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size())))
        b.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return b;
}
void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                               static_cast<std::streamsize>(b.size()));
}
std::map<std::string, Bytes> FolderFiles(const fs::path& dir) {
    std::map<std::string, Bytes> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out[fs::relative(it->path(), dir).string()] = ReadFile(it->path());
    return out;
}

class StoredCalibrationRig : public ::testing::Test {
protected:
    // `seed`: store a calibration beside the factory one (the flash file
    // keeps what an earlier start stored).
    void Start(int level, int writeState = -1, bool seed = true) {
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        settings.scanners[0].serial = kSerial;
        settings.scanners[0].specialFlashLevel = level;
        settings.scanners[0].specialFlashWriteState = writeState;
        settings.scanners[0].specialFlashFile = m_root.sub("emulator_flash.bin");
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_scanner = std::make_unique<sftest::EmulatorScanner>(m_emulator->CommandPort(0));
        m_transfer = std::make_unique<CSpecialFlashTransfer>(*m_scanner, level);
        m_level = level;
        if (!seed)
            return;
        // A calibration beside the factory one: areas 1 and 15, and the parameter blocks.
        Bytes area1(0x8100);
        for (size_t i = 0; i < area1.size(); ++i)
            area1[i] = static_cast<uint8_t>(i ^ 0x5A);
        ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(1, area1.data(), static_cast<int>(area1.size()), true), 0);
        const Bytes headers = UpdateHeaderTable({}, {});
        ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(15, headers.data(), static_cast<int>(headers.size()), true), 0);
        Bytes block0(512, 0x16), block1(96, 0x1A);
        ASSERT_EQ(m_scanner->WriteBuffer(0x16, 0, block0.data(), 512), 0);
        ASSERT_EQ(m_scanner->WriteBuffer(0x1A, 0, block1.data(), 96), 0);
    }
    void TearDown() override {
        m_transfer.reset();
        m_scanner.reset();
        if (m_emulator)
            m_emulator->Stop();
    }
    std::unique_ptr<CStoredCalibration> Make(StoredCalibrationSettings s = {}) {
        return std::make_unique<CStoredCalibration>(*m_scanner, [this](const std::string& t, bool) { m_log.push_back(t); }, s);
    }
    Flash ReadFlash() {
        Flash flash;
        for (int area = 0; area < kAreaCount; ++area) {
            int64_t size = 0;
            EXPECT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(area, size), 0);
            if (size <= 0)
                continue;
            Bytes data(static_cast<size_t>(size));
            EXPECT_EQ(m_transfer->ReadSpecialFlash(area, data.data(), static_cast<int>(size)), 0);
            flash[area] = data;
        }
        return flash;
    }
    // The flash in the backup layout, written independently of the backup code.
    void DumpFlash(const fs::path& dir) {
        fs::create_directories(dir);
        for (const auto& [area, data] : ReadFlash())
            WriteFile(dir / FlashFileName(area), MakeBackupItem(data));
        Bytes block0(512), block1(96);
        ASSERT_EQ(m_scanner->ReadBuffer(0x16, 0, block0.data(), 512), 0);
        ASSERT_EQ(m_scanner->ReadBuffer(0x1A, 0, block1.data(), 96), 0);
        WriteFile(dir / "parm_00.dat", MakeBackupItem(block0));
        WriteFile(dir / "parm_01.dat", MakeBackupItem(block1));
        const std::string info = std::string("Serial=") + kSerial + "\n";
        WriteFile(dir / "info.dat", Bytes(info.begin(), info.end()));
    }
    void ChangeFlash() {
        Bytes other(300, 0xEE);
        ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(1, other.data(), 300, true), 0);
        ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(7, other.data(), 300, true), 0);
        ASSERT_EQ(m_transfer->ActuallyEraseSpecialFlash(0), 0);
    }
    bool Erased() const {
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x3B && e.cdb[2] == 0x3F)
                return true;
        return false;
    }

    plat::testing::TempRoot m_root;
    int m_level = 0;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<sftest::EmulatorScanner> m_scanner;
    std::unique_ptr<CSpecialFlashTransfer> m_transfer;
    std::vector<std::string> m_log;
};

class StoredCalibration : public StoredCalibrationRig, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { Start(GetParam()); }
};

TEST_P(StoredCalibration, BackupEqualsTheFlashAndRestoresIt) {
    const std::string folder = m_root.sub("backup") + "/";
    const Flash before = ReadFlash();
    ASSERT_EQ(Make()->Backup(folder, kSerial), 0);
    DumpFlash(m_root.sub("reference"));
    EXPECT_EQ(std::system(("diff -r " + m_root.sub("backup") + " " + m_root.sub("reference") + " >/dev/null").c_str()), 0);

    ChangeFlash();
    ASSERT_NE(ReadFlash(), before);
    ASSERT_EQ(Make()->Restore(folder, kSerial), 0);
    EXPECT_EQ(ReadFlash(), before);

    ASSERT_EQ(Make()->RemoveBackup(folder, kSerial), 0);
    EXPECT_FALSE(fs::exists(m_root.sub("backup")));
    EXPECT_EQ(Make()->RemoveBackup(folder, kSerial), 0);  // nothing there: fine
}

TEST_P(StoredCalibration, BackupFolderWithSomeAreasRestoresThoseOnly) {
    const std::string folder = m_root.sub("backup") + "/";
    ASSERT_EQ(Make()->Backup(folder, kSerial), 0);
    const Flash before = ReadFlash();
    fs::remove(m_root.sub("backup/flash_00.dat"));
    fs::remove(m_root.sub("backup/flash_15.dat"));
    fs::remove(m_root.sub("backup/info.dat"));  // a backup of the calibration interface
    ASSERT_EQ(Make()->Restore(folder, kSerial), 0);
    Flash expected = before;
    expected.erase(0);
    expected.erase(15);
    EXPECT_EQ(ReadFlash(), expected);
    EXPECT_NE(std::find(m_log.begin(), m_log.end(), "Restore: the backup has no info.dat, its scanner is not checked"),
              m_log.end());
}

TEST_P(StoredCalibration, BadBackupFoldersAreRefusedBeforeAnyErase) {
    const std::string folder = m_root.sub("backup") + "/";
    ASSERT_EQ(Make()->Backup(folder, kSerial), 0);
    const fs::path good = m_root.sub("good");
    fs::copy(m_root.sub("backup"), good);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        int number;
    };
    auto truncate = [](const fs::path& p, size_t keep) {
        Bytes b = ReadFile(p);
        b.resize(keep);
        WriteFile(p, b);
    };
    auto setSize = [](const fs::path& p, uint32_t size) {
        Bytes b = ReadFile(p);
        PutBe32(b.data(), size);
        WriteFile(p, b);
    };
    auto writeText = [](const fs::path& p, const std::string& text) { WriteFile(p, Bytes(text.begin(), text.end())); };
    std::mutex fifoLock;
    std::vector<fs::path> fifos;
    auto fifo = [&](const fs::path& p) {
        fs::remove(p);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
        const std::lock_guard<std::mutex> lock(fifoLock);
        fifos.push_back(p);
    };
    // A reader that waits on a FIFO is let go after a while, so that a
    // restore which blocks on one fails this test instead of hanging it.
    std::atomic<bool> over{false};
    std::thread release([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!over && std::chrono::steady_clock::now() < until)
            ::usleep(20000);
        while (!over)
            for (const fs::path& p : [&] {
                     const std::lock_guard<std::mutex> lock(fifoLock);
                     return fifos;
                 }()) {
                const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                ::usleep(20000);
            }
    });
    const Case cases[] = {
        {"short area file", [&](const fs::path& d) { truncate(d / "flash_01.dat", 100); }, 89},
        {"area file without its size", [&](const fs::path& d) { truncate(d / "flash_03.dat", 3); }, 89},
        {"area file stating size 0", [&](const fs::path& d) { setSize(d / "flash_01.dat", 0); }, 89},
        {"area file stating 4 GiB", [&](const fs::path& d) { setSize(d / "flash_01.dat", 0xFFFFFFFFu); }, 89},
        {"area file longer than stated", [&](const fs::path& d) { setSize(d / "flash_01.dat", 100); }, 89},
        {"unreadable area file", [&](const fs::path& d) {
             fs::remove(d / "flash_03.dat");
             fs::create_directory(d / "flash_03.dat");
         }, 89},
        {"no parameter files", [&](const fs::path& d) {
             fs::remove(d / "parm_00.dat");
             fs::remove(d / "parm_01.dat");
         }, 93},
        {"parameter block of another size", [&](const fs::path& d) { setSize(d / "parm_00.dat", 511); }, 84},
        {"short parameter file", [&](const fs::path& d) { truncate(d / "parm_01.dat", 50); }, 90},
        {"backup of another scanner", [&](const fs::path& d) { WriteFile(d / "info.dat", Bytes{'S', 'e', 'r', 'i', 'a', 'l', '=', 'X', '\n'}); }, 89},
        {"info.dat naming no serial", [&](const fs::path& d) { writeText(d / "info.dat", "Serial=\n"); }, 89},
        {"info.dat of garbage", [&](const fs::path& d) { writeText(d / "info.dat", "\x01\xFFgarbage"); }, 89},
        {"info.dat with an empty first line", [&](const fs::path& d) { writeText(d / "info.dat", std::string("\nSerial=") + kSerial + "\n"); }, 89},
        {"empty info.dat", [&](const fs::path& d) { writeText(d / "info.dat", ""); }, 89},
        {"FIFO as info.dat", [&](const fs::path& d) { fifo(d / "info.dat"); }, 89},
        {"FIFO as an area file", [&](const fs::path& d) { fifo(d / "flash_01.dat"); }, 89},
        {"FIFO as a parameter file", [&](const fs::path& d) { fifo(d / "parm_00.dat"); }, 90},
        {"link as an area file", [&](const fs::path& d) {
             fs::rename(d / "flash_01.dat", d / "elsewhere.dat");
             fs::create_symlink("elsewhere.dat", d / "flash_01.dat");
         }, 89},
        {"area of 16 MiB", [&](const fs::path& d) { WriteFile(d / "flash_02.dat", MakeBackupItem(Bytes(16u << 20, 1))); }, 89},
    };
    const Flash before = ReadFlash();
    for (const Case& c : cases) {
        const fs::path dir = m_root.sub(std::string("bad_") + std::to_string(&c - cases));
        fs::copy(good, dir);
        c.damage(dir);
        m_emulator->ClearCommandLog();
        EXPECT_EQ(Make()->Restore(dir.string() + "/", kSerial), StoredCalibrationError(static_cast<uint16_t>(c.number))) << c.what;
        EXPECT_FALSE(Erased()) << c.what;
        EXPECT_EQ(ReadFlash(), before) << c.what;
    }
    over = true;
    release.join();
}

TEST_P(StoredCalibration, RemovalDeletesOnlyItsOwnFiles) {
    const std::string folder = m_root.sub("backup") + "/";
    ASSERT_EQ(Make()->Backup(folder, kSerial), 0);
    WriteFile(m_root.sub("backup/notes.txt"), Bytes{'x'});
    // A new backup keeps the stranger's file.
    ASSERT_EQ(Make()->Backup(folder, kSerial), 0);
    EXPECT_TRUE(fs::exists(m_root.sub("backup/notes.txt")));
    EXPECT_TRUE(fs::exists(m_root.sub("backup/info.dat")));
    EXPECT_EQ(Make()->RemoveBackup(folder, kSerial), StoredCalibrationError(96));
    EXPECT_TRUE(fs::exists(m_root.sub("backup/notes.txt")));
    EXPECT_FALSE(fs::exists(m_root.sub("backup/flash_01.dat")));
    EXPECT_FALSE(fs::exists(m_root.sub("backup/info.dat")));
}

// A write into the erased scanner that fails puts back what the scanner held
// before the restore: a 5 MiB area (within what the library's commands carry,
// beyond what the scanner takes), and faults injected into the area data and
// the parameter block writes after the erase.
TEST_P(StoredCalibration, FailedWriteAfterTheEraseWritesTheOldCalibrationBack) {
    const std::string folder = m_root.sub("backup") + "/";
    ASSERT_EQ(Make()->Backup(folder, kSerial), 0);
    const fs::path good = m_root.sub("good");
    fs::copy(m_root.sub("backup"), good);
    ChangeFlash();
    const Flash before = ReadFlash();
    Bytes blocksBefore(512 + 96);
    ASSERT_EQ(m_scanner->ReadBuffer(0x16, 0, blocksBefore.data(), 512), 0);
    ASSERT_EQ(m_scanner->ReadBuffer(0x1A, 0, blocksBefore.data() + 512, 96), 0);
    struct Case {
        const char* what;
        int senseBufferId;  // -1: no fault; the folder carries a 5 MiB area instead
        int number;
    };
    const Case cases[] = {
        {"area the scanner cannot take", -1, 89},
        {"area data write fails", 0xA1, 89},
        {"parameter block write fails", 0x16, 90},
    };
    for (const Case& c : cases) {
        const fs::path dir = m_root.sub(std::string("case_") + std::to_string(&c - cases));
        fs::copy(good, dir);
        qlnemu::Faults faults;
        if (c.senseBufferId < 0) {
            WriteFile(dir / "flash_02.dat", MakeBackupItem(Bytes(5u << 20, 0x42)));
        } else {
            faults.senseOpcode = 0x3B;
            faults.senseBufferId = c.senseBufferId;
            faults.senseAsc = 0x24;
            faults.senseCount = 1;
        }
        m_emulator->SetFaults(0, faults);
        m_emulator->ClearCommandLog();
        m_log.clear();
        EXPECT_EQ(Make()->Restore(dir.string() + "/", kSerial), StoredCalibrationError(static_cast<uint16_t>(c.number))) << c.what;
        m_emulator->SetFaults(0, {});
        EXPECT_TRUE(Erased()) << c.what;
        EXPECT_EQ(ReadFlash(), before) << c.what;
        Bytes blocks(512 + 96);
        ASSERT_EQ(m_scanner->ReadBuffer(0x16, 0, blocks.data(), 512), 0);
        ASSERT_EQ(m_scanner->ReadBuffer(0x1A, 0, blocks.data() + 512, 96), 0);
        EXPECT_EQ(blocks, blocksBefore) << c.what;
        EXPECT_NE(std::find(m_log.begin(), m_log.end(),
                            "Restore failed : the scanner's calibration from before the restore was written back"),
                  m_log.end())
            << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, StoredCalibration, ::testing::Values(0, 1));

// Kills at every rename and removal of a backup: the child process ends at
// step k of the folder steps, for every k until the backup runs to its end;
// after the next operation's recovery the folder holds the old backup or the
// new one, byte for byte, and a stranger's file in it is kept.
TEST_F(StoredCalibrationRig, BackupKilledAtEveryFolderStepLeavesOldOrNew) {
    Start(0);
    const uint16_t port = m_emulator->CommandPort(0);
    const fs::path refA = m_root.sub("refA"), folder = m_root.sub("backup");
    ASSERT_EQ(Make()->Backup(refA.string() + "/", kSerial), 0);
    ChangeFlash();
    const fs::path refB = m_root.sub("refB");
    ASSERT_EQ(Make()->Backup(refB.string() + "/", kSerial), 0);
    const auto backupA = FolderFiles(refA), backupB = FolderFiles(refB);
    ASSERT_NE(backupA, backupB);
    const Bytes stranger{'n', 'o', 't', 'e'};

    enum class Layout { OnlyBackup, WithStranger, NoFolder };
    for (const Layout layout : {Layout::OnlyBackup, Layout::WithStranger, Layout::NoFolder}) {
        const bool withStranger = layout == Layout::WithStranger;
        int k = 1;
        for (;; ++k) {
            for (const char* suffix : {"", ".new", ".old", ".put", ".move"})
                fs::remove_all(folder.string() + suffix);
            if (layout != Layout::NoFolder)
                fs::copy(refA, folder, fs::copy_options::recursive);
            if (withStranger)
                WriteFile(folder / "notes.txt", stranger);
            const pid_t pid = ::fork();
            if (pid == 0) {
                sftest::EmulatorScanner scanner(port);
                int steps = 0;
                StoredCalibrationSettings s;
                s.onFolderStep = [&steps, k] {
                    if (++steps == k)
                        ::_exit(3);
                };
                CStoredCalibration calibration(scanner, {}, s);
                ::_exit(calibration.Backup(folder.string() + "/", kSerial) == 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == 3) << "step " << k << ": the backup failed";
            // The next operation on the folder.
            Make()->RecoverInterrupted(folder.string() + "/", kSerial);
            auto now = FolderFiles(folder);
            if (withStranger) {
                ASSERT_EQ(now["notes.txt"], stranger) << "step " << k;
                now.erase("notes.txt");
            }
            const bool whole = now == backupB || (layout == Layout::NoFolder ? now.empty() : now == backupA);
            ASSERT_TRUE(whole) << "layout " << static_cast<int>(layout) << ", killed at step " << k
                               << ": the folder is neither the old backup nor the new one";
            if (layout != Layout::NoFolder) {
                for (const char* suffix : {".new", ".old", ".put", ".move"})
                    EXPECT_FALSE(fs::exists(folder.string() + suffix)) << "step " << k << " left " << suffix;
            }
            if (code == 0) {
                EXPECT_EQ(now, backupB);
                break;
            }
        }
        std::printf("layout %d: killed at each of %d folder steps\n", static_cast<int>(layout), k - 1);
        EXPECT_GE(k - 1, 1);
    }
}

// Links planted beside or inside a backup folder, pointing at a folder the
// test owns that looks like a backup: no backup, removal or recovery deletes
// anything there.
TEST_F(StoredCalibrationRig, LinksBesideAndInsideABackupFolderAreNeverFollowed) {
    Start(0);
    const fs::path folder = m_root.sub("backup"), victim = m_root.sub("victim");
    ASSERT_EQ(Make()->Backup(folder.string() + "/", kSerial), 0);
    auto plantVictim = [&] {
        fs::remove_all(victim);
        fs::create_directories(victim / "disk");
        for (const char* name : {"info.dat", "flash_00.dat", "parm_00.dat", "disk/keep.txt"})
            WriteFile(victim / name, Bytes{'v'});
    };
    struct Case {
        const char* what;
        fs::path link;
    };
    const Case cases[] = {
        {"cal.new", folder.string() + ".new"},
        {"cal.old", folder.string() + ".old"},
        {"cal.put", folder.string() + ".put"},
        {"cal.move", folder.string() + ".move"},
        {"disk inside the backup", folder / "disk"},
    };
    for (const Case& c : cases) {
        plantVictim();
        const auto victimFiles = FolderFiles(victim);
        ASSERT_EQ(victimFiles.size(), 4u);
        fs::remove_all(c.link);
        fs::create_directory_symlink(victim, c.link);
        (void)Make()->Backup(folder.string() + "/", kSerial);
        EXPECT_EQ(FolderFiles(victim), victimFiles) << c.what << ": the backup deleted through the link";
        Make()->RecoverInterrupted(folder.string() + "/", kSerial);
        (void)Make()->RemoveBackup(folder.string() + "/", kSerial);
        EXPECT_EQ(FolderFiles(victim), victimFiles) << c.what << ": the removal deleted through the link";
        fs::remove(c.link);
        ASSERT_EQ(Make()->Backup(folder.string() + "/", kSerial), 0) << c.what;
    }
}

// Links planted after the new backup's folder was made (at its first write):
// in the folder's place, pointing at a folder the test owns, or inside it
// under a backup file's name, pointing at a file the test owns. Nothing is
// written through either; the backup fails and the old one stays.
TEST_F(StoredCalibrationRig, LinksPlantedInTheNewBackupAreNeverWrittenThrough) {
    Start(0);
    const fs::path folder = m_root.sub("backup"), fresh = m_root.sub("backup.new"), victim = m_root.sub("victim");
    ASSERT_EQ(Make()->Backup(folder.string() + "/", kSerial), 0);
    const auto old = FolderFiles(folder);
    enum class Plant { FolderSwappedForLink, LinkInside };
    for (const Plant plant : {Plant::FolderSwappedForLink, Plant::LinkInside}) {
        SCOPED_TRACE(plant == Plant::FolderSwappedForLink ? "backup.new swapped for a link" : "a link inside backup.new");
        fs::remove_all(victim);
        fs::create_directories(victim);
        WriteFile(victim / "keep.txt", Bytes{'v'});
        bool planted = false;
        StoredCalibrationSettings s;
        s.onFolderStep = [&] {
            if (planted || !fs::is_directory(fs::symlink_status(fresh)))
                return;
            planted = true;
            if (plant == Plant::FolderSwappedForLink) {
                fs::rename(fresh, m_root.sub("elsewhere"));
                fs::create_directory_symlink(victim, fresh);
            } else {
                fs::create_symlink(victim / "keep.txt", fresh / FlashFileName(0));
            }
        };
        EXPECT_NE(Make(s)->Backup(folder.string() + "/", kSerial), 0);
        ASSERT_TRUE(planted);
        EXPECT_EQ(FolderFiles(victim), (std::map<std::string, Bytes>{{"keep.txt", Bytes{'v'}}}));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        EXPECT_EQ(FolderFiles(folder), old);
        fs::remove_all(m_root.sub("elsewhere"));
        if (fs::is_symlink(fresh))
            fs::remove(fresh);  // a leftover folder is cleared by the next backup
        ASSERT_EQ(Make()->Backup(folder.string() + "/", kSerial), 0);
    }
}

// A restore copies the backup's flash files without following anything: a
// link inside the backup's "disk" tree (no backup writes one) refuses the
// restore before the scanner is touched, and what it points at is never
// copied into the scanner's flash files; the same for the backup of a flash
// folder holding a link.
TEST_F(StoredCalibrationRig, LinksInFlashFilesOnDiscAreNeverFollowed) {
    Start(0);
    StoredCalibrationSettings s;
    s.flashFilesOnDisc = true;
    s.flashFolder = m_root.sub("flash");
    const fs::path scannerFiles = fs::path(s.flashFolder) / kSerial, outside = m_root.sub("outside");
    fs::create_directories(scannerFiles);
    WriteFile(scannerFiles / "global.txt", Bytes{'o', 'w', 'n'});
    fs::create_directories(outside / "folder");
    WriteFile(outside / "secret.txt", Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    WriteFile(outside / "folder" / "secret.txt", Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    const fs::path folder = m_root.sub("backup");
    ASSERT_EQ(Make(s)->Backup(folder.string() + "/", kSerial), 0);
    const auto scannerBefore = FolderFiles(scannerFiles);

    struct Case {
        const char* what;
        fs::path link, target;
        bool toFolder;
    };
    const Case cases[] = {
        {"a link to a file", "stolen.txt", outside / "secret.txt", false},
        {"a link to a folder", "stolen", outside / "folder", true},
        {"a link deeper down", "sub/stolen.txt", outside / "secret.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path link = folder / kDiskFolderName / c.link;
        fs::create_directories(link.parent_path());
        if (c.toFolder)
            fs::create_directory_symlink(c.target, link);
        else
            fs::create_symlink(c.target, link);
        m_emulator->ClearCommandLog();
        EXPECT_EQ(Make(s)->Restore(folder.string() + "/", kSerial), StoredCalibrationError(94));
        EXPECT_FALSE(Erased());
        EXPECT_EQ(FolderFiles(scannerFiles), scannerBefore);
        // Past the check (a link planted after it): the copy itself refuses.
        EXPECT_FALSE(Make(s)->RestoreFilesOnDisk(folder.string() + "/", kSerial));
        EXPECT_EQ(FolderFiles(scannerFiles), scannerBefore);
        fs::remove(link);
        if (c.link.has_parent_path())
            fs::remove_all(folder / kDiskFolderName / c.link.parent_path());
    }
    ASSERT_EQ(Make(s)->Restore(folder.string() + "/", kSerial), 0);
    EXPECT_EQ(FolderFiles(scannerFiles), scannerBefore);

    // A link in the scanner's flash folder is not copied into a backup.
    fs::create_symlink(outside / "secret.txt", scannerFiles / "stolen.txt");
    const auto backupBefore = FolderFiles(folder);
    EXPECT_NE(Make(s)->Backup(folder.string() + "/", kSerial), 0);
    EXPECT_EQ(FolderFiles(folder), backupBefore);
}

// The restore's copy folder beside the scanner's flash files is swapped for
// another folder right after it was made: nothing is copied into that one,
// and the scanner's files stay as they were.
TEST_F(StoredCalibrationRig, ACopyFolderSwappedAfterItsMakingIsNotTaken) {
    Start(0);
    StoredCalibrationSettings s;
    s.flashFilesOnDisc = true;
    s.flashFolder = m_root.sub("flash");
    const fs::path scannerFiles = fs::path(s.flashFolder) / kSerial;
    fs::create_directories(scannerFiles);
    WriteFile(scannerFiles / "global.txt", Bytes{'o', 'w', 'n'});
    const fs::path folder = m_root.sub("backup");
    ASSERT_EQ(Make(s)->Backup(folder.string() + "/", kSerial), 0);
    const auto scannerBefore = FolderFiles(scannerFiles);
    const fs::path copying = fs::path(s.flashFolder) / ("." + std::string(kSerial) + ".new");
    const fs::path planted = m_root.sub("planted");
    bool swapped = false;
    s.onFolderStep = [&] {
        if (swapped || !fs::is_directory(fs::symlink_status(copying)))
            return;
        swapped = true;
        fs::remove(copying);
        fs::create_directories(planted);
        WriteFile(planted / "planted.txt", Bytes{'p'});
        fs::rename(planted, copying);
    };
    EXPECT_FALSE(Make(s)->RestoreFilesOnDisk(folder.string() + "/", kSerial));
    ASSERT_TRUE(swapped);
    EXPECT_EQ(FolderFiles(scannerFiles), scannerBefore);
    s.onFolderStep = nullptr;
    EXPECT_TRUE(Make(s)->RestoreFilesOnDisk(folder.string() + "/", kSerial)) << "a later restore is not held up";
    EXPECT_EQ(FolderFiles(scannerFiles), scannerBefore);
}

TEST_F(StoredCalibrationRig, SubmitThatNeverEndsFailsWith92) {
    plat::ScopedManualClock clock;
    Start(kLevelDirect);
    const std::string folder = m_root.sub("backup") + "/";
    ASSERT_EQ(Make()->Backup(folder, kSerial), 0);
    TearDown();
    Start(kLevelDirect, kWriteStateRunning, false);
    m_emulator->ClearCommandLog();
    EXPECT_EQ(Make()->Restore(folder, kSerial), StoredCalibrationError(92));
    size_t polls = 0, blockWrites = 0;
    for (const auto& e : m_emulator->CommandLog()) {
        polls += e.opcode() == 0x3C && e.cdb[2] == 0xA2;
        blockWrites += e.opcode() == 0x3B && (e.cdb[2] == 0x16 || e.cdb[2] == 0x1A);
    }
    EXPECT_EQ(polls, 100u);
    EXPECT_EQ(blockWrites, 0u);
}

TEST_F(StoredCalibrationRig, FlashFilesOnDiscTravelWithTheBackup) {
    Start(0);
    StoredCalibrationSettings s;
    s.flashFilesOnDisc = true;
    s.flashFolder = m_root.sub("flash");
    fs::create_directories(m_root.sub("flash") + "/" + kSerial);
    WriteFile(m_root.sub("flash") + "/" + kSerial + "/flash_" + kSerial + "_global.txt", Bytes{'o', 'l', 'd'});
    const std::string folder = m_root.sub("backup") + "/";
    ASSERT_EQ(Make(s)->Backup(folder, kSerial), 0);
    EXPECT_EQ(ReadFile(m_root.sub("backup/disk/flash_") + kSerial + "_global.txt"), (Bytes{'o', 'l', 'd'}));
    WriteFile(m_root.sub("flash") + "/" + kSerial + "/flash_" + kSerial + "_global.txt", Bytes{'n', 'e', 'w'});
    ASSERT_EQ(Make(s)->Restore(folder, kSerial), 0);
    EXPECT_EQ(ReadFile(m_root.sub("flash") + "/" + kSerial + "/flash_" + kSerial + "_global.txt"), (Bytes{'o', 'l', 'd'}));
    // Serial numbers that are no folder name are refused.
    EXPECT_FALSE(Make(s)->RemoveFilesOnDisk("../etc"));
    EXPECT_FALSE(Make(s)->RestoreFilesOnDisk(folder, "a/b"));
    EXPECT_TRUE(fs::exists(m_root.sub("flash") + "/" + kSerial));
}

// Processes killed with SIGKILL at random points of backups and restores.
// After every kill (and the recovery every operation runs first) the backup
// folder is the old backup or the new one, the scanner's flash files on disc
// are the old ones or the new ones, and no area of the scanner is torn (each
// is its old content, its new content, or erased by the restore).
TEST_F(StoredCalibrationRig, KilledBackupsAndRestoresLeaveOldOrNew) {
    Start(0);
    const int kills = std::getenv("QLN_SF_KILLS") ? std::atoi(std::getenv("QLN_SF_KILLS")) : 300;
    const uint16_t port = m_emulator->CommandPort(0);
    StoredCalibrationSettings s;
    s.flashFilesOnDisc = true;
    s.flashFolder = m_root.sub("flash");
    const fs::path scannerFiles = fs::path(s.flashFolder) / kSerial;
    const std::map<std::string, Bytes> filesA = {{"a.txt", Bytes(5000, 'A')}, {"sub/a2.txt", Bytes(300, 'a')}};
    const std::map<std::string, Bytes> filesB = {{"b.txt", Bytes(7000, 'B')}};
    auto setFiles = [&](const std::map<std::string, Bytes>& files) {
        for (const auto& e : fs::directory_iterator(s.flashFolder))
            fs::remove_all(e.path());
        for (const auto& [name, data] : files) {
            fs::create_directories((scannerFiles / name).parent_path());
            WriteFile(scannerFiles / name, data);
        }
    };
    fs::create_directories(s.flashFolder);
    setFiles(filesA);
    const fs::path refA = m_root.sub("refA"), refB = m_root.sub("refB"), folder = m_root.sub("backup");
    ASSERT_EQ(Make(s)->Backup(refA.string() + "/", kSerial), 0);
    const Flash flashA = ReadFlash();
    ChangeFlash();
    setFiles(filesB);
    const Flash flashB = ReadFlash();
    ASSERT_EQ(Make(s)->Backup(refB.string() + "/", kSerial), 0);
    const auto backupA = FolderFiles(refA), backupB = FolderFiles(refB);
    ASSERT_NE(backupA, backupB);
    ASSERT_EQ(backupA.count("disk/a.txt"), 1u);

    // The parameter blocks are the same in both backups; a restore erases them
    // with the areas (buffer 63), so a restore killed after its erase leaves
    // them empty, and every round starts from them again like from the areas.
    Bytes block0(512), block1(96);
    ASSERT_EQ(m_scanner->ReadBuffer(0x16, 0, block0.data(), 512), 0);
    ASSERT_EQ(m_scanner->ReadBuffer(0x1A, 0, block1.data(), 96), 0);
    // Each block is written by one command: it is its old content or erased.
    auto blocksKeptOrErased = [&] {
        Bytes now0(512), now1(96);
        EXPECT_EQ(m_scanner->ReadBuffer(0x16, 0, now0.data(), 512), 0);
        EXPECT_EQ(m_scanner->ReadBuffer(0x1A, 0, now1.data(), 96), 0);
        return (now0 == block0 || now0 == Bytes(512, 0)) && (now1 == block1 || now1 == Bytes(96, 0));
    };
    auto setFlash = [&](const Flash& flash) {
        ASSERT_EQ(m_scanner->WriteBuffer(0x16, 0, block0.data(), 512), 0);
        ASSERT_EQ(m_scanner->WriteBuffer(0x1A, 0, block1.data(), 96), 0);
        for (int area = 0; area < kAreaCount; ++area) {
            const auto it = flash.find(area);
            if (it == flash.end())
                ASSERT_EQ(m_transfer->ActuallyEraseSpecialFlash(area), 0);
            else
                ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(area, it->second.data(), static_cast<int>(it->second.size()), true), 0);
        }
    };
    auto runChild = [&](bool restore, const std::string& dir) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            sftest::EmulatorScanner scanner(port);
            CStoredCalibration calibration(scanner, {}, s);
            const int rc = restore ? calibration.Restore(dir, kSerial) : calibration.Backup(dir, kSerial);
            ::_exit(rc == 0 ? 0 : 1);
        }
        return pid;
    };
    auto resetBackupFolder = [&] {
        for (const char* suffix : {"", ".new", ".old"})
            fs::remove_all(folder.string() + suffix);
        fs::copy(refA, folder, fs::copy_options::recursive);
    };
    // How long one undisturbed operation takes, to spread the kills over it:
    // the quickest of three runs, so that a load peak while measuring does
    // not send most kills after the operation has ended.
    long long span[2] = {0, 0};
    for (int round = 0; round < 6; ++round) {
        const bool restore = round % 2 == 1;
        // The scanner and its flash files hold B; a backup turns the folder
        // from A into B, a restore of A turns the scanner back to A.
        setFlash(flashB);
        setFiles(filesB);
        if (!restore)
            resetBackupFolder();
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = runChild(restore, restore ? refA.string() + "/" : folder.string() + "/");
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << restore;
        const long long took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        span[restore] = span[restore] == 0 ? took : std::min(span[restore], took);
    }
    ASSERT_EQ(ReadFlash(), flashA);
    ASSERT_EQ(FolderFiles(scannerFiles), filesA);

    std::mt19937 random(20261217);
    int killed[2] = {0, 0};
    plat::testing::StressProgress progress("KilledBackupsAndRestoresLeaveOldOrNew", kills, "kills");
    for (int i = 0; i < kills; ++i) {
        const bool restore = i % 2 == 1;
        // The scanner and its flash files hold B; a backup turns the folder
        // from A into B, a restore of A turns the scanner back to A.
        setFlash(flashB);
        setFiles(filesB);
        if (!restore)
            resetBackupFolder();
        const pid_t pid = runChild(restore, restore ? refA.string() + "/" : folder.string() + "/");
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long long>(0, span[restore] * 11 / 10)(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        killed[restore] += WIFSIGNALED(status) ? 1 : 0;
        CStoredCalibration(*m_scanner, {}, s).RecoverInterrupted((restore ? refA : folder).string() + "/", kSerial);
        if (!restore) {
            const auto now = FolderFiles(folder);
            ASSERT_TRUE(now == backupA || now == backupB) << "kill " << i << ": the backup folder is neither old nor new";
        } else {
            const auto files = FolderFiles(scannerFiles);
            ASSERT_TRUE(files == filesA || files == filesB) << "kill " << i << ": flash files neither old nor new";
            for (const auto& [area, data] : ReadFlash()) {
                const bool old = flashB.count(area) && flashB.at(area) == data;
                const bool fresh = flashA.count(area) && flashA.at(area) == data;
                ASSERT_TRUE(old || fresh) << "kill " << i << ": area " << area << " torn";
            }
            ASSERT_TRUE(blocksKeptOrErased())
                << "kill " << i << ": parameter blocks neither kept nor erased";
        }
        progress.Done(i + 1, std::to_string(killed[0]) + " backups and " + std::to_string(killed[1]) +
                                 " restores killed while running");
    }
    std::printf("SIGKILL: %d backups and %d restores killed while running (%d kills sent)\n", killed[0], killed[1], kills);
    EXPECT_GT(killed[0] + killed[1], kills / 4);
}

}  // namespace
