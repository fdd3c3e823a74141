/*
 * Builds the dialog in code and refreshes it from a timer while it is modal. DoModal initialises
 * it, which starts the timer, and then runs the event loop; each tick counts a second, reads a
 * report through the LmxStatus it was given and updates the result text, labels and symbols. The
 * first available report also fixes the condition table and which rows stay visible. The status
 * object is only borrowed and must outlive the ticking.
 */
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <cstdio>

#include "Sharedstate/RunFlags.h"
#include "controls/SymbolControl.h"
#include "lumalink/LmxStatus.h"
#include "lumalink/LumalinkTest.h"

namespace lumalink {

namespace {

constexpr int kTickMs = 1000;
std::atomic<int> g_tickIntervalMs{kTickMs};
// One update at a time in the whole plug-in: a tick that comes while
// another is still updating does not read again.
std::atomic<bool> g_updating{false};

constexpr std::array<const char*, 6> kLabelTexts{"Lamp Attached", "Light Level", "Fan 2", "Fan 1", "-", "-"};
constexpr int kSymbolSize = 24;
constexpr int kSymbolGap = 10;

std::string RunningText(int seconds)
{
    char text[64];
    // Minutes, a dot and two digits of seconds: 75 gives "1.15". The last digit needs no % 60, as
    // 60 is a multiple of 10.
    std::snprintf(text, sizeof text, "Test Running : %d.%d%d", seconds / 60, seconds % 60 / 10, seconds % 10);
    return text;
}

}  // namespace

// Zero or less restores the normal second. The value is read in OnInitDialog, so a dialog already
// ticking keeps its period.
void CLumalink_Dialog::SetTickIntervalForTesting(int ms) { g_tickIntervalMs = ms > 0 ? ms : kTickMs; }

CLumalink_Dialog::CLumalink_Dialog(QWidget* parent) : QDialog(parent)
{
    // The object names are numbers by which findChild can reach the widgets. The children belong
    // to the dialog through their parent pointer, so nothing here deletes them.
    setObjectName("880");
    setWindowTitle("LMx communication test");
    resize(460, 330);
    m_pRunning = new QLabel("Static", this);
    m_pRunning->setObjectName("1001");
    m_pRunning->setGeometry(20, 10, 300, 20);
    m_pResult = new QLabel("Result:", this);
    m_pResult->setObjectName("1002");
    m_pResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pResult->setGeometry(20, 35, 240, 250);
    for (size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i] = new QLabel(kLabelTexts[i], this);
        m_labels[i]->setObjectName(QString::number(kLabelIds[i]));
        m_labels[i]->setGeometry(320, 40 + static_cast<int>(i) * 36, 130, 22);
        m_symbols[i] = new qln::controls::CSymbolControl(this);
        m_symbols[i]->setObjectName(QString::number(kSymbolIds[i]));
        m_symbols[i]->setWindowTitle("St_1");
        m_symbols[i]->setGeometry(270, 40 + static_cast<int>(i) * 36, kSymbolSize, kSymbolSize);
    }
    m_pExit = new QPushButton("E&xit", this);
    m_pExit->setObjectName("2");
    m_pExit->setGeometry(360, 290, 80, 28);
    connect(m_pExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

CLumalink_Dialog::~CLumalink_Dialog() { m_timer.stop(); }

int CLumalink_Dialog::DoModal()
{
    OnInitDialog();
    const int result = exec();
    // Stopped as soon as the loop ends, so that no later tick reads the scanner through a dialog
    // already closed.
    m_timer.stop();
    return result;
}

QString CLumalink_Dialog::ResultText() const { return m_pResult->text(); }

void CLumalink_Dialog::OnInitDialog()
{
    for (size_t i = 0; i < m_symbols.size(); ++i) {
        // Each symbol keeps its size and ends 10 pixels left of its label,
        // centred on it.
        const QRect label = m_labels[i]->geometry();
        const QSize size = m_symbols[i]->size();
        m_symbols[i]->move(label.left() - kSymbolGap - size.width(), label.center().y() - size.height() / 2);
        m_symbols[i]->InitControl();
        m_symbols[i]->setWindowTitle(QString());
    }
    if (m_pStatus != nullptr && m_pStatus->Board().family == LmxStatus::kFamilyWithOneFan) {
        // Done after the loop above has run InitControl on the symbols. With the flag cleared,
        // OnTimer skips row 3, so its hidden symbol and label are not updated.
        m_symbols[3]->m_bInitialized = false;
        m_symbols[3]->hide();
        m_labels[3]->hide();
        m_labels[2]->setText("Fan");
    }
    m_pRunning->setText("Test Running : 0.00");
    m_iRunningSeconds = 0;
    m_timer.setInterval(g_tickIntervalMs.load());
    m_timer.start();
    // A global caption, if there is one, replaces the title set in the constructor.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
}

void CLumalink_Dialog::OnTimer(int timerId)
{
    if (timerId != kTimerId)
        return;
    // Counted before the busy check, so a tick that skips its read still advances the time shown.
    ++m_iRunningSeconds;
    m_pRunning->setText(QString::fromStdString(RunningText(m_iRunningSeconds)));
    // exchange sets the flag and returns its old value in one step. From here on every way out has
    // to clear it, or no dialog in the process would update again.
    if (m_pStatus == nullptr || g_updating.exchange(true))
        return;
    (void)m_pStatus->Receive();
    if (!m_pStatus->IsResultAvailable()) {
        m_pResult->setText(kNoResultText);
        g_updating = false;
        return;
    }
    // Waits for an available report because IsBoardG needs the letter from it; before that, the
    // labels keep their initial texts.
    if (m_bFirstReport) {
        m_pStatus->SetUpConditions();
        if (!m_pStatus->IsBoardG()) {
            for (size_t i : {4u, 5u}) {
                m_labels[i]->hide();
                m_symbols[i]->hide();
            }
        }
        m_bFirstReport = false;
    }
    m_pResult->setText(QString::fromStdString(m_pStatus->ResultText()));
    for (int i = 0; i < LmxStatus::kConditions; ++i) {
        qln::controls::CSymbolControl* symbol = m_symbols[static_cast<size_t>(i)];
        if (!symbol->IsInitialized())
            continue;
        const LmxCondition& condition = m_pStatus->m_conditions[static_cast<size_t>(i)];
        // A row without a bit is switched off for good, so later ticks leave it at the check
        // above.
        if (condition.bit <= 0) {
            symbol->m_bInitialized = false;
            continue;
        }
        m_labels[static_cast<size_t>(i)]->setText(QString::fromStdString(condition.text));
        // State 1 stands for a good condition and 2 for a fault; a symbol not yet judged has
        // neither.
        symbol->m_iState = m_pStatus->Judge(i) ? 1 : 2;
        symbol->Redraw();
    }
    update();
    g_updating = false;
}

}  // namespace lumalink
