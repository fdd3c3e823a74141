// The special-flash service of the library's pipeline scanners: what opening
// a scanner asks of the stored calibration (read the special flash into the
// pipeline's data model when its time stamps changed, the flash files on
// disc), built from the scanner's pipeline record over the library's
// internal command entries.
#pragma once
#include "api/special_flash.h"

namespace qln::lowlevel::pipedriver {

// The service the library installs at its start-up.
api::ISpecialFlashService& TheSpecialFlashService();
// Reads one area of the scanner's special flash (or flash file) into data
// set `dataIndex` of its pipeline, under the special-flash lock.
int ReadSpecialFlashAreaOf(int localScanner, int area, int dataIndex);

}  // namespace qln::lowlevel::pipedriver
