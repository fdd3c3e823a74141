#include "run/WorkerClock.h"

#include "platform/clock.h"

plat::Clock* FidelloWorker_SetClock(plat::Clock* clock) { return plat::SetClock(clock); }
