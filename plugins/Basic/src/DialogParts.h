// Controls named by their dialog ids, as the tests and the hosts find them.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <string>

#include "Sharedstate/RunFlags.h"

namespace basic::detail {

// Reads `text` as UTF-8.
inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// The object name is the id in decimal, so id 1025 becomes "1025", which Find looks up; the parent
// owns the widget and deletes it.
template <typename Widget>
Widget* Named(QWidget* parent, int id, const QString& text)
{
    auto* w = new Widget(text, parent);
    w->setObjectName(QString::number(id));
    return w;
}

// Searches nested children too; null when no child has both that name and that type.
template <typename Widget = QWidget>
Widget* Find(const QWidget* dialog, int id)
{
    return dialog->findChild<Widget*>(QString::number(id));
}

// An id with neither a label nor a push button is ignored.
inline void SetText(const QWidget* dialog, int id, const std::string& text)
{
    if (auto* label = Find<QLabel>(dialog, id)) label->setText(Q(text));
    else if (auto* button = Find<QPushButton>(dialog, id)) button->setText(Q(text));
}

// Unlike SetText this also finds check boxes and radio buttons; an unknown id gives an empty text.
inline QString TextOf(const QWidget* dialog, int id)
{
    if (auto* label = Find<QLabel>(dialog, id)) return label->text();
    if (auto* button = Find<QAbstractButton>(dialog, id)) return button->text();
    return {};
}

inline void ApplyGlobalCaption(QDialog& dialog)
{
    // A null or empty caption keeps the title the dialog already has.
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr && *caption != '\0')
        dialog.setWindowTitle(QString::fromLocal8Bit(caption));
}

}  // namespace basic::detail
