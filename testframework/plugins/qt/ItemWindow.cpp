#include "plugins/ItemWindow.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "operator/QtOperatorPrompt.h"

namespace qln::plugins {
namespace {

// How often the window's thread looks at the host's cancel.
constexpr int kCancelPollMs = 100;

// The item's own dialog: the first visible window that is a dialog, was not
// there before the item's window was made, and is no question box.
QDialog* ItemDialog(const QSet<QWidget*>& before)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (before.contains(window) || !window->isVisible() || qobject_cast<QMessageBox*>(window) != nullptr)
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            return dialog;
    }
    return nullptr;
}

// Watches the cancel flag on the window's thread while the window runs; a
// request closes the dialog once, as its Exit would (its close checks may
// still ask the person).
class CCancelWatch {
public:
    explicit CCancelWatch(std::string item) : m_item(std::move(item))
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            m_before.insert(window);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(kCancelPollMs);
    }

private:
    void Poll()
    {
        if (!CCancel::IsCancelRequested())
            return;
        QDialog* dialog = ItemDialog(m_before);
        if (dialog == nullptr || dialog == m_closed)
            return;
        CCancel::SetCancelled();
        m_closed = dialog;
        Log_Msg(m_item + ": cancelled by the host; closing the window");
        dialog->reject();
    }

    std::string m_item;
    QSet<QWidget*> m_before;
    QTimer m_timer;
    QPointer<QDialog> m_closed;
};

}  // namespace

bool ShowItemWindow(const std::string& item, const std::function<void()>& window)
{
    const qln::op::GuiRun ran = qln::op::RunOnGuiThread([&] {
        CCancelWatch watch(item);
        window();
    });
    if (ran == qln::op::GuiRun::Ran)
        return true;
    Log_Msg(item + ": " + kNoDisplayText);
    return false;
}

}  // namespace qln::plugins
