/*
 * Runs the dialog that works out a corrected black reference from a scanned golden thread sheet.
 * The two buttons start work on m_thread: CalibrateThread runs the basic calibration,
 * MeasureThread scans the sheet, finds patch 21, reads its reference from the QR code and computes
 * the black. A worker reports by calling Store and then Post, which queues OnMeasureDone on the
 * dialog's thread; there the thread is joined and the controls are updated. The outcome reaches
 * the caller through the result record, not through exec's return value.
 */
#include "primetune/plugin/MeasureCalibrationSheetDialog.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMetaObject>

#include <cstdio>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/ColourSpaces.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "platform/notify.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/sheet/GoldenThreadSheet.h"

namespace primetune {
namespace {

constexpr char kCaption[] = "Measure Calibration Sheet";

// Formats one log line with two decimals for each value; snprintf cuts a line longer than the
// buffer instead of overrunning it.
std::string Three(const char* label, double a, double b, double c)
{
    char line[192];
    std::snprintf(line, sizeof line, "MeasureCalibrationSheetDialog: %s %.2f %.2f %.2f", label, a, b, c);
    return line;
}

}  // namespace

bool ParseLab(const std::string& text, float lab[3])
{
    float v[3];
    if (std::sscanf(text.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) != 3) return false;
    for (int i = 0; i < 3; ++i) lab[i] = v[i];
    return true;
}

// Finds the black that, with white held fixed, would have made the patch scan as its reference.
// Scans are taken as linear between black and white, channel by channel. With white 250, black 20,
// scan 50 and reference 40: 230 / 200 * (40 - 50) + 20 = 8.5. The result isn't clamped, so a patch
// scanned much too bright can give a negative value.
bool CorrectedBlackRgb(const double white[3], const double black[3], const double scanned[3],
                       const double patchRef[3], double out[3])
{
    // All channels are tested before the first write, so a refusal leaves out untouched and no
    // division by zero can happen.
    for (int c = 0; c < 3; ++c)
        if (white[c] == scanned[c]) return false;
    for (int c = 0; c < 3; ++c)
        out[c] = (white[c] - black[c]) / (white[c] - scanned[c]) * (patchRef[c] - scanned[c]) + black[c];
    return true;
}

// Scale and colour space have to match those in RgbToLabPoint: the measurement converts references
// to RGB, corrects there and converts the result back.
void MeasureCalibrationSheetDialog::LabToRgbPoint(const float lab[3], double rgb[3])
{
    const double in[3] = {lab[0], lab[1], lab[2]};
    LabToRgb(in, rgb, 255.0, kColourSpaceNtsc, false);
}

void MeasureCalibrationSheetDialog::RgbToLabPoint(const double rgb[3], float lab[3])
{
    double out[3];
    RgbToLab(rgb, out, 255.0, kColourSpaceNtsc, false);
    for (int i = 0; i < 3; ++i) lab[i] = static_cast<float>(out[i]);
}

// The scanner, settings and result are kept as pointers and used by the worker thread, so they
// must outlive the dialog. The scanner is also handed to m_task.
MeasureCalibrationSheetDialog::MeasureCalibrationSheetDialog(CScanner* scanner,
                                                             qln::worker::MeasureCalibrationSheetData* settings,
                                                             CResults_MeasureCalibrationSheet* result,
                                                             QWidget* parent)
    : QDialog(parent), m_pScanner(scanner), m_pSettings(settings), m_pResult(result), m_task(scanner)
{
    setWindowTitle(kCaption);
    setFixedSize(DluX(260), DluY(120));
    // Positions and sizes are in the same dialog units as the window: Cancel ends at 200 + 50 =
    // 250 of 260 across and 100 + 14 = 114 of 120 down. Labels carry -1 because no code looks them
    // up; the other ids are used throughout the class.
    const ControlSpec specs[] = {
        {-1, ControlKind::Static, "White Lab-value:", 7, 9, 90, 8},
        {1105, ControlKind::Edit, "", 100, 7, 90, 14},
        {-1, ControlKind::Static, "Black Lab-value:", 7, 27, 90, 8},
        {1106, ControlKind::Edit, "", 100, 25, 90, 14},
        {1041, ControlKind::Button, "Calibrate Scanner...", 100, 45, 110, 14},
        {1107, ControlKind::Button, "Scan Golden Thread target...", 100, 63, 110, 14},
        {-1, ControlKind::Static, "Corrected Black Lab-value:", 7, 85, 90, 8},
        {1108, ControlKind::Edit, "", 100, 83, 90, 14},
        {2, ControlKind::Button, "Cancel", 200, 100, 50, 14},
    };
    for (const ControlSpec& spec : specs) AddControl(*this, spec);
    // Scanning stays locked until a calibration succeeds or OnInitDialog finds that calibration is
    // to be skipped.
    EnableControl(*this, 1107, false);
    QObject::connect(Button(*this, 1041), &QAbstractButton::clicked, this, [this] { OnCalibrateScanner(); });
    QObject::connect(Button(*this, 1107), &QAbstractButton::clicked, this, [this] { OnScanGoldenThreadTarget(); });
    QObject::connect(Button(*this, 2), &QAbstractButton::clicked, this, [this] { OnCancelButton(); });
}

// The worker uses this object's members, so it must end before they are destroyed; destroying a
// joinable std::thread would also terminate the program. m_bBusy is still set if OnMeasureDone
// never ran, and then the wait cursor has to be taken back here.
MeasureCalibrationSheetDialog::~MeasureCalibrationSheetDialog()
{
    if (m_thread.joinable()) m_thread.join();
    if (m_bBusy) QGuiApplication::restoreOverrideCursor();
}

// Initialises before the modal loop starts, so the controls are filled when the window appears.
int MeasureCalibrationSheetDialog::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

// With save true the edit texts go into the strings, with false the strings overwrite the edits.
// Anything typed but not saved is lost in the second case.
void MeasureCalibrationSheetDialog::UpdateData(bool save)
{
    if (save) {
        m_strWhiteLab = ControlText(*this, 1105);
        m_strBlackLab = ControlText(*this, 1106);
        m_strCorrectedBlackLab = ControlText(*this, 1108);
    } else {
        SetControlText(*this, 1105, m_strWhiteLab);
        SetControlText(*this, 1106, m_strBlackLab);
        SetControlText(*this, 1108, m_strCorrectedBlackLab);
    }
}

void MeasureCalibrationSheetDialog::Box(const std::string& text)
{
    if (m_box)
        m_box(text);
    else
        plat::Notify(plat::NotifyKind::Error, kCaption, text);
}

// Workers call this before Post, and the dialog's thread joins the worker before it reads the code
// back, so the two don't touch the record at once. Without a result record the code is dropped.
void MeasureCalibrationSheetDialog::Store(int code)
{
    if (m_pResult) m_pResult->m_iResult = static_cast<int32_t>(code);
}

// The queued connection makes OnMeasureDone run on the dialog's thread, where widgets may be
// touched and the worker can be joined. Qt discards the call if the dialog is destroyed first.
void MeasureCalibrationSheetDialog::Post(int64_t lParam)
{
    QMetaObject::invokeMethod(this, [this, lParam] { OnMeasureDone(lParam); }, Qt::QueuedConnection);
}

// Clearing the code and m_bMeasured matters for OnCancelButton, which tells a plain cancel from a
// failure or a finished measurement by these two.
void MeasureCalibrationSheetDialog::OnInitDialog()
{
    UpdateData(false);
    Store(0);
    m_bMeasured = false;
    if (m_pSettings && m_pSettings->Basic.SkipBasicCalib) {
        EnableControl(*this, 1107, true);
        EnableControl(*this, 1041, false);
        m_bSkipCalibration = true;
    }
}

// Turns the two reference strings into Lab and RGB and loads the task with the settings. It reads
// the strings and not the edits, so a caller that wants typed text must call UpdateData(true)
// first. Missing settings also return false, but without a box.
bool MeasureCalibrationSheetDialog::ReadReferenceValues(bool showBox)
{
    if (!ParseLab(m_strWhiteLab, m_WhiteLab) || !ParseLab(m_strBlackLab, m_BlackLab)) {
        if (showBox) Box(kEnterThreeNumbers);
        return false;
    }
    LabToRgbPoint(m_WhiteLab, m_WhiteRgb);
    LabToRgbPoint(m_BlackLab, m_BlackRgb);
    if (m_pSettings == nullptr) return false;
    // The RGB references must be in the sheet record before it is copied into the task.
    m_pSettings->Sheet.SetReferenceRgb(true, m_WhiteRgb, m_BlackRgb);
    m_task.m_SheetInfo = m_pSettings->Sheet;
    m_task.m_Settings = m_pSettings->Basic;
    m_task.m_bSaveScans = m_pSettings->SaveScans;
    m_task.m_bSaveScansOnError = m_pSettings->SaveScans;
    m_task.m_ptrScanner = m_pScanner;
    m_task.SetResultFolder(m_pSettings->OutputFolder);
    return true;
}

// The typed references are taken over here; the edits are then locked so that they keep showing
// the values the calibration uses.
void MeasureCalibrationSheetDialog::OnCalibrateScanner()
{
    UpdateData(true);
    if (!ReadReferenceValues(true)) return;
    EnableControl(*this, 1041, false);
    EnableControl(*this, 1105, false);
    EnableControl(*this, 1106, false);
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // worker is joined first.
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([this] { CalibrateThread(); });
}

// Runs on m_thread. An error of the task itself wins over one from PostTask: 0 and 5 give 5, 3 and
// 5 give 3. Clearing m_bSkipCalibration lets OnMeasureDone unlock the calibrate controls after a
// failure.
void MeasureCalibrationSheetDialog::CalibrateThread()
{
    m_bSkipCalibration = false;
    m_task.PreTask();
    const int r = m_task.DoTaskUnsafe();
    const int s = m_task.PostTask();
    const int code = r != 0 ? r : s;
    Store(code);
    Post(code);
}

// Resets the outcome of an earlier measurement before starting a new one, so a failure can't leave
// the old value or the "OK" title behind. UpdateData(false) puts the stored references back into
// the edits: text typed while calibration is skipped is not used.
void MeasureCalibrationSheetDialog::OnScanGoldenThreadTarget()
{
    m_bMeasured = false;
    SetControlText(*this, 2, "Cancel");
    EnableControl(*this, 1107, false);
    m_strCorrectedBlackLab.clear();
    UpdateData(false);
    m_bBusy = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The references are read here, on the dialog's thread, so that a box
    // never comes from the measurement.
    const bool read = ReadReferenceValues(false);
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([this, read] { MeasureThread(read); });
}

// Runs on m_thread and leaves the controls alone. Every way out stores a code and then posts. The
// posted value merely decides whether a box appears: bad references and a failed set-up post 0, so
// they end without a box although their code is stored.
void MeasureCalibrationSheetDialog::MeasureThread(bool referencesRead)
{
    CPicture picture;
    if (!referencesRead) {
        Store(static_cast<int>(ToQlnResult(kBadReferences)));
        return Post(0);
    }
    // A set m_setup or m_scan stands in for the task's own step, which lets the measurement run
    // without a scanner.
    const int setup = m_setup ? m_setup() : m_task.setup();
    if (setup != 0) {
        Store(static_cast<int>(ToQlnResult(kBasicSetupFailed)));
        return Post(0);
    }
    const int e = m_scan ? m_scan(picture) : m_task.ScanGoldenThreadSheet(picture);
    if (e != 0) {
        Store(static_cast<int>(ToQlnResult(kScanFailed)));
        return Post(e);
    }
    // m_pSettings can't be null here, since ReadReferenceValues returns false without settings and
    // the thread has then already left.
    const bool save = m_pSettings->SaveScans;
    if (save && m_task.m_pCalibration) {
        const std::string path = m_task.m_pCalibration->SaveStepPicture(picture, "GoldenThread.tif");
        const size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos) sheet::SetDebugImageFolder(path.substr(0, std::min(path.size(), slash + 3)));
    }
    const int rows = picture.m_iHeight;
    const int cols = picture.m_iWidth;
    const int dpi = static_cast<int>(picture.GetResolution());
    std::vector<uint8_t> pixels;
    // Picture rows may be padded, while the sheet functions get tightly packed ones. With 5
    // columns and a stride of 16, row 2 starts at byte 32 in the picture and at 30 in the copy. A
    // picture without a usable buffer leaves pixels empty and ends below as a missing patch.
    if (picture.m_Buffer && rows > 0 && cols > 0 && picture.m_iWidth3 >= 3 * cols) {
        pixels.resize(static_cast<size_t>(rows) * cols * 3);
        for (int y = 0; y < rows; ++y)
            std::copy_n(picture.m_Buffer + static_cast<size_t>(y) * picture.m_iWidth3, static_cast<size_t>(cols) * 3,
                        pixels.data() + static_cast<size_t>(y) * cols * 3);
    }
    sheet::Quad corners;
    sheet::MeanRgb mean;
    if (pixels.empty() ||
        !sheet::findGTPatch21FromBuffer(rows, cols, pixels.data(), corners, mean, save, dpi, dpi)) {
        const int code = static_cast<int>(ToQlnResult(kNoPatch21));
        Store(code);
        return Post(code);
    }
    Log_Msg(Three("Scanned patch 21 RGB value :", mean.r, mean.g, mean.b));
    std::vector<sheet::LabTriple> triples;
    sheet::Quad qr;
    sheet::readGTQRcodeFromBuffer(rows, cols, pixels.data(), qr, triples, save, dpi, dpi);
    // The full set of 30 is required although just one is used; 29 are refused. Patch 21 is index
    // 20, counted from zero.
    if (triples.size() < 30) {
        if (!triples.empty()) Log_Msg("Failed to find QR code");
        const int code = static_cast<int>(ToQlnResult(kNoQrCode));
        Store(code);
        return Post(code);
    }
    const float ref[3] = {static_cast<float>(triples[20].L), static_cast<float>(triples[20].a),
                          static_cast<float>(triples[20].b)};
    Log_Msg(Three("Patch21 ref Lab from QR", ref[0], ref[1], ref[2]));
    double p[3];
    LabToRgbPoint(ref, p);
    Log_Msg(Three("Patch21 ref RGB", p[0], p[1], p[2]));
    Log_Msg(Three("White ref Lab:", m_WhiteLab[0], m_WhiteLab[1], m_WhiteLab[2]));
    Log_Msg(Three("Black ref Lab:", m_BlackLab[0], m_BlackLab[1], m_BlackLab[2]));
    Log_Msg(Three("White ref RGB:", m_WhiteRgb[0], m_WhiteRgb[1], m_WhiteRgb[2]));
    Log_Msg(Three("Black ref RGB:", m_BlackRgb[0], m_BlackRgb[1], m_BlackRgb[2]));
    const double s[3] = {mean.r, mean.g, mean.b};
    // Refused when a channel of the scanned patch equals the white reference; the patch then
    // counts as not found.
    if (!CorrectedBlackRgb(m_WhiteRgb, m_BlackRgb, s, p, m_ModifiedBlackRgb)) {
        Log_Msg("MeasureCalibrationSheetDialog: the scanned patch 21 equals the white reference");
        const int code = static_cast<int>(ToQlnResult(kNoPatch21));
        Store(code);
        return Post(code);
    }
    Log_Msg(Three("Patch21 modified ref black RGB", m_ModifiedBlackRgb[0], m_ModifiedBlackRgb[1],
                  m_ModifiedBlackRgb[2]));
    RgbToLabPoint(m_ModifiedBlackRgb, m_ModifiedBlackLab);
    Log_Msg(Three("Patch21 modified ref black Lab (for label)", m_ModifiedBlackLab[0], m_ModifiedBlackLab[1],
                  m_ModifiedBlackLab[2]));
    char text[96];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", m_ModifiedBlackLab[0], m_ModifiedBlackLab[1],
                  m_ModifiedBlackLab[2]);
    // The string is set here, but it reaches its edit when OnMeasureDone calls UpdateData(false)
    // after the join.
    m_strCorrectedBlackLab = text;
    Store(0);
    if (m_pResult) m_pResult->m_strText = text;
    // Has to be set before Post, because a successful calibration posts 0 too and OnMeasureDone
    // tells the two apart by this flag.
    m_bMeasured = true;
    Post(0);
}

// Ends both calibrations and measurements, on the dialog's thread. The exchange restores the
// cursor once and leaves nothing for the destructor; a calibration never set the flag, so no
// cursor is restored for it.
void MeasureCalibrationSheetDialog::OnMeasureDone(int64_t lParam)
{
    if (m_thread.joinable()) m_thread.join();
    if (m_bBusy.exchange(false)) QGuiApplication::restoreOverrideCursor();
    UpdateData(false);
    if (lParam != 0) {
        // The box shows the stored code, not lParam, which for a failed scan is the scan's own
        // error. The text is looked up by the low 16 bits alone.
        const int code = m_pResult ? m_pResult->m_iResult : 0;
        const char* known = TestSuiteErrorText(code & 0xFFFF);
        std::string text = known && *known ? known : "";
        if (text.empty()) text = "MeasureCalibrationSheetDialog: No qlnTestErrors Text for this error";
        Log_Msg(text);
        char box[512];
        std::snprintf(box, sizeof box, "Calibration failed (0x%x)\n%s", static_cast<unsigned>(code), text.c_str());
        Box(box);
        // After any failure with a box, the user may change the references and calibrate again;
        // button 1107 then stays locked until that calibration succeeds.
        if (!m_bSkipCalibration) {
            EnableControl(*this, 1041, true);
            EnableControl(*this, 1105, true);
            EnableControl(*this, 1106, true);
        }
    } else {
        if (m_bMeasured) SetControlText(*this, 2, "OK");
    }
    // Ready to measure after a calibration, again after any end while skipping.
    if (lParam == 0 || m_bSkipCalibration) EnableControl(*this, 1107, true);
}

// Serves the button under both titles, "Cancel" and "OK", and waits for a running worker before
// reading the code. A stored error is kept, a finished measurement keeps 0, and a 0 without a
// measurement becomes kUserCancelled, even after a successful calibration.
void MeasureCalibrationSheetDialog::OnCancelButton()
{
    if (m_thread.joinable()) m_thread.join();
    const int code = m_pResult ? m_pResult->m_iResult : 0;
    if (code != 0) {
        char line[96];
        std::snprintf(line, sizeof line, "MeasureCalibrationSheetDialog: Dialog cancel pressed by user, error: %x",
                      static_cast<unsigned>(code));
        Log_Msg(line);
    } else if (!m_bMeasured) {
        Store(static_cast<int>(ToQlnResult(kUserCancelled)));
        Log_Msg("MeasureCalibrationSheetDialog: Dialog canceled by user");
    }
    done(QDialog::Rejected);
}

}  // namespace primetune
