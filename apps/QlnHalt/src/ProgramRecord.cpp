#include "qlnhalt/ProgramRecord.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qln::halt {
namespace {

// The record's path for the signal handler, which may only call what is safe
// there (unlink, signal, raise).
char g_recordPath[4096];

void RemoveRecordAndEnd(int sig) {
    if (g_recordPath[0] != '\0')
        ::unlink(g_recordPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

std::string RecordFileName(const std::string& program, uint32_t pid) {
    return "Qln_" + program + "." + std::to_string(pid) + ".pid";
}

ProgramRecord::ProgramRecord(const std::filesystem::path& folder, const std::string& program) {
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    const std::filesystem::path path = folder / RecordFileName(program, pid);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A record left by an earlier process of the same pid is stale: replace it.
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = std::to_string(pid) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written)
        m_path = path;
    else
        ::unlink(path.c_str());
}

ProgramRecord::~ProgramRecord() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        if (m_path.native() == g_recordPath)
            g_recordPath[0] = '\0';
    }
}

void ProgramRecord::RemoveOnTerminationSignal() const {
    if (m_path.empty() || m_path.native().size() >= sizeof g_recordPath)
        return;
    std::memcpy(g_recordPath, m_path.c_str(), m_path.native().size() + 1);
    struct sigaction sa{};
    sa.sa_handler = RemoveRecordAndEnd;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
}

}  // namespace qln::halt
