#pragma once
#include <memory>

#include "scanner/scanner_interface.h"

namespace qln::lowlevel::api {

// Installs the ways to the library's other parts (at start-up).
void ConnectNeighbours();
// The process's scanner object around the real one (the wrapper when it is
// part of the library).
std::unique_ptr<QlnLowLevelScannerInterface> WrapScannerObject(std::unique_ptr<QlnLowLevelScannerInterface> object);

}  // namespace qln::lowlevel::api
