// The worker's tasks "AdjustATACSensor" and "OtacAdjustmentWizard" end to end
// against the emulator: the runner thread loads libGuidecheck.so
// ("Guidecheck.dll") from the program's folder and runs the items on an
// emulated family-28 station with the thickness sensor; the dialogs come up
// on this Qt host's thread, where a scripted technician switches the sensor
// through the station and presses the buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "guidecheck/GuidecheckTest.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "guidecheck_worker_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct TaskRun {
    std::vector<QlnResult> errors;
    bool finished = false;
};

// Runs one task of the program on the station while `step` acts on the
// modal dialog named `dialog` every few milliseconds until it returns true.
TaskRun RunTask(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station, const std::string& task,
                const std::string& section, const char* dialog, const std::function<bool(QDialog&)>& step)
{
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub("Guidecheck.ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=GuidecheckRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Continue\r\nSaveScansOnError=0\r\n"
        << "[Tasks]\r\nTask" << task << "=1\r\n"
        << "[InitializeScanner]\r\nSheet=none\r\nEstimatedTime=30\r\n"
        << "[" << section << "]\r\nSheet=none\r\nEstimatedTime=15\r\n";
    TaskRun out;
    CFidelloWorkerSharedResource shared;
    primetunetest::ReadWorkerProgram(shared, station.id, program, root.sub("logs"));

    out.errors = primetunetest::RunTasksHosted(shared, 6000, [&] {
        station.clock.Advance(5);
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal != nullptr && modal->isVisible() && modal->objectName() == dialog && !out.finished)
            out.finished = step(*modal);
    }, [&](QWidget& modal) {
        std::cerr << "closing " << modal.objectName().toStdString() << "\n";
        if (auto* d = qobject_cast<QDialog*>(&modal)) d->reject();
    });
    SetProgramFolderForTesting("");
    if (!out.finished)
        primetunetest::PrintRunFiles(root.root(), {".log"});
    return out;
}

class GuidecheckWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "", "QLNEMU-GCWORK", "GCW000000001", [](qlnemu::ScannerSettings& s) {
            s.familyCode = 28;
            s.page200 = true;
            s.inquiryBytes.push_back({0xC8, 25, {0, 0, 0, 0x04}});
        }));
    }
    void TearDown() override
    {
        m_station.Stop();
        CCancel::Reset();
    }
    // The technician: the sensor as the step shown wants it, then Next; or
    // Cancel on step `cancelOn`.
    std::function<bool(QDialog&)> Technician(int cancelOn, int& nexts)
    {
        return [this, cancelOn, &nexts](QDialog& d) {
            auto* text = d.findChild<QLabel*>("22013");
            auto* next = d.findChild<QPushButton*>("22015");
            int index = -1;
            for (int i = 0; i < 6; ++i)
                if (text->text().toStdString() == guidecheck::kWizardSteps[static_cast<size_t>(i)].text) index = i;
            if (index < 0) return false;
            if (index == cancelOn) {
                d.findChild<QPushButton*>("1")->click();
                return true;
            }
            m_station.emulator->SetThicknessSensor(0, guidecheck::kWizardSteps[static_cast<size_t>(index)].nextWhen == 1);
            if (!next->isEnabled()) return false;  // the wizard's next second reads it again
            ++nexts;
            next->click();
            return index == 5;
        };
    }
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(GuidecheckWorkerEmulator, TheWizardTaskPassesAfterSixNexts)
{
    int nexts = 0;
    const TaskRun run = RunTask(m_root, m_station, "OtacAdjustmentWizard", "OtacAdjustmentWizard", "22003", Technician(-1, nexts));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(nexts, 6);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
}

TEST_F(GuidecheckWorkerEmulator, ACancelledWizardFailsTheTaskWith1186)
{
    int nexts = 0;
    const TaskRun run = RunTask(m_root, m_station, "OtacAdjustmentWizard", "OtacAdjustmentWizard", "22003", Technician(2, nexts));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(nexts, 2);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{ToQlnResult(1186)});
}

TEST_F(GuidecheckWorkerEmulator, TheSensorTaskShowsTheThicknessSensorAndPassesOnExit)
{
    QString seen;
    const TaskRun run = RunTask(m_root, m_station, "AdjustATACSensor", "AdjustATAC", "840", [&](QDialog& d) {
        const QString state = d.findChild<QLabel*>("22010")->text();
        if (state.isEmpty()) {
            m_station.emulator->SetThicknessSensor(0, true);
            return false;
        }
        if (state != "Thickness Sensor: On") return false;
        seen = state;
        d.findChild<QPushButton*>("2")->click();
        return true;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(seen, "Thickness Sensor: On");
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
}

}  // namespace
}  // namespace qln::worker
