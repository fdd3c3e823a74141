// The erase dialog on the offscreen platform, with a stand-in of the
// worker's ErasePMB that records the block and lets the test report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "calibrate/ErasePMBDlg.h"
#include "errors/ErrorTables.h"
#include "ReferenceImage.h"

namespace {

using namespace qln::calibrate;

// gtest runs TearDown after the last test, still inside RUN_ALL_TESTS, so the application is gone
// before static destructors run. If no test called App, the pointer is null and the delete does
// nothing.
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete s_app;
        s_app = nullptr;
    }
    static QApplication* s_app;
};
QApplication* QtEnvironment::s_app = nullptr;
// gtest owns the environment from here on, so nothing else may delete it. The variable exists only
// so that a static initialiser registers it before the tests start.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Makes the application at first use and shares it, as a process may hold only one at a time. argc
// and argv are static because QApplication keeps referring to them. The platform is set without
// overwriting, so a QT_QPA_PLATFORM from outside wins.
QApplication& App() {
    static int argc = 1;
    static char name[] = "erase_test";
    static char* argv[] = {name, nullptr};
    if (!QtEnvironment::s_app) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QtEnvironment::s_app = new QApplication(argc, argv);
    }
    return *QtEnvironment::s_app;
}

// What the stand-in of ErasePMB saw.
int g_calls = 0;
// The block the dialog passed, kept by pointer and not copied. Rig reports through its callbacks,
// so it can be used only while the dialog keeps that block.
StartParams* g_block = nullptr;
// Returns at once without reporting anything, which leaves it to the test when progress and result
// arrive.
void* FakeErase(StartParams* block) {
    ++g_calls;
    g_block = block;
    return nullptr;
}

// These callbacks have no effect of their own; the copy test compares their addresses to see which
// ones the dialog passes on and which it replaces.
bool Question(void*, int32_t) { return true; }
const char* Text(void*, const char*) { return nullptr; }
void WarmUp(void*, int32_t) {}
void TaskError(void*) {}
void CalibrationResult(void*, int32_t) {}
void CalibrationProgress(void*, int32_t) {}

StartParams CalibrationBlock() {
    StartParams b;
    b.program = "/opt/calib/FullCalib.ini";
    b.logFolder = "/tmp/log";
    b.section = "Sec";
    b.scannerId = 3;
    b.onResult = CalibrationResult;
    b.onProgress = CalibrationProgress;
    b.onQuestion = Question;
    b.onText = Text;
    b.onWarmUp = WarmUp;
    b.onTaskError = TaskError;
    // An address that is certainly not the dialog's, so the copy test can see that the dialog put
    // itself in its place.
    b.user = &g_calls;
    b.kind = kStartColourCalibration;
    b.reserveScanner = 1;
    b.keepLogFolder = 1;
    b.brandIndex = 2;
    return b;
}

struct Rig {
    Rig() {
        // Comes first because no widget can be made without the application. The two globals are
        // reset before the dialog exists, so g_calls counts the erasures of this rig alone.
        App();
        g_calls = 0;
        g_block = nullptr;
        dlg = std::make_unique<CErasePMBDlg>(CalibrationBlock(), &FakeErase);
        // Answers in place of the question box and keeps what was asked. The lambda holds the
        // rig's address, so the rig has to stay where it was made.
        dlg->SetConfirm([this](QWidget*, const QString& title, const QString& text) {
            askedTitle = title;
            askedText = text;
            return answer;
        });
        dlg->show();
    }
    // The number is what remains, counting down from 100 to 0. It goes through g_block, which is
    // null until Start was clicked and the question answered with yes.
    void Report(int32_t remaining) { g_block->onProgress(g_block->user, remaining); }
    void Fail(int32_t code) { g_block->onResult(g_block->user, code); }
    // Runs the event loop until the dialog's end pause is over.
    void RunPastEndPause() {
        // Start being enabled again marks the end of the pause, since both buttons are disabled
        // during the erase and the pause. The five seconds keep a dialog that never gets there
        // from hanging the run; the checks after the call then fail.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end && !dlg->StartButton()->isEnabled()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool answer = true;
    QString askedTitle, askedText;
    std::unique_ptr<CErasePMBDlg> dlg;
};

TEST(ErasePMBDlg, CopiesTheCalibrationBlockWithCallbacksOfItsOwn) {
    Rig rig;
    const StartParams& b = rig.dlg->Block();
    EXPECT_EQ(b.program, "/opt/calib/FullCalib.ini");
    EXPECT_EQ(b.logFolder, "/tmp/log");
    EXPECT_EQ(b.section, "Sec");
    EXPECT_EQ(b.scannerId, 3);
    EXPECT_EQ(b.onQuestion, &Question);
    EXPECT_EQ(b.onText, &Text);
    EXPECT_EQ(b.onWarmUp, &WarmUp);
    EXPECT_EQ(b.onTaskError, &TaskError);
    EXPECT_EQ(b.kind, kStartColourCalibration);
    EXPECT_EQ(b.reserveScanner, 1);
    EXPECT_EQ(b.keepLogFolder, 1);
    EXPECT_EQ(b.brandIndex, 2);
    // These two are replaced together with user: the dialog's own functions receive the dialog as
    // their user, so the reports of an erase reach it and not the calibration.
    EXPECT_NE(b.onResult, &CalibrationResult);
    EXPECT_NE(b.onProgress, &CalibrationProgress);
    EXPECT_EQ(b.user, rig.dlg.get());
    EXPECT_EQ(rig.dlg->windowTitle(), "Erase Parameter Blocks...");
    EXPECT_EQ(rig.dlg->CloseButton()->text(), "Close");
    EXPECT_EQ(rig.dlg->StartButton()->text(), "Start");
    EXPECT_TRUE(rig.dlg->CloseButton()->isEnabled());
    EXPECT_TRUE(rig.dlg->StartButton()->isEnabled());
}

TEST(ErasePMBDlg, NoToTheQuestionClosesWithoutErasing) {
    Rig rig;
    rig.answer = false;
    rig.dlg->StartButton()->click();
    EXPECT_EQ(rig.askedTitle, "Erase Parameter Blocks...");
    EXPECT_EQ(rig.askedText.toStdString(),
              "Are you sure you want to erase the parameter blocks?\nAll calibration data and settings in the "
              "scanner will be lost and you will need to perform a new calibration.");
    EXPECT_EQ(g_calls, 0);
    EXPECT_FALSE(rig.dlg->isVisible());
    // Declining gives the same result as a successful erase, so result() does not tell a caller
    // whether anything was erased.
    EXPECT_EQ(rig.dlg->result(), QDialog::Accepted);
}

TEST(ErasePMBDlg, BarIsFullBeforeTheFirstReportAndEmptyAtTheFirst) {
    Rig rig;
    rig.dlg->StartButton()->click();
    ASSERT_EQ(g_calls, 1);
    EXPECT_TRUE(rig.dlg->TimerActive());
    rig.dlg->OnTimer();
    // 101 stands for no report yet; it is over the maximum, so the bar is set to 100. The first
    // report of 100 gives 100 - 100 = 0 and the bar drops to empty; 30 remaining then gives 70.
    EXPECT_EQ(rig.dlg->Position(), 101);
    EXPECT_EQ(rig.dlg->ProgressBar()->maximum(), 100);
    EXPECT_EQ(rig.dlg->ProgressBar()->value(), 100);
    rig.Report(100);
    rig.dlg->OnTimer();
    EXPECT_EQ(rig.dlg->Position(), 0);
    EXPECT_EQ(rig.dlg->ProgressBar()->value(), 0);
    rig.Report(30);
    rig.dlg->OnTimer();
    EXPECT_EQ(rig.dlg->ProgressBar()->value(), 70);
}

TEST(ErasePMBDlg, ButtonsStayDisabledUntilTheEndAndSuccessCloses) {
    Rig rig;
    rig.dlg->StartButton()->click();
    // 1 is the last value that still counts as running. OnTimer is called by hand, so each report
    // is seen without waiting for the real timer.
    for (int remaining : {100, 80, 70, 30, 1}) {
        rig.Report(remaining);
        rig.dlg->OnTimer();
        EXPECT_FALSE(rig.dlg->CloseButton()->isEnabled()) << remaining;
        EXPECT_FALSE(rig.dlg->StartButton()->isEnabled()) << remaining;
    }
    rig.Report(0);
    // Seeing 0 stops the timer, but closing and enabling the buttons wait for the event loop. That
    // is why the dialog is still visible in the checks before RunPastEndPause.
    rig.dlg->OnTimer();
    EXPECT_FALSE(rig.dlg->TimerActive());
    EXPECT_FALSE(rig.dlg->StartButton()->isEnabled());  // the second's pause first
    EXPECT_TRUE(rig.dlg->isVisible());
    rig.RunPastEndPause();
    EXPECT_TRUE(rig.dlg->StartButton()->isEnabled());
    EXPECT_TRUE(rig.dlg->CloseButton()->isEnabled());
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->result(), QDialog::Accepted);
}

TEST(ErasePMBDlg, FailureShowsTheErrorAndStaysOpen) {
    const uint32_t eraseFailed = static_cast<uint32_t>(ToQlnResult(1033));
    // 1033 is 0x409, the low 16 bits of the result. The top bit is set, so the code is negative as
    // an int32_t.
    ASSERT_EQ(eraseFailed, 0x84370409u);
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {static_cast<int32_t>(eraseFailed), "Erase Parameter Blocks failed."},
        {static_cast<int32_t>(ToQlnResult(120)), "Erase Parameter Blocks failed.\n(User cancelled.)"},
        {-1, "Erase Parameter Blocks failed.\n()"},
    };
    // The erase failure's own code gives one line. Other codes add their text in brackets on a
    // second line, and the brackets stay empty for -1, which has no text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(EraseFailureText(c.code), c.text);
        Rig rig;
        rig.dlg->StartButton()->click();
        rig.Report(100);
        rig.Fail(c.code);
        // The result is reported before the final 0, so the code is already there when the timer
        // sees the end.
        rig.Report(0);
        rig.dlg->OnTimer();
        rig.RunPastEndPause();
        EXPECT_TRUE(rig.dlg->isVisible());
        EXPECT_EQ(rig.dlg->MessageLabel()->text().toStdString(), c.text);
        EXPECT_TRUE(rig.dlg->StartButton()->isEnabled());
        // Start may try again: the new try waits for its own reports.
        rig.dlg->StartButton()->click();
        EXPECT_EQ(g_calls, 2);
        rig.dlg->OnTimer();
        // Back to 101: the retry has to forget the 0 of the first try, or its first tick would
        // take that old end for its own.
        EXPECT_EQ(rig.dlg->Position(), 101);
        EXPECT_TRUE(rig.dlg->TimerActive());
        EXPECT_TRUE(rig.dlg->MessageLabel()->text().isEmpty());
    }
}

TEST(ErasePMBDlg, ReportsFromTheWorkersThreadReachTheTimer) {
    Rig rig;
    rig.dlg->StartButton()->click();
    std::thread worker([&] {
        for (int remaining : {100, 80, 70, 30, 1, 0})
            rig.Report(remaining);
    });
    // All six reports are in before the event loop runs again, so the dialog has to keep the last
    // one until its own timer looks. No OnTimer call helps here.
    worker.join();
    rig.RunPastEndPause();
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->ProgressBar()->value(), 100);
}

}  // namespace

namespace {

TEST(ErasePMBDlg, LooksAsItsReferenceBeforeAndDuringAnErase) {
    Rig rig;
    rig.dlg->resize(rig.dlg->sizeHint());
    ExpectLooksLikeReference(*rig.dlg, "erase-before");
    rig.dlg->StartButton()->click();
    // 30 remaining puts the bar at 70 for the second picture.
    rig.Report(30);
    rig.dlg->OnTimer();
    ExpectLooksLikeReference(*rig.dlg, "erase-during");
}

}  // namespace
