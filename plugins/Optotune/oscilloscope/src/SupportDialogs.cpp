/*
 * Turns dialog templates into Qt widgets and wires them up, and implements the small dialogs built
 * this way. BuildTemplate creates the controls and returns a map from number to widget; the
 * helpers after it find, change and connect controls through that map. The dialogs follow one
 * pattern: the constructor builds and connects, OnInitDialog fills in the state, and DoModal or a
 * show function displays the result. The wait box is modeless and belongs to its caller through a
 * unique_ptr, while the warning dialog keeps reading the scanner as long as it is open.
 */
#include "optotune/oscilloscope/SupportDialogs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "controls/CaptionFit.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "operator/ResultViewer.h"
#include "platform/notify.h"
#include "platform/run_program.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

QFont DialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    return font;
}

DialogBaseUnits DialogFontUnits()
{
    const QFontMetrics fm(DialogFont());
    // Windows' average width: the extent of the 52 letters, halved and rounded.
    const int extent = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits u;
    // Integer arithmetic rounds half up: an extent of 338 gives 13, then 14 / 2 = 7, and 312 gives
    // 12, then 13 / 2 = 6. The lower limit of 1 keeps a failed font measurement from collapsing
    // every control to nothing.
    u.averageCharWidth = std::max(1, (extent / 26 + 1) / 2);
    u.height = std::max(1, fm.height());
    return u;
}

// The dialog is the parent of each control and deletes it, so the map holds borrowed pointers. A
// control with a negative id is created and placed but cannot be found later.
std::map<int, QWidget*> BuildTemplate(QDialog& dialog, const DialogTemplate& t)
{
    std::map<int, QWidget*> controls;
    const DialogBaseUnits u = DialogFontUnits();
    dialog.setFont(DialogFont());
    dialog.setWindowTitle(QString::fromUtf8(t.caption));
    const PixelRect size = DialogUnitsToPixels(u, 0, 0, t.width, t.height);
    dialog.resize(size.w, size.h);
    for (const OscControlSpec& c : t.controls) {
        const QString text = QString::fromUtf8(c.text);
        QWidget* w = nullptr;
        switch (c.kind) {
        case OscControlKind::Button:
        case OscControlKind::DefButton: {
            auto* b = new QPushButton(text, &dialog);
            // Qt makes push buttons in a dialog auto-default, which lets Enter press whichever has
            // the focus. Turning it off leaves Enter to the template's default button.
            b->setAutoDefault(false);
            b->setDefault(c.kind == OscControlKind::DefButton);
            w = b;
            break;
        }
        case OscControlKind::Group: w = new QGroupBox(text, &dialog); break;
        case OscControlKind::Radio: {
            auto* r = new QRadioButton(text, &dialog);
            // All radio buttons share the dialog as parent, and Qt would treat them as one
            // exclusive group. ConnectTemplateControls handles the real groups instead.
            r->setAutoExclusive(false);
            w = r;
            break;
        }
        case OscControlKind::Check: w = new QCheckBox(text, &dialog); break;
        case OscControlKind::Static:
        case OscControlKind::Frame: {
            auto* l = new QLabel(text, &dialog);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setWordWrap(true);
            w = l;
            break;
        }
        case OscControlKind::CentredStatic: {
            auto* l = new QLabel(text, &dialog);
            l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            l->setWordWrap(true);
            w = l;
            break;
        }
        case OscControlKind::HScroll: w = new QScrollBar(Qt::Horizontal, &dialog); break;
        case OscControlKind::Edit: w = new QLineEdit(text, &dialog); break;
        }
        const PixelRect r = DialogUnitsToPixels(u, c.x, c.y, c.w, c.h);
        w->setGeometry(r.x, r.y, r.w, r.h);
        if (c.id >= 0) {
            w->setObjectName(QString::number(c.id));
            controls[c.id] = w;
        }
        if (c.hidden)
            w->hide();
        if (c.disabled)
            w->setEnabled(false);
        // Fitting comes last because it works on the control's final size and text.
        qln::controls::FitCaption(*w);
    }
    return controls;
}

// Returns null for an unknown id. ShowControl, EnableControl, CheckButton and SetControlText
// accept that, so they can be used for controls a template lacks.
QWidget* FindControl(const std::map<int, QWidget*>& controls, int id)
{
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

QAbstractButton* ControlButton(const std::map<int, QWidget*>& controls, int id)
{
    return qobject_cast<QAbstractButton*>(FindControl(controls, id));
}

bool IsControlChecked(const std::map<int, QWidget*>& controls, int id)
{
    const QAbstractButton* b = ControlButton(controls, id);
    return b && b->isChecked();
}

void ShowControl(const std::map<int, QWidget*>& controls, int id, bool on)
{
    if (QWidget* w = FindControl(controls, id))
        w->setVisible(on);
}

void EnableControl(const std::map<int, QWidget*>& controls, int id, bool on)
{
    if (QWidget* w = FindControl(controls, id))
        w->setEnabled(on);
}

// Swaps in another widget under the same id. The old one is deleted, and its signal connections go
// with it, so replace controls before connecting them. For an id not yet in the map the widget is
// just entered, with no geometry set.
QWidget* ReplaceControl(std::map<int, QWidget*>& controls, int id, QWidget* control)
{
    QWidget*& slot = controls[id];
    if (QWidget* old = slot) {
        control->setObjectName(old->objectName());
        control->setGeometry(old->geometry());
        // isHidden() tells whether the control itself was hidden; isVisible() would be false for
        // every control while the dialog is not on screen yet.
        control->setVisible(!old->isHidden());
        delete old;
    }
    slot = control;
    return control;
}

// The timer comes back unstarted. The dialog is both its parent and the connection's context, so
// the callback cannot run after the dialog is destroyed.
QTimer* MakeDialogTimer(QDialog& dialog, bool singleShot, std::function<void()> onTimeout)
{
    auto* timer = new QTimer(&dialog);
    timer->setSingleShot(singleShot);
    QObject::connect(timer, &QTimer::timeout, &dialog, std::move(onTimeout));
    return timer;
}

void CentreOnDesktop(QWidget& window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out taskbars. In an area of 1920 by 1040 at the origin, a 400
        // by 300 window moves to 760, 370.
        const QRect g = screen->availableGeometry();
        window.move(g.x() + (g.width() - window.width()) / 2, g.y() + (g.height() - window.height()) / 2);
    }
}

// The lambdas keep raw widget pointers, so the map must be complete and its controls final before
// this call. Ids in unconnected get no handler.
void ConnectTemplateControls(QDialog& dialog, const std::map<int, QWidget*>& controls,
                             const std::vector<std::vector<int>>& radioGroups, std::function<void(int)> onCommand,
                             std::function<void(QScrollBar*, int)> onScroll, const std::vector<int>& unconnected)
{
    for (const auto& [id, w] : controls) {
        const int cid = id;
        if (std::find(unconnected.begin(), unconnected.end(), cid) != unconnected.end())
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const std::vector<int>* group = nullptr;
            for (const auto& g : radioGroups)
                if (std::find(g.begin(), g.end(), cid) != g.end())
                    group = &g;
            std::vector<QWidget*> members;
            // The button's own place is filled with null, so the list is non-empty even for a
            // group of one. For group 10, 11, 12, a click on 11 checks 11 and clears 10 and 12.
            if (group)
                for (int other : *group)
                    members.push_back(other == cid ? nullptr : FindControl(controls, other));
            // A click on a radio button that is already on would switch it off, as auto-exclusion
            // is disabled; checking it again here prevents that. The group is settled before
            // onCommand runs, so the handler reads the new state.
            QObject::connect(b, &QAbstractButton::clicked, &dialog, [b, members, onCommand, cid] {
                if (!members.empty())
                    CheckButton(b, true);
                for (QWidget* other : members)
                    if (other)
                        CheckButton(other, false);
                onCommand(cid);
            });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // Unlike clicked, textChanged also fires when code sets a new text, so SetControlText
            // can trigger the command.
            QObject::connect(e, &QLineEdit::textChanged, &dialog, [onCommand, cid] { onCommand(cid); });
        } else if (auto* s = qobject_cast<QScrollBar*>(w)) {
            QObject::connect(s, &QScrollBar::actionTriggered, &dialog, [s, onScroll](int action) { onScroll(s, action); });
        }
    }
}

void CheckButton(QWidget* control, bool on)
{
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        // A plain push button ignores setChecked until it is checkable. Signals are blocked so
        // that setting the state from code does not look like user input to toggled handlers.
        b->setCheckable(true);
        const QSignalBlocker block(b);
        b->setChecked(on);
    }
}

// Null or a widget of another type gives an empty string.
std::string ControlText(const QWidget* w)
{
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

void SetControlText(QWidget* w, const std::string& text)
{
    const QString t = QString::fromStdString(text);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(t);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
    // A new text may need a different fit in the same space. Null reaches this point without harm,
    // since each qobject_cast of null yields null.
    if (w)
        qln::controls::FitCaption(*w);
}

// ---- Light profile type ----
CSelectLightProfileType_Dialog::CSelectLightProfileType_Dialog(QWidget* parent) : QDialog(parent)
{
    m_controls = BuildTemplate(*this, SelectLightProfileTypeTemplate());
    // Each pair is a button's id and the type it selects: button 1071 chooses 3, 1072 chooses 2
    // and 1073 chooses 1.
    const std::pair<int, int> kButtons[] = {{1071, 3}, {1072, 2}, {1073, 1}};
    for (const auto& button : kButtons) {
        const int type = button.second;
        auto* b = static_cast<QPushButton*>(FindControl(m_controls, button.first));
        connect(b, &QPushButton::clicked, this, [this, type] { Choose(type); });
    }
}

QWidget* CSelectLightProfileType_Dialog::Control(int id) const { return FindControl(m_controls, id); }

bool CSelectLightProfileType_Dialog::OnInitDialog()
{
    FindControl(m_controls, 1071)->setFocus();
    return false;
}

int CSelectLightProfileType_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CSelectLightProfileType_Dialog::Choose(int type)
{
    // The type must be stored before done() ends exec(), as the caller reads m_iType once DoModal
    // returns.
    m_iType = type;
    done(QDialog::Accepted);
}

void CSelectLightProfileType_Dialog::closeEvent(QCloseEvent* event)
{
    // The close box reaches OnCancel, which keeps the dialog open.
    OnCancel();
    event->ignore();
}

// ---- Wait box ----
CWait_Dialog::CWait_Dialog() : QDialog(nullptr), m_strText(OscString(633))
{
    m_controls = BuildTemplate(*this, WaitTemplate());
    // The button only raises a flag and leaves the box open. The running work has to let events
    // through and check m_bCancel itself.
    connect(static_cast<QPushButton*>(FindControl(m_controls, 1106)), &QPushButton::clicked, this,
            [this] { m_bCancel = true; });
    setModal(false);
}

QWidget* CWait_Dialog::Control(int id) const { return FindControl(m_controls, id); }

// Serves as first setup and as refresh: SetWaitDialogText calls it again to show a new m_strText,
// which also recentres the box.
bool CWait_Dialog::OnInitDialog()
{
    CentreOnDesktop(*this);
    SetControlText(FindControl(m_controls, 1034), m_strText);
    return true;
}

void CWait_Dialog::OnOK() { QDialog::accept(); }

std::string CWait_Dialog::Text() const
{
    const auto* l = qobject_cast<const QLabel*>(FindControl(m_controls, 1034));
    return l ? l->text().toStdString() : std::string();
}

// At most one box exists per owner, so an earlier one is closed first. An empty text keeps the
// default that the constructor loaded.
void ShowWaitDialog(std::unique_ptr<CWait_Dialog>& owned, const std::string& text)
{
    if (owned)
        CloseWaitDialog(owned, nullptr);
    auto box = std::make_unique<CWait_Dialog>();
    if (!text.empty())
        box->m_strText = text;
    box->OnInitDialog();
    box->show();
    // Painted at once, because the caller may start long work before the event loop gets a turn.
    box->repaint();
    owned = std::move(box);
}

// The box is destroyed right here, not later by the event loop, so do not call this from one of
// the box's own handlers. Closing when none is open does nothing.
void CloseWaitDialog(std::unique_ptr<CWait_Dialog>& owned, QWidget* owner)
{
    if (!owned)
        return;
    owned->OnOK();
    owned.reset();
    if (owner)
        owner->setFocus();
}

void SetWaitDialogText(std::unique_ptr<CWait_Dialog>& owned, const std::string& text)
{
    if (owned) {
        owned->m_strText = text;
        owned->OnInitDialog();
    }
}

// ---- Save start/stop confirmation ----
CWarningDialog::CWarningDialog(QWidget* parent) : QDialog(parent)
{
    m_controls = BuildTemplate(*this, WarningTemplate());
    // Both buttons end the dialog through Close() with the same result code, so the answer lies in
    // m_bSave and not in what DoModal returns.
    connect(static_cast<QPushButton*>(FindControl(m_controls, 1)), &QPushButton::clicked, this, [this] {
        m_bClosed = true;
        m_bSave = true;
        Close();
    });
    connect(static_cast<QPushButton*>(FindControl(m_controls, 1172)), &QPushButton::clicked, this, [this] {
        m_bClosed = true;
        Close();
    });
}

CWarningDialog::~CWarningDialog() = default;

QWidget* CWarningDialog::Control(int id) const { return FindControl(m_controls, id); }

std::string CWarningDialog::TextFor(bool singleCamera, int camera)
{
    if (singleCamera) {
        char text[160];
        // Camera numbers map to letters, 0 to A and 2 to C; the clamp keeps the character within A
        // to Z.
        std::snprintf(text, sizeof text,
                      "You are about to save Start Stop for camera %c.\n\nThe adjust pattern must be placed "
                      "correctly on the glass plate.",
                      static_cast<char>('A' + std::clamp(camera, 0, 25)));
        return text;
    }
    return "You are about to save Start Stop for all cameras.\n\nThe adjust pattern must be placed correctly on the "
           "glass plate.";
}

bool CWarningDialog::OnInitDialog()
{
    SetControlText(FindControl(m_controls, 1034), TextFor(m_bSingleCamera, m_iCamera));
    // A single-shot timer starts the reading loop from inside exec(), when the dialog is already
    // on screen. Calling OnTimer directly would hold up DoModal before exec() was reached.
    m_pTimer = MakeDialogTimer(*this, true, [this] { OnTimer(); });
    m_pTimer->start(100);
    return true;
}

int CWarningDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CWarningDialog::OnTimer()
{
    m_pTimer->stop();
    m_bClosed = false;
    m_bSave = false;
    // This loop occupies the timer callback until the dialog closes. processEvents lets the
    // buttons work meanwhile, and the visibility test ends the loop if the dialog disappears
    // without m_bClosed being set. Without a scan object it only handles events.
    while (!m_bClosed) {
        if (m_pContScan) {
            (void)m_pContScan->ReadNext();
            ++m_iReads;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!isVisible())
            break;
    }
}

void CWarningDialog::reject()
{
    // Escape and the close box: closed, without touching the save flag.
    if (!m_bClosed)
        m_bClosed = true;
    Close();
}

// Calls done() directly, because reject() is overridden here and itself calls Close(), which would
// recurse without end.
void CWarningDialog::Close() { QDialog::done(QDialog::Rejected); }

// ---- Result viewer ----
void StartResultViewer(QWidget* parent, const std::string& format, const std::string& defaultExtension,
                       const std::string& filter, const std::string& name)
{
    OpenFileInViewer(parent, format, defaultExtension, filter, name);
}

}  // namespace qln::optotune
