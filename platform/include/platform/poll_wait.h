// Waiting on descriptors without letting signals change the wait.
//
// poll() is never restarted after a signal, whatever SA_RESTART says, and
// every program that loads our libraries may get signals (timers, children
// ending, the GUI toolkit's own). Calling poll() again with the full time-out
// after each EINTR makes a bounded wait last as long as the signals keep
// coming; giving up on EINTR drops what the wait was for.
#pragma once
#include <poll.h>

namespace plat {

// poll() whose time-out a signal neither cuts short nor starts again: after an
// interruption it waits on for the time that is left, measured on the
// processor's monotonic clock as poll() measures it (not on the injectable
// clock of clock.h, which a test may hold still). A negative time-out waits
// without end. Returns what poll() returns: > 0 ready, 0 time-out, -1 failed
// (errno set, never EINTR).
int PollWithin(pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace plat
