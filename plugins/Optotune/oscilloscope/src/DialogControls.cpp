#include "optotune/oscilloscope/DialogControls.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

#include "environment/LegacySettings.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "scanner/CScanner.h"

namespace qln::optotune {

void CDialogControls::Build(QDialog& dialog, const DialogTemplate& t) { m_controls = BuildTemplate(dialog, t); }

QWidget* CDialogControls::Replace(int id, QWidget* widget)
{
    QWidget* old = m_controls[id];
    if (old) {
        widget->setObjectName(old->objectName());
        widget->setGeometry(old->geometry());
        widget->setVisible(!old->isHidden());
        delete old;
    }
    m_controls[id] = widget;
    return widget;
}

void CDialogControls::Connect(QDialog& dialog, std::vector<std::vector<int>> radioGroups,
                              std::function<void(int)> onCommand, std::function<void(int, int)> onScroll)
{
    m_groups = std::move(radioGroups);
    for (auto& [id, w] : m_controls) {
        const int cid = id;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            QObject::connect(b, &QAbstractButton::clicked, &dialog, [this, cid, onCommand] {
                for (const auto& g : m_groups)
                    if (std::find(g.begin(), g.end(), cid) != g.end())
                        for (int other : g)
                            Check(other, other == cid);
                onCommand(cid);
            });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QObject::connect(e, &QLineEdit::textChanged, &dialog, [cid, onCommand] { onCommand(cid); });
        } else if (auto* s = qobject_cast<QScrollBar*>(w)) {
            QObject::connect(s, &QScrollBar::actionTriggered, &dialog,
                             [cid, onScroll](int action) { onScroll(cid, action); });
        }
    }
}

QWidget* CDialogControls::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QAbstractButton* CDialogControls::Button(int id) const { return qobject_cast<QAbstractButton*>(Control(id)); }

bool CDialogControls::IsChecked(int id) const
{
    const QAbstractButton* b = Button(id);
    return b && b->isChecked();
}

void CDialogControls::Check(int id, bool on)
{
    if (QAbstractButton* b = Button(id)) {
        b->setCheckable(true);
        const QSignalBlocker block(b);
        b->setChecked(on);
    }
}

void CDialogControls::Show(int id, bool on)
{
    if (QWidget* w = Control(id))
        w->setVisible(on);
}

bool CDialogControls::IsShown(int id) const
{
    const QWidget* w = Control(id);
    return w && !w->isHidden();
}

void CDialogControls::Enable(int id, bool on)
{
    if (QWidget* w = Control(id))
        w->setEnabled(on);
}

std::string CDialogControls::Text(int id) const
{
    const QWidget* w = Control(id);
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text().toStdString();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->text().toStdString();
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text().toStdString();
    if (const auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title().toStdString();
    return {};
}

void CDialogControls::SetText(int id, const std::string& text)
{
    QWidget* w = Control(id);
    if (!w)
        return;
    const QSignalBlocker block(w);
    const QString t = QString::fromStdString(text);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
}

OscPrintInputs PrintInputsOf(CScanner* scanner, int colour)
{
    OscPrintInputs in;
    if (char* name = scanner ? scanner->GetScannerNameCopy() : nullptr) {
        in.scannerName = name;
        delete[] name;
    }
    bool use = false;
    std::string fixedPath, chassis;
    if (ReadFixedPathFile(use, fixedPath, chassis) && use)
        in.scannerId = chassis;
    const QDateTime now = QDateTime::currentDateTime();
    in.date = now.date().toString(QStringLiteral("d/M-yyyy")).toStdString();
    in.time = now.time().toString(QStringLiteral("HH:mm:ss")).toStdString();
    in.colour = colour;
    return in;
}

}  // namespace qln::optotune
