// Where the wizard's pictures and overlay files are: the folder "Lensguide/"
// beside the running program when there is one (the build tree, a suite
// folder laid out as the scanners' service tools are), else the package's
// data folder's "Lensguide/" (/usr/share/qln/Lensguide on an installed
// system).
#pragma once
#include <string>

namespace lensguide {

// The folder that holds "Lensguide/", with a closing "/"; false (and empty)
// when neither the program's folder nor the package's data folder is known.
bool GetPictureBase(std::string& out);

}  // namespace lensguide
