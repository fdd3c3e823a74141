#include "viewer/dialogs/StarTestDlg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "operator/FileDialogs.h"

namespace qln::viewer {

CStarTest_Dialog* CStarTest_Dialog::s_pDialog = nullptr;

bool CStarTestVibrationPlot::DrawTest(QPainter* dc, int width, int height) {
    dc->fillRect(0, 0, width, height, Qt::white);
    if (m_bWaiting || !m_pTest || m_pTest->m_SweepCount <= 0)
        return true;
    const StarTestSweep& s = m_pTest->Sweep(std::clamp(m_pTest->m_Selected, 0, CStarTest::kSweeps - 1));
    if (s.Length < 2)
        return true;
    // Top 5.0, bottom -5.0, as the star test's plot shows them.
    const auto y = [&](double v) { return static_cast<int>(height / 2 - std::clamp(v, -5.0, 5.0) * height / 10.0); };
    const auto x = [&](int row) { return static_cast<int>(static_cast<int64_t>(row) * (width - 1) / (s.Length - 1)); };
    dc->setPen(QColor(0, 0, 0));
    dc->drawLine(0, height / 2, width, height / 2);
    for (const auto& [series, colour] : {std::pair{&s.xVib, QColor(0, 0, 255)}, std::pair{&s.yVib, QColor(0, 160, 0)}}) {
        dc->setPen(colour);
        for (int r = 1; r < s.Length; ++r)
            dc->drawLine(x(r - 1), y((*series)[static_cast<size_t>(r - 1)]), x(r),
                         y((*series)[static_cast<size_t>(r)]));
    }
    return true;
}

CStarTest_Dialog::CStarTest_Dialog(QWidget* parent, const std::string& path)
    : QDialog(parent), m_szPath(path.substr(0, 259)) {
    setWindowTitle("Star test");
    auto* layout = new QVBoxLayout(this);
    m_pPlot = new CStarTestVibrationPlot(this);
    m_pPlot->setObjectName("13027");
    m_pPlot->setMinimumSize(640, 360);
    layout->addWidget(m_pPlot, 1);
    auto* buttons = new QHBoxLayout;
    const auto make = [&](const char* text, int id) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        buttons->addWidget(b);
        return b;
    };
    m_pOk = make("OK", 1);
    m_pLoad = make("&Load", 1117);
    m_pPrint = make("&Print", 1094);
    m_pExit = make("E&xit", 2);
    m_pOk->setAutoDefault(false);
    layout->addLayout(buttons);
    connect(m_pLoad, &QPushButton::clicked, this, &CStarTest_Dialog::OnLoad);
    connect(m_pPrint, &QPushButton::clicked, this, &CStarTest_Dialog::OnPrint);
    connect(m_pExit, &QPushButton::clicked, this, &CStarTest_Dialog::OnExit);
    OnInitDialog();
}

CStarTest_Dialog::~CStarTest_Dialog() {
    if (s_pDialog == this)
        s_pDialog = nullptr;
}

QPushButton* CStarTest_Dialog::Button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

void CStarTest_Dialog::OnInitDialog() {
    Log_Msg("BOOL CStarTest_Dialog::OnInitDialog()");
    s_pDialog = this;
    m_pStarTest = std::make_unique<CStarTest>();
    m_pPlot->SetStarTest(m_pStarTest.get());
    m_pPlot->m_bWaiting = true;
    m_pPlot->InitControl();
    m_pPlot->Redraw();
    m_pOk->hide();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (!m_szPath.empty())
        m_iTimer = startTimer(50);
}

void CStarTest_Dialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_iTimer)
        OnTimer1();
}

void CStarTest_Dialog::OnTimer1() {
    killTimer(m_iTimer);
    m_iTimer = 0;
    qln::controls::PumpMessages();
    m_pStarTest->Reset();
    m_pStarTest->ReadStarTestFile(m_szPath);
    m_pPlot->m_bWaiting = false;
    m_pPlot->Redraw();
}

void CStarTest_Dialog::OnLoad() {
    m_pPlot->m_bWaiting = true;
    m_pPlot->Redraw();
    qln::controls::PumpMessages();
    std::string name = "StarTest.F24";
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    if (BrowseForOpenFile(this, "F24", "StarTest", name, folder, nullptr, true) == kDialogOk) {
        qln::controls::PumpMessages();
        m_pStarTest->Reset();
        m_pStarTest->ReadStarTestFile(name);
    }
    m_pPlot->m_bWaiting = false;
    m_pPlot->Redraw();
}

void CStarTest_Dialog::OnPrint() { m_pPlot->Print(); }

void CStarTest_Dialog::OnExit() {
    if (m_pExit->isEnabled())
        reject();
}

void RegisterStarTestDialog(ViewerRegistry& registry) {
    registry.Register(ResultFileKind::StarTest, [](QWidget* parent, const ViewerRequest& request) {
        CStarTest_Dialog dialog(parent, request.path);
        dialog.exec();
    });
}

}  // namespace qln::viewer
