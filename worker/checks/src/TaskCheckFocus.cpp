// The focus check task and its launcher.
#include "checks/TaskCheckFocus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "checks/CheckResolutions.h"
#include "dialogs/DrawTaskBase.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

constexpr int kPaperReadySeconds = 90;
// Length of every scanned strip; Scan places half of it on each side of the requested centre.
constexpr double kStripLength = 0.5;
constexpr const char* kBlackFile = "FocusBlackRef.tif";
constexpr const char* kWhiteFile = "FocusWhiteRef.tif";
constexpr const char* kFocusFile = "Focus.tif";
// Colour names of the result keys, padded to five characters.
constexpr const char* kPadded[3] = {"Red  ", "Green", "Blue "};
constexpr const char* kPlain[3] = {"Red", "Green", "Blue"};

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Camera 0 is A, camera 2 is C. A stitch area is named by its two neighbours, so area 0 is AB.
char Letter(size_t camera) { return static_cast<char>('A' + camera); }

// Text beyond 159 characters is cut off, so long values such as the focus curves are put together
// from many short calls. Arguments go through a C format, so strings must be passed as char
// pointers.
template <class... Args>
std::string Printf(const char* format, Args... args) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Gives List() something lasting to refer to when there are no settings; a temporary would be gone
// by the time the caller reads it.
const std::vector<int32_t> kNoList;

}  // namespace

CTaskCheckFocus::CTaskCheckFocus(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckFocus::~CTaskCheckFocus() = default;

const std::vector<int32_t>& CTaskCheckFocus::List() const {
  return m_pSettings != nullptr ? m_pSettings->CheckDPIMode : kNoList;
}

// The value is read as signed 32 bits, so it is negative exactly when its highest bit is set. Scan
// and the strip loading both branch on this.
bool CTaskCheckFocus::PageC6Byte84Negative() { return m_ptrScanner->InquiryPages().GetInt32(PageC6, 84, 0) < 0; }

// Adds the wait for the paper to the scanner's own load call. Scan calls the scanner's version
// directly and so does without this wait.
void CTaskCheckFocus::LoadPaperAndWait() {
  m_ptrScanner->LoadPaperAndWait();
  m_ptrScanner->Q8_PaperReady(kPaperReadySeconds, false);
}

int CTaskCheckFocus::PreTask() {
  Log("CTaskCheckFocus::PreTask");
  return 0;
}

// Rebuilds the pairs of resolution and analysis object that DoTaskUnsafe worked through, for the
// two methods that store results. An empty list gives one pass with mode 0 and the first object.
// The selection's return value is not looked at, so callers must test the analysis pointer for
// null.
std::vector<CTaskCheckFocus::Pass> CTaskCheckFocus::Passes() {
  std::vector<Pass> passes;
  const std::vector<int32_t>& list = List();
  if (list.empty()) {
    passes.push_back({m_ptrScanner->GetResolution(), 0, &m_CheckFocus[0]});
    return passes;
  }
  for (const int32_t dpi : list) {
    Pass pass{dpi, -1, nullptr};
    qln::checks::SelectResolutionRecord(*m_ptrScanner, dpi, m_CheckFocus, pass.modeIndex, pass.analysis);
    passes.push_back(pass);
  }
  return passes;
}

// Makes sure the scanner offers 600 dpi, checks the whole list, then measures one resolution after
// the other. The first failure ends the loop, so resolutions later in the list are not measured.
int CTaskCheckFocus::DoTaskUnsafe() {
  Log("CTaskCheckFocus::DoTaskUnsafe");
  CScanner& scanner = *m_ptrScanner;
  scanner.ForgetSelectedResolution();
  int resolution = scanner.GetResolution();
  int selection = 0;
  // A scanner with a single mode keeps the resolution read above, and selection stays 0. With
  // several modes the nearest one may still be, say, 300 dpi; the test for exactly 600 then
  // refuses it even though the selection itself succeeded.
  if (scanner.GetDpiModeCount() > 1)
    selection = scanner.CIS_SelectNearestModeForDPI(600, &resolution);
  if (selection != 0 || resolution != 600) {
    Log_Msg_Error("CTaskCheckFocus CIS_SelectModeClosestToDPI", selection);
    return Code(kErrorFocusNot600Dpi);
  }
  scanner.WriteDpiMode(600);

  const std::vector<int32_t>& list = List();
  // Every listed resolution must have its analysis object before anything
  // is scanned.
  if (const int refused = qln::checks::CheckResolutionList(scanner, list); refused != 0)
    return refused;
  // Without a list, the 600 dpi mode written above stays in force and the first analysis object is
  // used.
  if (list.empty()) {
    m_pCurrent = &m_CheckFocus[0];
    return DoTaskUnsafe_Org(600);
  }
  for (const int32_t dpi : list) {
    scanner.WriteDpiMode(dpi);
    int index = -1;
    CCheckFocus* analysis = nullptr;
    if (const int refused = qln::checks::SelectResolutionRecord(scanner, dpi, m_CheckFocus, index, analysis);
        refused != 0)
      return refused;
    // Must be set before DoTaskUnsafe_Org, which works through this pointer. It also remains on
    // the last resolution tried, which is where PostTask and the launcher look for pictures and
    // curves.
    m_pCurrent = analysis;
    if (const int result = DoTaskUnsafe_Org(dpi); result != 0)
      return result;
  }
  return 0;
}

// Measures one resolution with the object in m_pCurrent: copies the limits and options, gets the
// pictures from files or from the scanner, sets the reference levels, extracts the data and
// translates the failure flags into a help mask and one result code.
int CTaskCheckFocus::DoTaskUnsafe_Org(int resolution) {
  Log("CTaskCheckFocus::DoTaskUnsafe_Org");
  CCheckFocus& focus = *m_pCurrent;
  // The analysis objects belong to the task and know nothing of its settings, so everything they
  // need is copied again for each pass before Setup runs.
  focus.m_ptrScanner = m_ptrScanner;
  focus.m_SheetInfo = m_SheetInfo;
  focus.m_iDetailLevel = m_ptrLogger->GetLogLevel();
  focus.m_dLimitCamera = m_dLimitCamera;
  focus.m_dLimitStitchArea = m_dLimitStitchArea;
  focus.m_dLimitMtf = m_dLimitMtf;
  focus.m_bOnlyGreen = m_bOnlyUseGreen;
  focus.m_bNoMotorMovement = m_bNoMotorMovement;
  focus.ResetFailCounts();

  Log("CTaskCheckFocus::Setup");
  if (const int result = focus.Setup(); result != 0)
    return result;

  // With a load folder set, the pictures are read from files and no strip is scanned. The file
  // names are those used for saving, so pictures saved by one run can serve as input to another.
  if (!GetLoadScansFolder().empty()) {
    if (m_bScanBlackAndWhiteReference) {
      if (const int result = LoadPictureFromTiff(kBlackFile, focus.m_pictureBlack); result != 0)
        return result;
      if (const int result = LoadPictureFromTiff(kWhiteFile, focus.m_pictureWhite); result != 0)
        return result;
    }
    if (const int result = LoadPictureFromTiff(kFocusFile, focus.m_pictureFocus); result != 0)
      return result;
  } else {
    // Scans one strip and saves it on request. If the inquiry value is negative, paper is loaded
    // before every strip, not just before the first.
    auto scan = [&](const CSheetArea& area, CPicture& picture, const char* file) {
      if (PageC6Byte84Negative())
        LoadPaperAndWait();
      // The strip is centred on the patch: a top of 2.0 and a height of 1.0 give a centre of 2.5.
      const int result = Scan(resolution, area.m_dTop + area.m_dHeight / 2.0, picture);
      if (result == 0 && m_bSaveScans)
        SavePictureAsTiff(file, picture);
      return result;
    };
    if (m_bScanBlackAndWhiteReference) {
      if (const int result = scan(m_SheetInfo.BlackPatch, focus.m_pictureBlack, kBlackFile); result != 0)
        return result;
      if (const int result = scan(m_SheetInfo.WhitePatch, focus.m_pictureWhite, kWhiteFile); result != 0)
        return result;
    }
    if (const int result = scan(m_SheetInfo.Focus, focus.m_pictureFocus, kFocusFile); result != 0)
      return result;
    // Reached only when all the requested strips were scanned; a failed one returns earlier.
    LoadPaperAndWait();
  }

  // The levels have to be measured before ExtractData, which works on the same analysis object.
  if (m_bScanBlackAndWhiteReference)
    if (const int result = focus.MeasureReferenceLevels(); result != 0)
      return result;

  // Cleared on every pass, so the mask describes the last resolution measured. As a failure ends
  // the list, the marks of a failing pass are not wiped by a later one.
  m_HelpMask = 0;
  m_strErrorText.clear();
  // The result is held back until the flags have been read. An exceeded limit takes precedence
  // over it, and it is returned only when all three counts are zero.
  const int extracted = focus.ExtractData();
  const int cameras = std::min(m_ptrScanner->GetCameraCount(), CCheckFocus::kMaxCameras);
  for (int i = 0; i < cameras; ++i) {
    if (focus.m_bCameraFailed[i])
      SetHelpMaskCameraFailed(i);
    if (focus.m_bStitchAreaFailed[i])
      SetHelpMaskStitchAreaFailed(i);
    // An MTF failure marks the camera just as a focus failure does; only the result code tells the
    // two apart.
    if (focus.m_bMtfFailed[i])
      SetHelpMaskCameraFailed(i);
  }
  // Only one code can be returned, so camera focus comes before stitch area and stitch area before
  // MTF, even if several limits failed.
  if (focus.m_iCameraFailCount > 0)
    return Code(kErrorFocusCameraLimit);
  if (focus.m_iStitchAreaFailCount > 0)
    return Code(kErrorFocusStitchAreaLimit);
  if (focus.m_iMtfFailCount > 0)
    return Code(kErrorFocusMtfLimit);
  return extracted;
}

// Scans a strip across the full scanner width around the given centre, straight into the caller's
// picture.
int CTaskCheckFocus::Scan(int resolution, double centre, CPicture& picture) {
  Log("CTaskCheckFocus::Scan");
  CScanner& scanner = *m_ptrScanner;
  CScan scan;
  scan.m_ptrScanner = &scanner;
  scan.m_ptrPic = &picture;
  // The selection's own result does not count: a mode that cannot be used
  // fails the scan.
  int chosen = 0;
  scanner.CIS_SelectNearestModeForDPI(resolution, &chosen);
  chosen = std::max(chosen, 0);
  int speed = 0;
  // The speed stays 0 for a normal scan. Without motor movement it is 255, or 254 with paper
  // handling switched off if the inquiry value is negative.
  if (m_bNoMotorMovement) {
    speed = 255;
    if (PageC6Byte84Negative()) {
      speed = 254;
      scanner.m_bPaperHandlingOff = true;
    }
  }
  // The start is the centre less half the strip: a centre of 2.5 gives a strip from 2.25 to 2.75.
  const int result = scan.Scan(0.0, centre - kStripLength / 2.0, scanner.GetScannerWidthInches(), kStripLength, chosen,
                               3, false, 255, 0, speed, 0, 1.0, 0, 0, -1);
  // This depends on success and the inquiry value, not on m_bNoMotorMovement, so a scan with motor
  // movement also ends with a paper load here.
  if (result == 0 && PageC6Byte84Negative()) {
    scanner.m_bPaperHandlingOff = false;
    scanner.LoadPaperAndWait();
  }
  return result;
}

int CTaskCheckFocus::PostTask() {
  Log("CTaskCheckFocus::PostTask");
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans) {
    // The list stops at the first failure, so a failing measurement leaves m_pCurrent on the
    // resolution whose pictures are wanted.
    CCheckFocus& focus = *m_pCurrent;
    // Only the pictures the run took: a failure before a scan leaves none.
    auto save = [&](const char* file, const CPicture& picture) {
      if (picture.m_Buffer != nullptr)
        SavePictureAsTiff(file, picture);
    };
    if (m_bScanBlackAndWhiteReference) {
      save(kBlackFile, focus.m_pictureBlack);
      save(kWhiteFile, focus.m_pictureWhite);
    }
    save(kFocusFile, focus.m_pictureFocus);
  }
  return 0;
}

void CTaskCheckFocus::SaveResultSpecial() {
  auto* ini = dynamic_cast<CIni*>(m_ptrResultStore);
  for (const Pass& pass : Passes()) {
    // A listed resolution without a mode was refused before any pass; a
    // pass that never ran has no tables: its keys would show values that
    // were never measured as measured.
    if (pass.analysis == nullptr || !pass.analysis->HasResultTables())
      continue;
    // Only an ini store takes a prefix. For 300 dpi it is "300DPI_", which keeps the equal key
    // names of several resolutions apart.
    if (ini != nullptr)
      ini->SetKeyPrefix(Printf("%dDPI_", pass.resolution));
    WriteResolutionResults(*pass.analysis);
  }
}

void CTaskCheckFocus::WriteResolutionResults(CCheckFocus& focus) {
  CResultBase& store = *m_ptrResultStore;
  const std::string& section = m_strSection;
  // A limit of 1e-6 or less counts as not set, and its failure count is then left out of the
  // results.
  if (m_dLimitCamera > 1e-6)
    store.WriteInt(section, "CameraFailCount", focus.m_iCameraFailCount);
  if (m_dLimitStitchArea > 1e-6) {
    store.WriteInt(section, "StitchAreaFailCount", focus.m_iStitchAreaFailCount);
    if (focus.m_iStitchAreaFailCount > 0)
      store.WriteString(section, "Legal CIS Order", focus.m_bBestOk ? focus.m_strBestOrder : "None found");
  }
  if (m_dLimitMtf > 1e-6)
    store.WriteInt(section, "MtfFailCount", focus.m_iMtfFailCount);
  store.WriteInt(section, "CameraCount", focus.CameraCount());
  // The word starts the reference keys, as in "Scanned_black_reference_Green", and tells whether
  // the levels were measured from strips or taken from the bar code.
  const char* source = m_bScanBlackAndWhiteReference ? "Scanned" : "Barcode";
  for (int j = 0; j < 3; ++j)
    store.WriteString(section, Printf("%s_black_reference_%s", source, kPadded[j]),
                      Printf("%.4f", focus.m_BlackLevel[j]));
  for (int j = 0; j < 3; ++j)
    store.WriteString(section, Printf("%s_white_reference_%s", source, kPadded[j]),
                      Printf("%.4f", focus.m_WhiteLevel[j]));

  // Formats one mean with its verdict. A mean of 0.62 against a limit of 0.5 gives "0.6200", a
  // tab, "(>0.50) OK"; a mean equal to the limit reads "Failed". A colour that does not count
  // shows its value with "Not Used" and no limit.
  auto judged = [&](double mean, double limit, bool mtf, int colour) {
    std::ostringstream text;
    if (focus.IsColorUsed(colour))
      text << Printf(mtf ? "%.4f\t(>%.3f) %s" : "%.4f\t(>%.2f) %s", mean, limit, mean > limit ? "OK" : "Failed");
    else
      text << Printf(mtf ? "%.4f\t\t %s" : "%.4f\t\t%s", mean, "Not Used");
    return text.str();
  };
  // The minima again, over every colour, also those that do not count.
  focus.m_dMinCameraFocus = 1.0;
  focus.m_dMinStitchAreaFocus = 1.0;
  focus.m_dMinMtf = 1.0;
  for (size_t i = 0; i < focus.m_CameraFocus.size(); ++i)
    for (int j = 0; j < 3; ++j) {
      const double m = MeanOfValues(focus.m_CameraFocus[i][static_cast<size_t>(j)]);
      // The minimum starts at 1.0, so means above that never show in it. OnTaskEnd stores these
      // same members, so once this method has run the record gets minima that include unused
      // colours.
      focus.m_dMinCameraFocus = std::min(focus.m_dMinCameraFocus, m);
      store.SetValue(section, Printf("Focus_Camera_%c_%s", Letter(i), kPadded[j]), judged(m, m_dLimitCamera, false, j));
    }
  for (size_t i = 0; i < focus.m_StitchAreaFocus.size(); ++i)
    for (int j = 0; j < 3; ++j) {
      const double m = MeanOfValues(focus.m_StitchAreaFocus[i][static_cast<size_t>(j)]);
      focus.m_dMinStitchAreaFocus = std::min(focus.m_dMinStitchAreaFocus, m);
      store.SetValue(section, Printf("Focus_StitchArea_%c%c_%s", Letter(i), Letter(i + 1), kPadded[j]),
                     judged(m, m_dLimitStitchArea, false, j));
    }
  for (size_t i = 0; i < focus.m_Mtf.size(); ++i)
    for (int j = 0; j < 3; ++j) {
      const double m = MeanOfValues(focus.m_Mtf[i][static_cast<size_t>(j)]);
      focus.m_dMinMtf = std::min(focus.m_dMinMtf, m);
      store.SetValue(section, Printf("MTF_min_Camera_%c_%s", Letter(i), kPadded[j]), judged(m, m_dLimitMtf, true, j));
    }
  for (size_t i = 0; i < focus.m_LocalMaxDiffs.size(); ++i)
    for (int j = 0; j < 3; ++j) {
      std::string curve;
      // Each step of the curve is scaled by the distance between white and black: a difference of
      // 50 with levels 210 and 10 is written as 0.2500. Every value is followed by a comma, the
      // last one too.
      const double range = focus.m_WhiteLevel[j] - focus.m_BlackLevel[j];
      for (const uint8_t value : focus.m_LocalMaxDiffs[i][static_cast<size_t>(j)])
        curve += Printf("%.4f,", value / range);
      store.SetValue(section, Printf("LastFocusCurve_Cam_%c_%s", Letter(i), kPlain[j]), curve);
    }
}

// Writes one set of fields per pass, addressed by its mode index. The three minima are stored even
// for a pass without result tables; the values per camera need the tables.
void CTaskCheckFocus::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  for (const Pass& pass : Passes()) {
    if (pass.analysis == nullptr)
      continue;
    const CCheckFocus& focus = *pass.analysis;
    record->SetDoubleField(19, focus.m_dMinCameraFocus, pass.modeIndex);
    record->SetDoubleField(20, focus.m_dMinStitchAreaFocus, pass.modeIndex);
    record->SetDoubleField(43, focus.m_dMinMtf, pass.modeIndex);
    if (!focus.HasResultTables())
      continue;
    // Five cameras at most are stored, in fields 51 to 55; camera index 2 goes to field 53.
    const size_t cameras = std::min<size_t>(focus.m_Mtf.size(), 5);
    for (size_t c = 0; c < cameras; ++c) {
      // Starts far above the means so that the first used colour replaces it. Unlike the minima
      // above, colours that do not count are left out.
      double lowest = 1e9;
      for (int j = 0; j < 3; ++j)
        if (focus.IsColorUsed(j))
          lowest = std::min(lowest, MeanOfValues(focus.m_Mtf[c][static_cast<size_t>(j)]));
      record->SetDoubleField(51 + static_cast<int>(c), lowest, pass.modeIndex);
    }
  }
}

void LaunchCheckFocus(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckFocus>(run, given, kTaskCheckFocus);
  if (item == nullptr)
    return;
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  double white[3];
  shared.m_setup.SheetCalibration.GetWhiteRefRgb(white);
  // A value of -1.0 marks a sheet whose levels were not supplied by its bar code. The check is
  // refused then, even if the settings ask for the reference strips to be scanned.
  if (white[0] == -1.0) {
    Log_Msg("CTaskCheckFocus: the calibration sheet has no levels from its bar code");
    shared.SetError(ToQlnResult(kErrorNeedsBarCode));
    return;
  }
  CTaskCheckFocus task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckFocus" : name, -1))
    return;
  task.m_dLimitCamera = item->LimitCamera;
  task.m_dLimitStitchArea = item->LimitStitchArea;
  task.m_dLimitMtf = item->LimitMtf;
  task.m_bOnlyUseGreen = item->OnlyUseGreen;
  task.m_bNoMotorMovement = item->NoMotorMovement;
  task.m_bScanBlackAndWhiteReference = item->ScanBlackAndWhiteReference;
  // List() reads the resolutions from here, so it must be set before RunTask; without it the task
  // would make its single 600 dpi pass.
  task.m_pSettings = item->CopyCisParameters();
  run.RunTask(task, kTaskCheckFocus);

  const CCheckFocus& focus = *task.m_pCurrent;
  // Without a completed limit test there is nothing to draw, and no drawing is handed over.
  if (!focus.m_bLimitTestRan)
    return;
  // The curves are copied out of the analysis object, which belongs to the local task and ends
  // with this function.
  std::vector<std::vector<std::vector<uint8_t>>> curves;
  for (const auto& camera : focus.m_LocalMaxDiffs)
    curves.emplace_back(camera.begin(), camera.end());
  auto drawing = std::make_unique<CDrawTaskFocus>();
  drawing->SetCurves(curves);
  drawing->m_strCisOrder = focus.m_bBestOk ? focus.m_strBestOrder : "No Legal CIS Order Found.";
  // The unique_ptr frees the drawing if a step above throws. From release() on it no longer does,
  // and the object is in the hands of the shared resource.
  shared.SetDrawTask(drawing.release());
}

}  // namespace qln::worker
