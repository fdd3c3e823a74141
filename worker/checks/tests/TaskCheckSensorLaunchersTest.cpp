// The launchers of the sensor checks on a run of the worker over the
// scripted stand-in library: each builds its task from its settings item,
// and a failed task leaves its number in field 41 of the run's record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckDeadHotPixels.h"
#include "checks/TaskCheckHorizontalPatch.h"
#include "checks/TaskCheckSensorConsistency.h"
#include "checks/TaskCheckSignalNoise.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "settings/TaskSettingsImageChecks.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace checktest {
namespace {

using namespace qln::worker;

// Adds nothing to the base fixture and gives the launcher test its own suite name. The scripted
// scanner, the input folder and Field() come from CheckTaskTest.
class SensorLaunchersTest : public CheckTaskTest {};

// Runs four launchers, each with a settings item or a scanner state that makes its task fail, then
// checks both places where the failure shows: the error in the shared resource and the task's
// number in the run's own record.
TEST_F(SensorLaunchersTest, AFailedTaskLeavesItsNumberInField41)
{
    struct Case {
        const char* what;
        std::function<void(CFidelloWorker&)> launch;
        // -1 stands for any error but 0, used where the exact code of a failed scan is not pinned
        // down.
        int error;
        const char* field41;
    };
    const std::string input = InputFolder();
    const std::vector<Case> cases = {
        {"signal-to-noise, two bars",
         [](CFidelloWorker& run) {
             // Two limits per list where the check wants three, so it is refused with 819 before a
             // window is set.
             CTaskSettingsCheckSignalNoise item;
             item.Sheet = 0;
             item.LimitDbColor = {20, 20};
             item.LimitDbGray = {20, 20};
             LaunchCheckSignalNoise(run, "", &item);
         },
         Code(819), "17.000000"},
        {"sensor consistency, no skip lines",
         [](CFidelloWorker& run) {
             // Just the sheet is set. The line and cycle settings keep the item's defaults, which
             // the check refuses with 1084.
             CTaskSettingsCheckSensorConsistency item;
             item.Sheet = 0;
             LaunchCheckSensorConsistency(run, "", &item);
         },
         Code(1084), "25.000000"},
        {"dead and hot pixels, a gray picture",
         [input](CFidelloWorker& run) {
             // The lambda holds a copy of the folder path and runs in the loop below, after
             // DeadScan.tif has been written there.
             CTaskSettingsCheckDeadHotPixels item;
             item.Sheet = 0;
             item.LimitDead = 100;
             item.LimitHot = 50;
             item.LoadScansPath = input;
             LaunchCheckDeadHotPixels(run, "", &item);
         },
         Code(836), "10.000000"},
        {"horizontal patch, a failed scan",
         [](CFidelloWorker& run) {
             CTaskSettingsCheckHorizontalPatch item;
             item.Sheet = 0;
             item.TopOffset = 6;
             item.ScanDPI = 300;
             item.HorizontalSize = 5;
             item.VerticalSize = 10;
             item.Limit = 5;
             LaunchCheckHorizontalPatch(run, "", &item);
         },
         -1, "16.000000"},
    };
    CPicture gray;
    ASSERT_TRUE(gray.CreateFilled(1200, 64, 5, PIC_GRAY, 200, 200, 200));
    WriteInput("DeadScan.tif", gray);
    // Bytes per camera as big-endian pairs: 0, 60 three times describes three cameras of 60 bytes.
    m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0, 60, 0, 60, 0, 60}};
    // Makes the scripted scan fail, which the horizontal patch case depends on.
    m_scanner.scanResult = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new shared resource and run for each case, so that an error or a field 41 left by one
        // launcher cannot satisfy the next.
        CFidelloWorkerSharedResource shared;
        CFidelloWorker run(&shared);
        run.m_scanner.AttachHandle(100);
        // The result file and the record are in place before the launch, because field 41 is read
        // back from this record.
        run.m_resultIni.Load(m_root.sub("run.ini"));
        run.m_resultDb = std::make_unique<CResultDbDataStructureCvr1>();
        run.m_resultDb->InitValues();
        c.launch(run);
        if (c.error != -1)
            EXPECT_EQ(static_cast<int>(shared.GetError()), c.error);
        else
            EXPECT_NE(static_cast<int>(shared.GetError()), 0);
        EXPECT_EQ(Field(*run.m_resultDb, 41), c.field41);
    }
}

}  // namespace
}  // namespace checktest
