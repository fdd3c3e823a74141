/*
 * Shows the lines of a scanner recording in three linked views: an overview and, below it, two
 * detail views. On the first show OnInitDialog reads the file, or the first one of a dump folder,
 * FitDialog sets up views and margins, and ShowCurrentLine hands a line to the views. A timer
 * steps through recordings of several lines. m_rec holds the recording, from which the colour,
 * camera, mode and line indexes select; the views borrow pointers into it and into the focus and
 * marker buffers. Colour, camera and mode clicks are ignored until the first paint sets m_bShown.
 */
#include "viewer/dialogs/OscilloscopeDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "cameraalignment/C3X.h"
#include "environment/LegacySettings.h"
#include "environment/StandardFolders.h"
#include "fidello/TaskParamRecords.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "scanner/ContScan.h"
#include "viewer/HeaderInfo.h"
#include "viewer/Rawtap.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

using namespace qln::controls;

namespace {

constexpr char kLoadFilter[] = "Stitch file (*.CON)|*.con|*_STI.CON)|*_sti.con|All Files (*.*)|*.*||";
constexpr char kRawtapText[] = "This is a Rawtap packed file,\nand it will now be unpacked.";
constexpr int kTemplateWidth = 1000;
constexpr int kTemplateHeight = 660;
// Must not be 0: m_iTimerId uses 0 for a stopped timer.
constexpr int kPlaybackTimer = 1;
constexpr int kDetailZoom = 16;
// Control numbers of cameras A to H. They have gaps, so a table is needed instead of a first
// number plus an index.
constexpr int kCameraIds[8] = {1084, 1085, 1086, 1087, 1092, 1095, 1096, 1099};

// Set until the first paint of any oscilloscope dialog of the process.
bool s_firstPaintPending = true;

// Runs the playback on a QTimer that calls the dialog's OnTimer. m_timer is a member here and also
// a child of the dialog, so this object must be destroyed before the dialog's QObject part deletes
// its children; being held by the dialog's member m_ownTimer ensures that order.
class QtOscTimer : public IOscTimer {
public:
    explicit QtOscTimer(COscilloscope_Dialog* owner) {
        m_timer.setParent(owner);
        QObject::connect(&m_timer, &QTimer::timeout, owner, [owner] { owner->OnTimer(kPlaybackTimer); });
    }
    void Start(int periodMs) override { m_timer.start(periodMs); }
    void Stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

// Pads to 15 characters so that the values line up in a column: "Time:" gets ten spaces. A longer
// label is kept whole.
std::string Padded(const char* label) {
    std::string s = label;
    s.resize(std::max<size_t>(s.size(), 15), ' ');
    return s;
}

const char* ColourName(int colour) {
    switch (colour) {
    case 0: return "Red";
    case 1: return "Green";
    case 2: return "Blue";
    case 4: return "Gray";
    default: return "";
    }
}

void ToBorders(const std::array<int, 7>& from, int (&to)[kSegmentEnds]) {
    for (int i = 0; i < kSegmentEnds; ++i)
        to[i] = i < 7 ? from[static_cast<size_t>(i)] : -1;
}

// Window-style rectangle: right and bottom one past the last pixel.
struct Box {
    int left, top, right, bottom;
};
// A widget at x = 8 with width 984 gives left 8 and right 992. A hidden widget still has its
// geometry, so m_marker can serve as a measure.
Box BoxOf(const QWidget* w) {
    const QRect g = w->geometry();
    return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}
// Keeps at least one pixel each way when a small window makes the box empty or inverted.
void Place(QWidget* w, const Box& b) {
    w->setGeometry(b.left, b.top, std::max(b.right - b.left, 1), std::max(b.bottom - b.top, 1));
}

}  // namespace

COscilloscope_Dialog::COscilloscope_Dialog(const ViewerRegistry* registry, QWidget* parent)
    : QDialog(parent), m_registry(registry), m_pScan(std::make_unique<CContScan>(&m_fixed)),
      m_p3X(std::make_unique<C3X>()), m_factoryIni(&IsFactoryTestIniPresent) {
    setObjectName(QStringLiteral("582"));
    setWindowTitle(QStringLiteral("Software Oscilloscope"));
    setWindowIcon(ViewerIcon());
    setSizeGripEnabled(true);
    if (!LoadScopelAccelerators(this, [this](int command) { OnCommand(command); }))
        qln::op::ShowOk(kViewerBoxCaption, "Load Accel Failed");

    auto push = [this](const char* text, int id, int x, int y, int w) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, y, w, 23);
        b->setAutoDefault(false);
        return b;
    };
    auto radio = [this](const char* text, int id, int x, int y, int w, QWidget* parentWidget = nullptr) {
        auto* b = new QRadioButton(QString::fromUtf8(text), parentWidget ? parentWidget : this);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, y, w, 22);
        // Colour, camera and mode buttons share one parent, so automatic exclusion would allow a
        // single check among them all. Without it a click toggles the button, and the handlers set
        // the checks of their own set by hand.
        b->setAutoExclusive(false);
        return b;
    };
    m_exit = push("E&xit", 2, 8, 4, 56);
    m_colours[0] = radio("&Red", 1078, 72, 4, 56);
    m_colours[1] = radio("&Green", 1079, 128, 4, 64);
    m_colours[2] = radio("B&lue", 1080, 192, 4, 56);
    for (int c = 0; c < 8; ++c)
        m_cameras[c] = radio(std::string(1, static_cast<char>('A' + c)).c_str(), kCameraIds[c], 256 + 40 * c, 4, 38);
    m_zoomAll = push("&Zoom All", 1093, 584, 4, 72);
    m_print = push("&Print", 1094, 660, 4, 56);
    m_save = push("&Save", 1097, 720, 4, 56);
    m_load = push("Load", 1117, 780, 4, 56);
    m_save->hide();
    m_modes[0] = radio("&Normal", 1103, 8, 32, 72);
    m_modes[1] = radio("Lig&ht Profile", 1119, 84, 32, 140);
    m_modes[2] = radio("Scan Width", 1104, 228, 32, 96);
    m_modes[3] = radio("&Vertical Positioning", 1105, 328, 32, 150);
    m_focusBox = new QCheckBox(QStringLiteral("Show Focus"), this);
    m_focusBox->setObjectName(QStringLiteral("1127"));
    m_focusBox->setGeometry(484, 32, 96, 22);
    m_pauseLabel = new QLabel(QStringLiteral("Pause (msec):"), this);
    m_pauseLabel->setObjectName(QStringLiteral("1125"));
    m_pauseLabel->setGeometry(8, 60, 90, 20);
    m_pauseEdit = new QLineEdit(QStringLiteral("100"), this);
    m_pauseEdit->setObjectName(QStringLiteral("1123"));
    m_pauseEdit->setGeometry(100, 60, 56, 20);
    m_pauseSpin = new QScrollBar(Qt::Vertical, this);
    m_pauseSpin->setObjectName(QStringLiteral("1124"));
    m_pauseSpin->setGeometry(156, 60, 16, 20);
    m_pauseSpin->setInvertedControls(true);
    // The limits match the range that OnTimer accepts from the text field.
    m_pauseSpin->setRange(100, 10000);
    m_pauseSpin->setSingleStep(10);
    for (QWidget* w : {static_cast<QWidget*>(m_pauseLabel), static_cast<QWidget*>(m_pauseEdit),
                       static_cast<QWidget*>(m_pauseSpin)})
        w->hide();
    m_cursor = new QLabel(this);
    m_cursor->setObjectName(QStringLiteral("1121"));
    m_cursor->setGeometry(184, 60, 120, 20);
    m_fileGroup = new QGroupBox(QStringLiteral("Light Profile"), this);
    m_fileGroup->setObjectName(QStringLiteral("1106"));
    m_fileGroup->setGeometry(600, 28, 392, 56);
    m_uncorrected = radio("&Uncorrected", 1107, 6, 18, 96, m_fileGroup);
    m_corrected = radio("C&orrected", 1108, 104, 18, 90, m_fileGroup);
    m_box1110 = new QCheckBox(QStringLiteral("Uncorrected"), m_fileGroup);
    m_box1110->setObjectName(QStringLiteral("1110"));
    m_box1110->setGeometry(196, 18, 104, 22);
    m_box1111 = new QCheckBox(QStringLiteral("Corrected"), m_fileGroup);
    m_box1111->setObjectName(QStringLiteral("1111"));
    m_box1111->setGeometry(302, 18, 88, 22);
    m_folderGroup = new QGroupBox(QStringLiteral("Light Profile"), this);
    m_folderGroup->setObjectName(QStringLiteral("1109"));
    m_folderGroup->setGeometry(600, 28, 392, 56);
    m_change = new QPushButton(QStringLiteral("Change"), m_folderGroup);
    m_change->setObjectName(QStringLiteral("14001"));
    m_change->setGeometry(8, 20, 72, 23);
    m_change->setAutoDefault(false);
    m_description = new QLabel(QStringLiteral("xxx"), m_folderGroup);
    m_description->setObjectName(QStringLiteral("1133"));
    m_description->setGeometry(88, 22, 296, 20);

    // The dialog filters the views' events to handle zoom clicks and the cursor readout itself;
    // mouse tracking makes moves arrive with no button held.
    auto view = [this](int id, const QRect& r) {
        auto* v = new CLPFControle(this);
        v->setObjectName(QString::number(id));
        v->setGeometry(r);
        v->setMouseTracking(true);
        v->installEventFilter(this);
        return v;
    };
    auto bar = [this](int id, const QRect& r) {
        auto* b = new QScrollBar(Qt::Horizontal, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(r);
        return b;
    };
    // FitDialog takes the margins and gaps for later resizing from these rectangles, so moving one
    // also changes the layout after a resize.
    m_overview = view(1082, QRect(8, 90, 984, 250));
    m_overviewBar = bar(1089, QRect(8, 340, 984, 17));
    m_left = view(1081, QRect(8, 380, 488, 250));
    m_leftBar = bar(1083, QRect(8, 630, 488, 17));
    m_right = view(1090, QRect(504, 380, 488, 250));
    m_rightBar = bar(1091, QRect(504, 630, 488, 17));
    m_width = new optotune::CWidthCenter_Control(this);
    m_width->setObjectName(QStringLiteral("1132"));
    m_width->setGeometry(400, 380, 200, 250);
    m_width->hide();
    // Stays hidden; FitDialog measures the right and bottom margins against its edges.
    m_marker = new QWidget(this);
    m_marker->setObjectName(QStringLiteral("1088"));
    m_marker->setGeometry(8, 640, 984, 12);
    m_marker->hide();
    m_right->SetZoom(5);

    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    for (int c = 0; c < 3; ++c)
        connect(m_colours[c], &QRadioButton::clicked, this, [this, c] { OnColour(c); });
    for (int c = 0; c < 8; ++c)
        connect(m_cameras[c], &QRadioButton::clicked, this, [this, c] { OnCamera(c); });
    // The order must follow the values of DetailMode, because modeButton, CheckMode and
    // CheckedMode cast between the mode and the button index.
    const DetailMode modes[4] = {DetailMode::Normal, DetailMode::CameraBorder, DetailMode::SegmentEdges,
                                 DetailMode::MarkedEdges};
    for (int m = 0; m < 4; ++m)
        connect(m_modes[m], &QRadioButton::clicked, this, [this, mode = modes[m]] { OnDetailMode(mode); });
    connect(m_zoomAll, &QPushButton::clicked, this, &COscilloscope_Dialog::OnZoomAll);
    connect(m_print, &QPushButton::clicked, this, &COscilloscope_Dialog::OnPrint);
    connect(m_load, &QPushButton::clicked, this, &COscilloscope_Dialog::OnLoad);
    connect(m_focusBox, &QCheckBox::clicked, this, &COscilloscope_Dialog::OnShowFocus);
    connect(m_change, &QPushButton::clicked, this, &COscilloscope_Dialog::OnChange);
    // The timer reads the pause from the text field; the spin bar acts only by writing into it.
    connect(m_pauseSpin, &QScrollBar::valueChanged, this,
            [this](int value) { m_pauseEdit->setText(QString::number(value)); });
    for (QScrollBar* b : {m_overviewBar, m_leftBar, m_rightBar})
        connect(b, &QScrollBar::actionTriggered, this, [this, b](int action) {
            CLPFControle* owner = b == m_overviewBar ? m_overview : b == m_leftBar ? m_left : m_right;
            owner->OnHScroll(CLPFControle::ScrollCodeOf(action), b->sliderPosition(), b);
        });
    m_about = AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    resize(kTemplateWidth, kTemplateHeight);

    // The camera analysis writes its width rows into "CameraWidth.csv".
    m_settings = std::make_unique<qln::worker::CameraAdjustmentParamRecord>();
    m_settings->LogToCsvFile = true;
}

// Members are destroyed before the child views, which the QObject base deletes, so the pointers
// are dropped while the buffers still exist.
COscilloscope_Dialog::~COscilloscope_Dialog() {
    StopTimer();
    // The views hold pointers into the focus objects and the record.
    for (CLPFControle* v : Views())
        v->m_pSampleValues = nullptr;
}

QSize COscilloscope_Dialog::sizeHint() const { return {kTemplateWidth, kTemplateHeight}; }

QAbstractButton* COscilloscope_Dialog::colourButton(int colour) const {
    return colour >= 0 && colour < 3 ? m_colours[colour] : nullptr;
}
QAbstractButton* COscilloscope_Dialog::cameraButton(int camera) const {
    return camera >= 0 && camera < 8 ? m_cameras[camera] : nullptr;
}
QAbstractButton* COscilloscope_Dialog::modeButton(DetailMode mode) const {
    return m_modes[static_cast<int>(mode)];
}

void COscilloscope_Dialog::SetFilePath(const std::string& path) { m_path = path; }

// A non-empty folder makes OnInitDialog list the folder instead of reading m_path. One '/' is
// added if missing: "a/dump" becomes "a/dump/". An empty name stays empty and keeps file mode.
void COscilloscope_Dialog::SetDumpFolder(const std::string& folder) {
    m_dumpFolder = folder;
    if (!m_dumpFolder.empty() && m_dumpFolder.back() != '/')
        m_dumpFolder += '/';
}

// The flag is set before the call because reading a Rawtap file hides and shows the dialog again,
// and that second show event must not start OnInitDialog anew.
void COscilloscope_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_bInitDone)
        return;
    m_bInitDone = true;
    OnInitDialog();
}

// Reads first, since FitDialog, the playback and the last ShowCurrentLine all work from the
// recording. In folder mode the list decides the file and loading by hand is disabled.
void COscilloscope_Dialog::OnInitDialog() {
    m_bInitDone = true;
    Log_Msg("COscilloscope_Dialog::OnInitDialog() ");
    // A timer set beforehand is kept; otherwise the dialog makes and owns one.
    if (!m_timer) {
        m_ownTimer = std::make_unique<QtOscTimer>(this);
        m_timer = m_ownTimer.get();
    }
    if (!m_dumpFolder.empty()) {
        Log_Msg("COscilloscope_Dialog::OnInitDialog() m_bUseDunmarDirectory==true");
        m_load->setEnabled(false);
        m_fileGroup->hide();
        m_description->clear();
        m_folderGroup->show();
        ListFolderFiles();
    } else {
        m_folderGroup->hide();
        (void)ReadFile();
    }
    Log_Msg("COscilloscope_Dialog::OnInitDialog() 6");
    for (CLPFControle* v : Views())
        v->m_iMode = 1;
    // The cursor readout and the focus box are offered only when this check succeeds; an unset
    // check counts as a failed one.
    m_bFactoryIni = m_factoryIni && m_factoryIni();
    if (m_bFactoryIni) {
        m_cursor->clear();
    } else {
        m_cursor->hide();
        m_focusBox->hide();
    }
    Log_Msg("COscilloscope_Dialog::OnInitDialog() 7");
    FitDialog();
    if (QGuiApplication::primaryScreen()) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        move((screen.width() - frameGeometry().width()) / 2, (screen.height() - frameGeometry().height()) / 2);
    }
    Log_Msg("COscilloscope_Dialog::OnInitDialog() 8");
    if (m_iLineCount > 1) {
        m_iTimerId = kPlaybackTimer;
        m_timer->Start(m_iPause);
        m_pauseLabel->show();
        m_pauseEdit->show();
        m_pauseSpin->show();
        m_pauseSpin->setValue(m_iPause);
        // setValue writes this text through valueChanged, but no signal comes when the bar already
        // has the value, as with 100, its minimum.
        m_pauseEdit->setText(QString::number(m_iPause));
    }
    Log_Msg("COscilloscope_Dialog::OnInitDialog() 9");
    m_load->hide();
    ShowCurrentLine();
}

// Can be called repeatedly. With the id at 0 OnTimer ignores a tick that still arrives.
void COscilloscope_Dialog::StopTimer() {
    if (m_iTimerId != 0 && m_timer)
        m_timer->Stop();
    m_iTimerId = 0;
}

void COscilloscope_Dialog::closeEvent(QCloseEvent* event) {
    StopTimer();
    QDialog::closeEvent(event);
}

bool COscilloscope_Dialog::ReadFile() {
    Log_Msg("bool COscilloscope_Dialog::ReadFile()");
    Log_Msg(m_path);
    return ReadCurrentPath(true);
}

// Returns true only when a recording was taken into m_rec. An unreadable file or one that is no
// recording leaves the present recording in place, a refused one clears it, and noise tests and
// light profiles go to another viewer, after which accept is called.
bool COscilloscope_Dialog::ReadCurrentPath(bool allowUnpack) {
    OscilloscopeLoad load = ReadOscilloscopeFile(m_path);
    switch (load.outcome) {
    case OscilloscopeLoad::Outcome::Unreadable:
    case OscilloscopeLoad::Outcome::NotRecording: return false;
    case OscilloscopeLoad::Outcome::Rawtap: {
        // A second Rawtap outcome can only come from the nested call below and ends here, so the
        // recursion is one level deep.
        if (!allowUnpack)
            return false;
        const bool wasVisible = isVisible();
        hide();
        qln::op::ShowOk(kViewerBoxCaption, kRawtapText);
        if (!UnpackRawtapFile(m_path))
            qln::op::ShowOk(kViewerBoxCaption, "Cannot unpack " + m_path + ".");
        // The path still names the dump: read its first recording instead,
        // never the dump again.
        const std::vector<OscilloscopeFileEntry> files = ListOscilloscopeFolder(FolderOfPath(m_path));
        bool read = false;
        if (!files.empty()) {
            m_path = files.front().path;
            read = ReadCurrentPath(false);
        }
        if (wasVisible)
            show();
        return read;
    }
    case OscilloscopeLoad::Outcome::NoiseTest:
        hide();
        RunHandOn(HandOnDialog::NoiseCheck);
        accept();
        return false;
    case OscilloscopeLoad::Outcome::LightProfile: {
        hide();
        const ViewerRunner* runner = m_registry ? m_registry->Find(ResultFileKind::LightProfile) : nullptr;
        if (runner) {
            ViewerRequest request;
            request.path = m_path;
            (*runner)(this, request);
        } else {
            Log_Msg("COscilloscope_Dialog: no viewer for " + m_path);
        }
        accept();
        return false;
    }
    case OscilloscopeLoad::Outcome::Refused:
        qln::op::ShowOk(kViewerBoxCaption, load.error);
        // What was shown goes: the views stay empty.
        m_hasRecording = false;
        m_rec = OscilloscopeRecording{};
        m_iLineCount = 1;
        m_iCurrentLine = 0;
        for (CLPFControle* v : Views())
            v->SetProfileData(nullptr, 0, false);
        return false;
    case OscilloscopeLoad::Outcome::Shown: break;
    }
    for (const std::string& text : load.missing)
        qln::op::ShowOk(kViewerBoxCaption, text);
    // The pointers into m_rec that the overview gets below must be taken after this move.
    m_rec = std::move(load.recording);
    m_hasRecording = true;
    m_iLineCount = m_rec.lineCount;
    m_iCurrentLine = 0;
    m_iShownColour = m_rec.shownColor;
    // Index 0 belongs to the overview, 1 to the left and 2 to the right view. FitDialog sets zoom
    // and centre anew when it runs after the load.
    m_overview->SetZoom(m_rec.magnification[0]);
    m_left->SetZoom(m_rec.magnification[1]);
    m_right->SetZoom(m_rec.magnification[2]);
    m_overview->m_iCenter = m_rec.centerLines[0];
    m_left->m_iCenter = m_rec.centerLines[1];
    m_right->m_iCenter = m_rec.centerLines[2];
    m_left->m_bHalveZoom = m_rec.halfZoomJumps;
    m_right->m_bHalveZoom = m_rec.halfZoomJumps;
    for (int c = 0; c < 8; ++c)
        m_cameras[c]->setVisible(m_rec.cameraBytes[static_cast<size_t>(c)] >= 10);
    int borders[kSegmentEnds];
    ToBorders(m_rec.SegmentBorders(), borders);
    for (CLPFControle* v : Views())
        v->SetSegmentBorders(borders);
    // The MTF extras: five curves and the camera-transition values.
    m_overview->m_pCurveRed = m_overview->m_pCurveGreen = m_overview->m_pCurveBlue = nullptr;
    // These and the curve pointers are cleared for each recording: the old arrays went with the
    // old m_rec, and a file without MTF data must not leave pointers to them.
    m_overview->m_pBandValues = m_overview->m_pBandPass = nullptr;
    m_overview->m_bShowPercentages = false;
    if (m_rec.mtf) {
        m_overview->m_iSegmentCount = std::clamp(m_rec.cameraCount, 1, 8);
        m_overview->m_pCurveRed = m_rec.mtfCurves[0].data();
        m_overview->m_pCurveGreen = m_rec.mtfCurves[1].data();
        m_overview->m_pCurveBlue = m_rec.mtfCurves[2].data();
        m_overview->m_pBandValues = m_rec.mtfCurves[3].data();
        m_overview->m_pBandPass = m_rec.mtfCurves[4].data();
        // Borders without a transition value keep -1 and false. At most seven values are taken,
        // one for each border between eight cameras.
        std::fill(std::begin(m_overview->m_dSegmentPercent), std::end(m_overview->m_dSegmentPercent), -1.0);
        std::fill(std::begin(m_overview->m_bSegmentPass), std::end(m_overview->m_bSegmentPass), false);
        for (size_t t = 0; t < m_rec.transitionValues.size() && t < 7; ++t) {
            m_overview->m_dSegmentPercent[t] = m_rec.transitionValues[t];
            m_overview->m_bSegmentPass[t] = m_rec.transitionFlags[t] != 0;
        }
        m_overview->m_bShowPercentages = true;
    }
    // Before the first paint this is left to paintEvent; later a new recording starts on camera A.
    if (m_bShown) {
        m_iCurrentCamera = 0;
        ShowCamera();
    }
    return true;
}

void COscilloscope_Dialog::RunHandOn(HandOnDialog dialog) {
    const ViewerRunner* runner = m_registry ? m_registry->Find(dialog) : nullptr;
    if (!runner) {
        Log_Msg("COscilloscope_Dialog: no viewer for " + m_path);
        return;
    }
    ViewerRequest request;
    request.path = m_path;
    (*runner)(this, request);
}

void COscilloscope_Dialog::CheckMode(DetailMode mode) {
    for (int m = 0; m < 4; ++m)
        m_modes[m]->setChecked(m == static_cast<int>(mode));
}

COscilloscope_Dialog::DetailMode COscilloscope_Dialog::CheckedMode() const {
    for (int m = 0; m < 4; ++m)
        if (m_modes[m]->isChecked())
            return static_cast<DetailMode>(m);
    return DetailMode::Normal;
}

// Also runs after another file is chosen. The margins are measured before PrepareCameraAdjustment,
// the last step, because that may move the views.
void COscilloscope_Dialog::FitDialog() {
    Log_Msg("COscilloscope_Dialog::FitDialog()");
    CheckMode(DetailMode::Normal);
    Log_Msg("COscilloscope_Dialog::FitDialog() 2");
    m_overview->SetLinkRole(0);
    m_left->SetLinkRole(1);
    m_right->SetLinkRole(2);
    m_left->m_pRangePartner = m_overview;
    m_right->m_pRangePartner = m_overview;
    Log_Msg("COscilloscope_Dialog::FitDialog() 3");
    // Picture types other than 1 are counted as three bytes per pixel: a dataLength of 30000 gives
    // 10000 pixels and centre 5000.
    const int pixels = m_rec.pictureType == 1 ? m_rec.dataLength : m_rec.dataLength / 3;
    m_overview->SetZoom(1);
    m_overview->m_iCenter = pixels / 2;
    m_iCurrentCamera = 0;
    int borders[kSegmentEnds];
    ToBorders(m_rec.SegmentBorders(), borders);
    m_left->ViewSegmentStart(0, kDetailZoom, borders);
    m_right->ViewSegmentEnd(0, kDetailZoom, borders);
    m_overview->AttachScrollBar(m_overviewBar);
    m_left->AttachScrollBar(m_leftBar);
    m_right->AttachScrollBar(m_rightBar);
    for (CLPFControle* v : Views()) {
        v->UpdateScrollBar();
        v->StoreWindowRect();
    }
    Log_Msg("COscilloscope_Dialog::FitDialog() 4");
    const Box o = BoxOf(m_overview), l = BoxOf(m_left), r = BoxOf(m_right), k = BoxOf(m_marker);
    // With the constructor's geometry the gap is 380 - 340 = 40, the bottom margin 652 - 630 = 22,
    // the left margin 8, the middle gap 504 - 496 = 8 and the right margin 992 - 992 = 0.
    m_iScrollHeight = m_overviewBar->height();
    m_iOverviewTop = o.top;
    m_iGap = l.top - o.bottom;
    m_iBottomMargin = k.bottom - l.bottom;
    m_iLeftMargin = l.left;
    m_iMiddleGap = r.left - l.right;
    m_iRightMargin = k.right - r.right;
    Log_Msg("COscilloscope_Dialog::FitDialog() 5");
    UpdateColorButtons();
    for (int c = 0; c < 8; ++c)
        m_cameras[c]->setChecked(c == m_iCurrentCamera);
    // Hides B to D beyond the camera count: three cameras hide D only. E to H were decided by
    // their byte counts in ReadCurrentPath.
    for (int c = 1; c < 4; ++c)
        if (m_rec.cameraCount <= c)
            m_cameras[c]->hide();
    m_uncorrected->setEnabled(false);
    m_corrected->setEnabled(false);
    m_box1110->setChecked(!m_rec.corrected);
    m_box1111->setChecked(m_rec.corrected);
    m_box1110->setEnabled(false);
    m_box1111->setEnabled(false);
    PrepareCameraAdjustment();
}

// Puts the left view at the start and the right view at the end of the current camera, both at
// kDetailZoom, and redraws them.
void COscilloscope_Dialog::SetCameraSegments() {
    int borders[kSegmentEnds];
    ToBorders(m_rec.SegmentBorders(), borders);
    m_left->ViewSegmentStart(m_iCurrentCamera, kDetailZoom, borders);
    m_right->ViewSegmentEnd(m_iCurrentCamera, kDetailZoom, borders);
    for (CLPFControle* v : {m_left, m_right}) {
        v->DrawVisibleRange();
        v->Present();
    }
}

// Rebuilds the scan object from the current line, as a picture one line high, for C3X to analyse.
// m_fixed.m_resolution must be set before. Colour pixels are interleaved, so pixel 2 fills bytes 6
// to 8; other pictures take the green plane as gray. A missing plane gives zeros in the picture.
void COscilloscope_Dialog::FillRecord() {
    CPicture& pic = m_pScan->m_Pic;
    pic.Free();
    pic.m_PicData = m_rec.pictureType;
    for (size_t c = 0; c < 8; ++c)
        pic.m_BiC[c] = m_rec.cameraBytes[c];
    pic.m_bNoCameraPixelInfo = false;
    const int w = m_rec.pixelsAllCameras;
    pic.m_iWidth = w;
    pic.m_iWidth3 = 3 * w;
    pic.m_iHeight = 1;
    pic.m_iResolution = m_fixed.m_resolution;
    const int bpp = m_rec.pictureType == 2 ? 3 : 1;
    const int length = w * bpp;
    if (length <= 0)
        return;
    uint8_t* buffer = pic.Alloc(length);
    pic.m_iReceived = length;
    const uint8_t* red = m_rec.LineOf(0, m_iCurrentLine);
    const uint8_t* green = m_rec.LineOf(1, m_iCurrentLine);
    const uint8_t* blue = m_rec.LineOf(2, m_iCurrentLine);
    for (int i = 0; i < w; ++i) {
        if (bpp == 3) {
            buffer[3 * i] = red ? red[i] : 0;
            buffer[3 * i + 1] = green ? green[i] : 0;
            buffer[3 * i + 2] = blue ? blue[i] : 0;
        } else {
            buffer[i] = green ? green[i] : 0;
        }
    }
    // The buffers are allocated before the target pointers are read, and a plane is copied only
    // where both source and target exist.
    m_pScan->AllocateLineBuffers(w);
    m_pScan->m_iLineLength = w;
    m_pScan->m_eColor = bpp == 3 ? QLN_COLOR_RGB : QLN_COLOR_GRAY;
    const uint8_t* lines[3] = {red, green, blue};
    uint8_t* targets[3] = {m_pScan->m_pRed.get(), m_pScan->m_pGreen.get(), m_pScan->m_pBlue.get()};
    for (int c = 0; c < 3; ++c)
        if (lines[c] && targets[c])
            std::copy(lines[c], lines[c] + w, targets[c]);
}

bool COscilloscope_Dialog::MeasureCameraWidth(int camera) {
    return m_p3X->WriteCameraWidthCsv(*m_pScan, camera);
}

// Decides whether the camera adjustment is offered: it takes a recording of generation 9 or later
// with at least five cameras. Otherwise the texts and buttons go back to the plain modes, because
// an earlier file may have changed them.
void COscilloscope_Dialog::PrepareCameraAdjustment() {
    SetCameraSegments();
    if (!m_bWidthInitialised) {
        m_width->InitControl();
        m_bWidthInitialised = true;
    }
    const int cameras = std::min(m_rec.cameraCount, 8);
    if (!m_hasRecording || m_rec.generation < 9 || m_rec.cameraCount < 5) {
        m_width->hide();
        m_bCameraAdjustAvailable = false;
        m_bCameraAdjustOn = false;
        m_modes[1]->setText(QStringLiteral("Lig&ht Profile"));
        m_modes[2]->show();
        m_modes[3]->show();
        return;
    }
    m_fixed.m_cameraCount = cameras;
    m_fixed.m_scannerFamily = m_rec.scannerFamily;
    // Set before ShowCameraWidth and ArrangeViews, which return at once without it.
    m_bCameraAdjustAvailable = true;
    m_bCameraAdjustOn = true;
    m_width->show();
    m_pScan->m_ptrScanner = &m_fixed;
    const double width = m_rec.pixelsAllCameras;
    // Rounds down to whole hundreds: 53000 pixels with a factor of 20 give 53000 / 84.8 = 625, so
    // 600. FillRecord copies the result into the picture and therefore runs later.
    const int resolution = static_cast<int>(std::trunc(width / (m_rec.widthFactor * 4.24) / 100.0)) * 100;
    m_fixed.m_resolution = resolution;
    m_p3X->ApplyModelSettings(m_rec.scannerFamily);
    // The program's folder is not writable once installed: the rows go
    // beside "Scopel.log" unless a folder is given.
    std::string folder = m_csvFolder;
    if (folder.empty())
        folder = qln::environment::GetQuillonLogFolder("", true).string();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    m_settings->Text = folder;
    m_settings->OutputFolder = folder;
    // C3X gets a plain pointer; m_settings remains the owner of the record.
    m_p3X->m_ptrSettingsCameraAdjustment = m_settings.get();
    FillRecord();
    if (m_rec.pictureType == 2) {
        if (!m_fixed.IsType7Or8())
            m_p3X->ReSet();
        m_p3X->CutToPicSize(*m_pScan);
        ShowCameraWidth();
    }
    m_modes[1]->setText(QStringLiteral("Camera Adjustment"));
    m_modes[2]->hide();
    m_modes[3]->hide();
    bool any = false;
    // The call stands left of ||, so each camera is measured even after one has succeeded; the
    // other way round the first success would skip the rest.
    for (int c = 0; c < cameras; ++c)
        any = MeasureCameraWidth(c) || any;
    m_bCameraAdjustOn = any;
    // One measured camera is enough to open with the adjustment; with none, Normal is checked and
    // the width control is hidden.
    CheckMode(any ? DetailMode::CameraBorder : DetailMode::Normal);
    ArrangeViews(m_bCameraAdjustOn);
}

// Analyses the current camera on the current line. It runs after a camera change and at playback
// ticks, so the record is filled anew each time. If the measurement fails, the width control and
// the marker pointers keep their last values.
void COscilloscope_Dialog::ShowCameraWidth() {
    if (!m_bCameraAdjustAvailable)
        return;
    const int c = std::clamp(m_iCurrentCamera, 0, 7);
    // The analysis looks at the line shown: its X lines first, then the markers at the cameras.
    FillRecord();
    m_pScan->m_iSelectedCamera = c;
    m_p3X->Analyze(*m_pScan);
    m_pScan->ClearMarkers();
    for (int k = 0; k < std::min(m_fixed.m_cameraCount, 8); ++k)
        m_pScan->SetMarker(static_cast<int>(std::lround(m_p3X->m_dReferencePosition[k])), 2);
    if (!MeasureCameraWidth(c))
        return;
    m_width->m_bWidthValid = m_p3X->m_dWidth_Teoretical[c] > 0.0;
    // The centre counts as valid only if neither entry 0 nor entry 2 of the camera's errors is
    // "not found".
    m_width->m_bCentreValid = m_p3X->m_eError[c][0] != ERROR_3X_SWU_NOT_FOUND &&
                              m_p3X->m_eError[c][2] != ERROR_3X_SWU_NOT_FOUND;
    m_width->SetValues(2.0, 100.0, m_p3X->m_rdWidth[c].GetMean(), 20.0, 100.0, m_p3X->m_rdCenter[c].GetMean());
    for (CLPFControle* v : Views()) {
        v->m_pMarkerBytes = m_pScan->m_bufferMarker.get();
        v->m_iMarkerCount = m_pScan->m_iMarkerLength;
    }
}

// Hands the chosen line to all views, and to the focus test first when that is on. With no
// recording, or no plane for the colour, the views keep what they have.
void COscilloscope_Dialog::ShowCurrentLine() {
    if (!m_hasRecording)
        return;
    const int line = m_iLineCount >= 2 ? m_iCurrentLine : 0;
    const uint8_t* source = m_rec.LineOf(m_iShownColour, line);
    if (!source)
        return;
    if (m_bShowFocus && m_pFocus) {
        const int a = m_rec.cameraPixels[0], b = m_rec.cameraPixels[1], c = m_rec.cameraPixels[2],
                  d = m_rec.cameraPixels[3];
        const int pixelsAD = a + b + c + d;
        CContScan& s = *m_pFocusScan;
        s.AllocateLineBuffers(m_rec.pixelsAllCameras);
        const uint8_t* lines[3] = {m_rec.LineOf(0, line), m_rec.LineOf(1, line), m_rec.LineOf(2, line)};
        uint8_t* targets[3] = {s.m_pRed.get(), s.m_pGreen.get(), s.m_pBlue.get()};
        // Zeroed first, so that a plane missing from the recording does not leave the previous
        // line's values in the focus test.
        for (int k = 0; k < 3; ++k)
            if (targets[k])
                std::fill_n(targets[k], m_rec.pixelsAllCameras, uint8_t{0});
        for (int k = 0; k < 3; ++k)
            if (lines[k] && targets[k])
                std::copy(lines[k], lines[k] + m_rec.pixelsAllCameras, targets[k]);
        CPicture& pic = s.m_Pic;
        pic.m_PicData = m_rec.pictureType;
        const int bpp = m_rec.pictureType == 2 ? 3 : 1;
        for (int k = 0; k < 8; ++k)
            pic.m_BiC[k] = k < 4 ? m_rec.cameraPixels[static_cast<size_t>(k)] * bpp : 0;
        pic.m_iLength = bpp * pixelsAD;
        pic.m_iWidth = pixelsAD;
        s.m_iLineLength = pixelsAD;
        if (a > 0)
            m_pSim->m_cameraCount = 1;
        const int starts[4] = {0, a + 1, a + b + 1, a + b + c + 1};
        const int ends[4] = {a - 1, a + b - 1, a + b + c - 1, pixelsAD - 1};
        const uint8_t* values = source;
        for (int k = 0; k < 4; ++k) {
            s.m_iFirstPixel[k] = 0;
            s.m_iLastPixel[k] = 0;
            if (m_rec.cameraPixels[static_cast<size_t>(k)] <= 0)
                continue;
            // Values of 0 and 1 count as dark. The two loops find the camera's first and last
            // brighter pixel; if there is none, both stay 0.
            for (int i = starts[k]; i <= ends[k]; ++i)
                if (values[i] > 1) {
                    s.m_iFirstPixel[k] = i;
                    break;
                }
            for (int i = ends[k]; i >= starts[k]; --i)
                if (values[i] > 1) {
                    s.m_iLastPixel[k] = i;
                    break;
                }
        }
        m_pFocus->Calculate();
        // The views read a sample at every pixel of the line, which holds
        // more than cameras A to D when the recording has more cameras.
        const auto& focus = m_pFocus->m_FocusCurveLine;
        if (focus.size() >= static_cast<size_t>(pixelsAD)) {
            // assign may move the storage, so the overview's pointer is taken again for each line.
            // With 4000 pixels in cameras A to D and 8000 in the line, the last 4000 samples are
            // 0.
            m_focusSamples.assign(static_cast<size_t>(std::max(m_rec.pixelsAllCameras, pixelsAD)), 0);
            std::copy(focus.begin(), focus.begin() + pixelsAD, m_focusSamples.begin());
            m_overview->m_pSampleValues = m_focusSamples.data();
        } else {
            m_overview->m_pSampleValues = nullptr;
        }
    } else {
        m_overview->m_pSampleValues = nullptr;
    }
    int borders[kSegmentEnds];
    ToBorders(m_rec.SegmentBorders(), borders);
    // The detail views report their ranges to the overview: held, it is
    // drawn once a line rather than once for each view.
    m_overview->HoldDrawing();
    for (CLPFControle* v : Views()) {
        v->SetSegmentBorders(borders);
        v->SetProfileData(source, m_rec.pixelsAllCameras, false);
        v->update();
    }
    // Pairs with HoldDrawing above, so nothing between the two may return early.
    m_overview->ReleaseDrawing();
}

// Sets the detail views for a mode without touching the mode buttons, then shows the line again.
// Normal mode closes the adjustment layout first.
void COscilloscope_Dialog::ApplyDetailMode(DetailMode mode) {
    const int count = std::clamp(m_rec.cameraCount, 0, 8);
    switch (mode) {
    case DetailMode::Normal:
        if (m_bCameraAdjustAvailable) {
            m_bCameraAdjustOn = false;
            ArrangeViews(false);
        }
        SetCameraSegments();
        break;
    case DetailMode::CameraBorder:
        // A border needs two cameras; with fewer, the marked edges are shown instead. The nested
        // call has already shown the line, hence the return.
        if (count < 2) {
            ApplyDetailMode(DetailMode::MarkedEdges);
            return;
        }
        {
            // The highest border number is count - 2, so the last camera shares the border of the
            // one before it: of five cameras, camera 4 gives n = 3, while camera 1 gives n = 1.
            const int n = m_iCurrentCamera >= count - 1 ? count - 2 : m_iCurrentCamera;
            m_left->ShowSegmentBorder(n, true, count);
            m_right->ShowSegmentBorder(n, false, count);
        }
        // With the camera adjustment the views show the camera's start and end instead of the
        // border just set.
        if (m_bCameraAdjustAvailable) {
            SetCameraSegments();
            m_bCameraAdjustOn = true;
            ArrangeViews(true);
        }
        break;
    case DetailMode::SegmentEdges:
        m_left->ShowSegmentEdge(m_iCurrentCamera, true, count);
        m_right->ShowSegmentEdge(m_iCurrentCamera, false, count);
        break;
    case DetailMode::MarkedEdges:
        m_left->GoToSegment(m_iCurrentCamera, true, count);
        m_right->GoToSegment(m_iCurrentCamera, false, count);
        break;
    }
    ShowCurrentLine();
}

// The click may have unchecked the button, so the checks are set again before the mode is applied.
void COscilloscope_Dialog::OnDetailMode(DetailMode mode) {
    if (!m_bShown)
        return;
    CheckMode(mode);
    ApplyDetailMode(mode);
}

void COscilloscope_Dialog::OnColour(int colour) {
    if (!m_bShown)
        return;
    m_iShownColour = colour;
    for (int c = 0; c < 3; ++c)
        m_colours[c]->setChecked(c == colour);
    ShowCurrentLine();
}

void COscilloscope_Dialog::OnCamera(int camera) {
    if (!m_bShown)
        return;
    m_iCurrentCamera = camera;
    for (int c = 0; c < 8; ++c)
        m_cameras[c]->setChecked(c == camera);
    ShowCamera();
}

// In Normal mode ArrangeViews(false) clears m_bCameraAdjustOn, so the test at the end skips the
// analysis. In CameraBorder mode with the adjustment on, the new camera is measured there.
void COscilloscope_Dialog::ShowCamera() {
    if (m_bShown) {
        const DetailMode mode = CheckedMode();
        if (mode == DetailMode::Normal) {
            if (m_bCameraAdjustAvailable) {
                m_bCameraAdjustOn = false;
                ArrangeViews(false);
            }
            SetCameraSegments();
            ShowCurrentLine();
        } else if (mode == DetailMode::SegmentEdges || mode == DetailMode::MarkedEdges) {
            ApplyDetailMode(mode);
        }
        SetCameraSegments();
        update();
    }
    if (m_bCameraAdjustOn)
        ShowCameraWidth();
    m_exit->setEnabled(true);
}

// Gives overview and detail views the same height e and makes room for the width control. With the
// constructor's geometry t = 90, h = 17 and e = (630 - 180 - 17) / 2 = 216: the overview ends at
// 306, its bar runs from 307 to 324 and the details start at 414. The detail width is 447, or (885
// - 180) / 2 = 352 with the adjustment, which leaves 360 to 640 for the control.
void COscilloscope_Dialog::ArrangeViews(bool cameraAdjustment) {
    if (!m_bCameraAdjustAvailable)
        return;
    m_bCameraAdjustOn = cameraAdjustment;
    Box o = BoxOf(m_overview), ob = BoxOf(m_overviewBar), l = BoxOf(m_left), lb = BoxOf(m_leftBar),
        r = BoxOf(m_right), rb = BoxOf(m_rightBar);
    const int t = o.top, h = ob.bottom - ob.top;
    const int e = (l.bottom - 2 * t - h) / 2;
    l.top = l.bottom - e;
    r.top = r.bottom - e;
    o.bottom = t + e;
    ob.top = t + e + 1;
    ob.bottom = t + e + h + 1;
    const int ow = o.right - o.left;
    const int w = cameraAdjustment ? (ow * 9 / 10 - 2 * t) / 2 : (ow - t) / 2;
    l.right = l.left + w;
    lb.right = lb.left + w;
    r.left = r.right - w;
    rb.left = rb.right - w;
    Place(m_overview, o);
    Place(m_overviewBar, ob);
    Place(m_left, l);
    Place(m_leftBar, lb);
    Place(m_right, r);
    Place(m_rightBar, rb);
    if (cameraAdjustment) {
        Place(m_width, {l.left + w, l.top, r.right - w, lb.bottom});
        m_width->show();
    } else {
        m_width->hide();
    }
    for (CLPFControle* v : Views())
        v->StoreWindowRect();
    m_leftBar->update();
    m_rightBar->update();
}

// Lays out the views from the margins FitDialog measured, and does nothing before the first paint.
// At 1000 by 660 with gap 40, bottom margin 22, right margin 0 and the others 8: mid = 310, lower
// = 350, bottom = 638, leftRight = 500, and the right view starts at 508. The overview's bar lies
// inside the gap.
void COscilloscope_Dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!m_bShown)
        return;
    const int cx = width(), cy = height();
    const int mid = (cy - m_iGap) / 2;
    const int lower = (cy + m_iGap) / 2;
    const int bottom = cy - m_iBottomMargin;
    const int leftRight = m_iLeftMargin + (cx - m_iMiddleGap - m_iLeftMargin - m_iRightMargin) / 2;
    Place(m_overview, {m_iLeftMargin, m_iOverviewTop, cx - m_iRightMargin, mid});
    Place(m_overviewBar, {m_iLeftMargin, mid, cx - m_iRightMargin, mid + m_iScrollHeight});
    Place(m_left, {m_iLeftMargin, lower, leftRight, bottom});
    Place(m_leftBar, {m_iLeftMargin, bottom, leftRight, bottom + m_iScrollHeight});
    Place(m_right, {leftRight + m_iMiddleGap, lower, cx - m_iRightMargin, bottom});
    Place(m_rightBar, {leftRight + m_iMiddleGap, bottom, cx - m_iRightMargin, bottom + m_iScrollHeight});
    if (m_bCameraAdjustAvailable)
        ArrangeViews(m_bCameraAdjustOn);
    for (CLPFControle* v : Views()) {
        v->StoreWindowRect();
        v->update();
    }
}

void COscilloscope_Dialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!m_bShown) {
        // Set before ShowCamera, which leaves the views alone while it is false.
        m_bShown = true;
        s_firstPaintPending = false;
        ShowCamera();
    } else if (s_firstPaintPending) {
        s_firstPaintPending = false;
        m_iCurrentCamera = 0;
        ShowCamera();
    }
    for (CLPFControle* v : Views())
        v->Present();
}

// Three lines are shown as 0, 1, 2, 0. The pause text is read at each tick: a new number from 100
// to 10000 restarts the timer with that period, anything else keeps the old one.
void COscilloscope_Dialog::OnTimer(int id) {
    if (id != kPlaybackTimer || m_iTimerId == 0)
        return;
    m_iCurrentLine = m_iCurrentLine + 1 >= m_iLineCount ? 0 : m_iCurrentLine + 1;
    bool ok = false;
    const int position = m_pauseEdit->text().trimmed().toInt(&ok);
    if (ok && position >= 100 && position <= 10000 && position != m_iPause) {
        m_iPause = position;
        m_timer->Stop();
        m_timer->Start(m_iPause);
    }
    // The analysis runs first so that its markers belong to the line drawn next.
    if (m_bCameraAdjustOn)
        ShowCameraWidth();
    ShowCurrentLine();
}

// Works only for recordings of several lines. The simulated scanner, the scan and the focus test
// are made on first use and kept; the other two are given a pointer to the scanner, so it is made
// first.
void COscilloscope_Dialog::OnShowFocus() {
    if (m_iLineCount <= 1)
        return;
    m_bShowFocus = m_focusBox->isChecked();
    if (!m_pFocus) {
        m_pSim = std::make_unique<CSimScanner>();
        m_pSim->m_cameraCount = 4;
        m_pSim->m_generation = 6;
        m_pSim->m_name = "SimulatedScanner";
        m_pSim->m_colorScanner = true;
        m_pFocusScan = std::make_unique<CContScan>(m_pSim.get());
        m_pFocus = std::make_unique<CFocusTest>(m_pSim.get(), m_pFocusScan.get());
    }
    ShowCurrentLine();
}

// A picture without colour is read from plane 1, so the middle button becomes Gray and the shown
// colour is forced to 1. Red and Blue are shown again for a colour picture that follows.
void COscilloscope_Dialog::UpdateColorButtons() {
    if (m_rec.pictureType == 2) {
        m_colours[1]->setText(QStringLiteral("Green"));
        m_colours[0]->show();
        m_colours[2]->show();
        for (int c = 0; c < 3; ++c)
            m_colours[c]->setChecked(c == m_iShownColour);
    } else {
        m_iShownColour = 1;
        m_colours[0]->hide();
        m_colours[2]->hide();
        m_colours[1]->setText(QStringLiteral("Gray"));
        m_colours[1]->setChecked(true);
    }
}

void COscilloscope_Dialog::ListFolderFiles() {
    m_files = ListOscilloscopeFolder(m_dumpFolder);
    // The log tells what the folder offered (support reads it with the dump).
    Log_Msg("COscilloscope_Dialog::ListFolderFiles() " + std::to_string(m_files.size()) + " in " + m_dumpFolder);
    for (const OscilloscopeFileEntry& e : m_files)
        Log_Msg(e.Describe() + ": " + e.path);
    OpenListedFile(0);
}

// An index out of range opens the first entry; an empty list changes nothing. The description
// comes from the list entry, even when reading it led to another file, as with Rawtap.
void COscilloscope_Dialog::OpenListedFile(int index) {
    if (m_files.empty())
        return;
    if (index < 0 || index >= static_cast<int>(m_files.size()))
        index = 0;
    const OscilloscopeFileEntry& entry = m_files[static_cast<size_t>(index)];
    m_path = entry.path;
    (void)ReadFile();
    m_description->setText(QString::fromStdString(entry.Describe()));
    UpdateColorButtons();
}

// m_choice, if set, answers in place of the list dialog, and a negative answer is a cancel.
// FitDialog must run before the line is shown, since it sets zoom, centre and camera for the new
// file.
void COscilloscope_Dialog::OnChange() {
    std::vector<std::string> texts;
    for (const OscilloscopeFileEntry& e : m_files)
        texts.push_back(e.Describe());
    int chosen = -1;
    if (m_choice) {
        chosen = m_choice(texts);
    } else {
        CSelectionListDlg list(texts, this);
        list.exec();
        chosen = list.Result();
    }
    if (chosen < 0)
        return;
    OpenListedFile(chosen);
    FitDialog();
    ShowCurrentLine();
}

void COscilloscope_Dialog::OnLoad() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.parent = this;
    request.descriptionFilter = QtFilterFromMfcFilter(kLoadFilter);
    request.defaultSuffix = "con";
    request.fileName = "*.con";
    request.folder = FolderOfPath(m_path);
    request.fileMustExist = true;
    std::string chosen;
    if (BrowseForOpenFile(request, chosen) != kDialogOk || chosen.empty())
        return;
    m_path = chosen;
    (void)ReadFile();
    FitDialog();
    ShowCurrentLine();
}

void COscilloscope_Dialog::OnZoomAll() { m_overview->ResetZoom(); }

// Four or five lines are filled, depending on the scanner id, so lines left from an earlier print
// are cleared first.
void COscilloscope_Dialog::FillPrintLines() {
    for (std::string& line : m_overview->m_strPrintLines)
        line.clear();
    int n = 0;
    m_overview->m_strPrintLines[n++] = Padded("Scanner Name:") + m_rec.scannerName;
    if (!m_rec.scannerId.empty())
        m_overview->m_strPrintLines[n++] = Padded("Scanner ID:") + m_rec.scannerId;
    m_overview->m_strPrintLines[n++] = Padded("Date   :") + m_rec.date;
    m_overview->m_strPrintLines[n++] = Padded("Time:") + m_rec.time;
    m_overview->m_strPrintLines[n++] = Padded("Color:") + ColourName(m_iShownColour);
}

void COscilloscope_Dialog::OnPrint() {
    FillPrintLines();
    // The page holds the overview itself and, below it, both detail views.
    m_overview->m_pRangePartner = m_overview;
    m_overview->m_pPrintPartner2 = m_left;
    m_overview->m_pPrintPartner3 = m_right;
    m_overview->m_iPrintLayout = 1;
    m_overview->OnPrint(1);
}

void COscilloscope_Dialog::OnCommand(int command) {
    if (command == kCommandHeaderInfo)
        ShowConHeaderInfo(m_path, kViewerHeaderInfoTags);
}

// Event positions are local to the view, so they are mapped to the dialog, whose coordinates the
// handlers pass to IsPointInWindow. A double-click counts as another press. The event then goes to
// the base filter and is not swallowed here.
bool COscilloscope_Dialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_overview || watched == m_left || watched == m_right) {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseMove || t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint point = static_cast<QWidget*>(watched)->mapToParent(e->position().toPoint());
            if (t == QEvent::MouseMove)
                OnMouseMove(point);
            else if (e->button() == Qt::LeftButton)
                OnLeftButtonDown(point);
            else if (e->button() == Qt::RightButton)
                OnRightButtonDown(point);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Shows index and value, as in "1200 (87)", and clears the text outside the overview or where the
// index is negative.
void COscilloscope_Dialog::OnMouseMove(const QPoint& point) {
    if (!m_bFactoryIni)
        return;
    if (m_overview->IsPointInWindow(point)) {
        const int index = m_overview->GetIndexAtPosition(point.x());
        if (index >= 0) {
            m_cursor->setText(QString::asprintf("%d (%d)", index, m_overview->m_iValueAtMouse));
            return;
        }
    }
    m_cursor->clear();
}

void COscilloscope_Dialog::OnLeftButtonDown(const QPoint& point) {
    for (CLPFControle* v : Views())
        if (v->IsPointInWindow(point)) {
            v->ZoomInAt(0, point);
            return;
        }
}

void COscilloscope_Dialog::OnRightButtonDown(const QPoint& point) {
    for (CLPFControle* v : Views())
        if (v->IsPointInWindow(point)) {
            v->ZoomOut(0);
            return;
        }
}

// The path goes in before exec because the first show reads it; folderMode decides whether it
// names a dump folder or one file.
void RunOscilloscopeDialog(const ViewerRegistry& registry, QWidget* parent, const ViewerRequest& request) {
    COscilloscope_Dialog dialog(&registry, parent);
    if (request.folderMode)
        dialog.SetDumpFolder(request.path);
    else
        dialog.SetFilePath(request.path);
    dialog.exec();
}

// The runner keeps a reference to the registry it is stored in, so that the dialog can find other
// viewers; the registry must stay at its address as long as the runners are used.
void RegisterOscilloscopeDialog(ViewerRegistry& registry) {
    auto runner = [&registry](QWidget* parent, const ViewerRequest& request) {
        RunOscilloscopeDialog(registry, parent, request);
    };
    registry.Register(ResultFileKind::Oscilloscope, runner);
    registry.Register(HandOnDialog::Oscilloscope, runner);
}

}  // namespace qln::viewer
