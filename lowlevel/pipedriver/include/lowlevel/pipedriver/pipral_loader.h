// Loading the image pipeline library (libPipralLib.so) when the first
// pipeline scanner is opened.
#pragma once
#include <string>

#include "pipeline/pipral.h"

namespace qln::lowlevel::pipedriver {

inline constexpr char kPipralLibraryFile[] = "libPipralLib.so";
inline constexpr char kPipralLibraryEntry[] = "PipralLibraryInterface";

// The installed pipeline library. When none is installed, loads
// libPipralLib.so from the folder of the scanner library itself (never
// through the loader's search path), installs its library object and opens
// it. Null, with a trace line that names the file and the reason, when the
// file is missing, cannot be loaded or lacks the library entry. The library
// stays loaded until the process ends: pipelines may outlive any close.
IPipralLibrary* EnsurePipralLibrary();

// Loads from `folder` instead of the scanner library's folder (tests).
IPipralLibrary* EnsurePipralLibraryFrom(const std::string& folder);

// Tests: the folder EnsurePipralLibrary loads from instead of the scanner
// library's folder (empty: the scanner library's folder again).
void SetPipralLibraryFolderForTesting(const std::string& folder);

// Full path the library is loaded from (empty when the folder is unknown).
std::string PipralLibraryPath();

}  // namespace qln::lowlevel::pipedriver
