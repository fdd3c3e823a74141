// The worker's user confirm and visual check proxy tasks end to end against
// the emulator: the runner thread loads libCheckbench.so from the program's
// folder and runs the item while this Qt host's thread works its dialog.
// "70. Check User Confirm" gets the program's three texts, and the task
// writes the answers in its result lines and ends with the item's code;
// "64. Check Visually" gets the launcher's bar-code and basic calibration
// tasks, and "Basic Cal." calibrates the scanner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "CheckbenchTestApp.h"
#include "EmulatorStation.h"
#include "WorkerTaskRun.h"
#include "Sharedstate/RunFlags.h"
#include "emulator/optical_model.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

class UserConfirmWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "cis-current", "QLNEMU-CBCONF", "CBC000000001", {}));
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        m_station.Stop();
        CCancel::Reset();
    }
    std::string ResultFile() const
    {
        for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("logs")))
            if (entry.is_regular_file() && entry.path().extension() == ".ini") return entry.path().string();
        return {};
    }
    // Runs the program; the host clicks the OK (true) or Failed box of each
    // line and Exit once the dialog shows.
    std::vector<QlnResult> Run(const std::vector<bool>& answers, bool& answered)
    {
        (void)primetunetest::UseProgramFolder(m_root);
        const std::string program = m_root.sub("UserConfirm.ini");
        std::ofstream(program, std::ios::binary)
            << "[Setup]\r\nApplicationName=UserConfirmRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Continue\r\nSaveScansOnError=0\r\n"
            << "[Tasks]\r\nTaskCheckUserConfirm=1\r\n"
            << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << "[CheckUserConfirm]\r\nSheet=none\r\nEstimatedTime=15\r\n"
               "Text1=Lamp lights\r\nText2=Paper feeds\r\nText3=Display reads\r\n";
        CFidelloWorkerSharedResource shared;
        primetunetest::ReadWorkerProgram(shared, m_station.id, program, m_root.sub("logs"));
        answered = false;
        std::vector<QlnResult> errors = primetunetest::RunTasksHosted(shared, 6000, [&] {
            m_station.clock.Advance(5);
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible() || modal->objectName() != "10515" || answered) return;
            auto* control = modal->findChild<QWidget*>("8039");
            for (std::size_t k = 0; k < answers.size(); ++k)
                QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(answers[k] ? 50 : 160, 60 * static_cast<int>(k) + 25));
            modal->findChild<QPushButton*>("2")->click();
            answered = true;
        }, [&](QWidget& modal) {
            if (auto* d = qobject_cast<QDialog*>(&modal)) d->done(0);
        });
        return errors;
    }

    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(UserConfirmWorkerEmulator, TheAnswersReachTheResultLinesAndAFailedLineFailsTheTask)
{
    bool answered = false;
    const std::vector<QlnResult> errors = Run({true, false, true}, answered);
    ASSERT_TRUE(answered);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), ToQlnResult(1147));
    CIni result;
    result.Load(ResultFile());
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item1", "<none>"), "OK");
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item2", "<none>"), "Failed");
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item3", "<none>"), "OK");
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item4", "<none>"), "<none>");
}

TEST_F(UserConfirmWorkerEmulator, EveryLineConfirmedEndsTheTaskWithoutError)
{
    bool answered = false;
    const std::vector<QlnResult> errors = Run({true, true, true}, answered);
    ASSERT_TRUE(answered);
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
}

// The visual check through the worker's launcher, which hands the item its
// bar-code and basic calibration tasks: the host presses "&Do Test", then
// "Basic Cal." and, after the calibration's new scans, OK.
class VisualWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, "ccd", "QLNEMU-CBVIS", "CBV000000001",
                                                [](qlnemu::ScannerSettings& s) { primetunetest::UseCalibrationSheet(s); }));
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        m_station.Stop();
        CCancel::Reset();
    }
    std::string SheetDescription() const
    {
        std::istringstream in(m_station.emulator->OpticalModel(0)->Sheet()->DescriptionSection());
        std::string out;
        for (std::string line; std::getline(in, line);) out += line + "\r\n";
        return out;
    }
    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
};

TEST_F(VisualWorkerEmulator, BasicCalFromTheCheckCalibratesWithTheSheetsReferencesAndOkPasses)
{
    const std::string bin = primetunetest::UseProgramFolder(m_root);
    const std::string program = m_root.sub("CheckVisually.ini");
    std::ofstream(program, std::ios::binary)
        << "[Setup]\r\nApplicationName=CheckVisuallyRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
           "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
        << "[Tasks]\r\nTaskReadBarCode=1\r\nTaskCheckVisually=1\r\n"
        << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
        << "[ReadBarCode]\r\nSheet=none\r\nEstimatedTime=10\r\nAllowedSheets=4317K262\r\n"
        << "[CheckVisually]\r\nSheet=none\r\nEstimatedTime=10\r\nBlackPoint=120\r\n" << SheetDescription();
    std::ofstream(bin + "Fidello.ini", std::ios::binary)
        << "[Setup]\r\nErrorFlow=Stop\r\n[ReadBarCode]\r\nSheet=none\r\nEstimatedTime=10\r\nAllowedSheets=4317K262\r\n"
           "[CalibrateBasic]\r\nSheet=none\r\nEstimatedTime=10\r\nStoreToFlash=1\r\n";
    CFidelloWorkerSharedResource shared;
    InitializeSharedResource(&shared);
    shared.m_scannerIndex = m_station.id;
    shared.m_releaseScanner = true;
    shared.m_broadcast = false;
    shared.m_setup.SetProgramFile(program);
    ASSERT_EQ(shared.m_setup.Read(), 0u);
    shared.m_setup.SetLogPath(m_root.sub("logs"));
    ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);
    // 0: press "&Do Test"; 1: "Basic Cal." once the buttons are back; 2: OK
    // once they are back again.
    int step = 0;
    bool pending = false;
    std::vector<QlnResult> errors = primetunetest::RunTasksHosted(shared, 60000, [&] {
        m_station.clock.Advance(5);
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible() || modal->objectName() != "10512") return;
        auto* doTest = modal->findChild<QPushButton*>("8031");
        // A press is under way once the buttons went off.
        if (pending) {
            pending = doTest->isEnabled();
            return;
        }
        if (!doTest->isEnabled()) return;
        pending = true;
        // Each press waits in its own loop; the next step comes after it.
        const int now = step++;
        if (now == 0) QTimer::singleShot(0, doTest, &QPushButton::click);
        if (now == 1) QTimer::singleShot(0, modal->findChild<QPushButton*>("8048"), &QPushButton::click);
        if (now == 2) QTimer::singleShot(0, modal->findChild<QPushButton*>("1"), &QPushButton::click);
    }, [&](QWidget& modal) {
        if (auto* d = qobject_cast<QDialog*>(&modal)) d->done(0);
    });
    EXPECT_GE(step, 3);
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
    CIni result;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("logs")))
        if (entry.is_regular_file() && entry.path().extension() == ".ini") result.Load(entry.path().string());
    EXPECT_EQ(result.GetString("ReadBarCode", "QlnResult    ", "<none>"), "0");
    EXPECT_EQ(result.GetString("CalibrateBasic", "QlnResult    ", "<none>"), "0") << "the calibration ran";
    // The calibration ran from the check with the sheet's references and
    // stored its result in the scanner.
    CScanner scanner;
    ASSERT_EQ(scanner.OpenScanner(m_station.id, false), 0);
    char label[32] = {};
    ASSERT_EQ(scanner.ReadFlashLabel(label), 0);
    EXPECT_NE(std::string(label, strnlen(label, sizeof label)).find('_'), std::string::npos) << "stored to flash";
    scanner.CloseScanner(false);
}

}  // namespace
}  // namespace qln::worker
