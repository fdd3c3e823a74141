// What the calibration program tells the other programs of the user's
// session: the scanner is busy (at start), and free again at the end, with a
// rescan or also a show request by mode. Every message travels on the
// worker's run signal with the process id, so a receiver listens to one
// signal for the worker's runs and for this program.
#pragma once

#include <string>

#include "frontend/scanner_messages.h"
#include "platform/session_bus.h"
#include "run/RunMessages.h"

namespace qln::calibrate {

// The busy and free texts are the worker's own two texts.
inline constexpr const char* kScannerBusyText = qln::worker::kRunStartMessage;
inline constexpr const char* kScannerFreeText = qln::worker::kRunEndMessage;
// Free again: rescan the scanners; and also show the scanning application's
// window. The texts the scanning application listens for (texts of their
// own here were never understood there: no rescan, no window).
inline constexpr const char* kScannerFreeRescanText = qln::frontend::kScannerFreeRescanMessage;
inline constexpr const char* kScannerFreeShowText = qln::frontend::kScannerFreeShowMessage;

// Sends `text` with the process id on the worker's run signal; without a
// session bus (or when it refuses) one log line on standard error says so and
// false is answered: the program goes on either way.
bool BroadcastCalibrateMessage(const std::string& text);

// Another bus for the messages (null: the user's session bus); tests.
plat::session::ISessionSignals* SetCalibrateMessageBus(plat::session::ISessionSignals* bus);

}  // namespace qln::calibrate
