// Reading a whole regular file, shared by the stores of the platform layer.
#pragma once
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regular_file.h"

namespace plat::detail {

// The folder part of a path ("." without one, "/" for the root).
inline std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads the whole file into `out` and gives its status in `st`. False with
// `err` set when it cannot be opened or read, or is not a regular file (a
// planted FIFO neither blocks nor feeds the reader).
inline bool ReadWholeFile(const std::string& path, std::string& out, struct stat& st, int& err) {
    return ReadRegularFile(path, out, st, err);
}

}  // namespace plat::detail
