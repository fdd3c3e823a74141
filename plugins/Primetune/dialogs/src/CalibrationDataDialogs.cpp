/*
 * Runs two service dialogs: one saves the scanner's calibration data to a log file and stores it
 * back part by part, the other scans a colour chart and shows its measured deviation. In the
 * first, reading a file fills a kept data object, and the store handlers for its parts do nothing
 * until that has happened. The second copies its edits into a job, runs the job on a worker thread
 * and waits in a nested event loop. The worker uses the job and never the widgets; the dialog
 * reads the result after the wait has joined the thread.
 */
#include "primetune/dialogs/CalibrationDataDialogs.h"

#include <QAbstractButton>
#include <QRadioButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "basiccal/BasicCalibrationThread.h"
#include "calport/CColorMatrix.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "operator/FileDialogs.h"
#include "primetune/dialogs/DialogControls.h"
#include "scanner/CScanner.h"

namespace primetune {

// Gives a dialog that was handed no reporter the ordinary error report.
ErrorReporter DefaultErrorReporter()
{
    return [](int code, int handle, const char* origin) { ReportErrorCode(code, handle, origin); };
}

// ---- Save and load calibration data ----

namespace {
// Ids are unique only within one dialog: 1078 is a button here but a matrix edit in kTemplate227.
// Lookups therefore always name their dialog.
const ControlSpec kTemplate226[] = {
    {1075, ControlKind::Button, "Select File name", 7, 7, 80, 14},
    {1076, ControlKind::Static, "FileName", 92, 9, 250, 12},
    {1041, ControlKind::Button, "Calibration To File", 7, 27, 100, 14},
    {1042, ControlKind::Button, "Read File", 7, 47, 100, 14},
    {1079, ControlKind::Button, "Store Analoug Gain Offset", 117, 27, 110, 14},
    {1078, ControlKind::Button, "Store Start Stop WP / BP", 117, 45, 110, 14},
    {1080, ControlKind::Button, "Store Reference profiles", 117, 63, 110, 14},
    {1081, ControlKind::Button, "Store Align and Stitch", 117, 81, 110, 14},
    {1082, ControlKind::Button, "Store Gray Matching", 117, 99, 110, 14},
    {1083, ControlKind::Button, "Store CSC Matrix", 117, 117, 110, 14},
    {1077, ControlKind::Button, "Store All in Scanner", 117, 139, 110, 14},
    {1092, ControlKind::Button, "Store FLASH", 237, 27, 70, 14},
    {1043, ControlKind::Button, "&Check Color", 237, 47, 70, 14},
    {2, ControlKind::Button, "E&xit", 237, 139, 70, 14},
};
}  // namespace

C593_SaveLoadCalibrationData_Dialog::C593_SaveLoadCalibrationData_Dialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Save Load Calibration Data");
    resize(DluX(350), DluY(165));
    for (const ControlSpec& s : kTemplate226)
        AddControl(*this, s);
    // Binds a button to a member function without arguments; the loop above must already have
    // created the controls for the lookup to find them.
    auto on = [this](int id, void (C593_SaveLoadCalibrationData_Dialog::*handler)()) {
        connect(Button(*this, id), &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(1075, &C593_SaveLoadCalibrationData_Dialog::OnSelectFileName);
    on(1041, &C593_SaveLoadCalibrationData_Dialog::OnCalibrationToFile);
    on(1042, &C593_SaveLoadCalibrationData_Dialog::OnReadFile);
    on(1079, &C593_SaveLoadCalibrationData_Dialog::OnStoreGainOffset);
    on(1078, &C593_SaveLoadCalibrationData_Dialog::OnStoreStartStop);
    on(1080, &C593_SaveLoadCalibrationData_Dialog::OnStoreReferenceProfiles);
    on(1081, &C593_SaveLoadCalibrationData_Dialog::OnStoreAlignAndStitch);
    on(1082, &C593_SaveLoadCalibrationData_Dialog::OnStoreGrayMatching);
    on(1083, &C593_SaveLoadCalibrationData_Dialog::OnStoreColorMatrix);
    on(1077, &C593_SaveLoadCalibrationData_Dialog::OnStoreAll);
    on(1092, &C593_SaveLoadCalibrationData_Dialog::OnStoreFlash);
    on(1043, &C593_SaveLoadCalibrationData_Dialog::OnCheckColor);
    connect(Button(*this, 2), &QAbstractButton::clicked, this, &QDialog::reject);
}

C593_SaveLoadCalibrationData_Dialog::~C593_SaveLoadCalibrationData_Dialog() = default;

int C593_SaveLoadCalibrationData_Dialog::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

std::string C593_SaveLoadCalibrationData_Dialog::DefaultPath()
{
    return (qln::environment::GetProgramDataFolder() / "_Calibration" / "Calibration.Log").string();
}

// Cuts behind the last separator of either kind and keeps it, so "data/cal/Calibration.Log" gives
// "data/cal/". A text without a separator comes back unchanged.
std::string C593_SaveLoadCalibrationData_Dialog::FolderOf(const std::string& text)
{
    const size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(0, cut + 1);
}

void C593_SaveLoadCalibrationData_Dialog::OnInitDialog()
{
    SetControlText(*this, 1076, DefaultPath());
}

std::string C593_SaveLoadCalibrationData_Dialog::FileName() const
{
    // The name field holds at most 259 characters.
    std::string text = ControlText(*this, 1076);
    if (text.size() > 259)
        text.resize(259);
    return text;
}

// The work runs on the window's own thread and blocks it. The button is disabled before the
// waiting events are processed, so the window can repaint in that state and a second click already
// queued cannot start the same work again.
void C593_SaveLoadCalibrationData_Dialog::WithButtonDisabled(int id, const std::function<void()>& work)
{
    EnableControl(*this, id, false);
    PumpMessages();
    work();
    EnableControl(*this, id, true);
}

void C593_SaveLoadCalibrationData_Dialog::OnSelectFileName()
{
    // The current name is offered as the starting point, and a cancelled choice leaves the field
    // as it was.
    std::string path = FileName();
    if (BrowseForOpenFile(this, m_pScanner, "Log", "Calibration", path, "", nullptr, false, true) == kDialogOk)
        SetControlText(*this, 1076, path);
}

void C593_SaveLoadCalibrationData_Dialog::OnCalibrationToFile()
{
    WithButtonDisabled(1041, [this] {
        // A copy taken before the switch. It is declared ahead of the guard, which holds only a
        // reference to it and must therefore be destroyed first.
        const std::string previous = GetLogFile();
        // The previous log file comes back on every way out.
        struct Restore {
            const std::string& path;
            ~Restore() { SetLogFile(path); }
        } restore{previous};
        const std::string name = FileName();
        std::error_code ec;
        // The logger takes absolute paths only; a bare name lies in the current folder.
        const std::string logPath = std::filesystem::absolute(name, ec).string();
        const std::string folder = FolderOf(name);
        // Removed before the logger is pointed at this path, so nothing of an earlier run remains
        // in the new file.
        std::filesystem::remove(logPath, ec);
        SetLogFile(logPath);
        if (!m_pScanner)
            return;
        // The data object is local: this run does not replace the data that OnReadFile keeps for
        // the store buttons.
        CScannerCalibrationData data;
        data.ReadAllProfilesFromScanner(*m_pScanner, folder.c_str());
    });
}

void C593_SaveLoadCalibrationData_Dialog::OnReadFile()
{
    WithButtonDisabled(1042, [this] {
        if (!m_pScanner)
            return;
        // One object serves repeated reads, so its earlier profiles are freed before the next file
        // is read. The scanner test comes first; without a scanner the earlier data stays.
        if (!m_pCalibrationData)
            m_pCalibrationData = std::make_unique<CScannerCalibrationData>();
        else
            m_pCalibrationData->FreeProfiles();
        const std::string path = FileName();
        m_pCalibrationData->ReadLogText(path.c_str(), *m_pScanner);
    });
}

void C593_SaveLoadCalibrationData_Dialog::OnStoreGainOffset()
{
    WithButtonDisabled(1079, [this] {
        if (m_pCalibrationData && m_pScanner)
            m_pCalibrationData->StoreGainOffset(*m_pScanner);
    });
}

// One button covers two parts of the data, the start/stop values and then the patches.
void C593_SaveLoadCalibrationData_Dialog::OnStoreStartStop()
{
    WithButtonDisabled(1078, [this] {
        if (!m_pCalibrationData || !m_pScanner)
            return;
        m_pCalibrationData->StoreStartStop(*m_pScanner);
        m_pCalibrationData->StorePatches(*m_pScanner);
    });
}

void C593_SaveLoadCalibrationData_Dialog::OnStoreReferenceProfiles()
{
    WithButtonDisabled(1080, [this] {
        if (!m_pCalibrationData || !m_pScanner)
            return;
        // The folder follows the name field as it stands at this click; it is not remembered from
        // OnReadFile.
        const std::string folder = FolderOf(FileName());
        m_pCalibrationData->StoreReferenceProfiles(*m_pScanner, folder.c_str());
    });
}

void C593_SaveLoadCalibrationData_Dialog::OnStoreAlignAndStitch()
{
    WithButtonDisabled(1081, [this] {
        if (!m_pCalibrationData || !m_pScanner)
            return;
        m_pCalibrationData->StoreAlignment(*m_pScanner);
        m_pCalibrationData->StoreStitch(*m_pScanner);
    });
}

void C593_SaveLoadCalibrationData_Dialog::OnStoreGrayMatching()
{
    WithButtonDisabled(1082, [this] {
        if (m_pCalibrationData && m_pScanner)
            m_pCalibrationData->StoreGrayToneMatch(*m_pScanner);
    });
}

void C593_SaveLoadCalibrationData_Dialog::OnStoreColorMatrix()
{
    WithButtonDisabled(1083, [this] {
        if (m_pCalibrationData && m_pScanner)
            m_pCalibrationData->StoreColorMatrix(*m_pScanner);
    });
}

// Calls the single handlers, each of which tests for data and scanner itself and disables its own
// button for its step. Flash is not included; that is left to OnStoreFlash.
void C593_SaveLoadCalibrationData_Dialog::OnStoreAll()
{
    WithButtonDisabled(1077, [this] {
        OnStoreGainOffset();
        OnStoreStartStop();
        OnStoreReferenceProfiles();
        OnStoreAlignAndStitch();
        OnStoreGrayMatching();
        OnStoreColorMatrix();
    });
}

// Needs only a scanner, not a file read beforehand, because it passes none of the kept data on.
void C593_SaveLoadCalibrationData_Dialog::OnStoreFlash()
{
    if (m_pScanner)
        m_pScanner->StoreToFlash(kFlashLabel);
}

void C593_SaveLoadCalibrationData_Dialog::OnCheckColor()
{
    // When set, the hook takes the place of the dialog.
    if (m_openCheckColor) {
        m_openCheckColor(m_pScanner);
        return;
    }
    C593_CheckColor_Dialog dialog;
    // Set before exec because both loading the matrices and scanning take the scanner from the
    // job.
    dialog.m_CheckColor.m_pScanner = m_pScanner;
    dialog.exec();
}

// ---- Check colour job ----

CCheckColorJob::CCheckColorJob()
{
    static const double kStart[9] = {1.079, 0.063, -0.023, 0.096, 1.221, -0.236, -0.175, -0.284, 1.26};
    // Both modes start from the same numbers: index 0 serves 600 dpi and index 1 serves 1200 dpi.
    // They hold until a load, a learn or the edits at a scan replace them.
    for (auto& m : m_Matrix)
        for (int i = 0; i < 9; ++i)
            m[i] = kStart[i];
}

CCheckColorJob::~CCheckColorJob() = default;

// Identifies the sheet if needed, sets dpi mode and matrix, then scans the chart into
// m_AutoStitch.m_Pic for MeasureChart. Returns 0 on success, 1 without a scanner or when the scan
// fails, or the identification's own error code.
int CCheckColorJob::ScanChart()
{
    if (!m_pScanner)
        return 1;
    // Kept between checks, so a sheet identified once need not be identified again.
    if (!m_pCalibration)
        m_pCalibration = std::make_unique<CPCAidedBasicCalibration>(m_pScanner, 0);
    const std::string name = m_pCalibration->m_SheetInfo.GetIt8RefFile();
    // An empty name or this default one counts as not yet identified. Any other name skips the
    // identification.
    if (name.empty() || name == "IT8data.it8") {
        m_pCalibration->m_ptrScanner = m_pScanner;
        BasicCalibrationThreadParameter record;
        record.m_pCalibration = m_pCalibration.get();
        record.m_bRunning = true;
        // Called directly rather than on a thread of its own, so the result can be read on the
        // next line.
        IdentifySheetThread(&record);
        if (record.m_iResult != 0)
            return record.m_iResult;
    }
    // The dpi mode is switched before the matrix is written, the same order in which OnLoadCsc
    // switches before reading.
    m_pScanner->WriteDpiMode(m_iUseMode == 1 ? 1200 : 600);
    int handle = m_pScanner->GetHandle();
    CScannerInterface link(handle);
    CColorMatrix matrix(link);
    const int mode = m_iUseMode == 1 ? 1 : 0;
    double values[9];
    for (int i = 0; i < 9; ++i)
        values[i] = m_Matrix[mode][i];
    matrix.Set(ColorMatrixNTSC, values);
    m_AutoStitch.m_Scanner.AttachHandle(m_pScanner->GetHandle());
    m_AutoStitch.m_bTestSheetLayout = true;
    const bool scanned = m_AutoStitch.Scan(1);
    // The picture is written before the scan's result is looked at, so a failed scan can leave one
    // too.
    if (m_bSavePicture) {
        const std::string path = (qln::environment::GetProgramDataFolder() / "CheckColor.tif").string();
        m_AutoStitch.m_Pic.WriteTiff(path.c_str());
    }
    return scanned ? 0 : 1;
}

// Looks in the program folder, its IT8 folder and the scanner family's IT8 folder, in that order,
// and takes the first regular file. False means there is no calibration object or no usable plain
// file name. True does not prove that the file exists, because the first candidate is handed back
// when none is found.
bool CCheckColorJob::ReferencePath(std::string& path) const
{
    path.clear();
    if (!m_pCalibration)
        return false;
    const std::string name = m_pCalibration->m_SheetInfo.GetIt8RefFile();
    // The name is appended to folder paths, so one that is a folder reference or contains a
    // separator is refused.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return false;
    const std::string program = qln::environment::GetProgramFolder();
    std::vector<std::string> candidates = {program + name, program + "IT8/" + name};
    if (m_pScanner) {
        const std::string family = qln::environment::GetScannerFamilyCode(
            static_cast<uint32_t>(m_pScanner->GetScannerFamily()));
        if (!family.empty())
            candidates.push_back(program + family + "/IT8/" + name);
    }
    std::error_code ec;
    for (const std::string& c : candidates)
        if (std::filesystem::is_regular_file(c, ec)) {
            path = c;
            return true;
        }
    // The colour calibration looks for a missing file in the common it8 folder.
    path = candidates.front();
    return true;
}

// Works on the picture ScanChart left behind, so it must run after it. A chart that is not found
// gives the result for 527, a missing reference name the one for 506. On success the figure stays
// in m_ColorCalibration, where OnScan reads it.
int CCheckColorJob::MeasureChart()
{
    m_FindIT8.m_ptrPic = &m_AutoStitch.m_Pic;
    m_FindIT8.m_ptrPic_Raw = &m_AutoStitch.m_Pic;
    if (!m_FindIT8.SearchThreshold(""))
        return static_cast<int>(ToQlnResult(527));
    std::string path;
    if (!ReferencePath(path))
        return static_cast<int>(ToQlnResult(506));
    m_ColorCalibration.m_dWhiteScale = kReferenceLevel;
    m_ColorCalibration.Calculate_dE(&m_FindIT8, path.c_str(), 1);
    return 0;
}

// The return value is always 0; success or failure travels in parameter->result. Measuring is
// skipped when the scan fails, and its code becomes the result.
uint32_t CheckColorThread(ScannerThreadParameter* parameter)
{
    auto* job = static_cast<CCheckColorJob*>(parameter->object);
    const int r = job->m_scanChart ? job->m_scanChart(*job) : job->ScanChart();
    if (r == 0)
        parameter->result = job->m_measureChart ? job->m_measureChart(*job) : job->MeasureChart();
    else
        parameter->result = r;
    parameter->running = 0;
    // Cleared last, because the dialog's wait ends on this flag and everything else must be in
    // place by then.
    job->m_bBusy = false;
    return 0;
}

// ---- Check colour dialog ----

namespace {
// The nine edits have consecutive ids, row by row, and the code addresses them as 1078 + i: entry
// 5 is edit 1083, second row, third column. Changing these ids breaks ShowMatrix and OnScan.
const ControlSpec kTemplate227[] = {
    {1078, ControlKind::Edit, "", 7, 7, 50, 14},
    {1079, ControlKind::Edit, "", 60, 7, 50, 14},
    {1080, ControlKind::Edit, "", 113, 7, 50, 14},
    {1081, ControlKind::Edit, "", 7, 24, 50, 14},
    {1082, ControlKind::Edit, "", 60, 24, 50, 14},
    {1083, ControlKind::Edit, "", 113, 24, 50, 14},
    {1084, ControlKind::Edit, "", 7, 41, 50, 14},
    {1085, ControlKind::Edit, "", 60, 41, 50, 14},
    {1086, ControlKind::Edit, "", 113, 41, 50, 14},
    {-1, ControlKind::Group, "UseMode", 170, 5, 50, 40},
    {1087, ControlKind::Radio, "1200", 175, 15, 40, 10},
    {1088, ControlKind::Radio, "600", 175, 28, 40, 10},
    {1041, ControlKind::Button, "&Scan", 7, 62, 50, 14},
    {1016, ControlKind::Static, "Text", 62, 64, 160, 12},
    {1015, ControlKind::Static, "Static", 62, 78, 80, 12},
    {1089, ControlKind::MultiEdit, "", 7, 95, 215, 40},
    {1090, ControlKind::Button, "&Load CSC", 7, 140, 50, 14},
    {1091, ControlKind::Button, "&Learn CSC", 62, 140, 50, 14},
    {2, ControlKind::Button, "E&xit", 172, 140, 50, 14},
};
}  // namespace

C593_CheckColor_Dialog::C593_CheckColor_Dialog(QWidget* parent, ErrorReporter reporter)
    : QDialog(parent),
      m_wait([this](const std::string& t) { SetControlText(*this, 1015, t); }),
      m_report(reporter ? std::move(reporter) : DefaultErrorReporter())
{
    setWindowTitle("Check Color");
    resize(DluX(230), DluY(160));
    for (const ControlSpec& s : kTemplate227)
        AddControl(*this, s);
    connect(Button(*this, 1041), &QAbstractButton::clicked, this, [this] { OnScan(); });
    connect(Button(*this, 1090), &QAbstractButton::clicked, this, [this] { OnLoadCsc(); });
    connect(Button(*this, 1091), &QAbstractButton::clicked, this, [this] { OnLearnCsc(); });
    connect(Button(*this, 2), &QAbstractButton::clicked, this, [this] { reject(); });
    // The two radios act as one group.
    connect(Button(*this, 1087), &QAbstractButton::clicked, this, [this] {
        // The clicked radio is set as well, because a click on a non-exclusive radio that is
        // already checked would turn it off.
        CheckControl(*this, 1087, true);
        CheckControl(*this, 1088, false);
    });
    connect(Button(*this, 1088), &QAbstractButton::clicked, this, [this] {
        CheckControl(*this, 1088, true);
        CheckControl(*this, 1087, false);
    });
}

C593_CheckColor_Dialog::~C593_CheckColor_Dialog()
{
    // A check still running is stopped and waited for before the job dies.
    m_CheckColor.m_AutoStitch.Abort();
    // After a normal check the wait has already joined the thread, and there is nothing left to
    // join.
    if (m_worker.joinable())
        m_worker.join();
}

int C593_CheckColor_Dialog::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void C593_CheckColor_Dialog::OnInitDialog()
{
    // Mode and radios are set together so that the matrix shown belongs to the checked radio.
    m_CheckColor.m_iUseMode = 0;
    CheckControl(*this, 1088, true);
    CheckControl(*this, 1087, false);
    ShowMatrix();
}

// The radios are read when a scan or a learn starts; until then m_iUseMode keeps the earlier mode.
int C593_CheckColor_Dialog::SelectedUseMode() const
{
    return IsChecked(*this, 1088) ? 0 : 1;
}

// Four decimals are shown, and OnScan reads the edits back, so a loaded 1.07912 is scanned with as
// 1.0791.
void C593_CheckColor_Dialog::ShowMatrix()
{
    const int mode = m_CheckColor.m_iUseMode == 1 ? 1 : 0;
    for (int i = 0; i < 9; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", m_CheckColor.m_Matrix[mode][i]);
        SetControlText(*this, 1078 + i, text);
    }
}

// Takes nine numbers separated by blanks or line breaks from the multi-line edit. Texts of up to
// 10 characters are ignored, while "1 0 0 0 1 0 0 0 1" with its 17 passes. Parsing stops at the
// first thing that is not a number, and entries not reached stay 0.
void C593_CheckColor_Dialog::OnLearnCsc()
{
    if (m_bChecking)
        return;
    const std::string text = ControlText(*this, 1089);
    if (text.size() <= 10)
        return;
    float v[9] = {};
    std::sscanf(text.c_str(), "%f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                &v[8]);
    m_CheckColor.m_iUseMode = SelectedUseMode();
    for (int i = 0; i < 9; ++i)
        m_CheckColor.m_Matrix[m_CheckColor.m_iUseMode][i] = static_cast<double>(v[i]);
    ShowMatrix();
}

// Loads the matrices of both modes whichever radio is checked; a failed read leaves that mode's
// matrix as it was. The scanner is left in 1200 dpi mode, and ScanChart sets its own mode before
// scanning.
void C593_CheckColor_Dialog::OnLoadCsc()
{
    if (m_bChecking || !m_CheckColor.m_pScanner)
        return;
    CScanner& scanner = *m_CheckColor.m_pScanner;
    int handle = scanner.GetHandle();
    CScannerInterface link(handle);
    CColorMatrix matrix(link);
    double v[9] = {};
    scanner.WriteDpiMode(600);
    if (matrix.Get(ColorMatrixSRGB, v, false) == 0)
        std::copy(v, v + 9, m_CheckColor.m_Matrix[0]);
    scanner.WriteDpiMode(1200);
    if (matrix.Get(ColorMatrixNTSC, v, false) == 0)
        std::copy(v, v + 9, m_CheckColor.m_Matrix[1]);
    ShowMatrix();
}

// The flag guards the handlers while the wait keeps the window alive. The exit button is disabled
// too, but closing the window still reaches reject.
void C593_CheckColor_Dialog::SetBusy(bool busy)
{
    m_bChecking = busy;
    for (int id : {1041, 1090, 1091, 2})
        EnableControl(*this, id, !busy);
}

void C593_CheckColor_Dialog::OnScan()
{
    if (m_bChecking)
        return;
    SetControlText(*this, 1016, "Running.");
    CCheckColorJob& job = m_CheckColor;
    job.m_iUseMode = SelectedUseMode();
    for (int i = 0; i < 9; ++i) {
        std::string text = ControlText(*this, 1078 + i);
        if (text.size() > 259)
            text.resize(259);
        // The edits are read here, before the worker starts, because widgets belong to the
        // window's thread. A text without a number gives 0.
        job.m_Matrix[job.m_iUseMode][i] = std::atof(text.c_str());
    }
    // A fresh record, so an error from the previous check cannot be taken for this one's.
    job.m_STP = ScannerThreadParameter{};
    job.m_STP.running = 1;
    job.m_STP.handle = job.m_pScanner ? job.m_pScanner->GetHandle() : 0;
    job.m_STP.scanner = job.m_pScanner;
    job.m_STP.object = &job;
    // Must be true before the thread starts; otherwise the wait could end at once, or a quick
    // worker's clearing could be overwritten.
    job.m_bBusy = true;
    SetBusy(true);
    m_wait.Reset();
    m_worker = std::thread([&job] { CheckColorThread(&job.m_STP); });
    m_wait.Wait([&job] { return job.m_bBusy.load(); }, m_worker);
    SetBusy(false);
    // Safe to read without a lock, since the wait has joined the worker.
    if (job.m_STP.result != 0) {
        m_report(job.m_STP.result, static_cast<int>(job.m_STP.handle), "m_CheckColor.m_STP.ErrorNo");
        SetControlText(*this, 1016, "");
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "ALE = %6.2f", job.m_ColorCalibration.m_dALE);
        SetControlText(*this, 1016, text);
    }
    // A close asked for during the check is carried out here, after the last use of the controls.
    if (m_bCloseRequested)
        QDialog::reject();
}

// Also reached by Escape and by the window's close button, as QDialog routes both here. During a
// check it only notes the wish, and OnScan closes the dialog at its end.
void C593_CheckColor_Dialog::reject()
{
    if (m_bChecking) {
        // Closing during a check stops the chart scan; the dialog closes
        // once the worker has ended.
        m_bCloseRequested = true;
        m_CheckColor.m_AutoStitch.Abort();
        return;
    }
    QDialog::reject();
}

}  // namespace primetune
