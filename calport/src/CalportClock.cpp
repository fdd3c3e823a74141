/*
 * Hands a clock to plat::SetClock and returns that call's result.
 */
#include "calport/CalportClock.h"

#include "platform/clock.h"

plat::Clock* Calport_SetClock(plat::Clock* clock) { return plat::SetClock(clock); }
