// A stand-in desktop notification service for the end-to-end tests: takes
// org.freedesktop.Notifications on the session bus, says "service ready",
// prints "capabilities" for every GetCapabilities and "notify <urgency>
// <body>" for every Notify. With --silent it never answers.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <cstring>

class Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Service(bool silent) : m_silent(silent) {}
public slots:
    QStringList GetCapabilities(const QDBusMessage& message) {
        std::printf("capabilities\n");
        std::fflush(stdout);
        if (m_silent)
            message.setDelayedReply(true);
        return {QStringLiteral("body"), QStringLiteral("actions")};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap& hints, int, const QDBusMessage& message) {
        std::printf("notify %d %s\n", hints.value(QStringLiteral("urgency")).toInt(), body.toUtf8().constData());
        std::fflush(stdout);
        if (m_silent)
            message.setDelayedReply(true);
        return ++m_id;
    }

private:
    bool m_silent;
    uint m_id = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool silent = argc > 1 && std::strcmp(argv[1], "--silent") == 0;
    Service service(silent);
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
