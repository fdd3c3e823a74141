/*
 * Measures how faithfully each camera of the scanner reproduces the patches of an IT8 sheet, how
 * far neighbouring cameras differ and how much repeated scans scatter. For each chosen resolution
 * a picture is scanned or loaded, cut into camera strips, turned into patch RGB values, converted
 * to Lab through the ICC profile and compared with the sheet's reference file. The figures collect
 * in the record that m_pRecord points to, so that pointer must be set before a method works on a
 * resolution. The limits are judged last, and the result methods select the same records again to
 * write them out. The launcher first runs a bar code task, because the name read from the label
 * selects the reference file.
 */
#include "checks/TaskCheckDeltaE.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "checks/CheckResolutions.h"
#include "colourstitchlens/FindIT8.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "imagefiles/IccProfileReader.h"
#include "platform/atomic_file.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "settings/TaskSettingsImageChecks.h"
#include "scanner/Scan.h"
#include "tasks/TaskReadBarCode.h"

namespace qln::worker {
namespace {

int Error(int entry) { return static_cast<int>(ToQlnResult(entry)); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is cut at 1023 characters, which also bounds the paths and log lines built with it.
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

char Letter(int camera) { return static_cast<char>('A' + camera); }

// "%ddpi " (or "%ddpi" for the accuracy lines) except at 600 dpi.
std::string DpiText(int dpi, bool blank) {
  if (dpi == 600)
    return {};
  return Format(blank ? "%ddpi " : "%ddpi", dpi);
}

// Little CMS reports errors through a plain function, so the task is found through the context's
// user data. This works because the context is created with the task's this pointer.
void LcmsErrorHandler(cmsContext context, cmsUInt32Number code, const char* text) {
  auto* task = static_cast<CTaskCheckDeltaE*>(cmsGetContextUserData(context));
  if (task != nullptr)
    task->SetLastLcmsError(Format("Error #%x : %s", code, text ? text : ""));
}

// Closes the profile on whichever return path is taken, and tolerates a profile that could not be
// opened.
struct Closer {
  cmsHPROFILE profile;
  ~Closer() {
    if (profile)
      cmsCloseProfile(profile);
  }
};

}  // namespace

// Reads the raw description tag in two passes: a call without a buffer returns the size, and the
// second call fills a buffer of that size. A missing or empty tag counts as a format error. The
// description is cleared first, so a failure leaves no old text in it.
int ReadIccProfileDescription(cmsContext context, const std::string& path, std::string& description) {
  description.clear();
  Closer profile{cmsOpenProfileFromFileTHR(context, path.c_str(), "r")};
  if (profile.profile == nullptr)
    return kErrDeltaEIccOpen;
  const cmsInt32Number size = cmsReadRawTag(profile.profile, cmsSigProfileDescriptionTag, nullptr, 0);
  if (size <= 0)
    return kErrDeltaEIccFormat;
  std::vector<uint8_t> element(static_cast<size_t>(size));
  const cmsInt32Number read =
      cmsReadRawTag(profile.profile, cmsSigProfileDescriptionTag, element.data(), static_cast<cmsUInt32Number>(size));
  if (read <= 0)
    return kErrDeltaEIccFormat;
  // Trims the buffer to the bytes really delivered, so the parser does not run into the zero
  // filling behind them.
  element.resize(std::min<size_t>(element.size(), static_cast<size_t>(read)));
  return ParseIccDescription(element, description);
}

CTaskCheckDeltaE::CTaskCheckDeltaE(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckDeltaE::~CTaskCheckDeltaE() {
  // The transform and the profiles were created in m_Context, so they must go before the context
  // is deleted.
  ReleaseLcms();
  if (m_Context)
    cmsDeleteContext(m_Context);
}

// Can be called repeatedly and after a partly failed set-up: handles that are null are skipped,
// and all three are null afterwards, so nothing is closed twice.
void CTaskCheckDeltaE::ReleaseLcms() {
  if (m_hTransform)
    cmsDeleteTransform(m_hTransform);
  if (m_hLab)
    cmsCloseProfile(m_hLab);
  if (m_hInput)
    cmsCloseProfile(m_hInput);
  m_hTransform = nullptr;
  m_hLab = m_hInput = nullptr;
}

void CTaskCheckDeltaE::Line(int level, const std::string& text) {
  if (m_ptrLogger)
    m_ptrLogger->WriteLine(level, LogNoTimeStamp, text.c_str());
}

DeltaELog CTaskCheckDeltaE::Sink() {
  // The sink captures this, so it must not outlive the task. Here it is only handed to
  // calculations while one of the task's methods is running.
  return [this](int level, const std::string& text) { Line(level, text); };
}

bool CTaskCheckDeltaE::IsScannerMode(int dpi) {
  CScanner& s = *m_ptrScanner;
  const int modes = s.GetDpiModeCount();
  for (int i = 0; i < modes; ++i)
    if (s.GetDpiOfMode(i) == dpi)
      return true;
  return false;
}

int CTaskCheckDeltaE::SelectMode(int index) {
  CScanner& s = *m_ptrScanner;
  int code = s.WriteDpiMode(s.GetDpiOfMode(index));
  s.GetRealError(code);
  return code;
}

// Changes the eCSC entry of the mode currently selected on the scanner. The list is read first and
// written back whole, so the other entries keep their state. The index does not select a mode; it
// only names the slot in m_Entry9, so SelectMode must be called with the same index beforehand.
int CTaskCheckDeltaE::SetEntry9(int index, bool value, bool remember, const char* caller) {
  CScanner& s = *m_ptrScanner;
  AddList list;
  s.InitCalculations(&list);
  int code = s.GetEnabledCalculations(&list);
  if (code != 0)
    return code;
  // The old value has to be stored before the next assignment overwrites it in the list.
  if (remember)
    m_Entry9[static_cast<size_t>(index)] = list.entry[AddList::eCSC];
  list.entry[AddList::eCSC] = value;
  return s.EnableCalculations(&list, Format("%s (%s line %d)", caller, __FILE__, __LINE__));
}

// Settles everything that can be refused without scanning: the camera count, the listed
// resolutions and the ICC profile. Only then does it touch the scanner's calculation lists, so a
// bad setting leaves them unchanged.
int CTaskCheckDeltaE::PreTask() {
  CScanner& s = *m_ptrScanner;
  Line(0, Format("CTaskCheckDeltaE LogLevel=%d", m_ptrLogger ? m_ptrLogger->GetLogLevel() : 0));
  Line(1, "PreTask");
  // A count below 1 stands for all cameras of the scanner. With five cameras, 0 becomes 5, 3 stays
  // 3 and 6 is refused.
  if (m_iCameraCount < 1) {
    m_iCameraCount = s.GetCameraCount();
  } else if (m_iCameraCount > s.GetCameraCount()) {
    // The pictures have no such camera: refused before anything is scanned.
    Line(0, Format("MaxCamera %d is more than the scanner's %d cameras", m_iCameraCount, s.GetCameraCount()));
    return Error(kErrDeltaESeeLog);
  }

  // A listed mode beyond the three result records is refused before any scan;
  // a listed resolution that is no mode is checked nothing.
  for (const int dpi : m_DpiList)
    if (IsScannerMode(dpi)) {
      int index = -1;
      if (const int refused = qln::checks::FindResolutionModeIndex(s, dpi, index); refused != 0)
        return refused;
    }

  // Without a configured profile the name is built from the scanner's template: "Model" gives
  // "Model, DeviceRGB.icm". The first colour folder that holds this file wins. If none does, the
  // first folder is kept, so the open below fails with a path that the log has shown.
  if (m_strIccProfile.empty()) {
    const std::string name = s.GetIccFileTemplate();
    if (name.empty())
      return Error(kErrDeltaENoIccTemplate);
    const std::string file = name + ", DeviceRGB.icm";
    const std::vector<std::string> folders = CFileIccProfileReader::ColourFolders();
    std::string folder = folders.empty() ? std::string() : folders.front();
    for (const std::string& f : folders) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(f + "/" + file, ec)) {
        folder = f;
        break;
      }
    }
    m_strIccProfile = folder + "/" + file;
  }
  Line(1, Format("CTaskCheckDeltaE icc=%s", m_strIccProfile.c_str()));
  // A path that does not start with a slash is taken relative to the program folder. The string
  // cannot be empty here, because the branch above has filled an empty one.
  if (m_strIccProfile.front() != '/') {
    std::string program;
    if (GetProgramPath(program))
      m_strIccProfile = program + m_strIccProfile;
  }

  if (!m_Context)
    m_Context = cmsCreateContext(nullptr, this);
  cmsSetLogErrorHandlerTHR(m_Context, &LcmsErrorHandler);
  std::string description;
  // Reading the description also proves that the profile can be opened and parsed, so a wrong file
  // ends the task before the first scan.
  const int described = ReadIccProfileDescription(m_Context, m_strIccProfile, description);
  if (described != 0)
    return Error(described);
  Line(1, Format("CTaskCheckDeltaE icc-description=%s", description.c_str()));

  // The list belongs to a mode, so each mode is selected in turn, its entry remembered and then
  // switched off. m_Entry9 is sized before the loop because SetEntry9 writes into it by index.
  if (s.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
    m_bListChanged = true;
    const int modes = s.GetDpiModeCount();
    m_Entry9.assign(static_cast<size_t>(std::max(modes, 0)), false);
    for (int i = 0; i < modes; ++i) {
      int code = SelectMode(i);
      if (code != 0)
        return code;
      code = SetEntry9(i, false, true, "CTaskCheckDeltaE::PreTask");
      if (code != 0)
        return code;
    }
  }
  return 0;
}

int CTaskCheckDeltaE::PostTask() {
  CScanner& s = *m_ptrScanner;
  Line(1, "PostTask");
  s.LoadPaperAndWait();
  WaitForOriginalStatusReady();
  return RestoreCalculationLists();
}

// Walks through the modes again and gives each its remembered eCSC value. It does nothing unless
// PreTask changed the lists.
int CTaskCheckDeltaE::RestoreCalculationLists() {
  CScanner& s = *m_ptrScanner;
  if (m_bListChanged && s.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
    // The smaller of the two counts keeps the index inside m_Entry9, which may hold fewer entries
    // than there are modes.
    const int modes = std::min<int>(s.GetDpiModeCount(), static_cast<int>(m_Entry9.size()));
    for (int i = 0; i < modes; ++i) {
      const int code = SelectMode(i);
      if (code != 0)
        return code;
      if (SetEntry9(i, m_Entry9[static_cast<size_t>(i)], false, "CTaskCheckDeltaE::PostTask") != 0)
        break;
    }
  }
  return 0;
}

// Runs the check in the scanner's mode order, not in the order of m_DpiList; an empty list selects
// all modes. The first result other than 0 ends the loop, and a missed limit counts as one, so
// later resolutions are then not measured.
int CTaskCheckDeltaE::DoTaskUnsafe() {
  CScanner& s = *m_ptrScanner;
  int result = 0;
  const int modes = s.GetDpiModeCount();
  for (int i = 0; i < modes; ++i) {
    const int dpi = s.GetDpiOfMode(i);
    int code = s.WriteDpiMode(dpi);
    if (!m_DpiList.empty()) {
      if (std::find(m_DpiList.begin(), m_DpiList.end(), dpi) == m_DpiList.end())
        continue;
      int index = -1;
      DeltaEResolutionRecord* record = nullptr;
      if (const int refused = qln::checks::SelectResolutionRecord(s, dpi, m_Records, index, record); refused != 0)
        return refused;
      // RunResolution and the methods below it write through m_pRecord, so it has to point to this
      // resolution's record before the call.
      m_pRecord = record;
    }
    s.GetRealError(code);
    if (code != 0)
      return code;
    result = RunResolution(dpi);
    if (result != 0)
      return result;
  }
  return result;
}

// Carries out the whole check for one resolution: it builds the colour transform, loads the
// reference, collects the patches for each step and camera, and then computes consistency,
// repeatability and the verdict. The order matters, because the last three only read what the loop
// has put into the record.
int CTaskCheckDeltaE::RunResolution(int dpi) {
  m_iCurrentDpi = dpi;
  Line(1, Format("DoTaskUnsafe - scanner dpi mode %d\n", dpi));
  if (!m_Context)
    m_Context = cmsCreateContext(nullptr, this);
  cmsSetLogErrorHandlerTHR(m_Context, &LcmsErrorHandler);
  Line(1, Format("Read Icc profile: %s", m_strIccProfile.c_str()));
  // This method runs once per resolution, so the handles of the previous one are freed before new
  // ones replace them.
  ReleaseLcms();
  m_hInput = cmsOpenProfileFromFileTHR(m_Context, m_strIccProfile.c_str(), "r");
  if (!m_hInput)
    return Error(kErrDeltaESeeLog);
  m_hLab = cmsCreateLab2ProfileTHR(m_Context, nullptr);
  // Input and output are doubles, which is why ConvertRGB2Lab scales RGB to 0..1 and gets Lab in
  // its natural units. The absolute intent keeps the tint and brightness of the paper white
  // instead of mapping it to pure white.
  if (m_hLab)
    m_hTransform = cmsCreateTransformTHR(m_Context, m_hInput, TYPE_RGB_DBL, m_hLab, TYPE_Lab_DBL,
                                         INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_HIGHRESPRECALC);
  if (!m_hLab || !m_hTransform) {
    Line(0, m_strLastLcmsError);
    return Error(kErrDeltaESeeLog);
  }
  int result = ReadIt8Reference();
  if (result != 0)
    return result;

  DeltaEResolutionRecord& r = *m_pRecord;
  // The lists are filled by appending, so figures left from an earlier run would mix with the new
  // ones.
  r.Patches.clear();
  r.Accuracy.clear();
  r.Repeatability.clear();
  r.Consistency.clear();
  // Reset for each resolution, because ScanIt8Sheets may have lowered it in the previous one.
  m_iScanResolution = dpi;
  for (int step = 0; step < m_iSteps; ++step) {
    if (!GetLoadScansFolder().empty())
      result = LoadPictureFromTiff(Format("ST_%d_ALL_IT8_STP%d.tif", dpi, step), m_Picture);
    else
      result = ScanIt8Sheets(step);
    if (result != 0)
      return result;
    int x0 = 0;
    for (int c = 0; c < m_iCameraCount; ++c) {
      const int width = m_Picture.PixCameras(c);
      CPicture camera;
      // The strip covers nine inches of the sheet, for example 2700 rows at 300 dpi, capped at the
      // last row. It uses m_iScanResolution rather than dpi, since the picture may have been
      // scanned at a lower resolution than the mode's.
      const int bottom = std::min(static_cast<int>(9 * m_iScanResolution), m_Picture.m_iHeight - 1);
      const int right = std::min(x0 + width, m_Picture.m_iWidth - 1);
      camera.CopyArea(m_Picture, 0, x0, right, bottom);
      // The next strip starts after this camera's full width, even if the cut was capped at the
      // picture's edge. Widths of 2500 put the strips at 0, 2500 and 5000.
      x0 += width;
      PrepareCameraPicture(camera, c, step);
      std::vector<PatchColour> patches;
      if (!GetRGBvaluesFromIT8sheet(camera, c, patches)) {
        Line(0, Format("Failed on camera %c in %d dpi step %d", Letter(c), dpi, step));
        return Error(kErrDeltaESeeLog);
      }
      // Fills the Lab fields in place, and must come before CalculateDE2000, which compares Lab
      // values with the reference.
      ConvertRGB2Lab(patches);
      if (step == 0)
        LogValues(patches, c, false, dpi);
      Line(2, Format("Calculate color accuracy on Camera %c - de2000 values in %d dpi", Letter(c), dpi));
      DeltaEStatistics st;
      // Accuracy is calculated in each step, and a failure ends the check in any of them, but only
      // the figures of step 0 are logged and kept. Later steps serve the repeatability.
      if (!CalculateDE2000(patches, st, m_Reference, Sink()))
        return Error(kErrDeltaESeeLog);
      if (step == 0) {
        LogValues(patches, c, true, dpi);
        const std::string d = DpiText(dpi, false);
        const char l = Letter(c);
        Line(1, Format("Camera%c dE2000 %s Average  RGB  = %6.2f", l, d.c_str(), st.dColourAverage));
        Line(1, Format("Camera%c dE2000 %s 95%%  frac.RGB = %6.2f", l, d.c_str(), st.dColour95));
        Line(1, Format("Camera%c dE2000 %s Max      RGB  = %6.2f", l, d.c_str(), st.dColourMax));
        Line(1, Format("Camera%c dE2000 %s Average  GS   = %6.2f", l, d.c_str(), st.dGrayAverage));
        Line(1, Format("Camera%c dE2000 %s 95%%  frac.GS  = %6.2f", l, d.c_str(), st.dGray95));
        Line(1, Format("Camera%c dE2000 %s Max      GS   = %6.2f", l, d.c_str(), st.dGrayMax));
        // Evaluated before the statistics are moved into the record, because the moved-from object
        // must not be read afterwards.
        const bool bad = KeepsLimitFailurePicture(st);
        if (KeepsStatistics(dpi))
          r.Accuracy.push_back(std::move(st));
        if (bad)
          SavePictureAsTiff("LimitFailure.tif", m_Picture);
        // Step 0 creates one list per camera, so indexing by camera is valid below and in all
        // later steps. Patches is addressed first by camera and then by step.
        r.Patches.emplace_back();
      }
      r.Patches[static_cast<size_t>(c)].push_back(std::move(patches));
    }
  }
  result = CalculateColorConsistency(dpi);
  if (result != 0)
    return result;
  // A single step has no scatter to measure, so the repeatability list stays empty.
  if (m_iSteps > 1) {
    result = RepeatabilityCalculations(dpi);
    if (result != 0)
      return result;
  }
  return TestLimits();
}

int CTaskCheckDeltaE::ScanIt8Sheets(int step) {
  CScanner& s = *m_ptrScanner;
  Line(1, "ScanIt8Sheets");
  const double width = s.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  Line(1, Format("Scan %d dpi with wp=%d bp=%d gamma=%6.2f", m_iScanResolution, m_iWhitePoint, m_iBlackPoint, m_dGamma));
  if (m_bReloadPaper) {
    s.LoadPaperAndWait();
    WaitForOriginalStatusReady();
  }
  // On this scanner type the scan resolution is capped at 400: a 600 dpi mode is scanned at 400, a
  // 300 dpi mode at 300.
  if (s.IsCanonVorbel_CIS())
    m_iScanResolution = std::min(s.GetDpiOfMode(s.GetDpiModeIndex()), 400);
  CScan scan;
  scan.m_ptrScanner = &s;
  scan.m_ptrPic = &m_Picture;
  scan.m_bNoErrorDialog = true;
  int result = scan.Scan(0, m_dOffsetY, width, 9.0, m_iScanResolution, 3, false, m_iWhitePoint, m_iBlackPoint, 100, 0,
                         m_dGamma, 0, 0, -1);
  if (result != 0)
    return result;
  // The file name carries the mode's resolution, not the possibly lower scan resolution, because
  // the load branch in RunResolution builds its name from the mode as well.
  if (m_bSaveScans)
    SavePictureAsTiff(Format("ST_%d_ALL_IT8_STP%d.tif", s.GetDpiOfMode(s.GetDpiModeIndex()), step), m_Picture);
  return 0;
}

// Builds the reference file's path from the configured folder and the name on the label, then
// reads the file into m_Reference.
int CTaskCheckDeltaE::ReadIt8Reference() {
  std::string path;
  GetProgramPath(path);
  // A leading dot makes the folder relative to the program: substr(2) drops the "./", so "./it8"
  // adds "it8" to the program path and "." adds nothing. Other paths are used as they are.
  if (!m_strIt8Path.empty() && m_strIt8Path[0] == '.')
    path += m_strIt8Path.size() > 2 ? m_strIt8Path.substr(2) : std::string();
  else
    path = m_strIt8Path;
  if (path.empty() || path.back() != '/')
    path += '/';
  // The name comes from the sheet's bar code: it names a file in the folder,
  // never a path out of it.
  if (!IsPlainIt8FileName(m_strIt8Name)) {
    Line(0, Format("Unable to open file %s (not a plain file name)", (path + m_strIt8Name).c_str()));
    // Emptied so that the reference of an earlier resolution cannot be used after the refusal.
    m_Reference.clear();
    return Error(kErrDeltaEIt8NotInstalled);
  }
  path += m_strIt8Name;
  Line(1, Format("Read It8 profile: %s", path.c_str()));
  const int code = ReadIt8ReferenceFile(path, m_Reference, Sink());
  return code == 0 ? 0 : Error(code);
}

void CTaskCheckDeltaE::PrepareCameraPicture(CPicture& picture, int camera, int step) {
  if (m_bSaveScans)
    SavePictureAsTiff(Format("ST_CAM%c_IT8_STP%d.tif", Letter(camera), step), picture);
  // The raw strip is saved before this call and the turned one after it, because the picture is
  // changed in place.
  FilterAndTurnCameraPicture(picture);
  if (m_bSaveScans)
    SavePictureAsTiff(Format("ST_CAM%c_IT8R_STP%d.tif", Letter(camera), step), picture);
}

// Finds the sheet in one camera's strip and returns one mean colour per patch, in the finder's
// order. If the normal recognition fails, a fresh finder tries a threshold search, so no
// half-finished state is carried over. If both fail, the strip is saved, patches stays empty and
// the caller ends the check.
bool CTaskCheckDeltaE::GetRGBvaluesFromIT8sheet(CPicture& picture, int camera, std::vector<PatchColour>& patches) {
  Line(1, "GetRGBvaluesFromIT8sheet");
  patches.clear();
  auto finder = std::make_unique<CFindIT8>();
  finder->m_ptrPic = finder->m_ptrPic_Raw = &picture;
  finder->m_bToleranceMean = m_bIgnorePossibleDust;
  int code = finder->NewRecognize();
  if (code != 0) {
    auto second = std::make_unique<CFindIT8>();
    second->m_ptrPic = second->m_ptrPic_Raw = &picture;
    if (second->SearchThreshold("")) {
      finder = std::move(second);
      code = 0;
    }
  }
  if (code != 0) {
    const std::string name = Format("IT8_FAIL_CAM%c.tif", Letter(camera));
    // The code printed is that of the first attempt; the second one only answers yes or no.
    Line(0, Format("Failed to recognize IT8 sheet for Camera %c (retcode=%d) - see %s", Letter(camera), code,
                   name.c_str()));
    SavePictureAsTiff(name, picture);
    return false;
  }
  Line(3, Format("Camera %c Patch values:", Letter(camera)));
  patches.reserve(kIt8Patches);
  for (int i = 0; i < kIt8Patches; ++i) {
    PatchColour p;
    p.R = finder->m_dMeasuredRGB[i][0];
    p.G = finder->m_dMeasuredRGB[i][1];
    p.B = finder->m_dMeasuredRGB[i][2];
    Line(3, Format("%f %f %f", p.R, p.G, p.B));
    patches.push_back(p);
  }
  if (m_bSaveScans)
    SavePictureAsTiff(Format("IT8_CAM%c_PT.tif", Letter(camera)), picture);
  return true;
}

// Converts all patches in one call through flat arrays holding three doubles per patch. RGB is
// scaled from 0..255 to 0..1, so 51 becomes 0.2. Without a transform or without patches it returns
// false and leaves the Lab fields untouched.
bool CTaskCheckDeltaE::ConvertRGB2Lab(std::vector<PatchColour>& patches) {
  Line(1, "ConvertRGB2Lab");
  if (!m_hTransform || patches.empty())
    return false;
  std::vector<double> in(3 * patches.size()), out(3 * patches.size());
  for (size_t i = 0; i < patches.size(); ++i) {
    in[3 * i] = patches[i].R / 255.0;
    in[3 * i + 1] = patches[i].G / 255.0;
    in[3 * i + 2] = patches[i].B / 255.0;
  }
  // The count passed is in patches, not in doubles; 3 * size would run past both arrays.
  cmsDoTransform(m_hTransform, in.data(), out.data(), static_cast<cmsUInt32Number>(patches.size()));
  for (size_t i = 0; i < patches.size(); ++i) {
    PatchColour& p = patches[i];
    p.L = out[3 * i];
    p.a = out[3 * i + 1];
    p.b = out[3 * i + 2];
    Line(4, Format("%.2f %.2f %.2f -> %.2f %.2f %.2f", p.R, p.G, p.B, p.L, p.a, p.b));
  }
  return true;
}

// Writes one camera's patches to the text file of this resolution, as Lab or as RGB, if the
// matching setting is on. The cameras share the file, so the call for camera 0 writes the header
// and must come first. A file that cannot be opened is only logged and does not fail the check.
void CTaskCheckDeltaE::LogValues(const std::vector<PatchColour>& patches, int camera, bool lab, int dpi) {
  if (!(lab ? m_bSaveLabValues : m_bSaveRgbValues))
    return;
  MakeResultFolder();
  const std::string path = lab ? Format("%s%dLabValues.txt", GetResultFolder().c_str(), dpi)
                               : Format("%sRGB%dValues.txt", GetResultFolder().c_str(), dpi);
  Line(1, Format(lab ? "Log Lab Values to file: %s - camera %c" : "Log RGB Values to file: %s - camera %c",
                 path.c_str(), Letter(camera)));
  std::unique_ptr<FILE, int (*)(FILE*)> f(plat::OpenResultFileStream(path, camera == 0), &std::fclose);
  if (!f) {
    Line(0, Format("Unable to open LogValues file: %s", path.c_str()));
    return;
  }
  // Text-mode lines of the files end in CR LF.
  auto put = [&](const std::string& line) { std::fprintf(f.get(), "%s\r\n", line.c_str()); };
  if (camera == 0) {
    put(m_strSerialNumber);
    put(Format("It8 %s - Icc %s", m_strIt8Name.c_str(), m_strIccProfile.c_str()));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[64] = {};
    asctime_r(&local, when);
    std::string w = when;
    // asctime_r ends its text with a newline, which would add a stray line break before the one
    // that put writes.
    while (!w.empty() && w.back() == '\n')
      w.pop_back();
    put(w);
    put("");
  }
  const std::string prefix = Format("Cam%c_", Letter(camera));
  for (size_t i = 0; i < patches.size() && i < static_cast<size_t>(kIt8Patches); ++i) {
    const PatchColour& p = patches[i];
    const double v[3] = {lab ? p.L : p.R, lab ? p.a : p.G, lab ? p.b : p.B};
    const int n = static_cast<int>(i);
    // Colour patches are named by row letter and column, grey ones by a running number from zero.
    // Index 0 is A1, index kIt8Columns is B1, and the first index after the colour patches is GS0.
    if (n < kIt8ColourPatches)
      put(Format("%s%c%-2d %f %f %f", prefix.c_str(), 'A' + n / kIt8Columns, n % kIt8Columns + 1, v[0], v[1], v[2]));
    else
      put(Format("%sGS%-2d %f %f %f", prefix.c_str(), n - kIt8ColourPatches, v[0], v[1], v[2]));
  }
}

// Compares neighbouring cameras by the patches of their first step. With fewer than two cameras
// there is no pair, which counts as success and leaves the list empty.
int CTaskCheckDeltaE::CalculateColorConsistency(int dpi) {
  Line(1, "Color Consistency Between CIS modules");
  DeltaEResolutionRecord& r = *m_pRecord;
  if (m_iCameraCount < 2 || r.Patches.size() < 2)
    return 0;
  std::vector<const std::vector<PatchColour>*> first;
  // front() needs a first step for each camera; the loop in RunResolution has stored one before
  // this method is called.
  for (const auto& steps : r.Patches)
    first.push_back(&steps.front());
  std::vector<DeltaEStatistics> pairs;
  if (!ColourConsistency(first, dpi, pairs, Sink()))
    return Error(kErrDeltaESeeLog);
  const std::string d = DpiText(dpi, true);
  for (size_t k = 0; k < pairs.size(); ++k) {
    const DeltaEStatistics& s = pairs[k];
    // Entry k describes cameras k and k + 1, so entry 0 is labelled A and B and entry 1 is
    // labelled B and C.
    const char a = Letter(static_cast<int>(k)), b = Letter(static_cast<int>(k) + 1);
    const char* t = d.c_str();
    Line(1, Format("Color Consistency %sBetween CIS %c and %c Average  RGB  = %6.2f", t, a, b, s.dColourAverage));
    Line(1, Format("Color Consistency %sBetween CIS %c and %c 95%%  frac.RGB = %6.2f", t, a, b, s.dColour95));
    Line(1, Format("Color Consistency %sBetween CIS %c and %c RGB           = %6.2f", t, a, b, s.dColourMax));
    Line(1, Format("Color Consistency %sBetween CIS %c and %c Average  GS   = %6.2f", t, a, b, s.dGrayAverage));
    Line(1, Format("Color Consistency %sBetween CIS %c and %c 95%%  frac.GS  = %6.2f", t, a, b, s.dGray95));
    Line(1, Format("Color Consistency %sBetween CIS %c and %c Max      GS   = %6.2f", t, a, b, s.dGrayMax));
    if (KeepsStatistics(dpi))
      r.Consistency.push_back(s);
  }
  return 0;
}

// For each camera, hands the patches of all its steps to DispersionRadius and logs the scatter
// around them. RunResolution calls it only with more than one step.
int CTaskCheckDeltaE::RepeatabilityCalculations(int dpi) {
  Line(1, Format("RepeatabilityCalculations in %d dpi", dpi));
  DeltaEResolutionRecord& r = *m_pRecord;
  const std::string d = DpiText(dpi, true);
  for (size_t c = 0; c < r.Patches.size(); ++c) {
    DeltaEStatistics s;
    if (!DispersionRadius(r.Patches[c], static_cast<int>(c), dpi, s, Sink()))
      return Error(kErrDeltaESeeLog);
    const char l = Letter(static_cast<int>(c));
    const char* t = d.c_str();
    Line(1, Format("Camera%c dispersion radius %sAverage  RGB  = %6.2f", l, t, s.dColourAverage));
    Line(1, Format("Camera%c dispersion radius %s95%%  frac.RGB = %6.2f", l, t, s.dColour95));
    Line(1, Format("Camera%c dispersion radius %sMax      RGB  = %6.2f", l, t, s.dColourMax));
    Line(1, Format("Camera%c dispersion radius %sAverage  GS   = %6.2f", l, t, s.dGrayAverage));
    Line(1, Format("Camera%c dispersion radius %s95%%  frac.GS  = %6.2f", l, t, s.dGray95));
    Line(1, Format("Camera%c dispersion radius %sMax      GS   = %6.2f", l, t, s.dGrayMax));
    if (KeepsStatistics(dpi))
      r.Repeatability.push_back(std::move(s));
  }
  return 0;
}

// Judges the collected lists against the limits and marks the failing places for the operator:
// cameras with section 1 for accuracy and 2 for repeatability, and stitch areas for consistency.
int CTaskCheckDeltaE::TestLimits() {
  Line(1, "CTaskCheckDeltaE::TestLimits");
  const DeltaEResolutionRecord& r = *m_pRecord;
  const DeltaEVerdict v = JudgeDeltaE(r.Accuracy, r.Repeatability, r.Consistency, m_Limits, m_iCameraCount);
  for (const int j : v.AccuracyFailed)
    SetHelpMaskCameraSectionFailed(j, 1);
  for (const int i : v.RepeatFailed)
    SetHelpMaskCameraSectionFailed(i, 2);
  for (const int k : v.ConsistencyFailed)
    SetHelpMaskStitchAreaFailed(k);
  // An empty advice must not wipe the text that an earlier resolution may have left.
  if (!v.Advice.empty())
    m_strHelpText = v.Advice;
  return v.Failed() ? Error(kErrDeltaELimits) : 0;
}

// ---------------------------------------------------------------------------
// Results.

void CTaskCheckDeltaE::WriteTaskResults() {
  // Writes one group of results per checked resolution, with a prefix such as "300DPI_" that keeps
  // their keys apart. m_pRecord is pointed at each record in turn, because SaveRecordResults reads
  // through it. Without a list, the first record is written under the scanner's current
  // resolution.
  CScanner& s = *m_ptrScanner;
  if (m_DpiList.empty()) {
    m_pRecord = &m_Records[0];
    SaveRecordResults(Format("%dDPI_", s.GetResolution()));
    return;
  }
  for (const int dpi : m_DpiList) {
    // A listed resolution that is no mode of the scanner was checked
    // nothing and has nothing to report.
    int index = -1;
    DeltaEResolutionRecord* record = nullptr;
    if (!IsScannerMode(dpi) || qln::checks::SelectResolutionRecord(s, dpi, m_Records, index, record) != 0)
      continue;
    m_pRecord = record;
    SaveRecordResults(Format("%dDPI_", dpi));
  }
}

// Writes one record to the result store and, along the way, works out its three largest 95 %
// values. WriteResultDbFields reads those later, so this method has to run first for the same
// record.
void CTaskCheckDeltaE::SaveRecordResults(const std::string& prefix) {
  Line(1, "SaveResultSpecial");
  if (m_ptrResultStore == nullptr)
    return;
  CResultBase& store = *m_ptrResultStore;
  const std::string& section = m_strSection;
  DeltaEResolutionRecord& r = *m_pRecord;
  store.WriteString(section, prefix + "It8", m_strIt8Name);
  store.WriteInt(section, prefix + "Dispersion_radius_count", m_iSteps);

  struct Kind {
    const char* key;
    bool colour;
    int what;  // 0 average, 1 95 %, 2 maximum
  };
  // The key endings contain percent signs and padding blanks. They are appended after Format has
  // run, so the percent sign stays plain text; inside the format string it would be read as a
  // conversion.
  static const Kind kKinds[6] = {{"_Average_color", true, 0}, {"_95%_color    ", true, 1}, {"_Max_color    ", true, 2},
                                 {"_Average_Grey ", false, 0}, {"_95%_Grey     ", false, 1}, {"_Max_Grey     ", false, 2}};
  // Writes one list with the kind as the outer loop, so the same figure stands together for all
  // cameras. Names are single letters for cameras and "A-B" for pairs. Colour values are printed
  // with their limit, grey ones without, and only the colour 95 % value feeds largest95.
  auto group = [&](const std::vector<DeltaEStatistics>& list, const std::string& head, bool pairs,
                   const double limits[3], double& largest95) {
    for (const Kind& k : kKinds)
      for (size_t j = 0; j < list.size(); ++j) {
        const DeltaEStatistics& e = list[j];
        const std::string name = pairs ? Format("%c-%c", Letter(static_cast<int>(j)), Letter(static_cast<int>(j) + 1))
                                       : std::string(1, Letter(static_cast<int>(j)));
        std::string key = Format(head.c_str(), name.c_str()) + k.key;
        if (k.colour) {
          const double v = k.what == 0 ? e.dColourAverage : k.what == 1 ? e.dColour95 : e.dColourMax;
          if (k.what == 1)
            largest95 = std::max(largest95, v);
          store.WriteString(section, prefix + key, FormatValueWithLimit(v, limits[k.what]));
        } else {
          const double v = k.what == 0 ? e.dGrayAverage : k.what == 1 ? e.dGray95 : e.dGrayMax;
          store.WriteDouble(section, prefix + key, v);
        }
      }
  };
  // The three limits stand in the order of Kind::what: average, 95 %, maximum. Changing one order
  // without the other would print wrong limits.
  const double acc[3] = {m_Limits.AccuracyMean, m_Limits.Accuracy95, m_Limits.AccuracyMax};
  const double rep[3] = {m_Limits.RepeatMean, m_Limits.Repeat95, m_Limits.RepeatMax};
  const double con[3] = {m_Limits.ConsistencyMean, m_Limits.Consistency95, m_Limits.ConsistencyMax};
  // group only ever raises these values, so they must start from zero each time the results are
  // saved.
  r.dMaxAccuracy95 = r.dMaxRepeatability95 = r.dMaxConsistency95 = 0;
  group(r.Accuracy, "Camera%s_dE2000", false, acc, r.dMaxAccuracy95);
  group(r.Repeatability, "Camera%s_dispersion_radius", false, rep, r.dMaxRepeatability95);
  group(r.Consistency, "Color_consistency_CIS_%s", true, con, r.dMaxConsistency95);
  if (!m_strHelpText.empty())
    store.WriteString(section, prefix + "HelpText", m_strHelpText);
}

// Selects the records just as WriteTaskResults does and passes the record's index on, so each
// resolution gets its own set of database fields. Resolutions that are no mode of the scanner are
// skipped.
void CTaskCheckDeltaE::OnTaskEnd() {
  CScanner& s = *m_ptrScanner;
  if (m_DpiList.empty()) {
    m_pRecord = &m_Records[0];
    WriteResultDbFields(0);
    return;
  }
  for (const int dpi : m_DpiList) {
    int index = -1;
    DeltaEResolutionRecord* record = nullptr;
    if (!IsScannerMode(dpi) || qln::checks::SelectResolutionRecord(s, dpi, m_Records, index, record) != 0)
      continue;
    m_pRecord = record;
    WriteResultDbFields(index);
  }
}

void CTaskCheckDeltaE::WriteResultDbFields(int n) {
  auto* db = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (db == nullptr)
    return;
  const DeltaEResolutionRecord& r = *m_pRecord;
  db->SetDoubleField(35, r.dMaxAccuracy95, n);
  db->SetDoubleField(37, r.dMaxConsistency95, n);
  db->SetDoubleField(36, r.dMaxRepeatability95, n);
  const bool five = m_iCameraCount == 5;
  // Writes consecutive field numbers from first on. The count stops a long list from running into
  // the next block: accuracy fills 61 to 65 with 95 % values and 66 to 70 with maxima,
  // repeatability 71 to 75 and 76 to 80.
  auto fields = [&](const std::vector<DeltaEStatistics>& list, int first, size_t count, bool max) {
    for (size_t j = 0; j < list.size() && j < count; ++j)
      db->SetDoubleField(first + static_cast<int>(j), max ? list[j].dColourMax : list[j].dColour95, n);
  };
  fields(r.Accuracy, 61, 5, false);
  fields(r.Repeatability, 71, 5, false);
  // Consistency is stored only for five cameras, whose four neighbouring pairs fill fields 81 to
  // 84 and, with the maxima, 85 to 88.
  if (five)
    fields(r.Consistency, 81, 4, false);
  fields(r.Accuracy, 66, 5, true);
  fields(r.Repeatability, 76, 5, true);
  if (five) {
    fields(r.Consistency, 85, 4, true);
    db->SetTextField(8, m_Result != 0 ? "F" : "P");
  }
}

// ---------------------------------------------------------------------------
// Launcher.

void LaunchCheckDeltaE(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  // Runs two tasks in a row under the same settings: the first reads the sheet's bar code, the
  // second does the check with the IT8 name found there.
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  auto* item = LauncherSettings<CTaskSettingsCheckDeltaE>(run, given, kTaskCheckDeltaE);
  if (item == nullptr)
    return;
  const std::string key = name.empty() ? "CheckDeltaE" : name;
  // More cameras than the scanner has are refused before its label is scanned.
  if (const int cameras = run.m_scanner.GetCameraCount(); item->MaxCamera > cameras) {
    Log_Msg("CheckDeltaE: MaxCamera " + std::to_string(item->MaxCamera) + " is more than the scanner's " +
            std::to_string(cameras) + " cameras");
    shared.SetError(ToQlnResult(kErrDeltaESeeLog));
    return;
  }
  std::string it8;
  {
    // The inner block ends the label task's lifetime before the check's own task is created on the
    // same scanner; only the name is carried out of it.
    CTaskReadBarCode label(&run.m_scanner);
    if (!run.PrepareTask(label, *item, key, -1))
      return;
    // A label without its IT8 name does not fail here; the check refuses the
    // empty name when it opens the reference file.
    label.m_bIt8NameRequired = false;
    label.SetResultStore(false, nullptr);
    run.RunTask(label, kTaskReadBarCode);
    it8 = label.GetIt8Name();
  }
  // After a cancel or an error during the label scan, the check is not started, so the first error
  // stays the one reported.
  if (shared.IsCancelRequested() || shared.GetError() != 0)
    return;

  CTaskCheckDeltaE task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, key, -1))
    return;
  // Without a parameter record the list keeps its initial state; an empty list makes DoTaskUnsafe
  // run through all modes.
  if (const DeltaEParamRecord* record = item->Parameters())
    task.m_DpiList = record->CheckDPIMode;
  task.m_iCameraCount = item->MaxCamera;
  task.m_dOffsetY = item->OffsetY;
  task.m_dGamma = item->Gamma;
  task.m_iSteps = item->Steps;
  task.m_iScanResolution = item->It8dpi;
  task.m_iWhitePoint = item->WhitePoint;
  task.m_iBlackPoint = item->BlackPoint;
  task.m_bSaveLabValues = item->SaveLabValues;
  task.m_bSaveRgbValues = item->SaveRgbValues;
  task.m_strIccProfile = item->ICCprofile;
  task.m_strIt8Path = item->IT8path;
  // The values are assigned by position, so their order must match the members of the limits
  // structure.
  task.m_Limits = {item->AccuracyMean,    item->Accuracy95,    item->AccuracyMax,
                   item->RepeatMean,      item->Repeat95,      item->RepeatMax,
                   item->ConsistencyMean, item->Consistency95, item->ConsistencyMax};
  task.m_bReloadPaper = item->ReloadPaper;
  task.m_bIgnorePossibleDust = item->IgnorePossibleDust;
  task.m_strIt8Name = it8;
  task.m_strSerialNumber = run.m_serialNumber;
  run.RunTask(task, kTaskCheckDeltaE);
  // Copied after the run, because TestLimits fills the help text only while the task is running.
  shared.m_messageText = task.m_strHelpText;
}

}  // namespace qln::worker
