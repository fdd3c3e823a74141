#include "qlnsane/ConfigFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace qln::sane {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string FindConfigFile(std::string_view name, std::string_view defaultFolder) {
  std::vector<std::string> folders;
  const char* env = std::getenv("SANE_CONFIG_DIR");
  if (env != nullptr && *env != '\0') {
    const std::string_view list(env);
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t colon = list.find(':', start);
      const std::string_view folder = list.substr(start, colon == std::string_view::npos ? colon : colon - start);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    if (list.back() == ':') folders.emplace_back(defaultFolder);
  } else {
    folders.emplace_back(defaultFolder);
  }
  for (std::string folder : folders) {
    if (folder.back() != '/') folder += '/';
    std::string path = folder;
    path.append(name);
    if (IsRegularFile(path)) return path;
  }
  return {};
}

}  // namespace qln::sane
