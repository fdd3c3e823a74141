// The scanning application's icon in the desktop's notification area, and
// the receiver of the system's busy and free messages with the process
// watch that goes with them.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace qln::spanlar {

// Menu and system command ids of the icon's menu.
inline constexpr int kCmdRestore = 32801;
inline constexpr int kCmdLaunchImbrio1 = 32803;
inline constexpr int kCmdLaunchImbrio2 = 32804;
inline constexpr int kCmdMenuHelp = 32813;
inline constexpr int kCmdExit = 32800;
inline constexpr int kIconMenuId = 130;
inline constexpr uint32_t kTrayCallbackMessage = 32778;
// The icons, by their numbers.
inline constexpr int kIconWindow135 = 135;
inline constexpr int kIconIdle137 = 137;
inline constexpr int kIconBusy138 = 138;
inline constexpr int kIconWarning136 = 136;
inline constexpr int kIconError139 = 139;
inline constexpr int kBitmapRefresh228 = 228;
QIcon TrayIconById(int id);

// Timers of the icon's window.
inline constexpr int kTimerAnimation = 4567;
inline constexpr int kTimerProcessWatch = 4670;
inline constexpr int kTimerTopmost = 4674;
inline constexpr uint32_t kProcessWatchMs = 1000;
inline constexpr uint32_t kTopmostMs = 500;
inline constexpr uint32_t kAnimationNeverEnds = 4294967295u;

// The notification area as the icon uses it. The Qt form is QSystemTrayIcon;
// tests record the calls.
class ITrayShell {
public:
    virtual ~ITrayShell() = default;
    virtual bool IsAvailable() = 0;
    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    virtual bool Modify(const QIcon& icon, const QString& tip) = 0;
    virtual bool Delete() = 0;
    virtual void SetHidden(bool hidden) = 0;
    virtual void SetMenu(QMenu* menu) = 0;
    // The classic balloon of the icon (style 2 warning, 3 error); false
    // when the shell cannot show one.
    virtual bool ShowMessage(const QString& /*title*/, const QString& /*text*/, int /*style*/, int /*ms*/) {
        return false;
    }
    // Where a click on the icon goes: true for the left button (or a
    // double click), false for the context menu request.
    std::function<void(bool left)> onActivated;
};
std::unique_ptr<ITrayShell> CreateQtTrayShell();

// Where the busy and free messages arrive from. The Qt form listens to the
// session bus signal; tests call the sink themselves.
class IScannerMessageSource {
public:
    virtual ~IScannerMessageSource() = default;
    using Sink = std::function<void(const std::string& text, uint32_t number)>;
    // False (with a log line) when there is no session bus: nothing else
    // changes.
    virtual bool Listen(Sink sink) = 0;
};
std::unique_ptr<IScannerMessageSource> CreateSessionBusMessageSource();

// What the icon's window does to the main window.
class ITrayTarget {
public:
    virtual ~ITrayTarget() = default;
    virtual void PostCommand(int command) = 0;
    virtual void PostSysCommand(int command, intptr_t lParam) = 0;
    virtual void SetPolling(bool enable, bool rescan) = 0;
    virtual void ShowOnStatusPage() = 0;
    virtual bool IsForegroundWindow() const = 0;
    virtual void BringProcessForward(uint32_t pid) = 0;
    virtual void ResetTopmost() = 0;
    // The image application's installations for the menu; the help file.
    virtual bool HasImbrioInstallation(int which) = 0;
    virtual bool HasHelpFile() = 0;
    // The update pass of a menu about to open (texts and enabling).
    virtual void UpdateMenu(QMenu* /*menu*/) {}
};

class CSystemTray : public QObject {
    Q_OBJECT
public:
    // The own marker pair of this program's own long operations.
    static constexpr uint32_t kOwnMarkerW = 0x51A7B05Eu;
    static constexpr uint32_t kOwnMarkerL = 0x0E5B7A15u;
    // The topic table of the help-topic message.
    static const char* HelpTopic(int index);

    explicit CSystemTray(std::unique_ptr<ITrayShell> shell = nullptr);
    ~CSystemTray() override;

    bool Create(ITrayTarget* target, uint32_t callbackMessage, const QString& tip, int iconId, int trayId, bool hidden,
                const QString& balloonText = {}, const QString& balloonTitle = {}, uint32_t balloonFlags = 0,
                uint32_t balloonSeconds = 10);
    bool AddIcon();
    bool RemoveIcon();
    bool HideIcon();
    bool ShowIcon();
    bool SetIcon(int iconId);
    bool SetIcon(const QIcon& icon);
    bool SetTooltipText(const QString& text);
    bool SetIconList(int first, int last);
    bool Animate(uint32_t periodMs, uint32_t durationSeconds);
    void StopAnimation();
    bool SetMenuDefaultItem(int item, bool byPosition);
    void SetTargetWnd(ITrayTarget* target) { m_target = target; }
    // A notification (style 2 warning, 3 error, 4 error that suppresses
    // every other one for `seconds`); true when handed to the notification
    // thread. Dropped ones leave no trace.
    bool ShowBalloon(const QString& text, int style, int action, uint32_t seconds);
    // The suppression's clock in seconds (null: the platform clock).
    void SetSecondsSource(std::function<double()> seconds) { m_seconds = std::move(seconds); }
    double SuppressedUntil() const { return m_suppressUntil; }
    // The notification threads still running are waited for (bounded).
    void JoinNotificationThreads();
    // What reached the error log because neither a service nor a tray was there.
    int NotificationsLogged() const { return m_notificationsLogged.load(); }
    void SetOemType(int oemType) { m_oemType = oemType; }

    // Listens for the system's messages; see IScannerMessageSource.
    bool ListenForMessages(IScannerMessageSource& source);
    // One arriving message: the role's text, the sender's number (wParam =
    // lParam = number). Unknown texts are ignored.
    void OnScannerMessage(const std::string& text, uint32_t number);
    // The same for this program's own calls (the own marker pair).
    void OnMessage(const std::string& text, uint32_t wParam, uint32_t lParam);
    // The notification area appeared (again): the icon is added with its
    // current icon and tip.
    void OnTaskbarCreated();
    // A click on the icon.
    void OnLeftClick();
    // The icon's menu as the right button shows it (owned by the caller).
    std::unique_ptr<QMenu> BuildMenu();

    void OnTimer(int id);
    void StartTimer(int id, uint32_t ms);
    void StopTimer(int id);
    bool IsTimerRunning(int id) const;

    bool IsEnabled() const { return m_enabled; }
    bool IsHidden() const { return m_hidden; }
    bool IsRemoved() const { return m_removed; }
    bool IsReAddPending() const { return m_reAddPending; }
    bool IsOwnBusy() const { return m_ownBusy; }
    uint32_t WatchedProcess() const { return m_watchedPid; }
    QString TooltipText() const { return m_tip; }
    int CurrentIconId() const { return m_iconId; }
    int AnimationFrame() const { return m_animationFrame; }
    const std::vector<int>& Frames() const { return m_frames; }

private:
    enum class ShellOp { Add, Modify, Delete };
    bool Shell(ShellOp op);
    void FreeRule(uint32_t w, uint32_t l, bool& goOn);
    QTimer* TimerOf(int id);

    int m_oemType = 0;
    bool m_enabled = false;
    bool m_hidden = true;
    bool m_removed = true;
    bool m_shell5 = true;
    ITrayTarget* m_target = nullptr;
    int m_animationFrame = 0;
    uint64_t m_animationStartMs = 0;
    uint32_t m_animationDuration = 0;
    int m_savedIconId = kIconIdle137;
    std::vector<int> m_frames;
    int m_defaultItem = 0;
    bool m_defaultByPosition = true;
    bool m_reAddPending = false;
    int m_iconId = kIconIdle137;
    QString m_tip;
    QString m_balloonText;
    uint32_t m_savedFlags = 0;
    uint32_t m_watchedPid = 0;
    uint64_t m_watchedStart = 0;
    bool m_ownBusy = false;
    bool m_firstAddDone = false;

    std::unique_ptr<ITrayShell> m_shell;
    std::map<int, QTimer*> m_timers;
    // Notifications.
    std::function<double()> m_seconds;
    double m_suppressUntil = 0;
    std::vector<std::thread> m_notificationThreads;
    std::atomic<int> m_notificationsLogged{0};
    void ShowClassicBalloon(const QString& title, const QString& text, int style, int ms);
};

}  // namespace qln::spanlar
