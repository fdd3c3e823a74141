// Helpers shared by the parts of the image-data protocol.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "transport/text_format.h"

namespace qln::lowlevel::gigabit::detail {

using ::qln::transport::Format;

// Appends one line (date, time, message) to the GbE log, after the pending text.
void AppendGbeLog(const std::filesystem::path& path, const std::string& message);
// Adds a message to the pending text unless that would reach 1024 characters.
void AddPending(const std::string& message);
void ClearPending();

// Socket receive buffer as the protocol needs it; see README (Linux).
// Returns 0, or the errno of a failing call (which names the call in `what`).
int SetReceiveBuffer(int fd, int bytes, int& granted, const char*& what);

// Best-effort raise of the calling thread's priority (nice steps below 0).
bool RaiseThreadPriority(int niceDelta);

}  // namespace qln::lowlevel::gigabit::detail
