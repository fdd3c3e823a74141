#include "run/RunMessages.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "Sharedstate/Logger.h"

namespace qln::worker {
namespace {

std::atomic<plat::session::ISessionSignals*> g_messageBus{nullptr};

plat::session::ISessionSignals& MessageBus() {
  plat::session::ISessionSignals* bus = g_messageBus.load();
  return bus != nullptr ? *bus : plat::session::UserSessionSignals();
}

void Broadcast(const char* caller, const char* message) {
  std::string error;
  const auto pid = static_cast<uint32_t>(::getpid());
  if (!MessageBus().Emit(kRunMessagePath, kRunMessageInterface, kRunMessageMember, message, pid, error))
    Log_Msg(std::string(caller) + ": not sent (" + error + ")");
}

// Made when the library loads, before any run; unloading joins the runs first.
plat::power::CSleepInhibitor g_inhibitor(nullptr, "FidelloWorker", "A calibration program is running");

plat::power::CSleepInhibitor& Inhibitor() { return g_inhibitor; }

}  // namespace

void BroadcastRunStart() { Broadcast("BroadcastRunStart", kRunStartMessage); }

void BroadcastRunEnd() { Broadcast("BroadcastRunEnd", kRunEndMessage); }

plat::session::ISessionSignals* SetRunMessageBus(plat::session::ISessionSignals* bus) {
  return g_messageBus.exchange(bus);
}

void KeepSystemAwake() {
  std::string error;
  if (!Inhibitor().Take(error))
    Log_Msg("The system could not be kept awake during the run: " + error);
}

void AllowSystemSleep() { Inhibitor().Release(); }

bool IsSystemKeptAwake() { return Inhibitor().Held(); }

void SetSleepInhibitorBus(plat::power::ISleepInhibitorBus* bus) { Inhibitor().SetBus(bus); }

CRunFrame::CRunFrame(bool broadcast) : m_broadcast(broadcast) {
  if (m_broadcast)
    BroadcastRunStart();
  KeepSystemAwake();
}

CRunFrame::~CRunFrame() {
  if (m_broadcast)
    BroadcastRunEnd();
  AllowSystemSleep();
}

}  // namespace qln::worker
