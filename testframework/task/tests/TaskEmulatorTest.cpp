// A stand-in task end to end: the scanner library over loopback to the
// network scanner emulator's test-station scanner, all waits on a manual clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "task/TaskBase.h"

namespace {

constexpr char kSerial[] = "TSK000000001";

// Reads the usage counters into its section and stores the calibration with
// a reboot, noting the speed limit the scanner had meanwhile.
class StationTask : public CTaskBase {
public:
    using CTaskBase::CTaskBase;
    int PreTask() override { return 0; }
    int PostTask() override { return 0; }
    int DoTaskUnsafe() override
    {
        m_ptrScanner->GetPositionInches(speedDuringWork);
        UsageStatistics record;
        if (const int result = WriteUsageCounters(record, true, true); result != 0)
            return result;
        const int result = StoreToFlash(true);
        m_ptrScanner->GetPositionInches(speedAfterFlash);
        return result;
    }
    void SaveResultSpecial() override { m_ptrResultStore->SetValue(m_strSection, "Station", "done"); }

    double speedDuringWork = 0.0;
    double speedAfterFlash = 0.0;
};

class TaskEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-TASK", kSerial, [](qlnemu::ScannerSettings& s) {
            s.displayName = "Emulated Task Scanner";
            s.processingFlags = 1;  // a pipeline scanner: default calculations on every DPI mode
            s.positionSetting = 1200;
            s.status.warmUpSeconds = 5;
            s.status.warmRebootStates = {{10, 0, 3000}};
            s.usage.scans = 77;
        }));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("task.log"));

        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.ReserveScanner(true), 0);
        m_emulator->SetPaper(0, QLN_PS_READY, 0);
    }

    void TearDown() override
    {
        if (!m_emulator)
            return;
        StopStation();
        CCancel::Reset();
    }
};

TEST_F(TaskEmulator, StandInTaskWarmsUpRunsStoresWithRebootAndWritesItsFiles)
{
    CIni results;
    results.Load(m_root.sub("result.ini"));
    CProgressFile progress;
    ASSERT_EQ(progress.Init(), 0);
    progress.SetIniFile("/programs/station.ini");

    StationTask task(&m_s);
    task.m_strSection = "Station";
    task.m_iTaskNumber = 3;
    task.m_dMaxInchPerSecond = 2.0;
    task.SetResultStore(true, &results);
    task.m_ptrProgressFile = &progress;
    std::vector<int> warmUp;
    StartParams block;
    block.user = &warmUp;
    block.onWarmUp = [](void* user, int32_t seconds) { static_cast<std::vector<int>*>(user)->push_back(seconds); };
    task.m_ptrStartParams = &block;

    ASSERT_EQ(task.CheckForScannerWarm(), 0);
    ASSERT_GE(warmUp.size(), 2u);
    EXPECT_LE(warmUp.front(), 5);
    EXPECT_GT(warmUp.front(), 0);
    EXPECT_EQ(warmUp.back(), 0);

    ASSERT_EQ(task.DoTask(), 0);

    // The speed limit was applied for the work and again after the reboot,
    // and the scanner's own value came back at the end.
    EXPECT_DOUBLE_EQ(task.speedDuringWork, 2.0);
    EXPECT_DOUBLE_EQ(task.speedAfterFlash, 2.0);
    double speedAfter = 0.0;
    ASSERT_EQ(m_s.GetPositionInches(speedAfter), 0);
    EXPECT_DOUBLE_EQ(speedAfter, 1.0);

    // Stored with its label, rebooted once, reserved again and in test mode.
    const auto label = m_emulator->SentData(0, 253, 34);
    EXPECT_TRUE(std::regex_match(std::string(label.begin(), label.end()),
                                 std::regex(R"(\d{1,2}/\d{1,2}-\d{4}_\d{2}:\d{2}:\d{2})")))
        << std::string(label.begin(), label.end());
    EXPECT_EQ(m_emulator->GetStationState(0).warmReboots, 1u);
    EXPECT_TRUE(CScanner::IsScannerReserved());
    EXPECT_EQ(m_s.GetScannerStateByte(), 6);

    CIni written;
    written.Load(m_root.sub("result.ini"));
    EXPECT_EQ(written.GetString("Station", "QlnResult", ""), "0");
    EXPECT_EQ(written.GetString("Station", "iNumberOfScans", ""), "77");
    EXPECT_EQ(written.GetString("Station", "Station", ""), "done");
    EXPECT_NE(written.GetString("Station", "TimeInSeconds", ""), "");
    EXPECT_EQ(progress.GetTask(), 3);
    EXPECT_EQ(progress.GetText("QlnResult", ""), "0");
    EXPECT_EQ(progress.GetText("IniFile", ""), "/programs/station.ini");
}

}  // namespace

namespace {

TEST_F(TaskEmulator, ScannerModeFollowsTheStatusRecord)
{
    qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
    status.startStates = {{9, 2, 0}, {6, 0, 0}};
    m_emulator->SetStationStatus(0, status);
    std::vector<int> modes;
    for (int read = 0; read < 3; ++read) {
        int mode = -1;
        ASSERT_EQ(ReadScannerMode(&m_s, mode), 0);
        modes.push_back(mode);
    }
    EXPECT_EQ(modes, (std::vector<int>{9, 9, 6}));
}

}  // namespace
