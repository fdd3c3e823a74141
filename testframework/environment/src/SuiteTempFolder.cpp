#include "environment/SuiteTempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"

namespace qln::environment {

namespace {
constexpr char kSuiteTempSubPath[] = "/qln/suite-temp";
}  // namespace

std::string GetSuiteTempFolder() {
    const std::string local = plat::LocalAppDataFolder();
    if (local.empty())
        return {};
    const std::string folder = local + kSuiteTempSubPath;
    if (!plat::CreateFolderChain(folder, nullptr, plat::kPrivateFolderMode))
        return {};
    // The folder may have been there before us: take it only when it is a
    // real folder of our own, never through a link.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != plat::kPrivateFolderMode)
        ok = ::fchmod(fd, plat::kPrivateFolderMode) == 0;
    ::close(fd);
    return ok ? folder + "/" : std::string();
}

}  // namespace qln::environment
