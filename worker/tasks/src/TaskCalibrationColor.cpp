/*
 * Calibrates or verifies the scanner's colour against an IT8 chart, or sets colour matrices when
 * the sheet names no chart. CTaskCalibrationColor copies its settings into m_ColorCalibration,
 * works out the reference name and the chart folder, runs the calibration and, if asked, stores
 * the result to flash. CTaskVerifyColor reuses that path with calibration and storing switched
 * off. CTaskCalibrateOrSetColor picks between the two ways from the sheet's data and hands its own
 * state to an inner task. The saved results are read back from the scanner for the matrices and
 * taken from m_ColorCalibration for the ALE values.
 */
#include "tasks/TaskCalibrationColor.h"

#include <climits>
#include <exception>

#include "Sharedstate/Logger.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/text_format.h"
#include "run/It8Folder.h"
#include "tasks/TaskSetColorMatrices.h"

namespace qln::worker {
namespace {

constexpr int kColorCalibrationFailed = 945;
constexpr int kBarCodeNotRead = 1196;
constexpr std::size_t kFolderChars = 260;

int Error(int entry) { return static_cast<int>(ToQlnResult(entry)); }

}  // namespace

// The reference file named by the sheet wins, and its text 0 is the fallback. An empty return
// tells CTaskCalibrateOrSetColor to take the matrix way.
std::string SheetIT8Name(const CSheetInfo& sheet) {
  std::string name = sheet.GetIt8RefFile();
  if (name.empty())
    name = sheet.GetText(0);
  return name;
}

CTaskCalibrationColor::CTaskCalibrationColor(CScanner* scanner) : CTaskBase(scanner) {
  m_ColorCalibration.m_bCalibrate = true;
}

CTaskCalibrationColor::~CTaskCalibrationColor() = default;

CTaskVerifyColor::CTaskVerifyColor(CScanner* scanner) : CTaskCalibrationColor(scanner) {
  m_ColorCalibration.m_bCalibrate = false;
  m_bStoreToFlash = false;
}

// Turns exceptions from Run into entry 945, so a throw in the calibration ends as an ordinary task
// error with a log line.
int CTaskCalibrationColor::DoTaskUnsafe() {
  try {
    return Run();
  } catch (const std::exception& e) {
    Log_Msg(std::string("CTaskCalibrationColor: the colour calibration threw: ") + e.what());
  } catch (...) {
    Log_Msg("CTaskCalibrationColor: the colour calibration threw");
  }
  return Error(kColorCalibrationFailed);
}

int CTaskCalibrationColor::Run() {
  // At most 259 characters are kept, which leaves one of the 260 for a terminating null.
  const std::string folder = m_strResultFolder.substr(0, kFolderChars - 1);
  CSW2_ColorCalibration& c = m_ColorCalibration;
  c.m_bSaveScans = m_bSaveScans;
  c.m_b16BitMedian = m_Settings.Use16bitMedian;
  c.m_strLoadPath = m_strLoadScansFolder;
  c.m_strBlackPatch = m_Settings.BlackPatch;
  c.m_strWhitePatch = m_Settings.WhitePatch;
  c.m_bUseSubFolder = true;
  c.SetScanner(m_ptrScanner);
  c.m_bCustomArea = m_SheetInfo.IT8.m_bPresent;
  c.m_dCustomLeft = m_SheetInfo.IT8.m_dLeft;
  c.m_dCustomTop = m_SheetInfo.IT8.m_dTop;
  // A DPI setting of 0 or less means no upper limit, while 300 caps the resolution at 300.
  c.m_iHighestResolution = m_Settings.DPI <= 0 ? INT_MAX : m_Settings.DPI;
  c.m_bAdjustMatrix = m_Settings.AdjustMatrix;
  c.m_bAdjustGainOffset = m_Settings.AdjustGainOffset;
  c.m_fFlareOffset = m_Settings.FlareOffsetAddition;
  c.m_fFlareGain = m_Settings.FlareGainMultipier;
  std::string reference = kDefaultIT8Reference;
  // A name of one character or none does not count as a reference, and the default stays in place.
  if (const std::string named = SheetIT8Name(m_SheetInfo); named.size() > 1)
    reference = named;
  // A program folder given to the task holds the charts itself; else the
  // IT8 reference folder of the host program (a user-writable one), and the
  // references the package ships for a name it does not hold.
  std::string chart;
  if (!m_strProgramFolder.empty()) {
    chart = WithSeparator(m_strProgramFolder) + "IT8/";
  } else {
    std::string program;
    GetProgramPath(program);
    const std::string found = qln::worker::FindIt8Reference(program, reference);
    // Cutting the file name off the found path leaves the folder with its separator:
    // "/a/IT8/x.txt" has 12 characters and "x.txt" has 5, so the first 7, "/a/IT8/", remain. This
    // needs a found path that ends in the reference name.
    chart = found.empty() ? qln::worker::It8ReferenceFolder(program) : found.substr(0, found.size() - reference.size());
  }
  // A path as long as the buffer is refused too, since the terminating null needs the last place;
  // snprintf would otherwise cut the path silently.
  if (chart.size() >= sizeof c.m_szIT8Folder) {
    Log_Msg("CTaskCalibrationColor: the chart folder's path is too long: " + chart);
    return Error(kColorCalibrationFailed);
  }
  std::snprintf(c.m_szIT8Folder, sizeof c.m_szIT8Folder, "%s", chart.c_str());

  MakeResultFolder();
  if (!IsPlainFileName(reference.c_str())) {
    Log_Msg("CTaskCalibrationColor: the IT8 reference name is no plain file name: " + reference);
    return Error(506);
  }
  const int result = c.Run(folder.c_str(), reference.c_str());
  if (result != 0) {
    // The failed picture is saved here just when ordinary scan saving is off and a picture is
    // actually held. The calibration's own error is still what gets returned.
    if (m_bSaveScansOnError && !m_bSaveScans && c.m_Picture.HoldsPicture()) {
      MakeResultFolder();
      SavePictureAsTiff("Failed_IT8.tif", c.m_Picture);
    }
    return result;
  }
  return m_bStoreToFlash ? StoreToFlash(true) : 0;
}

void CTaskCalibrationColor::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // m_ColorCalibration has no scanner until Run has set one, so a task that ended earlier falls
  // back to its own pointer.
  CScanner* scanner = m_ColorCalibration.GetScanner() != nullptr ? m_ColorCalibration.GetScanner() : m_ptrScanner;
  const int modes = scanner->GetDpiModeCount();
  const bool family11 = scanner->GetScannerFamily() == 11;
  for (int i = 0; i < modes; ++i) {
    const int resolution = scanner->GetDpiOfMode(i);
    // With several modes, the scanner is switched to the resolution before its matrix is read, so
    // that the values match the key they are stored under.
    if (modes > 1)
      scanner->WriteDpiMode(resolution);
    int handle = scanner->GetHandle();
    CScannerInterface link(handle);
    // The matrix starts as zeros, so there are defined values to write even if the read fails,
    // which the log then shows.
    double matrix[9] = {};
    if (CColorMatrix(link).Get(ColorMatrixSRGB, matrix, false) != 0)
      Log_Msg_Int("CTaskCalibrationColor: the sRGB matrix does not read, DPI", resolution);
    // Family 11 stores its 285 and 570 DPI modes under the keys 300 and 600, so the first entry
    // for 285 is "CSC_300DPI_R1C1".
    int key = resolution;
    if (family11 && resolution == 285)
      key = 300;
    else if (family11 && resolution == 570)
      key = 600;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        m_ptrResultStore->WriteString(m_strSection, plat::Format("CSC_%dDPI_R%dC%d", key, row + 1, column + 1),
                                      plat::Format("%8.3f", matrix[3 * row + column]));
    const std::vector<double>& ale = m_ColorCalibration.m_vALE;
    // The ALE values are matched to the modes by index. A mode beyond the end of the list gets its
    // matrix lines but no ALE line.
    if (static_cast<std::size_t>(i) < ale.size()) {
      const double value = ale[static_cast<std::size_t>(i)];
      m_ptrResultStore->WriteString(
          m_strSection, plat::Format("CSC_%dDPI_ALE", key),
          plat::Format("%4.1f\t(<%4.1f) %s", value, CSW2_ColorCalibration::kMaxALE,
                       CSW2_ColorCalibration::WithinALELimit(value) ? "OK" : "Failed"));
    }
  }
}

CTaskCalibrateOrSetColor::CTaskCalibrateOrSetColor(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCalibrateOrSetColor::~CTaskCalibrateOrSetColor() = default;

int CTaskCalibrateOrSetColor::DoTaskUnsafe() {
  double white[3] = {};
  m_SheetInfo.GetWhiteRefRgb(white);
  // A negative component marks a white reference that was not read from the bar code, and neither
  // way is started without it.
  if (white[0] < 0 || white[1] < 0 || white[2] < 0) {
    Log_Msg("TaskCalibrateOrSetColor: the bar code has not been read");
    return Error(kBarCodeNotRead);
  }
  if (!SheetIT8Name(m_SheetInfo).empty()) {
    CTaskCalibrationColor inner(m_ptrScanner);
    // The assignment copies the CTaskBase part alone and overwrites what the inner constructor set
    // there. Members declared in the derived classes must be copied one by one, so a new setting
    // needs a line of its own here.
    static_cast<CTaskBase&>(inner) = *this;
    inner.m_Settings = m_Settings;
    inner.m_bStoreToFlash = m_bStoreToFlash;
    inner.m_strProgramFolder = m_strProgramFolder;
    return inner.DoTask();
  }
  CTaskSetColorMatrices inner(m_ptrScanner);
  static_cast<CTaskBase&>(inner) = *this;
  inner.m_bUseCameraBoardID = m_bUseCameraBoardID;
  inner.m_MatrixLines = m_MatrixLines;
  inner.m_bStoreToFlash = m_bStoreToFlash;
  return inner.DoTask();
}

}  // namespace qln::worker
