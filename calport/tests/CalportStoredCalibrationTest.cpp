// Stored calibration against the scripted scanner: what a scanner without
// support, without a serial number or with a direct-read calibration gets;
// backups killed at every step, and links planted in the new backup's place.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "FakeScannerRig.h"
#include "ScannerTestFiles.h"
#include "calport/CStoredCalibration.h"
#include "errors/ErrorTables.h"

namespace calporttest {
namespace {

namespace fs = std::filesystem;

class StoredFixture : public FakeScannerTest {
protected:
    void SetUp() override
    {
        FakeScannerTest::SetUp();
        Bytes c1 = MakePage(0xC1, 255);
        c1[126] = 0x08;
        m_scanner.pages[0xC1] = c1;
        Bytes c0 = MakePage(0xC0, 255);
        const std::string serial = "FAKE00000001";
        std::copy(serial.begin(), serial.end(), c0.begin() + 129);
        c0[148 + 3] = 16;  // parameter block 0: 16 bytes
        c0[180 + 3] = 8;   // parameter block 1: 8 bytes
        m_scanner.pages[0xC0] = c0;
        m_scanner.lastRead[0x80 << 16] = {0, Bytes(39, 0)};
        // Areas 2 (10 bytes) and 5 (3 bytes); the others are empty.
        m_scanner.readHook = qlntest::StoredCalibrationAreas([this] { return m_submitDone; });
        m_folder = m_root.sub("cal") + "/";
    }
    size_t Count(const std::string& line) const
    {
        const auto lines = LogLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    bool Erased() const
    {
        const auto writes = m_scanner.Of("writebuffer");
        return std::any_of(writes.begin(), writes.end(), [](const Command& c) { return c.b == 0x3F; });
    }

    CScannerInterface m_interface{m_handle};
    CDiagnostics m_diag{m_interface};
    CStoredCalibration m_stored{m_interface, m_diag};
    std::string m_folder;
    uint8_t m_submitDone = 1;
};

TEST_F(StoredFixture, BackupAndRestoreOfTheAreasWithData)
{
    ASSERT_EQ(m_stored.Backup(m_folder), 0);
    EXPECT_TRUE(fs::exists(m_folder + "flash_02.dat"));
    EXPECT_TRUE(fs::exists(m_folder + "flash_05.dat"));
    EXPECT_FALSE(fs::exists(m_folder + "flash_00.dat"));
    EXPECT_EQ(fs::file_size(m_folder + "parm_00.dat"), 4u + 16);
    EXPECT_EQ(fs::file_size(m_folder + "parm_01.dat"), 4u + 8);
    // Begin and end of each area's read, at the area's size.
    const auto writes = m_scanner.Of("writebuffer");
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].data, (Bytes{0x03, 2}));
    EXPECT_EQ(writes[0].offset, 10);
    EXPECT_EQ(writes[1].data, (Bytes{0x04}));

    m_scanner.commands.clear();
    EXPECT_EQ(m_stored.Restore(m_folder), 0);
    // The backup says which areas were empty: they are erased and stay empty.
    EXPECT_EQ(Count("Empty when the backup was made: erased"), 14u);
    EXPECT_TRUE(Erased());
    const auto restored = m_scanner.Of("writebuffer");
    const auto begin = std::find_if(restored.begin(), restored.end(),
                                    [](const Command& c) { return c.b == 0xA0 && c.data == Bytes{0x01, 5}; });
    ASSERT_NE(begin, restored.end());
    EXPECT_EQ(begin->offset, 3);
    EXPECT_EQ((begin + 1)->b, 0xA1);
    EXPECT_EQ((begin + 1)->data, Bytes(3, 0x40));
    EXPECT_EQ((begin + 2)->data, (Bytes{0x02, 5}));
    // The parameter blocks come last; the read-back after them only begins
    // and ends the reads of the areas.
    const auto last = std::find_if(restored.rbegin(), restored.rend(), [](const Command& c) { return c.b != 0xA0; });
    ASSERT_NE(last, restored.rend());
    EXPECT_EQ(last->b, 0x1A);
    EXPECT_TRUE(std::all_of(restored.rbegin(), last, [](const Command& c) {
        return c.data == Bytes{0x04} || (c.data.size() == 2 && c.data[0] == 0x03);
    }));
}

TEST_F(StoredFixture, ScannerWithoutSupport)
{
    m_scanner.pages[0xC1][3] = 116;  // page of 120 bytes
    EXPECT_EQ(static_cast<uint32_t>(m_stored.Backup(m_folder)), ToQlnResult(961));
    EXPECT_EQ(static_cast<uint32_t>(m_stored.Restore(m_folder)), ToQlnResult(962));
    EXPECT_TRUE(Logged("Backup failed : no support for backup / restore"));
    EXPECT_TRUE(Logged("Restore failed : calibration backup not supported"));
    EXPECT_FALSE(fs::exists(m_folder));
}

TEST_F(StoredFixture, ScannerWithoutSerialNumber)
{
    ASSERT_EQ(m_stored.Backup(m_folder), 0);
    m_scanner.pages[0xC0][129] = 0;
    m_scanner.commands.clear();
    EXPECT_EQ(static_cast<uint32_t>(m_stored.Restore(m_folder)), ToQlnResult(861));
    EXPECT_TRUE(Logged("Restore failed : no serial number"));
    EXPECT_FALSE(Erased());
    EXPECT_TRUE(m_scanner.Of("senddiag").empty());
}

TEST_F(StoredFixture, UnreadablePagesAndStatus)
{
    m_scanner.lastRead[0x80 << 16] = {0x2C00, {}};
    EXPECT_EQ(static_cast<uint32_t>(m_stored.Backup(m_folder)), ToQlnResult(961));
    EXPECT_TRUE(Logged("Backup failed : can not read scanner status"));
    m_scanner.pages.erase(0xC1);
    EXPECT_EQ(static_cast<uint32_t>(m_stored.Restore(m_folder)), ToQlnResult(962));
    EXPECT_TRUE(Logged("Restore failed : can not read inquiry page 0xC1"));
}

TEST_F(StoredFixture, BlockSizeCheckAndItsSkipFlag)
{
    m_scanner.pages[0xC0][148 + 3] = 0;  // block 0 of size 0: no parm file at all
    ASSERT_EQ(m_stored.Backup(m_folder), 0);
    EXPECT_FALSE(fs::exists(m_folder + "parm_00.dat"));
    EXPECT_FALSE(fs::exists(m_folder + "parm_01.dat"));

    m_scanner.pages[0xC0][148 + 3] = 16;
    ASSERT_EQ(m_stored.Backup(m_folder), 0);
    m_scanner.pages[0xC0][148 + 3] = 20;  // the scanner now has another block size
    m_scanner.commands.clear();
    EXPECT_EQ(static_cast<uint32_t>(m_stored.Restore(m_folder)), ToQlnResult(962));
    EXPECT_TRUE(Logged("Restore failed : during parm blocks"));
    EXPECT_FALSE(Erased());
    m_scanner.pages[0xC1][126] |= 0x10;
    EXPECT_EQ(m_stored.Restore(m_folder), 0);
}

TEST_F(StoredFixture, DirectReadScannerAndItsBoundedSubmitWait)
{
    m_scanner.pages[0xC1][126] |= 0x20;
    ASSERT_EQ(m_stored.Backup(m_folder), 0);
    const auto reads = m_scanner.Of("readbuffer");
    EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [](const Command& c) { return c.b == 0xB2 && c.length == 10; }));
    EXPECT_TRUE(m_scanner.Of("writebuffer").empty());

    m_submitDone = 0;  // never reports the writes finished
    m_scanner.commands.clear();
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(m_stored.Restore(m_folder), 0);
    EXPECT_EQ(m_clock.clock().NowMs() - start, 100u * 500u);
    const auto polls = m_scanner.Of("readbuffer");
    EXPECT_EQ(std::count_if(polls.begin(), polls.end(), [](const Command& c) { return c.b == 0xA2; }), 100);
    const auto writes = m_scanner.Of("writebuffer");
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(), [](const Command& c) { return c.data == Bytes{0x02, 2}; }));
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const Command& c) { return c.data == Bytes{0x02}; }));
}

TEST_F(StoredFixture, RemoveBackupOfAFolderThatIsNotThere)
{
    EXPECT_EQ(m_stored.RemoveBackup(m_root.sub("none/")), 0);
    EXPECT_TRUE(Logged("CStoredCalibration::RemoveBackup:  = Succeeded"));
}

Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Every regular file below a folder (links and other entries are not files).
std::map<std::string, Bytes> FolderFiles(const fs::path& dir)
{
    std::map<std::string, Bytes> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink())
            out[fs::relative(it->path(), dir).string()] = ReadAll(it->path());
    return out;
}

// A kill at every rename, removal and file write of a backup: the child
// process ends at step k, for every k until the backup runs to its end; the
// next operation (a restore, which recovers first) finds the old backup or
// the new one, byte for byte, and a stranger's file in the folder is kept.
TEST_F(StoredFixture, BackupKilledAtEveryStepLeavesOldOrNew)
{
    const fs::path refB = m_root.sub("refB"), refA = m_root.sub("refA"), folder = m_root.sub("cal");
    ASSERT_EQ(m_stored.Backup(refB.string() + "/"), 0);
    // The old backup: another calibration of the same scanner.
    fs::copy(refB, refA, fs::copy_options::recursive);
    WriteAll(refA / "flash_02.dat", Bytes{0, 0, 0, 4, 'o', 'l', 'd', '!'});
    WriteAll(refA / "flash_07.dat", Bytes{0, 0, 0, 2, 'o', 'k'});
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
                WriteAll(folder / "notes.txt", stranger);
            const pid_t pid = ::fork();
            if (pid == 0) {
                int steps = 0;
                m_stored.SetFolderStep([&steps, k] {
                    if (++steps == k)
                        ::_exit(3);
                });
                ::_exit(m_stored.Backup(folder.string() + "/") == 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == 3) << "step " << k << ": the backup failed";
            // The next operation on the folder.
            (void)m_stored.Restore(folder.string() + "/");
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
        std::printf("layout %d: killed at each of %d steps\n", static_cast<int>(layout), k - 1);
        EXPECT_GE(k - 1, 4);
    }
}

// A link planted after the new backup's folder was made (at its first file
// write): in the folder's place, pointing at a folder the test owns, or
// inside it under a backup file's name, pointing at a file the test owns.
// Nothing is written through either; the backup fails and the old one stays.
TEST_F(StoredFixture, LinksPlantedInTheNewBackupAreNeverWrittenThrough)
{
    const fs::path folder = m_root.sub("cal"), fresh = m_root.sub("cal.new"), victim = m_root.sub("victim");
    ASSERT_EQ(m_stored.Backup(folder.string() + "/"), 0);
    const auto old = FolderFiles(folder);
    enum class Plant { FolderSwappedForLink, LinkInside };
    for (const Plant plant : {Plant::FolderSwappedForLink, Plant::LinkInside}) {
        SCOPED_TRACE(plant == Plant::FolderSwappedForLink ? "cal.new swapped for a link" : "a link inside cal.new");
        fs::remove_all(victim);
        fs::create_directories(victim);
        WriteAll(victim / "keep.txt", Bytes{'v'});
        bool planted = false;
        m_stored.SetFolderStep([&] {
            if (planted || !fs::is_directory(fs::symlink_status(fresh)))
                return;
            planted = true;
            if (plant == Plant::FolderSwappedForLink) {
                fs::rename(fresh, m_root.sub("elsewhere"));
                fs::create_directory_symlink(victim, fresh);
            } else {
                fs::create_symlink(victim / "keep.txt", fresh / "flash_02.dat");
            }
        });
        const int rc = m_stored.Backup(folder.string() + "/");
        m_stored.SetFolderStep({});
        ASSERT_TRUE(planted);
        EXPECT_NE(rc, 0);
        EXPECT_EQ(FolderFiles(victim), (std::map<std::string, Bytes>{{"keep.txt", Bytes{'v'}}}));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        EXPECT_EQ(FolderFiles(folder), old);
        fs::remove_all(m_root.sub("elsewhere"));
        if (fs::is_symlink(fresh))
            fs::remove(fresh);  // a leftover folder is cleared by the next backup
        ASSERT_EQ(m_stored.Backup(folder.string() + "/"), 0);
    }
}

}  // namespace
}  // namespace calporttest
