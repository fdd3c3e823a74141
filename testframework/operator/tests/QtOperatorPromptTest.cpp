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
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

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

void NoDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        ::unsetenv(name);
}

size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Runs `work` on the application's thread from this (another) thread.
template <typename Work>
void OnApplicationThread(Work work)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection));
}

// Waits for the box of another thread's question (a bounded number of looks)
// and presses `button` in it; the thread the box lives on is returned.
std::thread::id PressInBox(QMessageBox::StandardButton button, std::string& text)
{
    std::thread::id where;
    for (int look = 0; look < 20000 && where == std::thread::id(); ++look) {
        if (QCoreApplication::instance() != nullptr) {
            OnApplicationThread([&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    where = std::this_thread::get_id();
                    text = box->text().toStdString();
                    box->button(button)->click();
                }
            });
        }
        if (where == std::thread::id())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return where;
}

std::string ReadLog(const std::string& path)
{
    SetLogFile("");
    TheLog().Flush();
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(QtOperatorPrompt, TheBoxShowsTheIconThePromptAsksFor)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "qt_operator_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QtOperatorPrompt prompt;
    const std::pair<Icon, QMessageBox::Icon> cases[] = {
        {Icon::Information, QMessageBox::Information}, {Icon::Warning, QMessageBox::Warning},
        {Icon::Error, QMessageBox::Critical}};
    for (const auto& [icon, want] : cases) {
        QMessageBox::Icon seen = QMessageBox::NoIcon;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen = box->icon();
                poll.stop();
                box->button(QMessageBox::Ok)->click();
            }
        });
        poll.start(5);
        Prompt p;
        p.caption = "c";
        p.text = "icon";
        p.icon = icon;
        EXPECT_EQ(prompt.Ask(p), Answer::Ok);
        EXPECT_EQ(seen, want);
    }
}

TEST(QtOperatorPrompt, WithoutApplicationTheDefaultIsTaken)
{
    ASSERT_EQ(QApplication::instance(), nullptr);
    NoDisplay();
    QtOperatorPrompt prompt;
    EXPECT_EQ(prompt.Ask({"c", "no display", Buttons::YesNo, Answer::No}), Answer::No);
}

// A host without a QApplication: the first box starts the library's own GUI
// thread, which shows every box until it is ended; then the thread is gone and
// the next box starts a new one.
TEST(QtOperatorPrompt, WithoutApplicationBoxesRunOnAGuiThreadOfTheirOwnUntilItEnds)
{
    ASSERT_EQ(QApplication::instance(), nullptr);
    NoDisplay();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const size_t before = ThreadCount();
    QtOperatorPrompt prompt;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::optional<Answer> answer;
        std::thread asker([&] { answer = prompt.AskForAnswer({"c", "Really?", Buttons::YesNo, Answer::Yes}); });
        std::string text;
        const std::thread::id shownOn = PressInBox(QMessageBox::No, text);
        asker.join();
        EXPECT_EQ(answer, Answer::No);
        EXPECT_EQ(text, "Really?");
        EXPECT_EQ(shownOn, OwnGuiThread());
        EXPECT_NE(shownOn, std::this_thread::get_id());
        EXPECT_NE(shownOn, std::thread::id());

        // A box asked on the GUI thread itself is shown there at once.
        std::optional<Answer> nested;
        std::thread nestedAsker([&] {
            RunOnGuiThread([&] { nested = prompt.AskForAnswer({"c", "Inner", Buttons::OkCancel, Answer::Ok}); });
        });
        EXPECT_EQ(PressInBox(QMessageBox::Cancel, text), shownOn);
        nestedAsker.join();
        EXPECT_EQ(nested, Answer::Cancel);

        EndGuiThread();
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_EQ(OwnGuiThread(), std::thread::id());
        EXPECT_EQ(ThreadCount(), before);
    }
}

// Ending the thread while a box waits for its answer closes the box; the
// asking thread gets nothing instead of a made-up answer.
TEST(QtOperatorPrompt, AnOpenBoxEndsWithItsThread)
{
    NoDisplay();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QtOperatorPrompt prompt;
    std::atomic<bool> asked{false};
    std::optional<Answer> answer = Answer::Yes;
    std::thread asker([&] {
        asked = true;
        answer = prompt.AskForAnswer({"c", "Open", Buttons::YesNo, Answer::Yes});
    });
    for (int look = 0; look < 20000; ++look) {
        bool open = false;
        if (asked && QCoreApplication::instance() != nullptr)
            OnApplicationThread([&] { open = QApplication::activeModalWidget() != nullptr; });
        if (open)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EndGuiThread();
    asker.join();
    // Closing the box is its default answer, as Escape would be.
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// No display: nothing is started, a question that needs an answer gets none
// and says why in the log; an informing box is logged with its default.
TEST(QtOperatorPrompt, WithoutDisplayNobodyIsAskedAndTheLogSaysSo)
{
    NoDisplay();
    plat::testing::TempRoot root;
    const std::string log = root.sub("nobody.log");
    SetLogFile(log);
    QtOperatorPrompt prompt;
    EXPECT_EQ(prompt.AskForAnswer({"Step", "Go back?", Buttons::YesNo, Answer::No}), std::nullopt);
    EXPECT_EQ(prompt.Ask({"Note", "Done.", Buttons::Ok, Answer::Ok}), Answer::Ok);
    bool ran = false;
    EXPECT_EQ(RunOnGuiThread([&ran] { ran = true; }), GuiRun::NoDisplay);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(DisplayAvailable());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    const std::string text = ReadLog(log);
    EXPECT_NE(text.find("Operator prompt (Step): no display to ask the operator: Go back?"), std::string::npos);
    EXPECT_NE(text.find("Operator prompt (Note): Done."), std::string::npos);
}

// A display variable that names no server that takes connections is no display.
TEST(QtOperatorPrompt, ADisplayNobodyServesIsNoDisplay)
{
    NoDisplay();
    plat::testing::TempRoot root;
    ::setenv("DISPLAY", ":987", 1);
    EXPECT_FALSE(DisplayAvailable());
    ::setenv("DISPLAY", ":not-a-number", 1);
    EXPECT_FALSE(DisplayAvailable());
    ::unsetenv("DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-nobody", 1);
    EXPECT_FALSE(DisplayAvailable());
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(DisplayAvailable());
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
    NoDisplay();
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
