// Where the scanner library's own ini file lies. The library reads it at its
// start-up; programs that read the same keys (the scanning application's
// [UDP] PASSWORDPROTECTION and [USB] DEVICECHANGE) take it by the same rule,
// so both always look at one file.
#pragma once

#include <string>

namespace qln::lowlevel {

// Environment variable naming the library's ini file (full path); tests and
// installations that keep the file elsewhere set it.
inline constexpr char kLibraryIniPathVariable[] = "QLN_LOWLEVEL_INI";
// File name of the ini file beside the library.
inline constexpr char kLibraryIniFileName[] = "QlnLowLevel64.INI";

// $QLN_LOWLEVEL_INI, else kLibraryIniFileName in the system's configuration
// folder (plat::SystemConfigFolder(), /etc/qln) when it is a regular file that
// only its owner (root or this user) may change, else kLibraryIniFileName in
// `libraryFolder` ("." when empty).
std::string LibraryIniPathFor(const std::string& libraryFolder);

}  // namespace qln::lowlevel
