// The carriage wobble by speed value and resolution (wobble_table.h).
#include "emulator/wobble_table.h"

namespace qlnemu::optics {

const CarriageWobble* FindCarriageWobble(const std::vector<CarriageWobbleEntry>& table, int speed, int dpi) {
    for (const CarriageWobbleEntry& e : table)
        if ((e.speed == 0 || e.speed == speed) && (e.dpi == 0 || e.dpi == dpi)) return &e.wobble;
    return nullptr;
}

}  // namespace qlnemu::optics
