// Where the backend's settings file is found, as libsane's own backends find
// theirs: the folders of SANE_CONFIG_DIR (separated by ':'; a trailing ':'
// appends the default folder), else the default folder /etc/sane.d.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qln::sane {

inline constexpr const char* kDefaultConfigFolder = "/etc/sane.d";

// The first regular file of that name, or empty when none is found.
std::string FindConfigFile(std::string_view name, std::string_view defaultFolder = kDefaultConfigFolder);

// The values "Name=Value" of the lines "device <name> Name=Value ..." of the
// settings file for a device known by any of names, in their order.
std::vector<std::pair<std::string, std::string>> DeviceDataOf(const std::string& path,
                                                              const std::vector<std::string>& names);

}  // namespace qln::sane
