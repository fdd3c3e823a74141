// The worker's FanSpeedTest proxy task end to end against the emulator: the
// runner thread loads libPanelprobe.so ("Panelprobe.dll") from the program's
// folder and runs "55. Fan Speed Test"; the dialog comes up on this Qt
// host's thread and sets the station's fan. "&Passed" once the fan has
// changed ends the task without an error, "&Failed" with the item's 1072;
// either way the fan is left running at level 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>
#include <thread>

#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "PanelprobeTestApp.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

struct TaskRun {
    std::vector<QlnResult> errors;
    bool finished = false;
};

// One task run by a worker's runner thread on the station while this
// thread, the Qt host, calls `step` with the item's dialog (object name
// `dialog`) every few milliseconds until it returns true. `task` is the
// program's task key ("FanSpeedTest"), `section` its section's own lines.
TaskRun RunTask(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station,
                const std::function<bool(QDialog&)>& step, const std::string& task = "FanSpeedTest",
                const std::string& section = "", const char* dialog = "1508")
{
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub(task + ".ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=" << task << "Run\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
        << "[Tasks]\r\nTask" << task << "=1\r\n"
        << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
        << "[" << task << "]\r\nEstimatedTime=15\r\n" << section;
    TaskRun out;
    CFidelloWorkerSharedResource shared;
    primetunetest::ReadWorkerProgram(shared, station.id, program, root.sub("logs"));
    out.errors = primetunetest::RunTasksHosted(shared, 6000, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal != nullptr && modal->isVisible() && modal->objectName() == dialog && !out.finished)
            out.finished = step(*modal);
    }, [&](QWidget& modal) {
        // A run that never reached its end: the dialogs still open are closed so
        // that the runner can end and the test reports what it saw.
        std::cerr << "closing " << modal.windowTitle().toStdString() << " ("
                  << modal.objectName().toStdString() << ")\n";
        if (auto* d = qobject_cast<QDialog*>(&modal)) d->reject();
    });
    SetProgramFolderForTesting("");
    if (!out.finished)
        primetunetest::PrintRunFiles(root.root(), {".log"});
    return out;
}

class FanSpeedWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)panelprobetest::App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-current", "QLNEMU-PPWORK", "PPW000000001", {}));
    }
    void TearDown() override
    {
        m_station.Stop();
        CCancel::Reset();
    }
    // Presses a button of the dialog once the fan has been set.
    std::function<bool(QDialog&)> PressOnceTheFanChanged(const char* button)
    {
        return [this, button](QDialog& d) {
            if (m_station.emulator->GetStationState(0).fanChanges.empty()) return false;
            d.findChild<QPushButton*>(button)->click();
            return true;
        };
    }
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(FanSpeedWorkerEmulator, PassedEndsTheTaskWithoutAnError)
{
    const TaskRun run = RunTask(m_root, m_station, PressOnceTheFanChanged("1"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    const auto st = m_station.emulator->GetStationState(0);
    EXPECT_TRUE(st.fanOn);
    EXPECT_EQ(st.fanLevel, 0);
}

TEST_F(FanSpeedWorkerEmulator, FailedEndsTheTaskWithTheRejection)
{
    const TaskRun run = RunTask(m_root, m_station, PressOnceTheFanChanged("2"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{ToQlnResult(1072)});
}

// ---- the interactive panel tasks ----

// Everything the run wrote under the root (its result file among it).
std::string ResultFiles(const qlntest::LibraryTestRoot& root)
{
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(root.root()))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return all;
}

class PanelWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)panelprobetest::App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-current", "QLNEMU-PPPANEL", "PPP000000001",
                                                [](qlnemu::ScannerSettings& s) {
                                                    s.page200 = true;
                                                    // Keys: stop and power; sensors: exit and entry.
                                                    s.inquiryBytes.push_back({0xC8, 21, {0, 0, 0, 0x41}});
                                                    s.inquiryBytes.push_back({0xC8, 25, {0, 0, 0, 0x03}});
                                                }));
    }
    void TearDown() override
    {
        m_station.Stop();
        CCancel::Reset();
    }
    // The operator works the panel while the scanner is in its panel test:
    // each bit pressed (or covered) and let go, its two changes, one change
    // every 250 ms so that the dialog's 100 ms reads see each of them; then `button`
    // of the dialog is clicked, or nothing when empty (auto finish).
    std::function<bool(QDialog&)> Operate(std::vector<int> bits, bool sensors, const char* button = "")
    {
        return [this, bits, sensors, button, step = 0,
                last = std::chrono::steady_clock::time_point{}](QDialog& d) mutable {
            const int total = static_cast<int>(bits.size()) * 2;
            if (m_station.emulator->GetStationState(0).panelTest == 0) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now - last < std::chrono::milliseconds(250)) return false;
            last = now;
            if (step < total) {
                const int bit = bits[static_cast<std::size_t>(step / 2)];
                const bool on = step % 2 == 0;
                if (sensors)
                    m_station.emulator->SetPaperSensor(0, bit, on);
                else
                    m_station.emulator->PressKey(0, bit, on);
                ++step;
                // Auto finish ends the run by itself once every bit has
                // changed: the dialog may be gone before the next poll.
                return step == total && *button == '\0';
            }
            if (*button == '\0') return true;
            d.findChild<QPushButton*>(button)->click();
            return true;
        };
    }
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(PanelWorkerEmulator, CheckKeyPassesWhenEveryKeyIsPressedTwice)
{
    const TaskRun run = RunTask(m_root, m_station, Operate({6, 0}, false), "CheckKey", "Sheet=none\r\n", "1503");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    EXPECT_EQ(m_station.emulator->GetStationState(0).panelTest, 0);
}

TEST_F(PanelWorkerEmulator, CheckKeyFailsWithItsEntryWhenAKeyIsLeftUnpressed)
{
    const TaskRun run = RunTask(m_root, m_station, Operate({6}, false, "155"), "CheckKey", "Sheet=none\r\n", "1503");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{ToQlnResult(974)});
}

TEST_F(PanelWorkerEmulator, CheckSensorPassesAndItsResultsHoldTheSensors)
{
    const TaskRun run =
        RunTask(m_root, m_station, Operate({1, 0}, true), "CheckSensor", "Sheet=none\r\n", "1503");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    const std::string results = ResultFiles(m_root);
    EXPECT_NE(results.find("Input/Entry Sensor = OK"), std::string::npos) << results.substr(0, 4000);
    EXPECT_NE(results.find("Output/Exit Sensor = OK"), std::string::npos) << results;
    EXPECT_LT(results.find("Input/Entry Sensor = OK"), results.find("Output/Exit Sensor = OK"));
}

TEST_F(PanelWorkerEmulator, CheckLedWithButtonPressesPassesWithPassTest)
{
    const TaskRun run = RunTask(m_root, m_station, Operate({6}, false, "157"), "CheckLED",
                                "Sheet=none\r\nRequireButtonPress=1\r\n", "1503");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
}

}  // namespace
}  // namespace qln::worker
