// The built plug-in loaded by a plain host: no host service, no worker, no
// Qt application of the host's own. The plug-in's questions and boxes still
// reach a person, as message boxes on the GUI thread the plug-in starts
// (the offscreen platform here), and are answered through those boxes; with
// no display at all they are logged and answered by their default at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include "operator/OperatorPrompt.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"

namespace {

constexpr char kItem[] = "9. Camera Adjustment";

struct SeenBox {
    std::string caption;
    std::string text;
    bool yesAndNo = false;
    bool onOwnThread = false;  // not the host's thread
};

// Presses `button` on the first visible box of the process's application
// once one is up (polled from a thread of its own); what the box showed.
class CBoxPresser {
public:
    explicit CBoxPresser(QMessageBox::StandardButton button)
        : m_host(std::this_thread::get_id()), m_thread([this, button] { Poll(button); })
    {
    }
    ~CBoxPresser()
    {
        m_stop = true;
        m_thread.join();
    }
    CBoxPresser(const CBoxPresser&) = delete;
    CBoxPresser& operator=(const CBoxPresser&) = delete;
    bool Pressed() const { return m_pressed; }
    const SeenBox& Seen() const { return m_seen; }

private:
    void Poll(QMessageBox::StandardButton button)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_stop && !m_pressed && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            QCoreApplication* app = QCoreApplication::instance();
            if (app == nullptr)
                continue;
            QMetaObject::invokeMethod(
                app,
                [this, button] {
                    for (QWidget* window : QApplication::topLevelWidgets()) {
                        auto* box = qobject_cast<QMessageBox*>(window);
                        if (box == nullptr || !box->isVisible() || box->button(button) == nullptr)
                            continue;
                        m_seen.caption = box->windowTitle().toStdString();
                        m_seen.text = box->text().toStdString();
                        m_seen.yesAndNo = box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
                        m_seen.onOwnThread = std::this_thread::get_id() != m_host;
                        box->button(button)->click();
                        m_pressed = true;
                        return;
                    }
                },
                Qt::BlockingQueuedConnection);
        }
    }

    std::thread::id m_host;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pressed{false};
    SeenBox m_seen;
    std::thread m_thread;
};

class OptotunePlainHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            ::unsetenv(name);
    }
    void Load()
    {
        std::string why;
        ASSERT_EQ(m_plugin.Load(OPTOTUNE_PLUGIN, &why), 0u) << why;
        ASSERT_NE(m_plugin.FindItem(kItem), nullptr);
    }
    CTestItemPlugin m_plugin;
};

const qln::op::Prompt kExitQuestion{"Software Oscilloscope", "Are you sure you wish to exit?",
                                    qln::op::Buttons::YesNo, qln::op::Answer::No};

TEST_F(OptotunePlainHost, ItsQuestionsAndBoxesAreAnsweredThroughItsOwnMessageBoxes)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Load();
    // The host asks through the one prompt of the process: the plug-in's.
    for (auto [button, answer] : {std::pair{QMessageBox::Yes, qln::op::Answer::Yes},
                                  std::pair{QMessageBox::No, qln::op::Answer::No}}) {
        CBoxPresser presser(button);
        EXPECT_EQ(qln::op::Ask(kExitQuestion), answer);
        ASSERT_TRUE(presser.Pressed());
        EXPECT_EQ(presser.Seen().caption, "Software Oscilloscope");
        EXPECT_EQ(presser.Seen().text, "Are you sure you wish to exit?");
        EXPECT_TRUE(presser.Seen().yesAndNo);
        EXPECT_TRUE(presser.Seen().onOwnThread);
    }
    // The item's own box (no scanner to open here) waits for its OK.
    CBoxPresser presser(QMessageBox::Ok);
    const QlnResult result = CTestItemPlugin::RunItem(*m_plugin.FindItem(kItem), kNoScannerHandle, 0);
    EXPECT_NE(result, 0u);
    ASSERT_TRUE(presser.Pressed());
    EXPECT_EQ(presser.Seen().caption, kItem);
    EXPECT_EQ(presser.Seen().text, "No Vardo/VardoX scanner found");
    // Unloading takes the plug-in's prompt and its GUI thread away again.
    m_plugin.Unload();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(qln::op::Ask(kExitQuestion), qln::op::Answer::No);
}

TEST_F(OptotunePlainHost, WithoutADisplayItsQuestionsTakeTheirDefaultAtOnce)
{
    Load();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qln::op::Ask(kExitQuestion), qln::op::Answer::No);
    EXPECT_EQ(qln::op::AskForAnswer(kExitQuestion), std::nullopt);
    EXPECT_NE(CTestItemPlugin::RunItem(*m_plugin.FindItem(kItem), kNoScannerHandle, 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// The host's own prompt, installed before the plug-in is loaded, answers
// the plug-in's questions; the plug-in's stays out.
TEST_F(OptotunePlainHost, AHostsOwnPromptIsKept)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qln::op::ScriptedPrompt host({qln::op::Answer::Yes});
    qln::op::ScopedOperatorPrompt scope(host);
    Load();
    EXPECT_EQ(qln::op::Ask(kExitQuestion), qln::op::Answer::Yes);
    EXPECT_NE(CTestItemPlugin::RunItem(*m_plugin.FindItem(kItem), kNoScannerHandle, 0), 0u);
    ASSERT_EQ(host.Asked().size(), 2u);
    EXPECT_EQ(host.Asked()[1].text, "No Vardo/VardoX scanner found");
    m_plugin.Unload();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
