// The carriage wobble of a test station by speed value and resolution: a
// table the station's settings hold (ScannerSettings::Optics::
// carriageWobbleTable), so that a scan at one speed can wobble more than one
// at another, as a transport does.
#pragma once

#include <vector>

#include "emulator/carriage_wobble.h"

namespace qlnemu::optics {

struct CarriageWobbleEntry {
    int speed = 0;  // the window's speed byte; 0: any
    int dpi = 0;    // the window's resolution along; 0: any
    CarriageWobble wobble;
};

// The first entry of the speed and resolution; null when none.
const CarriageWobble* FindCarriageWobble(const std::vector<CarriageWobbleEntry>& table, int speed, int dpi);

}  // namespace qlnemu::optics
