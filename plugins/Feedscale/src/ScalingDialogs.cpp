/*
 * Shows scaling corrections in percent and keeps the visible edit, the hidden edit and the spin of
 * each value in step. Typing runs from the visible edit to the spin and the hidden edit; a spin
 * arrow runs through the hidden edit back to the visible one, and two flags keep these paths from
 * feeding each other. The base class does this, while the three dialogs add layout, first values
 * and their own OK or closing steps. Dialog 158 talks to the scanner itself; for the other two the
 * caller sets the percents before DoModal and reads them after it.
 */
#include "feedscale/ScalingDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CLinearity.h"
#include "controls/Gdi.h"
#include "feedscale/ScalingText.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/KeyboardControl.h"
#include "scanner/CScanner.h"

namespace feedscale {

namespace {

constexpr int kSpinWidth = 22;

// The open dialog 157, for the keyboard's callback.
C593_Feedscale_Scaling_Dialog* g_pOpenDialog = nullptr;

}  // namespace

// ---- The shared mechanism ----

CScalingDialogBase::CScalingDialogBase(FirstPosition first, QWidget* parent) : QDialog(parent), m_first(first) {}

// Controls are found by their object name, the decimal id, so an id must be unique within one
// dialog. The answer is null for an unknown id, and in the typed versions also for a control of
// another class.
QWidget* CScalingDialogBase::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }
QLineEdit* CScalingDialogBase::Edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }
QSpinBox* CScalingDialogBase::Spin(int id) const { return findChild<QSpinBox*>(QString::number(id)); }
QPushButton* CScalingDialogBase::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

ScalingGroup& CScalingDialogBase::AddGroup(const ScalingGroup& g, QRect visible, QRect spin)
{
    // Each group has its own allocation, so its address stays the same when the vector grows. The
    // signal handlers connected below keep that address.
    m_groups.push_back(std::make_unique<ScalingGroup>(g));
    ScalingGroup& group = *m_groups.back();
    group.visible = new QLineEdit(this);
    group.visible->setObjectName(QString::number(group.visibleId));
    group.visible->setGeometry(visible);
    group.visible->setMaxLength(static_cast<int>(kMaxEditText) + 100);
    group.hidden = new QLineEdit(this);
    group.hidden->setObjectName(QString::number(group.hiddenId));
    group.hidden->setGeometry(visible.adjusted(0, visible.height() + 4, 0, visible.height() + 4));
    group.hidden->hide();
    group.spin = new QSpinBox(this);
    group.spin->setObjectName(QString::number(group.spinId));
    group.spin->setGeometry(spin);
    group.spin->setRange(-100, 100);
    group.spin->setValue(0);
    // Only its arrows are of use: the numbers are in the two edits.
    group.spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    group.spin->setFocusPolicy(Qt::NoFocus);
    group.spin->setStyleSheet("QSpinBox { color: transparent; selection-color: transparent; "
                              "selection-background-color: transparent; }");
    ScalingGroup* p = &group;
    connect(group.visible, &QLineEdit::textChanged, this, [this, p] { OnVisibleChanged(*p); });
    connect(group.hidden, &QLineEdit::textChanged, this, [this, p] { OnHiddenChanged(*p); });
    // The hidden edit is the spin's buddy: it shows the spin's position.
    connect(group.spin, &QSpinBox::valueChanged, this,
            [p](int position) { p->hidden->setText(QString::fromStdString(ThousandthsText(position))); });
    return group;
}

ScalingGroup* CScalingDialogBase::Group(int visibleId)
{
    for (auto& g : m_groups)
        if (g->visibleId == visibleId) return g.get();
    return nullptr;
}

QLabel* CScalingDialogBase::AddLabel(int id, const QString& text, QRect where)
{
    auto* label = new QLabel(text, this);
    if (id != -1) label->setObjectName(QString::number(id));
    label->setGeometry(where);
    return label;
}

QPushButton* CScalingDialogBase::AddButton(int id, const QString& text, QRect where, bool isDefault)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::number(id));
    button->setGeometry(where);
    button->setDefault(isDefault);
    button->setAutoDefault(isDefault);
    if (id == 1) connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
    if (id == 2) connect(button, &QPushButton::clicked, this, [this] { reject(); });
    return button;
}

void CScalingDialogBase::WriteVisible(ScalingGroup& group, const std::string& text)
{
    group.visible->setText(QString::fromStdString(text));
}

void CScalingDialogBase::FocusAndSelect(int id)
{
    if (QLineEdit* edit = Edit(id)) {
        edit->setFocus();
        edit->selectAll();
    }
}

// The first texts are written before exec, hence before the first paint, so the change handlers
// pass over them. Nothing clears m_bPaintedOnce again; the test item builds a new dialog for each
// run.
int CScalingDialogBase::DoModal()
{
    OnInitDialog();
    return exec();
}

// Moves the spin and the hidden edit without touching the percent. The spin holds the position to
// its range, but the hidden edit gets it in full: typing 5 in a group limited to 1000 leaves the
// spin at 1000 and the hidden edit at 5000. Typing on to "5." comes here again with the same 5000,
// a write that changes nothing.
void CScalingDialogBase::SetSpinPosition(ScalingGroup& group, int position)
{
    {
        // Without the blocker the spin would write the hidden edit itself, before the flag is set,
        // and that change would be taken for an arrow step.
        const QSignalBlocker quiet(group.spin);
        group.spin->setValue(position);
    }
    const QString text = QString::fromStdString(ThousandthsText(position));
    // The write below comes back as a change of the hidden edit; it is the
    // dialog's own and must not turn into a percent again. A write that
    // changes nothing raises no change, and nothing is to be ignored.
    m_bIgnoreNextChange = m_bPaintedOnce && group.hidden->text() != text;
    // Before the first paint OnHiddenChanged returns without clearing the flag, which is why the
    // flag is set only once the dialog has painted.
    group.hidden->setText(text);
}

void CScalingDialogBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    for (auto& g : m_groups) {
        g->spin->setRange(g->minThousandths, g->maxThousandths);
        // 0.9996 % starts at 1000 when rounded and at 999 when truncated. A correction of 40 %
        // gives 40000, which the clamp turns into 32767; the percent and its visible text stay at
        // 40.
        const int position = m_first == FirstPosition::Rounded ? RoundedThousandths(g->percent)
                                                               : TruncatedThousandths(g->percent);
        // The position is the up-down's 16 bits.
        SetSpinPosition(*g, static_cast<int16_t>(std::clamp(position, -32768, 32767)));
    }
}

void CScalingDialogBase::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    m_bPaintedOnce = true;
}

void CScalingDialogBase::OnVisibleChanged(ScalingGroup& group)
{
    if (!m_bPaintedOnce) return;
    // The percent keeps digits beyond the third: "0.2504" is stored as 0.2504 while the spin goes
    // to 250.
    group.percent = LeadingDouble(PercentCopy(group.visible->text().toStdString()));
    const int n = TruncatedThousandths(group.percent);
    if (n != group.spin->value()) SetSpinPosition(group, n);
}

// An arrow step from 249 to 250 puts "250" into the hidden edit, which gives 0.25 and the visible
// text "0.250". That change parses back to 0.25, whose 250 is already the spin's position, so the
// chain ends.
void CScalingDialogBase::OnHiddenChanged(ScalingGroup& group)
{
    if (!m_bPaintedOnce) return;
    if (m_bIgnoreNextChange) {
        // The flag covers one change only; left set, it would swallow the next arrow step.
        m_bIgnoreNextChange = false;
        return;
    }
    const double percent = LeadingInt(group.hidden->text().toStdString()) / 1000.0;
    if (percent == group.percent) return;
    group.percent = percent;
    WriteVisible(group, PercentText(percent));
    group.visible->selectAll();
}

// Values are stored group by group, so a refusal at a later group leaves the earlier ones already
// updated. They are complete only when the answer is true.
bool CScalingDialogBase::ExchangeAndValidate()
{
    auto refuse = [this](QLineEdit* edit, const std::string& message) {
        qln::op::Ask({windowTitle().toStdString(), message, qln::op::Buttons::Ok, qln::op::Answer::Ok});
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    for (auto& g : m_groups) {
        if (!Exchanged(*g)) continue;
        const auto percent = ExchangeDouble(g->visible->text().toStdString());
        // Both ends are allowed, so 1.9 passes a limit of 1.9. NaN would slip through these
        // comparisons, so the test relies on ExchangeDouble accepting finite numbers only.
        if (!percent || *percent < g->minPercent || *percent > g->maxPercent)
            return refuse(g->visible, RangeMessage(g->minPercent, g->maxPercent));
        g->percent = *percent;
        const auto thousandths = ExchangeInt(g->hidden->text().toStdString());
        if (!thousandths || *thousandths < g->minThousandths || *thousandths > g->maxThousandths)
            return refuse(g->visible, RangeMessage(g->minThousandths, g->maxThousandths));
        g->thousandths = *thousandths;
    }
    return true;
}

void CScalingDialogBase::OnOK()
{
    if (ExchangeAndValidate()) accept();
}

// ---- Dialog 155 ----

CFeedscale_Scaling_Dialog::CFeedscale_Scaling_Dialog(QWidget* parent)
    : CScalingDialogBase(FirstPosition::Truncated, parent)
{
    setObjectName("155");
    setWindowTitle("Adjust Y-Axis Scaling");
    setFixedSize(280, 155);
    AddLabel(-1, "Adjustment", {15, 22, 80, 20});
    // The braces hold the ids of visible edit, hidden edit and spin, then one range in two units:
    // 1.9 % and 1900 thousandths. Change both together, and the range label with them.
    AddGroup({1000, 1003, 1002, -1.9, 1.9, -1900, 1900}, {100, 20, 90, 22}, {190, 20, kSpinWidth, 22});
    AddLabel(-1, "Range [-1.900 : 1.900]", {100, 48, 175, 20});
    AddButton(1, "&OK", {40, 110, 90, 28}, true);
    AddButton(2, "&Cancel", {150, 110, 90, 28}, false);
}

void CFeedscale_Scaling_Dialog::OnInitDialog()
{
    ScalingGroup& g = *m_groups[0];
    WriteVisible(g, PercentText(g.percent));
    // SetPercent leaves the thousandths alone, so a fresh dialog has 0 here until showEvent writes
    // the position worked out from the percent.
    g.hidden->setText(QString::fromStdString(ThousandthsText(g.thousandths)));
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    FocusAndSelect(1000);
}

// ---- Dialog 158 ----

C593_Manual_XY_Scaling_Dialog::C593_Manual_XY_Scaling_Dialog(QWidget* parent)
    : CScalingDialogBase(FirstPosition::Rounded, parent)
{
    setObjectName("158");
    setWindowTitle("Manual X/Y-Axis scaling");
    setFixedSize(700, 350);
    QFont big = font();
    big.setPointSize(12);
    setFont(big);
    AddLabel(1015, "User Settings ( scan application )", {15, 10, 330, 26});
    AddLabel(1014, "Calibrated Settings", {360, 10, 330, 26});
    AddLabel(1017, "Y-axis scaling (%):", {25, 50, 170, 30});
    AddLabel(1016, "X-axis scaling (%):", {25, 150, 170, 30});
    AddLabel(1013, "Y-axis scaling (%):", {370, 50, 170, 30});
    AddLabel(1012, "X-axis scaling (%):", {370, 150, 170, 30});
    // The four groups must be added in the order of the enum that starts with kUserY, because
    // m_groups is indexed with it.
    AddGroup({1019, 1022, 1021, -1.0, 1.0, -1000, 1000}, {200, 50, 110, 30}, {310, 50, kSpinWidth + 6, 30});
    AddGroup({1018, 1023, 1020, -1.0, 1.0, -1000, 1000}, {200, 150, 110, 30}, {310, 150, kSpinWidth + 6, 30});
    AddGroup({1004, 1008, 1007, -1.9, 1.9, -1900, 1900}, {530, 50, 110, 30}, {640, 50, kSpinWidth + 6, 30});
    AddGroup({1009, 1011, 1024, -1.0, 1.0, -1000, 1000}, {530, 150, 110, 30}, {640, 150, kSpinWidth + 6, 30});
    AddLabel(1027, "Range [-1.000 : 1.000]", {25, 88, 300, 26});
    AddLabel(1026, "Range [-1.000 : 1.000]", {25, 188, 300, 26});
    AddLabel(1025, "Range [-1.900 : 1.900]", {370, 88, 300, 26});
    AddLabel(1028, "Range [-1.000 : 1.000]", {370, 188, 300, 26});
    AddButton(1, "&OK", {200, 280, 130, 45}, true);
    AddButton(2, "&Cancel", {370, 280, 130, 45}, false);
}

bool C593_Manual_XY_Scaling_Dialog::Exchanged(const ScalingGroup& g) const
{
    // An X group that is not shown stays out of the exchange, since the operator could not correct
    // a refused value there.
    if (g.visibleId == 1018) return m_bShowUserX;
    if (g.visibleId == 1009) return m_bShowCalibrationX;
    return true;
}

void C593_Manual_XY_Scaling_Dialog::OnInitDialog()
{
    if (m_pScanner != nullptr) {
        CScaling& scaling = m_pScanner->Scaling();
        // A failed read leaves the value at 0 (the reads write only on success).
        (void)scaling.GetY_Percent(m_groups[kUserY]->percent, CScaling::User);
        if (m_bShowUserX) (void)scaling.GetX_Percent(m_groups[kUserX]->percent, CScaling::User);
        (void)scaling.GetY_Percent(m_groups[kCalibrationY]->percent, CScaling::Calibration);
    }
    for (auto& g : m_groups) WriteVisible(*g, PercentText(g->percent));
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr) {
        setWindowTitle(QString::fromLocal8Bit(caption));
        // The caption is this dialog's only: the host's next window has none.
        CCaption::SetGlobalCaptionPointer(nullptr);
    }
    // The flags must be set before DoModal, since they take effect here. Each list names the
    // label, edit, spin and range text of one X value.
    if (!m_bShowUserX)
        for (int id : {1016, 1018, 1020, 1026}) Control(id)->hide();
    if (!m_bShowCalibrationX)
        for (int id : {1012, 1009, 1024, 1028}) Control(id)->hide();
    for (auto& g : m_groups) g->hidden->hide();
    FocusAndSelect(1019);
}

void C593_Manual_XY_Scaling_Dialog::OnVisibleChanged(ScalingGroup& group)
{
    if (!m_bPaintedOnce) return;
    const std::string text = group.visible->text().toStdString();
    // One comma is replaced per pass, and setText calls this handler again: "1,2,3" becomes
    // "1.2,3", then "1.2.3", which parses as 1.2. The nested call has stored the percent by then,
    // so the outer one just returns.
    if (auto corrected = FirstCommaToPoint(text)) {
        // The rewrite comes back as a change that parses the corrected text.
        group.visible->setText(QString::fromStdString(*corrected));
        group.visible->end(false);
        return;
    }
    CScalingDialogBase::OnVisibleChanged(group);
}

void C593_Manual_XY_Scaling_Dialog::EnableInput(bool on)
{
    for (int id : {1019, 1018, 1004, 1009, 1}) Control(id)->setEnabled(on);
    Control(2)->setEnabled(true);
}

void C593_Manual_XY_Scaling_Dialog::OnOK()
{
    // With OK disabled, a second click handled by processEvents cannot enter OnOK again. That call
    // also lets the disabled controls be drawn before the scanner is written.
    EnableInput(false);
    QCoreApplication::processEvents();
    const double userY = m_groups[kUserY]->percent;
    const double calibrationY = m_groups[kCalibrationY]->percent;
    // The negated in-range test refuses NaN too: the text "nan" is read as NaN, and each
    // comparison with it is false.
    if (!(userY >= -1 && userY <= 1 && calibrationY >= -1.9 && calibrationY <= 1.9)) {
        EnableInput(true);
        qln::op::Ask({windowTitle().toStdString(), kOutOfRangeText, qln::op::Buttons::Ok, qln::op::Answer::Ok});
        return;
    }
    // The exchange comes before the writes: a text it refuses ("0.5x", whose
    // leading number passed the checks) must not reach the scanner.
    if (!ExchangeAndValidate()) {
        // A return that leaves the dialog open must enable the input again, or the operator could
        // only cancel.
        EnableInput(true);
        return;
    }
    if (m_pScanner != nullptr) {
        CScaling& scaling = m_pScanner->Scaling();
        // The thousandths of the shown value (a truncation of the binary
        // product would turn 1.005 into 1004).
        (void)scaling.SetY_ThousandsOfAPercent(TruncatedThousandths(m_groups[kUserY]->percent), CScaling::User);
        if (m_bShowUserX)
            (void)scaling.SetX_ThousandsOfAPercent(TruncatedThousandths(m_groups[kUserX]->percent), CScaling::User);
        (void)scaling.SetY_ThousandsOfAPercent(TruncatedThousandths(m_groups[kCalibrationY]->percent),
                                               CScaling::Calibration);
    }
    accept();
}

// ---- Dialog 157 ----

C593_Feedscale_Scaling_Dialog::C593_Feedscale_Scaling_Dialog(QWidget* parent)
    : CScalingDialogBase(FirstPosition::Truncated, parent)
{
    setObjectName("157");
    setWindowTitle("Y-Axis scaling");
    setFixedSize(760, 350);
    QFont big = font();
    big.setPointSize(12);
    setFont(big);
    AddLabel(1012, "Y-axis scaling:", {20, 20, 150, 30});
    AddGroup({1000, 1003, 1002, -1.9, 1.9, -1900, 1900}, {20, 55, 110, 30}, {130, 55, kSpinWidth + 6, 30});
    AddLabel(1013, "Range [-1.900 : 1.900]", {20, 90, 200, 26});
    AddLabel(1014, "X-axis scaling:", {20, 130, 150, 30});
    AddGroup({1001, 1006, 1005, -1.0, 1.0, -1000, 1000}, {20, 165, 110, 30}, {130, 165, kSpinWidth + 6, 30});
    AddLabel(1015, "Range [-1.000 : 1.000]", {20, 200, 200, 26});
    m_pKeyboard = new qln::optotune::C593_Keyboard_Control(this);
    m_pKeyboard->setObjectName("1004");
    m_pKeyboard->setGeometry(200, 20, 540, 210);
    AddButton(1, "&OK", {230, 280, 130, 45}, true);
    AddButton(2, "&Cancel", {400, 280, 130, 45}, false);
}

// Covers a dialog destroyed without passing through done. The comparison keeps it from clearing
// the entry of another dialog that has opened since.
C593_Feedscale_Scaling_Dialog::~C593_Feedscale_Scaling_Dialog()
{
    if (g_pOpenDialog == this) g_pOpenDialog = nullptr;
}

C593_Feedscale_Scaling_Dialog* C593_Feedscale_Scaling_Dialog::OpenDialog() { return g_pOpenDialog; }

// The callback is static and carries only the key, so the dialog is found through g_pOpenDialog.
// Keys other than "ENTER" have no effect here.
void C593_Feedscale_Scaling_Dialog::OnKey(const std::string& key)
{
    if (g_pOpenDialog != nullptr && key == "ENTER") g_pOpenDialog->OnOK();
}

void C593_Feedscale_Scaling_Dialog::OnInitDialog()
{
    g_pOpenDialog = this;
    for (auto& g : m_groups) {
        WriteVisible(*g, PercentText(g->percent));
        g->hidden->setText(QString::fromStdString(ThousandthsText(TruncatedThousandths(g->percent))));
    }
    m_pKeyboard->m_iLayout = qln::optotune::kFullKeyboard;
    m_pKeyboard->m_pTargetEdit = m_groups[0]->visible;
    m_pKeyboard->m_bShowDigits = true;
    m_pKeyboard->m_bShowSigns = true;
    m_pKeyboard->m_bShowDelete = true;
    m_pKeyboard->m_bShowEnter = true;
    m_pKeyboard->m_bShowLetters = false;
    m_pKeyboard->m_bShowSpace = false;
    m_pKeyboard->m_bShowCaps = false;
    m_pKeyboard->SetNotify(&C593_Feedscale_Scaling_Dialog::OnKey);
    m_pKeyboard->InitControl();
    FocusAndSelect(1000);
}

void C593_Feedscale_Scaling_Dialog::paintEvent(QPaintEvent* event)
{
    CScalingDialogBase::paintEvent(event);
    const qln::controls::COLORREF background = m_pKeyboard->m_crBackground;
    // These three values count as no background chosen. Once another colour is stored the test
    // fails, so later paints do not redraw the keyboard.
    if (background == 0 || background == 0xFFFFFFFFu || background == 0xFFFFFFu) {
        // The dialog's face at (3, 3): what the keyboard's keys stand on.
        m_pKeyboard->m_crBackground = qln::controls::RefFromColor(palette().color(backgroundRole()));
        m_pKeyboard->Redraw();
    }
}

// QDialog's accept and reject both end in done, so OK, Cancel and the keyboard's "ENTER" all pass
// through here when they close the dialog.
void C593_Feedscale_Scaling_Dialog::done(int result)
{
    // A late key of the keyboard must not reach a closed dialog.
    if (g_pOpenDialog == this) g_pOpenDialog = nullptr;
    QDialog::done(result);
}

}  // namespace feedscale
