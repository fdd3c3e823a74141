// Test hook of the named semaphores and events: a test stops a process at the
// worst instant of an operation (for example with SIGKILL from the hook) and
// shows that the other processes carry on. Not for use outside tests.
#pragma once

namespace plat::testing {

enum class SyncPoint {
    kSemaphoreReleased,  // the count is raised, the sleepers are not woken yet
    kEventSet,           // the event is set, the sleepers are not woken yet
};

using SyncPointHook = void (*)(SyncPoint point);

// Installs the hook for the whole process (null removes it); returns the previous one.
SyncPointHook SetSyncPointHook(SyncPointHook hook);

}  // namespace plat::testing
