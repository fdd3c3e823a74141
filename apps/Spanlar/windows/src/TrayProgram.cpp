#include "spanlar/windows/TrayProgram.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include <memory>

#include "spanlar/SpanlarApp.h"

namespace qln::spanlar {

namespace {

// SIGTERM (the session's logout, a "/Kill" that found no socket) ends the
// event loop like Exit does, so that the window writes its settings back.
int g_termPipe[2] = {-1, -1};
void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_termPipe[1], &byte, 1);
}

}  // namespace

int RunTrayProgram(int argc, char** argv, CTrayWindowFactory& factory, op::OperatorPrompt& prompt) {
    // The window lives behind its icon: closing it must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    op::SetOperatorPrompt(&prompt);
    std::unique_ptr<QSocketNotifier> terminate;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_termPipe) == 0) {
        terminate = std::make_unique<QSocketNotifier>(g_termPipe[0], QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, [&factory] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(g_termPipe[0], &byte, 1);
            factory.QuitEventLoop();
        });
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    const int status = RunSpanlar(argc, argv, factory);
    op::SetOperatorPrompt(nullptr);
    // The driver check ended the start: the box was shown, the end is quiet.
    return factory.EndedAtCreation() ? 0 : status;
}

}  // namespace qln::spanlar
