// The worker's task "Kestro" end to end against the emulator: the runner
// thread loads libKestro.so ("Kestro.dll") from the program's folder and runs
// "Camera Adjustment Tool" on an emulated K-plate station; the dialog comes up
// on this Qt host's thread, where a scripted technician presses OK after two
// seconds of scanning.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "Sharedstate/RunFlags.h"
#include "emulator/kplate_preset.h"
#include "environment/PathHelpers.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "kestro_worker_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(KestroWorkerEmulator, TheTaskRunsTheToolOnTheKPlateStationUntilOkAndPasses)
{
    (void)App();
    CCancel::Reset();
    qlntest::LibraryTestRoot root;
    primetunetest::EmulatorStation station;
    ASSERT_NO_FATAL_FAILURE(station.Start(root, "", "QLNEMU-KESWORK", "KEW000000191", [](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
    }));
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub("Kestro.ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=KestroRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Continue\r\nSaveScansOnError=0\r\n"
        << "[Tasks]\r\nTaskKestro=1\r\n"
        << "[InitializeScanner]\r\nSheet=none\r\nEstimatedTime=30\r\n"
        << "[Kestro]\r\nSheet=none\r\nEstimatedTime=15\r\n";
    CFidelloWorkerSharedResource shared;
    InitializeSharedResource(&shared);
    shared.m_scannerIndex = station.id;
    shared.m_releaseScanner = true;
    shared.m_broadcast = false;
    shared.m_setup.SetProgramFile(program);
    ASSERT_EQ(shared.m_setup.Read(), 0u);
    shared.m_setup.SetLogPath(root.sub("logs"));
    ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);

    // The technician: OK two seconds after the tool came up.
    std::optional<Clock::time_point> shownAt;
    bool pressed = false;
    uint64_t imageReadsWhenPressed = 0;
    std::vector<QlnResult> errors = primetunetest::RunTasksHosted(shared, 6000, [&] {
        station.clock.Advance(5);
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pressed || modal == nullptr || !modal->isVisible() || modal->objectName() != "5001")
            return;
        if (!shownAt)
            shownAt = Clock::now();
        if (Clock::now() - *shownAt < std::chrono::seconds(2))
            return;
        for (const auto& e : station.emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x28 && e.cdb[2] == 0)
                ++imageReadsWhenPressed;
        modal->findChild<QPushButton*>("1")->click();
        pressed = true;
    }, [&](QWidget& modal) {
        if (auto* d = qobject_cast<QDialog*>(&modal)) d->reject();
    });
    SetProgramFolderForTesting("");
    if (!pressed)
        primetunetest::PrintRunFiles(root.root(), {".log"});
    EXPECT_TRUE(pressed);
    // The loop scanned meanwhile; the scan was stopped at the end.
    EXPECT_GT(imageReadsWhenPressed, 0u);
    EXPECT_GE(station.emulator->GetStationState(0).stops, 1u);
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
    station.Stop();
    CCancel::Reset();
}

}  // namespace
}  // namespace qln::worker
