// The scanner self test check and its launcher.
#include "checks/TaskCheckScannerSelfTest.h"

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsDeviceTests.h"

namespace qln::worker {
namespace {

constexpr int kSelfTestType = 0x83;
constexpr int kSelfTestQualifier = 0x10;
constexpr int kUnexpectedData = 1120;
constexpr const char* kColour[3] = {"Red", "Green", "Blue"};
constexpr const char* kRow[2] = {"Dark", "Light"};
// Fields 46 to 50 hold the camera minimums of cameras A to E.
constexpr int kFirstCameraField = 46;
constexpr int kCameraFields = 5;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Three firmware limits, then six levels per camera (dark and light, three colours each): five
// cameras give 33 bytes, eight give 51.
int ReplyLength(int cameras) { return 3 + 6 * cameras; }

}  // namespace

CTaskCheckScannerSelfTest::CTaskCheckScannerSelfTest(CScanner* scanner) : CTaskBase(scanner) {
  m_bCheckOriginal = false;
}

CTaskCheckScannerSelfTest::~CTaskCheckScannerSelfTest() = default;

int CTaskCheckScannerSelfTest::PreTask() { return 0; }

int CTaskCheckScannerSelfTest::PostTask() { return 0; }

// Clears the results of an earlier run, settles the camera count, then lets ReadSelfTest start the
// test and fetch the levels and Evaluate judge them. The count is fixed before the read because it
// determines the reply length and the size of both result tables.
int CTaskCheckScannerSelfTest::DoTaskUnsafe() {
  Log("CTaskCheckScannerSelfTest::DoTaskUnsafe");
  m_iWorstDifference = kNoWorstDifference;
  m_bValuesReset = false;
  m_LightTest.clear();
  m_CameraMinimum.clear();
  m_iCameraCount = m_ptrScanner->GetCameraCount();
  if (m_iCameraCount > kSelfTestMaxCameras) {
    // The light test has room for eight cameras; further ones are not judged.
    Log_Msg_Int("CTaskCheckScannerSelfTest: cameras beyond eight are not judged, cameras", m_iCameraCount);
    m_iCameraCount = kSelfTestMaxCameras;
  }
  // A negative count would turn into a huge size in the assign calls of ReadSelfTest.
  m_iCameraCount = std::max(m_iCameraCount, 0);
  if (const int result = ReadSelfTest(); result != 0)
    return result;
  return Evaluate();
}

// Starts the self test with a send that carries no data, asks for diagnostic errors, and only then
// reads the light test under the same type and qualifier. Any diagnostic error ends the check
// before levels are read.
int CTaskCheckScannerSelfTest::ReadSelfTest() {
  CScanner& scanner = *m_ptrScanner;
  int result = ScanFwd_Send(scanner.GetHandle(), nullptr, 0, kSelfTestType, kSelfTestQualifier);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  if (!scanner.Diagnostics().ReceiveDiagnosticErrors().empty())
    return Code(kErrorSelfTestDiagnostic);

  m_FirmwareLimits = {0, 0, 0};
  m_LightTest.assign(static_cast<std::size_t>(m_iCameraCount), {});
  m_CameraMinimum.assign(static_cast<std::size_t>(m_iCameraCount), kNoCameraMinimum);
  // From here on the limits and levels belong to this run, even if the read fails and they stay 0.
  // SaveResultSpecial relies on the flag so that it does not store limits left from an earlier
  // run.
  m_bValuesReset = true;

  std::vector<uint8_t> reply(static_cast<std::size_t>(ReplyLength(m_iCameraCount)), 0);
  int received = 0;
  result = ScanFwd_Read(scanner.GetHandle(), reply.data(), static_cast<int>(reply.size()), kSelfTestType,
                        kSelfTestQualifier, &received);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  return TakeReply(reply.data(), received);
}

// Splits the reply into limits and levels. Both m_LightTest and the length test use
// m_iCameraCount, so the count must not change between ReadSelfTest and this call.
int CTaskCheckScannerSelfTest::TakeReply(const uint8_t* reply, int received) {
  // A reply cut short would let missing levels and limits count as 0.
  if (received < ReplyLength(m_iCameraCount)) {
    Log_Msg_Int("CTaskCheckScannerSelfTest: light test reply too short, bytes", received);
    return Code(kUnexpectedData);
  }
  for (int c = 0; c < 3; ++c)
    m_FirmwareLimits[static_cast<std::size_t>(c)] = reply[c];
  // Camera 1, light row, blue lies at 3 + 6 + 3 + 2 = 14; with five cameras the last byte read is
  // 3 + 24 + 3 + 2 = 32, the end of the 33 bytes.
  for (int k = 0; k < m_iCameraCount; ++k)
    for (int row = 0; row < 2; ++row)
      for (int c = 0; c < 3; ++c)
        m_LightTest[static_cast<std::size_t>(k)][static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] =
            reply[3 + 6 * k + 3 * row + c];
  return 0;
}

// Judges the difference between light and dark for each camera and colour. It goes through all of
// them after a failure, so the help mask names every failing camera and the minimums are complete.
int CTaskCheckScannerSelfTest::Evaluate() {
  m_iWorstDifference = kNoWorstDifference;
  m_HelpMask = 0;
  m_strErrorText.clear();
  int failures = 0;
  for (int c = 0; c < 3; ++c) {
    // The firmware limit serves only as a switch: 0 takes the colour out of the test, any other
    // value leaves the comparison to m_iLimitLightTest. If that is 0 or less nothing is judged,
    // the check passes and the minimums keep their start values.
    if (m_FirmwareLimits[static_cast<std::size_t>(c)] == 0 || m_iLimitLightTest <= 0)
      continue;
    for (int k = 0; k < m_iCameraCount && k < static_cast<int>(m_LightTest.size()); ++k) {
      const auto& levels = m_LightTest[static_cast<std::size_t>(k)];
      // Light 180 and dark 12 give 168. The result can be negative, down to -255, when the dark
      // level is the higher one.
      const int32_t d = levels[1][static_cast<std::size_t>(c)] - levels[0][static_cast<std::size_t>(c)];
      m_iWorstDifference = std::min(m_iWorstDifference, d);
      int32_t& minimum = m_CameraMinimum[static_cast<std::size_t>(k)];
      minimum = std::min(minimum, d);
      // A difference equal to the limit passes, which matches the ">=" shown in the stored result.
      if (d < m_iLimitLightTest) {
        SetHelpMaskCameraFailed(k);
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : Code(kErrorLightTestLimit);
}

void CTaskCheckScannerSelfTest::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  // Written even if the test never delivered levels; it then holds the start value
  // kNoWorstDifference.
  store.WriteInt(m_strSection, "LightTestWorst", m_iWorstDifference);
  if (!m_bValuesReset)
    return;
  for (int c = 0; c < 3; ++c)
    store.WriteInt(m_strSection, std::string("FWLimitLightTest_") + kColour[c],
                   m_FirmwareLimits[static_cast<std::size_t>(c)]);
  for (std::size_t k = 0; k < m_LightTest.size(); ++k) {
    const char letter = static_cast<char>('A' + k);
    for (int row = 0; row < 2; ++row)
      for (int c = 0; c < 3; ++c)
        store.WriteInt(m_strSection, std::string("LightTest_") + letter + "_" + kRow[row] + "_" + kColour[c],
                       m_LightTest[k][static_cast<std::size_t>(row)][static_cast<std::size_t>(c)]);
  }
  for (std::size_t k = 0; k < m_LightTest.size(); ++k) {
    const char letter = static_cast<char>('A' + k);
    for (int c = 0; c < 3; ++c) {
      // Every colour is shown against the limit, also one the firmware does
      // not test.
      const int32_t d = m_LightTest[k][1][static_cast<std::size_t>(c)] - m_LightTest[k][0][static_cast<std::size_t>(c)];
      char key[48];
      char value[64];
      std::snprintf(key, sizeof key, "LightTest_%c_Diff_%s", letter, kColour[c]);
      // The word is worked out here from the limit alone. A colour that Evaluate skipped can
      // therefore read "Failed" although the check has passed.
      std::snprintf(value, sizeof value, "%3d\t(>=%d) %s", d, m_iLimitLightTest,
                    d < m_iLimitLightTest ? "Failed" : "OK");
      store.SetValue(m_strSection, key, value);
    }
  }
}

// Field 44 takes the worst difference, and the camera minimums follow from field 46 on.
void CTaskCheckScannerSelfTest::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  record->SetIntField(44, m_iWorstDifference);
  // Cameras beyond the fifth have no field of their own, but their values still count in field 44.
  // If the run ended before the tables were made the size is 0 and no camera field is set.
  const std::size_t cameras = std::min<std::size_t>(m_CameraMinimum.size(), kCameraFields);
  for (std::size_t k = 0; k < cameras; ++k)
    record->SetIntField(kFirstCameraField + static_cast<int>(k), m_CameraMinimum[k]);
}

void LaunchCheckScannerSelfTest(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckScannerSelfTest>(run, given, kTaskCheckScannerSelfTest);
  if (item == nullptr)
    return;
  CTaskCheckScannerSelfTest task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckScannerSelfTest" : name, -1))
    return;
  // The limit is handed over after PrepareTask and before RunTask; Evaluate and SaveResultSpecial
  // both read it from the task.
  task.m_iLimitLightTest = item->LimitLightTest;
  run.RunTask(task, kTaskCheckScannerSelfTest);
}

}  // namespace qln::worker
