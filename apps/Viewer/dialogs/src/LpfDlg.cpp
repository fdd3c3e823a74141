/*
 * Shows a light profile in a resizable dialog with zoom, scrolling, a choice of value range and
 * printing. A path set before the first show is loaded then; without one, the user is asked to
 * choose a file. LoadFile runs the loader and turns its outcome into a shown profile, a message,
 * another file choice or a different dialog. The plot control does the drawing and zooming, while
 * the dialog forwards mouse and scroll events to it and keeps its scaling in step with the check
 * boxes. m_shown, set by the first paint, separates setting up from real user resizing and
 * ticking.
 */
#include "viewer/dialogs/LpfDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

#include "Sharedstate/Logger.h"
#include "controls/Printing.h"
#include "environment/FileVersionInfo.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "viewer/HeaderInfo.h"
#include "viewer/Rawtap.h"
#include "viewer/dialogs/ScannerSettingsDlg.h"
#include "viewer/dialogs/DialogParts.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

using namespace qln::controls;

namespace {

constexpr char kLpfFilter[] = "Light Profile file (*.CON)|*.con|*_LPF.CON)|*_lpf.con|All Files (*.*)|*.*||";
constexpr char kRawtapText[] = "This is a Rawtap packed file,\nand it will now be unpacked.";
// The template's places: the plot below the buttons, its scroll bar below it.
constexpr int kTemplateWidth = 900;
constexpr int kTemplateHeight = 480;
// The plot ends at x 892 and y 432, so in a 900 by 480 client area it leaves 8 pixels on the right
// and 48 below. OnInitDialog turns these gaps into the margins that resizing keeps.
constexpr QRect kTemplatePlot(8, 32, 884, 400);
constexpr int kTemplateBarHeight = 17;

int InstalledBrandIndex() {
    CProgramInfo info;
    info.Load(1, "Version", "Build");
    return info.brandIndex;
}

// Pads to 15 characters so that the values on the printed lines start in one column: "Scanner
// Name:" has 13 characters and gets two spaces. The max keeps a longer label whole, as resize
// alone would cut it.
std::string Padded(const char* label) {
    std::string s = label;
    s.resize(std::max<size_t>(s.size(), 15), ' ');
    return s;
}

const char* ColourText(int colour) {
    switch (colour) {
    case 0: return "Red";
    case 1: return "Green";
    case 2: return "Blue";
    default: return "";
    }
}

}  // namespace

CLPF_Dialog::CLPF_Dialog(const ViewerRegistry* registry, QWidget* parent)
    : QDialog(parent), m_registry(registry), m_brandIndex(&InstalledBrandIndex) {
    setObjectName(QStringLiteral("144"));
    setWindowTitle(QStringLiteral("View Light Profile"));
    setWindowIcon(ViewerIcon());
    setSizeGripEnabled(true);
    (void)LoadScopelAccelerators(this, [this](int command) { OnCommand(command); });
    m_file.UseDialogRules(true);

    auto button = [this](const char* text, int id, int x, int width) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, 4, width, 23);
        b->setAutoDefault(false);
        return b;
    };
    m_exit = button("E&xit", 2, 8, 60);
    m_load = button("&Load", 1117, 72, 60);
    m_zoomAll = button("&Zoom All", 1118, 136, 80);
    m_print = button("&Print", 1094, 220, 60);
    m_signed = new QCheckBox(QStringLiteral("[-32:31]"), this);
    m_signed->setObjectName(QStringLiteral("1122"));
    m_signed->setGeometry(290, 6, 90, 20);
    m_tx = new QCheckBox(QStringLiteral("[0:64[ (TX)"), this);
    m_tx->setObjectName(QStringLiteral("1123"));
    m_tx->setGeometry(384, 6, 110, 20);
    m_cursor = new QLabel(QStringLiteral("LPF line"), this);
    m_cursor->setObjectName(QStringLiteral("1121"));
    m_cursor->setGeometry(500, 6, 120, 20);
    m_plot = new CLPFControle(this);
    m_plot->setObjectName(QStringLiteral("1116"));
    m_plot->setGeometry(kTemplatePlot);
    m_plot->setMouseTracking(true);
    // The filter lets the dialog see the plot's mouse events first. Tracking, switched on above,
    // makes moves arrive without a pressed button, which the index display needs.
    m_plot->installEventFilter(this);
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    m_scrollBar->setObjectName(QStringLiteral("1115"));
    m_scrollBar->setGeometry(kTemplatePlot.left(), kTemplatePlot.bottom() + 1, kTemplatePlot.width(),
                             kTemplateBarHeight);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_load, &QPushButton::clicked, this, &CLPF_Dialog::OnLoad);
    connect(m_zoomAll, &QPushButton::clicked, this, &CLPF_Dialog::OnZoomAll);
    connect(m_print, &QPushButton::clicked, this, &CLPF_Dialog::OnPrint);
    connect(m_signed, &QCheckBox::toggled, this, &CLPF_Dialog::OnRangeBox);
    connect(m_tx, &QCheckBox::toggled, this, &CLPF_Dialog::OnRangeBox);
    // Qt emits actionTriggered after moving the slider position but before changing the value, so
    // sliderPosition() is the place being scrolled to and value() would still be the old one.
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        const ScrollCode code = CLPFControle::ScrollCodeOf(action);
        m_plot->OnHScroll(code, m_scrollBar->sliderPosition(), m_scrollBar);
    });
    m_about = AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    resize(kTemplateWidth, kTemplateHeight);
    // OnInitDialog subtracts the control edges from this client size. Resizes before the first
    // paint overwrite it, so the margins are taken against the size the dialog really has by then.
    m_clientWidth = kTemplateWidth;
    m_clientHeight = kTemplateHeight;
}

CLPF_Dialog::~CLPF_Dialog() = default;

QSize CLPF_Dialog::sizeHint() const { return {kTemplateWidth, kTemplateHeight}; }

// Has to be called before the dialog is first shown: OnInitDialog looks at m_fileGiven once, to
// decide between loading this path and asking for a file.
void CLPF_Dialog::SetFilePath(const std::string& path) {
    m_path = path;
    m_fileGiven = true;
}

// Runs once from the first show and returns false when no profile was loaded. The margins are
// measured before loading, while the controls still have their template places.
bool CLPF_Dialog::OnInitDialog() {
    m_started = true;
    if (m_brandIndex && m_brandIndex() == 2)
        m_load->setEnabled(false);
    // The margins the template gives the plot and its scroll bar.
    m_plotRightMargin = m_clientWidth - (m_plot->x() + m_plot->width());
    m_plotBottomMargin = m_clientHeight - (m_plot->y() + m_plot->height());
    m_barRightMargin = m_clientWidth - (m_scrollBar->x() + m_scrollBar->width());
    m_barHeight = m_scrollBar->height();
    const bool loaded = m_fileGiven ? LoadFile() : SelectAndLoadFile();
    if (!loaded)
        return false;
    // LoadFile has already handed over the profile, but before the scroll bar was attached.
    // GiveProfileToPlot therefore runs again below, and its UpdateScrollBar call now finds the bar
    // in place.
    m_plot->StoreWindowRect();
    m_plot->m_iMode = 1;
    m_plot->AttachScrollBar(m_scrollBar);
    m_plot->SetZoom(1);
    ApplySignedMode();
    GiveProfileToPlot();
    update();
    if (QGuiApplication::primaryScreen()) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centres the frame, not just the client area: on a screen 1920 wide, a frame of 900 goes
        // to x = 510.
        move((screen.width() - frameGeometry().width()) / 2, (screen.height() - frameGeometry().height()) / 2);
    }
    return true;
}

void CLPF_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    StartOnFirstShow(*this, m_started, [this] { return OnInitDialog(); });
}

void CLPF_Dialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The first paint, not the show event, marks the dialog as shown. From here on resizeEvent
    // moves the controls and OnRangeBox reacts to ticks.
    if (!m_shown) {
        m_shown = true;
        m_plot->update();
    }
}

void CLPF_Dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    // Until the first paint the size is just recorded. The margins may not be measured yet, so
    // laying out the controls here could use unset values.
    if (!m_shown) {
        m_clientWidth = w;
        m_clientHeight = h;
        return;
    }
    const QRect p = m_plot->geometry();
    // With the template margins, a client of 1000 by 600 gives right = 992 and bottom = 552. The
    // lower bound keeps the plot at least 10 pixels wide and high when the dialog is made very
    // small.
    const int right = std::max(w - m_plotRightMargin, p.left() + 10);
    const int bottom = std::max(h - m_plotBottomMargin, p.top() + 10);
    // QRect built from two points includes its corner pixels, hence the minus one. The bar can
    // then start exactly at bottom without overlapping the plot.
    m_plot->setGeometry(QRect(QPoint(p.left(), p.top()), QPoint(right - 1, bottom - 1)));
    const int barRight = std::max(w - m_barRightMargin, m_scrollBar->x() + 10);
    m_scrollBar->setGeometry(m_scrollBar->x(), bottom, barRight - m_scrollBar->x(), m_barHeight);
    m_plot->StoreWindowRect();
    m_plot->DrawVisibleRange();
    update();
}

// Turns plot mouse events into dialog coordinates, which the handlers expect. Qt sends a double
// click in place of the second press, so it is treated as a press and quick clicking zooms at each
// click. The event still goes on to the plot afterwards.
bool CLPF_Dialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_plot) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint point = m_plot->mapToParent(e->position().toPoint());
            if (event->type() == QEvent::MouseMove)
                OnMouseMove(point);
            else if (e->button() == Qt::LeftButton)
                OnLeftButtonDown(point);
            else if (e->button() == Qt::RightButton)
                OnRightButtonDown(point);
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool CLPF_Dialog::SelectAndLoadFile() {
    // LoadFile runs only after a file was chosen, so a cancelled choice returns false without
    // touching the profile.
    return ChooseConFile(this, kLpfFilter, m_path) && LoadFile();
}

// Returns true only when a profile from m_path is now in the plot. The other outcomes have been
// reported or handled here, so callers need no message of their own.
bool CLPF_Dialog::LoadFile() {
    const ScannerSettingsSource ask = AskScannerSettings(this, m_settingsIni, m_settingsSource);
    // A refused file leaves the dialog as it was: the loader replaces what
    // it holds only for a profile it shows.
    const LightProfileLoad load = m_file.LoadPath(m_path, ask);
    for (const std::string& text : load.missing)
        qln::op::ShowOk(kViewerBoxCaption, text);
    switch (load.outcome) {
    case LightProfileLoad::Outcome::Shown:
        UpdateTitle();
        m_plot->SetZoom(1);
        // Centres the view on the middle value; 5000 values give index 2500.
        m_plot->m_iCenter = static_cast<int>(m_file.ValueCount() / 2);
        GiveProfileToPlot();
        return true;
    case LightProfileLoad::Outcome::Refused:
        if (!load.error.empty())
            qln::op::ShowOk(kViewerBoxCaption, load.error);
        return false;
    // Giving up the settings question closes the whole dialog, which is why OnLoad checks whether
    // it is still visible.
    case LightProfileLoad::Outcome::Cancelled: reject(); return false;
    // After unpacking, or failing to, the user picks again, and that choice decides the result of
    // this call. The nested LoadFile may land here again, but each round needs a new choice, so
    // cancelling ends it.
    case LightProfileLoad::Outcome::PickUnpacked:
        qln::op::ShowOk(kViewerBoxCaption, kRawtapText);
        if (!UnpackRawtapFile(m_path))
            qln::op::ShowOk(kViewerBoxCaption, "Cannot unpack " + m_path + ".");
        return SelectAndLoadFile();
    // Another dialog takes over the file. The result is still false, because this dialog got no
    // profile from it.
    case LightProfileLoad::Outcome::HandOn:
        switch (load.handOn) {
        case ResultFileKind::NoiseTest: RunHandOn(HandOnDialog::NoiseTest); break;
        case ResultFileKind::LegacyNoise: RunHandOn(HandOnDialog::NoiseCheck); break;
        case ResultFileKind::Oscilloscope: RunHandOn(HandOnDialog::Oscilloscope); break;
        default: RunHandOn(HandOnDialog::CameraAdjustmentCheck); break;
        }
        return false;
    }
    return false;
}

// Without a registry or a runner for the kind, the file is just logged and nothing opens; no
// message reaches the user.
void CLPF_Dialog::RunHandOn(HandOnDialog dialog) {
    const ViewerRunner* runner = m_registry ? m_registry->Find(dialog) : nullptr;
    if (!runner) {
        Log_Msg("CLPF_Dialog: no viewer for " + m_path + " (dialog " + std::to_string(static_cast<int>(dialog)) +
                ")");
        return;
    }
    ViewerRequest request;
    request.path = m_path;
    request.mainDialog = m_viewerDialog;
    (*runner)(this, request);
}

void CLPF_Dialog::GiveProfileToPlot() {
    const size_t count = m_file.ValueCount();
    if (count == 0 || m_file.Profile().empty())
        return;
    // The count never exceeds the bytes held, so the plot reads only those.
    m_plot->SetProfileData(m_file.Profile().data(), static_cast<int>(count), false);
    // The plot has just received the values as stored, so the recorded scaling must start over.
    // Otherwise the next SetScaling would undo a scale that these values never had.
    m_scaling = Scaling::Stored;
    m_plot->UpdateScrollBar();
}

void CLPF_Dialog::UpdateTitle() {
    const LightProfileDescription& d = m_file.Description();
    std::string title = d.nameText + ": Camera ";
    // Cameras 0 to 5 become letters A to F, so 2 gives "Camera C". A number outside that range,
    // other than 255, leaves the place after "Camera" blank.
    if (d.cameraUsed >= 0 && d.cameraUsed <= 5)
        title += static_cast<char>('A' + d.cameraUsed);
    else if (d.cameraUsed == 255)
        title += "All";
    if (d.colorScanner)
        title += std::string("  Color=") + ColourText(d.color);
    title += d.corrected ? "  Corrected" : "  Uncorrected";
    setWindowTitle(QString::fromStdString(title));
}

void CLPF_Dialog::ApplySignedMode() {
    const bool isSigned = m_file.Description().signedProfile;
    // setChecked emits toggled when the state changes, and OnRangeBox would then expand values
    // that are already signed. The flag holds it off while the box is set to match the file.
    m_holdRangeBoxes = true;
    m_signed->setChecked(isSigned);
    m_holdRangeBoxes = false;
    m_plot->m_iMode = isSigned ? 3 : 1;
    m_signed->setEnabled(!isSigned);
}

// Switches the plot between scales by way of the stored values: from Signed to Tx it compresses
// first and then scales up. The early return prevents the same scale from being applied twice.
// m_scaling must match what the plot holds, or the wrong step is undone.
void CLPF_Dialog::SetScaling(Scaling scaling) {
    if (scaling == m_scaling)
        return;
    // Back to the stored values first, then the wanted scale.
    if (m_scaling == Scaling::Signed)
        m_plot->CompressSignedProfile();
    else if (m_scaling == Scaling::Tx)
        m_plot->ScaleProfileDown();
    if (scaling == Scaling::Signed)
        m_plot->ExpandSignedProfile();
    else if (scaling == Scaling::Tx)
        m_plot->ScaleProfileUp();
    m_scaling = scaling;
}

void CLPF_Dialog::OnRangeBox() {
    if (m_holdRangeBoxes || !m_shown)
        return;
    // A ticked signed box wins over the TX box. Either choice disables both boxes, so it cannot be
    // unticked by hand. The values are rescaled before the mode changes, and the range is redrawn
    // once both agree.
    if (m_signed->isChecked()) {
        SetScaling(Scaling::Signed);
        m_plot->m_iMode = 3;
        m_signed->setEnabled(false);
        m_tx->setEnabled(false);
    } else if (m_tx->isChecked()) {
        SetScaling(Scaling::Tx);
        m_plot->m_iMode = 4;
        m_signed->setEnabled(false);
        m_tx->setEnabled(false);
    } else {
        SetScaling(Scaling::Stored);
        m_plot->m_iMode = 1;
    }
    m_plot->DrawVisibleRange();
    m_plot->update();
    update();
}

void CLPF_Dialog::OnLoad() {
    const bool loaded = SelectAndLoadFile();
    // result() is also Rejected before the dialog has ever been closed, so visibility is what
    // tells a closed dialog. If it is still open after a failed or cancelled choice, the code
    // below shows the held profile again, unzoomed and centred.
    if (!loaded && result() == QDialog::Rejected && !isVisible())
        return;
    ApplySignedMode();
    m_plot->SetZoom(1);
    m_plot->m_iCenter = static_cast<int>(m_file.ValueCount() / 2);
    GiveProfileToPlot();
    update();
}

void CLPF_Dialog::OnZoomAll() { m_plot->ResetZoom(); }

// Fills the plot's text lines from the current description. The camera rule differs from the
// title's: letters stop at D here, and 254 counts as all cameras just like 255.
void CLPF_Dialog::FillPrintLines() {
    const LightProfileDescription& d = m_file.Description();
    for (std::string& line : m_plot->m_strPrintLines)
        line.clear();
    static const char* cameras[] = {"Camera A", "Camera B", "Camera C", "Camera D"};
    std::string camera;
    if (d.cameraUsed >= 0 && d.cameraUsed <= 3)
        camera = cameras[d.cameraUsed];
    else if (d.cameraUsed == 254 || d.cameraUsed == 255)
        camera = "Camera All";
    m_plot->m_strPrintLines[0] = Padded("Scanner Name:") + d.nameText;
    m_plot->m_strPrintLines[1] = Padded("Date:") + d.date;
    m_plot->m_strPrintLines[2] = Padded("Time:") + d.time;
    m_plot->m_strPrintLines[3] = Padded("Camera:") + camera;
    m_plot->m_strPrintLines[4] = Padded("Color:") + ColourText(d.color);
    m_plot->m_strPrintLines[5] = Padded("Correction:") + (d.corrected ? "Corrected" : "Uncorrected");
}

void CLPF_Dialog::OnPrint() {
    // The lines are rebuilt for each print, so they describe the file loaded now and not an
    // earlier one.
    FillPrintLines();
    m_plot->OnPrint(0);
}

void CLPF_Dialog::OnCommand(int command) {
    if (command == kCommandHeaderInfo)
        ShowConHeaderInfo(m_path, kViewerHeaderInfoTags);
}

void CLPF_Dialog::OnMouseMove(const QPoint& point) {
    // Outside the plot the index stays -1, which blanks the label; index 0 is a valid value and is
    // shown.
    int index = -1;
    if (m_plot->IsPointInWindow(point))
        index = m_plot->GetIndexAtPosition(point.x());
    m_cursor->setText(index >= 0 ? QString::number(index) : QString());
}

void CLPF_Dialog::OnLeftButtonDown(const QPoint& point) {
    if (m_plot->IsPointInWindow(point))
        m_plot->ZoomInAt(0, point);
}

void CLPF_Dialog::OnRightButtonDown(const QPoint& point) {
    if (m_plot->IsPointInWindow(point))
        m_plot->ZoomOut(0);
}

// Opens the dialog modally and returns when it closes. An empty path is not passed on, so the
// dialog asks for a file instead.
void RunLpfDialog(const ViewerRegistry& registry, QWidget* parent, const ViewerRequest& request) {
    CLPF_Dialog dialog(&registry, parent);
    dialog.SetViewerDialog(request.mainDialog);
    if (!request.path.empty())
        dialog.SetFilePath(request.path);
    dialog.exec();
}

void RegisterLpfDialog(ViewerRegistry& registry) {
    // The lambda refers to the registry and does not copy it, so the registry must stay alive and
    // in place as long as the runner can be called. One runner serves both the main button and
    // files handed over by other dialogs.
    auto runner = [&registry](QWidget* parent, const ViewerRequest& request) {
        RunLpfDialog(registry, parent, request);
    };
    registry.Register(MainButton::LightProfile, runner);
    registry.Register(HandOnDialog::LightProfileDialog, runner);
}

}  // namespace qln::viewer
