// The worker's user confirm proxy task end to end against the emulator: the
// runner thread loads libCheckbench.so from the program's folder and runs
// "70. Check User Confirm" with the program's three texts; this Qt host's
// thread answers them in the dialog, and the task writes the answers in its
// result lines and ends with the item's code.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CheckbenchTestApp.h"
#include "EmulatorStation.h"
#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

// Runs the confirm task on a thread of its own while the test's thread serves Qt and plays the
// operator, then checks the task's errors and the lines in its result ini. Run writes the program,
// fills the shared resource, starts the runner and pumps events until an atomic flag reports the
// end; a timer fired by that pumping finds the dialog and clicks the answers. SetUp has already
// started the station, so a test only calls Run and, where it needs the lines, loads ResultFile
// afterwards.
class UserConfirmWorkerEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        CCancel::Reset();
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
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
        // The iteration order is unspecified, so this relies on the logs folder holding the result
        // ini of a single run. Without one the path is empty.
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
        InitializeSharedResource(&shared);
        shared.m_scannerIndex = m_station.id;
        shared.m_releaseScanner = true;
        shared.m_broadcast = false;
        shared.m_setup.SetProgramFile(program);
        // EXPECT, since the ASSERT macros need a function returning void. The task list comes from
        // the program, so Read precedes LoadTaskList.
        EXPECT_EQ(shared.m_setup.Read(), 0u);
        shared.m_setup.SetLogPath(m_root.sub("logs"));
        EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);
        std::vector<QlnResult> errors;
        // Only steers the loops below. The errors vector is not atomic and is read only after the
        // join.
        std::atomic<bool> done{false};
        std::thread runner([&] {
            errors = RunnerThreadMain(shared);
            done = true;
        });
        answered = false;
        QTimer host;
        host.setInterval(5);
        QObject::connect(&host, &QTimer::timeout, [&] {
            m_station.clock.Advance(5);
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Once answered, later ticks only advance the clock; the lines are not clicked a
            // second time while the dialog closes.
            if (modal == nullptr || !modal->isVisible() || modal->objectName() != "10515" || answered) return;
            auto* control = modal->findChild<QWidget*>("8039");
            // The boxes are hit by position: x 50 is OK, x 160 is Failed, and a line is 60 pixels
            // high. The answers true, false, true click at (50,25), (160,85) and (50,145).
            for (std::size_t k = 0; k < answers.size(); ++k)
                QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(answers[k] ? 50 : 160, 60 * static_cast<int>(k) + 25));
            modal->findChild<QPushButton*>("2")->click();
            answered = true;
        });
        host.start();
        // Waits at least 5 ms a pass, so a run gets 30 seconds or more before the fallback starts.
        for (int i = 0; i < 6000 && !done; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // From here on no tick answers the dialog or advances the station's clock.
        host.stop();
        // Fallback for a run that has not ended: each pass closes the modal dialog open at that
        // moment, so one that comes up later is closed as well.
        for (int i = 0; i < 2000 && !done; ++i) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(0);
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The runner uses shared, errors and done by reference, so it has to end before they go
        // out of scope.
        runner.join();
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
    // The one Failed answer is enough for the item's code, although the lines before and after it
    // were confirmed.
    EXPECT_EQ(errors.front(), ToQlnResult(1147));
    CIni result;
    result.Load(ResultFile());
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item1", "<none>"), "OK");
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item2", "<none>"), "Failed");
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item3", "<none>"), "OK");
    // The default comes back for a missing key: three texts give three items and no fourth line.
    EXPECT_EQ(result.GetString("CheckUserConfirm", "Item4", "<none>"), "<none>");
}

TEST_F(UserConfirmWorkerEmulator, EveryLineConfirmedEndsTheTaskWithoutError)
{
    bool answered = false;
    const std::vector<QlnResult> errors = Run({true, true, true}, answered);
    ASSERT_TRUE(answered);
    // With no line failed the list holds the single entry 0.
    EXPECT_EQ(errors, std::vector<QlnResult>{0});
}

}  // namespace
}  // namespace qln::worker
