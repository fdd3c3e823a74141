// The station's layout of the worker host's tests: the host (and its
// prompt) copied into a folder of their own, the worker and the libraries it
// loads beside them as links to the build tree.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace workerhosttest {

// `programs`: (built file, name in the folder); `libraries`: paths joined by '|'.
inline void MakeStationFolder(const std::string& folder,
                              const std::vector<std::pair<std::string, std::string>>& programs,
                              const std::string& libraries) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    for (const auto& [from, to] : programs) {
        // Copied, not linked: a program finds its companions in its own folder.
        fs::copy_file(from, folder + to);
        fs::permissions(folder + to, fs::perms::owner_all);
    }
    for (std::size_t start = 0, end = 0; start <= libraries.size(); start = end + 1) {
        end = std::min(libraries.find('|', start), libraries.size());
        const fs::path library = libraries.substr(start, end - start);
        fs::create_symlink(library, folder + library.filename().string());
    }
}

}  // namespace workerhosttest
