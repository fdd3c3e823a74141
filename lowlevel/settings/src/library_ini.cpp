#include "lowlevel/settings/library_ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/folders.h"

namespace qln::lowlevel {
namespace {

// Root's ini in the system's configuration folder comes first, but only a
// file nobody else could have planted or changed.
bool IsSystemIni(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string LibraryIniPathFor(const std::string& libraryFolder) {
    if (const char* env = std::getenv(kLibraryIniPathVariable); env && *env)
        return env;
    if (const std::string system = plat::SystemConfigFolder() + "/" + kLibraryIniFileName; IsSystemIni(system))
        return system;
    return (libraryFolder.empty() ? std::string(".") : libraryFolder) + "/" + kLibraryIniFileName;
}

}  // namespace qln::lowlevel
