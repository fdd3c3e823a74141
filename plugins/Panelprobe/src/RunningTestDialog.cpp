/*
 * Runs a modal dialog that shows a panel test live, with two drawn controls: the entry list and an
 * instruction line. OnStart holds the whole run in one loop: the item's Init supplies the entry
 * list, then Update refreshes it, the list control draws it, messages are pumped and the entries
 * are judged until m_bStop is set. Buttons and close events arrive from inside that pump, so their
 * handlers set flags and end the dialog while the loop is still beneath them on the stack. The
 * loop then unwinds, calls the item's Exit and frees the list. DoModal reads the title, scanner
 * and mode flags at its start, so they must be set before it.
 */
#include "panelprobe/RunningTestDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <vector>

#include "Sharedstate/RunFlags.h"
#include "controls/Gdi.h"
#include "controls/SymbolPainter.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/GhostKeysControl.h"
#include "panelprobe/ItemList.h"
#include "platform/clock.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace panelprobe {

namespace {

constexpr char kCaption[] = "Running Test Dialog";
constexpr int kRowHeight = 40;
constexpr int kFontHeight = 30;
constexpr int kHeaderSpace = 30;
constexpr int kNameX = 30;
constexpr int kActiveX = 410;
constexpr int kResultX = 510;
constexpr int kActiveSymbolX = 450;
constexpr int kResultSymbolX = 550;
constexpr int kResultSymbolDrop = 5;
constexpr int kMessageFontHeight = 20;

// The dialog's template in pixels of its 8-point font (dialog units times
// 3/2 across, 13/8 down).
QRect FromUnits(int x, int y, int w, int h) { return {x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8}; }

// One rectangle call both erases the old picture with the palette's button colour and draws the
// black frame, so it has to come before any text or symbol.
void FillAndFrame(qln::controls::CBasicTestControl& control, QPainter* dc, int width, int height)
{
    using namespace qln::controls;
    const COLORREF face = RefFromColor(control.palette().color(QPalette::Button));
    control.SelectNewPen(dc, PS_SOLID, Rgb(0, 0, 0), 1);
    control.SelectNewBrush(dc, face);
    GdiRectangle(*dc, 0, 0, width, height);
}

}  // namespace

// ---- the list ----

void CPanelprobeControl::SetList(PanelEntry* list, int count)
{
    // The control borrows the list and never frees it. Whoever deletes the list must also clear
    // m_pList here, or the next repaint reads freed memory.
    m_pList = list;
    m_iCount = list == nullptr ? 0 : count;
    for (int i = 0; i < m_iCount; ++i) {
        PanelEntry& e = m_pList[i];
        if (e.present != 0) {
            // With requiredChanges at 2, an entry has a cross at 0 or 1 changes and a tick from 2
            // on. The lamp follows the momentary state, so a ticked entry can have a grey lamp.
            e.resultSymbol = e.changes < e.requiredChanges ? kCrossSymbol : kTickSymbol;
            e.activeSymbol = e.state != 0 ? kLitLampSymbol : kGreyLampSymbol;
        } else {
            e.resultSymbol = 0;
        }
    }
    Redraw();
}

bool CPanelprobeControl::DrawTest(QPainter* dc, int width, int height)
{
    // Without a list (before a run, or once the run has freed it) the last
    // picture stays.
    if (dc == nullptr || m_pList == nullptr) return true;
    using namespace qln::controls;
    FillAndFrame(*this, dc, width, height);
    // Present entries are collected first because the row height depends on how many there are,
    // and because absent ones must leave no gap.
    std::vector<const PanelEntry*> present;
    for (int i = 0; i < m_iCount; ++i)
        if (m_pList[i].present != 0) present.push_back(&m_pList[i]);
    int row = kRowHeight;
    int font = kFontHeight;
    if (!present.empty()) {
        // In a control 459 pixels high, 10 entries give 429 / 10 = 42, so the normal 40-pixel rows
        // stay. 12 entries give 35, so rows shrink to 35 and the font to 26. The check for an
        // empty vector keeps the division from a zero count.
        const int fit = (height - kHeaderSpace) / static_cast<int>(present.size());
        if (fit <= kRowHeight - 1) {
            row = fit;
            font = fit * 3 / 4;
        }
    }
    m_iRowHeight = row;
    m_iFontHeight = font;
    SelectNewFont(dc, font, "MS Shell Dlg", 400);
    dc->setBackgroundMode(Qt::TransparentMode);
    SetTextAlign(TA_LEFT | TA_TOP);
    SetTextColor(Rgb(0, 0, 0));
    TextOut(dc, kActiveX, 0, "Active");
    TextOut(dc, kResultX, 0, "Result");
    CSymbolPainter symbols(this);
    for (std::size_t i = 0; i < present.size(); ++i) {
        const int y = kHeaderSpace + static_cast<int>(i) * row;
        TextOut(dc, kNameX, y, present[i]->name);
        // Symbols sit half a font height below the top of their text: with normal sizes, the
        // second row has its text at 70, its lamp at 85 and its result symbol at 90.
        const int symbolY = kHeaderSpace + font / 2 + static_cast<int>(i) * row;
        symbols.DrawTestSymbol(present[i]->activeSymbol, dc, kActiveSymbolX, symbolY, kSymbolSize, 1, 0);
        symbols.DrawTestSymbol(present[i]->resultSymbol, dc, kResultSymbolX, symbolY + kResultSymbolDrop, kSymbolSize,
                               1, 0);
    }
    return true;
}

// ---- the instruction line ----

bool CDrawMessage::DrawTest(QPainter* dc, int width, int height)
{
    if (dc == nullptr) return true;
    using namespace qln::controls;
    FillAndFrame(*this, dc, width, height);
    SelectNewFont(dc, kMessageFontHeight, "MS Shell Dlg", 400);
    dc->setBackgroundMode(Qt::TransparentMode);
    GdiDrawText(*dc, GdiRect{0, 0, width, height}, m_strText, Rgb(0, 0, 0), 0, true);
    return true;
}

// ---- the dialog ----

CTest_Running_Dialog::CTest_Running_Dialog(QWidget* parent) : QDialog(parent)
{
    // The numeric ids double as object names, so a child can be found by id with findChild.
    setObjectName(QString::number(kDialogId));
    setWindowTitle(kCaption);
    setFixedSize(FromUnits(0, 0, 473, 402).size());
    m_message = new CDrawMessage(this);
    m_message->setObjectName(QString::number(kMessageId));
    m_message->setGeometry(FromUnits(7, 7, 459, 40));
    m_list = new CPanelprobeControl(this);
    m_list->setObjectName(QString::number(kListId));
    m_list->setGeometry(FromUnits(7, 50, 459, 283));
    m_ghostKeys = new qln::optotune::CGhostKeysControl(this);
    m_ghostKeys->setObjectName(QString::number(kGhostKeysId));
    m_ghostKeys->setGeometry(FromUnits(43, 336, 32, 59));
    m_time = new QLabel("Test idel: 0.00", this);
    m_time->setObjectName(QString::number(kTimeId));
    m_time->setGeometry(FromUnits(90, 345, 120, 10));
    m_start = new QPushButton("&Start Test", this);
    m_start->setObjectName(QString::number(kStartId));
    m_start->setGeometry(FromUnits(230, 376, 74, 18));
    m_pass = new QPushButton("&Pass Test", this);
    m_pass->setObjectName(QString::number(kPassId));
    m_pass->setGeometry(FromUnits(311, 376, 74, 18));
    m_exit = new QPushButton("E&xit", this);
    m_exit->setObjectName(QString::number(kExitId));
    m_exit->setGeometry(FromUnits(392, 376, 74, 18));
    for (QPushButton* b : {m_start, m_pass, m_exit}) {
        b->setDefault(true);
        b->setAutoDefault(false);
    }
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_pass, &QPushButton::clicked, this, [this] { OnPass(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { OnExit(); });
    // Single shot matters because OnStart is a toggle: a second timeout during the run would act
    // as a press of Stop.
    m_autoStart.setSingleShot(true);
    connect(&m_autoStart, &QTimer::timeout, this, [this] { OnTimer(kAutoStartTimerId); });
}

CTest_Running_Dialog::~CTest_Running_Dialog() { m_autoStart.stop(); }

int CTest_Running_Dialog::DoModal()
{
    // Runs before exec, so everything is set up before the modal loop starts. The returned code is
    // Accepted whichever button ends the dialog; the verdict stays in m_bFailed and
    // m_bExitMeansFail.
    OnInitDialog();
    return exec();
}

void CTest_Running_Dialog::OnInitDialog()
{
    // The paper keys belong to the sensor test of the scanners whose sheet
    // only they can move.
    m_bShowGhostKeys = m_pScanner != nullptr && m_pScanner->IsFamily11() && m_strTitle.rfind("46", 0) == 0;
    m_ghostKeys->m_pScanner = m_pScanner;
    m_ghostKeys->m_bDriveScanner = true;
    m_ghostKeys->setVisible(m_bShowGhostKeys);
    setWindowTitle(QString::fromStdString(m_strTitle));
    m_list->InitControl();
    m_message->InitControl();
    // Hidden even when the LED text is set below; OnStart shows it on its first pass or when Init
    // fails.
    m_message->hide();
    if (m_bShowGhostKeys) m_ghostKeys->InitControl();
    // In LED mode the operator is the judge: Pass appears and the exit button becomes the fail
    // button, which OnExit matches by setting m_bExitMeansFail.
    if (m_bLedMode) {
        m_message->SetText(PanelprobeString(kLedInstructionString));
        m_message->Redraw();
        m_pass->show();
        m_exit->setText(QString::fromStdString(PanelprobeString(kFailTestString)));
    } else {
        m_pass->hide();
    }
    if (m_bAutoStart) {
        m_start->hide();
        // The timeout is delivered once exec runs its event loop, so the test starts inside the
        // modal dialog and not during set-up.
        m_autoStart.start(kAutoStartMs);
    } else {
        m_start->show();
    }
    // Comes last because a non-empty global caption takes precedence over m_strTitle.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr && *caption != '\0')
        setWindowTitle(QString::fromLocal8Bit(caption));
}

void CTest_Running_Dialog::OnTimer(int timerId)
{
    if (timerId != kAutoStartTimerId) return;
    m_autoStart.stop();
    OnStart();
}

void CTest_Running_Dialog::ShowTime(const char* format, uint64_t startMs)
{
    const uint64_t now = plat::TickCount64();
    // The format needs exactly three %d: minutes, tens of seconds and seconds. 125000 ms make 125
    // seconds, so 2, 0 and 5, shown as 2.05. A start that is not in the past gives zero, where the
    // unsigned difference would wrap.
    const uint64_t seconds = now > startMs ? (now - startMs) / 1000 : 0;
    char text[64] = {};
    std::snprintf(text, sizeof text, format, static_cast<int>(seconds / 60), static_cast<int>(seconds % 60 / 10),
                  static_cast<int>(seconds % 10));
    m_time->setText(text);
}

void CTest_Running_Dialog::OnStart()
{
    if (m_pItem == nullptr) return;
    // A second press comes in as a nested call while the first is still pumping messages. It must
    // return without touching the list, which the outer call owns.
    if (m_bRunning) {
        // Pressed again from inside its own loop: the loop ends.
        m_start->setText("&Start");
        m_bStop = true;
        return;
    }
    m_start->setText("&Stop");
    // Counts as failed until a pass has judged the entries, so a run that never enters the loop
    // ends as failed.
    m_bFailed = true;
    PanelEntry* list = nullptr;
    int count = 0;
    // The list passes to this method, which releases it with delete[] after the loop, so Init must
    // allocate it with new[] or leave it null.
    const bool testable = m_pItem->Init(m_pScanner, &list, &count);
    m_bRunning = true;
    m_bStop = false;
    const uint64_t start = plat::TickCount64();
    uint64_t shownSeconds = 0;
    // Null for results of another kind, and then the sensor block in the loop is skipped.
    auto* sensors = dynamic_cast<CResults_CheckSensor*>(m_pResults);
    if (!testable) {
        // Nothing the scanner reports can be tested: the run fails at once.
        const char* text = TestSuiteErrorText(m_pItem->ErrorEntry());
        m_message->SetText(text != nullptr ? text : "");
        m_message->Redraw();
        m_message->show();
        // Skips the loop but not the clean-up below, so Exit and the delete run after a failed
        // Init too.
        m_bStop = true;
    }
    bool firstPass = true;
    while (!m_bStop) {
        m_pItem->Update(m_pScanner, list, count);
        m_list->SetList(list, count);
        const uint64_t now = plat::TickCount64();
        const uint64_t seconds = now > start ? (now - start) / 1000 : 0;
        if (seconds != shownSeconds) {
            shownSeconds = seconds;
            ShowTime("Test Running: %d.%d%d", start);
        }
        // A handler may end the dialog in here. The rest of the pass can still use the list, as it
        // is freed after the loop and not by a handler.
        qln::controls::PumpMessages();
        if (m_onPass) m_onPass(*this);
        bool anyPresent = false;
        for (int i = 0; i < count; ++i) anyPresent = anyPresent || list[i].present != 0;
        if (firstPass && list != nullptr && !anyPresent) {
            m_message->SetText(PanelprobeString(kNotAvailableString));
            m_message->Redraw();
        }
        if (firstPass || list == nullptr) m_message->show();
        firstPass = false;
        if (sensors != nullptr) {
            // Rebuilt from nothing on each pass, so the results are current whenever the run
            // stops. Present sensors beyond kMaxSensors are left out.
            sensors->Reset();
            for (int i = 0; i < count && sensors->m_iCount < CResults_CheckSensor::kMaxSensors; ++i) {
                if (list[i].present == 0) continue;
                sensors->m_strName[sensors->m_iCount] = list[i].name;
                sensors->m_bPassed[sensors->m_iCount] = list[i].changes > 1;
                ++sensors->m_iCount;
            }
        }
        bool failed = false;
        // Absent entries do not count. Present entries with 2, 5 and 1 changes fail the run until
        // the last one reaches 2.
        for (int i = 0; i < count; ++i) failed = failed || (list[i].present != 0 && list[i].changes < 2);
        m_bFailed = failed;
        // Auto-finish ends the loop on the first pass without a failure; otherwise the loop goes
        // on until a handler sets m_bStop.
        if (!m_bAutoFinish || m_bFailed)
            plat::SleepMs(kPollMs);
        else
            m_bStop = true;
    }
    m_bRunning = false;
    ShowTime("Test Done: %d.%d%d", start);
    m_pItem->Exit(m_pScanner);
    // The control forgets the list in the same step as it is freed.
    m_list->m_pList = nullptr;
    m_list->m_iCount = 0;
    delete[] list;
    // A run stopped while still failing leaves the dialog open. m_bEnded rules out a second close
    // when a handler has already ended it.
    if (m_bAutoFinish && !m_bEnded && (!m_bFailed || !testable)) {
        plat::SleepMs(kAutoFinishMs);
        OnExit();
    }
}

void CTest_Running_Dialog::OnExit()
{
    m_bExitMeansFail = m_bLedMode;
    m_ghostKeys->ReleaseKeys();
    Close();
}

void CTest_Running_Dialog::OnPass()
{
    m_bExitMeansFail = false;
    Close();
}

void CTest_Running_Dialog::Close()
{
    if (m_bEnded) return;
    // Reached from Pass in LED mode while the entries have not all changed twice. Yes returns
    // before m_bStop is set, so the run goes on; No closes.
    if (!m_bExitMeansFail && m_bLedMode && m_bFailed) {
        qln::op::Prompt box;
        box.caption = windowTitle().toStdString();
        box.text = PanelprobeString(kPressButtonsQuestionString);
        box.buttons = qln::op::Buttons::YesNo;
        box.defaultAnswer = qln::op::Answer::No;
        box.icon = qln::op::Icon::Warning;
        if (qln::op::Ask(box) == qln::op::Answer::Yes) return;
    }
    // When called from the pump, the run loop waits beneath this handler and sees the flag after
    // it returns, not during the sleep.
    m_bStop = true;
    plat::SleepMs(kCloseSettleMs);
    m_ghostKeys->ReleaseKeys();
    EndDialog();
}

void CTest_Running_Dialog::EndDialog()
{
    if (m_bEnded) return;
    // Set before done, so any close or reject that done sets off finds the dialog already ended.
    m_bEnded = true;
    m_autoStart.stop();
    QDialog::done(QDialog::Accepted);
}

// Qt calls this for Escape. Unlike Close it asks nothing and leaves m_bExitMeansFail as it was,
// and EndDialog still makes the result Accepted.
void CTest_Running_Dialog::reject()
{
    if (m_bEnded) return;
    m_bStop = true;
    plat::SleepMs(kCloseSettleMs);
    m_ghostKeys->ReleaseKeys();
    EndDialog();
    m_ghostKeys->ReleaseKeys();
}

void CTest_Running_Dialog::closeEvent(QCloseEvent* event)
{
    if (!m_bEnded) {
        // Closing the window counts as a fail in every mode, while the exit button does so in LED
        // mode alone.
        m_bExitMeansFail = true;
        m_bStop = true;
        plat::SleepMs(kCloseSettleMs);
        m_ghostKeys->ReleaseKeys();
        EndDialog();
    }
    event->accept();
}

}  // namespace panelprobe
