// The system's power state as the reader thread sees it: the tray window
// (which hears of a suspend from logind's PrepareForSleep signal) sets it.
#pragma once

namespace qln::spanlar::power {

// Reader loop turns after a suspend before the scanners are touched again.
inline constexpr int kResumeTurns = 120;

void SetSystemSuspended(bool suspended);
bool IsSystemSuspended();
void SetResumeCountdown(int turns);
int ResumeCountdown();
// One turn less; the turns that were left before.
int CountDownResume();
// A suspend begins: suspended, and the countdown set to kResumeTurns.
void OnSystemSuspend();
// The system is back: no longer suspended (the countdown runs on).
void OnSystemResume();

}  // namespace qln::spanlar::power
