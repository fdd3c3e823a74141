// The session bus's scanner messages and logind's sleep signal through
// QtDBus, and the device lists' comparison.
#include <QDBusConnection>
#include <QObject>

#include "frontend/scanner_messages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {
namespace {

class MessageReceiver : public QObject {
    Q_OBJECT
public:
    IScannerMessageSource::Sink sink;
public slots:
    void RunMessage(const QString& text, uint number) {
        if (sink)
            sink(text.toStdString(), number);
    }
};

class SessionBusMessageSource : public IScannerMessageSource {
public:
    bool Listen(Sink sink) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            CoreLog("no session bus: the busy and free messages of the other programs are not heard");
            return false;
        }
        m_receiver.sink = std::move(sink);
        // Any sender and any path: the worker and the calibration program
        // both use the one signal.
        if (!bus.connect(QString(), QString(), QString::fromLatin1(frontend::kScannerMessageInterface),
                         QString::fromLatin1(frontend::kScannerMessageMember), &m_receiver,
                         SLOT(RunMessage(QString, uint)))) {
            CoreLog("the session bus refused the scanner message subscription");
            return false;
        }
        return true;
    }

private:
    MessageReceiver m_receiver;
};

class SleepReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(bool)> sink;
public slots:
    void PrepareForSleep(bool suspending) {
        if (sink)
            sink(suspending);
    }
};

class LogindPowerSource : public IPowerEventSource {
public:
    bool Listen(std::function<void(bool)> sink) override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            CoreLog("no system bus: suspend and resume are not followed");
            return false;
        }
        m_receiver.sink = std::move(sink);
        if (!bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                         &m_receiver, SLOT(PrepareForSleep(bool)))) {
            CoreLog("logind's sleep signal cannot be followed");
            return false;
        }
        return true;
    }

private:
    SleepReceiver m_receiver;
};

}  // namespace

std::unique_ptr<IScannerMessageSource> CreateSessionBusMessageSource() {
    return std::make_unique<SessionBusMessageSource>();
}
std::unique_ptr<IPowerEventSource> CreateLogindPowerSource() { return std::make_unique<LogindPowerSource>(); }

}  // namespace qln::spanlar

#include "BusSources.moc"
