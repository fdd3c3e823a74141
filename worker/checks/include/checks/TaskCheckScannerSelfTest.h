// The scanner self test check: the self-test request, no pending diagnostic
// errors, then the light test's dark and light level of every camera and
// colour; every tested colour's difference is judged against the limit and
// failing cameras are marked in the help mask. Task 30.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckScannerSelfTest = 30;
// "Scanner diagnostic error. See Spanlar for further details."
inline constexpr int kErrorSelfTestDiagnostic = 940;
// "Light test limit exceeded."
inline constexpr int kErrorLightTestLimit = 942;
inline constexpr int kSelfTestMaxCameras = 8;
inline constexpr int32_t kNoCameraMinimum = 1000000000;
inline constexpr int32_t kNoWorstDifference = 2147483647;

class CTaskCheckScannerSelfTest : public CTaskBase {
 public:
  explicit CTaskCheckScannerSelfTest(CScanner* scanner);
  ~CTaskCheckScannerSelfTest() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int ReadSelfTest();
  // Takes the reply apart: 1120 unless it holds 3 + 6 per camera bytes.
  int TakeReply(const uint8_t* reply, int received);
  int Evaluate();

  int32_t m_iLimitLightTest = 0;
  int32_t m_iCameraCount = 0;
  // Filled by ReadSelfTest once the diagnostic errors were looked at.
  bool m_bValuesReset = false;
  std::array<int32_t, 3> m_FirmwareLimits{};
  // [camera][0 dark, 1 light][colour]
  std::vector<std::array<std::array<int32_t, 3>, 2>> m_LightTest;
  std::vector<int32_t> m_CameraMinimum;
  int32_t m_iWorstDifference = kNoWorstDifference;
};

void LaunchCheckScannerSelfTest(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
