#include "checkbench/checks/CheckVisualDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <new>
#include <thread>

#include "Sharedstate/RunFlags.h"
#include "checkbench/checks/CheckUSB3Dialog.h"
#include "checkbench/plugin/RunPattern.h"
#include "dialogs/DrawTaskBase.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

constexpr char kTitle[] = "64. Check Visually";
constexpr int kTickMs = 100;
// The grey picture is shown: one flag of the process, kept across runs.
std::atomic<bool> g_showingMono{false};

QPushButton* Button(QWidget* parent, const char* text, int id, const QRect& where)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    b->setGeometry(where);
    return b;
}

// The scroll bar's action as the scroll slots of the drawings take it.
int ScrollCode(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return 0;
    case QAbstractSlider::SliderSingleStepAdd: return 1;
    case QAbstractSlider::SliderPageStepSub: return 2;
    case QAbstractSlider::SliderPageStepAdd: return 3;
    case QAbstractSlider::SliderMove: return 5;
    case QAbstractSlider::SliderToMinimum: return 6;
    case QAbstractSlider::SliderToMaximum: return 7;
    default: return 8;
    }
}

}  // namespace

bool CCheckVisualDialog::ShowingMono() { return g_showingMono.load(); }
void CCheckVisualDialog::SetShowingMono(bool mono) { g_showingMono.store(mono); }

CCheckVisualDialog::CCheckVisualDialog(CCheckVisually& job, QWidget* parent) : QDialog(parent), m_job(job)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Check Visualy");
    setFixedSize(800, 640);
    m_pPicture = new CDrawControle(this);
    m_pPicture->setObjectName(QString::number(kPictureId));
    m_pPicture->setGeometry(10, 10, 601, 481);
    m_pHScroll = new QScrollBar(Qt::Horizontal, this);
    m_pHScroll->setObjectName(QString::number(kHScrollId));
    m_pHScroll->setGeometry(10, 500, 200, 17);
    m_pVScroll = new QScrollBar(Qt::Vertical, this);
    m_pVScroll->setObjectName(QString::number(kVScrollId));
    m_pVScroll->setGeometry(620, 10, 17, 200);
    m_pSliderControl = new CDrawControle(this);
    m_pSliderControl->setObjectName(QString::number(kSliderId));
    m_pSliderControl->setGeometry(10, 530, 601, 41);
    m_pText = new QLabel("Text", this);
    m_pText->setObjectName(QString::number(kTextId));
    m_pText->setGeometry(10, 580, 601, 50);
    m_pText->setWordWrap(true);
    m_pElapsed = new QLabel("Elapsed: 0:00", this);
    m_pElapsed->setObjectName(QString::number(kElapsedId));
    m_pElapsed->setGeometry(650, 10, 140, 24);
    m_pDoTest = Button(this, "&Do Test", kDoTestId, {650, 40, 140, 30});
    m_pBasicCal = Button(this, "Basic Cal.", kBasicCalId, {650, 80, 140, 30});
    m_pViewMono = Button(this, "View Mono", kViewMonoId, {650, 120, 140, 30});
    m_pOk = Button(this, "OK", kOkId, {650, 560, 140, 30});
    m_pOk->setDefault(true);
    m_pFailed = Button(this, "&Failed", kFailedId, {650, 600, 140, 30});
    connect(m_pDoTest, &QPushButton::clicked, this, [this] { OnDoTest(); });
    connect(m_pBasicCal, &QPushButton::clicked, this, [this] { OnBasicCal(); });
    connect(m_pViewMono, &QPushButton::clicked, this, [this] { OnViewMono(); });
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pFailed, &QPushButton::clicked, this, [this] { OnFailed(); });
    connect(m_pHScroll, &QScrollBar::actionTriggered, this,
            [this](int action) { m_pPicture->OnHScrollItem(m_pHScroll, ScrollCode(action)); });
    connect(m_pVScroll, &QScrollBar::actionTriggered, this,
            [this](int action) { m_pPicture->OnVScrollItem(m_pVScroll, ScrollCode(action)); });
}

CCheckVisualDialog::~CCheckVisualDialog()
{
    // A notice after the dialog is gone reaches nobody.
    m_slider.m_changeHook = nullptr;
    m_pSliderControl->SetDrawItem(nullptr);
    m_pPicture->SetDrawItem(nullptr);
}

int CCheckVisualDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCheckVisualDialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    ensurePolished();
    // The scroll bars below and right of the picture, as thick as the
    // horizontal one is high.
    const QRect picture = m_pPicture->geometry();
    const int thickness = m_pHScroll->height();
    m_pHScroll->setGeometry(picture.left(), picture.bottom() + 1, picture.width(), thickness);
    m_pVScroll->setGeometry(picture.right() + 1, picture.top(), thickness, picture.height());
    m_pHScroll->setVisible(false);
    m_pVScroll->setVisible(false);
    m_pPicture->InitControl();
    ShowPicture(nullptr);

    m_slider.SetFormat("%.0f");
    if (m_job.Settings() != nullptr) m_slider.m_dValue = m_job.BlackPoint();
    m_slider.m_changeHook = [this](const std::string&, const std::string&) { OnBlackPointChanged(); };
    m_pSliderControl->SetDrawItem(&m_slider);
    m_pSliderControl->InitControl();
    m_pText->setText(m_job.Settings() != nullptr ? QString::fromStdString(m_job.Settings()->StartText) : QString());

    m_pFailed->setEnabled(true);
    m_pDoTest->setEnabled(true);
    m_pOk->setEnabled(false);
    m_pBasicCal->setEnabled(false);
    m_pViewMono->setEnabled(false);
}

void CCheckVisualDialog::EnableButtons(bool enable)
{
    for (QPushButton* b : {m_pOk, m_pFailed, m_pDoTest, m_pBasicCal, m_pViewMono}) b->setEnabled(enable);
}

void CCheckVisualDialog::ShowPicture(const CPicture* picture)
{
    auto item = std::make_unique<qln::worker::CDrawPicture>();
    item->m_pHScrollBar = m_pHScroll;
    item->m_pVScrollBar = m_pVScroll;
    m_job.MakeBlackPointTable(item->m_valueMap);
    // The control sizes the new item before the picture fits into its view.
    m_pPicture->SetDrawItem(item.get());
    m_pPictureItem = std::move(item);
    if (picture != nullptr) m_pPictureItem->SetPicture(*picture);
    m_pPictureItem->Reset();
    m_pPictureItem->UpdateScrollBars();
    m_pPicture->Redraw();
}

void CCheckVisualDialog::RunThread(QlnResult (CCheckVisually::*work)())
{
    std::atomic<bool> running{true};
    ScannerThreadParameter parameter;
    parameter.running = 1;
    parameter.handle = m_job.Scanner() != nullptr ? m_job.Scanner()->GetHandle() : -1;
    parameter.scanner = m_job.Scanner();
    parameter.object = &m_job;
    std::thread thread([&] {
        parameter.result = static_cast<int32_t>((static_cast<CCheckVisually*>(parameter.object)->*work)());
        parameter.running = 0;
        // The last action: the dialog joins the thread once it sees it.
        running.store(false, std::memory_order_release);
    });
    QEventLoop loop;
    QTimer tick;
    int turns = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        ++turns;
        if (turns % 10 == 0)
            m_pElapsed->setText(QString::fromStdString(CCheckUSB3Dialog::ElapsedText(static_cast<uint64_t>(turns))));
        if (!running.load(std::memory_order_acquire)) loop.quit();
    });
    tick.start(kTickMs);
    loop.exec();
    thread.join();
}

void CCheckVisualDialog::OnDoTest()
{
    if (m_bClosing) return;
    EnableButtons(false);
    QApplication::processEvents();
    RunThread(&CCheckVisually::DoTest);
    m_bHaveColour = PictureHasData(m_job.m_ColorPicture);
    ShowPicture(&m_job.m_ColorPicture);
    if (m_job.Scanner() != nullptr) m_job.Scanner()->PositionPaper(kPaperPosition);
    EnableButtons(true);
}

void CCheckVisualDialog::OnBasicCal()
{
    if (m_bClosing || !m_pBasicCal->isEnabled()) return;
    EnableButtons(false);
    ShowPicture(nullptr);
    QApplication::processEvents();
    RunThread(&CCheckVisually::BasicCalibration);
    if (m_job.Scanner() != nullptr) m_job.Scanner()->LoadPaperAndWait();
    EnableButtons(true);
    OnDoTest();
}

void CCheckVisualDialog::OnViewMono()
{
    if (!m_bHaveColour || !m_pViewMono->isEnabled()) return;
    const bool mono = !g_showingMono.load();
    g_showingMono.store(mono);
    ShowPicture(mono ? &m_job.m_GrayPicture : &m_job.m_ColorPicture);
    m_pViewMono->setText(mono ? "View RGB" : "View Mono");
}

void CCheckVisualDialog::OnBlackPointChanged()
{
    // The slider stays usable while a thread scans: the dialog goes by what
    // the last scan gave, never by the pictures being written.
    if (!m_bHaveColour) return;
    m_job.SetBlackPoint(static_cast<int>(std::lround(m_slider.m_dValue)));
    if (m_pPictureItem) {
        m_job.MakeBlackPointTable(m_pPictureItem->m_valueMap);
    }
    m_pPicture->Redraw();
}

void CCheckVisualDialog::Close()
{
    m_bClosing = true;
    EnableButtons(false);
    m_job.LoadPaperAndWaitReady();
    QDialog::done(QDialog::Rejected);
}

void CCheckVisualDialog::OnOK()
{
    if (m_bClosing || !m_pOk->isEnabled()) return;
    Close();
}

void CCheckVisualDialog::OnFailed()
{
    // Escape and the close box too, but only while Failed can be pressed.
    if (m_bClosing || !m_pFailed->isEnabled()) return;
    m_job.m_iResult = static_cast<int32_t>(ToQlnResult(kCheckVisuallyFailedError));
    Close();
}

// ---------------------------------------------------------------------------

std::string* CCheckVisually_Test::GetName() { return new std::string(kTitle); }

QlnResult CCheckVisually_Test::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kTitle;
    run.refeedPaper = true;
    const auto* settings = static_cast<const CheckVisuallyParamRecord*>(m_pHostObject);
    void* results = m_pHostData;
    return RunCheckbenchItem(scannerHandle, run, [settings, results](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        CCheckVisually job(scanner.get(), settings, results);
        {
            CCheckVisualDialog dialog(job);
            dialog.DoModal();
        }
        return job.m_iResult;
    });
}

std::unique_ptr<BaseTestItem> MakeCheckVisuallyItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCheckVisually_Test);
}

}  // namespace qln::checkbench
