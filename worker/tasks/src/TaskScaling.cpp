// The older scaling task and its two launchers.
#include "tasks/TaskScaling.h"

#include <cstdio>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "colourstitchlens/LensCorrection.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

constexpr int kErrorUnknown = 119;
constexpr int kErrorScalingFailed = 957;
constexpr int kTestModeState = 6;
constexpr int kCheckCondition = 2;
constexpr int kMeasurements = 3;
constexpr int kFieldTotalX = 32;
constexpr int kFieldMeanY = 33;
// The degree sign in the result file's code page.
constexpr char kDegree[] = "\xB0";

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The arguments must match the format, as nothing converts them. Text beyond 199 characters is cut
// off.
template <class... Args>
std::string Printf(const char* format, Args... args) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

std::string Double(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// pass is true for the corrected measurement. A missed limit reads "Not OK" before the correction
// and "Failed" after it.
const char* Verdict(bool ok, bool pass) { return ok ? "\tOK" : (pass ? "\tFailed" : "\tNot OK"); }

}  // namespace

CTaskScaling::CTaskScaling(CScanner* scanner)
    : CTaskBase(scanner),
      m_pNormalLimits(std::make_unique<ScalingLimits>(C2010ScalingTest::kNormalLimits)),
      m_pExtendedLimits(std::make_unique<ScalingLimits>(C2010ScalingTest::kExtendedLimits)) {}

CTaskScaling::~CTaskScaling() = default;

// Replaces the default limits from the constructor with copies, so the caller's sets need not live
// on. Call it before the task runs, because DoScaling passes the raw pointers of these copies to
// the measurement.
void CTaskScaling::SetLimits(const ScalingLimits& normal, const ScalingLimits& extended) {
  m_pNormalLimits = std::make_unique<ScalingLimits>(normal);
  m_pExtendedLimits = std::make_unique<ScalingLimits>(extended);
}

// A scanner already in the test mode state is left alone and m_bEnteredTestMode isn't touched, so
// the flag marks a switch requested by this task.
int CTaskScaling::PreTask() {
  if (m_ptrScanner->GetScannerStateByte() == kTestModeState)
    return 0;
  int result = m_ptrScanner->Diagnostics().EnterTestMode();
  if (result == kCheckCondition)
    m_ptrScanner->GetRealError(result);
  m_bEnteredTestMode = true;
  return result;
}

// Without a resolution list the count is 1, not 0, so that the loops over entries still run once
// for the scanner's present resolution.
size_t CTaskScaling::EntryCount() const {
  const size_t n = m_pOptions ? m_pOptions->CheckDPIMode.size() : 0;
  return n == 0 ? 1 : n;
}

int CTaskScaling::EntryResolution(size_t entry) {
  if (!m_pOptions || m_pOptions->CheckDPIMode.empty())
    return m_ptrScanner->GetResolution();
  return m_pOptions->CheckDPIMode[entry];
}

// Maps an entry to its slot in m_Measurements. The run, the report and the database step all use
// it, so they find the same measurement for the same entry. Without a list the slot is 0. On
// failure it returns -1 and sets error; for example, a resolution that the scanner finds at mode
// index 3 is refused, since the slots end at 2.
int CTaskScaling::ModeIndex(size_t entry, int& error) {
  error = 0;
  if (!m_pOptions || m_pOptions->CheckDPIMode.empty())
    return 0;
  const int dpi = m_pOptions->CheckDPIMode[entry];
  int index = -1;
  const int found = m_ptrScanner->FindDpiModeIndex(dpi, &index);
  // Three measurement objects, one per DPI mode index 0 to 2: a resolution
  // without a mode among them cannot be measured.
  if (found != 0 || index < 0 || index >= kMeasurements) {
    Log("CTaskScaling: " + std::to_string(dpi) + " dpi is no DPI mode 0 to 2 of the scanner");
    error = Code(kErrorUnknown);
    return -1;
  }
  return index;
}

// Measures the entries one after another and stops at the first failure, whose code becomes the
// task's result. With a list, the scanner is switched to the entry's mode before measuring;
// without one, slot 0 is used and no mode is selected here.
int CTaskScaling::DoTaskUnsafe() {
  Log("CTaskScaling::DoTaskUnsafe");
  const bool list = m_pOptions && !m_pOptions->CheckDPIMode.empty();
  int result = 0;
  for (size_t i = 0; i < EntryCount(); ++i) {
    if (list) {
      const int dpi = m_pOptions->CheckDPIMode[i];
      int error = 0;
      const int index = ModeIndex(i, error);
      if (index < 0)
        return error;
      result = m_ptrScanner->CIS_SelectModeForDPI(dpi);
      m_ptrScanner->GetRealError(result);
      if (result != 0)
        return result;
      m_iResolution = dpi;
      // DoScaling works on m_pCurrent and dereferences it unchecked, so the slot must be chosen
      // first.
      m_pCurrent = &m_Measurements[static_cast<size_t>(index)];
    } else {
      m_pCurrent = &m_Measurements[0];
    }
    result = DoScaling();
    if (result != 0)
      return result;
  }
  return result;
}

// Runs one measurement on m_pCurrent: passes the task's options to it, sets the calibration values
// to 0 if calibrating, measures, saves pictures if wanted and restores the old values if the
// calibration did not get far enough. Errors from the scaling reads and writes go to GetRealError
// and do not change the returned result.
int CTaskScaling::DoScaling() {
  C2010ScalingTest& m = *m_pCurrent;
  m.m_bMeasureALE = m_bCalibrateX;
  m.m_bYPreCorrection = m_bCalibrateY;
  m.m_bVerifyCorrected = m_bValidate;
  m.m_bVerifyUncorrected = false;
  // The second flag asks for saving on error, and is set only when saving is not already on for
  // every run.
  m.SetSaveOptions(m_bSaveScans, !m_bSaveScans && m_bSaveScansOnError, GetResultFolder().c_str());
  m.SetLimits(m_pNormalLimits.get(), m_pExtendedLimits.get());
  m.m_bStopStartCheck = m_bFailOnStopStart;
  m.m_iSpeedOverride = m_iScanSpeed;
  CScaling& scaling = m_ptrScanner->Scaling();
  const bool calibrate = m_bCalibrateX || m_bCalibrateY;
  // The calibration values are set to 0 while measuring; a calibration that
  // does not complete puts back those the scanner had.
  int previousX = 0, previousY = 0;
  bool haveX = false, haveY = false;
  if (calibrate) {
    // The old values have to be read before the zeros are written below, or there would be nothing
    // to restore. haveX and haveY record which reads succeeded, so that the restore never writes a
    // value that was not read.
    int r = scaling.GetX_ThousandsOfAPercent(previousX, CScaling::Calibration);
    m_ptrScanner->GetRealError(r);
    haveX = r == 0;
    r = scaling.GetY_ThousandsOfAPercent(previousY, CScaling::Calibration);
    m_ptrScanner->GetRealError(r);
    haveY = r == 0;
    r = scaling.SetY_ThousandsOfAPercent(0, CScaling::Calibration);
    m_ptrScanner->GetRealError(r);
    r = scaling.SetX_ThousandsOfAPercent(0, CScaling::Calibration);
    m_ptrScanner->GetRealError(r);
  }
  // Without a list this is the place where the requested resolution gets selected. A resolution of
  // -1 keeps the current mode, and a scanner with a single mode needs no selection.
  if (m_iResolution != -1 && m_ptrScanner->InquiryPages().GetFlag(PageC1, 124, 0, false) &&
      m_ptrScanner->GetDpiModeCount() > 1) {
    int r = m_ptrScanner->CIS_SelectModeForDPI(m_iResolution);
    m_ptrScanner->GetRealError(r);
  }
  int result = 0;
  // An exception from the measurement or from saving the pictures becomes an error code here. It
  // must not leave the method, because the restore below still has to run.
  try {
    m.SetScanner(m_ptrScanner);
    result = m.Run();
    if (m_bSaveScans || (result != 0 && m_bSaveScansOnError)) {
      MakeResultFolder();
      char name[100];
      std::snprintf(name, sizeof name, "ALE_%s.tif", "Uncorrected");
      SavePictureAsTiff(name, m.Lens(false).m_Picture);
      std::snprintf(name, sizeof name, "ALE_%s.tif", "Corrected");
      SavePictureAsTiff(name, m.Lens(true).m_Picture);
      std::snprintf(name, sizeof name, "Y1_%s.tif", "Uncorrected");
      SavePictureAsTiff(name, m.m_PartScan.m_Y1Picture);
      std::snprintf(name, sizeof name, "Y2_%s.tif", "Uncorrected");
      SavePictureAsTiff(name, m.m_PartScan.m_Y2Picture);
    }
  } catch (...) {
    result = Code(kErrorScalingFailed);
  }
  // The measurement starts its corrected pass only after the calibration
  // values were written: a failure before it leaves them unfinished.
  if (calibrate && result != 0 && !m.m_bCorrectedPass) {
    Log("CTaskScaling: the calibration did not complete, the earlier calibration values are written back");
    int r = 0;
    if (haveY) {
      r = scaling.SetY_ThousandsOfAPercent(previousY, CScaling::Calibration);
      m_ptrScanner->GetRealError(r);
    }
    if (haveX) {
      r = scaling.SetX_ThousandsOfAPercent(previousX, CScaling::Calibration);
      m_ptrScanner->GetRealError(r);
    }
  }
  return result;
}

// Only the first character counts: "1" gives true, while "0", an empty text and a missing entry
// give false. The file is loaded on each call, so WritePass asks once before its camera loop.
bool CTaskScaling::UseEHA() const {
  if (m_strProgramFile.empty())
    return false;
  CIni ini;
  ini.Load(m_strProgramFile);
  const std::string text = ini.GetString("CalibrateBasic", "UseEHA", "0");
  return !text.empty() && text[0] != '0';
}

// Writes the deviations of one pass, each as value, limit and verdict. The result store and
// m.Limits() are dereferenced unchecked; SaveResultSpecial and WriteReport test them beforehand.
void CTaskScaling::WritePass(C2010ScalingTest& m, bool pass) {
  CResultBase& store = *m_ptrResultStore;
  const std::string& s = m_strSection;
  const char* name = pass ? "Corrected" : "Uncorrected";
  const bool extended = m_ptrScanner->IsExtendedThicknessMode();
  const ScalingLimits& l = *m.Limits();
  const bool cis = m_ptrScanner->IsType7Or8();
  double dev = 0, len = 0;
  for (int side = 0; side < 2; ++side) {
    const bool ok = m.CheckYScale(pass, side, dev, len);
    // The doubled percent sign becomes a single one in the key, and the trailing blanks are part
    // of the key. A deviation of 0.0512 with a limit of 0.1 gives " 0.0512", a tab, "(<0.10%) ",
    // then the verdict.
    store.SetValue(s, Printf(side == 0 ? "%s_Y1_Axis_Deviation_%%           " : "%s_Y2_Axis_Deviation_%%           ", name),
                   Printf("%7.4f\t(<%.2f%%) %s", dev, l.YAxisLimit_Pct, Verdict(ok, pass)));
  }
  double skew = 0;
  const bool skewOk = m.CheckSkew(pass, skew);
  store.SetValue(s, Printf("%s_Y1_Y2_Deviation_degrees/meter ", name),
                 Printf("%7.4f\t(<%.4f%s) %s", skew, l.Y1Y2_DegreesPerMeter, kDegree, Verdict(skewOk, pass)));
  const bool totalOk = m.CheckTotalX(pass, dev, len);
  std::string total = Printf("%7.4f\t(<%.4f%%) %s", dev, l.XLength_Max_Pct, Verdict(totalOk, pass));
  // On type 7 or 8 a total that misses its limit before correction is still written as "Not OK",
  // with this note added. The corrected pass never gets the note.
  if (!pass && cis && !totalOk)
    total += " (OK for CIS scanner)";
  store.SetValue(s, Printf("%s_X_Total_Axis_Deviation_%%      ", name), total);
  const bool eha = UseEHA();
  const int cameras = m_ptrScanner->GetCameraCount();
  // Bounded twice: by the cameras the scanner has and by those the measurement has room for.
  // Camera 0 is written as A, camera 1 as B.
  for (int c = 0; c < cameras && c < C2010ScalingTest::kCameras; ++c) {
    const bool ok = m.CheckCameraX(pass, c, dev, len);
    std::string text = Printf("%7.4f\t(<%.4f%%) %s", dev, l.SingleCameraLimit_Max_Pct, Verdict(ok, pass));
    // Unlike the total above, a camera gets the note only while UseEHA is off.
    if (!pass && cis && !eha && !ok)
      text += " (OK for CIS scanner)";
    store.SetValue(s, Printf("%s_X_Camera_%c_Deviation_%%        ", name, 'A' + c), text);
  }
  // Informative values, left out in extended thickness mode. The check is called for dev alone,
  // and the verdict is the fixed text "Not evaluated".
  if (!extended)
    for (int c = 0; c < cameras && c < C2010ScalingTest::kCameras; ++c) {
      m.CheckCameraWorst(pass, c, dev);
      store.SetValue(s, Printf("%s_X_Camera_%c_Worst_Deviation_%%  ", name, 'A' + c),
                     Printf("%7.4f\t(<%.4f%%) %s", dev, l.SingleCameraWorstDiff_Pct, "\tNot evaluated"));
    }
}

// Writes one measurement: first the scanner's calibration factors and the ruler positions, then
// the detailed passes, then the summary lines. SaveResultSpecial sets the key prefix beforehand,
// so the keys here carry no resolution.
void CTaskScaling::WriteReport(C2010ScalingTest& m) {
  CResultBase& store = *m_ptrResultStore;
  const std::string& s = m_strSection;
  CScaling& scaling = m_ptrScanner->Scaling();
  double x = 0, y = 0;
  scaling.GetX_Percent(x, CScaling::Calibration);
  scaling.GetY_Percent(y, CScaling::Calibration);
  store.SetValue(s, "Hor._Adjst._Fact.", Double(x));
  store.SetValue(s, "Vert._Adjst._Fact.", Double(y));
  store.SetValue(s, "First_Measure_Point", Double(m.GetLeftRulerPosition()));
  store.SetValue(s, "Second_Measure_Point", Double(m.GetRightRulerPosition()));
  C2010ScalingTestResult& uncorrected = *m.GetResult(false);
  C2010ScalingTestResult& corrected = *m.GetResult(true);
  const bool calibrate = m_bCalibrateX || m_bCalibrateY;
  if (m.Limits() != nullptr) {
    // The uncorrected block belongs to a calibration, the corrected one to a validation. A run
    // that only validates therefore writes just the corrected block, though it also needs the
    // uncorrected result to be done.
    if (calibrate && uncorrected.m_bDone)
      WritePass(m, false);
    if (uncorrected.m_bDone && m_bValidate && corrected.m_bDone)
      WritePass(m, true);
  }
  if (uncorrected.m_bFlag0 || corrected.m_bFlag0)
    store.SetValue(s, "Scanning", "\tFailed");
  const int cameras = m_ptrScanner->GetCameraCount();
  for (int pass = 0; pass < 2; ++pass) {
    if ((pass == 0 && !calibrate) || (pass == 1 && !m_bValidate))
      continue;
    const CLensCorrection& lens = m.Lens(pass == 1);
    for (int c = 0; c < cameras && c < C2010ScalingTest::kCameras; ++c) {
      // The number of lines found goes into the key, as the value says only "Failed". If 3 lines
      // are too few, camera B gives "Corrected_X_Ruler_Scanning_Camera_B_3_Lines".
      const int lines = lens.m_Camera[c].m_iCountCenter;
      if (lines < C2010ScalingTest::kMarksPerCamera)
        store.SetValue(s, Printf("%s_X_Ruler_Scanning_Camera_%c_%d_Lines", pass ? "Corrected" : "Uncorrected", 'A' + c, lines),
                       "\tFailed");
    }
  }
  if (corrected.m_bYFailed)
    store.SetValue(s, "Y_Roller_Length", "\tFailed");
  if (uncorrected.m_bSkewFailed || corrected.m_bSkewFailed)
    store.SetValue(s, "Y_Skew", "\tFailed");
  const bool cis = m_ptrScanner->IsType7Or8();
  // On type 7 or 8 only the corrected pass decides, in keeping with the "OK for CIS scanner"
  // notes. On other types a miss in either pass counts as failed.
  const bool totalFailed = cis ? corrected.m_bTotalXFailed : (uncorrected.m_bTotalXFailed || corrected.m_bTotalXFailed);
  store.SetValue(s, cis ? "X_Total_Axis_Deviation_EHA   " : "X_Total_Axis_Deviation_ALE   ", totalFailed ? "\tFailed" : "\tOK");
  const bool cameraFailed =
      cis ? corrected.m_bCameraXFailed : (uncorrected.m_bCameraXFailed || corrected.m_bCameraXFailed);
  store.SetValue(s, "X_Camera_Deviation           ", cameraFailed ? "\tFailed" : "\tOK");
  if (!cis)
    store.SetValue(s, "X_Camera_WorstDeviation      ",
                   uncorrected.m_bCameraWorstFailed || corrected.m_bCameraWorstFailed ? "\tNot OK" : "\tOK");
}

void CTaskScaling::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  auto* ini = dynamic_cast<CIni*>(m_ptrResultStore);
  // The prefix is kept so that it can be put back after the loop; otherwise later keys in the same
  // store would carry the last resolution. With 300 dpi each key starts with "300DPI_".
  const std::string previous = ini != nullptr ? ini->KeyPrefix() : std::string();
  for (size_t i = 0; i < EntryCount(); ++i) {
    int error = 0;
    const int index = ModeIndex(i, error);
    if (index < 0)
      continue;
    C2010ScalingTest& m = m_Measurements[static_cast<size_t>(index)];
    m_pCurrent = &m;
    // A slot without a scanner was not measured, for instance because an earlier entry failed and
    // ended the run, so it gets no report.
    if (m.m_pScanner == nullptr)
      continue;
    if (ini != nullptr)
      ini->SetKeyPrefix(Printf("%dDPI_", EntryResolution(i)));
    WriteReport(m);
  }
  if (ini != nullptr)
    ini->SetKeyPrefix(previous);
}

// Stores the corrected deviations in the result database. This needs a validation, because all
// three checks ask for the corrected pass, and it does nothing if the database object is of
// another type.
void CTaskScaling::OnTaskEnd() {
  auto* db = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (db == nullptr || !m_bValidate)
    return;
  for (size_t i = 0; i < EntryCount(); ++i) {
    int error = 0;
    const int index = ModeIndex(i, error);
    if (index < 0)
      continue;
    C2010ScalingTest& m = m_Measurements[static_cast<size_t>(index)];
    if (m.m_pScanner == nullptr || m.Limits() == nullptr)
      continue;
    double y1 = 0, y2 = 0, total = 0, len = 0;
    m.CheckYScale(true, 0, y1, len);
    m.CheckYScale(true, 1, y2, len);
    m.CheckTotalX(true, total, len);
    // The fields are indexed by DPI mode, not by position in the list, so a resolution keeps its
    // index whatever the list order.
    db->SetDoubleField(kFieldTotalX, total, index);
    // One value stands for both sides: 0.04 and 0.02 are stored as 0.03.
    db->SetDoubleField(kFieldMeanY, (y1 + y2) * 0.5, index);
  }
}

namespace {

// Shared by both launchers. number selects the settings to look for, and validateOnly overrides
// the three switches in them: both calibrations off, validation on.
void Launch(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given, int32_t number, bool validateOnly) {
  auto* item = LauncherSettings<CTaskSettingsCalibrateScaling>(run, given, number);
  if (item == nullptr)
    return;
  CTaskScaling task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "Scaling" : name, -1))
    return;
  task.m_bCalibrateX = validateOnly ? false : item->CalibrateX;
  task.m_bCalibrateY = validateOnly ? false : item->CalibrateY;
  task.m_bValidate = validateOnly ? true : item->Validate;
  task.m_iResolution = item->Resolution;
  task.m_bFailOnStopStart = item->FailOnStopStart;
  task.m_iScanSpeed = item->ScanSpeed;
  // The limits are taken as a pair. If either set is missing, both defaults from the constructor
  // stay in force.
  if (item->NormalLimits && item->ExtendedLimits)
    task.SetLimits(*item->NormalLimits, *item->ExtendedLimits);
  task.m_pOptions = item->CopyScalingParameters();
  if (!validateOnly)
    task.m_strProgramFile = run.m_pShared->m_setup.ProgramFile;
  // Both launchers run the task under kTaskScaling, also when the settings were looked up under
  // kTaskValidateScaling.
  run.RunTask(task, kTaskScaling);
}

}  // namespace

void LaunchScaling(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  Launch(run, name, given, kTaskScaling, false);
}

void LaunchValidateScaling(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  Launch(run, name, given, kTaskValidateScaling, true);
}

}  // namespace qln::worker
