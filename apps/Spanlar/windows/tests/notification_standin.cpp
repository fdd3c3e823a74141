// A stand-in desktop notification service for the end-to-end tests: takes
// org.freedesktop.Notifications on the session bus, says "service ready",
// prints "capabilities" for every GetCapabilities and "notify <urgency>
// <body>" for every Notify. With --silent it never answers; with --click it
// is the person who clicks the first notification that offers an action
// (its "default" action invoked, then the notification closed as
// dismissed), and prints "clicked <id>".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <cstring>

class Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Service(bool silent, bool click) : m_silent(silent), m_click(click) {}
public slots:
    QStringList GetCapabilities(const QDBusMessage& message) {
        std::printf("capabilities\n");
        std::fflush(stdout);
        if (m_silent)
            message.setDelayedReply(true);
        return {QStringLiteral("body"), QStringLiteral("actions")};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int, const QDBusMessage& message) {
        std::printf("notify %d %s\n", hints.value(QStringLiteral("urgency")).toInt(), body.toUtf8().constData());
        std::fflush(stdout);
        if (m_silent)
            message.setDelayedReply(true);
        const uint id = ++m_id;
        if (m_click && !m_clicked && actions.contains(QStringLiteral("default"))) {
            m_clicked = true;
            // After the reply, as a person's click comes.
            QTimer::singleShot(300, this, [this, id] { Click(id); });
        }
        return id;
    }

private:
    void Click(uint id) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage invoked = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QStringLiteral("ActionInvoked"));
        invoked << id << QStringLiteral("default");
        bus.send(invoked);
        QDBusMessage closed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        closed << id << uint(2);
        bus.send(closed);
        std::printf("clicked %u\n", id);
        std::fflush(stdout);
    }
    bool m_silent;
    bool m_click;
    bool m_clicked = false;
    uint m_id = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool silent = argc > 1 && std::strcmp(argv[1], "--silent") == 0;
    const bool click = argc > 1 && std::strcmp(argv[1], "--click") == 0;
    Service service(silent, click);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "stand-in: the session bus refused the service\n");
        return 1;
    }
    std::printf("service ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "notification_standin.moc"
