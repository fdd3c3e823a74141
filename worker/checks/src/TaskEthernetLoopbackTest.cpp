// The Ethernet loopback test and its launcher.
#include "checks/TaskEthernetLoopbackTest.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerHost.h"
#include "run/LauncherSettings.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsDeviceTests.h"

namespace qln::worker {
namespace {

constexpr uint16_t kLoopbackCommand = 0x0082;
// Has to equal the array size DecodeLoopbackResult takes by reference; another value would not
// compile.
constexpr int kResultLength = 20;
// The one status that keeps WaitForLoopbackResult polling. Any other ends the wait, and of those
// only kStatusDone can pass.
constexpr int32_t kStatusRunning = 2;
constexpr int32_t kStatusDone = 1;
constexpr uint32_t kPollMs = 1000;

constexpr int kUserCancelled = 120;  // "User cancelled."

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Highest byte first, whatever the byte order of the machine: 1000 is written as 00 00 03 E8.
void PutBE32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

int32_t BE32(const uint8_t* at) {
  // The bytes are widened to unsigned before the shift, so a top byte of 80h or more does not
  // overflow a signed int. The final cast brings the sign back: FF FF FF FF reads as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
                              static_cast<uint32_t>(at[2]) << 8 | at[3]);
}

// Five right-aligned columns of ten characters, the same widths as the number lines in
// WaitForLoopbackResult, so heading and values line up.
std::string Row(const char* a, const char* b, const char* c, const char* d, const char* e) {
  char line[96];
  std::snprintf(line, sizeof line, "%10s%10s%10s%10s%10s", a, b, c, d, e);
  return line;
}

}  // namespace

// Four header bytes, then speed and frame count. The 8 is the length of what follows the header.
// For speed 1000 and 100 frames the list is 00 82 00 08 00 00 03 E8 00 00 00 64.
std::vector<uint8_t> LoopbackParameters(int32_t speed, int32_t frames) {
  std::vector<uint8_t> list(12, 0);
  list[0] = static_cast<uint8_t>(kLoopbackCommand >> 8);
  list[1] = static_cast<uint8_t>(kLoopbackCommand);
  list[3] = 8;
  PutBE32(list.data() + 4, static_cast<uint32_t>(speed));
  PutBE32(list.data() + 8, static_cast<uint32_t>(frames));
  return list;
}

// Reads the four numbers behind the first four bytes. The result field is left as a new
// LoopbackResult has it, and TestSpeeds takes a value other than 0 there as a failed wait.
LoopbackResult DecodeLoopbackResult(const uint8_t (&bytes)[20]) {
  LoopbackResult r;
  r.status = BE32(bytes + 4);
  r.speed = BE32(bytes + 8);
  r.framesSent = BE32(bytes + 12);
  r.framesReceived = BE32(bytes + 16);
  return r;
}

// More frames than asked may be sent, but none may be lost: with 100 asked, 102 sent and 102
// received pass, 102 sent and 101 received fail. The speed must be the one asked for, so an
// exchange at another speed does not count.
bool LoopbackPassed(const LoopbackResult& r, int32_t speed, int32_t frames) {
  return r.status == kStatusDone && r.speed == speed && r.framesSent >= frames &&
         r.framesReceived == r.framesSent;
}

CTaskEthernetLoopbackTest::CTaskEthernetLoopbackTest(CScanner* scanner) : CTaskBase(scanner) {
  // The test needs no sheet.
  m_bCheckOriginal = false;
}

CTaskEthernetLoopbackTest::~CTaskEthernetLoopbackTest() = default;

// True only for runs started as a service program or a section. Without start parameters it is
// false, and the prompts and the closing notice are left out.
bool CTaskEthernetLoopbackTest::ServiceRun() const {
  return m_ptrStartParams != nullptr &&
         (m_ptrStartParams->kind == kStartServiceProgram || m_ptrStartParams->kind == kStartSection);
}

int CTaskEthernetLoopbackTest::PreTask() {
  // The operator can only confirm; the answer does not influence the test.
  if (ServiceRun())
    op::Ask({kLoopbackCaption, kLoopbackInsertText, op::Buttons::Ok, op::Answer::Ok});
  return 0;
}

int CTaskEthernetLoopbackTest::PostTask() {
  if (ServiceRun())
    op::Ask({kLoopbackCaption, kLoopbackRemoveText, op::Buttons::Ok, op::Answer::Ok});
  return 0;
}

// Turns any exception into an ordinary error result after logging it, so that none leaves the task
// from here.
int CTaskEthernetLoopbackTest::DoTaskUnsafe() {
  Log("CTaskEthernetLoopbackTest::DoTaskUnsafe");
  try {
    return TestSpeeds();
  } catch (const std::exception& e) {
    Log_Msg(std::string("CTaskEthernetLoopbackTest: exception: ") + e.what());
  } catch (...) {
    Log_Msg("CTaskEthernetLoopbackTest: exception");
  }
  return Code(kErrorLoopbackFailed);
}

// Runs one exchange per speed: send the parameters, wait for the result, close, judge. The first
// failure ends the test, and the remaining speeds are not tried.
int CTaskEthernetLoopbackTest::TestSpeeds() {
  CScanner& scanner = *m_ptrScanner;
  for (const int32_t speed : m_Speeds) {
    std::vector<uint8_t> list = LoopbackParameters(speed, m_iFrameCount);
    int result = ScanFwd_SendDiagnostic(scanner.GetHandle(), list.data(), static_cast<int>(list.size()));
    scanner.GetRealError(result);
    if (result != 0) {
      Log_Msg_Hex("Error::scanSendDiagnostic", result);
      return result;
    }
    const LoopbackResult r = WaitForLoopbackResult();
    // The exchange is closed whatever the polling gave.
    scanner.Diagnostics().ExitTest();
    if (r.result != 0)
      return r.result;
    const bool passed = LoopbackPassed(r, speed, m_iFrameCount);
    if (m_ptrResultStore != nullptr) {
      char value[64];
      std::snprintf(value, sizeof value, "%d\t(%d) %s", r.framesReceived, r.framesSent, passed ? "OK" : "Failed");
      m_ptrResultStore->SetValue(m_strSection, std::to_string(r.speed) + "Mbit/s_FramesReceived", value);
    }
    if (!passed)
      return Code(kErrorLoopbackFrames);
  }
  return 0;
}

// Polls once a second until the exchange is no longer running. A failed read, the poll limit and a
// cancel come back in the result field; an exchange that ended comes back with its numbers for
// LoopbackPassed to judge.
LoopbackResult CTaskEthernetLoopbackTest::WaitForLoopbackResult() {
  CScanner& scanner = *m_ptrScanner;
  Log_Msg("Ethernet Loopback Result\n" + Row("Count", "Status", "Speed", "Sent", "Received"));
  for (int poll = 1;; ++poll) {
    // Zeroed again for each poll, so nothing from the previous answer can be decoded.
    uint8_t bytes[kResultLength] = {};
    LoopbackResult r;
    r.result = scanner.Diagnostics().ReceiveTestResult(bytes, kResultLength);
    if (r.result != 0) {
      Log_Msg_Hex("Error::scanReceiveDiagnostic", r.result);
      return r;
    }
    r = DecodeLoopbackResult(bytes);
    char line[96];
    std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d", poll, r.status, r.speed, r.framesSent,
                  r.framesReceived);
    Log_Msg(line);
    if (r.status != kStatusRunning)
      return r;
    // An exchange that never ends is given up after its bound; the wait can
    // be cancelled at every poll.
    if (poll >= kLoopbackPollLimit) {
      Log_Msg("CTaskEthernetLoopbackTest: the exchange did not end within 120 polls");
      LoopbackResult stuck;
      stuck.result = Code(kErrorLoopbackFailed);
      return stuck;
    }
    plat::SleepMs(kPollMs);
    // Looked at after the pause, so a cancel during the wait is noticed before the next read.
    // TestSpeeds still closes the exchange afterwards.
    if (CCancel::IsCancelRequested()) {
      CCancel::SetCancelled();
      LoopbackResult cancelled;
      cancelled.result = Code(kUserCancelled);
      return cancelled;
    }
  }
}

void CTaskEthernetLoopbackTest::SaveResultSpecial() {
  char head[48];
  std::snprintf(head, sizeof head, "QlnResult == 0x%X\n", static_cast<unsigned>(m_Result));
  std::string text = head;
  if (m_Result != 0) {
    const auto code = static_cast<uint32_t>(m_Result);
    // The first call, without a buffer, asks for the size. At least one zero byte is kept, so that
    // the text is a valid empty string even when the size comes back as 0.
    std::vector<char> message(static_cast<std::size_t>(std::max(GetErrorMessage(code, nullptr, 0), 1)), '\0');
    GetErrorMessage(code, message.data(), static_cast<int32_t>(message.size()));
    text += std::string(message.data()) + "\n\n";
  }
  else
    text += "Test succeeded.\n\n";
  // The text reaches the operator in service runs only.
  if (ServiceRun())
    plat::Notify(m_Result != 0 ? plat::NotifyKind::Error : plat::NotifyKind::Information, kLoopbackCaption, text);
}

void LaunchEthernetLoopbackTest(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsEthernetLoopbackTest>(run, given, kTaskEthernetLoopbackTest);
  if (item == nullptr)
    return;
  CTaskEthernetLoopbackTest task(&run.m_scanner);
  // An empty name falls back to the task's own section name; a refusal ends the launch before
  // anything runs.
  if (!run.PrepareTask(task, *item, name.empty() ? "EthernetLoopbackTest" : name, -1))
    return;
  run.RunTask(task, kTaskEthernetLoopbackTest);
}

}  // namespace qln::worker
