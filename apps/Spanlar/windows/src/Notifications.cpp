/*
 * Shows desktop notifications one at a time through a replaceable service, here one that talks to
 * org.freedesktop.Notifications over the session bus. ShowToast waits for the previous toast to
 * go, raises a process-wide shown flag and hands the request to the service with a callback. The
 * callback leads to CustomHandler, which passes a click on to the action sink and lowers the flag.
 * Service, picture folder, sink and clock sit in one mutex-guarded Kit; SetService has to come
 * before InitToasts or ShowToast can succeed.
 */
#include "spanlar/windows/Notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/folders.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"

namespace qln::spanlar {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The waits of the kit: 150 x 100 ms while a toast is shown.
constexpr int kShownWaits = 150;
constexpr uint32_t kShownWaitMs = 100;
// A service that never says a notification closed: it counts as gone one
// second after its expiration.
constexpr uint64_t kShownGraceMs = 1000;

// The mutex is not recursive, so callbacks are copied out under it and called after its release: a
// callback may itself use toasts functions that take the lock.
struct Kit {
    std::mutex lock;
    std::shared_ptr<INotificationService> service;
    std::string pictureFolder;
    std::function<void(int)> actionSink;
    std::function<uint64_t()> nowMs;
    std::function<void(uint32_t)> sleep;
    bool initialised = false;
};
Kit& TheKit() {
    static Kit kit;
    return kit;
}
std::atomic<bool> g_toastShown{false};
std::atomic<uint64_t> g_shownUntilMs{0};
std::atomic<bool> g_closing{false};

// The session-bus form. Its receiver lives on the thread that created it;
// the service's signals arrive there and find their notification by id.
class DesktopNotificationService : public QObject, public INotificationService {
    Q_OBJECT
public:
    explicit DesktopNotificationService(int boundMs) : m_boundMs(boundMs) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnNotificationClosed(uint, uint)));
    }

    bool IsCompatible() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        // The bus itself is asked, not the notification service. NameHasOwner does not start a
        // service, so one that is installed but not running counts as absent.
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("NameHasOwner"));
        ask << QString::fromLatin1(kService);
        const QDBusMessage reply = bus.call(ask, QDBus::Block, m_boundMs);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool();
    }

    bool Initialise() override {
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("GetCapabilities"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, m_boundMs);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // True means the service accepted the notification; the outcome follows through Finish, or at
    // once if its signal was faster. On false the outcome is not called, so the caller undoes its
    // own state.
    bool Show(const ToastRequest& r, std::function<void(ToastOutcome)> outcome) override {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        QStringList actions;
        // Actions go in pairs of key and label. "default" stands for a click on the notification
        // itself, and OnActionInvoked accepts no other key.
        if (r.action != 0)
            actions << QStringLiteral("default") << QString::fromStdString(AppString(2022)).trimmed();
        QVariantMap hints;
        // The urgency hint has to travel as a byte, hence uchar. 1 is normal and 2 critical, so
        // styles other than kBalloonWarning go out as critical.
        hints.insert(QStringLiteral("urgency"),
                     QVariant::fromValue(static_cast<uchar>(r.style == kBalloonWarning ? 1 : 2)));
        // Order and types must match the signature of Notify. The id 0 replaces no earlier
        // notification, and the last value is the expiration in milliseconds.
        call << QString::fromLatin1(kToastAppName) << uint(0) << r.picture << QString::fromStdString(AppString(4))
             << r.text << actions << hints << static_cast<int>(r.timeoutMs);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, m_boundMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            CoreLog("notification service: " + reply.errorMessage().toStdString());
            return false;
        }
        const uint id = reply.arguments().first().toUInt();
        // Both maps are handled under one lock, so a signal arriving on another thread either is
        // found in m_early here or finds its callback in m_pending.
        std::lock_guard lock(m_lock);
        // A signal may have come before the reply was read.
        if (auto early = m_early.find(id); early != m_early.end()) {
            const ToastOutcome o = early->second;
            m_early.erase(early);
            outcome(o);
            return true;
        }
        m_pending[id] = std::move(outcome);
        return true;
    }

private slots:
    void OnActionInvoked(uint id, const QString& key) {
        if (key == QLatin1String("default"))
            Finish(id, ToastOutcome::kActivated);
    }
    void OnNotificationClosed(uint id, uint reason) {
        // 1 expired and 2 dismissed by the user; 3 closed by a call, 4 other.
        Finish(id, reason == 1 || reason == 2 ? ToastOutcome::kDismissed : ToastOutcome::kFailed);
    }

private:
    // The callback leaves m_pending before it is called, so it runs at most once: when a closed
    // signal follows a click, the second call finds no entry and only lands in m_early.
    void Finish(uint id, ToastOutcome o) {
        std::function<void(ToastOutcome)> done;
        {
            std::lock_guard lock(m_lock);
            auto it = m_pending.find(id);
            if (it == m_pending.end()) {
                // Only the latest few matter; a closed signal follows an action.
                if (m_early.size() > 16)
                    m_early.clear();
                // emplace keeps an existing entry, so the first outcome for an id wins: activated,
                // then closed, stays activated. With 17 entries already held, only the new one
                // remains.
                m_early.emplace(id, o);
                return;
            }
            done = std::move(it->second);
            m_pending.erase(it);
        }
        done(o);
    }

    int m_boundMs;
    std::mutex m_lock;
    std::map<uint, std::function<void(ToastOutcome)>> m_pending;
    std::map<uint, ToastOutcome> m_early;
};

}  // namespace

// Call it on a thread that runs an event loop, since the slots run there. The bound applies to
// each bus call separately.
std::unique_ptr<INotificationService> CreateDesktopNotificationService(int callBoundMs) {
    return std::make_unique<DesktopNotificationService>(callBoundMs);
}

// The sink runs before the flag is lowered, so the next toast normally waits until the sink has
// returned. Action 0 has nothing to run.
void CustomHandler::Activated() {
    if (m_action != 0) {
        std::function<void(int)> sink;
        {
            std::lock_guard lock(TheKit().lock);
            sink = TheKit().actionSink;
        }
        if (sink)
            sink(m_action);
    }
    toasts::ClearToastShown();
}
void CustomHandler::Dismissed() { toasts::ClearToastShown(); }
void CustomHandler::Failed() { toasts::ClearToastShown(); }

namespace toasts {
void SetService(std::shared_ptr<INotificationService> service) {
    std::lock_guard lock(TheKit().lock);
    TheKit().service = std::move(service);
    TheKit().initialised = false;
}
std::shared_ptr<INotificationService> Service() {
    std::lock_guard lock(TheKit().lock);
    return TheKit().service;
}
void SetPictureFolder(const std::string& folder) {
    std::lock_guard lock(TheKit().lock);
    TheKit().pictureFolder = folder;
}
// A folder from SetPictureFolder is used without looking whether the picture exists; only the
// program folder is checked. Styles other than kBalloonWarning get the error picture.
std::string PictureFor(int style) {
    std::string folder;
    {
        std::lock_guard lock(TheKit().lock);
        folder = TheKit().pictureFolder;
    }
    const char* name = style == kBalloonWarning ? kWarningPicture : kErrorPicture;
    if (folder.empty()) {
        // Beside the program, else the installed data folder.
        folder = plat::ProgramFolder();
        if (!std::filesystem::exists(std::filesystem::path(folder) / name))
            folder = QLN_SPANLAR_DATA_DIR;
    }
    return (std::filesystem::path(folder) / name).string();
}
void SetActionSink(std::function<void(int)> sink) {
    std::lock_guard lock(TheKit().lock);
    TheKit().actionSink = std::move(sink);
}
void SetClock(std::function<uint64_t()> nowMs, std::function<void(uint32_t)> sleep) {
    std::lock_guard lock(TheKit().lock);
    TheKit().nowMs = std::move(nowMs);
    TheKit().sleep = std::move(sleep);
}
uint64_t NowMs() {
    std::function<uint64_t()> now;
    {
        std::lock_guard lock(TheKit().lock);
        now = TheKit().nowMs;
    }
    return now ? now() : plat::TickCount64();
}
void SleepMs(uint32_t ms) {
    std::function<void(uint32_t)> sleep;
    {
        std::lock_guard lock(TheKit().lock);
        sleep = TheKit().sleep;
    }
    if (sleep)
        sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
void SetClosing(bool closing) { g_closing.store(closing); }
bool IsClosing() { return g_closing.load(); }
// Lowers the flag itself once the deadline has passed. A toast sent at 10000 with a 5000 ms
// timeout has the deadline 16000: at 16000 it still counts as shown, at 16001 it does not.
bool ToastShown() {
    if (!g_toastShown.load())
        return false;
    // No close signal within the expiration and a second: gone.
    if (NowMs() > g_shownUntilMs.load()) {
        g_toastShown.store(false);
        return false;
    }
    return true;
}
void ClearToastShown() { g_toastShown.store(false); }
}  // namespace toasts

bool InitToasts() {
    std::shared_ptr<INotificationService> service = toasts::Service();
    if (!service || !service->IsCompatible())
        return false;
    const bool ok = service->Initialise();
    std::lock_guard lock(TheKit().lock);
    TheKit().initialised = ok;
    return ok;
}

// Blocks the caller for about 15 s at most, then sends even if the old toast still counts as
// shown. A close signal can shorten the wait only while the thread that owns the service's
// receiver is free to handle it.
bool ShowToast(const QString& text, int style, uint32_t timeoutMs, int action) {
    std::shared_ptr<INotificationService> service = toasts::Service();
    if (!service || !service->IsCompatible())
        return false;
    for (int i = 0; i < kShownWaits && toasts::ToastShown() && !toasts::IsClosing(); ++i)
        toasts::SleepMs(kShownWaitMs);
    // The program ends: nothing more goes out.
    if (toasts::IsClosing())
        return false;
    ToastRequest request;
    request.text = text;
    request.style = style;
    request.timeoutMs = timeoutMs;
    request.action = action;
    request.picture = QString::fromStdString(toasts::PictureFor(style));
    // The deadline goes first: otherwise another thread in ToastShown could pair the new flag with
    // the old deadline and clear it. Both precede Show because the outcome may fire inside it, and
    // a flag raised afterwards would stay up until the deadline.
    g_shownUntilMs.store(toasts::NowMs() + timeoutMs + kShownGraceMs);
    g_toastShown.store(true);
    if (!service->Initialise()) {
        toasts::ClearToastShown();
        return false;
    }
    auto handler = std::make_shared<CustomHandler>(action);
    const bool shown = service->Show(request, [handler](ToastOutcome o) {
        switch (o) {
        case ToastOutcome::kActivated: handler->Activated(); return;
        case ToastOutcome::kDismissed: handler->Dismissed(); return;
        case ToastOutcome::kFailed: handler->Failed(); return;
        }
    });
    if (!shown) {
        toasts::ClearToastShown();
        return false;
    }
    return true;
}

}  // namespace qln::spanlar

#include "Notifications.moc"
