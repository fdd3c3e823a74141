// The launchers of the carriage movement check (88) and the stop-start in
// scan check (48) on a run of the worker over the scripted stand-in library:
// each joins the dispatch table, builds its task from its settings item, and
// a failed task leaves its number in field 41 of the run's record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCarriageMovement.h"
#include "checks/TaskStopStartInScan.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsMechanical.h"
#include "settings/TaskSettingsScanChecks.h"

namespace checktest {
namespace {

using namespace qln::worker;

// Checks that task numbers 88 and 48 lead to the right launcher functions, then calls both
// launchers directly with settings that must fail. Each case gets its own shared resource and run;
// afterwards the error is read from the shared resource and the task number from field 41 of the
// run's record.
class MovementLaunchersTest : public CheckTaskTest {};

TEST_F(MovementLaunchersTest, BothJoinTheDispatchAndAFailedTaskLeavesItsNumberInField41)
{
    using Launcher = void (*)(CFidelloWorker&, const std::string&, CTaskSettingsBase*);
    const TaskLauncher carriage = WorkerTaskLauncher(88), stopStart = WorkerTaskLauncher(48);
    // Fatal, because the pointers are dereferenced below.
    ASSERT_NE(carriage.target<Launcher>(), nullptr);
    ASSERT_NE(stopStart.target<Launcher>(), nullptr);
    EXPECT_EQ(*carriage.target<Launcher>(), &LaunchCheckCarriageMovement);
    EXPECT_EQ(*stopStart.target<Launcher>(), &LaunchStopStartInScan);
    struct Case {
        const char* what;
        std::function<void(CFidelloWorker&)> launch;
        // -1 accepts any error other than 0; other values must match exactly.
        int error;
        const char* field41;
    };
    const std::string input = InputFolder() + "/";
    const std::vector<Case> cases = {
        {"carriage movement, no pictures in the input folder",
         [input](CFidelloWorker& run) {
             CTaskSettingsCheckCarriageMovement item;
             item.Sheet = 0;
             item.LoadScansPath = input;
             LaunchCheckCarriageMovement(run, "", &item);
         },
         -1, "88.000000"},
        {"carriage movement, a resolution without a record",
         [](CFidelloWorker& run) {
             CTaskSettingsCheckCarriageMovement item;
             item.Sheet = 0;
             // No record exists for 4800 dpi, so the task fails with 1217 without needing an input
             // folder.
             item.CheckDpiMode = {4800};
             LaunchCheckCarriageMovement(run, "", &item);
         },
         Code(1217), "88.000000"},
        {"stop-start, too short a picture",
         [input](CFidelloWorker& run) {
             CTaskSettingsStopStartinScan item;
             item.Sheet = 0;
             item.Limit = 0.8;
             item.DPI = 300;
             item.LoadScansPath = input;
             LaunchStopStartInScan(run, "", &item);
         },
         Code(1010), "48.000000"},
    };
    CPicture picture;
    // 64 pixels wide and 50 rows high, below the 100 rows the stop-start check needs, hence 1010.
    ASSERT_TRUE(picture.CreateFilled(300, 64, 50, PIC_GRAY, 200, 200, 200));
    // Written before the loop, so the first carriage case finds this file in the folder too; it
    // still fails, as it is not one of that check's pictures.
    WriteInput("StopStart.tif", picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so an error left by one cannot satisfy the next. It is declared
        // before the run, which holds its address and so has to be destroyed first.
        CFidelloWorkerSharedResource shared;
        CFidelloWorker run(&shared);
        run.m_scanner.AttachHandle(100);
        run.m_resultIni.Load(m_root.sub("run.ini"));
        run.m_resultDb = std::make_unique<CResultDbDataStructureCvr1>();
        run.m_resultDb->InitValues();
        c.launch(run);
        if (c.error != -1)
            EXPECT_EQ(static_cast<int>(shared.GetError()), c.error);
        else
            EXPECT_NE(static_cast<int>(shared.GetError()), 0);
        // The record keeps the number as text with six decimals, so task 88 reads "88.000000".
        EXPECT_EQ(Field(*run.m_resultDb, 41), c.field41);
    }
}

}  // namespace
}  // namespace checktest
