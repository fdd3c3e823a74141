/*
 * Finds the log folder, picks a free name in it and creates files exclusively. A name found free
 * can be taken before it is opened, so CreateNewFile must still be checked for -1.
 */
#include "diaglogs/log_files.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "pipeline/base/ini.h"
#include "platform/atomic_file.h"

namespace qln::lowlevel::diag {

std::string PipelineLogFolder() {
    char folder[261] = {};
    if (!FindPathOfIniFile(folder, sizeof folder)) return {};
    std::string f(folder);
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

bool NameTaken(const std::string& path) {
    struct stat st{};
    // lstat also sees a link whose target is gone. Errors other than "no such file" count as
    // taken, so an unreadable place is not used.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string FreeFileName(const std::string& stem, const std::string& extension) {
    std::string name = stem + extension;
    for (int n = 1; NameTaken(name); ++n) {
        if (n > 999) return {};
        name = stem + "_" + std::to_string(n) + extension;
    }
    return name;
}

int CreateNewFile(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  plat::NewFileMode(folder.empty() ? "." : folder));
}

}  // namespace qln::lowlevel::diag
