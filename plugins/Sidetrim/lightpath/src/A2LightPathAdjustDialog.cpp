/*
 * Measures the scan line live in the left view and, on request, the mirror carriage, whose result
 * goes to the right view and back into the left one. A single-shot timer enters OnTimer, which
 * stays on the dialog's thread and pumps messages between lines until an exit or a failed set-up.
 * The "&Do Test" and "E&xit" handlers mainly set flags that this loop reads after the current
 * line. Set-up and mirror carriage measurement run on a second thread through RunWorker; meanwhile
 * m_bWorkerRunning turns away presses for a test, a picture or an exit. OnInitDialog has to come
 * first, since it sets the limits and connects the views.
 */
#include "sidetrim/lightpath/A2LightPathAdjustDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <atomic>
#include <cstdio>
#include <thread>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CAdjust.h"
#include "camera/SidetrimCCD.h"
#include "camera/views/LightPathViewMath.h"
#include "controls/BasicTestControl.h"
#include "environment/FileHelpers.h"
#include "environment/Ini.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "sidetrim/lightpath/PictureViewDialog.h"

namespace sidetrim {

using qln::camera::views::CAdjustCenterCCD_Control;
using qln::camera::views::CVerticalCameraVerification_Control;
using qln::camera::views::HeldRows;

// The dialog whose OnInitDialog ran last; the right view's position callback reaches its dialog
// through this pointer.
CA2LightPathAdjust_Dialog* CA2LightPathAdjust_Dialog::s_pOpenDialog = nullptr;

namespace {

// The control id in decimal becomes the object name, which is the key Find looks up. The parent
// owns the new widget.
template <class W>
W* Named(QWidget* parent, int id, const char* text)
{
    auto* w = new W(QString::fromUtf8(text), parent);
    w->setObjectName(QString::number(id));
    return w;
}

// Gives null when no descendant has both this id and type W, so callers that dereference the
// result rely on the constructor having made the control with that type.
template <class W>
W* Find(const QWidget* parent, int id)
{
    return parent->findChild<W*>(QString::number(id));
}

// The running field is a plain int32_t shared by two threads; while the worker lives, both sides
// go through this atomic view of it.
std::atomic_ref<int32_t> Running(ScannerThreadParameter& p) { return std::atomic_ref<int32_t>(p.running); }

// Ties a check box to the view flag it switches, so one loop can create, connect and initialise
// the whole row.
struct LeftBox {
    int id;
    const char* caption;
    bool CAdjustCenterCCD_Control::*flag;
};
// The order of the entries sets the layout, four to a row from grid row 2: index 5, "View
// &Section", lands in row 3, column 1.
constexpr LeftBox kLeftBoxes[] = {
    {10002, "View &Red", &CAdjustCenterCCD_Control::m_bViewRed},
    {10005, "View &Green", &CAdjustCenterCCD_Control::m_bViewGreen},
    {10006, "View &Blue", &CAdjustCenterCCD_Control::m_bViewBlue},
    {10008, "View &Front", &CAdjustCenterCCD_Control::m_bViewFront},
    {10007, "View R&ear", &CAdjustCenterCCD_Control::m_bViewRear},
    {10009, "View &Section", &CAdjustCenterCCD_Control::m_bViewSection},
    {10010, "View Raw &Scan", &CAdjustCenterCCD_Control::m_bViewRawScan},
    {10013, "View &LPF", &CAdjustCenterCCD_Control::m_bViewLPF},
};

struct RightBox {
    int id;
    const char* caption;
    bool CVerticalCameraVerification_Control::*flag;
};
// Placed like the left boxes but from column 4. The eleventh entry, index 10, lands in row 4,
// column 6, and the constructor puts the kLoadRight box in the free cell after it.
constexpr RightBox kRightBoxes[] = {
    {10017, "View &Red", &CVerticalCameraVerification_Control::m_bViewRed},
    {10018, "View &Green", &CVerticalCameraVerification_Control::m_bViewGreen},
    {10019, "View &Blue", &CVerticalCameraVerification_Control::m_bViewBlue},
    {10021, "View &Front", &CVerticalCameraVerification_Control::m_bViewFront},
    {10020, "View R&ear", &CVerticalCameraVerification_Control::m_bViewRear},
    {10022, "View Section", &CVerticalCameraVerification_Control::m_bViewSection},
    {10024, "View K-Line Fr&ont", &CVerticalCameraVerification_Control::m_bViewKLineFront},
    {10023, "View K-Line Re&ar", &CVerticalCameraVerification_Control::m_bViewKLineRear},
    {10026, "View &Cutting", &CVerticalCameraVerification_Control::m_bViewCutting},
    {10028, "View Raw Scan", &CVerticalCameraVerification_Control::m_bViewRawScan},
    {10025, "&Analyze", &CVerticalCameraVerification_Control::m_bViewAnalyze},
};

}  // namespace

// Builds and connects the controls but starts no measurement. Both measurement objects are held by
// reference and have to outlive the dialog.
CA2LightPathAdjust_Dialog::CA2LightPathAdjust_Dialog(CSidetrimCCD& scanLine, CSidetrimCCD& mirrorCarriage,
                                                     QWidget* parent)
    : QDialog(parent), m_SL(scanLine), m_MC(mirrorCarriage)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle("A2 light Path Adjustment");
    auto* grid = new QGridLayout(this);
    m_pLeft = new CAdjustCenterCCD_Control(this);
    m_pLeft->setObjectName(QString::number(kLeftView));
    m_pLeft->setMinimumSize(480, 320);
    m_pRight = new CVerticalCameraVerification_Control(this);
    m_pRight->setObjectName(QString::number(kRightView));
    m_pRight->setMinimumSize(480, 320);
    m_pSlider = new QSlider(Qt::Horizontal, this);
    m_pSlider->setObjectName(QString::number(kSlider));
    // There is no line to step through until a measurement has filled the rear picture;
    // MeasureMirrorCarriage sets the real range.
    m_pSlider->setRange(0, 0);
    m_pSlider->setTickPosition(QSlider::TicksBelow);
    grid->addWidget(m_pLeft, 0, 0, 1, 4);
    grid->addWidget(m_pRight, 0, 4, 1, 4);
    grid->addWidget(m_pSlider, 1, 4, 1, 4);
    int i = 0;
    for (const LeftBox& b : kLeftBoxes) {
        grid->addWidget(Named<QCheckBox>(this, b.id, b.caption), 2 + i / 4, i % 4);
        ++i;
    }
    i = 0;
    for (const RightBox& b : kRightBoxes) {
        grid->addWidget(Named<QCheckBox>(this, b.id, b.caption), 2 + i / 4, 4 + i % 4);
        ++i;
    }
    grid->addWidget(Named<QCheckBox>(this, kLoadRight, "&Load"), 4, 7);
    grid->addWidget(Named<QPushButton>(this, kDoTest, "&Do Test"), 5, 0);
    grid->addWidget(Named<QPushButton>(this, kViewPicture, "View Picture"), 5, 1);
    grid->addWidget(Named<QPushButton>(this, kPictureFolder, "Picture Folder"), 5, 2);
    grid->addWidget(Named<QLabel>(this, kElapsed, "Elapsed 0:00"), 5, 3);
    grid->addWidget(Named<QPushButton>(this, kPrint, "&Print"), 5, 4);
    grid->addWidget(Named<QPushButton>(this, kLoad, "&Load"), 5, 5);
    grid->addWidget(Named<QPushButton>(this, kExit, "E&xit"), 5, 7);
    // A hidden button keeps its connection, so a programmatic click still prints the left view.
    Find<QPushButton>(this, kPrint)->setVisible(false);
    Find<QPushButton>(this, kLoad)->setVisible(false);

    // The clicked signal does not fire on setChecked, so OnInitDialog can set the boxes from the
    // flags without coming back into this handler.
    for (const LeftBox& b : kLeftBoxes)
        connect(Find<QCheckBox>(this, b.id), &QCheckBox::clicked, this, [this, flag = b.flag](bool on) {
            m_pLeft->*flag = on;
            // A worker writes the objects meanwhile: the view redraws after it.
            if (!m_bWorkerRunning)
                m_pLeft->Redraw();
        });
    for (const RightBox& b : kRightBoxes)
        connect(Find<QCheckBox>(this, b.id), &QCheckBox::clicked, this, [this, flag = b.flag](bool on) {
            m_pRight->*flag = on;
            if (!m_bWorkerRunning)
                m_pRight->Redraw();
        });
    connect(Find<QPushButton>(this, kDoTest), &QPushButton::clicked, this, [this] { OnDoTest(); });
    connect(Find<QPushButton>(this, kViewPicture), &QPushButton::clicked, this, [this] { OnViewPicture(); });
    connect(Find<QPushButton>(this, kPictureFolder), &QPushButton::clicked, this, [this] { OnPictureFolder(); });
    connect(Find<QPushButton>(this, kPrint), &QPushButton::clicked, this, [this] { m_pLeft->Print(); });
    connect(Find<QPushButton>(this, kExit), &QPushButton::clicked, this, [this] { OnExit(); });
    connect(m_pSlider, &QSlider::valueChanged, this, [this](int v) { OnSlider(v); });
    // One shot is enough: OnTimer loops by itself once it has been entered.
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(kStartTimer); });
    DefaultSteps();
}

// The timer and the view's callback are cut off before the members go. s_pOpenDialog is cleared
// only if it still names this dialog, because one initialised later may have taken it over.
CA2LightPathAdjust_Dialog::~CA2LightPathAdjust_Dialog()
{
    m_Timer.stop();
    m_pPictureView.reset();
    m_pRight->m_pfnPosition = nullptr;
    if (s_pOpenDialog == this)
        s_pOpenDialog = nullptr;
}

// Fills the steps with the real scanner calls; SetSteps can put others in their place. The scanner
// pointer is read at each call, so a scanner attached after construction is used too, and without
// one the stop, wait and refeed steps do nothing.
void CA2LightPathAdjust_Dialog::DefaultSteps()
{
    m_Steps.prepare = [](CSidetrimCCD& s) { return s.PrepareScanner(); };
    m_Steps.measureOnce = [](CSidetrimCCD& s) { (void)s.MeasureOnce(); };
    // The lambdas outlive this function. Capturing this reference binds them to the measurement
    // object itself, not to a local, so they stay valid as long as that object does.
    CSidetrimCCD& sl = m_SL;
    m_Steps.stopScanning = [&sl] {
        if (!sl.m_pScanner)
            return;
        (void)sl.m_pScanner->StopScan();
        (void)sl.m_pScanner->EnableAllCalculations(true);
        plat::SleepMs(100);
        (void)sl.m_pScanner->LoadPaper(false);
    };
    m_Steps.waitReady = [&sl] {
        if (sl.m_pScanner)
            (void)sl.m_pScanner->Q8_PaperReady(90, false);
    };
    m_Steps.mirrorCarriage = [](CSidetrimCCD& s) { return s.MeasureMirrorCarriage(); };
    m_Steps.refeedAndAdjust = [&sl] {
        if (!sl.m_pScanner)
            return;
        (void)sl.m_pScanner->RefeedPaper(true);
        plat::SleepMs(100);
        (void)sl.m_pScanner->Adjust().AdjustAndStitch(AdjustWait);
    };
    // UINT32_MAX stands for having no scanner to ask; ReadLimits uses the same value when the step
    // itself is empty.
    m_Steps.family = [&sl]() -> uint32_t {
        return sl.m_pScanner ? static_cast<uint32_t>(sl.m_pScanner->GetScannerFamily()) : UINT32_MAX;
    };
}

// OnInitDialog only starts the timer; the measurement runs inside exec, whose event loop delivers
// it. The way out through OnExit ends in QDialog::reject, so the return value is then Rejected.
int CA2LightPathAdjust_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

// Looks for the family's own Fidello.ini first, then for FullCalib.ini in the family folder if a
// service program runs, or else for the program folder's Fidello.ini. If the chosen file does not
// exist, the limits already in m_SL stay and are only scaled. The order matters: m_MC gets its
// copy after the scaling, so both objects judge by the same numbers.
void CA2LightPathAdjust_Dialog::ReadLimits()
{
    std::string program;
    // Without the program's folder no file is read; the factor still holds.
    const bool haveProgram = GetProgramPath(program);
    const std::string family = qln::environment::GetScannerFamilyCode(m_Steps.family ? m_Steps.family() : UINT32_MAX);
    std::string path = program + family + "/Fidello.ini";
    if (haveProgram && !qln::environment::PathExists(path)) {
        if (IsRunningProgram("Service.exe") || IsRunningProgram("FidelloServiceGui.exe"))
            path = program + family + "/FullCalib.ini";
        else
            path = program + "Fidello.ini";
    }
    // The path is kept even when the file does not exist; it is empty only when the program's
    // folder is unknown.
    m_sSettingsPath = haveProgram ? path : std::string();
    if (haveProgram && qln::environment::PathExists(path)) {
        Log_Msg_Txt("Ini path", path);
        CIni ini;
        ini.Load(path);
        qln::worker::CTaskSettingsA2LightPathAdjustment settings;
        const QlnResult result = settings.ReadSettings(ini, nullptr);
        // A failed read discards the whole section: the built-in limits replace all five values,
        // including those whose keys were present and readable.
        if (result != 0) {
            Log_Msg_Hex("Read ini file returned error", static_cast<int>(result));
            m_SL.m_dAllowedBlueDifference = kTiltLimit;
            m_SL.m_dUpperLimit = kDeviationLimit;
            m_SL.m_dLowerLimit = -kDeviationLimit;
            m_SL.m_dUnused = kMirrorCarriageTiltLimit;
            m_SL.m_iKPlateRange = kKPlateRange;
        } else {
            Log_Msg("Ini file settings used");
            const auto& p = settings.Parameters();
            m_SL.m_dAllowedBlueDifference = p.Scanline_Tilt_Limit;
            m_SL.m_dUpperLimit = p.Scanline_Deviation_Limit;
            // One setting gives a band around zero: a deviation limit of 7 allows -7 to 7.
            m_SL.m_dLowerLimit = -p.Scanline_Deviation_Limit;
            // In spite of its name, this field carries the mirror carriage tilt limit.
            m_SL.m_dUnused = p.MirrorCarriage_Tilt_Limit;
            // Capping at 1048576 before the cast keeps a huge unsigned setting from turning into a
            // negative int32_t.
            m_SL.m_iKPlateRange = static_cast<int32_t>(std::min<uint32_t>(p.KPlateRangePixels, 1u << 20));
        }
    }
    // Off a factory station the limits are widened in place; with a factor of 1.2 a tilt limit of
    // 2.5 becomes 3.0. Scaling the lower limit as well keeps the band symmetric.
    if (!IsFactoryTestIniPresent()) {
        m_SL.m_dUpperLimit *= kServiceFactor;
        m_SL.m_dLowerLimit *= kServiceFactor;
        m_SL.m_dAllowedBlueDifference *= kServiceFactor;
        m_SL.m_dUnused *= kServiceFactor;
    }
    // The mirror carriage is judged against the same limits.
    m_MC.m_dAllowedBlueDifference = m_SL.m_dAllowedBlueDifference;
    // The K-plate range is not copied along with these limits; OnDoTest hands it over at each
    // press.
    m_MC.m_dUpperLimit = m_SL.m_dUpperLimit;
    m_MC.m_dLowerLimit = m_SL.m_dLowerLimit;
    m_MC.m_dUnused = m_SL.m_dUnused;
}

// Needs to run before OnTimer: it reads the limits, gives each view its measurement object and
// then initialises the views. Off a factory station the check boxes are hidden and the left view's
// front and rear plots are switched off.
void CA2LightPathAdjust_Dialog::OnInitDialog()
{
    ReadLimits();
    // A global caption, if one is set and not empty, replaces the title given by the constructor.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption && caption[0])
        setWindowTitle(QString::fromLocal8Bit(caption));
    m_pLeft->m_pSidetrim = &m_SL;
    m_pRight->m_pSidetrim = &m_MC;
    // The item's verdict is the mirror carriage measurement's tilt
    // judgement; the plots' pass and spread tests only show their symbols.
    m_pLeft->m_bWriteResultCode = false;
    m_pRight->m_bWriteResultCode = false;
    m_pLeft->InitControl();
    m_pRight->InitControl();
    // The callback captures nothing and looks the dialog up at call time, so a late call after
    // s_pOpenDialog was cleared does nothing.
    m_pRight->m_pfnPosition = [](int x, int y) {
        if (s_pOpenDialog)
            s_pOpenDialog->OnPosition(x, y);
    };
    s_pOpenDialog = this;
    Find<QPushButton>(this, kLoad)->setEnabled(false);
    // Disabled only until the first set-up ends, because EnableRunButtons(true) turns it on again
    // even without a measurement; OpenPictureView therefore checks for an empty picture itself.
    Find<QPushButton>(this, kViewPicture)->setEnabled(false);
    if (IsFactoryTestIniPresent()) {
        for (const LeftBox& b : kLeftBoxes)
            Find<QCheckBox>(this, b.id)->setChecked(m_pLeft->*b.flag);
        for (const RightBox& b : kRightBoxes)
            Find<QCheckBox>(this, b.id)->setChecked(m_pRight->*b.flag);
    } else {
        for (const LeftBox& b : kLeftBoxes)
            Find<QCheckBox>(this, b.id)->setVisible(false);
        for (const RightBox& b : kRightBoxes)
            Find<QCheckBox>(this, b.id)->setVisible(false);
        m_pLeft->m_bViewFront = false;
        m_pLeft->m_bViewRear = false;
    }
    Find<QCheckBox>(this, kAnalyze)->setVisible(false);
    Find<QCheckBox>(this, kLoadRight)->setVisible(false);
    // Starting from a timer lets this function return, so the dialog can be shown before the
    // long-running OnTimer takes over the thread.
    m_Timer.start(kStartMs);
}

// "&Do Test" and "Picture Folder" are left alone here; OnDoTest turns away presses during a worker
// run by itself.
void CA2LightPathAdjust_Dialog::EnableRunButtons(bool on)
{
    for (int id : {kExit, kPrint, kViewPicture})
        Find<QWidget>(this, id)->setEnabled(on);
}

// Runs the job on a second thread and waits for it here, in steps of 100 ms with messages pumped
// in between, so the dialog keeps painting. Handlers can therefore run in the middle of this call
// and have to check m_bWorkerRunning. An empty job gives -1.
int CA2LightPathAdjust_Dialog::RunWorker(const std::function<int()>& job)
{
    m_Thread = ScannerThreadParameter{};
    m_Thread.scanner = m_SL.m_pScanner;
    m_Thread.handle = m_SL.m_pScanner ? m_SL.m_pScanner->GetHandle() : 0;
    m_Thread.object = &m_SL;
    // Set before the thread starts. Set afterwards, it could overwrite the 0 of a job that had
    // already finished, and the wait below would not end.
    Running(m_Thread).store(1);
    m_bWorkerRunning = true;
    std::thread worker([this, job] {
        const int result = job ? job() : -1;
        // The result goes in before the running flag drops, so whoever sees the 0 also finds the
        // result.
        std::atomic_ref<int32_t>(m_Thread.result).store(result);
        Running(m_Thread).store(0);
    });
    int passes = 0;
    while (Running(m_Thread).load()) {
        plat::SleepMs(100);
        qln::controls::PumpMessages();
        // The label changes every tenth pass, about once a second. Pass 750 gives 750 / 600 = 1
        // minute and 75 % 60 = 15 seconds, shown as "Elapsed: 1.15". Time spent in the message
        // handlers is not counted.
        if (++passes % 10 == 0) {
            const int seconds = passes / 10 % 60;
            char text[48];
            std::snprintf(text, sizeof text, "Elapsed: %d.%d%d", passes / 600, seconds / 10, seconds % 10);
            Find<QLabel>(this, kElapsed)->setText(text);
        }
    }
    // A std::thread still joinable at its destruction ends the program; the flag is dropped only
    // once the worker has really gone.
    worker.join();
    m_bWorkerRunning = false;
    return std::atomic_ref<int32_t>(m_Thread.result).load();
}

// Sets the scanner up on the worker thread while the left view shows its waiting state. 0 means
// ready for the live loop; any other value, such as -1 for a missing step, keeps OnTimer out of
// it.
int CA2LightPathAdjust_Dialog::Prepare()
{
    EnableRunButtons(false);
    m_pLeft->m_bPleaseWait = true;
    m_pLeft->Redraw();
    ++m_iPrepareRuns;
    CSidetrimCCD& sl = m_SL;
    // The worker gets its own copy of the step and does not read m_Steps from the other thread.
    auto prepare = m_Steps.prepare;
    const int result = RunWorker([&sl, prepare] { return prepare ? prepare(sl) : -1; });
    EnableRunButtons(true);
    m_pLeft->m_bPleaseWait = false;
    m_pLeft->Redraw();
    return result;
}

// The main loop: set-up, live lines until m_bStop, wind-down, then either the mirror carriage
// measurement and a new set-up, or the end. m_bInTimer guards against a second entry, which the
// messages pumped in here could otherwise cause.
void CA2LightPathAdjust_Dialog::OnTimer(int timerId)
{
    if (timerId != kStartTimer || m_bInTimer || m_bClosed)
        return;
    m_Timer.stop();
    m_bInTimer = true;
    qln::controls::PumpMessages();
    plat::SleepMs(100);
    qln::controls::PumpMessages();
    // A failed set-up has been shown by the measurement object; the views
    // stay as they are and "E&xit" closes.
    int result = Prepare();
    while (result == 0 && !m_bClosed) {
        // While this is set, OnExit only asks for the exit and leaves the closing to this loop.
        m_SL.m_bMeasuring = 1;
        Find<QPushButton>(this, kLoad)->setEnabled(true);
        // m_bStop is set by button handlers that run inside PumpMessages on this same thread, so a
        // press takes effect after the current line, not in the middle of it.
        while (!m_SL.m_bStop) {
            if (m_Steps.measureOnce)
                m_Steps.measureOnce(m_SL);
            m_pLeft->Redraw();
            ++m_iLines;
            if (m_fnAfterLine)
                m_fnAfterLine(m_iLines);
            qln::controls::PumpMessages();
        }
        if (m_Steps.stopScanning)
            m_Steps.stopScanning();
        m_pLeft->m_bPleaseWait = true;
        m_pLeft->Redraw();
        qln::controls::PumpMessages();
        plat::SleepMs(100);
        if (m_Steps.waitReady)
            m_Steps.waitReady();
        m_pLeft->m_bPleaseWait = false;
        m_pLeft->Redraw();
        // Has to be cleared before OnExit is called below; otherwise OnExit would again only note
        // the request and the dialog would stay open.
        m_SL.m_bMeasuring = 0;
        if (!m_bDoTest) {
            if (m_bExitRequested) {
                m_SL.m_bStop = 0;
                m_bInTimer = false;
                OnExit();
            }
            break;
        }
        // Left at 1, this would make the next live loop end before its first line.
        m_SL.m_bStop = 0;
        m_bDoTest = false;
        MeasureMirrorCarriage();
        qln::controls::PumpMessages();
        plat::SleepMs(100);
        qln::controls::PumpMessages();
        // Every return to the live lines goes through a new set-up, so two tests in one session
        // mean three set-ups. A failure here ends the outer loop.
        result = Prepare();
    }
    m_bInTimer = false;
}

// Only leaves a request: OnTimer measures after it has wound the live scan down. Clearing
// m_bMirrorCarriageShown takes the last result out of the left view at once.
void CA2LightPathAdjust_Dialog::OnDoTest()
{
    // Only the live loop can be stopped for the measurement; while a worker
    // runs the press would start a second measurement behind it.
    if (m_bWorkerRunning || m_bClosed)
        return;
    m_MC.m_iKPlateRange = m_SL.m_iKPlateRange;
    m_SL.m_bMirrorCarriageShown = 0;
    m_pLeft->Redraw();
    m_bDoTest = true;
    m_SL.m_bStop = 1;
}

// Runs the measurement on the worker, then hands the result to both views and fits the slider to
// the number of lines obtained. Called from OnTimer after the live scan has stopped.
void CA2LightPathAdjust_Dialog::MeasureMirrorCarriage()
{
    EnableRunButtons(false);
    // The measurement replaces the pictures an open picture view shows.
    m_pPictureView.reset();
    m_SL.m_bMirrorCarriageShown = 0;
    m_pLeft->Redraw();
    m_MC.m_bBusy = 1;
    m_pRight->m_bPleaseWait = true;
    m_pRight->Redraw();
    CSidetrimCCD& mc = m_MC;
    auto measure = m_Steps.mirrorCarriage;
    (void)RunWorker([&mc, measure] {
        // Until the measurement returns, the shared code reads as an error and not as the verdict
        // of the run before.
        if (mc.m_ptrResultCode)
            *mc.m_ptrResultCode = CSidetrimCCD::kPresetError;
        const int32_t result = measure ? measure(mc) : CSidetrimCCD::kPresetError;
        if (mc.m_ptrResultCode)
            *mc.m_ptrResultCode = result;
        mc.m_bBusy = 0;
        return result;
    });
    ++m_iMirrorCarriageRuns;
    m_MC.m_bBusy = 0;
    m_pRight->m_bPleaseWait = false;
    const int lines = HeldRows(m_MC.m_RearStrip);
    m_pRight->m_iPictureWidth = lines > 0 ? m_MC.m_RearStrip.m_iWidth : 0;
    m_pRight->m_iPictureHeight = lines;
    // A mark set in the old picture means nothing in the new one; (-1, -1) makes OnViewPicture
    // fall back to the centre.
    m_pRight->m_ptMarked = QPoint(-1, -1);
    m_pRight->Redraw();
    m_SL.TakeMirrorCarriageResult(m_MC);
    m_pLeft->Redraw();
    {
        // The slider must not call back while its range is set.
        const QSignalBlocker block(m_pSlider);
        if (lines > 0) {
            m_MC.m_iCurrentLine = std::clamp(m_MC.m_iCurrentLine, 0, lines - 1);
            m_pSlider->setRange(0, lines - 1);
            m_pSlider->setValue(m_MC.m_iCurrentLine);
            m_pSlider->setTickInterval(5);
            m_pSlider->setEnabled(true);
        } else {
            // No lines: no range to step through.
            m_pSlider->setRange(0, 0);
            m_pSlider->setEnabled(false);
        }
    }
    EnableRunButtons(true);
    // Called after the buttons are enabled again, so a hook can click "View Picture"; a click on a
    // disabled button does nothing.
    if (m_fnAfterMirrorCarriage)
        m_fnAfterMirrorCarriage(m_iMirrorCarriageRuns);
}

// Ignores positions without a line behind them and redraws only when the line really changes.
void CA2LightPathAdjust_Dialog::OnSlider(int position)
{
    if (m_bWorkerRunning)
        return;
    const int lines = HeldRows(m_MC.m_RearStrip);
    if (lines <= 0 || position < 0 || position >= lines)
        return;
    if (position != m_MC.m_iCurrentLine) {
        m_MC.m_iCurrentLine = position;
        m_pRight->Redraw();
    }
}

// Opens the view at the marked point with its zoom, or else at the centre with zoom 0: a rear
// picture of 160 by 100 gives (80, 50).
void CA2LightPathAdjust_Dialog::OnViewPicture()
{
    if (m_bWorkerRunning || m_bClosed)
        return;
    const CPicture& rear = m_MC.m_RearStrip;
    int x = rear.m_iWidth / 2, y = HeldRows(rear) / 2, zoom = 0;
    if (m_pRight->m_ptMarked.x() > 0) {
        x = m_pRight->m_ptMarked.x();
        y = m_pRight->m_ptMarked.y();
        zoom = m_pRight->m_iMarkedZoom;
    }
    OpenPictureView(x, y, zoom);
}

// The right view reports a position here. Valid columns run from 0 to width - 1 and rows from 0 to
// the held rows - 1; anything else is logged and an open picture view stays as it is.
void CA2LightPathAdjust_Dialog::OnPosition(int x, int y)
{
    if (m_bWorkerRunning || m_bClosed)
        return;
    const CPicture& rear = m_MC.m_RearStrip;
    if (x < 0 || y < 0 || x >= rear.m_iWidth || y >= HeldRows(rear)) {
        Log_Msg("CA2LightPathAdjust_Dialog: a position outside the rear picture is not shown");
        return;
    }
    OpenPictureView(x, y, m_pRight->m_iMarkedZoom);
}

// Keeps at most one picture view: the old one is destroyed first, even if the rear picture turns
// out empty and no new one follows.
void CA2LightPathAdjust_Dialog::OpenPictureView(int x, int y, int zoom)
{
    EnableRunButtons(false);
    qln::controls::PumpMessages();
    m_pPictureView.reset();
    // An empty rear picture has nothing to show.
    if (HeldRows(m_MC.m_RearStrip) > 0) {
        // An empty front picture is passed as null, which disables the check box in the picture
        // view.
        CPicture* marked = HeldRows(m_MC.m_FrontStrip) > 0 ? &m_MC.m_FrontStrip : nullptr;
        // The unique_ptr owns the view although it has a Qt parent; deleting it takes it off the
        // parent's child list, so it is not deleted twice.
        m_pPictureView = std::make_unique<CPictureView_Dialog>(&m_MC.m_RearStrip, marked, x, y, zoom, this);
        // Has to precede OnInitDialog, which writes the caption to the check box.
        m_pPictureView->SetCheckCaption("View Rear");
        m_pPictureView->OnInitDialog();
        m_pPictureView->show();
    }
    EnableRunButtons(true);
}

void CA2LightPathAdjust_Dialog::OnPictureFolder()
{
    std::string folder = m_SL.m_sLightPathFolder;
    if (folder.empty() || !qln::environment::PathExists(folder)) {
        // A folder that is gone takes nothing: the temporary one serves.
        m_SL.m_sLightPathFolder.clear();
        folder = m_SL.GetLightPathFolder();
    }
    if (folder.empty())
        return;
    if (folder.back() != '/')
        folder += '/';
    ShowInExplorer(folder);
}

void CA2LightPathAdjust_Dialog::reject()
{
    // Esc and the close box end the dialog as "E&xit" does; not while a
    // worker thread uses the objects.
    if (!m_bClosed) {
        OnExit();
        return;
    }
    QDialog::reject();
}

// Passes through twice when the live loop runs: the first call sets the stop flags and the
// request, the second comes from OnTimer after the wind-down and closes. Without a live loop one
// call does both.
void CA2LightPathAdjust_Dialog::OnExit()
{
    if (m_bClosed || m_bWorkerRunning)
        return;
    // Stopped before messages are pumped below, so a start that is still pending cannot begin a
    // measurement during the exit.
    m_Timer.stop();
    for (int id : {kExit, kPictureFolder, kViewPicture, kDoTest})
        Find<QWidget>(this, id)->setEnabled(false);
    qln::controls::PumpMessages();
    m_SL.m_bStop = 1;
    m_MC.m_bStop = 1;
    m_SL.CopyLightPathFilesOnError();
    if (m_SL.m_bMeasuring) {
        // The live loop winds the scan down and comes back here.
        m_bExitRequested = true;
        return;
    }
    if (m_Steps.refeedAndAdjust)
        m_Steps.refeedAndAdjust();
    // Marks the dialog as finished, so that a later reject() goes straight to QDialog instead of
    // back here.
    m_bClosed = true;
    if (m_pPictureView) {
        m_pPictureView->close();
        m_pPictureView.reset();
    }
    QDialog::reject();
}

// Tries a label first, then any kind of button; an id that is neither gives an empty string.
QString CA2LightPathAdjust_Dialog::Text(int id) const
{
    if (auto* l = Find<QLabel>(this, id))
        return l->text();
    if (auto* b = Find<QAbstractButton>(this, id))
        return b->text();
    return {};
}

bool CA2LightPathAdjust_Dialog::IsChecked(int id) const
{
    auto* b = Find<QAbstractButton>(this, id);
    return b && b->isChecked();
}

bool CA2LightPathAdjust_Dialog::IsEnabled(int id) const
{
    auto* w = Find<QWidget>(this, id);
    return w && w->isEnabled();
}

// Asks isHidden and not isVisible, so a control counts as shown even while the dialog itself is
// not on screen.
bool CA2LightPathAdjust_Dialog::IsShown(int id) const
{
    auto* w = Find<QWidget>(this, id);
    return w && !w->isHidden();
}

// Behaves like a press: a disabled button ignores it, a hidden but enabled one still reacts.
void CA2LightPathAdjust_Dialog::Click(int id)
{
    if (auto* b = Find<QAbstractButton>(this, id))
        b->click();
}

}  // namespace sidetrim
