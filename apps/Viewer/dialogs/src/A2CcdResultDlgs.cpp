/*
 * Shows stored scan-line positioning and mirror carriage results in two dialogs built on one
 * shared frame. The first show starts a load timer; when it fires, the frame calls the dialog's
 * ReadFile, which fills the frame's CSidetrimCCD and redraws the plot. The plot control reads that
 * same object through a plain pointer, which each dialog sets at its start and clears in its
 * destructor. Check boxes write straight into the control's view flags. The runners at the end set
 * the file name before exec, since the load timer takes the name from there.
 */
#include "viewer/dialogs/A2CcdResultDlgs.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "environment/LegacySettings.h"
#include "operator/FileDialogs.h"
#include "viewer/HeaderInfo.h"
#include "viewer/dialogs/SmallDialogs.h"
#include "viewer/dialogs/ViewerDlg.h"

namespace qln::viewer {

using qln::camera::views::CAdjustCenterCCD_Control;
using qln::camera::views::CVerticalCameraVerification_Control;

namespace {

// The plot draws on 600 x 400 pixels (its last column and row are the frame's).
constexpr int kPlotX = 8, kPlotY = 8, kPlotWidth = 601, kPlotHeight = 401;
// 8 + 601 + 12 = 621, so the boxes start 12 pixels right of the plot.
constexpr int kBoxColumn = kPlotX + kPlotWidth + 12;
// 621 + 150 = 771 wide and 8 + 401 + 60 = 469 high; the 60 pixels under the plot hold the buttons
// and, in the carriage dialog, the slider.
constexpr int kDialogWidth = kBoxColumn + 150, kDialogHeight = kPlotY + kPlotHeight + 60;

// The chosen file of a "&Load": the open dialog of name.extension in the
// working folder (empty when cancelled).
std::string ChooseResultFile(QWidget* parent, const char* name, const char* extension)
{
    std::string folder;
    (void)ApplyWorkingFolder(&folder);
    std::string chosen;
    // Every answer but OK gives an empty string, which the callers take as "keep the present
    // file".
    if (BrowseForOpenFile(parent, extension, name, chosen, folder, nullptr, true) != kDialogOk)
        return {};
    return chosen;
}

}  // namespace

// ------------------------------------------------------------ shared frame

CA2CcdResultDialog::CA2CcdResultDialog(QWidget* parent) : QDialog(parent), m_pCCD(std::make_unique<CSidetrimCCD>())
{
    // The CCD object reports through this pointer into the dialog's own member, where the
    // scan-line dialog reads 0 as within limits.
    m_pCCD->m_ptrResultCode = &m_iResultCode;
    setWindowIcon(ViewerIcon());
    (void)LoadScopelAccelerators(this, [this](int command) { OnCommand(command); });
    AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setFixedSize(kDialogWidth, kDialogHeight);
}

// Defined here, where CSidetrimCCD is a complete type, because the unique_ptr has to delete it.
CA2CcdResultDialog::~CA2CcdResultDialog() = default;

void CA2CcdResultDialog::SetFileName(const std::string& path)
{
    // A longer path is cut to kMaxFileName characters without a message.
    m_szFileName = path.substr(0, std::min(path.size(), kMaxFileName));
}

// Controls are found by their id written as decimal text, the object name AddBox and AddButton
// give them. An id that was not added gives null, and the callers use the result untested.
QCheckBox* CA2CcdResultDialog::Box(int id) const { return findChild<QCheckBox*>(QString::number(id)); }
QPushButton* CA2CcdResultDialog::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

void CA2CcdResultDialog::OnCommand(int command)
{
    if (command == kCommandHeaderInfo && !m_szFileName.empty())
        ShowConHeaderInfo(m_szFileName, kViewerHeaderInfoTags);
}

void CA2CcdResultDialog::RedrawPlot()
{
    // Counts the redraws asked for, not the paints: update() only queues a paint event, and Qt may
    // merge several into one.
    ++m_iRedraws;
    Plot().Redraw();
    Plot().update();
}

// Starting a QBasicTimer that already runs restarts it, so a burst of paints ends in one redraw.
// The stored id marks the timer as pending until OnTimer sets it back to 0.
void CA2CcdResultDialog::StartTimer(int id)
{
    (id == kLoadTimer ? m_LoadTimer : m_PaintTimer).start(kTimerMs, this);
    (id == kLoadTimer ? m_iLoadTimer : m_iPaintTimer) = id;
}

void CA2CcdResultDialog::OnTimer(int id)
{
    if (id == kLoadTimer) {
        // A Qt timer repeats until stopped. Stopping it ahead of the read makes it fire once, even
        // if the read takes longer than the interval or handles events itself.
        m_LoadTimer.stop();
        m_iLoadTimer = 0;
        if (!m_szFileName.empty())
            ReadFile(m_szFileName);
    } else if (id == kPaintTimer) {
        m_PaintTimer.stop();
        m_iPaintTimer = 0;
        RedrawPlot();
        qln::controls::PumpMessages();
    }
}

void CA2CcdResultDialog::timerEvent(QTimerEvent* event)
{
    // Compares Qt's running timer ids, not kLoadTimer or kPaintTimer; these are only the names
    // OnTimer knows them by.
    if (event->timerId() == m_LoadTimer.timerId())
        OnTimer(kLoadTimer);
    else if (event->timerId() == m_PaintTimer.timerId())
        OnTimer(kPaintTimer);
    else
        QDialog::timerEvent(event);
}

void CA2CcdResultDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The plot is redrawn later from the timer rather than inside the dialog's own paint event.
    StartTimer(kPaintTimer);
}

void CA2CcdResultDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden; the flag keeps it from
    // being centred and loading its file again.
    if (m_bShown)
        return;
    m_bShown = true;
    CentreOnScreen();
    StartTimer(kLoadTimer);
}

void CA2CcdResultDialog::CentreOnScreen()
{
    // Without a primary screen the dialog stays where it is. On an available area of 1920 x 1080
    // at the origin the centres are (959, 539) and (385, 234), so the dialog moves to (574, 305).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The box keeps the address of the flag, which therefore has to live as long as the box; here it
// is a member of the plot control.
void CA2CcdResultDialog::AddBox(int id, const char* text, bool* flag, int x, int y)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), this);
    box->setObjectName(QString::number(id));
    box->setGeometry(x, y, 140, 20);
    // clicked comes from the user only. setChecked does not emit it, so the start-up code can set
    // the boxes without writing flags or redrawing, but must also keep box and flag in step
    // itself.
    connect(box, &QCheckBox::clicked, this, [this, box, flag] {
        *flag = box->isChecked();
        RedrawPlot();
    });
}

QPushButton* CA2CcdResultDialog::AddButton(int id, const char* text, int x, int y)
{
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::number(id));
    button->setGeometry(x, y, 120, 24);
    // Push buttons in a QDialog are auto-default, so Enter would press one of them; this turns
    // that off.
    button->setAutoDefault(false);
    return button;
}

// ------------------------------------------------------- scan-line viewer

CAdjustCenterCCD_Dialog::CAdjustCenterCCD_Dialog(QWidget* parent)
    : CA2CcdResultDialog(parent), m_Control(new CAdjustCenterCCD_Control(this))
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Scan-Line Positioning"));
    m_Control->setObjectName(QString::number(kPlot));
    // The control promises to paint all its pixels. Without this, updating it would also repaint
    // the dialog behind it, whose paintEvent starts the paint timer, which updates the plot again
    // without end.
    m_Control->setAttribute(Qt::WA_OpaquePaintEvent);
    m_Control->setGeometry(kPlotX, kPlotY, kPlotWidth, kPlotHeight);
    CAdjustCenterCCD_Control& c = *m_Control;
    int y = kPlotY;
    AddBox(kViewRed, "View &Red", &c.m_bViewRed, kBoxColumn, y);
    // Each box steps y by 24 before using it: red at 8, green at 32, down to section at 128.
    AddBox(kViewGreen, "View &Green", &c.m_bViewGreen, kBoxColumn, y += 24);
    AddBox(kViewBlue, "View &Blue", &c.m_bViewBlue, kBoxColumn, y += 24);
    AddBox(kViewRear, "View R&ear", &c.m_bViewRear, kBoxColumn, y += 24);
    AddBox(kViewFront, "View &Front", &c.m_bViewFront, kBoxColumn, y += 24);
    AddBox(kViewSection, "View &Section", &c.m_bViewSection, kBoxColumn, y += 24);
    const int by = kPlotY + kPlotHeight + 16;
    connect(AddButton(kLoad, "&Load", kPlotX, by), &QPushButton::clicked, this, &CAdjustCenterCCD_Dialog::OnLoad);
    connect(AddButton(kPrint, "Print", kPlotX + 130, by), &QPushButton::clicked, this, &CAdjustCenterCCD_Dialog::OnPrint);
    connect(AddButton(kExit, "E&xit", kDialogWidth - 128, by), &QPushButton::clicked, this, &CAdjustCenterCCD_Dialog::OnExit);
    // Comes last because it looks up the boxes and the Load button by id.
    OnInitDialog();
}

// The control is a child widget, deleted by the QWidget base after the frame's m_pCCD has gone;
// clearing the pointer keeps it from referring to a destroyed object.
CAdjustCenterCCD_Dialog::~CAdjustCenterCCD_Dialog() { m_Control->m_pSidetrim = nullptr; }

void CAdjustCenterCCD_Dialog::OnInitDialog()
{
    m_Control->m_pSidetrim = m_pCCD.get();
    m_Control->InitControl();
    // ReadFile enables the button again.
    Button(kLoad)->setEnabled(false);
    CAdjustCenterCCD_Control& c = *m_Control;
    const struct {
        int id;
        bool flag;
    } boxes[] = {{kViewRed, c.m_bViewRed},   {kViewGreen, c.m_bViewGreen}, {kViewBlue, c.m_bViewBlue},
                 {kViewFront, c.m_bViewFront}, {kViewRear, c.m_bViewRear},  {kViewSection, c.m_bViewSection}};
    const bool factory = IsFactoryTestIniPresent();
    // Without the factory test file the boxes are hidden, so the flags cannot be changed by the
    // user and keep the values set here.
    for (const auto& b : boxes) {
        Box(b.id)->setChecked(b.flag);
        Box(b.id)->setVisible(factory);
    }
    if (!factory) {
        c.m_bViewRear = false;
        c.m_bViewFront = false;
    }
}

void CAdjustCenterCCD_Dialog::ReadFile(const std::string& path)
{
    m_pCCD->SetLoadFile(path.c_str());
    // Redraws once before the read and again after it, so the plot does not wait for the file to
    // be read.
    RedrawPlot();
    Button(kLoad)->setEnabled(true);
    // A failed read is only logged; the dialog stays open and redraws with what the CCD object
    // then holds.
    if (!m_pCCD->ReadScanLinePositioningFile(path.c_str()))
        Log_Msg("CAdjustCenterCCD_Dialog: nothing read from " + path);
    RedrawPlot();
    if (m_pCCD->m_bLoaded) {
        char text[160];
        std::snprintf(text, sizeof text, "CAdjustCenterCCD_Dialog: blue left %.2f right %.2f, %s",
                      qln::camera::views::LinePositions(*m_pCCD, 2).At(0),
                      qln::camera::views::LinePositions(*m_pCCD, 5).At(0),
                      m_iResultCode == 0 ? "within limits" : "not within limits");
        Log_Msg(text);
    }
    qln::controls::PumpMessages();
}

void CAdjustCenterCCD_Dialog::OnLoad()
{
    const std::string chosen = ChooseResultFile(this, "Scan-Line Position", "t32");
    if (chosen.empty())
        return;
    // The load request is recorded for a live host; the viewer runs no
    // measurement that would take it, so it reads the file at once.
    SetFileName(chosen);
    // Reads the stored name, not the chosen one, so the file read, the header information and the
    // printed name agree even after a cut.
    ReadFile(m_szFileName);
}

void CAdjustCenterCCD_Dialog::OnPrint()
{
    // The page says what it shows above the picture.
    m_Control->m_strPrintLines.fill({});
    m_Control->m_strPrintLines[0] = "Scan-Line Positioning";
    m_Control->m_strPrintLines[1] = m_szFileName;
    m_Control->Print();
}

void CAdjustCenterCCD_Dialog::OnExit()
{
    // Raises the CCD object's stop flag before the dialog closes.
    m_pCCD->m_bStop = 1;
    reject();
}

// ------------------------------------------------- mirror carriage viewer

CVerticalCameraVerification_Dialog::CVerticalCameraVerification_Dialog(QWidget* parent)
    : CA2CcdResultDialog(parent),
      m_Control(new CVerticalCameraVerification_Control(this)),
      m_Slider(new QSlider(Qt::Horizontal, this))
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Mirror Carriage Adjustment"));
    m_Control->setObjectName(QString::number(kPlot));
    m_Control->setAttribute(Qt::WA_OpaquePaintEvent);
    m_Control->setGeometry(kPlotX, kPlotY, kPlotWidth, kPlotHeight);
    m_Slider->setObjectName(QString::number(kSlider));
    // The slider covers y 411 to 424, in the gap between the plot and the buttons at 433.
    m_Slider->setGeometry(kPlotX, kPlotY + kPlotHeight + 2, kPlotWidth, 14);
    connect(m_Slider, &QSlider::valueChanged, this, [this] { OnCustomDrawSlider(); });
    CVerticalCameraVerification_Control& c = *m_Control;
    int y = kPlotY;
    AddBox(kViewRed, "View &Red", &c.m_bViewRed, kBoxColumn, y);
    AddBox(kViewGreen, "View &Green", &c.m_bViewGreen, kBoxColumn, y += 24);
    AddBox(kViewBlue, "View &Blue", &c.m_bViewBlue, kBoxColumn, y += 24);
    AddBox(kViewRear, "View R&ear", &c.m_bViewRear, kBoxColumn, y += 24);
    AddBox(kViewFront, "View &Front", &c.m_bViewFront, kBoxColumn, y += 24);
    AddBox(kViewLineRear, "View Line Re&ar", &c.m_bViewKLineRear, kBoxColumn, y += 24);
    AddBox(kViewLineFront, "View Line Fr&ont", &c.m_bViewKLineFront, kBoxColumn, y += 24);
    AddBox(kViewSection, "View &Section", &c.m_bViewSection, kBoxColumn, y += 24);
    AddBox(kViewCutting, "View &Cutting", &c.m_bViewCutting, kBoxColumn, y += 24);
    const int by = kPlotY + kPlotHeight + 24;
    connect(AddButton(kLoad, "&Load", kPlotX, by), &QPushButton::clicked, this,
            &CVerticalCameraVerification_Dialog::OnLoad);
    connect(AddButton(kPrint, "&Print", kPlotX + 130, by), &QPushButton::clicked, this,
            &CVerticalCameraVerification_Dialog::OnPrint);
    connect(AddButton(kExit, "E&xit", kDialogWidth - 128, by), &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog();
}

CVerticalCameraVerification_Dialog::~CVerticalCameraVerification_Dialog() { m_Control->m_pSidetrim = nullptr; }

void CVerticalCameraVerification_Dialog::OnInitDialog()
{
    m_Control->m_pSidetrim = m_pCCD.get();
    m_Control->InitControl();
    CVerticalCameraVerification_Control& c = *m_Control;
    const bool factory = IsFactoryTestIniPresent();
    if (factory) {
        Box(kViewRed)->setChecked(c.m_bViewRed);
        Box(kViewGreen)->setChecked(c.m_bViewGreen);
        Box(kViewBlue)->setChecked(c.m_bViewBlue);
        Box(kViewSection)->setChecked(c.m_bViewSection);
    } else {
        for (int id : {kViewRed, kViewGreen, kViewBlue, kViewSection})
            Box(id)->setVisible(false);
        m_Slider->setVisible(false);
        // Set before the boxes are filled below, so the Cutting box, which stays visible, shows
        // the forced value.
        c.m_bViewCutting = true;
    }
    Box(kViewFront)->setChecked(c.m_bViewFront);
    Box(kViewRear)->setChecked(c.m_bViewRear);
    Box(kViewLineFront)->setChecked(c.m_bViewKLineFront);
    Box(kViewLineRear)->setChecked(c.m_bViewKLineRear);
    Box(kViewCutting)->setChecked(c.m_bViewCutting);
}

void CVerticalCameraVerification_Dialog::ReadFile(const std::string& path)
{
    if (!m_pCCD->ReadCarriageAdjustmentFile(path.c_str()))
        Log_Msg("CVerticalCameraVerification_Dialog: nothing read from " + path);
    // A file holds no fit: the plot shows what the live evaluation would
    // have fitted to its series.
    qln::camera::views::FitCarriagePaths(*m_pCCD);
    // Every row of the file can be selected.
    const int rows = std::max(m_pCCD->m_FrontStrip.m_iHeight, 0);
    // The inner max matters for an empty file: with 0 rows the upper bound would be -1, below the
    // lower one, which std::clamp does not allow. With 50 rows a current line of 70 becomes 49.
    m_pCCD->m_iCurrentLine = std::clamp(m_pCCD->m_iCurrentLine, 0, std::max(rows - 1, 0));
    {
        // setRange may move the slider and emit valueChanged, and OnCustomDrawSlider would then
        // overwrite the current line before setValue uses it. The block ends the silence before
        // the redraw.
        const QSignalBlocker quiet(m_Slider);
        m_Slider->setRange(0, std::max(rows - 1, 0));
        m_Slider->setValue(m_pCCD->m_iCurrentLine);
    }
    RedrawPlot();
    if (m_Control->m_bSpreadTested) {
        char text[160];
        std::snprintf(text, sizeof text, "CVerticalCameraVerification_Dialog: rows %d, blue spread rear %.2f front %.2f, %s",
                      rows, m_Control->m_dRearSpread, m_Control->m_dFrontSpread,
                      m_Control->m_bSpreadPassed ? "passed" : "failed");
        Log_Msg(text);
    }
    qln::controls::PumpMessages();
}

void CVerticalCameraVerification_Dialog::OnLoad()
{
    const std::string chosen = ChooseResultFile(this, "Mirror Carriage Adjustment", "t33");
    if (chosen.empty())
        return;
    SetFileName(chosen);
    ReadFile(m_szFileName);
}

void CVerticalCameraVerification_Dialog::OnPrint() { m_Control->Print(); }

void CVerticalCameraVerification_Dialog::OnCustomDrawSlider()
{
    const int position = m_Slider->value();
    // Skips the redraw when the slider only reports the line already shown.
    if (position == m_pCCD->m_iCurrentLine)
        return;
    m_pCCD->m_iCurrentLine = position;
    RedrawPlot();
}

// ------------------------------------------------------------ registration

void RegisterA2CcdResultDialogs(ViewerRegistry& registry)
{
    // The dialog lives on the stack for the length of exec. Only the request's path is used; an
    // empty one opens the dialog without reading a file.
    registry.Register(ResultFileKind::AdjustCenterCcd, [](QWidget* parent, const ViewerRequest& request) {
        CAdjustCenterCCD_Dialog dialog(parent);
        dialog.SetFileName(request.path);
        dialog.exec();
    });
    registry.Register(ResultFileKind::VerticalCameraVerification, [](QWidget* parent, const ViewerRequest& request) {
        CVerticalCameraVerification_Dialog dialog(parent);
        dialog.SetFileName(request.path);
        dialog.exec();
    });
}

}  // namespace qln::viewer
