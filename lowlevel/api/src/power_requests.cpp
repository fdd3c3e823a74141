// Keeping the computer awake while a unit or the library is reserved. One
// inhibitor for the process: a reservation takes it unless it is held, a
// release gives it back.
#include <atomic>
#include <string>

#include "api/api_state.h"
#include "core/trace_stream.h"

namespace qln::lowlevel::api {
namespace {

plat::power::CSleepInhibitor& Inhibitor() {
    static plat::power::CSleepInhibitor inhibitor(nullptr, "QlnLowLevel", "A scanner is reserved");
    return inhibitor;
}

}  // namespace

void KeepSystemAwake(bool on) {
    plat::power::CSleepInhibitor& inhibitor = Inhibitor();
    if (!on) {
        if (inhibitor.Held())
            TraceLine(3, " Sleep inhibitor released");
        inhibitor.Release();
        return;
    }
    if (inhibitor.Held())
        return;
    std::string error;
    if (inhibitor.Take(error))
        TraceLine(3, " Sleep inhibitor taken");
    else
        TraceLine(1, " The computer may sleep while the scanner is reserved: ", error);
}

bool SystemKeptAwake() { return Inhibitor().Held(); }

void SetSleepInhibitorBus(plat::power::ISleepInhibitorBus* bus) {
    Inhibitor().Release();
    Inhibitor().SetBus(bus);
}

}  // namespace qln::lowlevel::api
