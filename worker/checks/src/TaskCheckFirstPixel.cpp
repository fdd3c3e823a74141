// The first pixel check, its measuring object and its launcher.
#include "checks/TaskCheckFirstPixel.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "cameraalignment/C3X.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

constexpr int kCheckDpi = 600;
constexpr int kBlocks = 100;
// A picture this wide or less is no scan worth keeping as a data file.
constexpr int kSmallestSavedWidth = 100;
constexpr uint8_t kDarkThreshold = 100;
// Distance assumed between neighbouring dark lines. FindFirstPixelFrom uses it to bring an offset
// back to the nearest line.
constexpr double kLinePitchMm = 10.0;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace

// Builds the text stored as the result. An offset of 0.1234 with a limit of 0.5 begins "0.1234", a
// tab, "(+-0.5000) OK". An offset of exactly zero gets the "Offset > 0" wording.
std::string FirstPixelResultText(double offsetMm, double limitMm) {
  char text[192];
  std::snprintf(text, sizeof text, "%.4f\t(+-%.4f) %s  (%s)", offsetMm, limitMm,
                -limitMm < offsetMm && offsetMm < limitMm ? "OK" : "Failed",
                offsetMm >= 0 ? "Offset > 0 results in too many pixel in picture."
                              : "Offset < 0 results in too few pixel in picture.");
  return text;
}

CFirstPixelCheck::CFirstPixelCheck() = default;

void CFirstPixelCheck::SetOptions(bool saveScans, bool saveOnFailure, const std::string& folder) {
  m_bSaveScans = saveScans;
  m_bSaveOnFailure = saveOnFailure;
  m_strFolder = folder;
}

// A separator is added only if the folder does not end in one, so "out" gives "out/" plus the
// name. An empty folder stays empty, which makes the path relative to the working directory. A
// folder that cannot be created is not reported here; it shows up when the caller fails to write.
std::string CFirstPixelCheck::FilePath(const char* name) const {
  std::string folder = m_strFolder;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
    folder += '/';
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return folder + name;
}

// A write error is only logged and does not change the result of the check.
void CFirstPixelCheck::SavePicture() {
  const std::string path = FilePath("CheckFirstPixel.tif");
  if (m_Scan.m_Pic.WriteTiff(path.c_str()) != 0)
    Log_Msg("ERROR: CFirstPixelCheck: could not write " + path);
}

void CFirstPixelCheck::SaveConFile() {
  const std::string path = FilePath("CheckFirstPixel.con");
  if (!m_Scan.WriteConFile(path, false, std::string(), 1, 1, 1, 1, 1, 1, nullptr))
    Log_Msg("ERROR: CFirstPixelCheck: could not write " + path);
}

// Scans the sheet, looks for the first line and compares its offset with the limit. Each stage's
// result is stored in m_iResult when it ends the run, and SaveWanted is asked again after each
// stage because it depends on the result so far.
int CFirstPixelCheck::Run() {
  CScanner& scanner = *m_ptrScanner;
  int result = 0;
  scanner.SetBuffer2Item10Off();
  scanner.WriteDpiMode(kCheckDpi);
  m_Scan.m_ptrScanner = &scanner;
  // The scan needs the cameras adjusted and stitched; what it gives is not used.
  scanner.Adjust().AdjustAndStitch(AdjustWait);

  result = m_Scan.SetScanWindow(static_cast<int>(ScanModeType::RGB));
  if (result == 0) {
    for (int i = 0; i < kBlocks; ++i)
      result = m_Scan.ReadNext();
    // Once the scan window was accepted the scan is stopped, whatever the reads returned.
    scanner.StopScan();
    if (result == 0 && m_Scan.m_Pic.m_iWidth > kSmallestSavedWidth && m_bSaveScans)
      SaveConFile();
  }
  // Undoes the SetBuffer2Item10Off from the start. It stands before the first return so that a
  // failed scan passes through it too.
  scanner.SetBuffer2Item10On();
  if (SaveWanted(result))
    SavePicture();
  if (result != 0)
    return m_iResult = result;

  result = FindFirstPixel();
  if (SaveWanted(result))
    SavePicture();
  if (result != 0)
    return m_iResult = result;

  // An offset equal to the limit, on either side, is still accepted here.
  if (m_dOffsetMm > m_dLimitMm || m_dOffsetMm < -m_dLimitMm) {
    result = Code(kErrorFirstPixelLimit);
    if (m_bSaveOnFailure)
      SaveConFile();
  }
  if (SaveWanted(result))
    SavePicture();
  return m_iResult = result;
}

// The expected column is where the first camera's image starts in the layout; the measuring itself
// is left to FindFirstPixelFrom.
int CFirstPixelCheck::FindFirstPixel() {
  C3X_Layout layout;
  InitCameraLayout(layout, *m_ptrScanner);
  return FindFirstPixelFrom(layout.m_iImageStart[0]);
}

// Searches row 0 from the expected column to the right edge and turns the line's centre into an
// offset in millimetres. If no line is found, m_dOffsetMm keeps its earlier value and the error
// code is returned.
int CFirstPixelCheck::FindFirstPixelFrom(int expected) {
  CPicture& picture = m_Scan.m_Pic;
  const double resolution = picture.GetResolution();
  double centre = 0.0;
  // The dark lines cross the picture's first row: the search runs along it.
  // A camera layout that could not be read (-1) or a picture without
  // resolution finds nothing.
  const bool found = expected >= 0 && resolution > 0 && picture.m_iHeight > 0 &&
                     picture.FindCenterOfVerticalLine(0, expected, picture.m_iWidth - 1, kDarkThreshold, 1, 0, 0,
                                                      centre);
  if (!found) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "ERROR: CFirstPixelCheck: no dark line right of column %d (picture %d x %d pixels, %.0f dpi)",
                  expected, picture.m_iWidth, picture.m_iHeight, resolution);
    Log_Msg(line);
    if (m_bSaveOnFailure)
      SaveConFile();
    return Code(kErrorFirstPixelPicture);
  }
  // Dividing the resolution by 2.54 gives pixels per centimetre, and the factor 10 makes
  // millimetres. At 600 dpi that is 236.22 pixels per centimetre, so a centre 24 pixels right of
  // the expected column is about 1.016 mm off.
  m_dOffsetMm = (centre - expected) * 10.0 / (resolution / 2.54);
  Log_Msg_Double("found m_dCenter_mm   : ", m_dOffsetMm);
  // The search starts at the expected column, so a line slightly left of it is missed and the next
  // one is found instead. An offset of 9.8 mm therefore becomes -0.2 mm. One pitch at most is
  // removed. The same label is logged before and after this step, first raw, then corrected.
  if (m_dOffsetMm > kLinePitchMm / 2)
    m_dOffsetMm -= kLinePitchMm;
  if (m_dOffsetMm < -kLinePitchMm / 2)
    m_dOffsetMm += kLinePitchMm;
  Log_Msg_Double("found m_dCenter_mm   : ", m_dOffsetMm);
  Log_Msg_Double("found dCenter   (pix): ", centre);
  Log_Msg_Double("expected center (pix): ", expected);
  return 0;
}

CTaskCheckFirstPixel::CTaskCheckFirstPixel(CScanner* scanner) : CTaskBase(scanner) {
  // The front sheet lies in the scanner already; nothing waits for an original.
  m_bCheckOriginal = false;
}

CTaskCheckFirstPixel::~CTaskCheckFirstPixel() = default;

int CTaskCheckFirstPixel::PreTask() { return 0; }

int CTaskCheckFirstPixel::PostTask() { return 0; }

int CTaskCheckFirstPixel::DoTaskUnsafe() {
  Log("CTaskCheckFirstPixel::DoTaskUnsafe");
  // Exceptions from the check end here: they are logged and become kErrorFirstPixelFailed, so the
  // caller gets an ordinary result code.
  try {
    const bool saveOnFailure = m_bSaveScansOnError && !m_bSaveScans;
    m_Check.SetOptions(m_bSaveScans, saveOnFailure, GetResultFolder());
    m_Check.m_ptrScanner = m_ptrScanner;
    m_Check.m_dLimitMm = m_dLimitMm;
    const int result = m_Check.Run();
    // Covers failures for which Run writes no data file itself, such as a failed scan. After a
    // limit failure it writes to the same path again.
    if (result != 0 && saveOnFailure)
      m_Check.SaveConFile();
    return result;
  } catch (const std::exception& e) {
    Log_Msg(std::string("CTaskCheckFirstPixel: exception: ") + e.what());
  } catch (...) {
    Log_Msg("CTaskCheckFirstPixel: exception");
  }
  return Code(kErrorFirstPixelFailed);
}

void CTaskCheckFirstPixel::SaveResultSpecial() {
  m_ptrResultStore->SetValue(m_strSection, "First_Pixel_Offset_mm",
                             FirstPixelResultText(m_Check.m_dOffsetMm, m_Check.m_dLimitMm));
}

void LaunchCheckFirstPixel(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckFirstPixel>(run, given, kTaskCheckFirstPixel);
  if (item == nullptr)
    return;
  CTaskCheckFirstPixel task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckFirstPixel" : name, -1))
    return;
  // DoTaskUnsafe hands this limit on to the measuring object, so it has to be set before RunTask.
  task.m_dLimitMm = item->Limit;
  run.RunTask(task, kTaskCheckFirstPixel);
}

}  // namespace qln::worker
