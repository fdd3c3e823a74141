// The worker host's IT8 prompt as the end to end's operator uses it: the
// dialog comes up, "Search online" is pressed (the web folders are root's
// settings file of the test's root), and once the reference is in place the
// operator puts the IT8 chart in for the colour step (a line to the
// emulator's control socket named by QLN_TEST_EMULATOR_CONTROL).
#include <QPushButton>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calibrate/GetIT8ReferenceFileDlg.h"
#include "it8_prompt.h"

namespace {

bool PutInTheChart(const char* controlPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, controlPath, sizeof a.sun_path - 1);
    bool ok = false;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        const std::string line = "sheet it8\n";
        std::string answer;
        char c = 0;
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()))
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
                answer += c;
        ok = answer == "ok";
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int rc = qln::examples::RunIt8Prompt(argc, argv, [](qln::calibrate::CGetIT8ReferenceFileDlg& dialog) {
        dialog.SearchOnlineButton()->click();
    });
    const char* control = std::getenv("QLN_TEST_EMULATOR_CONTROL");
    if (rc == 0 && control != nullptr && !PutInTheChart(control))
        return 3;
    return rc;
}
