// What the runner thread tells the rest of the machine about a run: the
// run-start and run-end messages on the user's session bus (for runs driven
// through InitializeSharedResource and RunWorkerAsync: the worker thread of
// Start clears the shared state's broadcast flag), and the sleep inhibitor
// that keeps the system awake while a run lasts.
#pragma once

#include "platform/power.h"
#include "platform/session_bus.h"

namespace qln::worker {

// The fixed texts that name the two messages; receivers listen for them.
inline constexpr const char* kRunStartMessage = "{5C1E7A92-3B4D-4F6E-8A07-D2C9B1F04E63}";
inline constexpr const char* kRunEndMessage = "{9E2B6D14-07A3-4C8F-B5E1-6F3A8C2D7B90}";
// The signal that carries them, with the process id.
inline constexpr const char* kRunMessagePath = "/org/qln/FidelloWorker";
inline constexpr const char* kRunMessageInterface = "org.qln.FidelloWorker";
inline constexpr const char* kRunMessageMember = "RunMessage";

// Each sends its message; without a session bus a log line says so.
void BroadcastRunStart();
void BroadcastRunEnd();
// Another bus for the messages (null: the user's session bus); tests.
plat::session::ISessionSignals* SetRunMessageBus(plat::session::ISessionSignals* bus);

// Keeps the system awake from here on; a refusal is a log line, the run goes on.
void KeepSystemAwake();
// Lets the system sleep again; nothing when it was not kept awake.
void AllowSystemSleep();
bool IsSystemKeptAwake();
// Another login manager for the inhibitor (null: the system bus); tests.
void SetSleepInhibitorBus(plat::power::ISleepInhibitorBus* bus);

// The start and end of a runner thread: the start message (broadcasting) and
// the inhibitor on construction, the end message and the release on
// destruction, whatever way the run ends.
class CRunFrame {
 public:
  explicit CRunFrame(bool broadcast);
  ~CRunFrame();
  CRunFrame(const CRunFrame&) = delete;
  CRunFrame& operator=(const CRunFrame&) = delete;

 private:
  bool m_broadcast;
};

}  // namespace qln::worker
