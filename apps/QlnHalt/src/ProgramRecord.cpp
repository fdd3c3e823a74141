#include "qlnhalt/ProgramRecord.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qln::halt {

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
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

}  // namespace qln::halt
