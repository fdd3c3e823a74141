// The worker's clean-scanner proxy task end to end against the emulator: the
// runner thread loads libCheckbench.so ("Checkbench.dll") from the program's
// folder and runs "52. Clean Scanner"; the dialog comes up on this Qt host's
// thread and reads the station's real sensors. Clicked in the done state the
// task ends without an error; cancelled, it reports the item's 1068.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

#include "CheckbenchTestApp.h"
#include "EmulatorStation.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

// The program of one clean-scanner task, run by a worker's runner thread on
// the station while this thread, the Qt host, calls `step` with the modal
// dialog every few milliseconds until it returns true. The runner's errors
// and whether `step` finished.
struct TaskRun {
    std::vector<QlnResult> errors;
    bool finished = false;
};

constexpr char kCleanScannerTasks[] = "[Tasks]\r\nTaskCleanScanner=1\r\n";

TaskRun RunTask(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station,
                const std::function<bool(QDialog&)>& step, const std::string& tasks = kCleanScannerTasks,
                const char* dialogName = "1530")
{
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub("CleanScanner.ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=CleanScannerRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Continue\r\nSaveScansOnError=0\r\n"
        << tasks
        << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
        << "[CleanScanner]\r\nSheet=none\r\nEstimatedTime=15\r\n";
    TaskRun out;
    CFidelloWorkerSharedResource shared;
    InitializeSharedResource(&shared);
    shared.m_scannerIndex = station.id;
    shared.m_releaseScanner = true;
    shared.m_broadcast = false;
    shared.m_setup.SetProgramFile(program);
    EXPECT_EQ(shared.m_setup.Read(), 0u);
    shared.m_setup.SetLogPath(root.sub("logs"));
    EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);

    std::atomic<bool> done{false};
    std::thread runner([&] {
        out.errors = RunnerThreadMain(shared);
        done = true;
    });
    QTimer host;
    host.setInterval(5);
    QObject::connect(&host, &QTimer::timeout, [&] {
        // The plug-in waits on its own clock (the system's): the station's
        // manual clock goes with the time that passes here, dialogs open or not.
        station.clock.Advance(5);
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal != nullptr && modal->isVisible() && modal->objectName() == dialogName && !out.finished)
            out.finished = step(*modal);
    });
    host.start();
    for (int i = 0; i < 6000 && !done; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.stop();
    // A run that never reached its end: the dialogs still open are closed so
    // that the runner can end and the test reports what it saw.
    for (int i = 0; i < 2000 && !done; ++i) {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            std::cerr << "closing " << modal->windowTitle().toStdString() << " ("
                      << modal->objectName().toStdString() << ")\n";
            if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        }
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    SetProgramFolderForTesting("");
    if (!out.finished)
        for (const auto& entry : fs::recursive_directory_iterator(root.root()))
            if (entry.is_regular_file() && entry.path().extension() == ".log") {
                std::ifstream log(entry.path());
                std::cerr << "==== " << entry.path() << "\n" << log.rdbuf();
            }
    return out;
}

class CleanScannerWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-current", "QLNEMU-CBWORK", "CBW000000001", {}));
    }
    void TearDown() override
    {
        m_station.Stop();
        CCancel::Reset();
    }
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(CleanScannerWorkerEmulator, TheTaskEndsWithoutErrorWhenTheCleaningWasCounted)
{
    m_station.emulator->SetRealSensorScript(0, {0});
    const TaskRun run = RunTask(m_root, m_station, [](QDialog& d) {
        QPushButton* button = checkbenchtest::Button1(d);
        if (button == nullptr || button->text() != "&OK") return false;
        button->click();
        return true;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    EXPECT_EQ(m_station.emulator->RealSensorReads(0), 11u);
}

TEST_F(CleanScannerWorkerEmulator, ACancelledCleaningEndsTheTaskWith1068)
{
    m_station.emulator->SetRealSensorScript(0, {0x20});
    const TaskRun run = RunTask(m_root, m_station, [&](QDialog& d) {
        if (m_station.emulator->RealSensorReads(0) < 1) return false;
        checkbenchtest::Button1(d)->click();
        return true;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{ToQlnResult(1068)});
}

// "68. Check USB 3" from a calibration program: the proxy task hands the item
// its settings (AutoRun, two passes) and result record; the dialog runs the
// check by itself and closes, the result lines show the passes, and the task
// after it reaches the scanner under the handle the item reported.
TEST_F(CleanScannerWorkerEmulator, TheUsb3TaskRunsTheCheckAndTheNextTaskWorksOnTheScanner)
{
    m_station.emulator->SetRealSensorScript(0, {0x20});
    const std::string tasks =
        "[Tasks]\r\nTaskCheckUSB3=1\r\nTaskCleanScanner=1\r\n"
        "[CheckUSB3]\r\nSheet=none\r\nAutoRun=1\r\nTimes4Mb=2\r\nAlwaysUseError=1\r\nEstimatedTime=20\r\n";
    const TaskRun run = RunTask(
        m_root, m_station,
        [&](QDialog& d) {
            if (m_station.emulator->RealSensorReads(0) < 1) return false;
            checkbenchtest::Button1(d)->click();
            return true;
        },
        tasks);
    if (!run.finished)
        for (const auto& e : m_station.emulator->CommandLog()) std::cerr << qlnemu::FormatLogEntry(e) << "\n";
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(m_station.emulator->UsbReconnects(0), 2u);
    EXPECT_EQ(m_station.emulator->EchoReads(0), 2u);
    EXPECT_EQ(m_station.emulator->UsbConnectionKind(0), 2);
    // The check passed (no error of its own); the clean-scanner task read the
    // sensors and was cancelled.
    EXPECT_EQ(run.errors, std::vector<QlnResult>{ToQlnResult(1068)});
    bool lines = false;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.root()))
        if (entry.is_regular_file() && entry.path().extension() == ".ini" &&
            entry.path().filename() != "CleanScanner.ini") {
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            lines = lines || text.find("Times4MbSucceded = 2 (==2) OK") != std::string::npos;
        }
    EXPECT_TRUE(lines);
}

// The sound and QR code proxy tasks on a plain station (no optics) with two
// small DPI modes: the items get the tasks' settings and result records.
class CheckItemsWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "", "QLNEMU-CBITEMS", "CBI000000012", [](qlnemu::ScannerSettings& s) {
            s.dpiModes = 0x03;
            s.dpiModeResolutions = {50, 100};
        }));
    }
    void TearDown() override
    {
        m_station.Stop();
        CCancel::Reset();
    }
    std::string ResultText()
    {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(m_root.root()))
            if (entry.is_regular_file() && entry.path().extension() == ".ini" &&
                entry.path().filename() != "CleanScanner.ini") {
                std::ifstream in(entry.path());
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return all;
    }
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(CheckItemsWorkerEmulator, TheQrCodeTaskComparesTheReadersTextAndKeepsItInTheResultLines)
{
    const std::string tasks =
        "[Tasks]\r\nTaskCheck_QR_Code=1\r\n"
        "[Check_QR_Code]\r\nSheet=none\r\nURL=https://example.invalid/qr\r\nEstimatedTime=10\r\n";
    const TaskRun run = RunTask(
        m_root, m_station,
        [](QDialog& d) {
            auto* edit = d.findChild<QPlainTextEdit*>("8025");
            auto* url = d.findChild<QLabel*>("8023");
            if (edit == nullptr || url == nullptr || url->text() != "https://example.invalid/qr") return false;
            edit->setPlainText("SN:CBI000000012");
            checkbenchtest::Button1(d)->click();
            return true;
        },
        tasks, "10505");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    EXPECT_NE(ResultText().find("Read URL = SN:CBI000000012"), std::string::npos) << ResultText();
}

TEST_F(CheckItemsWorkerEmulator, TheSoundTaskScansBothModesBeforeOkPassesTheScanner)
{
    const std::string tasks =
        "[Tasks]\r\nTaskCheckSound=1\r\n[CheckSound]\r\nSheet=none\r\nContScanning=0\r\nEstimatedTime=10\r\n";
    bool busy = false;
    int stage = 0;
    const TaskRun run = RunTask(
        m_root, m_station,
        [&](QDialog& d) {
            if (busy) return false;
            auto* ok = checkbenchtest::Button1(d);
            auto* mode0 = d.findChild<QPushButton*>("8037");
            auto* mode1 = d.findChild<QPushButton*>("8038");
            if (ok == nullptr || mode0 == nullptr || mode1 == nullptr) return false;
            busy = true;
            if (stage == 0) {
                EXPECT_EQ(mode0->text(), "Scan 50 DPI");
                EXPECT_FALSE(ok->isEnabled());
                mode0->click();
                EXPECT_FALSE(ok->isEnabled());
                mode1->click();
                stage = 1;
            }
            busy = false;
            if (!ok->isEnabled()) return false;
            ok->click();
            return true;
        },
        tasks, "10513");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    int scans = 0;
    for (const auto& e : m_station.emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x1B) ++scans;
    EXPECT_GE(scans, 2);
}

}  // namespace
}  // namespace qln::worker
