/*
 * Shows the light profiles stored in a scanner and lets the user print or export them. The
 * constructor builds the controls and connects them, then OnInitDialog adapts them to the scanner
 * and loads the first DPI mode. Choosing a DPI writes that mode to the scanner and reads the flash
 * again; UpdateProfileView then passes the profile for m_iColor and m_iProfile to the view.
 * OnExport drives the same steps over every combination and writes pictures and two CSV files.
 * WaitForWarmUp and AfterGrayTest serve a calibration run.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "environment/SuiteTempFolder.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/dialogs/DialogLogic.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"
#include "scanner/CScanner.h"
#include "task/SheetInfo.h"

namespace primetune {

namespace {

// Each row gives id, kind, caption, then x, y, width and height in dialog units. The ids are
// repeated as plain numbers throughout the code, so a change here must be made there too.
const ControlSpec kTemplate225[] = {
    {2, ControlKind::Button, "E&xit", 780, 64, 50, 18},
    {1014, ControlKind::Button, "&Start Basic Calibration", 7, 19, 105, 18},
    {1015, ControlKind::Static, "Elapsed: 0.00", 114, 23, 55, 12},
    {1016, ControlKind::Static, "Insert the Calibration Sheet and press the 'Start' button.", 7, 2, 177, 17},
    {1020, ControlKind::Button, "Gain/Offset", 242, 64, 50, 18},
    {1021, ControlKind::Button, "&Read Flash", 188, 8, 50, 18},
    {1074, ControlKind::MultiLineButton, "Save Load", 114, 61, 30, 18},
    {1023, ControlKind::Frame, "", 7, 84, 823, 360},
    {1025, ControlKind::HScroll, "", 7, 448, 823, 14},
    {1026, ControlKind::Group, "Profile", 242, 7, 56, 53},
    {1101, ControlKind::Radio, "Gain MSB", 246, 17, 50, 10},
    {1102, ControlKind::Radio, "Gain LSB", 246, 27, 50, 10},
    {1103, ControlKind::Radio, "Offset MSB", 246, 37, 50, 10},
    {1104, ControlKind::Radio, "Offset LSB", 246, 47, 50, 10},
    {1031, ControlKind::Group, "Color", 302, 7, 45, 52},
    {1032, ControlKind::Radio, "&Gray", 305, 17, 38, 10},
    {1033, ControlKind::Radio, "&Red", 305, 27, 38, 10},
    {1034, ControlKind::Radio, "&Green", 305, 37, 38, 10},
    {1035, ControlKind::Radio, "&Blue", 305, 47, 38, 10},
    {1037, ControlKind::Button, "Cancel Basic Calibration", 7, 61, 105, 18},
    {1038, ControlKind::Button, "Basic Cal. using default values", 7, 40, 105, 18},
    {1039, ControlKind::CentredText, "Mouse Line", 144, 70, 39, 12},
    {1040, ControlKind::Button, "&Print", 188, 64, 50, 18},
    {1044, ControlKind::Check, "Gray Matching", 114, 36, 62, 10},
    {1057, ControlKind::Check, "Use Iterative calib", 114, 49, 73, 10},
    {1071, ControlKind::Group, "DPI Read", 190, 26, 47, 36},
    {1072, ControlKind::Radio, "Use 0", 195, 33, 38, 9},
    {1073, ControlKind::Radio, "Use 1", 195, 42, 38, 9},
    {1075, ControlKind::Radio, "Use 2", 195, 51, 38, 9},
    {1041, ControlKind::Button, "Kaldor6.log", 188, 0, 50, 7},
    {1043, ControlKind::Button, "&Export", 296, 64, 50, 18},
};

// The array index is the scanner's DPI mode index, so the order matters.
constexpr int kDpiRadios[3] = {1072, 1073, 1075};

}  // namespace

C593_PCAidedBasicCalibration_Dialog::C593_PCAidedBasicCalibration_Dialog(QWidget* parent,
                                                                         CPCAidedBasicCalibration* calibration)
    : CPCAidedDialogBase(parent, calibration)
{
    setWindowTitle("PC Aided Basic Calibration");
    resize(DluX(837), DluY(469));
    // The controls must exist before the connections below, which look up each button by id.
    for (const ControlSpec& s : kTemplate225)
        AddControl(*this, s);
    BindView();
    // Passing this as context makes Qt drop the connection when the dialog is destroyed. Each
    // handler is copied into its connection, so loop variables have to be captured by value.
    auto on = [this](int id, std::function<void()> f) {
        connect(Button(*this, id), &QAbstractButton::clicked, this, [f] { f(); });
    };
    on(1014, [this] { OnStart_PC_BC_Button(); });
    on(1020, [this] { ReadGainOffsetTables(true); });
    on(1021, [this] { ReadProfilesForSelectedDpi(); });
    for (int k = 0; k < 4; ++k)
        on(kProfileRadios[k], [this, k] { OnSelectProfile(k); });
    for (int c : {4, 0, 1, 2})
        on(ColourRadio(c), [this, c] { OnSelectColor(c); });
    on(1037, [this] { OnCancelCalibration(); });
    on(1038, [this] { OnDefaultValues(); });
    on(1040, [this] { OnPrint(); });
    on(1074, [this] { OnLoadSaveCalib(); });
    on(1041, [this] { OnShowLogFile(); });
    on(1043, [this] { OnExport(); });
    // These radios do not exclude each other, so the handler first sets all three and only then
    // reads the profiles, which depend on the checked one.
    for (int i = 0; i < 3; ++i)
        on(kDpiRadios[i], [this, i] {
            SelectDpiRadio(i);
            ReadProfilesForSelectedDpi();
        });
    on(2, [this] { reject(); });
}

// The dialog owns m_pExportFile, and any file still open is closed here.
C593_PCAidedBasicCalibration_Dialog::~C593_PCAidedBasicCalibration_Dialog()
{
    if (m_pExportFile)
        std::fclose(m_pExportFile);
}

// An index outside 0 to 2 clears all three radios.
void C593_PCAidedBasicCalibration_Dialog::SelectDpiRadio(int index)
{
    for (int i = 0; i < 3; ++i)
        CheckControl(*this, kDpiRadios[i], i == index);
}

// Clears all colour radios before checking one. A scanner without colour shows gray, number 4,
// whatever was asked for; m_iColor itself is not changed here.
void C593_PCAidedBasicCalibration_Dialog::SelectColorRadio(int colour)
{
    for (int c : {0, 1, 2, 4})
        CheckControl(*this, ColourRadio(c), false);
    if (!ColourScanner())
        colour = 4;
    // A colour without a radio yields id 0 and leaves the group unchecked.
    if (const int id = ColourRadio(colour))
        CheckControl(*this, id, true);
}

void C593_PCAidedBasicCalibration_Dialog::SelectProfileRadio(int kind)
{
    for (int k = 0; k < 4; ++k)
        CheckControl(*this, kProfileRadios[k], k == kind);
}

// Adapts the controls to the connected scanner and ends by loading the first DPI mode. The scanner
// may be null, in which case the DPI choice is hidden.
void C593_PCAidedBasicCalibration_Dialog::OnInitDialog()
{
    CScanner* s = Scanner();
    m_LPF->m_bUpperHalfZoomsOut = true;
    const bool group2 = s && s->IsFamilyGroup2();
    if (group2)
        for (int id : {1074, 1044, 1057})
            ShowControl(*this, id, false);
    const int n = s ? s->GetDpiModeCount() : 0;
    // With fewer than two modes there is nothing to choose, so the radios and their group box are
    // hidden.
    if (n < 2) {
        for (int id : {1072, 1073, 1075, 1071})
            ShowControl(*this, id, false);
    } else {
        const int r = s->GetResolution();
        for (int i = 0; i < n && i < 3; ++i) {
            const int d = s->GetDpiOfMode(i);
            CheckControl(*this, kDpiRadios[i], d == r);
            // The ampersand makes the first digit the keyboard shortcut, so mode 300 answers to
            // Alt+3.
            SetControlText(*this, kDpiRadios[i], "&" + std::to_string(d));
        }
        if (n == 2)
            ShowControl(*this, 1075, false);
    }
    if (SupportsGrayToneMatch())
        CheckControl(*this, 1044, m_bGrayMatching);
    else
        ShowControl(*this, 1044, false);
    if (group2)
        m_bGrayMatching = false;
    EnableControl(*this, 1037, false);
    SelectProfileRadio(m_iProfile);
    // m_iColor is set to gray before it selects the radio, so that the profile lookup and the
    // radio agree on a scanner without colour.
    if (!ColourScanner())
        m_iColor = 4;
    SelectColorRadio(m_iColor);
    for (int id : {1040, 1026, 1101, 1102, 1103, 1104, 1031, 1032, 1033, 1034, 1035})
        EnableControl(*this, id, false);
    if (!ColourScanner())
        for (int id : {1033, 1034, 1035})
            ShowControl(*this, id, false);
    InitViewAndScannerChecks();
    const bool family593 = s && s->InquiryPages().GetFlag(PageC1, 124, 0, false);
    if (family593) {
        CheckControl(*this, 1044, false);
        CheckControl(*this, 1057, false);
    }
    if (s && s->GetCameraCount() == 1)
        ShowControl(*this, 1044, false);
    EnableControl(*this, 1074, true);
    if (family593 && m_pCalibration) {
        const std::string program = qln::environment::GetProgramFolder();
        const std::string family =
            qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(s->GetScannerFamily()));
        // A settings file in the scanner family's own folder takes precedence over the general
        // one. The paths are joined without a separator, so the program folder must end in one.
        std::string path = program + family + "/Fidello.ini";
        // With an error code, exists reports failure as false instead of throwing, and the general
        // file is used.
        std::error_code ec;
        if (family.empty() || !std::filesystem::exists(path, ec))
            path = program + "Fidello.ini";
        m_pCalibration->m_SheetInfo.ReadFromIni(path, "SheetCalibration");
    }
    // Hides the calibration controls after the steps above have set them, leaving those for
    // viewing, printing and exporting. Code that shows one of these ids must run after this point.
    for (int id : {1041, 1014, 1038, 1037, 1015, 1044, 1057, 1074, 1039, 1016, 1021})
        ShowControl(*this, id, false);
    // The radio must be set before the read, because ReadProfilesForSelectedDpi takes the mode
    // from it. The dialog thus opens on mode 0 whatever resolution the scanner was using.
    SelectDpiRadio(0);
    ReadProfilesForSelectedDpi();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        FitToWorkArea(screen->availableGeometry());
}

// Sizes the dialog, the view and the scroll bar together.
void C593_PCAidedBasicCalibration_Dialog::FitToWorkArea(const QRect& area)
{
    // right and bottom as the exclusive edges of the work area
    const WorkAreaLayout l = primetune::FitToWorkArea(area.left(), area.top(), area.left() + area.width(),
                                                      area.top() + area.height());
    setGeometry(l.dialog.x, l.dialog.y, l.dialog.width, l.dialog.height);
    m_LPF->setGeometry(l.view.x, l.view.y, l.view.width, l.view.height);
    // Comes after setGeometry so that the view records its new rectangle, not the old one.
    m_LPF->StoreWindowRect();
    if (QWidget* bar = Control(*this, 1025))
        bar->setGeometry(l.scrollBar.x, l.scrollBar.y, l.scrollBar.width, l.scrollBar.height);
}

// Writes the chosen DPI mode to the scanner before reading, so that the flash read follows the
// radios. A scanner with a single mode is read as it stands.
void C593_PCAidedBasicCalibration_Dialog::ReadProfilesForSelectedDpi()
{
    CScanner* s = Scanner();
    if (s && s->GetDpiModeCount() > 1) {
        // With no radio checked the index falls back to 0.
        const int index = IsChecked(*this, 1075) ? 2 : IsChecked(*this, 1073) ? 1 : 0;
        const int d = s->GetDpiOfMode(index);
        s->WriteDpiMode(d);
    }
    ReadFlash(false);
}

// Shows the profile for the current colour and kind. If capture is given it also receives that
// profile, but only when profiles are loaded and a calibration is present; otherwise the record is
// left untouched.
void C593_PCAidedBasicCalibration_Dialog::UpdateProfileView(LightProfileExportRecord* capture)
{
    if (m_bProfilesLoaded && m_pCalibration) {
        // The view lets go of the old data before m_shownProfile is replaced.
        m_LPF->SetProfileData(nullptr, -1, false);
        const ScannerLightProfiles& set = m_pCalibration->m_ScannerProfiles[ProfileSetOfColour(m_iColor)];
        // A kind outside 0 to 3 shows the first profile instead of reading past the array.
        const int kind = m_iProfile >= 0 && m_iProfile < 4 ? m_iProfile : 0;
        const std::vector<uint8_t>& chosen = set.Kind[kind];
        // The data is handed over in mode 0, and the mode for the kind is set at the end.
        m_LPF->m_iMode = 0;
        const int length = m_pCalibration->ScannerProfileLength();
        m_shownProfile = chosen;
        // Fills up with zeros so that the length passed to the view never exceeds the buffer: 10
        // stored bytes and a length of 16 add 6 zeros.
        if (static_cast<int>(m_shownProfile.size()) < length)
            m_shownProfile.resize(static_cast<size_t>(length), 0);
        m_LPF->SetProfileData(m_shownProfile.empty() ? nullptr : m_shownProfile.data(), length, false);
        m_LPF->update();
        int dpi = -1;
        // A DPI that cannot be read is recorded as -1.
        if (!Scanner() || Scanner()->ReadDpiMode(&dpi) != 0)
            dpi = -1;
        if (capture) {
            // The record takes the stored bytes, not the padded copy, so its length is what the
            // scanner profile really holds.
            capture->bytes = chosen;
            capture->length = static_cast<int32_t>(chosen.size());
            capture->dpi = dpi;
            capture->colour = m_iColor;
            capture->profile = m_iProfile;
        }
    }
    // Set even when nothing is loaded, so the view's mode follows the chosen kind: 3 for the
    // offset kinds 2 and 3, otherwise 0.
    m_LPF->m_iMode = DrawingModeOfKind(m_iProfile);
}

// Fits the view to the number of pixels the cameras deliver. The length can only shrink: a sum
// beyond the view's length is ignored, since the view has no bytes for it.
void C593_PCAidedBasicCalibration_Dialog::SetPrintHeader()
{
    SetPrintLines();
    CScanner* s = Scanner();
    if (m_pCalibration && s) {
        const int length = PrintHeaderLength(m_pCalibration->m_iScannerProfilePixels, s->GetCameraCount());
        if (length >= 0 && length <= m_LPF->Length()) {
            m_printLength = length;
            // The view keeps its bytes (already in their drawn form) and takes the length.
            if (length > 0 && m_LPF->Profile() && length != m_LPF->Length()) {
                // The bytes belong to the view that is about to be given new data, so they are
                // copied first.
                const std::vector<uint8_t> bytes(m_LPF->Profile(), m_LPF->Profile() + length);
                const int mode = m_LPF->m_iMode;
                // Mode 0 keeps bytes that are already converted from being converted again; the
                // real mode returns right after.
                m_LPF->m_iMode = 0;
                m_LPF->SetProfileData(bytes.data(), length, false);
                m_LPF->m_iMode = mode;
            }
        }
    }
}

void C593_PCAidedBasicCalibration_Dialog::OnPrint()
{
    SetPrintHeader();
    m_LPF->OnPrint(0);
}

// Fills the four m_GainOffsetTables through the gain/offset dialog. With show set the call blocks
// until the user closes it; without it the dialog stays off screen and only supplies the values,
// as the export needs.
void C593_PCAidedBasicCalibration_Dialog::ReadGainOffsetTables(bool show)
{
    CAnalogGainOffset_Dialog dialog(nullptr, m_report);
    dialog.SetScanner(Scanner());
    if (show)
        dialog.exec();
    dialog.GetValues(m_GainOffsetTables[0], m_GainOffsetTables[1], m_GainOffsetTables[2], m_GainOffsetTables[3]);
}

void C593_PCAidedBasicCalibration_Dialog::OnShowLogFile()
{
    ShowInExplorer(GetLogFile());
}

// Returns an empty string both for a serial that cannot name a folder and for a folder that cannot
// be made. Only the first case is logged here, and OnExport tells the user in both.
std::string C593_PCAidedBasicCalibration_Dialog::GetExportFolder()
{
    const std::string service =
        m_serviceFolder ? m_serviceFolder() : qln::environment::GetServiceFolder().string();
    const std::string serial = Scanner() ? Scanner()->GetSerialNumber() : std::string();
    std::string why;
    const std::string folder = ExportFolderPath(service, serial, &why);
    if (folder.empty()) {
        Log_Msg(why, false);
        return {};
    }
    return CreateExportFolder(folder) ? folder : std::string();
}

// Closes a file left open before reusing the one handle. If opening fails the handle stays null,
// and the Write functions then do nothing.
void C593_PCAidedBasicCalibration_Dialog::OpenExportFile(const std::string& baseName)
{
    if (m_pExportFile) {
        std::fclose(m_pExportFile);
        m_pExportFile = nullptr;
    }
    const std::string path = m_exportFolder + "/" + baseName + ".csv";
    // Binary mode keeps the "\r\n" line ends of the CSV text as they are on every platform.
    m_pExportFile = std::fopen(path.c_str(), "wb");
}

void C593_PCAidedBasicCalibration_Dialog::WriteProfilesCsv(const std::vector<LightProfileExportRecord>& records)
{
    primetune::WriteProfilesCsv(m_pExportFile, records);
}

void C593_PCAidedBasicCalibration_Dialog::WriteGainOffsetCsv(const std::vector<GainOffsetExportRecord>& records)
{
    primetune::WriteGainOffsetCsv(m_pExportFile, records, Scanner() ? Scanner()->GetCameraCount() : 0);
}

// Exports every DPI mode, colour and profile kind. Each mode gives 4 * 4 = 16 pictures and as many
// profile records, plus one gain/offset record, so two modes give 32 pictures and 32 columns in
// the profile CSV. Does nothing while a calibration is running.
void C593_PCAidedBasicCalibration_Dialog::OnExport()
{
    CScanner* s = Scanner();
    if (!s || m_bRunning)
        return;
    const int n = s->GetDpiModeCount();
    const std::string folder = GetExportFolder();
    if (folder.empty()) {
        // Nothing is written outside the service folder's export folders.
        Message("The light profiles cannot be exported: the export folder for the serial number \"" +
                s->GetSerialNumber() + "\" cannot be made.");
        return;
    }
    m_exportFolder = folder;
    std::vector<LightProfileExportRecord> profiles;
    std::vector<GainOffsetExportRecord> tables;
    for (int i = 0; i < n; ++i) {
        // The radio has to match the mode, since ReadProfilesForSelectedDpi selects the mode from
        // it again.
        SelectDpiRadio(i);
        const int d = s->GetDpiOfMode(i);
        s->WriteDpiMode(d);
        ReadProfilesForSelectedDpi();
        for (int c : {0, 1, 2, 4})
            for (int k = 0; k < 4; ++k) {
                // UpdateProfileView reads these members, while the radios only make the picture
                // show the same choice, so both are set.
                m_iColor = c;
                SelectColorRadio(c);
                m_iProfile = k;
                SelectProfileRadio(k);
                // UpdateProfileView fills the record only while this flag is set.
                m_bProfilesLoaded = true;
                LightProfileExportRecord record;
                UpdateProfileView(&record);
                profiles.push_back(std::move(record));
                // Lets pending updates of the view and radios run before the picture is taken.
                PumpMessages();
                // Comes before grab so that the picture carries the print lines and the printed
                // length.
                SetPrintHeader();
                const QPixmap shot = grab();
                // Made again for each picture, in case the folder was removed during the export.
                CreateExportFolder(folder);
                shot.save(QString::fromStdString(ScreenshotPath(folder, d, k, c)), "PNG");
            }
        GainOffsetExportRecord record;
        record.dpi = d;
        ReadGainOffsetTables(false);
        // A raw copy, so record.tables and m_GainOffsetTables must keep the same element type and
        // layout.
        std::memcpy(record.tables, m_GainOffsetTables, sizeof record.tables);
        tables.push_back(record);
    }
    // Both CSV files use the single handle in turn. Each is closed before the next step, so both
    // are complete on disk when the user is asked about opening the folder.
    OpenExportFile(qln::environment::kDigitalGainOffsetProfilesName);
    WriteProfilesCsv(profiles);
    if (m_pExportFile) {
        std::fclose(m_pExportFile);
        m_pExportFile = nullptr;
    }
    OpenExportFile(qln::environment::kAnalogGainOffsetProfilesName);
    WriteGainOffsetCsv(tables);
    if (m_pExportFile) {
        std::fclose(m_pExportFile);
        m_pExportFile = nullptr;
    }
    qln::op::Prompt prompt;
    prompt.caption = "";
    prompt.text = ExportDoneText(folder);
    prompt.buttons = qln::op::Buttons::OkCancel;
    prompt.defaultAnswer = qln::op::Answer::Cancel;
    if (qln::op::Ask(prompt) == qln::op::Answer::Ok) {
        // A callback, if set, takes the place of starting the file browser.
        if (m_openFolder)
            m_openFolder(folder);
        else
            RunExplorer(folder);
    }
}

void C593_PCAidedBasicCalibration_Dialog::ShowElapsed(const std::string& text)
{
    // The text is set only when it has changed, which spares needless repaints when this is called
    // often.
    if (ControlText(*this, 1015) != text)
        SetControlText(*this, 1015, text);
}

// Polls the scanner about every 100 ms until CWarmUpWait ends the wait: warm-up over, a failed
// read, an abort or the deadline passed. The caller gets no result and cannot tell these apart.
void C593_PCAidedBasicCalibration_Dialog::WaitForWarmUp()
{
    CScanner* s = Scanner();
    if (!s)
        return;
    CWarmUpWait wait(plat::CurrentClock());
    for (;;) {
        uint8_t status[21] = {};
        int received = 0;
        // Continue reads up to byte 20, so a reply shorter than 21 bytes counts as a failed read.
        const bool ok = s->ReadStatus(status, received, sizeof status) == 0 && received >= 21;
        int left = 0;
        if (!wait.Continue(ok, status, received, m_pCalibration && m_pCalibration->m_bAbort, &left))
            break;
        ShowStatus(WarmUpText(left));
        // Events are handled inside the loop so that the countdown is drawn and a click on Cancel
        // can set m_bAbort.
        PumpMessages();
        PumpMessages();
        plat::SleepMs(100);
    }
}

// Finishes a gray test. An error goes to the base class; otherwise generation 5 scanners get a
// report file, and others have the gray matching values enabled and stored in the scanner.
void C593_PCAidedBasicCalibration_Dialog::AfterGrayTest(CGrayTest& test)
{
    CScanner* s = Scanner();
    if (test.m_iError != QLN_GRAY_TEST_NO_ERROR) {
        CPCAidedDialogBase::AfterGrayTest(test);
        return;
    }
    if (s->GetGeneration() == 5) {
        bool use = false;
        std::string fixedPath, chassis;
        ReadFixedPathFile(use, fixedPath, chassis);
        // Without a fixed-path file the settings' own default: the suite's
        // temporary folder (never the current folder).
        if (fixedPath.empty())
            fixedPath = qln::environment::GetSuiteTempFolder();
        if (!fixedPath.empty() && fixedPath.back() != '/' && fixedPath.back() != '\\')
            fixedPath += '/';
        // The report goes into a folder per chassis number: "/data" and "A12" give
        // "/data/A12/Sm_GrayTest.xls" as the suggestion.
        std::string folder = fixedPath + test.m_szChassisNumber;
        if (folder.back() != '/')
            folder += '/';
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string name = "Sm_GrayTest.xls";
        MakeUniqueFileName(folder, name);
        // This changes the current folder for the whole process, so
        // SetCurrentFolderToProgramFolder has to run at the end of this branch.
        std::filesystem::current_path(folder, ec);
        std::string chosen = folder + name;
        // The callback gets the path by reference and may change or clear it. An empty path means
        // that no report is written, as when the user cancels the file dialog.
        if (m_chooseReportFile) {
            m_chooseReportFile(chosen);
        } else if (BrowseForSaveFile(this, *s, "xls", "Gray Test File", chosen, folder, nullptr, false, false) !=
                   kDialogOk) {
            chosen.clear();
        }
        if (!chosen.empty() && m_steps.writeGrayTestReport)
            m_steps.writeGrayTestReport(test, chosen);
        SetCurrentFolderToProgramFolder();
    } else {
        s->SetEnableGrayToneMatchValues(true);
        const int r = s->Send253Q5();
        if (r != 0)
            m_report(r, s->GetHandle(), "Grat Matching Store In Flash");
    }
    ShowStatus("Done");
    if (m_pCalibration && m_pCalibration->m_bCalibrationFailed)
        ShowStatus("Done but failed in Basic calibration");
    if (test.m_iError != QLN_GRAY_TEST_NO_ERROR)
        ShowStatus("Done but failed in Gray calibration");
    PumpMessages();
}

}  // namespace primetune
