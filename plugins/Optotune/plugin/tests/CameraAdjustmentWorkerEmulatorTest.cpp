// The worker's camera adjustment proxy task end to end against the
// emulator: the runner thread loads libOptotune.so from the program's folder
// and runs "9. Camera Adjustment" with the task's CameraAdjustmentParamRecord.
// On a type-7 scanner the task offers the direct run first, whose 593 dialog
// comes up on this Qt host's thread and scans until the host chooses "E&xit";
// the run ends without an error and the task writes its result lines. On the
// family-28 K-plate station the task runs the item's Run, whose older dialog
// gives the task its result.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <typeinfo>

#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "Sharedstate/RunFlags.h"
#include "emulator/kplate_preset.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "optotune_worker_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string ResultText(const std::string& folder)
{
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".ini") {
            std::ifstream in(entry.path());
            all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    return all;
}

// The program of one camera adjustment task with `settings` appended to its
// section, run by a worker's runner thread on the station while this
// thread, the Qt host, calls `step` with the modal dialog every few
// milliseconds; `step` returns true once it has closed the dialog. The
// runner's errors, whether the dialog was closed, and the run's result lines.
struct TaskRun {
    std::vector<QlnResult> errors;
    bool closed = false;
    std::string results;
};

TaskRun RunTask(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station, const std::string& settings,
                const std::function<bool(QDialog&)>& step)
{
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub("CameraAdjust.ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=CameraAdjustRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
        << "[Tasks]\r\nTaskCameraAdjustment=1\r\n"
        << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
        << "[CameraAdjustment]\r\nSheet=none\r\nEstimatedTime=10\r\nIgnoreWarnings=1\r\n"
           "DisableAutoRequestOapPositioning=1\r\n"
        << settings;
    TaskRun out;
    CFidelloWorkerSharedResource shared;
    primetunetest::ReadWorkerProgram(shared, station.id, program, root.sub("logs"));

    // The dialog runs its loop on this thread: the host's timer drives the
    // test from inside it.
    out.errors = primetunetest::RunTasksHosted(shared, 24000, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal != nullptr && !out.closed)
            out.closed = step(*modal);
    });
    SetProgramFolderForTesting("");
    if (!out.closed)
        primetunetest::PrintRunFiles(root.root(), {".log", ".ini"});
    out.results = ResultText(root.sub("logs"));
    return out;
}

TEST(CameraAdjustmentWorkerEmulator, TheRunnerThreadRunsTheDirectRunsDialogOnTheHostsThread)
{
    App();
    CCancel::Reset();
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    ASSERT_NO_FATAL_FAILURE(station.Start(root, "cis-current", "QLNEMU-CAW", "CAW000000001", {}));
    // A while of scanning in the 593 dialog (its black level edit), then
    // "E&xit".
    int polls = 0;
    const TaskRun run = RunTask(root, station, "CameraWidthDeviationLimit=50\r\nCameraCenterDeviationLimit=50\r\n",
                                [&](QDialog& modal) {
                                    if (modal.findChild<QWidget*>("1131") == nullptr || ++polls < 100)
                                        return false;
                                    modal.reject();
                                    return true;
                                });
    station.Stop();
    CCancel::Reset();
    ASSERT_TRUE(run.closed);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    // The task's result lines of the record the item was given.
    for (const char* key : {"[CameraAdjustment]", "LiftErrorCorrectionFactor", "UseFloatingOap"})
        EXPECT_NE(run.results.find(key), std::string::npos) << key << "\n" << run.results;
}

// On the family-28 K-plate station the task runs the item's Run (not a
// type-7 or 8 scanner). The station has page 193 byte 124 bit 0 clear: the
// worker opens its scanner with the data processing on, and a station with
// the bit set would be a software scanner whose pipeline the library builds
// (the emulator's K-plate stations deliver no raw camera lines for one, so
// that open is refused). The item opens the older dialog, which in family
// group 2 shows "Camera Adjust" and presets 997 through the run's result;
// closed without saved start/stop values, the task ends with that code.
TEST(CameraAdjustmentWorkerEmulator, OnTheKPlateStationTheRunnerThreadRunsTheOlderDialogAndEndsWithItsResult)
{
    App();
    CCancel::Reset();
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    ASSERT_NO_FATAL_FAILURE(station.Start(root, "", "QLNEMU-CAK", "CAK000000001", [](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
        s.kplates.settleBlocks = 0;
    }));
    int polls = 0;
    bool olderDialog = false;
    std::string cameraAdjust;
    const TaskRun run =
        RunTask(root, station, "CameraWidthDeviationLimit=50\r\nCameraCenterDeviationLimit=50\r\n",
                [&](QDialog& modal) {
                    auto* kplateView = modal.findChild<QAbstractButton*>("1108");
                    if (kplateView == nullptr)
                        return false;
                    olderDialog = std::string(typeid(modal).name()).find("24COld_Oscilloscope_Dialog") != std::string::npos;
                    cameraAdjust = kplateView->text().toStdString();
                    if (++polls == 5)
                        kplateView->click();
                    if (polls < 40)
                        return false;
                    modal.reject();
                    return true;
                });
    station.Stop();
    CCancel::Reset();
    ASSERT_TRUE(run.closed);
    EXPECT_TRUE(olderDialog);
    EXPECT_EQ(cameraAdjust, "Camera Adjust");
    EXPECT_EQ(run.errors, std::vector<QlnResult>{ToQlnResult(997)});
    // The failed task still writes the lines of the record it handed over.
    for (const char* key : {"[CameraAdjustment]", "LiftErrorCorrectionFactor", "UseFloatingOap"})
        EXPECT_NE(run.results.find(key), std::string::npos) << key << "\n" << run.results;
}

}  // namespace
}  // namespace qln::worker
