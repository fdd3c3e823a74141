// Whether every caption of a window fits its control at the control's font:
// the text's extent (QFontMetrics) against the room the style gives the text
// in that control's geometry (a button's contents, a check box's or radio
// button's label beside its indicator, a label's contents, a group box's
// title). A wrapping label fits when its longest word fits a line and its
// lines fit its height. Only the controls the window shows count (or would
// show once it is shown itself): a control the window keeps hidden (a
// placeholder that only mirrors a state) has no caption anyone reads.
#pragma once
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace qlntest {

// The text as drawn: mnemonic marks out, "&&" as one "&".
inline QString CaptionAsDrawn(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// One line per caption that does not fit: the control's name, its text and
// the pixels it needs against those it has.
inline std::vector<std::string> ClippedCaptions(const QWidget& root)
{
    std::vector<std::string> clipped;
    auto report = [&](const QWidget& w, const QString& text, int needs, int has) {
        clipped.push_back((w.objectName().isEmpty() ? std::string(w.metaObject()->className())
                                                    : w.objectName().toStdString()) +
                          " \"" + text.toStdString() + "\" needs " + std::to_string(needs) + " px, has " +
                          std::to_string(has));
    };
    for (const QWidget* w : root.findChildren<const QWidget*>()) {
        if (!w->isVisibleTo(&root))
            continue;
        const QFontMetrics fm(w->font());
        if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            const QString text = CaptionAsDrawn(b->text());
            if (text.isEmpty())
                continue;
            QStyleOptionButton option;
            option.initFrom(b);
            option.text = b->text();
            QStyle::SubElement element = QStyle::SE_PushButtonContents;
            if (qobject_cast<const QCheckBox*>(b))
                element = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<const QRadioButton*>(b))
                element = QStyle::SE_RadioButtonContents;
            else if (!qobject_cast<const QPushButton*>(b))
                continue;
            if (const auto* p = qobject_cast<const QPushButton*>(b); p && p->autoDefault())
                option.features |= QStyleOptionButton::AutoDefaultButton;
            const QRect room = b->style()->subElementRect(element, &option, b);
            int needs = 0;
            for (const QString& line : text.split(QLatin1Char('\n')))
                needs = std::max(needs, fm.horizontalAdvance(line));
            if (needs > room.width())
                report(*w, text, needs, room.width());
            const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
            if (lines * fm.height() > room.height() + 2 * lines)
                report(*w, text, lines * fm.height(), room.height());
        } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
            const QString text = CaptionAsDrawn(l->text());
            if (text.isEmpty() || l->textFormat() == Qt::RichText)
                continue;
            const QRect room = l->contentsRect();
            if (l->wordWrap()) {
                int longest = 0;
                for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    longest = std::max(longest, fm.horizontalAdvance(word));
                if (longest > room.width())
                    report(*w, text, longest, room.width());
                const int height = fm.boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, text).height();
                if (height > room.height())
                    report(*w, text, height, room.height());
            } else {
                int needs = 0;
                for (const QString& line : text.split(QLatin1Char('\n')))
                    needs = std::max(needs, fm.horizontalAdvance(line));
                if (needs > room.width())
                    report(*w, text, needs, room.width());
            }
        } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
            const QString text = CaptionAsDrawn(g->title());
            if (text.isEmpty())
                continue;
            QStyleOptionGroupBox option;
            option.initFrom(g);
            option.text = g->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect room = g->rect();
            const int needs = fm.horizontalAdvance(text) + 2 * fm.horizontalAdvance(QLatin1Char(' '));
            if (needs > room.width())
                report(*w, text, needs, room.width());
        }
    }
    return clipped;
}

}  // namespace qlntest
