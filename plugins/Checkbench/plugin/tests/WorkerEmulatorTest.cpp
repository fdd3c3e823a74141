// The worker's clean-scanner proxy task end to end against the emulator: the
// runner thread loads libCheckbench.so ("Checkbench.dll") from the program's
// folder and runs "52. Clean Scanner"; the dialog comes up on this Qt host's
// thread and reads the station's real sensors. Clicked in the done state the
// task ends without an error; cancelled, it reports the item's 1068.
// The CIS focus jig proxy task runs "51. CIS Focus Jig Test" on the
// emulator's CIS test jig, the host acting as the operator, and writes the
// result lines it takes from the item's CResults_Focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "CheckbenchTestApp.h"
#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "Sharedstate/RunFlags.h"
#include "environment/PathHelpers.h"
#include "emulator/optical_model.h"
#include "environment/Ini.h"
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
    // The texts of the boxes the run showed (each answered with OK).
    std::vector<std::string> boxes;
};

// The program `name` (its [Setup] and `tasks`, the task sections) run as
// above; `step` gets the modal dialog named `dialog`.
TaskRun RunProgram(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station, const std::string& name,
                   const std::string& tasks, const std::string& dialog, const std::function<bool(QDialog&)>& step,
                   const std::string& errorFlow = "Stop")
{
    (void)primetunetest::UseProgramFolder(root);
    const std::string program = root.sub(name + ".ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=" << name
        << "Run\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow="
        << errorFlow << "\r\nSaveScansOnError=0\r\n"
        << tasks;
    TaskRun out;
    CFidelloWorkerSharedResource shared;
    primetunetest::ReadWorkerProgram(shared, station.id, program, root.sub("logs"));
    out.errors = primetunetest::RunTasksHosted(shared, 6000, [&] {
        // The plug-in waits on its own clock (the system's): the station's
        // manual clock goes with the time that passes here, dialogs open or not.
        station.clock.Advance(5);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box != nullptr) {
            out.boxes.push_back(box->text().toStdString());
            box->accept();
            return;
        }
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal != nullptr && modal->isVisible() && modal->objectName() == QString::fromStdString(dialog) &&
            !out.finished)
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

constexpr char kCleanScannerTasks[] = "[Tasks]\r\nTaskCleanScanner=1\r\n";

// The clean-scanner program (its task list `tasks`, the clean-scanner task
// by default); `step` gets the clean-scanner dialog.
TaskRun RunTask(qlntest::LibraryTestRoot& root, primetunetest::EmulatorStation& station,
                const std::function<bool(QDialog&)>& step, const std::string& tasks = kCleanScannerTasks,
                const char* dialogName = "1530")
{
    return RunProgram(root, station, "CleanScanner",
                      tasks + "[InitializeScanner]\r\nEstimatedTime=30\r\n"
                              "[CleanScanner]\r\nSheet=none\r\nEstimatedTime=15\r\n",
                      dialogName, step, "Continue");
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

// The worker sets no process-wide caption, so the jig dialog reads no
// settings (the dialogs read them only under a caption): without a log
// root the module's output paths fail with "Log Path missing in [SETUP]",
// the module ends unscanned and the task writes the lines of the untouched
// results record.
class FocusJigWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-jig", "QLNEMU-CBJIG", "CBJ000000001",
                                                [](qlnemu::ScannerSettings& s) {
                                                    s.optics.opticalDpi = 100;
                                                    s.dpiModeResolutions = {100};
                                                    s.optics.cameras = 2;
                                                    s.cameraCount = 2;
                                                    s.widthUnits = 2 * 17 * 1200;
                                                    s.optics.noise = false;
                                                }));
        // The jig station's ini is the running program's; the dialog does
        // not read it without a caption.
        m_stationIni = fs::read_symlink("/proc/self/exe").string() + ".ini";
        std::ofstream(m_stationIni) << "[Setup]\nLogPath=" << m_root.sub("jiglogs")
                                    << "/\nSerialNumberMask_Oem0=JIG????????????\n";
    }
    void TearDown() override
    {
        fs::remove(m_stationIni);
        m_station.Stop();
        CCancel::Reset();
    }
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
    std::string m_stationIni;
};

TEST_F(FocusJigWorkerEmulator, TheProxyTaskRunsTheItemAndWritesTheLinesOfItsResultsRecord)
{
    ASSERT_EQ(CCaption::GetGlobalCaptionPointer(), nullptr);
    int phase = 0;
    std::string title;
    const TaskRun run = RunProgram(
        m_root, m_station, "FocusJig",
        "[Tasks]\r\nTaskCISFocusJigTest=1\r\n[InitializeScanner]\r\nEstimatedTime=30\r\n"
        "[CheckFocus]\r\nSheet=none\r\nEstimatedTime=60\r\nLimitCamera=0\r\nLimitStitchArea=0\r\n"
        "LimitMtf=0.05\r\n",
        "10501", [&](QDialog& d) {
            auto* next = d.findChild<QPushButton*>("8001");
            // The clicks go through the event queue: a box they bring up is
            // answered by the host's poll.
            if (phase == 0) {
                title = d.windowTitle().toStdString();
                QTest::keyClicks(d.findChild<QLineEdit*>("8015"), "JIG000000000021");
                if (!next->isEnabled()) return false;
                m_station.emulator->SetSheet(0, qlnemu::optics::SheetKind::JigWhite);
                phase = 1;
                QMetaObject::invokeMethod(next, &QAbstractButton::click, Qt::QueuedConnection);
            } else if (phase == 1 && d.findChild<QWidget*>("8011")->isVisible()) {
                EXPECT_TRUE(d.findChild<QPushButton*>("8028")->isEnabled());
                QMetaObject::invokeMethod(d.findChild<QPushButton*>("2"), &QAbstractButton::click,
                                          Qt::QueuedConnection);
                return true;
            }
            return false;
        });
    ASSERT_TRUE(run.finished) << "phase " << phase << " " << ::testing::PrintToString(run.boxes);
    EXPECT_EQ(title, "CIS Focus Test Jig");
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Log Path missing in [SETUP]"});
    EXPECT_EQ(run.errors, std::vector<QlnResult>{0});
    EXPECT_FALSE(fs::exists(m_root.sub("jiglogs")));
    // The task's lines from the record: both cameras' green MTF (nothing
    // measured) and the program's limits.
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.root())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".ini" || entry.path() == m_stationIni)
            continue;
        // The value of a "key = value" line of the file; -2 without one.
        std::ifstream in(entry.path());
        std::map<std::string, double> values;
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find(" = ");
            if (eq != std::string::npos) values[line.substr(0, eq)] = std::atof(line.c_str() + eq + 3);
        }
        const auto value = [&](const std::string& key) { return values.count(key) ? values[key] : -2.0; };
        if (!values.count("MTF_Min[Camera A][QLN_COLOR_GREEN]")) continue;
        ++files;
        EXPECT_DOUBLE_EQ(value("MTF_Min[Camera A][QLN_COLOR_GREEN]"), -1.0) << entry.path();
        EXPECT_DOUBLE_EQ(value("MTF_Min[Camera B][QLN_COLOR_GREEN]"), -1.0);
        EXPECT_DOUBLE_EQ(value("_Limit_MTF_Min"), 0.05);
        EXPECT_DOUBLE_EQ(value("_Limit_Focus_Homogenity"), 0.0);
    }
    EXPECT_EQ(files, 1);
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
