/*
 * Finds the configuration file by walking a list of folders and reads the settings of chosen
 * devices from it. The path FindConfigFile returns, empty when no folder has the file, can go
 * straight to DeviceDataOf, which answers an empty path with an empty list. Neither keeps state,
 * so a change of the environment or the file shows at the next call.
 */
#include "qlnsane/ConfigFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
    // A trailing colon adds the default folder last: "/a::/b:" gives /a, /b and then the default,
    // while "/a:/b" never looks there.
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

namespace qln::sane {

// Pairs come back in file order, with repeated keys kept. If x is in names, the line "device x a=1
// =2 b c=d=e" gives a with 1 and c with d=e; "=2" has no key and "b" no equals sign, so both are
// dropped.
std::vector<std::pair<std::string, std::string>> DeviceDataOf(const std::string& path,
                                                              const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> values;
  if (path.empty()) return values;
  std::ifstream in(path);
  std::string line;
  // A line longer than any value is still read whole; the driver drops what
  // does not fit its buffers.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword;
    std::string device;
    if (!(words >> keyword) || keyword != "device" || !(words >> device)) continue;
    if (std::find(names.begin(), names.end(), device) == names.end()) continue;
    std::string item;
    while (words >> item) {
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      values.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
  }
  return values;
}

}  // namespace qln::sane
