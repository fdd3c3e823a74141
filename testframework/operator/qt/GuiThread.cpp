// The GUI thread of a library whose host has no QApplication. Qt runs its
// widgets on whichever thread made the QApplication, so the library makes one
// on a thread of its own, the first time a window is needed, and keeps it
// until it is unloaded or closed; every window of the library lives there.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <QtGlobal>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationThread.h"
#include "Sharedstate/Logger.h"
#include "operator/QtOperatorPrompt.h"

namespace qln::op {
namespace {

// Qt's libraries are not made to be unloaded: their start-up leaves data that
// their unload never frees, and a second QApplication needs the state the
// first one left behind. A host may unload this library (and with it the Qt
// libraries it brought in) and load it again, so once loaded they stay for
// the life of the process.
void KeepLoaded(const void* symbol)
{
    Dl_info info{};
    if (::dladdr(symbol, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/')
        (void)::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
[[maybe_unused]] const bool g_qtKeptLoaded = [] {
    KeepLoaded(reinterpret_cast<const void*>(&qVersion));
    KeepLoaded(reinterpret_cast<const void*>(&QGuiApplication::platformName));
    KeepLoaded(reinterpret_cast<const void*>(&QApplication::beep));
    return true;
}();

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A local socket that takes a connection (the abstract name first, as X
// servers on Linux offer both).
bool Accepts(const std::string& path, bool abstractToo)
{
    for (int pass = abstractToo ? 0 : 1; pass < 2; ++pass) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = pass == 0 ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        ::close(fd);
        if (connected)
            return true;
    }
    return false;
}

// ":0", ":0.1" and "unix:0" are local servers whose socket can be tried; a
// server on another host ("host:0") is taken as there.
bool XServerThere(const std::string& display)
{
    std::string rest = display;
    if (rest.rfind("unix:", 0) == 0)
        rest = rest.substr(4);
    if (rest.empty() || rest[0] != ':')
        return !display.empty();
    const std::string number = rest.substr(1, rest.find('.') == std::string::npos ? std::string::npos
                                                                                   : rest.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return Accepts("/tmp/.X11-unix/X" + number, true);
}

bool WaylandThere(const std::string& display)
{
    if (display.empty())
        return false;
    const std::string path = display[0] == '/' ? display : Env("XDG_RUNTIME_DIR") + "/" + display;
    if (!Accepts(path, false))
        return false;
    // Without the platform plug-in the application could not start at all.
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

// The platform the library's application is made for: empty when the
// environment names one (Qt takes it from there), nothing without a display.
std::optional<std::string> DisplayPlatform()
{
    if (!Env("QT_QPA_PLATFORM").empty())
        return std::string();
    if (XServerThere(Env("DISPLAY")))
        return std::string("xcb");
    if (WaylandThere(Env("WAYLAND_DISPLAY")))
        return std::string("wayland");
    return std::nullopt;
}

void CloseWindowsAndQuit()
{
    // A box or dialog still open ends as if closed; its caller then returns.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible())
            dialog->reject();
    QCoreApplication::quit();
}

class COwnGuiThread {
public:
    ~COwnGuiThread() { End(); }

    // The running application, started first when there is none; null when
    // it could not be started.
    QApplication* Start(const std::string& platform)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_state != State::Starting && m_state != State::Ending; });
        if (m_state == State::Running)
            return m_app;
        m_state = State::Starting;
        m_thread = std::thread([this, platform] { Main(platform); });
        m_changed.wait(lock, [this] { return m_state != State::Starting; });
        return m_state == State::Running ? m_app : nullptr;
    }

    void End()
    {
        std::thread thread;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_state != State::Starting && m_state != State::Ending; });
            if (!m_thread.joinable())
                return;
            if (m_state == State::Running && m_app != nullptr)
                QMetaObject::invokeMethod(m_app, &CloseWindowsAndQuit, Qt::QueuedConnection);
            m_state = State::Ending;
            thread = std::move(m_thread);
        }
        if (thread.get_id() == std::this_thread::get_id()) {
            // Asked from one of its own windows: it ends once its loop returns.
            thread.detach();
        } else {
            thread.join();
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_state = State::None;
        m_id = {};
        m_changed.notify_all();
    }

    std::thread::id Id()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_id;
    }

private:
    enum class State { None, Starting, Running, Ending };

    void Main(const std::string& platform)
    {
        ::pthread_setname_np(::pthread_self(), "qln-gui");
        // The application keeps the arguments for its life.
        std::vector<std::string> args{"qln-operator"};
        if (!platform.empty())
            args.insert(args.end(), {"-platform", platform});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        QApplication app(argc, argv.data());
        // The host decides when its process ends, never a closed box.
        QApplication::setQuitOnLastWindowClosed(false);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_app = &app;
            m_id = std::this_thread::get_id();
            m_state = State::Running;
            m_changed.notify_all();
        }
        Log_Msg("Operator prompt: started a GUI thread of its own (platform " +
                QGuiApplication::platformName().toStdString() + ")");
        QApplication::exec();
        std::lock_guard<std::mutex> lock(m_lock);
        m_app = nullptr;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    State m_state = State::None;
    std::thread m_thread;
    QApplication* m_app = nullptr;
    std::thread::id m_id;
};

// Made at the first use and destroyed, ending the thread, with the library.
COwnGuiThread& Own()
{
    static COwnGuiThread own;
    return own;
}

}  // namespace

bool DisplayAvailable() { return DisplayPlatform().has_value(); }

GuiRun RunOnGuiThread(const std::function<void()>& work)
{
    // Asked before anything else of Qt is touched on this thread, so that a
    // thread of the host never becomes Qt's main thread by accident.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        const std::optional<std::string> platform = DisplayPlatform();
        if (!platform)
            return GuiRun::NoDisplay;
        app = Own().Start(*platform);
        if (app == nullptr)
            return GuiRun::NoDisplay;
    }
    if (qobject_cast<QApplication*>(app) == nullptr) {
        Log_Msg("Operator prompt: the process's application shows no windows");
        return GuiRun::NoDisplay;
    }
    return RunOnThreadOf(*app, work) ? GuiRun::Ran : GuiRun::NotRun;
}

bool RunOnThreadOf(QCoreApplication& app, const std::function<void()>& work)
{
    // A host's thread that asks the library's own application is not its
    // thread, and is not made known to Qt for that (Qt would keep a record
    // of it until the thread ends, the host's main thread never).
    const std::thread::id own = Own().Id();
    const bool onAppThread = own != std::thread::id{} ? own == std::this_thread::get_id()
                                                      : QThread::currentThread() == app.thread();
    if (onAppThread) {
        work();
        return true;
    }
    bool ran = false;
    const bool delivered = QMetaObject::invokeMethod(
        &app,
        [&work, &ran] {
            work();
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    return delivered && ran;
}

void EndGuiThread() { Own().End(); }

std::thread::id OwnGuiThread() { return Own().Id(); }

}  // namespace qln::op
