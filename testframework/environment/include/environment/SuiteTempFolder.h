// The test suite's own temporary folder: progress files of running tasks, the
// worker's run files. It is the user's alone (0700), lies below the local
// application data folder so it survives a restart, and is never a folder
// shared with other users (such as /tmp), where another account could plant
// links or read what a run leaves behind.
//
// Files in it are opened without following symbolic links
// (plat::OpenAppendFile, plat::OpenLockFile) and replaced through
// plat::AtomicFile.
#pragma once
#include <string>

namespace qln::environment {

// The folder with a closing "/", made on first use with every missing parent.
// Empty when it cannot be had safely: no local application data folder, a
// folder that cannot be made, or one that is a link or belongs to someone
// else. A folder of ours with wider rights is narrowed to 0700.
std::string GetSuiteTempFolder();

}  // namespace qln::environment
