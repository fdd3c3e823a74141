/*
 * Keeps an icon in the notification area and connects it with an ITrayTarget, which receives menu
 * choices, clicks and scanner messages. Create sets the target and the first picture, so it comes
 * before the other calls. Adding, changing and deleting the icon run through Shell, while
 * m_enabled, m_removed and m_hidden tell whether there is an icon to act on. Busy and free
 * messages end in OnMessage, which switches the target's polling; a timer watches the busy process
 * in case it ends without a free message. Balloons run on threads that the destructor joins.
 */
#include "spanlar/windows/SystemTray.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/scanner_messages.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/windows/Notifications.h"

namespace qln::spanlar {
namespace {

constexpr int kTipCharacters = 127;
constexpr int kBalloonCharacters = 255;
constexpr int kBalloonTitleCharacters = 63;
// The notification thread signals its take-over within 5 x 10 ms.
constexpr int kHandOverWaits = 5;
constexpr int kHandOverWaitMs = 10;
// The error-log entry of a notification nobody could show.
constexpr int kNotificationLogCode = 2017;

// The process's start time in clock ticks since boot (field 22 of its stat
// line); 0 when it cannot be read. A process id that comes back with another
// start time belongs to another process.
uint64_t ProcessStartTime(uint32_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // The command name may hold blanks and parentheses: count from its end.
    const char* p = std::strrchr(buffer, ')');
    if (!p)
        return 0;
    // The closing parenthesis ends field 2, and each blank opens the next field. The 20th blank
    // raises field to 22, the loop's last step puts p on the first digit, and strtoull stops at
    // the blank behind the number. A line that ends early gives 0.
    int field = 2;
    for (; *p && field < 22; ++p)
        if (*p == ' ')
            ++field;
    return std::strtoull(p, nullptr, 10);
}

class QtTrayShell : public ITrayShell {
public:
    QtTrayShell() {
        // The connection ends with m_icon, a member, so the lambda cannot outlive this object.
        // Single and double clicks both count as left; other reasons, such as a middle click, are
        // dropped.
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
            if (!onActivated)
                return;
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                onActivated(true);
            else if (r == QSystemTrayIcon::Context)
                onActivated(false);
        });
    }
    bool IsAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool Add(const QIcon& icon, const QString& tip) override {
        if (!IsAvailable())
            return false;
        m_icon.setIcon(icon);
        m_icon.setToolTip(tip);
        m_icon.show();
        return true;
    }
    // Fails while the icon is not visible, also when SetHidden took it away. OnTaskbarCreated
    // needs this result to fall back to Add.
    bool Modify(const QIcon& icon, const QString& tip) override {
        if (!m_icon.isVisible())
            return false;
        m_icon.setIcon(icon);
        m_icon.setToolTip(tip);
        return true;
    }
    bool Delete() override {
        m_icon.hide();
        return true;
    }
    void SetHidden(bool hidden) override { m_icon.setVisible(!hidden); }
    void SetMenu(QMenu* menu) override { m_icon.setContextMenu(menu); }
    // False makes ShowClassicBalloon write the text to the log instead. Style 2 becomes a warning,
    // every other style a critical message.
    bool ShowMessage(const QString& title, const QString& text, int style, int ms) override {
        if (!m_icon.isVisible() || !QSystemTrayIcon::supportsMessages())
            return false;
        m_icon.showMessage(title, text, style == 2 ? QSystemTrayIcon::Warning : QSystemTrayIcon::Critical, ms);
        return true;
    }

private:
    QSystemTrayIcon m_icon;
};

}  // namespace

std::unique_ptr<ITrayShell> CreateQtTrayShell() { return std::make_unique<QtTrayShell>(); }

// The pictures are drawn: a scanner-coloured disc whose colour tells the
// state, so that no picture file has to be found at run time.
QIcon TrayIconById(int id) {
    QColor colour;
    switch (id) {
    case kIconIdle137: colour = QColor(0x2e, 0x7d, 0x32); break;
    case kIconBusy138: colour = QColor(0x15, 0x65, 0xc0); break;
    case kIconWarning136: colour = QColor(0xf9, 0xa8, 0x25); break;
    case kIconError139: colour = QColor(0xc6, 0x28, 0x28); break;
    case kBitmapRefresh228: colour = QColor(0x45, 0x5a, 0x64); break;
    default: colour = QColor(0x37, 0x47, 0x4f); break;
    }
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (id == kBitmapRefresh228) {
        p.setPen(QPen(colour, 4));
        p.drawArc(QRect(6, 6, 20, 20), 30 * 16, 300 * 16);
        p.setBrush(colour);
        p.drawPolygon(QPolygon({QPoint(24, 2), QPoint(30, 12), QPoint(19, 12)}));
    } else {
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRect(2, 8, 28, 16), 4, 4);
        p.setBrush(Qt::white);
        p.drawRect(QRect(6, 14, 20, 3));
    }
    p.end();
    return QIcon(pixmap);
}

// Index 1 and every index outside 0 to 3 give null, and OnMessage then posts nothing. The strings
// are static because OnMessage posts the bare pointer, which must stay valid until the command is
// handled.
const char* CSystemTray::HelpTopic(int index) {
    static const char* const kTopics[] = {"", "", "#CALIBRATE", "#Status"};
    if (index == 0 || index == 2 || index == 3)
        return kTopics[index];
    return nullptr;
}

CSystemTray::CSystemTray(std::unique_ptr<ITrayShell> shell) : m_shell(std::move(shell)) {
    if (!m_shell)
        m_shell = CreateQtTrayShell();
    m_shell->onActivated = [this](bool left) {
        if (left)
            OnLeftClick();
    };
}

// The threads come first: destroying a std::thread that is still joinable ends the program. The
// animation stops before the icon goes, so that the resting picture is put back while there is
// still an icon to change.
CSystemTray::~CSystemTray() {
    JoinNotificationThreads();
    StopAnimation();
    RemoveIcon();
}

// Makes one timer per id on first use and keeps it for later starts. The timers are children of
// this object, which deletes them.
QTimer* CSystemTray::TimerOf(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end())
        return it->second;
    auto* t = new QTimer(this);
    QObject::connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    m_timers[id] = t;
    return t;
}

void CSystemTray::StartTimer(int id, uint32_t ms) { TimerOf(id)->start(static_cast<int>(ms)); }
void CSystemTray::StopTimer(int id) {
    if (auto it = m_timers.find(id); it != m_timers.end())
        it->second->stop();
}
bool CSystemTray::IsTimerRunning(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

// Every call to the notification area passes here. OEM type 2 adds its icon
// once and then never touches it again.
bool CSystemTray::Shell(ShellOp op) {
    if (m_oemType == 2 && m_firstAddDone)
        return true;
    // A waiting balloon text takes the place of this one change. It is cleared so that it comes
    // once; the new picture and tip stay in m_iconId and m_tip for the next call.
    if (op == ShellOp::Modify && !m_balloonText.isEmpty()) {
        ShowBalloon(m_balloonText, kBalloonWarning, 0, 10);
        m_balloonText.clear();
        return true;
    }
    switch (op) {
    case ShellOp::Add: {
        const bool ok = m_shell->Add(TrayIconById(m_iconId), m_tip);
        if (ok)
            m_firstAddDone = true;
        return ok;
    }
    case ShellOp::Modify: return m_shell->Modify(TrayIconById(m_iconId), m_tip);
    case ShellOp::Delete: return m_shell->Delete();
    }
    return false;
}

// Without a notification area the result is false, yet target, tip and picture are kept, so
// OnTaskbarCreated can add the same icon once an area appears.
bool CSystemTray::Create(ITrayTarget* target, uint32_t /*callbackMessage*/, const QString& tip, int iconId,
                         int /*trayId*/, bool hidden, const QString& balloonText, const QString& /*balloonTitle*/,
                         uint32_t /*balloonFlags*/, uint32_t /*balloonSeconds*/) {
    m_target = target;
    // A clicked notification's action takes the toast-action path, on this
    // thread: on Linux it reaches only this program.
    QPointer<CSystemTray> self(this);
    // The action is queued to qApp and self is tested when it runs there, so an action that
    // arrives after this object is gone does nothing.
    toasts::SetActionSink([self](int action) {
        QMetaObject::invokeMethod(
            qApp,
            [self, action] {
                if (self)
                    self->OnMessage(frontend::kToastActionMessage, static_cast<uint32_t>(::getpid()),
                                    static_cast<uint32_t>(action));
            },
            Qt::QueuedConnection);
    });
    m_tip = tip.left(kTipCharacters);
    m_iconId = iconId;
    m_savedIconId = iconId;
    Q_UNUSED(balloonText);
    bool ok = false;
    if (m_shell->IsAvailable()) {
        ok = Shell(ShellOp::Add);
        if (ok && hidden)
            m_shell->SetHidden(true);
    }
    m_enabled = ok;
    m_removed = !ok;
    m_hidden = !ok || hidden;
    m_reAddPending = !ok;
    return ok;
}

bool CSystemTray::AddIcon() {
    if (!m_removed)
        RemoveIcon();
    if (!m_enabled)
        return false;
    if (Shell(ShellOp::Add)) {
        m_hidden = m_removed = false;
        return true;
    }
    m_reAddPending = true;
    return false;
}

// An icon that is not there counts as removed, so the call can be repeated. Setting m_hidden as
// well keeps SetIcon and SetTooltipText from calling the shell.
bool CSystemTray::RemoveIcon() {
    m_reAddPending = false;
    if (!m_enabled || m_removed)
        return true;
    if (!Shell(ShellOp::Delete))
        return false;
    m_hidden = m_removed = true;
    return true;
}

bool CSystemTray::HideIcon() {
    if (!m_enabled || m_removed || m_hidden)
        return true;
    // SetHidden does not pass through Shell, so the rule for OEM type 2 is tested here and in
    // ShowIcon.
    if (!(m_oemType == 2 && m_firstAddDone))
        m_shell->SetHidden(true);
    m_hidden = true;
    return true;
}

bool CSystemTray::ShowIcon() {
    if (m_removed)
        return AddIcon();
    if (m_hidden) {
        if (!(m_oemType == 2 && m_firstAddDone))
            m_shell->SetHidden(false);
        m_hidden = false;
    }
    return true;
}

bool CSystemTray::SetIcon(int iconId) {
    m_iconId = iconId;
    if (!m_enabled || m_hidden)
        return true;
    return Shell(ShellOp::Modify);
}

bool CSystemTray::SetIcon(const QIcon&) { return SetIcon(m_iconId); }

bool CSystemTray::SetTooltipText(const QString& text) {
    m_tip = text.left(kTipCharacters);
    if (!m_enabled || m_hidden)
        return true;
    return Shell(ShellOp::Modify);
}

// Both ends belong to the range: 5 to 7 gives three frames. With first above last the list stays
// empty and Animate refuses to start.
bool CSystemTray::SetIconList(int first, int last) {
    m_frames.clear();
    for (int id = first; id <= last; ++id)
        m_frames.push_back(id);
    return !m_frames.empty();
}

bool CSystemTray::Animate(uint32_t periodMs, uint32_t durationSeconds) {
    if (m_frames.empty())
        return false;
    // If an animation is running, this puts the resting picture back into m_iconId. Without it,
    // m_savedIconId would take one of the frames as the picture to return to.
    StopAnimation();
    m_animationFrame = 0;
    m_animationStartMs = plat::TickCount64();
    m_animationDuration = durationSeconds;
    m_savedIconId = m_iconId;
    StartTimer(kTimerAnimation, periodMs);
    return true;
}

void CSystemTray::StopAnimation() {
    // With no animation running the picture must stay, since m_savedIconId may be older than the
    // last SetIcon.
    if (!IsTimerRunning(kTimerAnimation))
        return;
    StopTimer(kTimerAnimation);
    SetIcon(m_savedIconId);
}

bool CSystemTray::SetMenuDefaultItem(int item, bool byPosition) {
    m_defaultItem = item;
    m_defaultByPosition = byPosition;
    return true;
}

bool CSystemTray::ShowBalloon(const QString& text, int style, int action, uint32_t seconds) {
    // Without a notification area the desktop's notification service may
    // still show it, and without either the error log keeps the text.
    const double now = m_seconds ? m_seconds() : static_cast<double>(plat::TickCount64()) / 1000.0;
    if (style == kBalloonSuppressing) {
        // The later end wins: at 100 with 30 seconds the mark goes to 130, and a request that ends
        // at 120 does not shorten it. Other styles are refused at 129 and pass at 130. The
        // suppressing balloon itself is still shown, as an error.
        m_suppressUntil = std::max(m_suppressUntil, now + static_cast<double>(seconds));
        style = kBalloonError;
    } else if (now < m_suppressUntil) {
        return false;
    }
    // The icon record: the balloon's own limits.
    struct Record {
        QString text;
        QString balloonText;
        QString title;
        int style;
        int action;
        uint32_t timeoutMs;
    };
    // The toast gets the full text, the classic balloon the shortened one. With an action the time
    // is 30 seconds whatever the caller asked for.
    Record r{text,
             text.left(kBalloonCharacters),
             QString::fromStdString(AppString(4)).left(kBalloonTitleCharacters),
             style,
             action,
             action != 0 ? 30000u : seconds * 1000u};
    // Shared, because the thread may set the flag after this function has stopped waiting and
    // returned.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    QPointer<CSystemTray> self(this);
    std::erase_if(m_notificationThreads, [](std::thread& t) { return !t.joinable(); });
    // ShowToast runs away from the caller's thread. If it fails, the classic balloon is queued
    // back to qApp, because the icon is a GUI object.
    m_notificationThreads.emplace_back([r, taken, self]() {
        const Record mine = r;
        taken->store(true);
        QString body = mine.text;
        if (mine.action != 0)
            body += QString::fromStdString(AppString(2022));
        if (ShowToast(body, mine.style, mine.timeoutMs, mine.action))
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, mine] {
                if (self)
                    self->ShowClassicBalloon(mine.title, mine.balloonText, mine.style,
                                             static_cast<int>(mine.timeoutMs));
            },
            Qt::QueuedConnection);
    });
    // Waits at most 50 ms and leaves early once the thread has started. The result means handed
    // over, not shown.
    for (int i = 0; i < kHandOverWaits && !taken->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverWaitMs));
    return true;
}

void CSystemTray::ShowClassicBalloon(const QString& title, const QString& text, int style, int ms) {
    if (m_enabled && !m_removed && m_shell->ShowMessage(title, text, style, ms))
        return;
    // Neither a notification service nor a notification area: the log only.
    ++m_notificationsLogged;
    ReportError(MakeResultCode(kNotificationLogCode), text.toStdString(), kBoxOk | kBoxIconWarning, false);
}

// The closing mark covers the whole wait, from before the first join to after the last. A thread
// that ends here may still queue a classic balloon, which is dropped if this object is gone when
// it runs.
void CSystemTray::JoinNotificationThreads() {
    toasts::SetClosing(true);
    for (std::thread& t : m_notificationThreads)
        if (t.joinable())
            t.join();
    m_notificationThreads.clear();
    toasts::SetClosing(false);
}

// Builds the full menu and then takes out what does not apply, so the order stays that of the
// table. The caller owns the result.
std::unique_ptr<QMenu> CSystemTray::BuildMenu() {
    auto menu = std::make_unique<QMenu>();
    struct Item {
        int id;
        const char* text;
    };
    static const Item kItems[] = {{kCmdLaunchImbrio1, "Launch &Imbrio"},
                                  {kCmdLaunchImbrio2, "Launch &Imbrio (other)"},
                                  {0, nullptr},
                                  {kCmdRestore, "&Restore..."},
                                  {kCmdMenuHelp, "&Help\tF1"},
                                  {0, nullptr},
                                  {kCmdExit, "E&xit"}};
    for (const Item& i : kItems) {
        if (!i.text) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(i.text));
        a->setData(i.id);
        QObject::connect(a, &QAction::triggered, this, [this, id = i.id] {
            if (m_target)
                m_target->PostCommand(id);
        });
    }
    const bool first = m_target && m_target->HasImbrioInstallation(0);
    const bool second = m_target && m_target->HasImbrioInstallation(1);
    // removeAction just detaches the action, so it is deleted as well. The loop ends at once
    // because its list still holds the deleted pointer.
    auto remove = [&](int id) {
        for (QAction* a : menu->actions())
            if (a->data().toInt() == id && !a->isSeparator()) {
                menu->removeAction(a);
                delete a;
                return;
            }
    };
    if (!first)
        remove(kCmdLaunchImbrio1);
    if (!second)
        remove(kCmdLaunchImbrio2);
    // The separator behind the launch entries is first in the menu only after both removals above.
    if (!first && !second) {
        QAction* top = menu->actions().value(0);
        menu->removeAction(top);
        delete top;
    }
    if (!m_target || !m_target->HasHelpFile())
        remove(kCmdMenuHelp);
    for (QAction* a : menu->actions())
        if (!m_defaultByPosition && a->data().toInt() == m_defaultItem)
            menu->setDefaultAction(a);
    if (m_target)
        m_target->UpdateMenu(menu.get());
    return menu;
}

// A position counts in the menu as it is now, so the menu is built anew for the click. Before the
// target's own changes, Restore is at 3 with both installations, at 2 with one and at 0 with none.
// A separator or an index past the end gives 0, and nothing is posted.
void CSystemTray::OnLeftClick() {
    if (!m_target)
        return;
    int command = m_defaultItem;
    if (m_defaultByPosition) {
        std::unique_ptr<QMenu> menu = BuildMenu();
        QAction* a = menu->actions().value(m_defaultItem);
        command = a ? a->data().toInt() : 0;
    }
    if (command != 0)
        m_target->PostCommand(command);
}

void CSystemTray::OnTaskbarCreated() {
    if (!m_shell->IsAvailable())
        return;
    m_reAddPending = true;
    // A tray that comes late: the icon exists from now on.
    m_enabled = true;
    // An icon in place is refreshed; a removed or invisible one is added. If both ways fail,
    // m_reAddPending stays set.
    bool ok = !m_removed && Shell(ShellOp::Modify);
    if (!ok)
        ok = Shell(ShellOp::Add);
    if (ok) {
        m_hidden = false;
        m_removed = false;
        m_reAddPending = false;
    }
}

bool CSystemTray::ListenForMessages(IScannerMessageSource& source) {
    return source.Listen([this](const std::string& text, uint32_t number) {
        // Arrives from the bus's dispatch: handled on this object's thread.
        QMetaObject::invokeMethod(this, [this, text, number] { OnScannerMessage(text, number); }, Qt::QueuedConnection);
    });
}

// A bus message carries one number, passed as both halves. That is why w == l stands for a process
// id in OnMessage and FreeRule.
void CSystemTray::OnScannerMessage(const std::string& text, uint32_t number) { OnMessage(text, number, number); }

// Decides whether a free message may start polling again. While the own operation is busy, a free
// message from process 500 drops the watched id and sets goOn to false, so polling stays off until
// the own marker pair comes. Otherwise a message from the watched process ends the watch, and one
// from another process leaves it running.
void CSystemTray::FreeRule(uint32_t w, uint32_t l, bool& goOn) {
    const bool own = w == kOwnMarkerW && l == kOwnMarkerL;
    goOn = true;
    if (m_ownBusy) {
        if (own) {
            m_ownBusy = false;
        } else {
            m_watchedPid = 0;
            goOn = false;
        }
        return;
    }
    if (w == l && w != 0 && w == m_watchedPid) {
        StopTimer(kTimerProcessWatch);
        m_watchedPid = 0;
    }
}

void CSystemTray::OnMessage(const std::string& text, uint32_t w, uint32_t l) {
    if (!m_target)
        return;
    if (text == frontend::kScannerBusyMessage) {
        if (w == kOwnMarkerW && l == kOwnMarkerL) {
            m_ownBusy = true;
        } else if (w == l && w != 0 && w != static_cast<uint32_t>(::getpid())) {
            // The own process is never watched: its own operations use the
            // marker pair, and a watch of itself would never end.
            m_watchedPid = w;
            // Kept with the id so that OnTimer can tell this process from a later one with the
            // same number. A newer busy message replaces the watched process.
            m_watchedStart = ProcessStartTime(w);
            StartTimer(kTimerProcessWatch, kProcessWatchMs);
        }
        m_target->SetPolling(false, false);
        return;
    }
    const bool free = text == frontend::kScannerFreeMessage;
    const bool rescan = text == frontend::kScannerFreeRescanMessage;
    const bool show = text == frontend::kScannerFreeShowMessage;
    if (free || rescan || show) {
        bool goOn = true;
        // Comes before polling is switched on, since it can hold the message back.
        FreeRule(w, l, goOn);
        if (!goOn)
            return;
        m_target->SetPolling(true, rescan || show);
        if (show)
            m_target->ShowOnStatusPage();
        return;
    }
    if (text == frontend::kToastActionMessage) {
        if (l == 17)
            m_target->PostSysCommand(32789, 17);
        return;
    }
    if (text == frontend::kHelpTopicMessage) {
        if (const char* topic = HelpTopic(static_cast<int>(l)))
            m_target->PostSysCommand(32790, reinterpret_cast<intptr_t>(topic));
        return;
    }
}

void CSystemTray::OnTimer(int id) {
    switch (id) {
    case kTimerAnimation: {
        if (m_frames.empty())
            return;
        const uint64_t passedMs = plat::TickCount64() - m_animationStartMs;
        const double seconds = std::round(static_cast<double>(passedMs) / 1000.0);
        // Time is rounded to whole seconds: a duration of 5 still runs at 5.4 s and ends at the
        // first tick from 5.5 s on. A duration of 0 runs until StopAnimation.
        if (m_animationDuration != 0 && static_cast<double>(m_animationDuration) < seconds) {
            StopAnimation();
            return;
        }
        // The index moves before the picture is set, so of three frames the second is shown first.
        m_animationFrame = (m_animationFrame + 1) % static_cast<int>(m_frames.size());
        const int saved = m_savedIconId;
        SetIcon(m_frames[static_cast<std::size_t>(m_animationFrame)]);
        m_savedIconId = saved;
        return;
    }
    case kTimerProcessWatch: {
        // Busy means alive with the same start time. A stored 0 says that the start time could not
        // be read, and then being alive is enough.
        if (m_watchedPid != 0 && plat::ProcessAlive(m_watchedPid) &&
            (m_watchedStart == 0 || ProcessStartTime(m_watchedPid) == m_watchedStart)) {
            if (m_target->IsForegroundWindow())
                m_target->BringProcessForward(m_watchedPid);
            return;
        }
        StopTimer(kTimerProcessWatch);
        // A process that ended without a free message gives polling back here. If FreeRule has
        // cleared the id already, just the timer stops.
        if (m_watchedPid != 0) {
            m_watchedPid = 0;
            m_target->SetPolling(true, true);
        }
        return;
    }
    case kTimerTopmost:
        StopTimer(kTimerTopmost);
        m_target->ResetTopmost();
        return;
    default: return;
    }
}

}  // namespace qln::spanlar
