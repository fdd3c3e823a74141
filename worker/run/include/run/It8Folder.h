// Where the IT8 chart references of the colour calibration live, for the
// worker (its look-ups) and for the calibration program (its IT8 reference
// file dialog writes the file there).
#pragma once

#include <string>

namespace qln::worker {

// "IT8/" beside the host program (`programFolder`, the host program's
// folder) when that folder is writable (a program run from its build tree or
// a station's own folder), else "IT8/" of the product data folder
// (group-shared, created when missing): an installed program lies in a
// system folder that only root writes. Ends with "/".
std::string It8ReferenceFolder(const std::string& programFolder);
// The rule on its inputs: `productDataFolder` empty keeps the program's.
std::string It8ReferenceFolderOf(const std::string& programFolder, bool programFolderWritable,
                                 const std::string& productDataFolder);
// The references the package ships: "IT8/" beside the worker library.
std::string ShippedIt8ReferenceFolder();
// The readable reference file `name` (a plain file name): in the IT8
// reference folder of `programFolder`, else among the shipped ones; empty
// when neither has it or the name is not a plain file name.
std::string FindIt8Reference(const std::string& programFolder, const std::string& name);

}  // namespace qln::worker
