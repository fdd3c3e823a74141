/*
 * Adapts the base picture dialog to this viewer: the base's child widgets get the viewer's own
 * control ids and caption. DoModal makes sure the one-time initialisation has run and then enters
 * the modal loop.
 */
#include "viewer/dialogs/PictureViewDlg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

#include "controls/PictureViewControl.h"

namespace qln::viewer {

namespace {

using Base = sidetrim::CPictureView_Dialog;

QString Id(int id) { return QString::number(id); }

}  // namespace

CPictureView_Dialog::CPictureView_Dialog(CPicture* picture, CPicture* marked, int centreX, int centreY, int zoom)
    : Base(picture, marked, centreX, centreY, zoom, nullptr)
{
    setObjectName(Id(kTemplate));
    // These lookups go by the base's ids, so they have to come before the setObjectName calls
    // below that replace those names.
    m_pHorzBar = findChild<QScrollBar*>(Id(Base::kHorz));
    m_pVertBar = findChild<QScrollBar*>(Id(Base::kVert));
    m_pExit = findChild<QPushButton*>(Id(Base::kExit));
    // With both flags off, Return is not taken by this button and keyPressEvent decides what it
    // does.
    m_pExit->setDefault(false);
    m_pExit->setAutoDefault(false);
    View().setObjectName(Id(kView));
    Info().setObjectName(Id(kInfo));
    ShowMarkedBox().setObjectName(Id(kShowMarked));
    m_pHorzBar->setObjectName(Id(kHorz));
    m_pVertBar->setObjectName(Id(kVert));
    SetCheckCaption("&View Marked Pic");
    ShowMarkedBox().setText("&View Marked Pic");
}

CPictureView_Dialog::~CPictureView_Dialog() = default;

void CPictureView_Dialog::InitDialog()
{
    // InitDialog may be called ahead of DoModal; OnInitDialog still runs once.
    if (m_bInitialized)
        return;
    m_bInitialized = true;
    OnInitDialog();
}

void CPictureView_Dialog::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        accept();
        return;
    }
    Base::keyPressEvent(event);
}

int CPictureView_Dialog::DoModal()
{
    InitDialog();
    return exec();
}

}  // namespace qln::viewer
