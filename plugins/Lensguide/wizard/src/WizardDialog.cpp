/*
 * Hosts the wizard page in a modal window and turns keys, mouse clicks, menu choices and timers
 * into calls on the step machine. The start runs in stages: the first show event builds the menu
 * and initialises the page, the first paint sizes the window to its background picture, and a
 * short timer then starts the measuring thread and enters the first step. From there a cyclic
 * timer serves blinking and looks for scanner failures. OnCancel ends it all: it saves the
 * settings, stops the worker and waits for it a limited time while events are still pumped.
 */
#include "lensguide/WizardDialog.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QTimerEvent>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "controls/BasicTestControl.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/BitmapFile.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/PictureFolder.h"
#include "lensguide/PluginStrings.h"
#include "lensguide/ShowLpfDialog.h"
#include "operator/OperatorPrompt.h"
#include "scanner/ContScan.h"

namespace lensguide {
namespace {

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

}  // namespace

// Built on the first call and kept for the life of the program, so a pointer to it stays valid.
// The command numbers are the case labels of OnCommand; a number changed in one place must be
// changed in the other.
const std::vector<AcceleratorEntry>& AcceleratorTable()
{
    static const std::vector<AcceleratorEntry> table = [] {
        std::vector<AcceleratorEntry> t;
        // The loops rely on consecutive key codes for digits and letters. Key 2 gives 32818 here;
        // in the loops below, 6 gives 32822, Ctrl+2 gives 32804 and C gives 32785.
        for (int i = 0; i <= 3; ++i)
            t.push_back({Qt::Key_0 + i, kNone, 32816 + i});
        for (int i = 4; i <= 9; ++i)
            t.push_back({Qt::Key_0 + i, kNone, 32820 + i - 4});
        t.push_back({Qt::Key_0, kCtrl, 32809});
        for (int i = 1; i <= 3; ++i)
            t.push_back({Qt::Key_0 + i, kCtrl, 32803 + i - 1});
        for (int i = 4; i <= 7; ++i)
            t.push_back({Qt::Key_0 + i, kCtrl, 32810 + i - 4});
        t.push_back({Qt::Key_8, kCtrl, 32814});
        t.push_back({Qt::Key_9, kCtrl, 32815});
        for (int i = 0; i < 4; ++i)
            t.push_back({Qt::Key_A + i, kNone, 32783 + i});
        t.push_back({Qt::Key_A, kCtrl, 32780});
        t.push_back({Qt::Key_C, kCtrl, 32781});
        t.push_back({Qt::Key_D, kCtrl, 32782});
        t.push_back({Qt::Key_B, kCtrl, 32779});
        t.push_back({Qt::Key_Backspace, kNone, 32807});
        t.push_back({Qt::Key_E, kNone, 32791});
        t.push_back({Qt::Key_E, kCtrl, 32792});
        t.push_back({Qt::Key_G, kNone, 32793});
        t.push_back({Qt::Key_G, kCtrl, 32773});
        t.push_back({Qt::Key_H, kCtrl, 32799});
        t.push_back({Qt::Key_L, kNone, 32788});
        t.push_back({Qt::Key_Q, kCtrl, 32771});
        t.push_back({Qt::Key_S, kCtrl, 32794});
        t.push_back({Qt::Key_H, kNone, 32798});
        t.push_back({Qt::Key_L, kCtrl, 32789});
        t.push_back({Qt::Key_N, kNone, 32787});
        t.push_back({Qt::Key_N, kCtrl, 32778});
        t.push_back({Qt::Key_P, kCtrl, 32772});
        t.push_back({Qt::Key_R, kNone, 32790});
        t.push_back({Qt::Key_R, kCtrl, 32777});
        t.push_back({Qt::Key_S, kNone, 32795});
        t.push_back({Qt::Key_V, kCtrl, 32776});
        // Qt has separate codes for the main Enter key and the one on the keypad; both lead to the
        // same command.
        t.push_back({Qt::Key_Return, kNone, 32806});
        t.push_back({Qt::Key_Enter, kNone, 32806});
        t.push_back({Qt::Key_Space, kNone, 32808});
        t.push_back({Qt::Key_Space, kCtrl, 32808});
        t.push_back({Qt::Key_Tab, kNone, 32774});
        t.push_back({Qt::Key_X, kNone, 32797});
        t.push_back({Qt::Key_X, kCtrl, 32796});
        t.push_back({Qt::Key_Down, kNone, 32800});
        t.push_back({Qt::Key_Up, kNone, 32775});
        t.push_back({Qt::Key_Left, kNone, 32801});
        t.push_back({Qt::Key_Right, kNone, 32802});
        return t;
    }();
    return table;
}

int AcceleratorCommand(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad and the shift state of the arrow keys do not count.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                                    Qt::MetaModifier);
    // The modifiers must match exactly, so Ctrl+Shift+N finds nothing although Ctrl+N is in the
    // table. 0 stands for no command and therefore cannot be used as a command number.
    for (const AcceleratorEntry& e : AcceleratorTable())
        if (e.key == key && e.modifiers == mods)
            return e.command;
    return 0;
}

std::string ShortCutHelpText()
{
    std::string text;
    for (int id : {IDS_KEYS_CTRL_B, IDS_KEYS_CTRL_L, IDS_KEYS_N, IDS_KEYS_CTRL_V, IDS_KEYS_CTRL_X})
        text += LoadPluginString(id) + "\n";
    return text;
}

// The page comes from the factory passed in and may be missing; the window then opens empty, and
// the event handlers test for it. The caller's slot is not filled here but in OnInitDialog.
CCameraAdjustmentWizard_Dialog::CCameraAdjustmentWizard_Dialog(CContScan* scan, CCameraAdjustment_Thread* worker,
                                                               CCameraAdjustmentStepMachine** slot,
                                                               const ControlMaker& makeControl, QWidget* parent)
    : QDialog(parent), m_ppControle(slot)
{
    if (makeControl)
        m_Controle = makeControl(this);
    if (m_Controle) {
        m_Controle->m_ptrContScan = scan;
        m_Controle->m_ptrCameraAdjustment_Thread = worker;
        // A provisional size from the template; SizeToBackground replaces it when the picture can
        // be read.
        m_Controle->setGeometry(0, 0, kTemplateWidth * 393 / 437, kTemplateHeight * 307 / 308);
        m_Controle->installEventFilter(this);
    }
    // The filter sits on the page and on the dialog itself, so a key press is seen whichever of
    // the two has the focus.
    installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    resize(kTemplateWidth, kTemplateHeight);
    setWindowTitle("Camera Adjust Wizard");
}

CCameraAdjustmentWizard_Dialog::~CCameraAdjustmentWizard_Dialog()
{
    m_bFirstPaint = false;
    // The slot is cleared only while it still points to this page, so an entry that has since been
    // set to another page is left alone.
    if (m_ppControle && m_Controle && *m_ppControle == m_Controle.get())
        *m_ppControle = nullptr;
}

// The result is the same however the window was closed, so callers cannot learn from it whether
// the adjustment was completed.
int CCameraAdjustmentWizard_Dialog::DoModal()
{
    exec();
    return QDialog::Rejected;
}

void CCameraAdjustmentWizard_Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the window is shown again, but the menu and the page must be
    // set up once.
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
}

void CCameraAdjustmentWizard_Dialog::OnInitDialog()
{
    if (m_hIcon.isNull())  // icon 770 of the picture set
        m_hIcon = QIcon(QPixmap::fromImage(lensguide::LoadWizardIcon()));
    if (!m_hIcon.isNull())
        setWindowIcon(m_hIcon);
    BuildSystemMenu();
    m_strCaption = QString::fromStdString(LoadPluginString(IDS_WIZARD_TITLE));
    setWindowTitle(m_strCaption);
    // The slot is filled before InitControle runs, so code that reaches the page through the slot
    // already finds it during initialisation.
    if (m_ppControle)
        *m_ppControle = m_Controle.get();
    // The table is compiled in and cannot fail to load.
    m_hAccel = &AcceleratorTable();
    if (m_Controle)
        m_Controle->InitControle();
}

void CCameraAdjustmentWizard_Dialog::BuildSystemMenu()
{
    // Removes the menu of an earlier call, which would otherwise stay with the dialog until that
    // is destroyed.
    delete m_pSystemMenu;
    m_pSystemMenu = new QMenu(this);
    std::string folder;
    bool debug = IsFactoryTestIniPresent();
    // The debug entries appear if the factory test file is present or Lensguide_Debug.ini can be
    // opened in the program folder. The file is closed at once; its content does not matter.
    if (!debug && GetProgramPath(folder)) {
        if (std::FILE* f = std::fopen((folder + "Lensguide_Debug.ini").c_str(), "rb")) {
            std::fclose(f);
            debug = true;
        }
    }
    struct Item {
        int string;
        int id;
        bool debugOnly;
    };
    const Item items[] = {
        {IDS_MENU_SETTINGS, SC_WIZARD_SETTINGS, false},       {IDS_MENU_DEBUG_SETTINGS, SC_WIZARD_DEBUG_SETTINGS, true},
        {IDS_MENU_PIXER, SC_WIZARD_PIXER, true},              {IDS_MENU_SHORT_CUT_KEYS, SC_WIZARD_SHORT_CUT_KEYS, false},
        {IDS_MENU_QUICK_CAW, SC_WIZARD_QUICK_CAW, false},     {IDS_MENU_TOGGLE_BACKGROUND, SC_WIZARD_TOGGLE_BACKGROUND, false},
    };
    for (const Item& item : items) {
        if (item.debugOnly && !debug)
            continue;
        m_pSystemMenu->addSeparator();
        QAction* action = m_pSystemMenu->addAction(QString::fromStdString(LoadPluginString(item.string)));
        action->setData(item.id);
        // Copied for the lambda, because the item array is local and is gone by the time the user
        // picks an entry.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnSysCommand(id); });
    }
}

// Lists the menu in order, with 0 for a separator. Without the debug entries that is eight values,
// each of the four ids following a 0.
std::vector<int> CCameraAdjustmentWizard_Dialog::SystemMenuIds() const
{
    std::vector<int> ids;
    if (m_pSystemMenu)
        for (const QAction* a : m_pSystemMenu->actions())
            ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return ids;
}

void CCameraAdjustmentWizard_Dialog::OpenSystemMenu()
{
    // popup returns at once; the choice arrives later through the triggered signal and
    // OnSysCommand.
    if (m_pSystemMenu)
        m_pSystemMenu->popup(mapToGlobal(QPoint(0, 0)));
}

void CCameraAdjustmentWizard_Dialog::OnSysCommand(int id)
{
    if (!m_Controle)
        return;
    // The low four bits are ignored, as is usual for system commands on Windows: 0x1234 is treated
    // as 0x1230. The ids must therefore differ above those bits and have them all zero.
    switch (id & ~0xF) {
    case SC_WIZARD_SETTINGS:
        m_Controle->ShowSettingsDialog();
        break;
    case SC_WIZARD_DEBUG_SETTINGS:
        m_Controle->ShowDebugSettingsDialog();
        // The page is composed again, since the settings just changed may affect what it shows.
        m_Controle->ShowStep();
        break;
    case SC_WIZARD_SHORT_CUT_KEYS:
        ShowShortCutHelp();
        break;
    case SC_WIZARD_QUICK_CAW:
        m_Controle->EnterQuickLightProfile();
        m_Controle->update();
        break;
    case SC_WIZARD_TOGGLE_BACKGROUND:
        m_Controle->SetShowBackground(!m_Controle->m_Settings.ShowBackground);
        m_Controle->ShowStep();
        break;
    case SC_WIZARD_PIXER:
        m_Controle->ToggleDebugView();
        break;
    default:
        break;
    }
}

void CCameraAdjustmentWizard_Dialog::ShowShortCutHelp()
{
    qln::op::ShowOk(LoadPluginString(IDS_MENU_SHORT_CUT_KEYS), ShortCutHelpText());
}

void CCameraAdjustmentWizard_Dialog::CenterControlAt(QWidget* control, int x, int y)
{
    if (!control)
        return;
    const QRect r = control->geometry();
    const int h = r.width() / 2, v = r.height() / 2;
    // The corner points are inclusive, so the rectangle is one pixel too large until the
    // adjustment. A width of 100 centered at x = 200 spans 150 to 250 and ends as 150 to 249,
    // again 100 wide. An odd width loses a pixel: 101 also becomes 100.
    control->setGeometry(QRect(QPoint(x - h, y - v), QPoint(x + h, y + v)).adjusted(0, 0, -1, -1));
}

// ----------------------------------------------------------------- keyboard

bool CCameraAdjustmentWizard_Dialog::eventFilter(QObject* watched, QEvent* event)
{
    // Anything but a key press goes the normal way, and so do key presses once the wizard has
    // ended.
    if (event->type() != QEvent::KeyPress || !m_Controle || m_bEnded)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Without the keypad flag, digits and arrows from the keypad match the same table entries as
    // the main keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Space && mods == Qt::AltModifier) || key->key() == Qt::Key_Menu) {
        OpenSystemMenu();
        return true;
    }
    // Reset for each key. Next, Back, Space and the arrow keys set it and are swallowed; the other
    // commands are carried out too, but the key press then also travels on to the widget.
    m_bKeyHandled = false;
    if (m_hAccel) {
        if (const int command = AcceleratorCommand(key->key(), mods))
            OnCommand(command);
    }
    return m_bKeyHandled;
}

void CCameraAdjustmentWizard_Dialog::Next()
{
    // The page pointer is not tested here or in OnCommand; eventFilter has done so before a
    // command gets this far.
    m_Controle->GoNext();
    m_Controle->update();
}

void CCameraAdjustmentWizard_Dialog::Back()
{
    m_Controle->GoBack();
    m_Controle->update();
}

void CCameraAdjustmentWizard_Dialog::OnCommand(int command)
{
    CCameraAdjustmentStepMachine& c = *m_Controle;
    CCameraAdjustment_Thread* worker = c.m_ptrCameraAdjustment_Thread;
    const int step = c.m_Step;
    // On these two pages R and Ctrl+R both repeat the measurement.
    const bool limitsPage = step == CAC_WIZARD_STEP_SCREEN_16 || step == CAC_WIZARD_STEP_SCREEN_16_2;
    switch (command) {
    case 32816:
    case 32817:
    case 32818:
    case 32819:
        // The keys 0 to 3 choose a quick mode tab and have no effect in the normal wizard.
        if (c.m_iWizardMode == 1) {
            if (command == 32816)
                c.OnQuickTab0();
            else if (command == 32817)
                c.OnQuickTab1();
            else if (command == 32818)
                c.OnQuickTab2();
            else
                c.OnQuickTab3();
        }
        break;
    case 32809:
        c.EnterExperimentalMode();
        c.update();
        break;
    case 32803:
    case 32804:
    case 32805:
        if (c.m_Settings.AllowColorChange) {
            // Ctrl+1 to Ctrl+3 become colour 0 to 2; Ctrl+2 is 32804 and gives 1. As in
            // SetCurrentCamera, the worker is preferred and the scan object is the fallback.
            const int colour = command - 32803;
            if (worker)
                worker->SetColour(colour);
            else if (c.m_ptrContScan)
                c.m_ptrContScan->m_eColor = colour;
        }
        break;
    case 32814:
        c.EnterQuickLightProfile();
        c.update();
        break;
    case 32815:
        // The switch lives in the worker's data, so without a worker there is nothing to toggle
        // and no beep confirms the key.
        if (worker && worker->m_ptrCACA) {
            CCameraAdjustmentData& data = *worker->m_ptrCACA;
            data.m_bNoBlackOffset = !data.m_bNoBlackOffset;
            Log_Msg(std::string("Setting: m_bNoBlackOffset = ") + (data.m_bNoBlackOffset ? "true" : "false"));
            qln::op::Beep(1000, 100);
        }
        break;
    case 32783:
    case 32784:
    case 32785:
    case 32786:
        // The keys A to D become camera index 0 to 3; C is 32785 and gives 2.
        c.OnSelectCamera(command - 32783);
        break;
    case 32779:
    case 32807:
        Back();
        m_bKeyHandled = true;
        break;
    case 32791:
        c.OnExpertMode();
        break;
    case 32798:
        ShowShortCutHelp();
        break;
    case 32789:
        c.StartLogging();
        break;
    case 32787:
    case 32778:
        Next();
        m_bKeyHandled = true;
        break;
    case 32772:
        c.OnPrint();
        break;
    case 32790:
        if (limitsPage)
            c.OnRunAgain();
        break;
    case 32777:
        // Away from the limits pages Ctrl+R asks the worker for a replay, which plain R does not.
        if (limitsPage)
            c.OnRunAgain();
        else if (worker)
            worker->m_bReplay.store(true);
        break;
    case 32795:
        if (step == CAC_WIZARD_STEP_SCREEN_01 || step == CAC_WIZARD_STEP_SCREEN_02)
            c.OnHint();
        break;
    case 32776:
        c.OnShowLightProfile();
        break;
    case 32806:
        c.SelectNextQuickEntry();
        break;
    case 32808:
        m_bKeyHandled = true;
        c.SelectNextCamera();
        break;
    case 32774:
        c.OnNextCamera();
        break;
    case 32797:
    case 32796:
        // The wizard closes with or without a visible Exit button; just the OnSaveSettings call
        // depends on it.
        if (c.m_btnExit.m_bVisible)
            c.OnSaveSettings();
        OnCancel();
        break;
    case 32800:
    case 32775:
    case 32801:
    case 32802:
        // In quick mode the motor keys act only without the quick menu,
        // which is always shown.
        m_bKeyHandled = true;
        if (c.m_iWizardMode == 0)
            Next();
        break;
    default:
        // 4-9, Ctrl+4-7, Ctrl+A, Ctrl+C, Ctrl+D, Ctrl+E, G, Ctrl+G, Ctrl+H,
        // L, Ctrl+Q, Ctrl+S: no effect.
        break;
    }
}

// --------------------------------------------------------- paint and timers

void CCameraAdjustmentWizard_Dialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // A paint while minimised does not use up the first paint; the setup then waits until the
    // window is really visible.
    if (m_bFirstPaint && !isMinimized())
        FirstPaint();
}

void CCameraAdjustmentWizard_Dialog::FirstPaint()
{
    // Cleared before anything else, because SizeToBackground can open a message box, and a repaint
    // behind it would otherwise start the setup again.
    m_bFirstPaint = false;
    SizeToBackground();
    if (!m_Controle)
        return;
    std::string folder;
    GetPictureBase(folder);
    m_Controle->m_szBackgroundPath = folder + "Lensguide/NeutralScreen.bmp";
    // Placement and bitmap follow SizeToBackground, which may still change the page's geometry.
    m_Controle->StorePlacement();
    m_Controle->CreatePageBitmap();
    m_Controle->m_bPageReady = true;
    // Starting the measurement is left to a timer, so the paint handler can return and the window
    // appears before the longer work begins.
    m_nStartTimer = startTimer(100);
}

void CCameraAdjustmentWizard_Dialog::SizeToBackground()
{
    std::string folder;
    if (!GetPictureBase(folder))
        return;
    const std::string path = folder + "Lensguide/NeutralScreen.bmp";
    int width = 0, height = 0;
    if (!qln::lensguide::ReadBitmapSize(width, height, path.c_str())) {
        qln::op::ShowOk(LoadPluginString(IDS_WIZARD_TITLE), "Can't open file:\n" + path);
        return;
    }
    // The reader adds the original frame's caption (22) to the height; the
    // window manager draws its own frame here, so the client is the picture.
    height -= 22;
    // Stands in for the screen if none is known, which puts the window at 0,0. Otherwise it is
    // centered: a picture of 800 by 600 on a 1920 by 1080 screen starts at 560,240.
    QRect screen(0, 0, width, height);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    const int left = screen.x() + (screen.width() - width) / 2;
    const int top = screen.y() + (screen.height() - height) / 2;
    setGeometry(left, top, width, height);
    if (m_Controle)
        m_Controle->setGeometry(0, 0, width, height);
}

void CCameraAdjustmentWizard_Dialog::timerEvent(QTimerEvent* event)
{
    // 0 means that no timer is running, so it must not be taken for a match.
    if (event->timerId() == m_nStartTimer && m_nStartTimer != 0) {
        // Qt timers of this kind repeat; killing it at its first event makes the start happen
        // once.
        killTimer(m_nStartTimer);
        m_nStartTimer = 0;
        // The cyclic timer is started before EnterStep, whose handler may run for long and pump
        // events, so blinking and the check for a lost scanner work from the first step on.
        m_nCycleTimer = startTimer(50);
        if (m_Controle) {
            // The thread is started before the settings are loaded and the step is entered, so the
            // first step can already find a worker.
            m_Controle->StartMeasuringThread(true);
            m_Controle->LoadSettings();
            m_Controle->EnterStep(true);
        }
        update();
        return;
    }
    if (event->timerId() == m_nCycleTimer && m_nCycleTimer != 0) {
        if (m_Controle && m_Controle->m_bBlinking)
            m_Controle->OnBlinkTimer();
        // A scanner lost mid-run is told at once, whatever the page waits for.
        if (m_Controle && m_Controle->m_ptrCameraAdjustment_Thread)
            m_Controle->ReportScannerLost(m_Controle->m_ptrCameraAdjustment_Thread->m_iReadResult.load());
        return;
    }
    QDialog::timerEvent(event);
}

// -------------------------------------------------------------------- mouse

void CCameraAdjustmentWizard_Dialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_Controle || m_bEnded) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    // The page lets mouse events through and lies at 0,0 in the dialog, so the dialog's
    // coordinates are also those of the page.
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_Controle->OnLButtonDown(point);
        ExitCheck();
        return;
    }
    if (event->button() == Qt::RightButton) {
        CCameraAdjustment_Thread* worker = m_Controle->m_ptrCameraAdjustment_Thread;
        // Both edges are included: a start of 100 with a width of 50 accepts 100 to 149.
        const bool inside = point.x() >= kWideProfileX && point.x() <= kWideProfileX + kWideProfileWidth - 1 &&
                            point.y() >= kWideProfileY && point.y() <= kWideProfileY + kWideProfileHeight - 1;
        if (worker && m_Controle->m_iWizardMode == 1 && m_Controle->m_Step == CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE &&
            inside)
            worker->LightProfileControl().ZoomOut(0);
        ExitCheck();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

// A click on the page just sets a flag. The window is closed from here, after the page's click
// method has returned, and not from inside it.
void CCameraAdjustmentWizard_Dialog::ExitCheck()
{
    if (m_Controle && m_Controle->m_bExitRequested)
        OnCancel();
}

// ------------------------------------------------------------------- ending

void CCameraAdjustmentWizard_Dialog::OnCancel()
{
    // The wait below pumps events, so another X key or click can call this again; the first call
    // goes on and the later one returns.
    if (m_bCancelling || m_bEnded)
        return;
    m_bCancelling = true;
    CCameraAdjustment_Thread* worker = m_Controle ? m_Controle->m_ptrCameraAdjustment_Thread : nullptr;
    if (m_Controle)
        m_Controle->SaveSettings();
    // The separate profile window is closed while the worker still runs, with a short pause before
    // the stop request.
    if (worker && worker->LightProfileWindow()) {
        worker->CloseLightProfileWindow();
        Pace(100);
    }
    if (worker) {
        worker->m_bStop.store(true);
        // Bounded: a worker stuck in a scanner call must not keep the window
        // open for ever; the test item still waits for its thread before it
        // takes the objects down.
        int waits = 0;
        while (worker->m_bRunning.load()) {
            // The counter is compared before it is raised, so exactly kWorkerStopWaits pauses of
            // 100 ms take place. A limit of 50 would give up after 5 s, which is also the figure
            // the division by 10 puts into the log.
            if (waits++ == kWorkerStopWaits) {
                Log_Msg("OnCancel: the measuring worker has not stopped after " +
                        std::to_string(kWorkerStopWaits / 10) + " s; the wizard closes");
                break;
            }
            Pace(100);
            // Keeps the window responding, and lets the worker finish if it depends on events
            // handled by this thread.
            qln::controls::PumpMessages();
        }
    }
    // The wizard can be closed before the start timer has fired; its event would otherwise still
    // start a measuring thread.
    if (m_nStartTimer != 0) {
        killTimer(m_nStartTimer);
        m_nStartTimer = 0;
    }
    // The cyclic timer ends with the window.
    if (m_nCycleTimer != 0) {
        killTimer(m_nCycleTimer);
        m_nCycleTimer = 0;
    }
    // Set before the dialog closes, so keys and mouse clicks that still arrive no longer reach the
    // page.
    m_bEnded = true;
    m_bCancelling = false;
    QDialog::reject();
}

}  // namespace lensguide
