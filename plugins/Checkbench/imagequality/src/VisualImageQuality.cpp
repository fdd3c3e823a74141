/*
 * Carries one picture per DoTest call from the scanner to a TIFF, the viewer and, on request, the
 * host's folder. DoTest empties the picture folder, prepares the scanner, scans into m_Picture,
 * sets the scanner up again, and only then looks at whether there is a picture to write. The
 * result code belongs to the caller; the preset, a failing scan and the operator's answer
 * overwrite it in turn, so the last one stands. The host's record may be null, and both it and the
 * result must outlive the object.
 */
#include "checkbench/imagequality/VisualImageQuality.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <string>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "imagefiles/IccProfileReader.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace qln::checkbench {

namespace {

namespace fs = std::filesystem;

constexpr char kCallerName[] = "CVisualImageQuality::DoTest";
constexpr char kCallerSource[] = "Modules/QlnTest/Checkbench/VisualImageQuality/VisualImageQuality";
constexpr int kBeforeScanLine = 65;
constexpr int kAfterScanLine = 126;
constexpr uint8_t kCalculationListPage = 193;
constexpr uint8_t kCalculationListOffset = 124;
constexpr int kColourKind = 3;
constexpr int kGreyKind = 2;
constexpr int kByte68 = 100;

std::string Caller(int line)
{
    return std::string(kCallerName) + " (" + kCallerSource + " line " + std::to_string(line) + ")";
}

// A failure number the host left unset would report the failure as success.
QlnResult FailureCode(const VisualImageQualityParamRecord* settings, int32_t hostNumber, int builtIn)
{
    // Host number 1148 is used as it is; 0, a negative number or a missing record gives the
    // built-in one.
    return ToQlnResult(settings != nullptr && hostNumber > 0 ? hostNumber : builtIn);
}

bool MakeFolder(const std::string& folder)
{
    if (folder.empty()) return false;
    std::error_code error;
    fs::create_directories(folder, error);
    // Asks the disk instead of using the return value of create_directories, which is false for a
    // folder that already exists. A plain file of that name gives false too, without an exception.
    return fs::is_directory(folder, error);
}

std::string WithSeparator(std::string folder)
{
    // An empty folder stays empty so that MakeFolder refuses it; a separator added here would make
    // it the root folder.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

}  // namespace

VisualImageQualityParamRecord BuiltInVisualImageQualityValues()
{
    VisualImageQualityParamRecord values;
    values.ExtraValue1 = kVisualImageQualityTaskFailedError;
    values.ExtraValue2 = kVisualImageQualityFailedByUserError;
    values.XOffset_Inch = 0.0;
    values.YOffset_Inch = 0.0;
    values.Width_Inch = 0.0;
    values.Height_Inch = 0.0;
    values.Resolution = 0;
    values.Gamma = 2.2;
    values.WhitePoint = 255;
    values.BlackPoint = 0;
    values.CFC_Use = false;
    values.CFC_Depth = 0;
    values.LA_Use = false;
    values.CSC_Use = false;
    values.RGB_Scan = true;
    values.MaxRescanCount = -1;
    values.ScanSpeed = -1;
    values.DPIMode = -1;
    return values;
}

bool ShowPictureInViewer(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

CVisualImageQuality::CVisualImageQuality(CScanner* scanner, const VisualImageQualityParamRecord* settings,
                                         void* results, QlnResult* result)
    : m_pScanner(scanner), m_pSettings(settings), m_pResults(results), m_pResult(result),
      m_Values(BuiltInVisualImageQualityValues())
{
}

std::string CVisualImageQuality::PictureFolder()
{
    const std::string temp = environment::GetSuiteTempFolder();
    return temp.empty() ? std::string() : temp + kVisualImageQualityFolderName;
}

QlnResult CVisualImageQuality::PresetResult() const
{
    return FailureCode(m_pSettings, m_pSettings != nullptr ? m_pSettings->ExtraValue1 : 0,
                       kVisualImageQualityTaskFailedError);
}

bool CVisualImageQuality::RescanAllowed() const
{
    // The count starts at -1, so it is 0 after the first scan. With a limit of 1, 0 < 1 allows one
    // rescan and 1 < 1 refuses the next; a limit of 0 or -1 allows none.
    return m_pSettings == nullptr || m_iScanCount < m_pSettings->MaxRescanCount;
}

void CVisualImageQuality::SetResult(QlnResult result)
{
    if (m_pResult != nullptr) *m_pResult = result;
}

void CVisualImageQuality::DoTest()
{
    const std::string folder = PictureFolder();
    // Without the folder the scan still runs; only writing the picture fails later.
    if (MakeFolder(folder))
        DeleteFolderFiles(folder);
    else
        Log_Msg_Txt("Visual Image Quality: the picture folder cannot be made", folder);
    if (m_pScanner == nullptr) return;
    CScanner& s = *m_pScanner;

    // Takes the mode with the highest index: with modes of 25 and 50 dpi, index 1 gives 50. The
    // resolution is read back afterwards, so the order matters.
    s.CIS_SelectModeForDPI(s.GetDpiOfMode(s.GetDpiModeCount() - 1));
    m_Values.Resolution = s.GetResolution();
    const bool takesList = s.InquiryPages().GetFlag(static_cast<PageType>(kCalculationListPage),
                                                    kCalculationListOffset, 0, false);
    if (takesList) {
        AddList list;
        s.InitCalculations(&list);
        list.entry[AddList::eSSTC] = true;
        list.entry[AddList::eBPI] = false;
        list.entry[AddList::eLGO] = true;
        list.entry[AddList::eRS] = true;
        list.entry[AddList::eCORR] = m_Values.LA_Use;
        s.EnableCalculations(&list, Caller(kBeforeScanLine));
    }
    // The record replaces all the values or none. With resolution 0 its width of 4 inches is
    // ignored as well, and the built-in sheet is scanned.
    if (m_pSettings != nullptr && m_pSettings->Resolution > 0) m_Values = *m_pSettings;

    CScan scan;
    scan.m_ptrScanner = &s;
    scan.m_ptrPic = &m_Picture;
    // Read from the record and not from m_Values, so a DPI mode counts even where resolution 0
    // kept the built-in values.
    if (m_pSettings != nullptr && m_pSettings->DPIMode > 0) {
        s.CIS_SelectModeForDPI(m_pSettings->DPIMode);
        scan.m_bSkipModeSelection = true;
    }
    // The wrapper refuses an empty window: the built-in area is the sheet.
    const double width = m_Values.Width_Inch > 0.0 ? m_Values.Width_Inch : kChartWidthInches;
    // Each side falls back by itself: width 4 and height 0 scan 4 x 24 inches.
    const double height = m_Values.Height_Inch > 0.0 ? m_Values.Height_Inch : kChartLengthInches;
    const int scanned =
        scan.Scan(m_Values.XOffset_Inch, m_Values.YOffset_Inch, width, height, m_Values.Resolution,
                  m_Values.RGB_Scan ? kColourKind : kGreyKind, false, m_Values.WhitePoint, m_Values.BlackPoint,
                  kByte68, 0, m_Values.Gamma, m_Values.CSC_Use ? 1 : 0, m_Values.CFC_Use ? 1 : 0, m_Values.CFC_Depth);
    // A good scan leaves the code alone, since only the operator can pass the item. A failed one
    // goes on, because the scanner must still be set up again and the paper loaded.
    if (scanned != 0) {
        Log_Msg_Hex("Visual Image Quality: the scan ended with", scanned);
        SetResult(static_cast<QlnResult>(scanned));
    }
    // Failed scans count towards the rescan limit too.
    ++m_iScanCount;
    s.SetScanOptions9And19(0, static_cast<unsigned int>(m_Values.CFC_Depth));
    if (takesList) {
        AddList list;
        s.InitCalculations(&list);
        list.entry[AddList::eSSTC] = false;
        list.entry[AddList::eBPI] = false;
        list.entry[AddList::eRS] = false;
        list.entry[AddList::eCORR] = false;
        list.entry[AddList::eLGO] = true;
        s.EnableCalculations(&list, Caller(kAfterScanLine));
    }
    s.LoadPaperAndWait();

    if (m_Picture.m_Buffer == nullptr || m_Picture.m_iReceived <= kShownPictureMinBytes) {
        Log_Msg_Int("Visual Image Quality: nothing to show, bytes scanned", m_Picture.m_iReceived);
        return;
    }
    if (folder.empty()) return;
    const std::string path = folder + kVisualImageQualityFileName;
    const QlnResult written = WritePicture(path);
    if (written != 0) {
        Log_Msg_Hex("Visual Image Quality: the picture was not written", static_cast<int>(written));
        return;
    }
    // Stays empty until a first picture has been written, which tells Failed that there is nothing
    // to copy.
    m_strLastPicture = path;
    if (!ShowPictureInViewer(path)) Log_Msg_Txt("Visual Image Quality: no viewer took the picture", path);
    if (m_pSettings != nullptr && m_pSettings->SaveScans) CopyToHostFolder(path);
}

QlnResult CVisualImageQuality::WritePicture(const std::string& path)
{
    if (m_Picture.GetBytesPerPixel() < 3) return m_Picture.WriteTiff(path.c_str());
    // The profile is the system's or the user's colour profile of that name.
    CFileIccProfileReader profile;
    profile.SetPath(u"it8agx-pcg.icc");
    // Opened only to learn whether the profile can be found; the writer below takes it by name.
    const bool found = profile.Open() == 0;
    profile.Close();
    if (!found) {
        Log_Msg_Txt("Visual Image Quality: ICC profile not found, the picture has none", kVisualImageQualityProfile);
        return m_Picture.WriteTiff(path.c_str());
    }
    return m_Picture.WriteTiffWithProfile(path.c_str(), kVisualImageQualityProfile);
}

void CVisualImageQuality::CopyToHostFolder(const std::string& path) const
{
    // Reads the record unchecked, so callers must have tested m_pSettings. A copy that fails is
    // logged and leaves the item's code as it is.
    const std::string folder = WithSeparator(m_pSettings->OutputFolder);
    if (!MakeFolder(folder) || !CopyFileTailToFolder(path, folder, 0))
        Log_Msg_Txt("Visual Image Quality: the picture could not be copied to", folder);
}

void CVisualImageQuality::Failed()
{
    // Replaces the scan's own failure code, if there was one.
    SetResult(FailureCode(m_pSettings, m_pSettings != nullptr ? m_pSettings->ExtraValue2 : 0,
                          kVisualImageQualityFailedByUserError));
    if (m_pSettings != nullptr && m_pSettings->FlagA && !m_strLastPicture.empty()) CopyToHostFolder(m_strLastPicture);
}

void CVisualImageQuality::Passed() { SetResult(0); }

}  // namespace qln::checkbench
