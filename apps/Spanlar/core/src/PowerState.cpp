/*
 * Keeps a process-wide suspended flag and a resume countdown in atomics, so threads can use them
 * without a lock.
 */
#include "spanlar/PowerState.h"

#include <atomic>

namespace qln::spanlar::power {

namespace {
std::atomic<bool> g_suspended{false};
std::atomic<int> g_resumeCountdown{0};
}  // namespace

void SetSystemSuspended(bool suspended) { g_suspended.store(suspended); }
bool IsSystemSuspended() { return g_suspended.load(); }
void SetResumeCountdown(int turns) { g_resumeCountdown.store(turns); }
int ResumeCountdown() { return g_resumeCountdown.load(); }
// Returns the count before the decrement: 3 returns 3 and leaves 2, while 0 stays 0.
int CountDownResume() {
    int left = g_resumeCountdown.load();
    while (left > 0 && !g_resumeCountdown.compare_exchange_weak(left, left - 1)) {
    }
    return left;
}
void OnSystemSuspend() {
    // Set before the flag, so whoever sees the suspension finds the countdown ready.
    g_resumeCountdown.store(kResumeTurns);
    g_suspended.store(true);
}
void OnSystemResume() { g_suspended.store(false); }

}  // namespace qln::spanlar::power
