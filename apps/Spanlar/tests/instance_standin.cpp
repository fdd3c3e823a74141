// A stand-in companion program for the tests: answers on its single-instance
// socket like the system's programs and writes what it was asked into a
// record file, one line each ("args <arguments after the two>", "ready <pid> <argv0>", "activate <message>
// <wParam> <lParam>", "forward", "quit").
//
//   spanlar_instance_standin <instance folder> <record file> [exit|stubborn|no-messages]
//
// "exit" ends at once after its first line, without answering; "stubborn"
// ignores SIGTERM; "no-messages" takes no messages, as the calibration
// program: it only comes forward ("forward") when asked. It
// ends by itself after 60 s so that a failed test leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "frontend/single_instance.h"
#include "platform/process.h"

namespace {
std::string g_record;
std::atomic<bool> g_quit{false};

void Record(const std::string& line) {
    const int fd = ::open(g_record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    g_record = argv[2];
    std::string arguments = "args";
    for (int i = 3; i < argc; ++i)
        arguments += std::string(" ") + argv[i];
    Record(arguments);
    const std::string mode = argc > 3 ? argv[3] : "";
    if (mode == "stubborn")
        ::signal(SIGTERM, SIG_IGN);
    if (mode == "exit") {
        // Ends before it could answer anyone.
        Record("ready " + std::to_string(::getpid()) + " " + argv[0]);
        return 0;
    }
    qln::frontend::SingleInstanceGuard guard(argv[1], plat::ProgramFileName());
    if (mode == "no-messages")
        guard.SetActivate([] { Record("forward"); });
    else
        guard.SetMessageHandler([](uint32_t m, int32_t w, int32_t l) {
            Record("activate " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
        });
    guard.SetQuit([] {
        Record("quit");
        g_quit = true;
    });
    if (!guard.CreateMessageWindow() || guard.IsAnotherInstanceRunning())
        return 3;
    Record("ready " + std::to_string(::getpid()) + " " + argv[0]);
    for (int i = 0; i < 3000 && !g_quit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
