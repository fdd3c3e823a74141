/*
 * Shrinks the font of buttons, labels and group boxes until their captions fit. FitCaptions hands
 * each descendant widget of a window to FitCaption, which starts from the parent's font and goes
 * down in half points, asking Fits at each size. Fits measures the text as AsDrawn leaves it,
 * without mnemonic markers, against the room the control has.
 */
#include "controls/CaptionFit.h"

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

#include <algorithm>

namespace qln::controls {
namespace {

QString AsDrawn(QString text)
{
    // The doubled ampersand is parked as a control character so that removing the single markers
    // spares it: "Save && &Exit" becomes "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

int WidestLine(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// Whether the caption fits at `font`; nothing to fit (no caption, another
// kind of control) counts as fitting.
bool Fits(const QWidget& w, const QFont& font)
{
    const QFontMetrics fm(font);
    if (const auto* b = qobject_cast<const QAbstractButton*>(&w)) {
        const QString text = AsDrawn(b->text());
        if (text.isEmpty())
            return true;
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(b))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(b))
            element = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<const QPushButton*>(b))
            return true;
        QStyleOptionButton option;
        option.initFrom(b);
        // initFrom took the control's present metrics; the room is wanted for the font under
        // trial.
        option.fontMetrics = fm;
        option.text = b->text();
        if (const auto* p = qobject_cast<const QPushButton*>(b); p && p->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect room = b->style()->subElementRect(element, &option, b);
        const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
        // Up to two pixels a line may hang over: three lines of 15 pixels pass in a height of 39.
        return WidestLine(fm, text) <= room.width() && lines * fm.height() <= room.height() + 2 * lines;
    }
    if (const auto* l = qobject_cast<const QLabel*>(&w)) {
        const QString text = AsDrawn(l->text());
        if (text.isEmpty() || l->textFormat() == Qt::RichText)
            return true;
        const QRect room = l->contentsRect();
        if (!l->wordWrap())
            return WidestLine(fm, text) <= room.width();
        // Wrapping breaks between words only, so a single word wider than the room fails however
        // high the label is.
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (fm.horizontalAdvance(word) > room.width())
                return false;
        return fm.boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, text).height() <= room.height();
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(&w)) {
        const QString text = AsDrawn(g->title());
        return text.isEmpty() || fm.horizontalAdvance(text) + 2 * fm.horizontalAdvance(QLatin1Char(' ')) <= g->width();
    }
    return true;
}

}  // namespace

void FitCaption(QWidget& control)
{
    // Starting from the parent's font lets a caption shrunk earlier grow back once there is room.
    QFont font = control.parentWidget() ? control.parentWidget()->font() : control.font();
    if (Fits(control, font)) {
        if (control.font() != font)
            control.setFont(font);
        return;
    }
    double size = font.pointSizeF();
    if (size <= 0)
        return;  // a pixel-sized font: left as it is
    // No size below kLeastCaptionPointSize is tried; if none fits, the smallest one tried is set.
    while (size - 0.5 >= kLeastCaptionPointSize) {
        size -= 0.5;
        font.setPointSizeF(size);
        if (Fits(control, font))
            break;
    }
    control.setFont(font);
}

void FitCaptions(QWidget& window)
{
    for (QWidget* w : window.findChildren<QWidget*>())
        FitCaption(*w);
}

}  // namespace qln::controls
