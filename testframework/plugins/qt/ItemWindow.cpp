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
#include "platform/notify.h"

namespace qln::plugins {
namespace {

// How often the window's thread looks at the host's cancel.
constexpr int kCancelPollMs = 100;

// The item's own dialog: the modal window on top, when it is a dialog that
// was not there before the item's window was made and no question box (a
// question open on top is left to the person; the cancel waits for it).
QDialog* ItemDialog(const QSet<QWidget*>& before)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || before.contains(modal) || qobject_cast<QMessageBox*>(modal) != nullptr)
        return nullptr;
    return qobject_cast<QDialog*>(modal);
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

void NotifyThroughPrompt(plat::NotifyKind, const std::string& caption, const std::string& text)
{
    (void)qln::op::Ask({caption, text, qln::op::Buttons::Ok, qln::op::Answer::Ok});
}

}  // namespace

CItemBoxes::CItemBoxes()
{
    plat::NotifyHandler previous = plat::SetNotifyHandler(&NotifyThroughPrompt);
    if (previous != nullptr && previous != &NotifyThroughPrompt)
        (void)plat::SetNotifyHandler(previous);
    else
        m_installed = previous == nullptr;
}

CItemBoxes::~CItemBoxes()
{
    if (!m_installed)
        return;
    plat::NotifyHandler current = plat::SetNotifyHandler(nullptr);
    if (current != &NotifyThroughPrompt)
        (void)plat::SetNotifyHandler(current);
}

bool ShowItemWindow(const std::string& item, const std::function<void()>& window)
{
    const CItemBoxes boxes;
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
