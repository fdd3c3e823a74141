// The calibration backup and restore tasks end to end: the scanner wrapper
// over the scanner library and the network scanner emulator on loopback, all
// waits on a manual clock (Calport's reboots too).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EmulatorTaskFixture.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "run/BackupFolders.h"
#include "scanner/CScanner.h"
#include "tasks/TaskCalibrationBackup.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

// The state number the emulator reports for a scanner in test mode; compare it with Mode().
constexpr int kTestMode = 6;

using testing::Code;
// Returns the raw status of std::system, not the exit code itself, so callers only tell zero from
// non-zero. Output is discarded.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The task fixture's scanner (serial kSerial), open, reserved and in test mode.
class TaskCalibrationBackup : public testing::EmulatorTaskTest {
protected:
    // The separator is added here because callers append file names directly, as in
    // TemporaryFolder() + "info.dat".
    std::string TemporaryFolder() const { return BuildCalibrationBackupPath(kBackupTemporary, kSerial, "", -1) + "/"; }
    std::string AutomaticFolder() const { return BuildCalibrationBackupPath(kBackupAutomatic, kSerial, "", -1) + "/"; }
    // What the scanner holds, as a backup of its own in a folder of the test.
    std::string Snapshot(const std::string& name)
    {
        const std::string folder = m_root.sub(name) + "/";
        // Goes through the wrapper and not through a task, so the comparison does not depend on
        // the code under test. A function returning a value cannot use ASSERT_EQ, so a failure is
        // recorded and the test goes on. Each snapshot needs its own name, or it would land in the
        // folder of an earlier one.
        EXPECT_EQ(m_s.BackupCalibration(folder.c_str()), 0) << name;
        return folder;
    }
    // Asks the emulator itself, so the answer does not rest on what the wrapper believes.
    int Mode() const { return m_emulator->GetStationState(0).state; }
};

TEST_F(TaskCalibrationBackup, EachLocationWritesTheBackupIntoItsFolder)
{
    const std::string logPath = m_root.sub("logs");
    struct Case {
        int location;
        std::string folder;
    };
    // Location 2 goes below the log path, in a folder named after the first three characters of
    // the serial number, matching the 3 given to SetBackupRoot. Locations 0 and 5 share the
    // temporary folder.
    const Case cases[] = {
        {2, logPath + "/CalibrationBackup/ABC/ABC12345/"},
        {0, TemporaryFolder()},
        {5, TemporaryFolder()},
        {1, AutomaticFolder()},
    };
    const std::string info = std::string("Serial=") + kSerial + "\n";
    for (const Case& c : cases) {
        // Since two cases share a folder, files left by the first would let the second pass
        // without writing anything.
        fs::remove_all(c.folder);
        auto task = MakeTask<CTaskBackupCalibration>("Backup" + std::to_string(c.location));
        task->m_iLocation = c.location;
        task->SetBackupRoot(logPath, 3);
        ASSERT_EQ(task->DoTask(), 0) << c.location;
        std::ifstream in(c.folder + "info.dat");
        // Reads the raw characters, line end included, so info.dat must hold exactly the one
        // serial line and nothing after it.
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, info) << c.location << ": " << c.folder;
        EXPECT_TRUE(fs::exists(c.folder + "flash_00.dat")) << c.location;
        EXPECT_TRUE(Logged(c.folder)) << c.location << ": the folder is logged with its separator";
        EXPECT_EQ(Result("Backup" + std::to_string(c.location), "TaskBackupCalibration"), "1");
    }
}

TEST_F(TaskCalibrationBackup, BackupAndRestoreLeaveTheStoredCalibrationUnchanged)
{
    const std::string before = Snapshot("before");
    auto backup = MakeTask<CTaskBackupCalibration>("TaskBackupCalibration");
    ASSERT_EQ(backup->DoTask(), 0);
    ASSERT_TRUE(fs::exists(TemporaryFolder() + "info.dat"));

    // The calibration is lost meanwhile (the erase needs test mode).
    uint8_t erase = 0;
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), &erase, 1, 0x3F, 0, 1), 0);
    const std::string erased = Snapshot("erased");
    // Proves that the erase changed what a backup contains. Otherwise the final comparison would
    // succeed even if the restore did nothing.
    ASSERT_NE(Shell("diff -r " + before + " " + erased), 0);

    auto restore = MakeTask<CTaskRestoreCalibration>("TaskRestoreCalibration");
    // Taken just before the restore, so that only a reboot during the restore can raise the count.
    const auto reboots = m_emulator->GetStationState(0).coldReboots;
    ASSERT_EQ(restore->DoTask(), 0);
    EXPECT_EQ(Result("TaskRestoreCalibration", "TaskRestoreCalibration"), "1");
    EXPECT_EQ(Result("TaskBackupCalibration", "TaskBackupCalibration"), "1");
    EXPECT_GT(m_emulator->GetStationState(0).coldReboots, reboots) << "the restore cold-reboots the scanner";
    EXPECT_FALSE(fs::exists(TemporaryFolder())) << "the temporary backup is removed";
    EXPECT_TRUE(CScanner::IsScannerReserved());

    const std::string after = Snapshot("after");
    EXPECT_EQ(Shell("diff -r " + before + " " + after), 0);
    // The recursive diff would also pass if both snapshots lacked this file; cmp fails when it is
    // missing.
    EXPECT_EQ(Shell("cmp " + before + "flash_03.dat " + after + "flash_03.dat"), 0);
}

TEST_F(TaskCalibrationBackup, RestoreWithoutABackupFailsAsTheWrapperAndLeavesTestMode)
{
    ASSERT_EQ(Mode(), kTestMode);
    // What the wrapper answers for a folder without a backup.
    const std::string missing = m_root.sub("missing") + "/";
    // The expected code is obtained from the wrapper at run time, so the test asks for the same
    // failure without fixing its number.
    const int wrapper = m_s.RestoreCalibration(missing.c_str(), true);
    ASSERT_NE(wrapper, 0);
    // Puts the scanner back into test mode after the direct call, so that the last check shows the
    // task itself leaving it.
    ASSERT_EQ(m_s.Diagnostics().EnterTestMode(), 0);

    auto restore = MakeTask<CTaskRestoreCalibration>("TaskRestoreCalibration");
    EXPECT_EQ(restore->DoTask(), wrapper);
    EXPECT_NE(Mode(), kTestMode);
}

TEST_F(TaskCalibrationBackup, AScannerWithoutSerialNumberIsRefused)
{
    const std::string before = Snapshot("before");
    // Earlier tests of this process may have left backups of other serial
    // numbers: what counts is that the refused tasks change nothing there.
    const fs::path backups = fs::path(environment::GetProgramDataFolder()) / "TempBackup";
    // Lists every path below the backup folder. The error code overload makes a missing folder an
    // empty list instead of an exception, and sorting is needed because the iteration order is
    // unspecified. Only paths are compared, not file contents.
    const auto listing = [&backups] {
        std::vector<std::string> entries;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path().string());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    // Must be taken before the tasks run, as the state both refusals have to preserve.
    const std::vector<std::string> kept = listing();
    ClearSerialNumber();
    auto backup = MakeTask<CTaskBackupCalibration>("TaskBackupCalibration");
    EXPECT_EQ(backup->DoTask(), Code(948));
    auto restore = MakeTask<CTaskRestoreCalibration>("TaskRestoreCalibration");
    EXPECT_EQ(restore->DoTask(), Code(948));
    EXPECT_EQ(listing(), kept) << "nothing written or removed below the backups";
}

TEST_F(TaskCalibrationBackup, ACheckConditionOnTheDiagnosticCommandsIsTheRestoresResult)
{
    auto backup = MakeTask<CTaskBackupCalibration>("TaskBackupCalibration");
    // The backup has to succeed before the fault is set, or there would be nothing that the failed
    // restore could leave in place.
    ASSERT_EQ(backup->DoTask(), 0);
    qlnemu::Faults faults;
    faults.senseOpcode = 0x1D;  // SEND DIAGNOSTIC
    faults.senseAsc = 0x44;
    faults.senseAscq = 0x00;
    m_emulator->SetFaults(0, faults);
    // One direct call under the same fault supplies the code the restore must pass on. It must
    // differ from 2, the bare CHECK CONDITION status, which would say nothing about the cause.
    const int sense = m_s.Diagnostics().EnterTestMode();
    ASSERT_NE(sense, 0);
    ASSERT_NE(sense, 2) << "the scanner's sense, not the bare CHECK CONDITION";

    auto restore = MakeTask<CTaskRestoreCalibration>("TaskRestoreCalibration");
    EXPECT_EQ(restore->DoTask(), sense);
    EXPECT_TRUE(fs::exists(TemporaryFolder() + "info.dat")) << "the backup stays";
}

TEST_F(TaskCalibrationBackup, ACancelEndsBothTasksWithTheCancelCode)
{
    auto backup = MakeTask<CTaskBackupCalibration>("TaskBackupCalibration");
    // Made before the cancel is requested, so that the restore has a backup to work on and to
    // keep.
    ASSERT_EQ(backup->DoTask(), 0);
    const std::string before = Snapshot("before");

    // The request is not withdrawn between the steps, so the direct restore, the whole restore
    // task and the second backup all meet the same cancel.
    CCancel::RequestCancel();
    auto restore = MakeTask<CTaskRestoreCalibration>("TaskRestoreCalibration");
    EXPECT_EQ(restore->RestoreTemporaryBackup(), Code(120)) << "the wait after leaving test mode sees the cancel";
    EXPECT_TRUE(fs::exists(TemporaryFolder() + "info.dat")) << "the backup stays";
    EXPECT_EQ(restore->DoTask(), Code(120));
    // Clears the first backup away, so that the folder's absence afterwards shows the cancelled
    // backup created nothing. Nor does it store a result, where a completed one stores "1".
    fs::remove_all(TemporaryFolder());
    auto second = MakeTask<CTaskBackupCalibration>("Second");
    EXPECT_EQ(second->DoTask(), Code(120));
    EXPECT_FALSE(fs::exists(TemporaryFolder()));
    EXPECT_EQ(Result("Second", "TaskBackupCalibration"), "<none>");
}

}  // namespace
}  // namespace qln::worker
