// CScan: a complete scan into a CPicture.
#include "scanner/Scan.h"

CScan::CScan() = default;
