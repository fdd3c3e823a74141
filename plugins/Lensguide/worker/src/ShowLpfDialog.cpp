/*
 * Shows the light profile of a scan line in a modeless window, with a scroll bar below the drawing
 * control. OnInitDialog ties the two together after construction; from then on UpdateProfile
 * passes each feed to the control, while an event filter on the control turns mouse moves into the
 * window title and clicks into zooming. The window ignores requests to close, so its owner has to
 * delete it.
 */
#include "lensguide/ShowLpfDialog.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <cstdio>

#include "lensguide/CameraAdjustmentThread.h"

namespace lensguide {

using qln::controls::CLPFControle;

CCAW_Show_LPF::CCAW_Show_LPF(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Light Profile");
    setModal(false);
    setFixedSize(DluX(481), DluY(202));
    m_pControl = new CLPFControle(this);
    m_pControl->setObjectName("LPF_Controle");
    m_pControl->setGeometry(0, 0, DluX(481), DluY(186));
    m_pControl->setMouseTracking(true);
    m_pControl->installEventFilter(this);
    setMouseTracking(true);
    m_pScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_pScrollBar->setGeometry(0, DluY(191), DluX(481), DluY(11));
    // Qt emits this signal with the slider position already moved but the value not yet changed,
    // so the position is what the control gets.
    connect(m_pScrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        m_pControl->OnHScroll(CLPFControle::ScrollCodeOf(action), m_pScrollBar->sliderPosition(), m_pScrollBar);
        // A tenth of a page, but at least 1: a page of 480 steps by 48, a page of 5 by 1.
        m_pScrollBar->setSingleStep(std::max(1, m_pScrollBar->pageStep() / 10));
    });
}

CCAW_Show_LPF::~CCAW_Show_LPF() = default;

bool CCAW_Show_LPF::OnInitDialog()
{
    // The wizard's keys reach this window through its own shortcuts; the
    // only one it handles here (Ctrl+V) does nothing.
    m_pControl->m_iMode = 1;
    m_pControl->AttachScrollBar(m_pScrollBar);
    m_pControl->UpdateScrollBar();
    m_pScrollBar->setSingleStep(std::max(1, m_pScrollBar->pageStep() / 10));
    m_pControl->SetLinkRole(0);
    m_pControl->StoreWindowRect();
    m_pControl->m_bUpperHalfZoomsOut = true;
    return true;
}

void CCAW_Show_LPF::UpdateProfile(const LpfFeed& feed)
{
    if (!feed.received)
        return;
    const int length = static_cast<int>(feed.line.size());
    // The view is centred once, on the first line received (12000 pixels give 6000); later feeds
    // leave the user's scroll position alone.
    if (m_bFirstUpdate) {
        m_bFirstUpdate = false;
        m_pControl->m_iCenter = length / 2;
    }
    m_pControl->m_iColor = feed.colour;
    // The markers the pass marked (the stitch areas), a copy of this window.
    m_Markers = feed.markers;
    // Points into m_Markers and not into the feed, which may be gone once this call returns.
    m_pControl->m_pMarkerBytes = feed.hasMarkers && !m_Markers.empty() ? m_Markers.data() : nullptr;
    m_pControl->m_iMarkerCount = feed.hasMarkers ? static_cast<int>(m_Markers.size()) : 0;
    m_pControl->m_bMarkersOn = feed.hasMarkers;
    m_pControl->m_szLabelSuffix = feed.status;
    // A camera with a negative first pixel is passed over, so the control keeps the range it had
    // for it.
    if (feed.hasRanges)
        for (int c = 0; c < 8; ++c)
            if (feed.rangeFirst[c] >= 0) {
                m_pControl->SetCameraRange(c, 0, feed.rangeFirst[c]);
                m_pControl->SetCameraRange(c, 1, feed.rangeLast[c]);
            }
    if (feed.hasBorders)
        m_pControl->SetSegmentBorders(feed.borders);
    m_pControl->SetProfileData(feed.line.empty() ? nullptr : feed.line.data(), length, false);
    m_pScrollBar->setSingleStep(std::max(1, m_pScrollBar->pageStep() / 10));
    update();
}

void CCAW_Show_LPF::paintEvent(QPaintEvent* event)
{
    if (!m_bPainted) {
        m_bPainted = true;
        m_pControl->SetProfileData(nullptr, 0, false);
    }
    QDialog::paintEvent(event);
}

void CCAW_Show_LPF::closeEvent(QCloseEvent* event) { event->ignore(); }

void CCAW_Show_LPF::OnMouseMove(const QPoint& point)
{
    if (!m_pControl->IsPointInWindow(point))
        return;
    const int index = m_pControl->GetIndexAtPosition(point.x());
    if (index < 0)
        return;
    char caption[64];
    std::snprintf(caption, sizeof caption, "Cursor at pixel %d", index);
    m_strCaption = caption;
    setWindowTitle(QString::fromStdString(m_strCaption));
}

bool CCAW_Show_LPF::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pControl)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        OnMouseMove(m_pControl->mapToParent(e->position().toPoint()));
        break;
    }
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click; without this case that click
    // would not zoom.
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = m_pControl->mapToParent(e->position().toPoint());
        if (!m_pControl->IsPointInWindow(p))
            break;
        if (e->button() == Qt::LeftButton)
            m_pControl->ZoomInAt(static_cast<unsigned>(e->buttons()), p);
        else if (e->button() == Qt::RightButton)
            m_pControl->ZoomOut(static_cast<unsigned>(e->buttons()));
        m_pScrollBar->setSingleStep(std::max(1, m_pScrollBar->pageStep() / 10));
        break;
    }
    default:
        break;
    }
    // The filter only watches: the handled events go on to the base class as well.
    return QDialog::eventFilter(watched, event);
}

}  // namespace lensguide
