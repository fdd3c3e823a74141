// Waiting for a socket with the platform clock: the time-outs of the network
// code are measured with plat::CurrentClock(), so a test that installs a
// manual clock decides when a wait has run out, and the real wait happens in
// short poll slices meanwhile.
#pragma once
#include <atomic>
#include <cstdint>

namespace qln::lowlevel::net {

// Real milliseconds of one poll slice while a manual clock is installed.
inline constexpr int kManualClockPollSliceMs = 5;

// 0 when the socket is ready for `events` (or reports an error or hang-up,
// which the next call then sees); ETIMEDOUT when timeoutMs passed on the
// platform clock; ECONNABORTED as soon as `abort` (when given) is set, seen
// within one poll slice; another errno when poll failed.
int WaitSocket(int fd, short events, uint32_t timeoutMs, const std::atomic<bool>* abort = nullptr);

// The pending error of a socket (SO_ERROR), 0 when none.
int PendingSocketError(int fd);

}  // namespace qln::lowlevel::net
