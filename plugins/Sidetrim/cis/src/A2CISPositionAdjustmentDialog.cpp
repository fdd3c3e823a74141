/*
 * Shows scan lines live in a Qt dialog, either as six edge views or, while a colour box is
 * checked, as three whole-CIS views. DoModal prepares the views and starts a one-shot timer; its
 * handler runs the set-up on a worker thread and then stays in a read and redraw loop on the
 * dialog's own thread. Pumping messages inside that loop keeps the buttons alive, and OnExit ends
 * it by setting m_bStop. Scanner work goes through the function objects in m_Steps, which share
 * the measurement object m_M with the dialog, so m_M must outlive both.
 */
#include "sidetrim/cis/A2CISPositionAdjustmentDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <thread>

#include "calport/CAdjust.h"
#include "environment/SuiteFiles.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "sidetrim/cis/A2CISMeasurement.h"

namespace sidetrim {

namespace {

// The id, written as text, becomes the object name that Find searches for. The parent owns the new
// widget.
template <class W>
W* Named(QWidget* parent, int id, const char* text)
{
    auto* w = new W(QString::fromUtf8(text), parent);
    w->setObjectName(QString::number(id));
    return w;
}

// Gives null when no child has both this id and type W, so a label's id looked up as a button
// finds nothing.
template <class W>
W* Find(const QWidget* parent, int id)
{
    return parent->findChild<W*>(QString::number(id));
}

// The field is a plain int32_t that two threads use at once, so every access during that time has
// to go through an atomic_ref.
std::atomic_ref<int32_t> Running(ScannerThreadParameter& p) { return std::atomic_ref<int32_t>(p.running); }

}  // namespace

// The steps hold m by reference and look up its scanner and scan on each call, so a later
// SetScanner takes effect without building them again.
CisDialogSteps DefaultCisSteps(CA2CISMeasurement& m)
{
    CisDialogSteps steps;
    steps.setUp = [&m] { return m.SetUpScanner(); };
    steps.readNext = [&m] { return m.ReadNext(); };
    steps.picture = [&m]() -> const CPicture* { return m.m_pScan ? &m.m_pScan->m_Pic : nullptr; };
    steps.stopScanning = [&m] {
        if (!m.m_pScanner)
            return;
        (void)m.m_pScanner->StopScan();
        (void)m.m_pScanner->EnableAllCalculations(true);
        (void)m.m_pScanner->LoadPaper(false);
    };
    steps.waitReady = [&m] {
        if (m.m_pScanner)
            (void)m.m_pScanner->Q8_PaperReady(kStandardWaitSeconds, false);
    };
    steps.refeedAndAdjust = [&m] {
        if (!m.m_pScanner)
            return;
        (void)m.m_pScanner->RefeedPaper(true);
        plat::SleepMs(100);
        (void)m.m_pScanner->Adjust().AdjustAndStitch(AdjustWait);
    };
    steps.cameraCount = [&m] { return m.m_pScanner ? m.m_pScanner->GetCameraCount() : 3; };
    steps.familyCode = [&m] {
        return m.m_pScanner
                   ? qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(m.m_pScanner->GetScannerFamily()))
                   : std::string();
    };
    return steps;
}

// Runs setUp on a worker while the calling thread wakes every 100 ms to call whileWaiting, which
// lets a dialog stay responsive. An empty setUp counts as failure -1. The worker refers to the
// arguments, so it is joined before they can go away.
int RunSetUpThread(ScannerThreadParameter& thread, CA2CISMeasurement& m, const std::function<int()>& setUp,
                   const std::function<void()>& whileWaiting)
{
    thread = ScannerThreadParameter{};
    thread.scanner = m.m_pScanner;
    thread.handle = m.m_pScanner ? m.m_pScanner->GetHandle() : 0;
    thread.object = &m;
    // Set before the worker exists; set later, the loop below could read 0 and end before the
    // set-up had begun, leaving join to block without calling whileWaiting.
    Running(thread).store(1);
    std::thread worker([&thread, &setUp] {
        const int result = setUp ? setUp() : -1;
        // The result is stored before running drops to 0, so whoever sees the worker finished also
        // finds its result.
        std::atomic_ref<int32_t>(thread.result).store(result);
        Running(thread).store(0);
    });
    while (Running(thread).load()) {
        plat::SleepMs(100);
        if (whileWaiting)
            whileWaiting();
    }
    worker.join();
    return thread.result;
}

CA2CISPositionAdjustmentDialog::CA2CISPositionAdjustmentDialog(CA2CISMeasurement& measurement, QWidget* parent)
    : QDialog(parent), m_M(measurement)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle("A2 CIS Position Adjustment");
    auto* grid = new QGridLayout(this);
    const int cisIds[3] = {kCisA, kCisB, kCisC};
    const char* cisNames[3] = {"CIS A", "CIS B", "CIS C"};
    const char* edgeNames[6] = {"CIS A Left", "CIS A Right", "CIS B Left", "CIS B Right", "CIS C Left", "CIS C Right"};
    for (int c = 0; c < 3; ++c) {
        auto* view = new CA2CISViewControl(this);
        view->setObjectName(QString::number(cisIds[c]));
        view->setAccessibleName(cisNames[c]);
        view->setMinimumSize(400, 150);
        m_pCis[static_cast<size_t>(c)] = view;
        grid->addWidget(view, 0, 2 * c, 1, 2);
        for (int side = 0; side < 2; ++side) {
            // Edges count left and right within each CIS: the right side of CIS B is 2 * 1 + 1 =
            // 3, which gives its grid column and its id kEdgeFirst + 3.
            const int e = 2 * c + side;
            auto* edge = new CA2ScanViewControl(this);
            edge->setObjectName(QString::number(kEdgeFirst + e));
            edge->setAccessibleName(edgeNames[e]);
            // At 600 dpi a stretch of half the view holds eight or more of the grating's cycles.
            edge->setMinimumSize(200, 110);
            m_pEdge[static_cast<size_t>(e)] = edge;
            grid->addWidget(Named<QLabel>(this, 20000 + e, edgeNames[e]), 1, e);
            grid->addWidget(edge, 2, e);
        }
    }
    grid->addWidget(Named<QCheckBox>(this, kRed, "View &Red focus curve"), 3, 0, 1, 2);
    grid->addWidget(Named<QCheckBox>(this, kGreen, "View &Green focus curve"), 3, 2, 1, 2);
    grid->addWidget(Named<QCheckBox>(this, kBlue, "View &Blue focus curve"), 3, 4, 1, 2);
    grid->addWidget(Named<QLabel>(this, kCaption, "Focus level: min < current < max"), 4, 0, 1, 2);
    grid->addWidget(Named<QPushButton>(this, kClearMarkers, "&Clear markers"), 4, 2);
    grid->addWidget(Named<QLabel>(this, kElapsed, "Elapsed 00:00:00"), 4, 3);
    grid->addWidget(Named<QPushButton>(this, kLoad, "&Load"), 4, 4);
    grid->addWidget(Named<QPushButton>(this, kExit, "E&xit"), 4, 5);
    // The colour boxes stay disabled until OnInitDialog has prepared the views they switch.
    for (int id : {kRed, kGreen, kBlue})
        Find<QCheckBox>(this, id)->setEnabled(false);
    auto* load = Find<QPushButton>(this, kLoad);
    load->setEnabled(false);
    load->setVisible(false);
    const int colours[3] = {1, 2, 3};
    const int boxes[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        auto* box = Find<QCheckBox>(this, boxes[i]);
        // clicked, not toggled: setting the boxes from SetColour must not call back.
        connect(box, &QCheckBox::clicked, this, [this, colour = colours[i]](bool on) { OnColourBox(colour, on); });
    }
    connect(Find<QPushButton>(this, kClearMarkers), &QPushButton::clicked, this, [this] { OnClearMarkers(); });
    connect(Find<QPushButton>(this, kExit), &QPushButton::clicked, this, [this] { OnExit(); });
    // One shot is enough, since a single OnTimer call contains the whole scan.
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(kStartTimer); });
    m_Steps = DefaultCisSteps(m_M);
}

CA2CISPositionAdjustmentDialog::~CA2CISPositionAdjustmentDialog() { m_Timer.stop(); }

int CA2CISPositionAdjustmentDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

// Margins and offsets start at 0 because the pixel scale is known only once a picture arrives. The
// timer merely schedules the scan, so it begins inside exec's event loop with the dialog running.
void CA2CISPositionAdjustmentDialog::OnInitDialog()
{
    for (int c = 0; c < 3; ++c) {
        auto& v = *m_pCis[static_cast<size_t>(c)];
        v.m_State.cis = c;
        v.m_State.margin = 0;
        v.InitControl();
    }
    for (int e = 0; e < 6; ++e) {
        auto& v = *m_pEdge[static_cast<size_t>(e)];
        v.m_State.edge = e;
        v.m_State.offset = 0;
        v.InitControl();
    }
    for (int id : {kRed, kGreen, kBlue})
        Find<QCheckBox>(this, id)->setEnabled(true);
    SetColour(0);
    m_uStartSeconds = plat::TickCount64() / 1000;
    m_Timer.start(kStartMs);
}

void CA2CISPositionAdjustmentDialog::UpdateElapsed()
{
    const uint64_t now = plat::TickCount64() / 1000;
    // This is called for each line, but the label changes at most once a second. For example, 3725
    // seconds show as 01:02:05.
    if (now == m_uShownSeconds)
        return;
    m_uShownSeconds = now;
    const uint64_t s = now >= m_uStartSeconds ? now - m_uStartSeconds : 0;
    char text[64];
    std::snprintf(text, sizeof text, "Elapsed: %02d:%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    Find<QLabel>(this, kElapsed)->setText(text);
}

void CA2CISPositionAdjustmentDialog::OnTimer(int timerId)
{
    // Pumping messages can deliver events while this method is still running; the flag keeps a
    // second scan from starting inside the first.
    if (timerId != kStartTimer || m_bInTimer)
        return;
    m_Timer.stop();
    m_bInTimer = true;
    qln::controls::PumpMessages();
    // The elapsed time restarts here, so it covers set-up and scan but not the start delay.
    m_uStartSeconds = plat::TickCount64() / 1000;
    for (auto* v : m_pEdge) {
        v->m_pMeasurement = &m_M;
        v->m_bPleaseWait = true;
        v->Redraw();
    }

    // On failure the dialog stays open with its edge views still marked as waiting. m_bScanning is
    // still false, so a later OnExit runs the refeed step.
    if (RunSetUpThread(m_Thread, m_M, m_Steps.setUp, [this] {
            qln::controls::PumpMessages();
            UpdateElapsed();
        }) != 0) {
        m_bInTimer = false;
        return;
    }

    m_M.m_bScanning = true;
    // m_bStop is usually set by OnExit from within PumpMessages below, so the line in progress is
    // completed before the loop ends.
    while (!m_M.m_bStop) {
        (void)m_Steps.readNext();
        const CPicture* pic = m_Steps.picture ? m_Steps.picture() : nullptr;
        // Turns the margin from millimetres into whole pixels at the picture's own scale, or 0
        // without a picture.
        const int mm7 = pic ? static_cast<int>(kCisCMarginMm * pic->GetPixelsPerMm()) : 0;
        // Only the visible choice is fed. While a colour is on, the edge states stand still and
        // keep their last values for Record.
        if (m_iColour != 0) {
            for (int c = 0; c < 3; ++c) {
                auto& v = *m_pCis[static_cast<size_t>(c)];
                v.m_pPicture = pic;
                v.m_State.colour = m_iColour;
                if (c == 2)
                    v.m_State.margin = mm7;
                v.Redraw();
            }
        } else {
            for (int e = 0; e < 6; ++e) {
                auto& v = *m_pEdge[static_cast<size_t>(e)];
                v.m_bPleaseWait = false;
                v.m_pPicture = pic;
                // Edges 4 and 5 belong to the third CIS. The offset moves both inwards, whereas
                // the margin of the third CIS view shortens only its right end.
                if (e >= 4)
                    v.m_State.offset = mm7;
                v.Redraw();
            }
        }
        ++m_iLines;
        if (m_fnAfterLine)
            m_fnAfterLine(m_iLines);
        qln::controls::PumpMessages();
        UpdateElapsed();
    }

    if (m_Steps.stopScanning)
        m_Steps.stopScanning();
    qln::controls::PumpMessages();
    // Recorded after the loop, so the results hold each edge's last focus value and the limits
    // since the markers were last cleared.
    for (auto* v : m_pEdge)
        m_M.Record(v->m_State);
    if (m_Steps.waitReady)
        m_Steps.waitReady();
    // Cleared last: an OnExit delivered by the pump above still sees a running scan and does not
    // start a refeed amid the stop steps.
    m_M.m_bScanning = false;
    m_bInTimer = false;
}

// At most one box ends up checked; 0 unchecks all three, empties the CIS views and returns the
// scan loop to the edge views.
void CA2CISPositionAdjustmentDialog::SetColour(int colour)
{
    m_iColour = colour;
    const int boxes[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i)
        Find<QCheckBox>(this, boxes[i])->setChecked(colour == i + 1);
    if (colour == 0) {
        for (auto* v : m_pCis) {
            v->m_pPicture = nullptr;
            v->m_State.colour = 0;
            v->Redraw();
        }
    }
}

void CA2CISPositionAdjustmentDialog::OnColourBox(int colour, bool on) { SetColour(on ? colour : 0); }

// Only the states are reset; the scan loop's next redraw makes it visible.
void CA2CISPositionAdjustmentDialog::OnClearMarkers()
{
    for (auto* v : m_pEdge)
        v->m_State.ClearMarkers();
}

// Qt calls this for Escape and for closing the window too. The first call is diverted to OnExit,
// which sets m_bExiting and calls back, and only then does the base class close the dialog.
void CA2CISPositionAdjustmentDialog::reject()
{
    if (!m_bExiting) {
        OnExit();
        return;
    }
    QDialog::reject();
}

void CA2CISPositionAdjustmentDialog::OnExit()
{
    if (m_bExiting)
        return;
    // Set before messages are pumped, so a second click handled there returns at once.
    m_bExiting = true;
    Find<QPushButton>(this, kExit)->setEnabled(false);
    Find<QPushButton>(this, kClearMarkers)->setEnabled(false);
    qln::controls::PumpMessages();
    m_M.m_bStop = true;
    // With the scan loop running, OnTimer does the stopping itself once this call returns, and
    // exec cannot return before OnTimer has. The refeed is for a dialog that is not scanning.
    if (!m_M.m_bScanning && m_Steps.refeedAndAdjust)
        m_Steps.refeedAndAdjust();
    reject();
}

// Labels are tried first, then check boxes and push buttons through their common base; an unknown
// id gives an empty string.
QString CA2CISPositionAdjustmentDialog::Text(int id) const
{
    if (auto* l = Find<QLabel>(this, id))
        return l->text();
    if (auto* b = Find<QAbstractButton>(this, id))
        return b->text();
    return {};
}

bool CA2CISPositionAdjustmentDialog::IsChecked(int id) const
{
    auto* b = Find<QAbstractButton>(this, id);
    return b && b->isChecked();
}

bool CA2CISPositionAdjustmentDialog::IsEnabled(int id) const
{
    auto* w = Find<QWidget>(this, id);
    return w && w->isEnabled();
}

bool CA2CISPositionAdjustmentDialog::IsShown(int id) const
{
    auto* w = Find<QWidget>(this, id);
    // isHidden looks at the widget's own state, so a child counts as shown even while the dialog
    // itself is not on screen.
    return w && !w->isHidden();
}

}  // namespace sidetrim
