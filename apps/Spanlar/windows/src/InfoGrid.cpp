/*
 * Provides a two-column property grid whose rows decide for themselves what a click or key does. A
 * left press goes through ClickAt to the row under the pointer, and link and button rows pass a
 * command number on to their owner page. Keys are offered to the current row first and reach the
 * tree only if the row declines them. The delegate paints links and buttons by hand, and shares
 * the button geometry with the click test. Model indexes lead back to row objects through a
 * pointer stored in the item data.
 */
#include "spanlar/windows/InfoGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QStyle>

#include "spanlar/windows/InfoPage.h"

namespace qln::spanlar {
namespace {
constexpr int kRowRole = Qt::UserRole + 7;

// Gives null for group headings, which never store a pointer under this role. The cast must name
// the same type that the constructor stored, since the pointer travels as void*.
CGridProperty* RowOf(const QModelIndex& index) {
    return static_cast<CGridProperty*>(index.data(kRowRole).value<void*>());
}
}  // namespace

CGridProperty::CGridProperty(const QString& name, const QString& value) {
    setText(0, name);
    setText(1, value);
    // Both columns carry the pointer, so an index from either cell finds the row.
    setData(0, kRowRole, QVariant::fromValue(static_cast<void*>(this)));
    setData(1, kRowRole, QVariant::fromValue(static_cast<void*>(this)));
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

CPropertyGridReadOnlyProperty::CPropertyGridReadOnlyProperty(const QString& name, const QString& value)
    : CGridProperty(name, value) {
    // The flag lets an editor open on the value; CGridDelegate makes that editor read-only, so the
    // text can be selected and copied but not changed.
    setFlags(flags() | Qt::ItemIsEditable);
}

bool CPropertyGridReadOnlyProperty::OnEdit() {
    // A row that has not been added to a tree has nowhere to open an editor and reports false.
    if (QTreeWidget* tree = treeWidget()) {
        tree->setCurrentItem(this, 1);
        tree->editItem(this, 1);
        return true;
    }
    return false;
}

CLinkProperty::CLinkProperty(const QString& name, CTrayPage4* owner, int nameCommand, const QString& valueText,
                             int /*data*/, bool valueIsLink, int valueCommand)
    : CGridProperty(name, valueText),
      m_nameCommand(nameCommand),
      m_owner(owner),
      m_valueIsLink(valueIsLink),
      m_valueCommand(valueCommand) {}

// Returns true for a link value even without an owner; false means the value is plain text.
bool CLinkProperty::OnEdit() {
    if (!m_valueIsLink)
        return false;
    if (m_owner)
        m_owner->OnLinkCommand(m_valueCommand);
    return true;
}

void CLinkProperty::OnClickName() {
    if (m_owner)
        m_owner->OnLinkCommand(m_nameCommand);
}

// The space bar does the same as a click on the name. The result is true for other keys too, so
// TypeKey reports them as handled.
bool CLinkProperty::PushChar(int key) {
    if (key == Qt::Key_Space)
        OnClickName();
    return true;
}

COneButtonProp::COneButtonProp(const QString& name, const QString& value, CTrayPage4* owner,
                               const QString& buttonText, int command)
    : CGridProperty(name, value), m_buttonText(buttonText), m_command(command), m_owner(owner) {}

void COneButtonProp::OnClickButton() {
    if (m_owner)
        m_owner->OnLinkCommand(m_command);
}

// Fills the background itself, because the caller skips the standard cell painting. Save and
// restore keep the blue pen from leaking into the next cell.
void CGridDelegate::DrawLinkText(QPainter* painter, QRect rect, const QString& text, const QPalette& palette) {
    rect.adjust(3, 0, -3, 0);
    painter->save();
    const QColor blue(0, 0, 255);
    painter->fillRect(rect.adjusted(0, 1, 0, 0), palette.base());
    painter->setPen(QPen(blue, 1));
    const QFontMetrics fm(painter->font());
    const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // The underline follows the shortened text and stays within the cell: a text 60 pixels wide in
    // a 100 pixel cell gets a 60 pixel line.
    const int width = std::min(fm.horizontalAdvance(shown), rect.width());
    const int y = rect.bottom() - 3;
    painter->drawLine(rect.left(), y, rect.left() + width, y);
    painter->restore();
}

// The button takes the right half of the value cell, less a small margin. A cell starting at x 100
// and 80 wide has its middle at 140, so the button runs from 142 to 177. paint and ClickAt both
// use this, which keeps the drawn and the clickable area equal.
QRect CGridDelegate::ButtonRect(const QRect& valueRect) {
    const int middle = valueRect.left() + valueRect.width() / 2;
    return QRect(QPoint(middle + 2, valueRect.top() + 1), QPoint(valueRect.right() - 2, valueRect.bottom() - 1));
}

void CGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    CGridProperty* row = RowOf(index);
    auto* link = dynamic_cast<CLinkProperty*>(row);
    // The name of a link row is drawn as a link whatever its value is; a plain value falls through
    // to the standard painting.
    if (link && (index.column() == 0 || link->ValueIsLink())) {
        if (!index.data().toString().isEmpty() || index.column() == 0)
            DrawLinkText(painter, option.rect, index.data().toString(), option.palette);
        return;
    }
    auto* button = dynamic_cast<COneButtonProp*>(row);
    if (button && index.column() == 1) {
        QStyleOptionViewItem left = option;
        // The value text is confined to the left half, leaving the rest to the button.
        left.rect.setWidth(option.rect.width() / 2);
        QStyledItemDelegate::paint(painter, left, index);
        QStyleOptionButton b;
        b.rect = ButtonRect(option.rect);
        b.text = button->ButtonText();
        b.state = QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Raised;
        b.palette = option.palette;
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &b, painter, option.widget);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QWidget* CGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                     const QModelIndex& /*index*/) const {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setFrame(false);
    return edit;
}

// Writes nothing back, so closing the editor leaves the row's text as it was.
void CGridDelegate::setModelData(QWidget* /*editor*/, QAbstractItemModel* /*model*/,
                                 const QModelIndex& /*index*/) const {}

CMyMFCPropertyGridCtrl::CMyMFCPropertyGridCtrl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    setHeaderHidden(true);
    setItemDelegate(new CGridDelegate(this));
    // With no triggers set, an editor opens only when a row's OnEdit asks for it.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, moves arrive only while a button is held and the hand cursor would not
    // follow the pointer.
    setMouseTracking(true);
    setRootIsDecorated(true);
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    setAlternatingRowColors(false);
    header()->setStretchLastSection(true);
}

// A viewport 400 pixels wide gives 400 / 2 * 9 / 10 = 180 pixels for the names; the last column
// stretches over the remainder.
void CMyMFCPropertyGridCtrl::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    // The name column at nine tenths of its default width, half the grid's.
    setColumnWidth(0, viewport()->width() / 2 * 9 / 10);
}

QTreeWidgetItem* CMyMFCPropertyGridCtrl::AddGroup(const QString& name) {
    auto* group = new QTreeWidgetItem(this, QStringList{name});
    group->setForeground(0, QColor(kGridGroupRed, kGridGroupGreen, kGridGroupBlue));
    QFont f = font();
    f.setBold(true);
    group->setFont(0, f);
    group->setFirstColumnSpanned(true);
    group->setFlags(Qt::ItemIsEnabled);
    group->setExpanded(true);
    return group;
}

// This deletes the row objects, so row pointers kept elsewhere must be dropped at the same moment.
void CMyMFCPropertyGridCtrl::RemoveAll() { clear(); }

CGridProperty* CMyMFCPropertyGridCtrl::RowAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? RowOf(index) : nullptr;
}

bool CMyMFCPropertyGridCtrl::WantsHandCursor(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return false;
    auto* link = dynamic_cast<CLinkProperty*>(RowOf(index));
    // The class name is compared as well, so a derived link row that reports another name gets no
    // hand cursor.
    if (!link || std::string(link->ClassName()) != "CLinkProperty")
        return false;
    return link->ValueIsLink() || pos.x() < columnViewportPosition(1);
}

void CMyMFCPropertyGridCtrl::ClickAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    CGridProperty* row = index.isValid() ? RowOf(index) : nullptr;
    // Empty space and group headings have no row object, and a click there does nothing more.
    if (!row)
        return;
    setCurrentItem(row, index.column());
    if (index.column() == 0) {
        row->OnClickName();
        return;
    }
    // On a button row, a click on the value outside the button is swallowed and opens no editor.
    if (row->HasButton()) {
        const QRect valueRect = visualRect(index);
        if (CGridDelegate::ButtonRect(valueRect).contains(pos))
            row->OnClickButton();
        return;
    }
    row->OnEdit();
}

bool CMyMFCPropertyGridCtrl::TypeKey(int key) {
    auto* row = dynamic_cast<CGridProperty*>(currentItem());
    return row && row->PushChar(key);
}

void CMyMFCPropertyGridCtrl::mousePressEvent(QMouseEvent* event) {
    // The tree handles the press first, so its own selection work is done before the row's command
    // runs.
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        ClickAt(event->position().toPoint());
}

void CMyMFCPropertyGridCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (WantsHandCursor(event->position().toPoint()))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QTreeWidget::mouseMoveEvent(event);
}

void CMyMFCPropertyGridCtrl::keyPressEvent(QKeyEvent* event) {
    if (TypeKey(event->key())) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

}  // namespace qln::spanlar
