/*
 * Shows one picture in a large scrollable view, with a second view attached to it as an overview.
 * The constructor only builds the widgets and keeps the pointers. OnInitDialog then passes
 * pictures, centre and zoom to the views, so it has to run before the dialog is shown and after
 * SetCheckCaption. From then on the check box switches the large view between its two pictures
 * through OnShowMarked.
 */
#include "sidetrim/lightpath/PictureViewDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollBar>

#include "controls/PictureViewControl.h"

namespace sidetrim {

CPictureView_Dialog::CPictureView_Dialog(CPicture* picture, CPicture* marked, int centreX, int centreY, int zoom,
                                         QWidget* parent)
    : QDialog(parent), m_pPicture(picture), m_pMarked(marked), m_iCentreX(centreX), m_iCentreY(centreY), m_iZoom(zoom)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle("Picture View Dialog");
    auto* grid = new QGridLayout(this);
    m_pView = new qln::controls::CPictureView_Control(this);
    m_pView->setObjectName(QString::number(kView));
    m_pView->setMinimumSize(480, 360);
    m_pHorz = new QScrollBar(Qt::Horizontal, this);
    m_pHorz->setObjectName(QString::number(kHorz));
    m_pVert = new QScrollBar(Qt::Vertical, this);
    m_pVert->setObjectName(QString::number(kVert));
    m_pInfo = new qln::controls::CPictureView_Control(this);
    m_pInfo->setObjectName(QString::number(kInfo));
    m_pInfo->setMinimumSize(200, 360);
    m_pShowMarked = new QCheckBox(m_sCheckCaption, this);
    m_pShowMarked->setObjectName(QString::number(kShowMarked));
    auto* exit = new QPushButton("&Exit", this);
    exit->setObjectName(QString::number(kExit));
    exit->setDefault(true);
    grid->addWidget(m_pView, 0, 0);
    grid->addWidget(m_pVert, 0, 1);
    grid->addWidget(m_pHorz, 1, 0);
    grid->addWidget(m_pInfo, 0, 2, 2, 1);
    grid->addWidget(m_pShowMarked, 2, 0);
    grid->addWidget(exit, 2, 2);
    connect(m_pShowMarked, &QCheckBox::clicked, this, [this](bool on) { OnShowMarked(on); });
    // "&Exit" and Enter close it.
    connect(exit, &QPushButton::clicked, this, [this] { reject(); });
    qln::controls::ForwardScrollBar(m_pHorz, m_pView, true);
    qln::controls::ForwardScrollBar(m_pVert, m_pView, false);
}

CPictureView_Dialog::~CPictureView_Dialog() = default;

void CPictureView_Dialog::OnInitDialog()
{
    // With a marked picture the view starts on it; without one the box is disabled and the view
    // stays on the plain picture.
    if (m_pMarked) {
        m_pShowMarked->setChecked(true);
        m_pView->m_bShowAlt = true;
    } else {
        m_pShowMarked->setEnabled(false);
    }
    m_pView->SetHorzScrollBar(m_pHorz);
    m_pView->SetVertScrollBar(m_pVert);
    m_pView->m_iPresetCentreX = m_iCentreX;
    m_pView->m_iPresetCentreY = m_iCentreY;
    m_pView->m_iPresetZoom = m_iZoom;
    m_pView->m_pAltPicture = m_pMarked;
    m_pView->SetPicture(m_pPicture);
    m_pInfo->AttachAsOverview(m_pView);
    m_pInfo->SetPicture(m_pPicture);
    m_pView->InitControl();
    m_pInfo->InitControl();
    // The constructor gave the box the default caption; one set since then reaches it only here.
    m_pShowMarked->setText(m_sCheckCaption);
}

void CPictureView_Dialog::OnShowMarked(bool on)
{
    // Without a marked picture the switch stays off, even if this is called directly with true.
    m_pView->m_bShowAlt = on && m_pMarked;
    m_pView->Redraw();
}

}  // namespace sidetrim
