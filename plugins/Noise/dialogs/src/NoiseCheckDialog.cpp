/*
 * Runs a noise measurement from a modal window. DoModal prepares the controls and the measurement,
 * then a one-shot timer starts RunNoiseTest inside the modal loop; this adjusts the scanner, asks
 * for paper if needed, scans into m_Picture and hands the selected channel to the plot. Changing
 * colour or unit later reuses the stored profiles without a new scan. Events are still handled
 * during a run, so the run buttons are disabled meanwhile, and in the standard form a disabled
 * Exit also blocks closing. The 593 form shares this flow and overrides a few handlers.
 */
#include "noise/NoiseCheckDialog.h"

#include <QApplication>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sharedstate/RunFlags.h"
#include "controls/BasicTestControl.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "noise/Adjustment.h"
#include "noise/DialogAdjustOwner.h"
#include "noise/NoiseTestControl.h"
#include "noise/NoiseWaitDialogs.h"
#include "operator/FileDialogs.h"
#include "operator/ResultViewer.h"
#include "scanner/CScanner.h"

namespace noise {

namespace {

constexpr int kNoPaperSense = 0x3A00;
// With this result from InitTest the actual cause has to be fetched with GetRealError.
constexpr int kCheckCondition = 2;

// The window's controls, placed as the templates place them (pixels of the
// standard form; the 593 form scales them with its larger font).
struct Place {
    // The id becomes the widget's object name, through which Control, Button, Radio and Label find
    // it again.
    int id;
    int x, y, w, h;
};
// Rows 1030 to 1032 have the same coordinates as 1022 to 1024; Build moves those mode buttons into
// their own group after placing them.
constexpr Place kPlaces[] = {
    {1014, 10, 10, 640, 330}, {1025, 10, 340, 640, 17},
    {1016, 662, 10, 105, 26}, {1017, 662, 42, 105, 112},
    {1018, 672, 60, 90, 20}, {1019, 672, 82, 90, 20}, {1020, 672, 104, 90, 20}, {1029, 672, 126, 90, 20},
    {1001, 662, 160, 105, 36}, {1005, 662, 200, 105, 18}, {1011, 662, 220, 105, 18},
    {1021, 662, 242, 105, 92}, {1022, 672, 260, 90, 20}, {1023, 672, 282, 90, 20}, {1024, 672, 304, 90, 20},
    {1030, 672, 260, 90, 20}, {1031, 672, 282, 90, 20}, {1032, 672, 304, 90, 20},
    {1015, 10, 372, 95, 28}, {1026, 115, 372, 95, 28}, {1027, 220, 372, 95, 28}, {1028, 325, 372, 95, 28},
    {2, 672, 372, 95, 28},
};
constexpr int kWidth = 777, kHeight = 410;

}  // namespace

CNoiseCheck_SM_Dialog::CNoiseCheck_SM_Dialog(QWidget* parent) : CNoiseCheck_SM_Dialog(false, parent) {}

// The form flag must be set before Build, which reads it. The scanner is not known yet, so
// everything that depends on it waits for OnInitDialog.
CNoiseCheck_SM_Dialog::CNoiseCheck_SM_Dialog(bool form593, QWidget* parent) : QDialog(parent), m_b593(form593)
{
    setObjectName(form593 ? "5346" : "346");
    setWindowTitle(form593 ? "Noise test" : "Noise Test");
    Build();
}

CNoiseCheck_SM_Dialog::~CNoiseCheck_SM_Dialog()
{
    // The picture is the dialog's: the measurement must not keep it.
    m_NoiseTest.m_pPicture = nullptr;
}

void CNoiseCheck_SM_Dialog::Build()
{
    // Scaled values are cut to whole pixels: a width of 105 becomes 136 in the 593 form.
    const double k = m_b593 ? 1.3 : 1.0;
    QFont f(m_b593 ? "Microsoft Sans Serif" : "MS Sans Serif");
    f.setPointSize(m_b593 ? 12 : 8);
    setFont(f);
    // Names the widget and gives it the table's geometry; an id without a row would keep Qt's
    // default geometry.
    auto place = [&](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        for (const Place& p : kPlaces)
            if (p.id == id)
                w->setGeometry(int(p.x * k), int(p.y * k), int(p.w * k), int(p.h * k));
    };
    m_pPlot = new CNoiseTestControl(this);
    place(m_pPlot, 1014);
    // Mouse events over the plot go to the plot widget, so the dialog has to filter them to handle
    // zooming and the cursor position.
    m_pPlot->installEventFilter(this);
    m_pBar = new QScrollBar(Qt::Horizontal, this);
    place(m_pBar, 1025);
    // This signal comes from user actions and not from setValue, so moving the bar from code does
    // not come back as a scroll.
    QObject::connect(m_pBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: OnHScroll(kLineLeft); break;
        case QAbstractSlider::SliderSingleStepAdd: OnHScroll(kLineRight); break;
        case QAbstractSlider::SliderPageStepSub: OnHScroll(kPageLeft); break;
        case QAbstractSlider::SliderPageStepAdd: OnHScroll(kPageRight); break;
        case QAbstractSlider::SliderMove: OnHScroll(kThumbTrack); break;
        case QAbstractSlider::SliderToMinimum: OnHScroll(kLeft); break;
        case QAbstractSlider::SliderToMaximum: OnHScroll(kRight); break;
        default: break;
        }
    });
    auto button = [&](int id, const char* text, auto handler) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        // Push buttons in a QDialog are auto-default otherwise, and Enter could then start one of
        // them.
        b->setAutoDefault(false);
        place(b, id);
        QObject::connect(b, &QPushButton::clicked, this, handler);
    };
    // The handlers are called through lambdas on this, so the 593 form's overrides of OnCancel and
    // OnRescan are the ones that run there.
    button(2, "E&xit", [this] { OnCancel(); });
    button(1016, "&Zoom All", [this] { OnZoomAll(); });
    button(1015, "&Save", [this] { OnSave(); });
    button(1026, "&Print", [this] { OnPrint(); });
    button(1027, "Rescan", [this] { OnRescan(); });
    button(1028, "&Load", [this] { OnLoad(); });
    auto* colours = new QGroupBox("Color", this);
    place(colours, 1017);
    auto* units = new QGroupBox("Units", this);
    place(units, 1021);
    QGroupBox* modes = nullptr;
    if (m_b593) {
        // Group 1024 replaces the "S&U" button: the DPI modes below the units.
        modes = new QGroupBox("Use Mode DPI", this);
        // Control(1024) finds this group box, while Radio(1024) gives null in the 593 form because
        // the type does not match.
        modes->setObjectName("1024");
        modes->setGeometry(int(662 * k), int(338 * k), int(105 * k), int(84 * k));
    }
    auto radio = [&](int id, const char* text, auto handler) {
        auto* r = new QRadioButton(QString::fromUtf8(text), this);
        // All radio buttons have the dialog as parent, so automatic exclusion would make colours,
        // units and modes one single group. Without it, a click on a checked button turns it off,
        // and the handlers therefore set the states themselves.
        r->setAutoExclusive(false);
        place(r, id);
        QObject::connect(r, &QRadioButton::clicked, this, handler);
        return r;
    };
    radio(1018, "&Red", [this] { OnColour(kColourRed); });
    radio(1019, "&Green", [this] { OnColour(kColourGreen); });
    radio(1020, "&Blue", [this] { OnColour(kColourBlue); });
    radio(1029, "Gra&y", [this] { OnColour(kColourGray); });
    radio(1022, "&Inch", [this] { OnUnit(kUnitInch); });
    radio(1023, "c&m", [this] { OnUnit(kUnitCm); });
    if (!m_b593) {
        radio(1024, "S&U", [this] { OnUnit(kUnitSU); });
    } else {
        int i = 0;
        for (int id : {1030, 1031, 1032}) {
            // These texts are provisional: OnInitDialog of the 593 form replaces them with the DPI
            // values or hides the buttons.
            QRadioButton* r = radio(id, (std::string("Use ") + char('0' + i)).c_str(), [this, id] {
                for (int other : {1030, 1031, 1032})
                    Radio(other)->setChecked(other == id);
                // The cast holds because only C593_NoiseCheck_SM_Dialog passes true for the form
                // flag, and a click can come only after construction.
                static_cast<C593_NoiseCheck_SM_Dialog*>(this)->OnUseMode();
            });
            // Replaces the table's position. For the second button y is 439 + int(38 * 1.3) = 488.
            r->setGeometry(modes->x() + int(10 * k), modes->y() + int((18 + 20 * i) * k), int(90 * k), int(20 * k));
            ++i;
        }
    }
    auto label = [&](int id, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        place(l, id);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    };
    label(1001, "Cursor\nPosition:  0.00");
    label(1005, "Limit: 5 %");
    label(1011, "Average: 200");
    if (m_b593) {
        // The 60 extra rows make room for the mode group, which ends at y 548; the button row then
        // moves down to 559.
        resize(int(kWidth * k), int((kHeight + 60) * k));
        for (int id : {1015, 1026, 1027, 1028, 2})
            Control(id)->move(Control(id)->x(), int(430 * k));
    } else {
        resize(kWidth, kHeight);
    }
    m_iInitWidth = width();
    m_iInitHeight = height();
}

// Each of these lookups returns null when no child has both that name and that type.
QWidget* CNoiseCheck_SM_Dialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }
QPushButton* CNoiseCheck_SM_Dialog::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }
QRadioButton* CNoiseCheck_SM_Dialog::Radio(int id) const { return findChild<QRadioButton*>(QString::number(id)); }
QLabel* CNoiseCheck_SM_Dialog::Label(int id) const { return findChild<QLabel*>(QString::number(id)); }

// Set the scanner before calling this, since OnInitDialog reads it. The start timer may still be
// pending when the window closes early, so it is stopped here before the matrices are restored.
int CNoiseCheck_SM_Dialog::DoModal()
{
    OnInitDialog();
    const int result = exec();
    if (m_iStartTimer != 0) {
        killTimer(m_iStartTimer);
        m_iStartTimer = 0;
    }
    // The measurement left the working matrices at unity: every later scan
    // would be uncorrected.
    if (m_pScanner)
        (void)m_pScanner->ColorMatrix().RestoreToFlash();
    return result;
}

void CNoiseCheck_SM_Dialog::OnInitDialog()
{
    CScanner* s = m_pScanner;
    // 1. The gray button where the scanner has the gray channel bit.
    const bool grayBit = s && (s->InquiryPages().GetUInt8(PageC4, 11, 0) & 1) != 0;
    // The 593 form also offers gray on scanners of type 7 or 8 that lack the channel bit.
    const bool showGray = m_b593 ? (grayBit || (s && s->IsType7Or8())) : grayBit;
    Radio(1029)->setVisible(showGray);
    // 2. The plot.
    m_pPlot->m_pScanner = s;
    m_pPlot->m_pScrollBar = m_pBar;
    m_pPlot->m_iZoom = 1;
    m_pPlot->UpdateRect();
    m_pPlot->m_pNoiseTest = &m_NoiseTest;
    // Without a scanner the plot is set up as for a colour scanner.
    m_pPlot->m_bColorScanner = s ? s->IsColorScanner() : true;
    m_pPlot->m_bUpperHalfZoomOut = m_b593;
    m_pPlot->Redraw();
    m_pPlot->update();
    // 3. The measurement's set-up.
    std::string program;
    (void)GetProgramPath(program);
    int r = m_NoiseTest.InitTest(s, program.c_str());
    if (r != 0 && s) {
        // The general result is replaced by the real code, so that the comparison and the report
        // below work on the cause.
        if (r == kCheckCondition)
            r = s->GetRealError();
        // Missing paper is not reported here because RunNoiseTest asks for the sheet itself. Other
        // errors are shown, but the dialog still opens.
        if (r != kNoPaperSense) {
            ReportErrorCode(static_cast<QlnResult>(r), s->GetHandle(), "m_NoiseTest.InitTest");
            (void)m_NoiseTest.LoadPaper();
        }
    }
    // 4. The resizing margins.
    const QRect plot = m_pPlot->geometry();
    const QRect bar = m_pBar->geometry();
    // These margins are what OnSize keeps constant. In the standard form the plot's right margin
    // is 777 - (10 + 640) = 127 and its bottom margin 410 - (10 + 330) = 70.
    m_iPlotRightMargin = m_iInitWidth - (plot.x() + plot.width());
    m_iPlotBottomMargin = m_iInitHeight - (plot.y() + plot.height());
    m_iBarRightMargin = m_iInitWidth - (bar.x() + bar.width());
    m_iBarBottomMargin = m_iInitHeight - (bar.y() + bar.height());
    m_iBarHeight = bar.height();
    // 5. The unit of the legacy settings.
    ReadUnitSetting();
    // 6. The colour.
    m_NoiseTest.m_iSelectedColour = kColourRed;
    // Nothing unchecks the other buttons automatically, so each state is set explicitly.
    Radio(1018)->setChecked(true);
    Radio(1019)->setChecked(false);
    Radio(1020)->setChecked(false);
    // On a scanner without colour the green channel serves as gray: its button is renamed and the
    // other three are hidden, including a gray button shown in step 1.
    if (s && !s->IsColorScanner()) {
        m_NoiseTest.m_iSelectedColour = kColourGreen;
        Radio(1018)->hide();
        Radio(1020)->hide();
        Radio(1029)->hide();
        Radio(1019)->setChecked(true);
        Radio(1019)->setText("&Gray");
    }
    // 7. The texts.
    std::snprintf(m_szText, sizeof m_szText, "%s:  %d %%", "Limit", m_NoiseTest.GetLimit());
    Label(1005)->setText(m_szText);
    std::snprintf(m_szText, sizeof m_szText, "%s:", "Average");
    Label(1011)->setText(m_szText);
    std::snprintf(m_szText, sizeof m_szText, "%s:", "Cursor\nPosition");
    // The 593 form leaves this label empty because its OnMouseMove does not report a position.
    Label(1001)->setText(m_b593 ? QString() : QString(m_szText));
    // 8. No run may start or close inside the first one.
    SetRunButtonsEnabled(false);
    // A global caption replaces the constructor's title; a null or empty one leaves it.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr && *caption != '\0')
        setWindowTitle(QString::fromLocal8Bit(caption));
    // 9. The start timer.
    m_iStartTimer = startTimer(kStartTimerMs);
}

// Sets the plot's unit and checks the matching button. A stored "SU" is shown as cm in the
// standard form, whose SU button is hidden below; a text that matches no branch leaves the plot's
// unit as it was.
void CNoiseCheck_SM_Dialog::ReadUnitSetting()
{
    std::string unit;
    (void)ReadTestIniValue(kUnitSection, kUnitKey, "CM", unit);
    if (unit == "CM") {
        m_pPlot->m_iUnit = kUnitCm;
        Radio(1023)->setChecked(true);
    } else if (unit == "Inch") {
        m_pPlot->m_iUnit = kUnitInch;
        Radio(1022)->setChecked(true);
    } else if (unit == "SU" && !m_b593) {
        m_pPlot->m_iUnit = kUnitCm;
        Radio(1023)->setChecked(true);
    }
    if (QRadioButton* su = m_b593 ? nullptr : Radio(1024))
        su->hide();
}

// Covers Load, Save, Print, Rescan and Exit. Colour, unit and zoom controls stay usable during a
// run. The state of Exit is also what OnCancel tests.
void CNoiseCheck_SM_Dialog::SetRunButtonsEnabled(bool enabled)
{
    for (int id : {1028, 1015, 1026, 1027, 2})
        Button(id)->setEnabled(enabled);
}

void CNoiseCheck_SM_Dialog::timerEvent(QTimerEvent* event) { OnTimer(event->timerId()); }

void CNoiseCheck_SM_Dialog::OnTimer(int id)
{
    // The check for 0 matters after the timer has fired: m_iStartTimer is then 0 and would match
    // an id of 0.
    if (id != m_iStartTimer || id == 0)
        return;
    // Stopped before the run, not after it: the run handles events and lasts longer than the
    // interval, so a live timer could start a second run inside the first.
    killTimer(m_iStartTimer);
    m_iStartTimer = 0;
    RunNoiseTest();
}

// Without a scanner there is nothing to adjust and the run goes on. The owner lives only for this
// call, so a wait window still open disappears when it returns.
bool CNoiseCheck_SM_Dialog::AdjustQ8()
{
    if (!m_pScanner)
        return true;
    ScannerAdjustAccess access(*m_pScanner);
    DialogAdjustOwner owner(this, m_b593);
    // The namespace is needed because this method hides the free function of the same name.
    return noise::AdjustQ8(access, owner) != AdjustOutcome::Cancelled;
}

// Goes straight to QDialog::done, past reject and its test of the Exit button.
void CNoiseCheck_SM_Dialog::CloseDialog() { QDialog::done(QDialog::Rejected); }

// One complete run: adjustment, paper, scan, display, paper again. A cancelled adjustment or paper
// dialog returns early and leaves the run buttons disabled, as the dialog is closing then.
void CNoiseCheck_SM_Dialog::RunNoiseTest()
{
    m_bRunning = true;
    // The destructor clears the flag on every way out, including the early returns.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_bRunning};
    SetRunButtonsEnabled(false);
    m_pPlot->UpdateScrollBar();
    // Kept from the time of the run, so a page printed later carries the date of the measurement.
    m_strDate = QLocale::system().toString(QDate::currentDate(), "ddd',' MMM dd  yyyy").toStdString();
    if (!AdjustQ8())
        return;
    // Status 0 opens the paper dialog; with any other status the scan follows directly.
    if (m_pScanner && m_pScanner->GetPaperStatus() == 0) {
        std::unique_ptr<CWait_For_Paper_Dialog> paper(m_b593 ? new C593_Wait_For_Paper_Dialog(this)
                                                              : new CWait_For_Paper_Dialog(this));
        paper->SetHandle(m_pScanner->GetHandle());
        if (paper->exec() != QDialog::Accepted) {
            CloseDialog();
            return;
        }
    }
    // The scan needs the picture as its target, so it is connected first. The dialog's destructor
    // disconnects it again.
    m_NoiseTest.m_pPicture = &m_Picture;
    (void)m_NoiseTest.ScanProfile();
    m_pPlot->UpdateScrollBar();
    ShowSelectedColour();
    (void)m_NoiseTest.LoadPaper();
    SetRunButtonsEnabled(true);
    if (m_b593)
        qln::controls::PumpMessages();
}

// Plots the channel named by m_iSelectedColour, so callers must set that first. With no profile or
// an empty picture the plot keeps its data and only the average is refreshed.
void CNoiseCheck_SM_Dialog::ShowSelectedColour()
{
    const Profile* p = nullptr;
    switch (m_NoiseTest.m_iSelectedColour) {
    case kColourRed: p = &m_NoiseTest.m_red; break;
    case kColourGreen: p = &m_NoiseTest.m_green; break;
    case kColourBlue: p = &m_NoiseTest.m_blue; break;
    case kColourGray: p = &m_NoiseTest.m_gray; break;
    default: break;
    }
    const int width = m_Picture.m_iWidth;
    // The length is the smaller of the two so that neither is overrun: a picture 5000 wide with
    // 4800 profile samples plots 4800.
    if (p && p->bytes && width > 0)
        m_pPlot->SetData(p->bytes.get(), std::min(width, m_NoiseTest.m_iProfileLength));
    std::snprintf(m_szText, sizeof m_szText, "%s:  %d", "Average", m_NoiseTest.GetAverage());
    Label(1011)->setText(m_szText);
}

// Writes the texts that ReadUnitSetting compares with, so both must change together.
void CNoiseCheck_SM_Dialog::WriteUnitSetting()
{
    const char* text = m_pPlot->m_iUnit == kUnitInch ? "Inch" : m_pPlot->m_iUnit == kUnitCm ? "CM" : "SU";
    (void)WriteTestIniValue(kUnitSection, kUnitKey, text);
}

void CNoiseCheck_SM_Dialog::OnColour(int colour)
{
    for (int id : {1018, 1019, 1020, 1029})
        Radio(id)->setChecked(false);
    // Any value other than red, green or blue selects the gray button.
    Radio(colour == kColourRed ? 1018 : colour == kColourGreen ? 1019 : colour == kColourBlue ? 1020 : 1029)
        ->setChecked(true);
    m_NoiseTest.m_iSelectedColour = colour;
    ShowSelectedColour();
}

void CNoiseCheck_SM_Dialog::OnUnit(int unit)
{
    // Clicks before the first paint are ignored, so neither the plot nor the stored setting
    // changes.
    if (!m_bPainted)
        return;
    for (int id : {1022, 1023, 1024})
        if (QRadioButton* r = m_b593 && id == 1024 ? nullptr : Radio(id))
            r->setChecked(false);
    if (QRadioButton* r = Radio(unit == kUnitInch ? 1022 : unit == kUnitCm ? 1023 : 1024))
        r->setChecked(true);
    // Must come before WriteUnitSetting, which takes the unit from the plot.
    m_pPlot->m_iUnit = unit;
    WriteUnitSetting();
    ShowSelectedColour();
}

void CNoiseCheck_SM_Dialog::OnZoomAll() { m_pPlot->ZoomAll(); }

void CNoiseCheck_SM_Dialog::OnRescan()
{
    RunNoiseTest();
    m_pPlot->ZoomAll();
}

void CNoiseCheck_SM_Dialog::OnSave()
{
    bool use = false;
    std::string fixedPath, chassis;
    std::string folder, id;
    // The fixed path and chassis count only when the file was read and also switches them on.
    // Otherwise saving starts in the program folder with an empty id.
    if (ReadFixedPathFile(use, fixedPath, chassis) && use) {
        folder = fixedPath;
        id = chassis;
    } else {
        (void)GetProgramPath(folder);
    }
    (void)m_NoiseTest.SaveAs(folder.c_str(), id.c_str(), m_Picture.m_iWidth,
                             [this](const SaveRequest& request, std::string& chosen) {
                                 FileDialogRequest r;
                                 r.kind = FileDialogRequest::Kind::Save;
                                 r.parent = this;
                                 // Qt separates filters with two semicolons: "A (*.con)" and "B
                                 // (*.*)" become "A (*.con);;B (*.*)".
                                 std::string joined;
                                 for (const std::string& f : request.nameFilters)
                                     joined += (joined.empty() ? "" : ";;") + f;
                                 r.descriptionFilter = joined;
                                 r.defaultSuffix = "con";
                                 r.folder = request.startFolder;
                                 r.fileName = request.proposedName;
                                 r.confirmOverwrite = true;
                                 // An OK with an empty name is treated like a cancel.
                                 return BrowseForSaveFile(r, chosen) == kDialogOk && !chosen.empty();
                             });
}

void CNoiseCheck_SM_Dialog::OnLoad() { OpenFileInViewer(this, ".con", "*.con", kNoiseFileFilter, "Noise.con"); }

void CNoiseCheck_SM_Dialog::OnPrint()
{
    // The number of lines varies, so leftovers from an earlier print have to go first.
    for (std::string& line : m_pPlot->m_strHeader)
        line.clear();
    // Counts the lines used, so a missing serial number leaves no gap: five lines with it, four
    // without.
    int n = 0;
    m_pPlot->m_strHeader[n++] = "Noise Test";
    std::string name;
    if (m_pScanner) {
        // The copy belongs to the caller and is an array, hence delete[]. A null result prints an
        // empty name.
        if (char* copy = m_pScanner->GetScannerNameCopy()) {
            name = copy;
            delete[] copy;
        }
    }
    m_pPlot->m_strHeader[n++] = std::string("Scanner Name") + ":   " + name;
    bool use = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(use, fixedPath, chassis) && use)
        m_pPlot->m_strHeader[n++] = std::string("Serial Number") + ":  " + chassis;
    m_pPlot->m_strHeader[n++] = std::string("Date") + ":           " + m_strDate;
    m_pPlot->m_strHeader[n++] = std::string("Limit") + ":          " + std::to_string(m_NoiseTest.GetLimit());
    if (m_b593 || m_pPlot->m_bColorScanner) {
        m_pPlot->m_strChannel[0] = "Red";
        m_pPlot->m_strChannel[1] = "Green";
        m_pPlot->m_strChannel[2] = "Blue";
    }
    m_pPlot->m_strChannel[3] = "Gray";
    m_pPlot->Print();
}

void CNoiseCheck_SM_Dialog::OnCancel()
{
    // Exit is disabled while a run is going on, and the window then stays open.
    if (Button(2)->isEnabled())
        CloseDialog();
}

// Qt sends Esc and the close box here, so they follow the same rule as the Exit button.
// CloseDialog uses done and not reject, which would lead back to this method.
void CNoiseCheck_SM_Dialog::reject() { OnCancel(); }

void CNoiseCheck_SM_Dialog::OnLButtonDown(QPoint point)
{
    const auto& r = m_pPlot->m_rect;
    // The point and m_rect are both in dialog coordinates. Left and top edges belong to the plot,
    // right and bottom edges do not.
    if (point.x() >= r.left && point.x() < r.right && point.y() >= r.top && point.y() < r.bottom)
        m_pPlot->ZoomIn(point);
}

void CNoiseCheck_SM_Dialog::OnRButtonDown(QPoint point)
{
    const auto& r = m_pPlot->m_rect;
    // The point only decides whether the click counts; zooming out does not use its position.
    if (point.x() >= r.left && point.x() < r.right && point.y() >= r.top && point.y() < r.bottom)
        m_pPlot->ZoomOut();
}

void CNoiseCheck_SM_Dialog::OnMouseMove(QPoint point)
{
    // Until a scan has filled the picture there is no position to tell.
    if (!m_Picture.m_Buffer)
        return;
    const double pos = m_pPlot->GetCursorPosition(point.x(), point.y());
    // Centimetres are rounded to whole numbers, the other units get one decimal: 12.6 shows as 13
    // or as 12.6.
    if (m_pPlot->m_iUnit == kUnitCm)
        std::snprintf(m_szText, sizeof m_szText, "%s:  %d", "Cursor\nPosition", static_cast<int>(std::lround(pos)));
    else
        std::snprintf(m_szText, sizeof m_szText, "%s:  %6.1f", "Cursor\nPosition", pos);
    Label(1001)->setText(m_szText);
}

void CNoiseCheck_SM_Dialog::OnHScroll(int code) { m_pPlot->OnScroll(code, m_pBar); }

bool CNoiseCheck_SM_Dialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pPlot) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt delivers the second press of a fast pair as a double click; handled like a press, two
        // quick clicks zoom two steps.
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Converts from plot to dialog coordinates: with the plot at (10, 10), a click at (5,
            // 5) becomes (15, 15).
            const QPoint p = m_pPlot->mapTo(this, e->position().toPoint());
            if (e->button() == Qt::LeftButton)
                OnLButtonDown(p);
            else if (e->button() == Qt::RightButton)
                OnRButtonDown(p);
            // Presses end here and do not reach the plot widget, whereas moves are passed on.
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            OnMouseMove(m_pPlot->mapTo(this, e->position().toPoint()));
            return false;
        }
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CNoiseCheck_SM_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    m_pPlot->update();
    // From now on OnUnit reacts to clicks and OnSize moves the controls.
    m_bPainted = true;
}

void CNoiseCheck_SM_Dialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

// Before the first paint only the size is noted. Afterwards plot and scroll bar follow the window
// while the other controls stay in place. With the standard margins, a width of 877 puts the
// plot's right edge at 877 - 127 = 750.
void CNoiseCheck_SM_Dialog::OnSize(int width, int height)
{
    if (!m_bPainted) {
        m_iInitWidth = width;
        m_iInitHeight = height;
        return;
    }
    const QRect plot = m_pPlot->geometry();
    // The lower bound keeps the plot at least 10 pixels wide, however small the window gets; the
    // height and the bar's width are bounded likewise.
    const int right = std::max(width - m_iPlotRightMargin, plot.x() + 10);
    const int bottom = std::max(height - m_iPlotBottomMargin, plot.y() + 10);
    m_pPlot->setGeometry(plot.x(), plot.y(), right - plot.x(), bottom - plot.y());
    m_pPlot->UpdateRect();
    const QRect bar = m_pBar->geometry();
    const int barRight = std::max(width - m_iBarRightMargin, bar.x() + 10);
    // The bar's top is the plot's new bottom edge, so the two stay joined.
    m_pBar->setGeometry(bar.x(), bottom, barRight - bar.x(), m_iBarHeight);
    update();
}

// ---- 593 form ----

C593_NoiseCheck_SM_Dialog::C593_NoiseCheck_SM_Dialog(QWidget* parent) : CNoiseCheck_SM_Dialog(true, parent) {}

void C593_NoiseCheck_SM_Dialog::OnInitDialog()
{
    CNoiseCheck_SM_Dialog::OnInitDialog();
    CScanner* s = m_pScanner;
    const int modes = s ? s->GetDpiModeCount() : 0;
    // With fewer than two modes, or without a scanner, there is nothing to choose and the whole
    // group disappears.
    if (modes < 2) {
        for (int id : {1030, 1031, 1032, 1024})
            Control(id)->hide();
        return;
    }
    const int current = s->GetResolution();
    for (int i = 0; i < 3; ++i) {
        QRadioButton* r = Radio(1030 + i);
        // With two modes the third button is hidden.
        if (i >= modes) {
            r->hide();
            continue;
        }
        const int dpi = s->GetDpiOfMode(i);
        char text[32];
        std::snprintf(text, sizeof text, "&%d", dpi);
        r->setText(text);
        // Checks the button whose DPI equals the current resolution; if none does, none is
        // checked.
        r->setChecked(dpi == current);
    }
}

// Turns the checked button into a mode index and writes that mode's DPI value, not the index. No
// scan starts here, so the plot stays unchanged until the next run.
void C593_NoiseCheck_SM_Dialog::OnUseMode()
{
    CScanner* s = m_pScanner;
    if (!s || s->GetDpiModeCount() < 2)
        return;
    // Mode 0 is the fallback, and mode 2 is taken only if the scanner has a third mode.
    int mode = 0;
    if (Radio(1031)->isChecked())
        mode = 1;
    else if (Radio(1032)->isChecked() && s->GetDpiModeCount() > 2)
        mode = 2;
    (void)s->WriteDpiMode(s->GetDpiOfMode(mode));
}

void C593_NoiseCheck_SM_Dialog::OnRescan()
{
    SetRunButtonsEnabled(false);
    RunNoiseTest();
    m_pPlot->ZoomAll();
    // Needed after a run that returned early, since only a completed run enables the buttons
    // itself.
    SetRunButtonsEnabled(true);
    qln::controls::PumpMessages();
}

void C593_NoiseCheck_SM_Dialog::OnCancel()
{
    // Closes also while a run has Exit disabled; the run then ends first.
    CloseDialog();
}

// Deliberately empty: the position label has no text in this form.
void C593_NoiseCheck_SM_Dialog::OnMouseMove(QPoint) {}

}  // namespace noise
