// The dimensional accuracy check and its launcher.
#include "checks/TaskCheckDimensionalAccuracy.h"

#include <cmath>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsImageChecks.h"

namespace qln::worker {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The scanner offers a choice of correction tables (inquiry page 193 byte 86).
bool HasCorrectionTables(CScanner& scanner) { return scanner.InquiryPages().GetUInt8(PageC1, 86, 0) != 0; }

}  // namespace

CTaskCheckDimensionalAccuracy::CTaskCheckDimensionalAccuracy(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckDimensionalAccuracy::~CTaskCheckDimensionalAccuracy() = default;

int CTaskCheckDimensionalAccuracy::PreTask() {
  Log("CTaskCheckDimensionalAccuracy::PreTask");
  return 0;
}

// The ruler picture comes first, and only if it has a buffer and a positive height. If it is
// missing or its copy fails, the test's scan picture is asked for instead. False means there is
// nothing to save, which includes the case where no test object was ever created.
bool CTaskCheckDimensionalAccuracy::ScalingPicture(CPicture& picture) {
  if (m_pScalingTest == nullptr)
    return false;
  const CPicture& ruler = m_pScalingTest->m_RulerPicture;
  if (ruler.m_Buffer != nullptr && ruler.m_iHeight > 0 && picture.Copy(ruler))
    return true;
  return m_pScalingTest->GetScanPicture(picture);
}

// Sets up the scaling test, picks the correction table, runs the test and hands over to Evaluate.
// A nonzero result from any checked step ends the run at once, so Evaluate sees only a test whose
// Run returned 0.
int CTaskCheckDimensionalAccuracy::DoTaskUnsafe() {
  Log("CTaskCheckDimensionalAccuracy::DoTaskUnsafe");
  // The object is created once and kept in the member, because Evaluate, ScalingPicture and
  // PostTask still need its data and scanner after this step.
  if (m_pScalingTest == nullptr)
    m_pScalingTest = std::make_unique<CScalingTest>(m_ptrScanner->GetHandle());
  CScalingTest& test = *m_pScalingTest;
  test.m_bStop = false;
  test.m_pCurrentSide = &test.m_Sides[0];
  // The same flag selects the correction table below, so the test's X scaling and the table are
  // always set from one value.
  test.m_bXScaling = m_bUseRevuFactor;
  (void)test.m_Scanner.RefeedPaper(true);
  test.m_bReloadAfterScan = false;
  test.m_bModeFlag = true;

  CScanner& scanner = test.m_Scanner;
  int result = scanner.WriteDpiMode(scanner.GetDpiOfMode(0));
  if (result != 0)
    return result;
  // Scanners without a choice of tables skip the selection. Where there is one, table 1 goes with
  // the factor and table 0 without it, and the outcome has to be fetched through GetRealError.
  if (HasCorrectionTables(scanner)) {
    scanner.SelectCorrectionTable(m_bUseRevuFactor ? 1 : 0);
    if ((result = scanner.GetRealError()) != 0)
      return result;
  }
  const std::string folder = m_strScanFolder.empty() ? environment::GetSuiteTempFolder() : m_strScanFolder;
  result = test.Run(folder.c_str());
  // Saving comes before the result is looked at, so a failed test run can still leave its picture
  // behind.
  if (m_bSaveScans) {
    CPicture picture;
    if (ScalingPicture(picture))
      SavePictureAsTiff("DimensionalAccuracy.tif", picture);
  }
  if (result != 0)
    return result;
  return Evaluate();
}

// Turns the finished test into deviations and compares them with the limits. The members are
// filled and logged before the first comparison, so the stored results also hold the values of a
// check that fails. The first limit exceeded decides the code, in the order Y, Y1Y2, X.
int CTaskCheckDimensionalAccuracy::Evaluate() {
  CScalingTest& test = *m_pScalingTest;
  if (test.m_iStatus != 0) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: the scaling test ended with status %d", test.m_iStatus);
    return Code(kErrorAccuracyDetection);
  }
  double distanceA = 0.0;
  double distanceB = 0.0;
  test.GetLengthDeviations(m_dDeviationPercentY1, distanceA, m_dDeviationPercentY2, distanceB, m_dDeviationY1Y2,
                           true);
  const CScalingSide& side = test.Side(true);
  m_dDeviationPercentX = 0.0;
  // The zero test protects the division. With m_dRulerLength1 at 99.5 and m_dRulerLength2 at 100
  // the result is (100 - 99.5) / 100 * 100 = 0.5 percent; a longer first length gives a negative
  // value.
  if (side.m_bRulerAnalysed && side.m_bRulerSuccess && side.m_dRulerLength2 != 0.0)
    m_dDeviationPercentX = (side.m_dRulerLength2 - side.m_dRulerLength1) / side.m_dRulerLength2 * 100.0;
  test.GetLineDistancesInMeters(m_dHeightLeftInMeters, m_dHeightRightInMeters, true);
  m_ptrLogger->WriteLineFormat(1, "DeviationPercentY1=%f DeviationPercentY2=%f DeviationY1Y2=%f DeviationPercentX=%f",
                               m_dDeviationPercentY1, m_dDeviationPercentY2, m_dDeviationY1Y2, m_dDeviationPercentX);
  // The sign does not matter and a value equal to its limit passes: with a limit of 0.3, a
  // deviation of -0.4 fails and 0.2 does not.
  if (m_dLimitDeviationPercentY < std::fabs(m_dDeviationPercentY1) ||
      m_dLimitDeviationPercentY < std::fabs(m_dDeviationPercentY2))
    return Code(kErrorDeviationY);
  if (m_dLimitDeviationY1Y2 < std::fabs(m_dDeviationY1Y2))
    return Code(kErrorDeviationY1Y2);
  if (m_dLimitDeviationPercentX < std::fabs(m_dDeviationPercentX))
    return Code(kErrorDeviationX);
  return 0;
}

int CTaskCheckDimensionalAccuracy::PostTask() {
  Log("CTaskCheckDimensionalAccuracy::PostTask");
  // With m_bSaveScans set, DoTaskUnsafe has already dealt with this file, so only the
  // save-on-error case is left.
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans) {
    CPicture picture;
    if (ScalingPicture(picture))
      SavePictureAsTiff("DimensionalAccuracy.tif", picture);
  }
  // The test may not exist if the task ended before DoTaskUnsafe created it; the task's own
  // scanner is used then.
  CScanner& scanner = m_pScalingTest != nullptr ? m_pScalingTest->m_Scanner : *m_ptrScanner;
  if (!HasCorrectionTables(scanner))
    return 0;
  // Table 1 is selected whatever m_bUseRevuFactor says, so a run made with table 0 does not leave
  // that one selected. An error here becomes the result of PostTask.
  scanner.SelectCorrectionTable(1);
  return scanner.GetRealError();
}

void CTaskCheckDimensionalAccuracy::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  const std::string& s = m_strSection;
  store.WriteDouble(s, "DeviationPercentY1", m_dDeviationPercentY1);
  store.WriteDouble(s, "DeviationPercentY2", m_dDeviationPercentY2);
  store.WriteDouble(s, "DeviationY1Y2", m_dDeviationY1Y2);
  store.WriteDouble(s, "DeviationPercentX", m_dDeviationPercentX);
  store.WriteDouble(s, "HeightLeftInMeters", m_dHeightLeftInMeters);
  store.WriteDouble(s, "HeightRightInMeters", m_dHeightRightInMeters);
  store.WriteDouble(s, "LimitDeviationPercentX", m_dLimitDeviationPercentX);
  store.WriteDouble(s, "LimitDeviationPercentY", m_dLimitDeviationPercentY);
  store.WriteDouble(s, "LimitDeviationY1Y2", m_dLimitDeviationY1Y2);
}

void CTaskCheckDimensionalAccuracy::OnTaskEnd() {
  // The cast yields null both for a missing record and for one of another type, and nothing is
  // written in either case.
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  record->SetDoubleField(32, m_dDeviationPercentX, -1);
  // Both Y deviations share one field as their signed mean: 0.2 and 0.4 are stored as 0.3.
  record->SetDoubleField(33, (m_dDeviationPercentY1 + m_dDeviationPercentY2) * 0.5, -1);
  record->SetDoubleField(34, m_dDeviationY1Y2, -1);
}

void LaunchCheckDimensionalAccuracy(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckDimensionalAccuracy>(run, given, kTaskCheckDimensionalAccuracy);
  if (item == nullptr)
    return;
  CTaskCheckDimensionalAccuracy task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckDimensionalAccuracy" : name, -1))
    return;
  // The flag and limits must be in the task before RunTask, since DoTaskUnsafe and Evaluate read
  // them from its members.
  task.m_bUseRevuFactor = item->UseRevuFactor;
  task.m_dLimitDeviationPercentY = item->LimitDeviationPercentY;
  task.m_dLimitDeviationY1Y2 = item->LimitDeviationY1Y2;
  task.m_dLimitDeviationPercentX = item->LimitDeviationPercentX;
  run.RunTask(task, kTaskCheckDimensionalAccuracy);
}

}  // namespace qln::worker
