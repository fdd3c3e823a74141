#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Sharedstate/Logger.h"
#include "operator/QtOperatorPrompt.h"
#include "qln_test_root.h"

using namespace qln::op;

namespace {

// Presses the given button of the box as soon as it is shown.
void PressWhenShown(QMessageBox::StandardButton button, std::atomic<int>& shown)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, button, &shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++shown;
            box->button(button)->click();
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

}  // namespace

TEST(QtOperatorPrompt, WithoutApplicationTheDefaultIsTaken)
{
    ASSERT_EQ(QApplication::instance(), nullptr);
    QtOperatorPrompt prompt;
    EXPECT_EQ(prompt.Ask({"c", "no display", Buttons::YesNo, Answer::No}), Answer::No);
}

TEST(QtOperatorPrompt, BellWithoutApplicationIsLogged)
{
    ASSERT_EQ(QApplication::instance(), nullptr);
    plat::testing::TempRoot root;
    const std::string log = root.sub("bell.log");
    SetLogFile(log);
    QtOperatorPrompt prompt;
    prompt.Beep(1000, 100);
    SetLogFile("");
    TheLog().Flush();
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Beep 1000 Hz 100 ms"), std::string::npos);
}

TEST(QtOperatorPrompt, BoxOnTheApplicationThreadGivesThePressedButton)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "qt_operator_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QtOperatorPrompt prompt;

    std::atomic<int> shown{0};
    PressWhenShown(QMessageBox::No, shown);
    EXPECT_EQ(prompt.Ask({"c", "same thread", Buttons::YesNo, Answer::Yes}), Answer::No);
    EXPECT_EQ(shown.load(), 1);

    // From another thread: the box is shown by the application's thread and
    // the caller blocks until it is answered.
    PressWhenShown(QMessageBox::Retry, shown);
    std::atomic<bool> done{false};
    Answer answer = Answer::Ok;
    std::thread worker([&] {
        answer = prompt.Ask({"c", "other thread", Buttons::RetryCancel, Answer::Cancel});
        done = true;
        QMetaObject::invokeMethod(qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(answer, Answer::Retry);
    EXPECT_EQ(shown.load(), 2);
}

TEST(QtOperatorPrompt, WorkRunsOnTheApplicationThreadOrNotAtAll)
{
    bool ran = false;
    EXPECT_FALSE(RunOnApplicationThread([&ran] { ran = true; }));
    EXPECT_FALSE(ran);

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "qt_operator_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_TRUE(RunOnApplicationThread([&ran] { ran = QThread::currentThread() == qApp->thread(); }));
    EXPECT_TRUE(ran);

    // From another thread the caller waits until the work is done there.
    ran = false;
    bool delivered = false;
    std::thread worker([&] {
        delivered = RunOnApplicationThread([&ran] { ran = QThread::currentThread() == qApp->thread(); });
        QMetaObject::invokeMethod(qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(ran);
}
