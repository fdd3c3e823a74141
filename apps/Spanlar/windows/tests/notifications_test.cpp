// Desktop notifications on a private session bus (dbus-run-session) with a
// stand-in notification service of the test's own: what Notify carries, the
// action of a clicked notification, one notification at a time, and the
// classic balloon or the error log when there is no service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "settings_test_support.h"
#include "spanlar/AppMessages.h"
#include "spanlar/windows/Notifications.h"
#include "spanlar/windows/SystemTray.h"

namespace {

using namespace qln::spanlar;
// A nonzero action number makes the notification offer an action, and the number comes back as
// lParam when it is clicked. Tests that pass 0 want a plain notification.
constexpr int kCalibrateAction = 17;

// One application serves the whole run and is never deleted. argc and argv are static because
// QApplication keeps referring to them for as long as it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "notifications_test";
    static char* argv[] = {name, nullptr};
    // The initialiser runs on the first call only. The last argument of setenv is 0, so a
    // QT_QPA_PLATFORM set by the caller wins over offscreen.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct Notification {
    QString app, icon, summary, body;
    QStringList actions;
    int urgency = -1;
    int expire = 0;
    uint id = 0;
};

// The stand-in service, on a connection of its own.
class StandInService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit StandInService(bool answers) : m_answers(answers) {}
    // Filled while the test thread processes events. A reference to an element holds only until
    // the next Notify is recorded.
    std::vector<Notification> received;
    // Incremented before use: the first notification gets id 41, the second 42.
    uint nextId = 40;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    // The trailing QDBusMessage is no argument of the D-Bus method; Qt passes the call itself
    // there, which lets the slot hold back the reply.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int expire, const QDBusMessage& message) {
        // With a delayed reply Qt drops the returned 0 and sends nothing, so the caller stays
        // without an answer. Such a call is not recorded in received either.
        if (!m_answers) {
            message.setDelayedReply(true);  // and never answer
            return 0;
        }
        Notification n{app, icon, summary, body, actions, -1, expire, ++nextId};
        if (hints.contains(QStringLiteral("urgency")))
            n.urgency = hints.value(QStringLiteral("urgency")).toInt();
        received.push_back(n);
        return n.id;
    }

private:
    bool m_answers;
};

struct Message {
    QString title, text;
    int style, ms;
};
// Stands in for the tray icon's shell and writes balloons to a vector that it does not own. With
// available false it also refuses Add, as on a desktop without a tray.
class BalloonShell : public ITrayShell {
public:
    BalloonShell(std::vector<Message>* out, bool available) : m_out(out), m_available(available) {}
    bool IsAvailable() override { return m_available; }
    bool Add(const QIcon&, const QString&) override { return m_available; }
    bool Modify(const QIcon&, const QString&) override { return true; }
    bool Delete() override { return true; }
    void SetHidden(bool) override {}
    void SetMenu(QMenu*) override {}
    bool ShowMessage(const QString& title, const QString& text, int style, int ms) override {
        m_out->push_back({title, text, style, ms});
        return true;
    }

private:
    std::vector<Message>* m_out;
    bool m_available;
};

class RecordingTarget : public ITrayTarget {
public:
    void PostCommand(int) override {}
    // The one call of this target that is recorded: a clicked notification reaches the window this
    // way, as a command and its action number.
    void PostSysCommand(int command, intptr_t lParam) override { sys.emplace_back(command, lParam); }
    void SetPolling(bool, bool) override {}
    void ShowOnStatusPage() override {}
    bool IsForegroundWindow() const override { return false; }
    void BringProcessForward(uint32_t) override {}
    void ResetTopmost() override {}
    bool HasImbrioInstallation(int) override { return false; }
    bool HasHelpFile() override { return false; }
    std::vector<std::pair<int, intptr_t>> sys;
};

bool Eventually(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, so that a condition met during the final sleep still counts.
    return done();
}

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        // The waits of the kit run on a manual clock: each 100 ms wait moves it on.
        toasts::SetClock([this] { return clockMs.load(); },
                         [this](uint32_t ms) {
                             // A wait moves the manual clock by its full length but sleeps only 1
                             // ms, so 15 s in steps of 100 ms are 150 short sleeps.
                             clockMs += ms;
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         });
        toasts::ClearToastShown();
        toasts::SetService(CreateDesktopNotificationService(300));
        toasts::SetPictureFolder("/opt/pictures");
    }
    void TearDown() override {
        tray.reset();
        if (service) {
            bus().unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            bus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            service.reset();
        }
        toasts::SetService(nullptr);
        // The clock functions capture this fixture and must not stay installed after it is gone.
        toasts::SetClock(nullptr, nullptr);
        toasts::SetPictureFolder("");
        toasts::ClearToastShown();
    }
    static QDBusConnection bus() {
        static QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "standin");
        return c;
    }
    void StartService(bool answers = true) {
        service = std::make_unique<StandInService>(answers);
        // The object comes before the name: whoever sees the name on the bus can already call
        // Notify.
        ASSERT_TRUE(bus().registerObject(QStringLiteral("/org/freedesktop/Notifications"), service.get(),
                                         QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus().registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    // Sends a signal as the service would. The argument types form the D-Bus signature, so ids and
    // close reasons have to be passed as uint, for example 2u and not 2.
    void Emit(const char* name, const QVariantList& args) {
        QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QString::fromLatin1(name));
        s.setArguments(args);
        bus().send(s);
    }
    CSystemTray& MakeTray(bool trayAvailable = true) {
        tray = std::make_unique<CSystemTray>(std::make_unique<BalloonShell>(&balloons, trayAvailable));
        tray->Create(&target, 32778, QStringLiteral("Spanlar"), kIconIdle137, 130, false);
        // The tray's own seconds stand still at 1000, so no time passes for it between two
        // balloons of a test.
        tray->SetSecondsSource([] { return 1000.0; });
        return *tray;
    }

    settings_test::FreshRoot root;
    // Atomic because waits on other threads advance it while the test reads it. Tests compare
    // differences; the start value has no meaning of its own.
    std::atomic<uint64_t> clockMs{100000};
    std::unique_ptr<StandInService> service;
    std::vector<Message> balloons;
    RecordingTarget target;
    std::unique_ptr<CSystemTray> tray;
};

struct StyleCase {
    int style;
    const char* picture;
    int urgency;
};
class NotifyCarries : public NotificationTest, public ::testing::WithParamInterface<StyleCase> {};
TEST_P(NotifyCarries, PictureUrgencyTextsAndExpiration) {
    StartService();
    MakeTray();
    // The stand-in answers on this thread: the start-up's call from another.
    std::atomic<int> initialised{-1};
    std::thread init([&] { initialised = InitToasts() ? 1 : 0; });
    Eventually([&] { return initialised.load() >= 0; });
    init.join();
    EXPECT_EQ(initialised.load(), 1);
    const QString text(10000, QLatin1Char('w'));  // the service gets it whole
    EXPECT_TRUE(tray->ShowBalloon(text, GetParam().style, 0, 10));
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 1; }));
    const Notification& n = service->received[0];
    EXPECT_EQ(n.app, QStringLiteral("Spanlar"));
    EXPECT_EQ(n.icon, QStringLiteral("/opt/pictures/") + QString::fromLatin1(GetParam().picture));
    EXPECT_EQ(n.summary, QStringLiteral("Scanner:"));
    EXPECT_EQ(n.body, text);
    EXPECT_TRUE(n.actions.isEmpty());
    EXPECT_EQ(n.urgency, GetParam().urgency);
    EXPECT_EQ(n.expire, 10000);
    // With the sending threads ended and their events processed, a balloon shown in addition to
    // the notification would be in the vector by now.
    tray->JoinNotificationThreads();
    QCoreApplication::processEvents();
    EXPECT_TRUE(balloons.empty());
}
// The suppressing style shares the picture and the urgency of an error.
INSTANTIATE_TEST_SUITE_P(Styles, NotifyCarries,
                         ::testing::Values(StyleCase{kBalloonWarning, "Twarning.png", 1},
                                           StyleCase{kBalloonError, "Terror.png", 2},
                                           StyleCase{kBalloonSuppressing, "Terror.png", 2}));

TEST_F(NotificationTest, TheCalibrateNotificationOffersItsActionAndAClickRunsIt) {
    StartService();
    MakeTray();
    EXPECT_TRUE(tray->ShowBalloon(QStringLiteral("The scanner is not calibrated."), kBalloonWarning,
                                  kCalibrateAction, 30));
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 1; }));
    const Notification& n = service->received[0];
    EXPECT_TRUE(n.body.endsWith(QStringLiteral("\nClick here to perform the task now.")));
    EXPECT_EQ(n.body, QStringLiteral("The scanner is not calibrated.\nClick here to perform the task now."));
    // D-Bus lists actions as pairs of key and label, so two strings are one action.
    ASSERT_EQ(n.actions.size(), 2);
    EXPECT_EQ(n.actions[0], QStringLiteral("default"));
    EXPECT_EQ(n.expire, 30000);
    EXPECT_TRUE(toasts::ToastShown());
    Emit("ActionInvoked", {QVariant::fromValue(n.id), QStringLiteral("default")});
    ASSERT_TRUE(Eventually([&] { return !target.sys.empty(); }));
    EXPECT_EQ(target.sys[0], (std::pair<int, intptr_t>{32789, 17}));
    EXPECT_FALSE(toasts::ToastShown());
}

TEST_F(NotificationTest, AnotherNotificationsActionIsNotThisOnes) {
    StartService();
    MakeTray();
    tray->ShowBalloon(QStringLiteral("x"), kBalloonWarning, kCalibrateAction, 30);
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 1; }));
    Emit("ActionInvoked", {QVariant::fromValue(service->received[0].id + 7), QStringLiteral("default")});
    // The condition is never true: this just pumps events for 200 ms, giving the foreign signal
    // time to arrive and be ignored.
    Eventually([] { return false; }, 200);
    EXPECT_TRUE(target.sys.empty());
    EXPECT_TRUE(toasts::ToastShown());
}

TEST_F(NotificationTest, TheSecondWaitsUntilTheFirstIsClosed) {
    StartService();
    MakeTray();
    tray->ShowBalloon(QStringLiteral("first"), kBalloonWarning, 0, 10);
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 1; }));
    const uint64_t start = clockMs.load();
    tray->ShowBalloon(QStringLiteral("second"), kBalloonError, 0, 10);
    // The manual clock stands still while the test holds the first one.
    Eventually([&] { return clockMs.load() - start >= 3000; });
    // After 3 s on the manual clock the second one is still held back.
    EXPECT_EQ(service->received.size(), 1u);
    Emit("NotificationClosed", {QVariant::fromValue(service->received[0].id), QVariant::fromValue(2u)});
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 2; }));
    EXPECT_EQ(service->received[1].body, QStringLiteral("second"));
    // The first one would count as gone after its 10 s and 1 s of grace. Staying below 11000 shows
    // that the close signal released the second one, not the expiration.
    EXPECT_LT(clockMs.load() - start, 11000u);
}

TEST_F(NotificationTest, TheSecondGoesAfterFifteenSecondsWithoutAClose) {
    StartService();
    MakeTray();
    // Shown for 30 s: longer than the 15 s the second one waits.
    tray->ShowBalloon(QStringLiteral("first"), kBalloonWarning, kCalibrateAction, 30);
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 1; }));
    const uint64_t start = clockMs.load();
    tray->ShowBalloon(QStringLiteral("second"), kBalloonWarning, 0, 10);
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 2; }, 20000));
    // Exactly 150 waits of 100 ms. The first one's 30 s are not over, so only the limit on waiting
    // can have let the second one go.
    EXPECT_EQ(clockMs.load() - start, 15000u);
}

TEST_F(NotificationTest, AServiceWithoutACloseSignalCountsAsGoneAfterItsExpiration) {
    StartService();
    MakeTray();
    tray->ShowBalloon(QStringLiteral("first"), kBalloonWarning, 0, 4);
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 1; }));
    const uint64_t start = clockMs.load();
    tray->ShowBalloon(QStringLiteral("second"), kBalloonWarning, 0, 10);
    ASSERT_TRUE(Eventually([&] { return service->received.size() == 2; }, 20000));
    // 4 s and the second of grace.
    EXPECT_GE(clockMs.load() - start, 5000u);
    // One wait of 100 ms is allowed on top of the 5000.
    EXPECT_LE(clockMs.load() - start, 5100u);
}

TEST_F(NotificationTest, WithoutAServiceTheBalloonIsShown) {
    MakeTray();
    EXPECT_FALSE(InitToasts());
    tray->ShowBalloon(QString(300, QLatin1Char('b')), kBalloonError, 0, 10);
    tray->JoinNotificationThreads();
    ASSERT_TRUE(Eventually([&] { return balloons.size() == 1; }));
    EXPECT_EQ(balloons[0].style, kBalloonError);
    EXPECT_EQ(balloons[0].ms, 10000);
    // A balloon's text is cut: of the 300 characters 255 remain. The service, in contrast, gets
    // 10000 characters whole.
    EXPECT_EQ(balloons[0].text.size(), 255);
    EXPECT_EQ(balloons[0].title, QStringLiteral("Scanner:"));
}

TEST_F(NotificationTest, WithNeitherServiceNorTrayTheErrorLogKeepsIt) {
    // An unavailable tray leaves the log as the last resort, seen here through its counter.
    MakeTray(false);
    tray->ShowBalloon(QStringLiteral("Scanner disconnected"), kBalloonError, 0, 10);
    tray->JoinNotificationThreads();
    ASSERT_TRUE(Eventually([&] { return tray->NotificationsLogged() == 1; }));
    EXPECT_TRUE(balloons.empty());
}

TEST_F(NotificationTest, AServiceThatNeverAnswersEndsAtTheCallsBound) {
    StartService(false);
    MakeTray();
    // Real time is measured here, because the manual clock says nothing about how long ShowBalloon
    // blocks its caller.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(tray->ShowBalloon(QStringLiteral("late"), kBalloonWarning, 0, 10));
    // The window thread went on at once.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(200));
    ASSERT_TRUE(Eventually([&] { return balloons.size() == 1; }));
    EXPECT_EQ(balloons[0].text, QStringLiteral("late"));
    // The unanswered call does not leave a notification marked as shown, which would hold up the
    // next one.
    EXPECT_FALSE(toasts::ToastShown());
}

}  // namespace

#include "notifications_test.moc"
