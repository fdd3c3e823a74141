/*
 * Sends a calibration message as a session signal stamped with this process's id, through the
 * installed bus or, when none is set, the user session's own. A message that cannot be sent is
 * reported on stderr and as false.
 */
#include "calibrate/CalibrateMessages.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace qln::calibrate {

namespace {
std::atomic<plat::session::ISessionSignals*> g_bus{nullptr};
}

bool BroadcastCalibrateMessage(const std::string& text) {
    plat::session::ISessionSignals* bus = g_bus.load();
    plat::session::ISessionSignals& sessionSignals = bus != nullptr ? *bus : plat::session::UserSessionSignals();
    std::string error;
    if (sessionSignals.Emit(qln::worker::kRunMessagePath, qln::worker::kRunMessageInterface, qln::worker::kRunMessageMember,
                            text, static_cast<uint32_t>(::getpid()), error))
        return true;
    std::fprintf(stderr, "SpanlarCalibrate: the message %s was not sent (%s)\n", text.c_str(), error.c_str());
    return false;
}

// Hands back the bus used until now, so a caller can restore it later; null selects the session
// default. Ownership stays with the caller.
plat::session::ISessionSignals* SetCalibrateMessageBus(plat::session::ISessionSignals* bus) {
    return g_bus.exchange(bus);
}

}  // namespace qln::calibrate
