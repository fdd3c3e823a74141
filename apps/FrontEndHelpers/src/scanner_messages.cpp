/*
 * Emits a message text with the sender's process id as a session-bus signal, on the given bus or
 * else the user's, and reports a failed send on stderr and by returning false.
 */
#include "frontend/scanner_messages.h"

#include <unistd.h>

#include <cstdio>

#include "platform/session_bus.h"

namespace qln::frontend {

bool BroadcastScannerMessage(const std::string& text, plat::session::ISessionSignals* bus) {
    plat::session::ISessionSignals& sender = bus ? *bus : plat::session::UserSessionSignals();
    std::string error;
    if (sender.Emit(kScannerMessagePath, kScannerMessageInterface, kScannerMessageMember, text,
                 static_cast<uint32_t>(::getpid()), error))
        return true;
    std::fprintf(stderr, "scanner message %s not sent: %s\n", text.c_str(), error.c_str());
    return false;
}

}  // namespace qln::frontend
