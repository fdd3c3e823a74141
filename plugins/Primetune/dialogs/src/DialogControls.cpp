/*
 * Builds a dialog's widgets from ControlSpec rows and later reads or changes them by numeric
 * control id. AddControl creates a direct child of the dialog and stores the id as its object
 * name; Control finds it again by that name, and the remaining functions go through this lookup.
 * No table of widgets is kept, so an id works only after its row has been added. An unknown id
 * gives a null pointer, empty text or false, and the setters then do nothing.
 */
#include "controls/CaptionFit.h"
#include "primetune/dialogs/DialogControls.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

namespace primetune {

QWidget* AddControl(QDialog& dialog, const ControlSpec& s)
{
    const QString text = QString::fromUtf8(s.text ? s.text : "");
    QWidget* w = nullptr;
    switch (s.kind) {
    case ControlKind::Button:
    case ControlKind::MultiLineButton:
        w = new QPushButton(text, &dialog);
        break;
    case ControlKind::Static:
    case ControlKind::CentredText: {
        auto* label = new QLabel(text, &dialog);
        // Plain text keeps Qt from treating a caption that contains tags as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(s.kind == ControlKind::CentredText ? Qt::AlignHCenter | Qt::AlignTop
                                                               : Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        w = label;
        break;
    }
    case ControlKind::Frame: {
        auto* frame = new QFrame(&dialog);
        frame->setFrameShape(QFrame::Box);
        w = frame;
        break;
    }
    case ControlKind::Group:
        w = new QGroupBox(text, &dialog);
        break;
    case ControlKind::Radio: {
        auto* radio = new QRadioButton(text, &dialog);
        // All radios share the dialog as parent, so Qt's automatic exclusion would join separate
        // groups, such as profile and colour, into one. The dialog must therefore clear the other
        // radios of a group itself.
        radio->setAutoExclusive(false);
        w = radio;
        break;
    }
    case ControlKind::Check:
        w = new QCheckBox(text, &dialog);
        break;
    case ControlKind::Edit:
        w = new QLineEdit(text, &dialog);
        break;
    case ControlKind::MultiEdit:
        w = new QPlainTextEdit(text, &dialog);
        break;
    case ControlKind::HScroll:
        w = new QScrollBar(Qt::Horizontal, &dialog);
        break;
    }
    // An id of -1 leaves the widget unnamed, so Control cannot find it.
    if (s.id != -1)
        w->setObjectName(QString::number(s.id));
    // Position and size are given in dialog units and converted to pixels for each axis.
    w->setGeometry(DluX(s.x), DluY(s.y), DluX(s.w), DluY(s.h));
    // Group boxes lie behind the controls they frame.
    if (s.kind == ControlKind::Group)
        w->lower();
    if (s.hidden)
        w->hide();
    qln::controls::FitCaption(*w);
    return w;
}

QWidget* Control(const QWidget& dialog, int id)
{
    // The search stops at direct children, so widgets nested inside a control cannot match an id.
    return dialog.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QAbstractButton* Button(const QWidget& dialog, int id)
{
    // The cast gives null both for a missing id and for a control that is not a button.
    return qobject_cast<QAbstractButton*>(Control(dialog, id));
}

std::string ControlText(const QWidget& dialog, int id)
{
    QWidget* w = Control(dialog, id);
    // qobject_cast accepts null, so a missing control falls through all the casts to the empty
    // result.
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title().toStdString();
    return {};
}

void SetControlText(QWidget& dialog, int id, const std::string& text)
{
    QWidget* w = Control(dialog, id);
    const QString t = QString::fromStdString(text);
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    if (w)
        qln::controls::FitCaption(*w);
}

void EnableControl(QWidget& dialog, int id, bool on)
{
    if (QWidget* w = Control(dialog, id))
        w->setEnabled(on);
}

void ShowControl(QWidget& dialog, int id, bool on)
{
    if (QWidget* w = Control(dialog, id))
        w->setVisible(on);
}

void CheckControl(QWidget& dialog, int id, bool on)
{
    if (QAbstractButton* b = Button(dialog, id))
        b->setChecked(on);
}

bool IsChecked(const QWidget& dialog, int id)
{
    const QAbstractButton* b = Button(dialog, id);
    return b && b->isChecked();
}

}  // namespace primetune
