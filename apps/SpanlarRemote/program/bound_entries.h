#pragma once
#include "remote/scan_server.h"

namespace qln::remote {
ScanEntries BoundScanEntries();
}
