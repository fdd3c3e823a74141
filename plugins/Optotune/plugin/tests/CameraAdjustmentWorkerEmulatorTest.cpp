// The worker's camera adjustment proxy task end to end against the
// emulator's type-7 scanner: the runner thread loads libOptotune.so from the
// program's folder and runs "9. Camera Adjustment" with the task's
// CameraAdjustmentParamRecord; on a type-7 scanner the task offers the
// direct run first, whose 593 dialog comes up on this Qt host's thread and
// scans until the host chooses "E&xit"; the run ends without an error and
// the task writes its result lines.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "EmulatorStation.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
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

TEST(CameraAdjustmentWorkerEmulator, TheRunnerThreadRunsTheDirectRunsDialogOnTheHostsThread)
{
    App();
    CCancel::Reset();
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    ASSERT_NO_FATAL_FAILURE(station.Start(root, "cis-current", "QLNEMU-CAW", "CAW000000001", {}));
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub("CameraAdjust.ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=CameraAdjustRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
        << "[Tasks]\r\nTaskCameraAdjustment=1\r\n"
        << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
        << "[CameraAdjustment]\r\nSheet=none\r\nEstimatedTime=10\r\nIgnoreWarnings=1\r\n"
           "DisableAutoRequestOapPositioning=1\r\nCameraWidthDeviationLimit=50\r\nCameraCenterDeviationLimit=50\r\n";
    CFidelloWorkerSharedResource shared;
    InitializeSharedResource(&shared);
    shared.m_scannerIndex = station.id;
    shared.m_releaseScanner = true;
    shared.m_broadcast = false;
    shared.m_setup.SetProgramFile(program);
    ASSERT_EQ(shared.m_setup.Read(), 0u);
    shared.m_setup.SetLogPath(root.sub("logs"));
    ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);

    std::vector<QlnResult> errors;
    std::atomic<bool> done{false};
    std::thread runner([&] {
        errors = RunnerThreadMain(shared);
        done = true;
    });
    // The host: a while of scanning, then
    // "E&xit". The dialog runs its loop on this thread: a timer drives it
    // from inside.
    int polls = 0;
    bool exited = false;
    QTimer host;
    host.setInterval(5);
    QObject::connect(&host, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || exited)
            return;
        // The 593 dialog: its black level edit.
        if (modal->findChild<QWidget*>("1131") == nullptr)
            return;
        ++polls;
        if (polls == 100) {
            exited = true;
            modal->reject();
        }
    });
    host.start();
    for (int i = 0; i < 24000 && !done; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.stop();
    runner.join();
    SetProgramFolderForTesting("");
    station.Stop();
    CCancel::Reset();
    if (!exited)
        for (const auto& entry : fs::recursive_directory_iterator(root.root()))
            if (entry.is_regular_file() && (entry.path().extension() == ".log" || entry.path().extension() == ".ini")) {
                std::ifstream log(entry.path());
                std::cerr << "==== " << entry.path() << "\n" << log.rdbuf();
            }
    ASSERT_TRUE(exited);
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
    // The task's result lines of the record the item was given.
    const std::string text = ResultText(root.sub("logs"));
    for (const char* key : {"[CameraAdjustment]", "LiftErrorCorrectionFactor", "UseFloatingOap"})
        EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;
}

}  // namespace
}  // namespace qln::worker
