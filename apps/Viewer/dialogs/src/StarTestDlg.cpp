/*
 * Shows the sweeps of a star test file in a plot and opens a picture view for a row picked there.
 * A path given at construction is read on the first tick of a short timer; Load reads a chosen
 * file through the same steps of reset, read, log and curve building. The plot's m_bWaiting is set
 * before a read and cleared before the redraw that shows the result. Picked rows come back through
 * a callback that finds the dialog by the static s_pDialog.
 */
#include "viewer/dialogs/StarTestDlg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "operator/FileDialogs.h"
#include "viewer/dialogs/PictureViewDlg.h"

namespace qln::viewer {

CStarTest_Dialog* CStarTest_Dialog::s_pDialog = nullptr;

CStarTest_Dialog::CStarTest_Dialog(QWidget* parent, const std::string& path)
    : QDialog(parent), m_szPath(path.substr(0, 259)) {
    setWindowTitle("Star test");
    auto* layout = new QVBoxLayout(this);
    m_pPlot = new CA2_StarTest_Control(this);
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
    // Has to come last, as it uses the plot and the OK button created above.
    OnInitDialog();
}

CStarTest_Dialog::~CStarTest_Dialog() {
    // A dialog created later may have taken the pointer over, so it is cleared only by the one it
    // refers to.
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
    // The plot gets a plain pointer while the dialog keeps ownership. Both read paths reset this
    // same object and do not replace it, so the pointer stays good.
    m_pPlot->m_pStarTest = m_pStarTest.get();
    m_pPlot->m_pfnRow = [](int row) {
        if (s_pDialog)
            s_pDialog->OnPlotRow(row);
    };
    m_pPlot->m_bWaiting = true;
    m_pPlot->InitControl();
    m_pPlot->Redraw();
    m_pOk->hide();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Without a path no timer runs, and the plot stays in its waiting state until Load is used.
    if (!m_szPath.empty())
        m_iTimer = startTimer(50);
}

void CStarTest_Dialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_iTimer)
        OnTimer1();
}

namespace {

// What a file gave, in the log: the sweeps and each one's worst segment, so
// that a session's log tells which result the person was shown.
void LogRead(const std::string& path, const CStarTest& test) {
    Log_Msg("CStarTest_Dialog: " + path + " (" + std::to_string(test.m_SweepCount) + " sweeps)");
    for (int i = 0; i < std::min(test.m_SweepCount, CStarTest::kSweeps); ++i) {
        const StarTestSweep& s = test.Sweep(i);
        char line[160];
        std::snprintf(line, sizeof line, "CStarTest_Dialog: sweep %d: %d segments, application factor %5.2f, segment %d",
                      i, s.segmentCount, s.applicationFactor, s.worstSegment);
        Log_Msg(line);
    }
}

}  // namespace

void CStarTest_Dialog::OnTimer1() {
    // Stopped before messages are pumped, so that no further tick can start a second read from
    // inside this one.
    killTimer(m_iTimer);
    m_iTimer = 0;
    qln::controls::PumpMessages();
    m_pStarTest->Reset();
    m_pStarTest->ReadStarTestFile(m_szPath);
    LogRead(m_szPath, *m_pStarTest);
    m_pPlot->m_bWaiting = false;
    RebuildCurves();
    m_pPlot->Redraw();
}

void CStarTest_Dialog::RebuildCurves() { m_pPlot->BuildCurves(); }

// Returns false and opens nothing if no picture can be prepared for the row. Otherwise the view is
// centred on the column found and the row picked, at the plot's zoom. The marked picture is a
// local, so the view must be finished within this call; a hook, when set, receives the view in
// place of the modal loop.
bool CStarTest_Dialog::OnPlotRow(int row) {
    m_iRow = row;
    CPicture marked;
    int column = -1;
    if (!m_pStarTest->PreparePictureView(row, marked, column))
        return false;
    CPictureView_Dialog view(&m_pStarTest->m_Picture, &marked, column, row, m_pPlot->m_iZoom);
    if (m_pictureViewHook)
        m_pictureViewHook(view);
    else
        view.DoModal();
    return true;
}

void CStarTest_Dialog::OnLoad() {
    m_pPlot->m_bWaiting = true;
    m_pPlot->Redraw();
    qln::controls::PumpMessages();
    std::string name = "StarTest.F24";
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    // The name goes in as the suggestion and comes back as the chosen file. If the person cancels,
    // test and curves are untouched, and the redraw at the end brings the former plot back.
    if (BrowseForOpenFile(this, "F24", "StarTest", name, folder, nullptr, true) == kDialogOk) {
        qln::controls::PumpMessages();
        m_pStarTest->Reset();
        m_pStarTest->ReadStarTestFile(name);
        LogRead(name, *m_pStarTest);
        RebuildCurves();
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
        // The dialog lives on the stack and exec() blocks, so the handler returns once the window
        // has closed.
        CStarTest_Dialog dialog(parent, request.path);
        dialog.exec();
    });
}

}  // namespace qln::viewer
