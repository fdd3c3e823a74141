// The Info page's property grid: a two-column tree of groups and rows, with
// read-only rows whose value can be selected and copied, link rows that run
// a command of the page, and a row with a push button in its value column.
#pragma once

#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <string>

namespace qln::spanlar {

class CTrayPage4;

inline constexpr int kGridGroupRed = 79, kGridGroupGreen = 79, kGridGroupBlue = 79;

// A row of the grid (the name in column 0, the value in column 1).
class CGridProperty : public QTreeWidgetItem {
public:
    CGridProperty(const QString& name, const QString& value);
    virtual const char* ClassName() const { return "CGridProperty"; }
    QString Name() const { return text(0); }
    QString Value() const { return text(1); }
    void SetValue(const QString& value) { setText(1, value); }
    // The grid asks the row to start editing; false: no editing.
    virtual bool OnEdit() { return false; }
    virtual void OnClickName() {}
    // A key typed on the selected row; true: swallowed.
    virtual bool PushChar(int /*key*/) { return false; }
    virtual bool HasButton() const { return false; }
    virtual void OnClickButton() {}
};

class CPropertyGridReadOnlyProperty : public CGridProperty {
public:
    CPropertyGridReadOnlyProperty(const QString& name, const QString& value);
    const char* ClassName() const override { return "CPropertyGridReadOnlyProperty"; }
    // Opens the read-only editor on the value.
    bool OnEdit() override;
};

class CLinkProperty : public CGridProperty {
public:
    CLinkProperty(const QString& name, CTrayPage4* owner, int nameCommand, const QString& valueText, int data,
                  bool valueIsLink, int valueCommand);
    const char* ClassName() const override { return "CLinkProperty"; }
    bool OnEdit() override;
    void OnClickName() override;
    bool PushChar(int key) override;
    bool ValueIsLink() const { return m_valueIsLink; }
    int NameCommand() const { return m_nameCommand; }
    int ValueCommand() const { return m_valueCommand; }

private:
    int m_nameCommand;
    CTrayPage4* m_owner;
    bool m_valueIsLink;
    int m_valueCommand;
};

class COneButtonProp : public CGridProperty {
public:
    COneButtonProp(const QString& name, const QString& value, CTrayPage4* owner, const QString& buttonText,
                   int command);
    const char* ClassName() const override { return "COneButtonProp"; }
    bool HasButton() const override { return true; }
    void OnClickButton() override;
    bool OnEdit() override { return false; }
    QString ButtonText() const { return m_buttonText; }
    int Command() const { return m_command; }

private:
    QString m_buttonText;
    int m_command;
    CTrayPage4* m_owner;
};

// Draws the link texts and the button rows; the value editor is read-only.
class CGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // Blue, 3 pixels in, underlined 3 pixels above the bottom, an ellipsis.
    static void DrawLinkText(QPainter* painter, QRect rect, const QString& text, const QPalette& palette);
    static QRect ButtonRect(const QRect& valueRect);
};

class CMyMFCPropertyGridCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CMyMFCPropertyGridCtrl(QWidget* parent = nullptr);
    // A group (top level, drawn in RGB 79, 79, 79).
    QTreeWidgetItem* AddGroup(const QString& name);
    void RemoveAll();
    CGridProperty* RowAt(const QPoint& viewportPos) const;
    // The cursor the grid shows at a viewport position: the hand over link
    // names and link values.
    bool WantsHandCursor(const QPoint& viewportPos) const;
    // The mouse and key handling without events (also the tests' way in).
    void ClickAt(const QPoint& viewportPos);
    bool TypeKey(int key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace qln::spanlar
