// The folder part of a path, shared by the stores of the platform layer.
#pragma once
#include <string>

namespace plat::detail {

// The folder part of a path ("." without one, "/" for the root).
inline std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace plat::detail
