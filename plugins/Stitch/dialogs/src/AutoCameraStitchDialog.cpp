/*
 * Runs the automatic stitching and alignment of neighbouring cameras as a dialog around a
 * CAutoStitch engine that scans, measures and steps the camera motors. Showing the dialog sets it
 * up once and starts a timer, whose tick adjusts the scanner and takes the first picture; after
 * that the buttons start the alignment, the stitch, single motor moves, saving and printing. The
 * adjustment, the scans and the alignment's motor steps go through RunWorker, which puts the job
 * on a thread and pumps the event loop until it ends, so Exit can still ask the engine to abort.
 * The longer operations sit between two EnableControls calls, and since each call clears the
 * engine's abort flag, the flag has to be read before the second one. The free functions at the
 * top make decisions and texts from plain values, without a scanner.
 */
#include "stitch/AutoCameraStitchDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "calport/CInquiryPages.h"
#include "colourstitchlens/AutoStitch.h"
#include "controls/BasicTestControl.h"
#include "environment/Ini.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"
#include "stitch/StitchDialogs.h"
#include "stitch/StitchFileMenu.h"
#include "stitch/StitchStrings.h"
#include "stitch/StitchTestDialog.h"

namespace stitch {
namespace {

constexpr const char* kLineEndsNotFound =
    "Could not detect ends of horizontal line.\nPlease remove paper and reinsert paper into scanner.";
constexpr const char* kSection = "Miscellaneous";
constexpr const char* kSaveAllKey = "SaveAllStitchAreas";
// The order is shared with m_directions: label i shows picture kDirectionIds[i]. ShowDirection
// also takes entry 5 directly as the question mark, so a new picture must not move that one.
constexpr int kDirectionIds[6] = {kRedClockwise,       kGreenClockwise, kRedAnticlockwise,
                                  kGreenAnticlockwise, kAlignedTick,    kNoAutoStitchMark};

// Global rather than a dialog member, so the count of stitch checks goes on when the dialog is
// closed and opened again.
std::atomic<int> g_restitchCount{0};

// Join `pair` lies between two neighbouring cameras; side 0 is the left one and side 1 the right
// one. Join 2 gives 'C' and 'D'.
char PairLetter(int pair, int side) { return static_cast<char>('A' + pair + side); }

// The direction pictures and the legend, drawn here: their look is ours.
QPixmap DrawDirection(int id) {
    // The pixmap has to be filled before painting because a new QPixmap has undefined contents;
    // transparent lets the dialog's background show around the sign.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const bool red = id == kRedClockwise || id == kRedAnticlockwise || id == kNoAutoStitchMark;
    const QColor colour = red ? QColor(220, 0, 0) : QColor(0, 170, 0);
    p.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
    if (id == kAlignedTick) {
        p.drawLine(8, 21, 16, 30);
        p.drawLine(16, 30, 32, 10);
    } else if (id == kNoAutoStitchMark) {
        QFont font = p.font();
        font.setPixelSize(34);
        font.setBold(true);
        p.setFont(font);
        p.drawText(pixmap.rect(), Qt::AlignCenter, "?");
    } else {
        const bool clockwise = id == kRedClockwise || id == kGreenClockwise;
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // clockwise arc starts at 150 degrees and sweeps -270, ending at -120; the other starts at
        // 30 and ends at 300.
        p.drawArc(8, 8, 24, 24, clockwise ? 150 * 16 : 30 * 16, clockwise ? -270 * 16 : 270 * 16);
        // The head at the arc's end.
        const double end = (clockwise ? 150.0 - 270.0 : 30.0 + 270.0) * M_PI / 180.0;
        // The arc's box runs from 8 to 32, so its centre is 20 and its radius 12. The sine is
        // subtracted because pixel rows grow downwards while the angles grow upwards.
        const QPointF tip(20 + 12 * std::cos(end), 20 - 12 * std::sin(end));
        // The direction of travel is a quarter turn from the radius, to the side the arc is drawn
        // in. The head's point lies 6 pixels ahead along it and its base reaches 5 pixels to both
        // sides along the radius.
        const double along = end + (clockwise ? -M_PI / 2 : M_PI / 2);
        QPainterPath head;
        head.moveTo(tip + QPointF(6 * std::cos(along), -6 * std::sin(along)));
        head.lineTo(tip + QPointF(5 * std::cos(end), -5 * std::sin(end)));
        head.lineTo(tip - QPointF(5 * std::cos(end), -5 * std::sin(end)));
        head.closeSubpath();
        p.fillPath(head, colour);
    }
    return pixmap;
}

QPixmap DrawLegend() {
    QPixmap pixmap(120, 40);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 119, 39);
    p.drawText(QRect(4, 2, 112, 18), Qt::AlignLeft | Qt::AlignVCenter, "- : camera left");
    p.drawText(QRect(4, 20, 112, 18), Qt::AlignLeft | Qt::AlignVCenter, "+ : camera right");
    return pixmap;
}

}  // namespace

// Turns a vertical difference in pixels into a picture: red beyond 1 pixel, green between the
// limit and 1 pixel, the tick within the limit. With a limit of 0.2, a `d` of 0.5 gives the green
// clockwise arrow, or the green anticlockwise one when mappingP is false; a `d` of exactly 1.0 is
// still green.
int ChooseDirectionPicture(double d, double limit, bool mappingP) {
    // Written as a negated range test so that a NaN, which fails both comparisons, also ends here
    // and shows no arrow.
    if (!(d > -100.0 && d < 100.0))
        return kNoDirection;
    int p = kAlignedTick;
    if (d > 1.0)
        p = kRedClockwise;
    else if (d > limit)
        p = kGreenClockwise;
    else if (d >= -limit)
        p = kAlignedTick;
    else if (d >= -1.0)
        p = kGreenAnticlockwise;
    else
        p = kRedAnticlockwise;
    if (mappingP)
        return p;
    // The other mapping only mirrors the turning direction; the colour, which tells how far off
    // the join is, stays the same.
    switch (p) {
    case kRedClockwise: return kRedAnticlockwise;
    case kGreenClockwise: return kGreenAnticlockwise;
    case kGreenAnticlockwise: return kGreenClockwise;
    case kRedAnticlockwise: return kRedClockwise;
    default: return p;
    }
}

// Decides which way the arrow for a join turns. Colour scanners use mapping P for join 0 only. The
// others use it for every join except 0, and for join 0 only with generation 4 and two cameras.
bool UsesMappingP(bool colour, int generation, int cameras, int area) {
    if (colour)
        return area == 0;
    if (area != 0)
        return true;
    return generation == 4 && cameras == 2;
}

// A tick is the 200 ms pause of RunWithWaitDialog, so 5 ticks are a second, 50 ten seconds and 300
// a minute. 437 ticks give minute 1, tens 8 - 6 = 2 and seconds 87 - 80 = 7, shown as "1.27".
std::string ElapsedText(int ticks) {
    const int minutes = ticks / 300;
    const int tens = ticks / 50 - minutes * 6;
    const int seconds = ticks / 5 - (ticks / 50) * 10;
    char text[260];
    std::snprintf(text, sizeof text, "Adjusting\nPlease wait...\n\nElapsed  %d.%d%d", minutes, tens, seconds);
    return text;
}

std::string NotReadyReasonText(int reason) {
    switch (reason) {
    case 2: return "Scanner is initializing";
    case 3: return "Scanner is warming up";
    case 4: return "Scanner is adjusting";
    case 5: return "Paper is jammed";
    case 6: return "Scanner has not adjusted for 2 houres";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown Error ( %d )", reason);
        return text;
    }
    }
}

// Reads the motor move as typed and limits it to 0 to kMaxMove. `shown` is written only when the
// value had to be replaced, so the caller can leave the edit alone otherwise: "12abc" counts as 12
// and stays as typed, while "-5" and an empty text give 0 and `shown` becomes "0".
int ClampMoveAmount(const std::string& text, std::string* shown) {
    // The edit's leading integer; anything else is 0 and shown so.
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    long long value = 0;
    // from_chars skips no blanks itself, hence the loop before it, and it takes no leading plus
    // sign, so "+5" counts as no number. It also leaves `value` untouched on an error.
    const auto [end, error] = std::from_chars(first, last, value);
    bool changed = false;
    if (error != std::errc() || end == first) {
        value = 0;
        changed = true;
    }
    // A number too long for the type was set to 0 above. It is replaced here by a value just
    // outside the limits on the side of its sign, so the clamp below gives 0 or kMaxMove as it
    // would for a shorter number.
    if (error == std::errc::result_out_of_range) {
        value = first < last && *first == '-' ? -1 : CAutoCameraStitch_Dialog::kMaxMove + 1;
    }
    if (value < 0) {
        value = 0;
        changed = true;
    } else if (value > CAutoCameraStitch_Dialog::kMaxMove) {
        value = CAutoCameraStitch_Dialog::kMaxMove;
        changed = true;
    }
    if (changed && shown)
        *shown = std::to_string(value);
    return static_cast<int>(value);
}

// Judges the differences left after a stitch, one per join, against 0.75 pixel and counts its own
// calls. While a join is outside, the first and second call return a short line with the count;
// the third call, or any call with all joins inside, sets the count back to 0 and returns the
// table. `status` receives the table in every case, and is empty for no joins.
std::string RestitchCheck(const std::vector<double>& diffs, std::string& status) {
    status.clear();
    bool restitch = false;
    for (size_t i = 0; i < diffs.size(); ++i) {
        const double diff = diffs[i];
        if (diff < -0.75 || diff > 0.75)
            restitch = true;
        char line[128];
        std::snprintf(line, sizeof line, "%c%c : Diff = %6.2f  Restitch = %d\n", PairLetter(int(i), 0),
                      PairLetter(int(i), 1), diff, restitch ? 1 : 0);
        status += line;
    }
    // The increment and the comparison use the same local copy, so with a difference of 0.80 each
    // time the calls see 1, 2 and 3, and the third one falls through to the reset.
    const int count = ++g_restitchCount;
    if (restitch && count < 3) {
        char line[64];
        std::snprintf(line, sizeof line, "bReStitch : iRestitchCount = %d", count);
        return line;
    }
    g_restitchCount = 0;
    return status;
}

int RestitchCount() { return g_restitchCount.load(); }
void SetRestitchCountForTesting(int count) { g_restitchCount = count; }

CAutoCameraStitch_Dialog::CAutoCameraStitch_Dialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(kCaption);
    BuildControls();
    // The timer repeats on purpose of OnTimer's check: ticks are passed over until an engine is
    // set, and the first tick that finds one stops the timer.
    m_startupTimer.setSingleShot(false);
    m_startupTimer.setInterval(100);
    connect(&m_startupTimer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CAutoCameraStitch_Dialog::~CAutoCameraStitch_Dialog() = default;

void CAutoCameraStitch_Dialog::BuildControls() {
    // Dialog units of 478 x 261 at about 1.5 pixels a unit.
    resize(717, 392);
    // Builds one push button, parented to the dialog, which therefore deletes it. Its control
    // number becomes the object name. With autoDefault off, Enter in the amount edit does not
    // press one of the buttons.
    const auto button = [this](int id, const char* text, int x, int y, int w = 80, int h = 24) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, y, w, h);
        b->setAutoDefault(false);
        return b;
    };
    m_picture = new CSMStitchControle(this);
    m_picture->setObjectName("1059");
    m_picture->setGeometry(10, 10, 360, 360);
    m_horizontal = new QScrollBar(Qt::Horizontal, this);
    m_horizontal->setObjectName("1057");
    m_horizontal->setGeometry(10, 370, 360, 16);
    m_vertical = new QScrollBar(Qt::Vertical, this);
    m_vertical->setObjectName("1058");
    m_vertical->setGeometry(370, 10, 16, 360);
    m_picture->SetScrollBars(m_horizontal, m_vertical);

    m_exit = button(2, "E&xit", 620, 356, 88);
    m_horizontalStitch = button(1060, "Horizontal Stitch", 400, 10, 140);
    m_verticalAlignment = button(1061, "Vertical Alignment", 400, 40, 140);
    m_left = button(1024, "<<", 400, 80, 40);
    m_amount = new QLineEdit(this);
    m_amount->setObjectName("1022");
    m_amount->setGeometry(445, 80, 50, 24);
    m_right = button(1021, ">>", 500, 80, 40);
    const char* views[3] = {"View A", "View C", "View D"};
    // The buttons select joins 0, 1 and 2 and are named after the camera that is moved for the
    // join: A for AB, C for BC, D for CD. The three value rows below follow the same order.
    for (int i = 0; i < 3; ++i) {
        m_viewButtons[size_t(i)] = button(1011 + i, views[i], 400 + 80 * i, 115, 74);
        connect(m_viewButtons[size_t(i)], &QPushButton::clicked, this, [this, i] { OnView(i); });
    }
    // The six direction labels lie on the same spot and start hidden; ShowDirection picks the one
    // to be seen.
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(kDirectionIds[i]));
        label->setPixmap(DrawDirection(kDirectionIds[i]));
        label->setGeometry(560, 20, 40, 40);
        label->hide();
        m_directions[size_t(i)] = label;
    }
    m_verticalDiff = new QLabel("Vert. Diff", this);
    m_verticalDiff->setObjectName("1037");
    m_verticalDiff->setAlignment(Qt::AlignCenter);
    m_verticalDiff->setGeometry(610, 30, 100, 20);
    m_verticalDiff->hide();
    m_toggleMarker = button(1016, "&Toggle marker", 400, 150, 110);
    m_toggleZoom = button(1017, "Toggle &zoom", 520, 150, 110);
    m_valuesGroup = new QGroupBox("Stitch values", this);
    m_valuesGroup->setObjectName("1020");
    m_valuesGroup->setGeometry(400, 185, 200, 120);
    const int labelIds[3] = {1046, 1047, 1019};
    const int editIds[3] = {1041, 1048, 1050};
    const char* names[3] = {"Camera A", "Camera C", "Camera D"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(names[i], this);
        label->setObjectName(QString::number(labelIds[i]));
        label->setGeometry(410, 205 + 30 * i, 70, 24);
        m_valueLabels[size_t(i)] = label;
        // The spin row: the edit and its buddy spin control in one.
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QString::number(editIds[i]));
        spin->setGeometry(490, 205 + 30 * i, 90, 24);
        // A wide starting range only; LoadStitchValues replaces it with the scanner's limits for
        // the joins that exist.
        spin->setRange(-1000, 1000);
        m_valueEdits[size_t(i)] = spin;
    }
    m_legend = new QLabel(this);
    m_legend->setObjectName("1053");
    m_legend->setPixmap(DrawLegend());
    m_legend->setGeometry(400, 310, 120, 40);
    m_rescan = button(1054, "Rescan", 610, 200, 90);
    m_save = button(1062, "&Save", 400, 356, 90);
    m_print = button(1063, "&Print", 500, 356, 90);
    m_saveAllBox = new QCheckBox("Save all stitch areas", this);
    m_saveAllBox->setObjectName("1065");
    m_saveAllBox->setGeometry(530, 320, 180, 24);
    // Stays hidden unless InitDialog finds the factory ini. SaveStitchAreas reads the box's check
    // state even while it is hidden.
    m_saveAllBox->hide();

    connect(m_exit, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_horizontalStitch, &QPushButton::clicked, this, [this] { OnHorizontalStitch(); });
    connect(m_verticalAlignment, &QPushButton::clicked, this, [this] { OnVerticalAlignment(); });
    connect(m_left, &QPushButton::clicked, this, [this] { OnLeftButton(); });
    connect(m_right, &QPushButton::clicked, this, [this] { OnRightButton(); });
    connect(m_toggleMarker, &QPushButton::clicked, this, [this] { OnToggleMarker(); });
    connect(m_toggleZoom, &QPushButton::clicked, this, [this] { OnToggleZoom(); });
    connect(m_rescan, &QPushButton::clicked, this, [this] { OnRescan(); });
    connect(m_save, &QPushButton::clicked, this, [this] { SaveStitchAreas(); });
    connect(m_print, &QPushButton::clicked, this, [this] { OnPrint(); });
}

// Must be called before the dialog is shown, since InitDialog takes the camera count and the
// stitch values from the engine and runs only once. The picture control gets the same pointer, so
// the engine has to outlive the dialog's use of both.
void CAutoCameraStitch_Dialog::SetAutoStitch(CAutoStitch* engine) {
    m_engine = engine;
    m_picture->SetAutoStitch(engine);
}

// Without an engine the count is 0, which hides the rows and views of the further cameras and
// leaves loops up to CameraCount() - 2 without a pass.
int CAutoCameraStitch_Dialog::CameraCount() const { return m_engine ? m_engine->m_Scanner.GetCameraCount() : 0; }

std::string CAutoCameraStitch_Dialog::ProgramIniPath() const {
    std::string folder;
    GetProgramPath(folder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + kFactoryIni;
}

void CAutoCameraStitch_Dialog::Message(const std::string& text) { qln::op::ShowOk(kCaption, text); }

void CAutoCameraStitch_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised)
        InitDialog();
}

void CAutoCameraStitch_Dialog::InitDialog() {
    if (m_initialised)
        return;
    // Set before the work starts, so a second show event that arrives meanwhile cannot run the
    // set-up again.
    m_initialised = true;
    if (IsFactoryTestIniPresent()) {
        m_saveAllBox->show();
        CIni ini;
        ini.Load(ProgramIniPath());
        // A missing key counts as TRUE. The comparison is exact, so any other spelling switches
        // the option off. reject writes the key back.
        std::string value = ini.GetString(kSection, kSaveAllKey, "TRUE");
        if (value.size() > 100)
            value.resize(100);
        m_saveAll = value == "TRUE";
        m_saveAllBox->setChecked(m_saveAll);
    }
    m_picture->SetZoom(1);
    m_picture->SetSelectedArea(0);
    m_picture->SetMarkerHidden(true);
    const int cameras = CameraCount();
    m_picture->SetCameraCount(cameras);
    m_picture->UpdateScrollBars();
    m_picture->CreateAreaBitmaps(m_picture->geometry());
    m_picture->SetReady(true);
    m_viewButtons[1]->setVisible(cameras >= 3);
    m_viewButtons[2]->setVisible(cameras >= 4);
    m_amount->setText("1000");
    ShowStitchValueRows(true);
    LoadStitchValues();
    // In diagnostic mode ShowDirection adds the measured difference in pixels to the arrow.
    m_diagnostic = IsFactoryTestIniBesideProgram();
    // Started last: the tick begins a long adjustment that needs the controls and values above,
    // and the delay gives the dialog time to appear first.
    m_startupTimer.start();
}

// Runs `job` on a thread of its own and returns only when it has ended, with its result in
// m_thread.result. Because of the final join, a job may capture the caller's locals by reference.
// The event loop runs meanwhile, so button handlers can be entered during the wait;
// m_threadRunning tells reject and accept about it.
void CAutoCameraStitch_Dialog::RunWorker(const std::function<int()>& job, bool withWaitBox) {
    // One worker at a time; the dialog polls its running flag.
    m_thread.handle = m_engine ? m_engine->m_Scanner.GetHandle() : 0;
    m_thread.scanner = m_engine ? &m_engine->m_Scanner : nullptr;
    m_thread.object = m_engine;
    m_thread.result = 0;
    // The flag has to be set before the thread starts. Set afterwards, it could overwrite the 0 of
    // a job that has already finished, and the polling loop would never end.
    std::atomic_ref<int32_t>(m_thread.running).store(1, std::memory_order_release);
    m_threadRunning = true;
    std::thread worker([this, job] {
        m_thread.result = job();
        // The release store pairs with the acquire load of the polling loop: once the dialog sees
        // 0, it also sees the result written before it.
        std::atomic_ref<int32_t>(m_thread.running).store(0, std::memory_order_release);
    });
    if (withWaitBox) {
        RunWithWaitDialog();
    } else {
        while (std::atomic_ref<int32_t>(m_thread.running).load(std::memory_order_acquire) != 0) {
            Pace(200);
            qln::controls::PumpMessages();
        }
    }
    worker.join();
    m_threadRunning = false;
}

int CAutoCameraStitch_Dialog::RunWithWaitBox(const std::function<int()>& job) {
    RunWorker(job, true);
    return m_thread.result;
}

// Polls like the plain loop in RunWorker but keeps a box with the elapsed time on screen. The text
// changes at every fifth tick, about once a second, and the box disappears with the local object.
void CAutoCameraStitch_Dialog::RunWithWaitDialog() {
    CWait_Dialog_Stitch wait(QString(), this);
    wait.SetText("Adjusting\nPlase wait...");
    wait.show();
    wait.repaint();
    int ticks = 0;
    while (std::atomic_ref<int32_t>(m_thread.running).load(std::memory_order_acquire) != 0) {
        Pace(200);
        qln::controls::PumpMessages();
        ++ticks;
        if (ticks % 5 == 0) {
            wait.SetText(QString::fromStdString(ElapsedText(ticks)));
            wait.setFocus();
        }
    }
}

// The one-time start: adjust and stitch the scanner, then take the first picture. An adjustment
// error is reported, but the start goes on, so the technician still gets a picture to work with.
void CAutoCameraStitch_Dialog::OnTimer() {
    if (m_startupDone || !m_engine)
        return;
    // The timer is stopped and the start marked as done before any scanner work, because the waits
    // below pump the event loop and another tick would otherwise start the sequence a second time.
    m_startupTimer.stop();
    m_startupDone = true;
    CScanner& scanner = m_engine->m_Scanner;
    const int handle = scanner.GetHandle();
    scanner.RefeedPaper(true);
    if (const int r = RunWithWaitBox([&scanner] { return scanner.Adjust().AdjustAndStitch(AdjustWait); }); r != 0)
        ReportErrorCode(static_cast<QlnResult>(r), handle, "Adjust");
    CInquiryPages& pages = scanner.InquiryPages();
    if (pages.GetFlag(PageC1, 95, 1, false) && !scanner.IsType7Or8()) {
        RunWorker(
            [&scanner, &pages] {
                // This part runs only when the page flag at 95 is set and the scanner is not of
                // type 7 or 8. After a successful stitch the scanner's seven values are read and
                // written back unless the flag at 124 is set. If the read fails, nothing is
                // written and the result stays 0.
                const int r = scanner.Adjust().AutoStitchLeavingAdjustmentUnchanged(AdjustWait);
                if (r == 0 && pages.GetFlag(PageC1, 95, 1, false) && !pages.GetFlag(PageC1, 124, 0, false)) {
                    int values[7] = {};
                    if (scanner.GetStitchValues(values) == 0)
                        return scanner.SetStitchValues(values);
                }
                return r;
            },
            true);
        if (m_thread.result != 0)
            ReportErrorCode(static_cast<QlnResult>(m_thread.result), handle, "Adjust::StitchAndLeaveAdjustmentUnchanged");
    }
    // Status 0 means that no paper is in the scanner. The operator is then asked for a sheet, and
    // giving up in that dialog leaves the start without a picture.
    if (scanner.GetPaperStatus() != 0) {
        scanner.LoadPaperAndWait();
        ScanAndShow();
        return;
    }
    CWait_For_Paper_Dialog paper(this);
    paper.SetHandle(handle);
    if (paper.exec() == QDialog::Accepted)
        ScanAndShow();
}

// Scans the test sheet into the engine, repeating while the sheet's horizontal line is not found
// and the engine allows a retry. Returns false without an engine or paper, after an abort, when
// the scan failed or when the line was not found in the end.
bool CAutoCameraStitch_Dialog::ScanSheet() {
    if (!m_engine)
        return false;
    CScanner& scanner = m_engine->m_Scanner;
    for (;;) {
        qln::controls::PumpMessages();
        if (scanner.GetPaperStatus() == 0) {
            // One reminder per round: the message box waits for the operator, and if the scanner
            // is still empty afterwards the scan is given up.
            Message("Please insert paper");
            if (scanner.GetPaperStatus() == 0)
                return false;
        }
        scanner.Q8_PaperReady(90, false);
        CAutoStitch* engine = m_engine;
        RunWorker(
            [engine] {
                // The job returns 1 for success, unlike the adjustment jobs, where 0 is success
                // and other values are error codes.
                const bool ok = engine->Scan(0);
                // Shown on the GUI thread by the operator seam; this thread waits for the answer.
                if (!ok && engine->m_iAutoStitchError == 1)
                    qln::op::ShowOk(kCaption, "Memmory Low");
                return ok ? 1 : 0;
            },
            false);
        const bool scanned = m_thread.result != 0;
        // The engine reports an aborted scan as done; for the dialog it failed.
        if (m_engine->m_bAbort)
            return false;
        // Finding the line does not turn a failed scan into a success; what is returned is still
        // the worker's result.
        if (m_engine->FindHorizontalLineRange())
            return scanned;
        if (m_engine->CanRetryScan()) {
            // Tells the engine that the next scan is a repetition. The loop then starts again at
            // the paper check, so a sheet removed in the meantime is asked for again.
            m_engine->m_bScanRetry = true;
            continue;
        }
        Message(kLineEndsNotFound);
        return false;
    }
}

// Analyses the engine's picture first, so that the arrow and the join pictures drawn after it
// belong to the latest scan. It uses m_engine unchecked; its callers return early without an
// engine.
void CAutoCameraStitch_Dialog::Refresh() {
    m_engine->AnalysePicture();
    ShowDirection();
    m_picture->DrawStitchAreas();
    m_picture->SetReady(true);
    m_picture->update();
    qln::controls::PumpMessages();
}

// Scans and shows the result whatever the outcome, so after a failure the controls come back and
// the technician can press Rescan.
void CAutoCameraStitch_Dialog::ScanAndShow() {
    if (!m_engine)
        return;
    EnableControls(false);
    qln::controls::PumpMessages();
    ScanSheet();
    if (!m_engine->FindHorizontalLineRange())
        Message(kLineEndsNotFound);
    Refresh();
    m_picture->UpdateScrollBars();
    EnableControls(true);
}

// isVisibleTo asks whether the label would be seen if the dialog were shown, so the answer is also
// right while the dialog itself is hidden.
int CAutoCameraStitch_Dialog::VisibleDirection() const {
    for (int i = 0; i < 6; ++i)
        if (m_directions[size_t(i)]->isVisibleTo(this))
            return kDirectionIds[i];
    return kNoDirection;
}

void CAutoCameraStitch_Dialog::ShowDirection() {
    if (!m_engine || !m_engine->m_bVerticalAlignmentValid)
        return;
    if (m_engine->m_bNoAutoStitchPattern) {
        m_directions[5]->show();
        return;
    }
    for (QLabel* label : m_directions)
        label->hide();
    m_verticalDiff->hide();
    // Clamped to the seven joins AB to GH before it is used as the index into the engine's
    // differences.
    const int area = std::clamp(m_picture->SelectedArea(), 0, 6);
    const double d = m_engine->m_dVerticalAlignment[area];
    if (!(d > -100.0 && d < 100.0))
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%6.2f pix.", d);
    if (m_diagnostic) {
        m_verticalDiff->setText(text);
        m_verticalDiff->show();
    }
    CScanner& scanner = m_engine->m_Scanner;
    const bool mappingP =
        UsesMappingP(scanner.IsColorScanner(), scanner.GetGeneration(), scanner.GetCameraCount(), area);
    const int id = ChooseDirectionPicture(d, m_engine->m_dAlignmentTolerance, mappingP);
    for (int i = 0; i < 6; ++i)
        if (kDirectionIds[i] == id)
            m_directions[size_t(i)]->show();
}

// Makes one motor step of kind `step` for a join and returns 1 or 0 from the engine. The pair and
// step are stored in members before the worker starts, since the job reads them from there.
int CAutoCameraStitch_Dialog::RunAlignmentStep(int pair, int step) {
    m_stepPair = pair;
    m_step = step;
    char text[64];
    std::snprintf(text, sizeof text, "iStep = %d", step);
    Log_Msg(text);
    qln::controls::PumpMessages();
    CAutoStitch* engine = m_engine;
    RunWorker([this, engine] { return engine->AdjustCameraMotorStep(m_stepPair, m_step) ? 1 : 0; }, false);
    m_stepResult = m_thread.result;
    return m_stepResult;
}

void CAutoCameraStitch_Dialog::EvaluateAlignment(int counter, bool& ab, bool& bc, bool& cd, bool evaluate) {
    (void)counter;
    m_engine->AnalysePicture();
    if (evaluate) {
        const double limit = m_engine->m_dAlignmentTolerance;
        for (int i = 0; i <= CameraCount() - 2 && i <= 2; ++i) {
            // A return of 2 is treated as not measurable: the join keeps its flag and m_stop is
            // raised, which makes RunVerticalAlignment end at its next check unless all flags are
            // already set.
            if (m_engine->MeasureVerticalAlignment(i) == 2) {
                m_stop = true;
                continue;
            }
            const double d = m_engine->m_dVerticalAlignment[i];
            // Between the limit and 1.5 times the limit the flag keeps its old state, so a join
            // that wavers around the limit is not moved again. With a limit of 0.2, a join is
            // accepted at 0.18, stays accepted at 0.25 and is lost at 0.35.
            if (d >= -limit && d <= limit) {
                if (i == 0)
                    ab = true;
                else if (i == 1)
                    bc = true;
                else if (bc)
                    cd = true;
            }
            if (d < -1.5 * limit || d > 1.5 * limit) {
                if (i == 0) {
                    ab = false;
                } else if (i == 1) {
                    // Joins BC and CD share camera C, so when BC has to be corrected the state of
                    // CD no longer counts. For the same reason CD is accepted only while BC is.
                    bc = false;
                    cd = false;
                } else {
                    cd = false;
                }
            }
        }
    }
    qln::controls::PumpMessages();
}

// Aligns the joins in cycles of scan, motor steps and rescan until the flags of all three are set.
// A cycle uses step 2, then step 3, then up to kFinePasses passes of step 4, moving only joins
// whose flag is not set and scanning after each round. A stop request or a failed scan leaves the
// method at once, with m_busy cleared; otherwise a new cycle starts from cleared flags.
void CAutoCameraStitch_Dialog::RunVerticalAlignment() {
    if (!m_engine)
        return;
    CScanner& scanner = m_engine->m_Scanner;
    const int cameras = CameraCount();
    const double limit = m_engine->m_dAlignmentTolerance;
    bool ab = false, bc = false, cd = false;
    // 'B' is 66, so the loop runs only on scanners whose page 0xC1 byte 3 is above 66, the same
    // boundary that selects the automatic stitch.
    const auto aboveB = [&scanner] { return scanner.InquiryPages().GetUInt8(PageC1, 3, 0) > 'B'; };
    const auto end = [this] { m_busy = false; };
    const auto measured = [this](int pair) { return m_engine->MeasureVerticalAlignment(pair) != 2; };
    const auto within = [limit](double d) { return d >= -limit && d <= limit; };
    const auto setFlag = [&](int pair) {
        if (pair == 0)
            ab = true;
        else if (pair == 1)
            bc = true;
        else if (bc)
            cd = true;
    };
    const auto flagOf = [&](int pair) { return pair == 0 ? ab : pair == 1 ? bc : cd; };
    const auto allSet = [&] { return ab && bc && cd; };
    // Ends a round of motor steps: scan, show, and update the flags. False means that the
    // alignment is over and the busy state already cleared, so the callers just return. When the
    // scan fails the paper is released as well.
    const auto rescanAndEvaluate = [&](int counter) {
        if (!ScanSheet()) {
            m_engine->ReleasePaper();
            end();
            return false;
        }
        if (m_stop) {
            end();
            return false;
        }
        qln::controls::PumpMessages();
        if (!m_engine->FindHorizontalLineRange())
            Message(kLineEndsNotFound);
        Refresh();
        EvaluateAlignment(counter, ab, bc, cd, true);
        if (onEvaluated)
            onEvaluated(counter);
        return true;
    };
    bool ranCycle = false;
    while (aboveB()) {
        ranCycle = true;
        m_stop = false;
        m_busy = true;
        ab = false;
        // Joins that the scanner does not have start as done. With two cameras only AB is open,
        // and allSet depends on it alone.
        bc = cameras < 3;
        cd = cameras < 4;
        if (!ScanSheet()) {
            if (m_engine->CanRetryScan())
                scanner.UnloadPaper();
            else
                scanner.LoadPaperAndWait();
            ShowNotReadyReason();
            end();
            return;
        }
        if (m_stop) {
            end();
            return;
        }
        m_picture->SetZoom(10, -1, -1);
        if (!m_engine->FindHorizontalLineRange())
            Message(kLineEndsNotFound);
        Refresh();
        qln::controls::PumpMessages();
        // With `evaluate` false this only analyses the picture. The first flags come from the loop
        // below, which sets them by the plain limit and clears none.
        EvaluateAlignment(0, ab, bc, cd, false);
        if (allSet())
            break;
        // Must go upwards, because setFlag accepts join 2 only when join 1 has been accepted
        // before.
        for (int i = 0; i <= cameras - 2 && i <= 2; ++i)
            if (measured(i) && within(m_engine->m_dVerticalAlignment[i]))
                setFlag(i);
        if (allSet())
            break;
        for (int step = 2; step <= 3 && !allSet(); ++step) {
            for (int i = 0; i <= cameras - 2 && i <= 2; ++i) {
                if (m_stop) {
                    end();
                    return;
                }
                // Measured again right before the move: a join that cannot be measured gets no
                // motor step, as there is no difference to correct.
                if (measured(i) && !flagOf(i))
                    RunAlignmentStep(i, step);
            }
            if (m_stop) {
                end();
                return;
            }
            if (!rescanAndEvaluate(step))
                return;
        }
        if (allSet())
            break;
        for (int k = 0; k < kFinePasses && !allSet(); ++k) {
            if (m_stop) {
                end();
                return;
            }
            for (int i = 0; i <= cameras - 2 && i <= 2; ++i)
                if (!flagOf(i))
                    RunAlignmentStep(i, 4);
            if (m_stop) {
                end();
                return;
            }
            qln::controls::PumpMessages();
            // The fine passes are numbered from 4, following the counters 2 and 3 of the coarse
            // steps, so onEvaluated sees rising numbers within a cycle.
            if (!rescanAndEvaluate(k + 4))
                return;
        }
        if (allSet())
            break;
    }
    // Reached with ranCycle false only when the byte check failed at the first test, so no join
    // was measured or moved.
    if (!ranCycle && cameras >= 2 && cameras <= 4)
        Message("DONE\nbut not Aligned");
    m_stop = true;
    m_busy = false;
}

// Stitches in two stages, first with the sheet's vertical lines and then with the diagonal ones,
// scanning after each so that the next measurement sees the values just set. It ends quietly on an
// abort; the callers show that message.
void CAutoCameraStitch_Dialog::RunHorizontalStitch() {
    if (!m_engine)
        return;
    // Horizontal stitching is refused while the cameras' rows are more than a pixel apart; the
    // technician is asked to do the vertical alignment first.
    if (!m_engine->IsAlignmentWithinOnePixel()) {
        Message(strings::Text(strings::kVerticalAlignmentFirst));
        return;
    }
    m_engine->ReadStitchRangesAndValues();
    qln::controls::PumpMessages();
    if (!m_engine->IsScannerReady()) {
        ShowNotReadyReason();
        return;
    }
    if (m_engine->m_bNoAutoStitchPattern) {
        Message(strings::Text(strings::kNoAutoStitch));
        return;
    }
    // Fewer than 100 received bytes count as no picture. An existing picture is used again, which
    // saves a scan.
    const auto noPicture = [this] { return !m_engine->m_Pic.m_Buffer || m_engine->m_Pic.m_iReceived < 100; };
    if (noPicture()) {
        ScanSheet();
        if (m_engine->m_bAbort || noPicture())
            return;
    }
    m_engine->ResetLineResults();
    if (!m_engine->AlignAndStitchWithVerticalLines()) {
        Message(m_engine->m_szError);
        // The engine's error text is set back after it was shown, so that a later message does not
        // repeat an old reason.
        std::snprintf(m_engine->m_szError, sizeof m_engine->m_szError, "No Error");
        return;
    }
    qln::controls::PumpMessages();
    ScanSheet();
    if (m_engine->m_bAbort)
        return;
    qln::controls::PumpMessages();
    if (!m_engine->AlignAndStitchWithDiagonalLines())
        return;
    qln::controls::PumpMessages();
    ScanSheet();
    if (m_engine->m_bAbort)
        return;
    qln::controls::PumpMessages();
    Refresh();
    std::vector<double> diffs;
    for (int i = 0; i <= CameraCount() - 2 && i <= 6; ++i)
        diffs.push_back(m_engine->MeasureDiagonal(i));
    // The verdict goes to the log and the table to m_status; no further stitch is started from
    // here.
    Log_Msg(RestitchCheck(diffs, m_status).c_str());
}

// Moves the camera of the shown join by the typed amount, forwards for "<<" and backwards for
// ">>", and scans again to show the effect. The backward call takes the amount negated: 1000 in
// the edit is passed as -1000.
void CAutoCameraStitch_Dialog::MoveCamera(bool forward) {
    if (!m_engine)
        return;
    EnableControls(false);
    std::string shown;
    const int value = ClampMoveAmount(m_amount->text().toStdString(), &shown);
    if (!shown.empty())
        m_amount->setText(QString::fromStdString(shown));
    CScanner& scanner = m_engine->m_Scanner;
    const int camera = MovedCamera(std::clamp(m_picture->SelectedArea(), 0, 2));
    const int r = forward ? scanner.MoveCameraMotorForward(camera, value) : scanner.MoveCameraMotorBackward(camera, -value);
    // A motor error is reported, but the scan still follows, so the picture shows where the camera
    // really is.
    if (r != 0)
        ReportErrorCode(static_cast<QlnResult>(r), scanner.GetHandle(), forward ? "OnLeftButton" : "OnRightButton");
    ScanSheet();
    Refresh();
    m_engine->AnalysePicture();
    qln::controls::PumpMessages();
    EnableControls(true);
    (forward ? m_left : m_right)->setFocus();
}

void CAutoCameraStitch_Dialog::OnLeftButton() { MoveCamera(true); }
void CAutoCameraStitch_Dialog::OnRightButton() { MoveCamera(false); }

void CAutoCameraStitch_Dialog::OnRescan() {
    if (!m_engine)
        return;
    // A scan that may still be running is stopped and given 100 ms before new values are written.
    // The rescan comes last, so the picture shows the effect of the values just typed.
    m_engine->m_Scanner.StopScan();
    Pace(100);
    // The rows of cameras A, C and D hold the values of the joins AB, BC and
    // CD, each the join whose camera moves.
    for (int i = 0; i < 3; ++i)
        m_engine->m_iStitchValues[i] = m_valueEdits[size_t(i)]->value();
    m_engine->WriteStitchValues();
    ScanAndShow();
}

void CAutoCameraStitch_Dialog::LoadStitchValues() {
    if (!m_engine)
        return;
    m_engine->ReadStitchRangesAndValues();
    const int cameras = CameraCount();
    const bool rows[3] = {cameras > 1, cameras > 2, cameras >= 4};
    for (int i = 0; i < 3; ++i) {
        if (!rows[i])
            continue;
        QSpinBox* spin = m_valueEdits[size_t(i)];
        const QSignalBlocker block(spin);
        int first = m_engine->m_iStitchRangeFirst[0], last = m_engine->m_iStitchRangeLast[0];
        // Ranges the scanner did not give (the engine's -100, -100) would
        // force every value to -100 and a rescan would write it: the rows
        // then keep the values' own byte range.
        if (first >= last) {
            first = -128;
            last = 127;
        }
        // The range has to be set before the value: QSpinBox cuts a value to the range it has at
        // that moment, so the old limits could change it.
        spin->setRange(first, last);
        spin->setValue(m_engine->m_iStitchValues[i]);
    }
}

void CAutoCameraStitch_Dialog::ShowStitchValueRows(bool show) {
    const int cameras = CameraCount();
    m_valuesGroup->setVisible(show);
    m_legend->setVisible(show);
    m_rescan->setVisible(show);
    const bool rows[3] = {show, show && cameras >= 3, show && cameras >= 4};
    for (int i = 0; i < 3; ++i) {
        m_valueLabels[size_t(i)]->setVisible(rows[i]);
        m_valueEdits[size_t(i)]->setVisible(rows[i]);
    }
}

// Switches the dialog between working and waiting. The exit button is never disabled here but
// renamed, because during the work it is the button that stops it.
void CAutoCameraStitch_Dialog::EnableControls(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_left, m_right, m_verticalAlignment, m_horizontalStitch, m_rescan,
                                                      m_print, m_save, m_amount})
        w->setEnabled(on);
    const int cameras = CameraCount();
    const bool rows[3] = {cameras > 1, cameras > 2, cameras > 3};
    for (int i = 0; i < 3; ++i)
        if (rows[i]) {
            m_valueLabels[size_t(i)]->setEnabled(on);
            m_valueEdits[size_t(i)]->setEnabled(on);
        }
    m_exit->setText(on ? "E&xit" : "&Stop Align.");
    // Cleared on both calls: at the start so that an old abort does not end the new operation, and
    // at the end so that none is left over. Code that wants to report an abort must look at the
    // flag before calling this.
    if (m_engine)
        m_engine->m_bAbort = false;
    qln::controls::PumpMessages();
}

void CAutoCameraStitch_Dialog::OnHorizontalStitch() {
    EnableControls(false);
    m_picture->SetZoom(1, -1, -1);
    m_picture->UpdateScrollBars();
    m_picture->update();
    qln::controls::PumpMessages();
    RunHorizontalStitch();
    // The stitch changes the values in the scanner, so the rows are read again; otherwise a later
    // Rescan would write the old numbers back.
    LoadStitchValues();
    m_picture->update();
    qln::controls::PumpMessages();
    if (m_engine && m_engine->m_bAbort)
        Message("Abort");
    EnableControls(true);
}

void CAutoCameraStitch_Dialog::OnVerticalAlignment() {
    EnableControls(false);
    m_picture->SetZoom(10, -1, -1);
    m_picture->UpdateScrollBars();
    m_picture->update();
    qln::controls::PumpMessages();
    RunVerticalAlignment();
    if (m_engine && m_engine->m_bAbort)
        Message("Abort");
    EnableControls(true);
}

void CAutoCameraStitch_Dialog::OnView(int area) {
    m_picture->SetSelectedArea(std::clamp(area, 0, 2));
    char caption[80];
    std::snprintf(caption, sizeof caption, "Auto Camera Stitch and Alignment.  Camera %c", 'A' + area);
    setWindowTitle(caption);
    m_picture->update();
    qln::controls::PumpMessages();
    if (m_diagnostic)
        ShowDirection();
}

void CAutoCameraStitch_Dialog::OnToggleMarker() {
    m_picture->SetMarkerHidden(!m_picture->MarkerHidden());
    m_picture->update();
    qln::controls::PumpMessages();
}

void CAutoCameraStitch_Dialog::OnToggleZoom() {
    // Switches between 1 and 10. A zoom reached by clicking in the picture counts as small below
    // 6, so from 4 the button goes to 10 and from 8 back to 1.
    m_picture->SetZoom(m_picture->Zoom() < 6 ? 10 : 1, -1, -1);
    m_picture->UpdateScrollBars();
    m_picture->update();
    qln::controls::PumpMessages();
}

// Saves the shown join, or every join from 0 to CameraCount() - 2 with the box checked: four
// cameras give the files for AB, BC and CD. The operator picks a file for each join, and
// cancelling one skips only that join.
void CAutoCameraStitch_Dialog::SaveStitchAreas() {
    if (!m_engine)
        return;
    m_saveAll = m_saveAllBox->isChecked();
    const int first = m_saveAll ? 0 : m_picture->SelectedArea();
    const int last = m_saveAll ? CameraCount() - 2 : m_picture->SelectedArea();
    for (int area = first; area <= last; ++area) {
        bool useFixed = false;
        std::string fixedPath, chassis;
        // If the fixed-path settings cannot be read they count as not in use, and the proposed
        // name is the plain default.
        if (!ReadFixedPathFile(useFixed, fixedPath, chassis))
            useFixed = false;
        std::string name = DefaultStitchFileName(useFixed, area);
        // The working folder without changing the current one.
        std::string folder;
        if (!FindWorkingFolder(folder))
            GetProgramPath(folder);
        // Makes the proposal differ from files already in the folder. The operator may still
        // choose an existing one, and the dialog then asks before overwriting.
        MakeUniqueFileName(folder, name);
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::Save;
        request.parent = this;
        request.descriptionFilter = "Stitch file (*.con);;Stitch file *_STI.CON (*_sti.con)";
        request.offerAllFiles = true;
        request.defaultSuffix = "con";
        request.folder = folder;
        request.fileName = GetFileNamePart(name);
        request.confirmOverwrite = true;
        std::string path;
        if (BrowseForSaveFile(request, path) != kDialogOk || path.empty())
            continue;
        SaveWorkingFolder(path);
        if (!m_engine->WriteStitchAreaFile(area, path.c_str()))
            Message("File not saved");
    }
}

void CAutoCameraStitch_Dialog::OnPrint() {
    if (!m_engine)
        return;
    // The name comes as a copy that belongs to the caller, made with new[], hence the delete[]
    // once the picture control has been given the text.
    if (char* name = m_engine->m_Scanner.GetScannerNameCopy()) {
        m_picture->SetTextLine(0, name);
        delete[] name;
    }
    bool useFixed = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(useFixed, fixedPath, chassis) && useFixed)
        m_picture->SetTextLine(1, chassis);
    const int area = m_picture->SelectedArea();
    char line[64];
    std::snprintf(line, sizeof line, "%s %c%c", strings::Text(strings::kStitchArea), PairLetter(area, 0),
                  PairLetter(area, 1));
    m_picture->SetTextLine(2, line);
    m_picture->Print();
}

void CAutoCameraStitch_Dialog::ShowNotReadyReason() {
    Message(NotReadyReasonText(m_engine ? m_engine->m_iAutoStitchError : 0));
}

void CAutoCameraStitch_Dialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    m_picture->SetReady(true);
    m_picture->update();
}

void CAutoCameraStitch_Dialog::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The picture's geometry and the event's position are both in the dialog's coordinates, so
    // they can be compared without mapping.
    if (m_picture->geometry().contains(point)) {
        if (event->button() == Qt::LeftButton)
            m_picture->ZoomInAt(point);
        else if (event->button() == Qt::RightButton)
            m_picture->ZoomOut();
    }
    QDialog::mousePressEvent(event);
}

// Qt delivers the second press of a quick pair as a double click; passing it on lets fast clicking
// zoom once per click.
void CAutoCameraStitch_Dialog::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Serves the exit button, Escape and the window's close button. During work it only passes on the
// stop request, since closing would take the dialog away from under the running loop; the operator
// has to press again once the work has ended.
void CAutoCameraStitch_Dialog::reject() {
    // A running alignment or worker is only asked to stop; the dialog stays.
    if (m_busy || m_threadRunning) {
        if (m_engine)
            m_engine->Abort();
        return;
    }
    EnableControls(false);
    // EnableControls has just turned the caption into the stop text, so it is set back, and the
    // button is disabled to keep a second press from starting the closing again.
    m_exit->setText("E&xit");
    m_exit->setEnabled(false);
    if (m_engine) {
        m_engine->m_Scanner.LoadPaperAndWait();
        m_engine->m_Scanner.Q8_PaperReady(90, false);
    }
    if (IsFactoryTestIniPresent()) {
        m_saveAll = m_saveAllBox->isChecked();
        CIni ini;
        ini.Load(ProgramIniPath());
        ini.SetValue(kSection, kSaveAllKey, m_saveAll ? "TRUE" : "FALSE");
    }
    m_startupTimer.stop();
    QDialog::done(QDialog::Rejected);
}

void CAutoCameraStitch_Dialog::accept() {
    if (m_busy || m_threadRunning)
        return;
    QDialog::done(QDialog::Accepted);
}

// The event is ignored so that Qt does not close the window itself; whether it closes is left to
// reject, which refuses while work is running.
void CAutoCameraStitch_Dialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

}  // namespace stitch
