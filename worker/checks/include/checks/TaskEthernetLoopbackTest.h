// The Ethernet loopback test: with a loopback connector in the scanner's
// Ethernet port the scanner sends frames at 100 and then 1000 Mbit/s and
// counts what comes back (SEND DIAGNOSTIC 0x0082, polled with RECEIVE
// DIAGNOSTIC RESULTS). Service runs (kinds 3 and 4) ask the operator to plug
// the connector in before and out after the test and show the outcome.
// Task 54.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskEthernetLoopbackTest = 54;
// "Ethernet Loopback Test Failed."
inline constexpr int kErrorLoopbackFailed = 1073;
// "Ethernet Loopback Test Failed. Not all frames received. ..."
inline constexpr int kErrorLoopbackFrames = 1074;
inline constexpr char kLoopbackCaption[] = "Ethernet Loopback Test.";
inline constexpr char kLoopbackInsertText[] =
    "Please insert the loop back connector before the test is started.\nThen press 'OK'.";
inline constexpr char kLoopbackRemoveText[] =
    "Please remove the loop back connector before proceeding.\nThen press 'OK'.";
// The polls of one exchange at most (one a second) before it is given up.
inline constexpr int kLoopbackPollLimit = 120;

// The outcome of one exchange.
struct LoopbackResult {
  int32_t result = 0;
  int32_t status = 0;
  int32_t speed = 0;
  int32_t framesSent = 0;
  int32_t framesReceived = 0;
};

// The 12-byte parameter list of an exchange.
std::vector<uint8_t> LoopbackParameters(int32_t speed, int32_t frames);
// The 20 bytes of diagnostic results decoded (result 0).
LoopbackResult DecodeLoopbackResult(const uint8_t (&bytes)[20]);
// Whether an exchange at `speed` of `frames` passed.
bool LoopbackPassed(const LoopbackResult& r, int32_t speed, int32_t frames);

class CTaskEthernetLoopbackTest : public CTaskBase {
 public:
  explicit CTaskEthernetLoopbackTest(CScanner* scanner);
  ~CTaskEthernetLoopbackTest() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;

  int TestSpeeds();
  LoopbackResult WaitForLoopbackResult();

  std::vector<int32_t> m_Speeds{100, 1000};
  int32_t m_iFrameCount = 100000;

 private:
  // Service runs (kinds 3 and 4) talk to the operator.
  bool ServiceRun() const;
};

// The launcher of task 54.
void LaunchEthernetLoopbackTest(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
