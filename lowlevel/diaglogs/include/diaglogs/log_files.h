// File helpers shared by the diagnostic logs: names in a given folder that
// are not taken yet, and files created new (never over another file).
#pragma once
#include "core/write_all.h"
#include <string>

namespace qln::lowlevel::diag {

// The pipeline's ini folder with a trailing "/", or empty when there is no
// pipeline ini file (then no diagnostic file is written).
std::string PipelineLogFolder();

// True when something (file, folder, link) has the name.
bool NameTaken(const std::string& path);

// `stem` + `extension` when that name is free, else `stem` + "_1" +
// `extension`, "_2" ... (up to 999); empty when all are taken.
std::string FreeFileName(const std::string& stem, const std::string& extension);

// Creates a new file for writing (exclusive, links not followed, rights of
// the folder's kind). -1 with errno when it exists or cannot be made.
int CreateNewFile(const std::string& path);

// Writes all bytes; false on a failure.
using lowlevel::WriteAll;

}  // namespace qln::lowlevel::diag
