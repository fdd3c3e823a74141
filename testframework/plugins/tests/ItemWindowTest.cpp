// The items' window rule in a process without a Qt application: with a
// display (the offscreen platform) the window runs on the GUI thread the
// prompts use, and a cancel of the process closes the item's dialog as its
// Exit would, though not a question open on top of it; with no display the
// window is not made and the log says so. The item's calls come from a
// thread that ends (Qt keeps a record of every thread that asked it
// something until that thread is gone).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "operator/QtOperatorPrompt.h"
#include "platform/notify.h"
#include "plugins/ItemWindow.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"

namespace {

class ItemWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
        CCancel::Reset();
        m_log = m_root.path() + "/run.log";
        SetLogFile(m_log);
    }
    void TearDown() override
    {
        qln::op::EndGuiThread();
        CCancel::Reset();
        ::unsetenv("QT_QPA_PLATFORM");
        SetLogFile("");
    }
    std::string Log() const
    {
        TheLog().Flush();
        std::ifstream in(m_log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // ShowItemWindow from a thread of its own; its answer.
    static bool ShowFromAThread(const std::function<void()>& window)
    {
        bool shown = false;
        std::thread item([&] { shown = qln::plugins::ShowItemWindow("7. Test Item", window); });
        item.join();
        return shown;
    }

    plat::testing::TempRoot m_root;
    std::string m_log;
};

TEST_F(ItemWindow, WithoutADisplayNothingIsMadeAndTheLogSaysWhy)
{
    bool ran = false;
    EXPECT_FALSE(ShowFromAThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_NE(Log().find("7. Test Item: no display to show the window"), std::string::npos) << Log();
    EXPECT_EQ(qln::plugins::kNoWindowError, 1276);
}

TEST_F(ItemWindow, TheHostsCancelClosesTheDialogThroughItsExitNotAQuestionOnTop)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::atomic<bool> asked{false};
    int questionAnswer = -1;
    int dialogResult = -1;
    std::thread::id windowThread;
    // The cancel arrives from the host while the question is open.
    std::thread host([&] {
        while (!asked.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CCancel::RequestCancel();
    });
    const bool shown = ShowFromAThread([&] {
        windowThread = std::this_thread::get_id();
        QDialog dialog;
        dialog.setWindowTitle("Item");
        // A question on top of the dialog when the cancel comes: it stays
        // for the person, who answers after a while.
        QTimer::singleShot(50, &dialog, [&] {
            QMessageBox box(QMessageBox::Question, "Item", "Really?", QMessageBox::Yes | QMessageBox::No);
            QTimer::singleShot(0, [&] { asked = true; });
            QTimer::singleShot(400, &box, [&box] { box.done(QMessageBox::No); });
            questionAnswer = box.exec();
        });
        dialogResult = dialog.exec();
    });
    host.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(questionAnswer, QMessageBox::No);
    EXPECT_EQ(dialogResult, QDialog::Rejected);
    EXPECT_NE(windowThread, std::thread::id{});
    EXPECT_EQ(windowThread, qln::op::OwnGuiThread());
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    EXPECT_NE(Log().find("7. Test Item: cancelled by the host; closing the window"), std::string::npos) << Log();
}

// The plug-in's information boxes reach the process's prompt while its
// window runs, not the host's standard error; a handler the plug-in's code
// had is kept.
TEST_F(ItemWindow, InformationBoxesReachThePromptWhileTheWindowRuns)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qln::op::ScriptedPrompt person;
    const qln::op::ScopedOperatorPrompt scope(person);
    EXPECT_TRUE(ShowFromAThread([] { plat::Notify(plat::NotifyKind::Error, "9. Item", "Write OAP to file failed"); }));
    ASSERT_EQ(person.Asked().size(), 1u);
    EXPECT_EQ(person.Asked()[0].caption, "9. Item");
    EXPECT_EQ(person.Asked()[0].text, "Write OAP to file failed");
    {
        plat::testing::NotifyRecorder recorder;
        EXPECT_TRUE(ShowFromAThread([] { plat::Notify(plat::NotifyKind::Information, "9. Item", "kept"); }));
        ASSERT_EQ(recorder.shown().size(), 1u);
        EXPECT_EQ(recorder.shown()[0].text, "kept");
    }
    EXPECT_EQ(person.Asked().size(), 1u);
    // Nested (the item and its window): one handler, taken out at the end.
    {
        const qln::plugins::CItemBoxes outer;
        EXPECT_TRUE(ShowFromAThread([] {}));
        plat::Notify(plat::NotifyKind::Warning, "9. Item", "after the window");
    }
    EXPECT_EQ(person.Asked().size(), 2u);
    EXPECT_EQ(plat::SetNotifyHandler(nullptr), nullptr);
}

}  // namespace
