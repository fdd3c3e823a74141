/*
 * Leads an operator through the paper changes of a scan test, one module after another, in a modal
 * dialog. Continue drives a state machine kept in the test object's m_iStep: 1 white scans, 2
 * focus, 4 dust, 5 finished. Scans run on a worker thread through RunStep, and a queued call
 * brings the result back to the dialog's thread, where an After... method picks the next step.
 * Reset swaps in a fresh test object for the next module and carries the settings over. The
 * scanner and host records have to be set before DoModal, because the setup reads them.
 */
#include "checkbench/jig/JigDialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/jig/JigControls.h"
#include "checkbench/station/FilterEdit.h"
#include "checkbench/station/JigStationRecords.h"
#include "checkbench/station/StationControls.h"
#include "colourstitchlens/ColourSpaces.h"
#include "environment/FileHelpers.h"
#include "environment/Ini.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/GhostKeysControl.h"
#include "scanner/CScanner.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares a function, which inside a
// namespace would be looked up under the wrong name and fail to link.
static void InitJigDialogResources() { Q_INIT_RESOURCE(jig_dialogs); }

namespace qln::checkbench {

namespace {

constexpr char kTemplateCaption[] = "CIS Focus Test Jig";
constexpr char kWhitePrompt[] = "Please insert white paper. Then press 'Continue' button.";
constexpr char kFocusPrompt[] = "Please insert Focus paper. Then press 'Continue' button.";
constexpr char kBlackPrompt[] = "Please insert Black paper. Then press 'Continue' button.";
constexpr char kBlackPromptCounted[] = "Please insert Black paper. Then press 'Continue' button. (scan %d/%d)";
constexpr char kMovePrompt[] = "Please move to new position on Black paper. Then press 'Continue' button. (scan %d/%d)";
constexpr char kScanningPrompt[] = "Scanning. Please wait.";
constexpr char kLightLevelsPrompt[] = "Calibrating Light Levels. Please wait.";
constexpr char kLabMissingText[] = "You must provide Lab values in the Ini file";
// A key absent from the ini yields kLabDefault, -9999.9, which is below this limit of -9000.
// Comparing against a limit avoids testing doubles for equality.
constexpr double kLabMissingBelow = -9000.0;
constexpr double kLabDefault = -9999.9;
constexpr int kPaperReadySeconds = 90;
// Ten ticks make a second; OnElapsedTick divides by 10 and 600 on that basis, so a new interval
// needs new divisors there.
constexpr int kTimerMs = 100;
// Inquiry page 193 byte 124 bit 0: the scanner takes calculation lists.
constexpr uint8_t kCalculationListsByte = 124;
// Inquiry page 192 byte 32: the platform letter of the suite's ini name.
constexpr uint8_t kPlatformLetterByte = 32;
// Runs parallel to kViewOf below and to the texts and places in BuildTemplate. The index is also
// used as a plain number elsewhere, such as m_views[2] for Focus RAW, so a new order has to be
// made in all of these places.
constexpr int kViewIds[6] = {jigid::kViewBlack,           jigid::kViewWhite,
                             jigid::kViewFocusRaw,        jigid::kViewFocusCorrected,
                             jigid::kViewBlackWithoutLight, jigid::kViewBlackWithLight};
constexpr int kViewOf[6] = {kJigBlack, kJigWhite, kJigFocus, kJigFocusAdjusted, kJigBlackWithoutLight,
                            kJigBlackWithLight};

// The pattern must hold exactly two %d. Text beyond 159 characters is cut off, not overrun.
std::string Format(const char* pattern, int a, int b)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Object names are the decimal control ids, so a widget can be found by its id.
QString Id(int id) { return QString::number(id); }

// A rectangle of the template in dialog units.
QRect Units(int x, int y, int w, int h)
{
    return {x * kJigDialogUnit, y * kJigDialogUnit, w * kJigDialogUnit, h * kJigDialogUnit};
}

// Hands the widget back so that creating, naming and placing it fit in one expression. The id -1
// marks a label that needs no id of its own.
template <class W>
W* Place(W* widget, int id, int x, int y, int w, int h)
{
    widget->setObjectName(Id(id));
    widget->setGeometry(Units(x, y, w, h));
    return widget;
}

// Factories that the two variants below point to. A test comes back in a unique_ptr and belongs to
// the dialog, while the controls are plain pointers left to their Qt parent.
std::unique_ptr<CCisJigTest> MakeA2Test() { return std::make_unique<CA2CISJigTest_Test>(); }
std::unique_ptr<CCisJigTest> MakeFocusTest() { return std::make_unique<CCIS_FocusTestJig_Test>(); }
CJigProfileControl* MakeA2Profile(QWidget* parent) { return new CA2CISJigTestControl(parent); }
CJigProfileControl* MakeFocusProfile(QWidget* parent) { return new CCISFocusTestJigControl(parent); }
CJigResultControl* MakeA2Result(QWidget* parent) { return new CA2CISJigResult_Control(parent); }
CJigResultControl* MakeFocusResult(QWidget* parent) { return new CCISFocusResult_Control(parent); }

}  // namespace

// The values are matched to the struct's fields by position, so their order matters. The first
// string is the ini section used outside element mode; the next two and the number only feed the
// caller text built in OnButton_Continue.
const JigDialogVariant kA2CisJigDialogVariant = {
    "A2CISJigTest",
    "CA2CISJigTest_Dialog::OnButton_Continue",
    "Modules/QlnTest/Checkbench/A2CISJigTest/A2CISJigTest_Dialog",
    417,
    &MakeA2Test,
    &MakeA2Profile,
    &MakeA2Result,
};
const JigDialogVariant kCisFocusJigDialogVariant = {
    "CISFocusJigTest",
    "CCisFocusTestJig_Dialog::OnButton_Continue",
    "Modules/QlnTest/Checkbench/CIS_FocusTestJig/CisFocusTestJig_Dialog",
    418,
    &MakeFocusTest,
    &MakeFocusProfile,
    &MakeFocusResult,
};

// BuildTemplate has to run first, since the station controls bind to the serial field, the
// Continue button and the status line it creates. The profile and result controls get plain
// pointers to the test, which Reset must renew whenever it replaces the test.
CJigTestDialog::CJigTestDialog(const JigDialogVariant& variant, QWidget* parent, StationSeams seams)
    : QDialog(parent), m_variant(variant), m_pTest(variant.makeTest())
{
    InitJigDialogResources();
    BuildTemplate();
    m_stationControls = std::make_unique<CStationControls>(*m_serial, *m_continue, *m_status);
    m_station = std::make_unique<CStationBookkeeping>(*m_stationControls, StationVariant{true}, std::move(seams));
    // The link goes both ways: the bookkeeping was built on the controls, and the controls now
    // learn of the bookkeeping.
    m_stationControls->Attach(*m_station);
    m_profile->m_pTest = m_pTest.get();
    m_result->m_pTest = m_pTest.get();
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnElapsedTick(); });
}

CJigTestDialog::~CJigTestDialog()
{
    // A dialog torn down under a running step (its parent went) stops the
    // step and waits for it: the thread works on objects the dialog owns.
    if (m_thread.joinable()) {
        // The request comes before the join, or the join would wait for the whole scan. A finish
        // call the thread has already queued is dropped by Qt along with the dialog, so m_then
        // does not run after this.
        CCancel::RequestCancel();
        m_thread.join();
    }
    m_timer.stop();
}

void CJigTestDialog::BuildTemplate()
{
    setObjectName(Id(jigid::kTemplate));
    setWindowTitle(kTemplateCaption);
    setFixedSize(353 * kJigDialogUnit, 220 * kJigDialogUnit);
    QFont font("Microsoft Sans Serif");
    font.setPixelSize(6 * kJigDialogUnit);
    setFont(font);

    m_viewGroup = Place(new QGroupBox("View LPF", this), jigid::kViewGroup, 7, 7, 78, 68);
    const char* viewTexts[6] = {"Black", "White", "Focus RAW", "Focus Corrected", "Black without light",
                                "Black with light"};
    // Each row begins with the y position and the width in dialog units; x is 14 and the height 10
    // for all six.
    const int viewPlaces[6][3] = {{19, 33, 0}, {28, 34, 0}, {37, 54, 0}, {46, 63, 0}, {55, 70, 0}, {64, 63, 0}};
    for (int i = 0; i < 6; ++i) {
        // The radios are the dialog's children, placed in dialog coordinates
        // as the template has them, and exclusive among themselves.
        m_views[i] = Place(new QRadioButton(viewTexts[i], this), kViewIds[i], 14, viewPlaces[i][0],
                           viewPlaces[i][1], 10);
        m_views[i]->setAutoExclusive(true);
        // A copy per pass, captured by value, so each radio keeps its own view after the loop has
        // ended.
        const int view = kViewOf[i];
        connect(m_views[i], &QRadioButton::toggled, this, [this, view](bool on) {
            // toggled also fires for the radio that is being switched off; only the one switched
            // on selects a view.
            if (on)
                OnViewButton(view);
        });
    }
    m_prompt = Place(new QLabel(this), jigid::kPrompt, 87, 7, 208, 47);
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignCenter);
    // Covers nearly the same area as m_prompt, so one is hidden when the other is shown:
    // PrepareDone shows the result, and step 5 of OnButton_Continue brings the prompt back.
    m_result = Place(m_variant.makeResult(this), jigid::kResult, 90, 7, 205, 57);
    m_patch = Place(new CPatch_Control(this), jigid::kPatch, 297, 7, 49, 56);
    m_ghostKeys = Place(new optotune::CGhostKeysControl(this), jigid::kGhostKeys, 324, 73, 22, 47);
    m_ghostKeys->hide();
    Place(new QLabel("Serial:", this), -1, 7, 78, 21, 8);
    m_serial = Place(new CFilterEdit(this), jigid::kSerial, 31, 78, 79, 9);
    m_reuse = Place(new QPushButton("Reuse Serial No.", this), jigid::kReuseSerial, 31, 90, 79, 18);
    m_continue = Place(new QPushButton("Continue", this), jigid::kContinue, 116, 74, 125, 18);
    m_redo = Place(new QPushButton("Redo B/W calib", this), jigid::kRedo, 256, 74, 58, 18);
    m_iconPlace = Place(new QLabel("Icon view", this), jigid::kIconPlace, 270, 72, 76, 42);
    m_showGraphics = Place(new QCheckBox("Show Graphics", this), jigid::kShowGraphics, 288, 96, 64, 10);
    m_useSheet = Place(new QCheckBox("Use Calibration Sheet", this), jigid::kUseCalibrationSheet, 7, 108, 79, 10);
    m_profile = Place(m_variant.makeProfile(this), jigid::kProfile, 7, 122, 339, 69);
    m_elapsed = Place(new QLabel("Elapsed: 0:00", this), jigid::kElapsed, 6, 205, 59, 8);
    m_status = Place(new QLabel(this), jigid::kStatusLine, 74, 205, 208, 8);
    m_ok = Place(new QPushButton("OK", this), jigid::kOk, 282, 204, 14, 14);
    m_ok->hide();
    m_exit = Place(new QPushButton("E&xit", this), jigid::kExit, 296, 195, 50, 18);
    // The Enter key goes to the hidden OK (keyPressEvent), never to the
    // button that happens to have the focus.
    for (QPushButton* b : {m_reuse, m_continue, m_redo, m_ok, m_exit})
        b->setAutoDefault(false);

    connect(m_continue, &QPushButton::clicked, this, [this] { OnButton_Continue(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(m_redo, &QPushButton::clicked, this, [this] { OnButton_RedoBW(); });
    connect(m_reuse, &QPushButton::clicked, this, [this] { OnButton_ReuseSerial(); });
    // toggled reports changes made by code as well as by the operator, which is why Reset blocks
    // signals while it sets the box.
    connect(m_useSheet, &QCheckBox::toggled, this, [this](bool on) { OnUseCalibrationSheet(on); });
}

// Stored only in the test object; Reset copies it into each new one. Null is allowed: Cameras then
// gives 0 and the light level calibration is skipped.
void CJigTestDialog::SetScanner(CScanner* scanner) { m_pTest->m_pScanner = scanner; }

// Set these before DoModal, because OnInitDialog decides from the host's OutputFolder whether each
// module gets its own folder.
void CJigTestDialog::SetHostRecords(HostParameters* parameters, CResults_Focus* results)
{
    m_pTest->m_pHostParameters = parameters;
    m_pTest->m_pHostResults = results;
}

int CJigTestDialog::PatchKind() const { return m_patch->m_iPatchKind; }

QString CJigTestDialog::IconResource(int id) { return QString(":/checkbench/jig/icon%1.png").arg(id); }

int CJigTestDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

int CJigTestDialog::Cameras()
{
    return m_pTest->m_pScanner != nullptr ? m_pTest->m_pScanner->GetCameraCount() : 0;
}

// Takes the station's ini file if it exists, otherwise the suite's ini in the model folder of the
// scanner family. It fills the current test object, so it has to run before Reset copies the
// settings into the next one.
void CJigTestDialog::ReadSettings()
{
    CScanner* scanner = m_pTest->m_pScanner;
    m_settingsIni = m_station->HostIniPath();
    if (m_settingsIni.empty() || !qln::environment::PathExists(m_settingsIni)) {
        // Without a scanner the family is 0 and the letter 'A'. The 65 in the inquiry call is the
        // ASCII code of the same letter.
        const uint32_t family = scanner != nullptr ? static_cast<uint32_t>(scanner->GetScannerFamily()) : 0;
        const char letter = scanner != nullptr
                                ? static_cast<char>(scanner->InquiryPages().GetUInt8(PageC0, kPlatformLetterByte, 65))
                                : 'A';
        // The model folders lie below the program folder by family code.
        m_settingsIni = qln::environment::GetProgramFolder() + qln::environment::GetScannerFamilyCode(family) + "/" +
                        qln::environment::GetSuiteIniFileName(family, letter);
    }
    Log_Msg_Txt("Ini path", m_settingsIni);
    // stem() drops folder and extension: "x/Abc.ini" gives "Abc".
    m_station->SetSettingsIniBaseName(std::filesystem::path(m_settingsIni).stem().string());

    CIni ini;
    ini.Load(m_settingsIni);
    // The roots are set before LogRoot is asked two lines further down, so that the test's log
    // path can follow them.
    m_station->SetLogRoots(ini.GetString("Setup", "LogPath", ""), ini.GetString("Setup", "DelayedLogPath", ""));
    CCisJigTest& t = *m_pTest;
    t.m_LogPath = m_station->LogRoot();
    const std::string& s = m_section;
    t.m_bUseCalibrationSheet = ini.GetBool(s, "UseCalibrationSheet", false);
    t.m_bTestFocusHomogenity = ini.GetBool(s, "TestFocusHomogenity", false);
    t.m_bTestFocusTransition = ini.GetBool(s, "TestFocusTransition", false);
    t.m_bTestMTFMin = ini.GetBool(s, "TestMTFMin", true);
    m_station->SetSubSerialMask(ini.GetString(s, "SubSerialMask", "???XXXX????????"));
    t.m_bTestForLowWhitePatchValue = ini.GetBool(s, "TestForLowWhitePatchValue", true);
    m_bReuseAlwaysAllowed = ini.GetBool(s, "ReuseOfSN_AlwaysAllowed", false);
    t.m_bUseReadLabValues = ini.GetBool(s, "UseReadLabValues", true);
    const char* whiteKeys[3] = {"White_Lab_L", "White_Lab_a", "White_Lab_b"};
    const char* blackKeys[3] = {"Black_Lab_L", "Black_Lab_a", "Black_Lab_b"};
    t.m_bDetectDust = ini.GetBool(s, "DetectDust", true);
    // A limit or a count outside its range would pass every module or
    // scan no position at all.
    t.m_iDetectDustLimit = std::max(0, ini.GetInt(s, "DetectDustLimit", 21));
    // A 0 or a negative number in the ini becomes 1, so the dust step runs at least once when dust
    // detection is on.
    t.m_iDustRepeatScans = std::max(1, ini.GetInt(s, "DetectDust_RepeatScan", 3));
    t.m_bDustUseSmallestValue = ini.GetBool(s, "DetectDust_UseSmalestValue", true);
    t.m_bShowGraphics = true;
    if (t.m_bUseReadLabValues) {
        for (int i = 0; i < 3; ++i) {
            t.m_WhiteLab[i] = ini.GetDouble(s, whiteKeys[i], kLabDefault);
            t.m_BlackLab[i] = ini.GetDouble(s, blackKeys[i], kLabDefault);
            // One missing value among the six is enough to give up the Lab values, as both papers
            // need all three components. The loop still reads the rest.
            if (t.m_WhiteLab[i] < kLabMissingBelow || t.m_BlackLab[i] < kLabMissingBelow)
                t.m_bUseReadLabValues = false;
        }
    }
    if (t.m_bUseReadLabValues) {
        // The RGB values are derived once here; Reset copies them along with the Lab values, so
        // later modules do not convert again.
        LabToRgb(t.m_WhiteLab, t.m_WhiteRgb, 255.0, 0, false);
        LabToRgb(t.m_BlackLab, t.m_BlackRgb, 255.0, 0, false);
    } else {
        // Reached when a value is missing and also when UseReadLabValues is false in the ini. The
        // flag outlives the message because ReapplyMissingLab needs it at the end of each module.
        m_bLabMissing = true;
        qln::op::ShowOk(windowTitle().toStdString(), kLabMissingText);
        if (t.m_pHostResults != nullptr)
            t.m_pHostResults->m_iResult = static_cast<int32_t>(ToQlnResult(kMissingLabValues));
    }
    if (t.m_pHostParameters != nullptr)
        t.m_pHostParameters->SaveScans = ini.GetBool(s, "SaveScans", false);
}

// Brings the controls into their starting state before exec shows the dialog. The section is
// chosen first because ReadSettings looks its keys up there, and Reset follows ReadSettings
// because it copies what was read.
void CJigTestDialog::OnInitDialog()
{
    m_section = m_bElementMode ? kCisElementSection : m_variant.settingsSection;
    // Settings are read only if a global caption is set; otherwise the test keeps the values it
    // was constructed with.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr) {
        setWindowTitle(QString::fromLocal8Bit(caption));
        ReadSettings();
    }
    m_profile->InitControl();
    m_result->m_pTest = m_pTest.get();
    m_result->InitControl();
    m_result->m_bPaintEnabled = false;
    m_result->hide();
    m_patch->InitControl();
    m_patch->m_iPatchKind = kJigPatchWhite;
    m_patch->m_bPaintEnabled = true;
    m_ghostKeys->m_pScanner = m_pTest->m_pScanner;
    m_ghostKeys->InitControl();
    m_ghostKeys->m_bPaintEnabled = false;
    m_ghostKeys->hide();
    m_status->clear();
    // Decided once, before step 1 writes a module's log folder into OutputFolder. Asked later, the
    // first module's folder would look like one the host had named, and later modules would be
    // filed there too.
    m_bOutputFolderPerModule =
        m_pTest->m_pHostParameters != nullptr && m_pTest->m_pHostParameters->OutputFolder.empty();

    Reset();

    m_redo->hide();
    m_reuse->setEnabled(false);
    m_showGraphics->setChecked(m_pTest->m_bShowGraphics);
    ShowGraphics(m_pTest->m_bShowGraphics);

    m_station->ReadFromIniFile();
    m_station->SetUpSerialEntry();
    m_showGraphics->hide();

    m_iconView = new QLabel(this);
    m_iconView->setObjectName(Id(jigid::kIconView));
    m_iconView->setGeometry(m_iconPlace->geometry());
    m_iconView->setAlignment(Qt::AlignCenter);
    m_iconView->setAttribute(Qt::WA_TranslucentBackground);
    // Remembered in m_shownIcon, as the pixmap itself does not tell which icon is on display.
    m_shownIcon = m_bElementMode ? jigid::kElementIcon : jigid::kJigIcon;
    QPixmap icon(IconResource(m_shownIcon));
    m_iconView->setPixmap(icon.scaled(m_iconView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_iconView->show();
    // Beneath the buttons it shares its place with, as the template's
    // static control is.
    m_iconView->lower();
    m_iconPlace->hide();
    QCoreApplication::processEvents();
}

// Prepares for a new module by building a fresh test and copying only the settings into it, so
// measurements of the last module cannot leak into the next. It must not run during a step,
// because the worker holds a pointer to the current test; OnButton_Continue sees to that by
// returning early.
void CJigTestDialog::Reset()
{
    SetPrompt(kWhitePrompt);
    m_pTest->m_iStep = 0;
    SetPatchKind(kJigPatchWhite);
    if (m_profile->GetView() == kJigBlack)
        m_views[0]->setChecked(true);
    CScanner* scanner = m_pTest->m_pScanner;
    // This family works without the calibration sheet. The flag is cleared in the old test before
    // the copying below, so the new one inherits it.
    if (scanner != nullptr && scanner->GetScannerFamily() == kCisTestJigFamily) {
        m_pTest->m_bUseCalibrationSheet = false;
        m_useSheet->setEnabled(false);
    }
    {
        const QSignalBlocker quiet(m_useSheet);
        m_useSheet->setChecked(m_pTest->m_bUseCalibrationSheet);
    }
    for (QRadioButton* r : m_views)
        r->setEnabled(false);

    std::unique_ptr<CCisJigTest> fresh = m_variant.makeTest();
    const CCisJigTest& o = *m_pTest;
    CCisJigTest& n = *fresh;
    // A setting added to the test class has to be added to this list as well. OnInitDialog calls
    // Reset too, so a value left out here is lost before the first module, not just after it.
    n.m_pScanner = o.m_pScanner;
    n.m_pHostParameters = o.m_pHostParameters;
    n.m_pHostResults = o.m_pHostResults;
    n.m_bUseCalibrationSheet = o.m_bUseCalibrationSheet;
    n.m_bShowGraphics = o.m_bShowGraphics;
    n.m_bTestFocusHomogenity = o.m_bTestFocusHomogenity;
    n.m_bTestFocusTransition = o.m_bTestFocusTransition;
    n.m_bTestMTFMin = o.m_bTestMTFMin;
    n.m_LogPath = o.m_LogPath;
    n.m_bTestForLowWhitePatchValue = o.m_bTestForLowWhitePatchValue;
    n.m_bUseReadLabValues = o.m_bUseReadLabValues;
    for (int i = 0; i < 3; ++i) {
        n.m_WhiteLab[i] = o.m_WhiteLab[i];
        n.m_BlackLab[i] = o.m_BlackLab[i];
        n.m_WhiteRgb[i] = o.m_WhiteRgb[i];
        n.m_BlackRgb[i] = o.m_BlackRgb[i];
    }
    n.m_bDetectDust = o.m_bDetectDust;
    n.m_iDetectDustLimit = o.m_iDetectDustLimit;
    n.m_iDustRepeatScans = o.m_iDustRepeatScans;
    n.m_bDustUseSmallestValue = o.m_bDustUseSmallestValue;
    n.m_bDustFailed = false;
    // Both controls are pointed at the new test before the move below destroys the old one;
    // otherwise their next redraw would read freed memory.
    m_result->m_pTest = fresh.get();
    m_profile->m_pTest = fresh.get();
    RedrawProfile();
    m_pTest = std::move(fresh);
    // The old test was set to step 0 above; the new one starts at 1, where Continue begins the
    // white scans.
    m_pTest->m_iStep = 1;
    RedrawPatch();
    m_block.busy.store(false);
}

void CJigTestDialog::SetPrompt(const std::string& text) { m_prompt->setText(QString::fromStdString(text)); }

void CJigTestDialog::SetPatchKind(int kind) { m_patch->m_iPatchKind = kind; }

void CJigTestDialog::RedrawPatch() { m_patch->Redraw(); }

void CJigTestDialog::RedrawProfile() { m_profile->Redraw(); }

void CJigTestDialog::SetView(int view) { m_profile->SetView(view); }

// The loop covers Black to Focus Corrected. The two black radios for without and with light keep
// their visibility.
void CJigTestDialog::ShowGraphics(bool show)
{
    m_profile->setVisible(show);
    m_viewGroup->setVisible(show);
    for (int i = 0; i < 4; ++i)
        m_views[i]->setVisible(show);
}

// Makes the radios follow the view the profile already has, so SetView comes first. Signals are
// blocked to keep OnViewButton from running in return.
void CJigTestDialog::SyncViewButtons()
{
    const int view = m_profile->GetView();
    for (int i = 0; i < 6; ++i) {
        const QSignalBlocker quiet(m_views[i]);
        // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted
        // while the states are set one by one.
        m_views[i]->setAutoExclusive(false);
        m_views[i]->setChecked(kViewOf[i] == view);
        m_views[i]->setAutoExclusive(true);
    }
}

void CJigTestDialog::OnViewButton(int view)
{
    SetView(view);
    RedrawProfile();
}

void CJigTestDialog::ShowStepError(QlnResult code, int64_t scannerHandle, const char* stepLabel)
{
    // Example: 0x8037046A has the top bit set and 0x37 in the nine bits from bit 16, so the table
    // is asked for 0x046A, which is 1130. A number without a text there shows an empty message.
    const uint32_t c = static_cast<uint32_t>(code);
    // The suite's own codes that the operator cannot correct carry the text
    // of the static table; everything else is the library's to explain.
    if ((c & 0x80000000u) != 0 && ((c >> 16) & 0x1FFu) == 0x37u) {
        const char* text = TestSuiteErrorText(static_cast<int>(c & 0xFFFFu));
        qln::op::ShowOk(windowTitle().toStdString(), text != nullptr ? text : "");
        return;
    }
    ReportErrorCode(code, static_cast<int>(scannerHandle), stepLabel);
}

// Fills the block the worker will use, so it must be complete before the thread starts. The handle
// is kept in the block for the error report after the step and is -1 without a scanner.
void CJigTestDialog::ResetStepBlock()
{
    m_block.result = 0;
    m_block.busy.store(true);
    m_block.scanner = m_pTest->m_pScanner;
    m_block.scannerHandle = m_block.scanner != nullptr ? m_block.scanner->GetHandle() : -1;
    m_block.test = m_pTest.get();
}

// Starts entry on the worker thread and keeps then for OnStepFinished, which calls it on the
// dialog's thread. Callers make sure no step is running: assigning to a std::thread that is still
// joinable would end the program.
void CJigTestDialog::RunStep(unsigned (*entry)(void*), std::function<void(QlnResult)> then)
{
    ResetStepBlock();
    m_then = std::move(then);
    m_stepRunning = true;
    m_continue->setEnabled(false);
    m_serial->setEnabled(false);
    m_ticks = 0;
    m_timer.start();
    m_thread = std::thread([this, entry] {
        // The return value is not used; the outcome travels in m_block.result.
        entry(&m_block);
        // The dialog goes on on its own thread; the thread touches no widget.
        QMetaObject::invokeMethod(this, [this] { OnStepFinished(); }, Qt::QueuedConnection);
    });
}

// The join comes before m_block.result is read, so everything the worker wrote is visible here.
void CJigTestDialog::OnStepFinished()
{
    if (m_thread.joinable())
        m_thread.join();
    m_timer.stop();
    // Cleared before the continuation runs, because that may call OnButton_Continue for the next
    // step, which returns at once while this flag is set.
    m_stepRunning = false;
    // Moved into a local first: the continuation may start another step, and RunStep then stores a
    // new m_then while the old one is still executing.
    auto then = std::move(m_then);
    m_then = nullptr;
    if (then)
        then(static_cast<QlnResult>(m_block.result));
}

// Refreshes the label once a second, as minutes and two-digit seconds. At 650 ticks, 650 / 600
// gives 1 and 50 / 10 gives 5, so it reads "Elapsed: 1.05". Ticks are counted instead of a clock
// being read, so ticks lost while the dialog's thread is busy are missing from the time.
void CJigTestDialog::OnElapsedTick()
{
    ++m_ticks;
    if (m_ticks % 10 != 0)
        return;
    const int n = m_ticks;
    char text[64];
    std::snprintf(text, sizeof text, "Elapsed: %d.%d%d", n / 600, n % 600 / 10 / 10, n % 600 / 10 % 10);
    m_elapsed->setText(text);
}

// Compares the first six bytes of each camera's eight with those of the next camera; for two
// cameras, bytes 0 to 5 with 8 to 13. A failed read, or fewer than two cameras, gives false. The
// scanner must not be null.
bool CJigTestDialog::LightLevelsDiffer(int cameras)
{
    // The buffer holds eight cameras of 8 bytes whatever the scanner has.
    uint8_t currents[8 * 8] = {};
    cameras = std::min(cameras, 8);
    if (m_pTest->m_pScanner->GetLightCurrents(currents) != 0)
        return false;
    for (int c = 0; c + 1 < cameras; ++c)
        for (int b = 0; b < 6; ++b)
            if (currents[static_cast<size_t>(8 * c + b)] != currents[static_cast<size_t>(8 * (c + 1) + b)])
                return true;
    return false;
}

// Performs the step m_iStep stands for. Besides the button, Enter, the redo button and the
// After... methods come here, the latter to go on by themselves with a calibration sheet.
void CJigTestDialog::OnButton_Continue()
{
    if (m_stepRunning)
        return;
    m_serial->setEnabled(false);
    // A cancel request left from an earlier step would otherwise stop the new one.
    CCancel::Reset();
    const int cameras = Cameras();
    CCisJigTest& t = *m_pTest;
    CScanner* scanner = t.m_pScanner;
    switch (t.m_iStep) {
    case 1: {
        m_continue->setEnabled(false);
        m_reuse->setEnabled(false);
        // Only the station settings error ends the module here, without a scan; with another
        // non-zero result the press goes on.
        if (DetermineJigOutputPaths(*m_station, t) != 0 && t.m_Result == ToQlnResult(kErrorStationSettings)) {
            RedrawProfile();
            t.m_Result = 0;
            // Finished without saving: the display of PrepareDone only.
            m_views[2]->setEnabled(true);
            m_views[3]->setEnabled(true);
            SetView(kJigFocusAdjusted);
            SyncViewButtons();
            SetPatchKind(kJigPatchWhite);
            t.m_iStep = 5;
            m_result->m_bPaintEnabled = true;
            m_result->show();
            m_prompt->hide();
            m_result->Redraw();
            m_station->PrepareSerialNo();
            m_reuse->setEnabled(true);
            return;
        }
        // A host that names no output folder gets the scans' files in the
        // module's log folder.
        if (m_bOutputFolderPerModule && t.m_pHostParameters != nullptr)
            t.m_pHostParameters->OutputFolder = t.m_LogFolder;
        // Currents that already differ between cameras count as calibrated, and the calibration is
        // skipped. The flag is not cleared again, so the calibration runs at most once in the life
        // of the dialog.
        if (!m_bLightLevelsCalibrated && cameras > 1 && scanner != nullptr && LightLevelsDiffer(cameras))
            m_bLightLevelsCalibrated = true;
        if (m_bLightLevelsCalibrated || scanner == nullptr) {
            StartWhiteScans();
            return;
        }
        SetPrompt(kLightLevelsPrompt);
        QCoreApplication::processEvents();
        if (t.m_bUseCalibrationSheet) {
            scanner->Q8_PaperReady(kPaperReadySeconds, true);
            double top = 0.0, height = 0.0;
            if (t.m_pHostParameters != nullptr) {
                top = t.m_pHostParameters->Sheet.WhitePatch.m_dTop;
                height = t.m_pHostParameters->Sheet.WhitePatch.m_dHeight;
            }
            // Aims at the middle of the white patch: a top of 1.0 and a height of 0.5 give (1.0 +
            // 0.25) * 1200 = 1500. Without host records both are 0 and so is the position.
            scanner->PositionPaper(static_cast<int>((top + height / 2.0) * 1200.0));
            scanner->Q8_PaperReady(kPaperReadySeconds, true);
        }
        if (scanner->InquiryPages().GetFlag(PageC1, kCalculationListsByte, 0, false)) {
            AddList list;
            scanner->InitCalculations(&list);
            list.entry[2] = false;
            char caller[512];
            // The line number is a constant of the variant and does not follow the position of
            // this call.
            std::snprintf(caller, sizeof caller, "%s (%s line %d)", m_variant.callerFunction, m_variant.callerPath,
                          m_variant.callerLine);
            scanner->EnableCalculations(&list, caller);
        }
        scanner->Adjust().Disable(AdjustNoWait);
        ResetStepBlock();
        scanner->CIS_SelectModeForDPI(scanner->GetDpiOfMode(0));
        RunStep(ThreadLightLevels, [this](QlnResult result) {
            m_bLightLevelsCalibrated = true;
            if (result != 0) {
                ShowStepError(result, m_block.scannerHandle, "Calibrating Light Levels");
                m_pTest->m_iStep = 5;
                m_reuse->setEnabled(true);
            }
            // The sheet was moved to the white patch for the calibration, so it is fed again
            // before the white scans.
            if (m_pTest->m_bUseCalibrationSheet && m_pTest->m_pScanner != nullptr)
                m_pTest->m_pScanner->RefeedPaper(true);
            if (m_bExitRequested) {
                FinishPress();
                return;
            }
            StartWhiteScans();
        });
        return;
    }
    case 2:
        SetPrompt(kScanningPrompt);
        m_continue->setEnabled(false);
        m_redo->hide();
        RunStep(ThreadFocus, [this](QlnResult result) { AfterFocus(result); });
        return;
    case 4:
        m_continue->setEnabled(false);
        m_reuse->setEnabled(false);
        SetPrompt(kScanningPrompt);
        RunStep(ThreadDust, [this](QlnResult result) { AfterDust(result); });
        return;
    case 5:
        m_result->m_bPaintEnabled = false;
        m_result->hide();
        m_prompt->show();
        m_result->Redraw();
        // Reset sets the step to 1, so the call below enters case 1 and the same press starts the
        // next module; the recursion goes no deeper.
        Reset();
        OnButton_Continue();
        return;
    default: FinishPress(); return;
    }
}

void CJigTestDialog::StartWhiteScans()
{
    SetPrompt(kScanningPrompt);
    m_continue->setEnabled(false);
    RunStep(ThreadBlackWhite, [this](QlnResult result) { AfterWhiteScans(result); });
}

// After an error the step becomes 5, so the next Continue starts over with a new test. On success
// the focus step is next, and the redo button appears until that step starts.
void CJigTestDialog::AfterWhiteScans(QlnResult result)
{
    CCisJigTest& t = *m_pTest;
    if (result != 0) {
        ShowStepError(result, m_block.scannerHandle, "DoStep_1()");
        t.m_iStep = 5;
        SetPatchKind(kJigPatchWhite);
        SetPrompt("Done.");
        m_reuse->setEnabled(true);
    } else {
        m_views[0]->setEnabled(true);
        m_views[1]->setEnabled(true);
        t.m_iStep = 2;
        SetPrompt(kFocusPrompt);
        SetPatchKind(kJigPatchFocus);
        RedrawPatch();
        m_redo->show();
    }
    SetView(kJigWhite);
    SyncViewButtons();
    RedrawProfile();
    m_continue->setEnabled(true);
    m_continue->setFocus();
    // The calibration sheet needs no paper change by the operator, so the next step follows at
    // once. FinishPress is then left to the end of that step.
    if (t.m_bUseCalibrationSheet && result == 0 && !m_bExitRequested) {
        OnButton_Continue();
        return;
    }
    FinishPress();
}

void CJigTestDialog::AfterFocus(QlnResult result)
{
    CCisJigTest& t = *m_pTest;
    RedrawProfile();
    if (result != 0) {
        SetPrompt("Done.");
        SetPatchKind(kJigPatchWhite);
        RedrawPatch();
        ShowStepError(result, m_block.scannerHandle, "DoStep_2()");
        t.m_iStep = 5;
        if (t.m_pHostParameters != nullptr && t.m_pHostParameters->FlagA)
            t.SaveFocusPicture("Focus_scan.tif", t.m_FocusCheck.m_pictureFocus);
        m_reuse->setEnabled(true);
    } else {
        m_views[2]->setEnabled(true);
        m_views[3]->setEnabled(true);
        SetView(kJigFocusAdjusted);
        SyncViewButtons();
    }
    // Dust is looked for only in a module without a failure so far; otherwise the module ends
    // here.
    if (t.m_Result != 0 || !t.m_bDetectDust) {
        PrepareDone();
    } else {
        m_continue->setEnabled(true);
        // With m_iDustPass at 0 and three scans the prompt ends in "(scan 1/3)".
        if (t.m_iDustRepeatScans > 1)
            SetPrompt(Format(kBlackPromptCounted, t.m_iDustPass + 1, t.m_iDustRepeatScans));
        else
            SetPrompt(kBlackPrompt);
        t.m_iStep = 4;
        SetPatchKind(kJigPatchBlack);
        RedrawPatch();
    }
    RedrawProfile();
    // The check for step 4 matters: PrepareDone leaves step 5, and pressing Continue then would
    // begin another module unasked.
    if (t.m_bUseCalibrationSheet && result == 0 && t.m_iStep == 4 && !m_bExitRequested) {
        m_continue->setFocus();
        OnButton_Continue();
        return;
    }
    FinishPress();
}

// Ends in one of three ways: a failure, another position to scan, or a finished module. Continue
// is enabled again in each.
void CJigTestDialog::AfterDust(QlnResult result)
{
    CCisJigTest& t = *m_pTest;
    m_views[4]->setEnabled(true);
    m_views[5]->setEnabled(true);
    SetView(kJigBlackWithLight);
    RedrawProfile();
    QCoreApplication::processEvents();
    if (result != 0) {
        ShowStepError(result, m_block.scannerHandle, "DoStep_4()");
        t.m_iStep = 5;
        if (t.m_dDustMax > t.m_iDetectDustLimit) {
            char text[128];
            std::snprintf(text, sizeof text, "Done. FAILED. Dust too high ( %.1f )", t.m_dDustMax);
            SetPrompt(text);
        } else {
            SetPrompt("Done. FAILED.");
        }
        SetPatchKind(kJigPatchWhite);
        RedrawPatch();
        // The failure path does not pass through PrepareDone, so it saves the module and prepares
        // the serial number itself.
        SaveModule();
        m_station->PrepareSerialNo();
        // The pass count is not raised here, so this relies on the dust step doing it. After pass
        // 1 of 3 the prompt says "(scan 2/3)" and the step stays 4; at 3 the module is done.
        m_reuse->setEnabled(true);
    } else if (t.m_iDustPass < t.m_iDustRepeatScans) {
        t.m_iStep = 4;
        SetPatchKind(kJigPatchBlack);
        SetPrompt(Format(kMovePrompt, t.m_iDustPass + 1, t.m_iDustRepeatScans));
    } else {
        t.m_iStep = 5;
        SetPatchKind(5);
        m_redo->hide();
        PrepareDone();
    }
    RedrawPatch();
    // PrepareDone has switched to the corrected focus view, so the dust view is selected once
    // more.
    SetView(kJigBlackWithLight);
    SyncViewButtons();
    m_continue->setEnabled(true);
    m_continue->setFocus();
    if (t.m_bUseCalibrationSheet && result == 0 && t.m_iStep == 4 && !m_bExitRequested) {
        OnButton_Continue();
        return;
    }
    FinishPress();
}

// Common end of a press. It is also where an exit asked for during a step takes effect, so a path
// that starts no further step has to come through here.
void CJigTestDialog::FinishPress()
{
    RedrawPatch();
    QCoreApplication::processEvents();
    if (m_pTest->m_iStep == 5)
        m_serial->setFocus();
    if (m_bExitRequested) {
        if (m_stepRunning)
            CCancel::RequestCancel();
        else
            QDialog::reject();
    }
}

void CJigTestDialog::ReapplyMissingLab()
{
    // The missing Lab values' 1130 was set at the opening; the first step's
    // ResetResults wiped it. A module that failed for nothing else ends in it.
    CCisJigTest& t = *m_pTest;
    if (!m_bLabMissing)
        return;
    const int32_t missing = static_cast<int32_t>(ToQlnResult(kMissingLabValues));
    // Only a zero result is replaced, so a failure found by the test keeps its own code.
    if (t.m_pHostResults != nullptr && t.m_pHostResults->m_iResult == 0)
        t.m_pHostResults->m_iResult = missing;
    if (t.m_Result == 0)
        t.m_Result = static_cast<QlnResult>(missing);
}

void CJigTestDialog::SaveModule()
{
    // The record is made for at least one camera, even without a scanner.
    const int cameras = std::max(1, Cameras());
    m_station->SaveResults(JigModuleRecord(m_station->Setup(), JigRecordValuesOf(*m_pTest, cameras)));
}

// Closes a module: shows the result in place of the prompt, saves it and readies the serial number
// for the next one. allPassed decides only about the reuse button, not about the saved result.
void CJigTestDialog::PrepareDone()
{
    CCisJigTest& t = *m_pTest;
    m_views[2]->setEnabled(true);
    m_views[3]->setEnabled(true);
    SetView(kJigFocusAdjusted);
    SyncViewButtons();
    SetPatchKind(kJigPatchWhite);
    // The MTF analysis measures camera A only; a camera it did not measure
    // is not judged (as for the line files), or no module of a jig of two
    // or more cameras could ever count as passed.
    const int cameras = Cameras();
    // -1.0 marks a camera without a measurement. Camera 0 must have one; with a good value there
    // and -1.0 for camera 1 the module counts as passed.
    bool allPassed = t.m_pFocusTest != nullptr && cameras > 0 && t.GetCameraMtf(0) != -1.0;
    for (int c = 0; allPassed && c < cameras; ++c)
        allPassed = t.GetCameraMtf(c) == -1.0 || t.IsCameraMtfOk(c);
    // Has to come before the redraw and SaveModule, since both work from the test whose result it
    // may change.
    ReapplyMissingLab();
    t.m_iStep = 5;
    m_result->m_bPaintEnabled = true;
    m_result->show();
    m_prompt->hide();
    m_result->Redraw();
    SaveModule();
    m_station->PrepareSerialNo();
    // A serial number may be used again after a failed MTF; after a pass only if the ini allows
    // it.
    if (!allPassed || m_bReuseAlwaysAllowed)
        m_reuse->setEnabled(true);
}

void CJigTestDialog::OnButton_RedoBW()
{
    if (m_stepRunning)
        return;
    // Step 5 makes OnButton_Continue go through Reset, so the white scans are repeated with a
    // fresh test and the same press.
    m_pTest->m_iStep = 5;
    RedrawPatch();
    m_redo->hide();
    OnButton_Continue();
}

void CJigTestDialog::OnButton_ReuseSerial()
{
    if (m_stepRunning)
        return;
    m_station->ReuseSerialNo();
}

void CJigTestDialog::OnUseCalibrationSheet(bool checked)
{
    // The worker uses the same test object, so its flag is not changed under a running step.
    if (m_stepRunning)
        return;
    m_pTest->m_bUseCalibrationSheet = checked;
}

// Enter acts as Continue and does not accept the dialog. It also waits for m_block.busy, which
// belongs to the block handed to the worker.
void CJigTestDialog::OnOK()
{
    if (m_stepRunning || m_block.busy.load(std::memory_order_acquire))
        return;
    OnButton_Continue();
}

void CJigTestDialog::OnExit()
{
    if (!m_stepRunning) {
        // The base class is named on purpose: the reject override calls OnExit, so a plain
        // reject() here would recurse without end.
        QDialog::reject();
        return;
    }
    // During a step the exit is only noted. The dialog stays open until the worker has stopped and
    // FinishPress finds m_bExitRequested set.
    CCancel::RequestCancel();
    m_bExitRequested = true;
}

// QDialog calls reject for the Escape key, so this keeps Escape from closing the dialog under a
// running step.
void CJigTestDialog::reject() { OnExit(); }

void CJigTestDialog::closeEvent(QCloseEvent* event)
{
    if (m_stepRunning) {
        OnExit();
        // Ignoring the event keeps the window open; it closes by itself once the cancelled step
        // has returned.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CJigTestDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The Enter key of the number pad carries KeypadModifier, so it is let through like the
        // plain key. With Ctrl, Shift or Alt the key goes to QDialog.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            OnOK();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace qln::checkbench
