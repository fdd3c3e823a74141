#include "basic/MotorTest.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "DialogParts.h"
#include "basic/Strings.h"
#include "binding/ScanFwd.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"

namespace basic {

using detail::Find;
using detail::Named;
using detail::Q;

namespace {

constexpr int kMicroSteps[] = {1, 2, 4, 8, 16, 32, 64};
// Box 1048 of the 593 dialog gets the maximum once per loaded plug-in.
std::atomic<bool> g_specialBoxWritten{false};

QPushButton* AddButton(QWidget* owner, QLayout* layout, int id, const char* text)
{
    auto* b = Named<QPushButton>(owner, id, text);
    layout->addWidget(b);
    return b;
}

QLabel* AddLabel(QWidget* owner, QLayout* layout, int id, const char* text)
{
    auto* l = Named<QLabel>(owner, id, text);
    l->setMinimumWidth(200);
    layout->addWidget(l);
    return l;
}

}  // namespace

// --- Common to both dialogs.

MotorDialogBase::MotorDialogBase(int scannerHandle, int dialogId, const char* caption, QWidget* parent)
    : QDialog(parent), m_handle(scannerHandle)
{
    if (scannerHandle != -1) m_scanner.AttachHandle(scannerHandle);
    setObjectName(QString::number(dialogId));
    setWindowTitle(caption);
    auto* outer = new QHBoxLayout(this);
    m_leftColumn = new QWidget(this);
    outer->addWidget(m_leftColumn);
    auto* left = new QVBoxLayout(m_leftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    AddLabel(m_leftColumn, left, kDirectionText, "");
    AddLabel(m_leftColumn, left, kSpeedText, "");
    AddButton(m_leftColumn, left, kReverse, "&Reverse");
    AddButton(m_leftColumn, left, kForward, "&Forward");
    AddButton(m_leftColumn, left, kStop, "&Stop");
    auto* speeds = new QGridLayout;
    left->addLayout(speeds);
    speeds->addWidget(Named<QPushButton>(m_leftColumn, kMinimum, "M&inimum speed"), 0, 0);
    speeds->addWidget(Named<QPushButton>(m_leftColumn, kMaximum, "M&aximum speed"), 0, 1);
    for (int id : {kMinText, kMaxText}) {
        auto* hz = Named<QLabel>(m_leftColumn, id, "(0 Hz)");
        hz->setAlignment(Qt::AlignHCenter);
        speeds->addWidget(hz, 1, id == kMinText ? 0 : 1);
    }
    auto* boxRow = new QHBoxLayout;
    left->addLayout(boxRow);
    boxRow->addWidget(new QLabel("Step frequency", m_leftColumn));
    m_box = new QLineEdit(m_leftColumn);
    m_box->setObjectName(QString::number(kFrequencyBox));
    boxRow->addWidget(m_box);
    m_spin = new QSpinBox(m_leftColumn);
    m_spin->setObjectName(QString::number(kSpin));
    m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_spin->setFixedWidth(80);
    m_spin->setRange(0, 0);
    boxRow->addWidget(m_spin);
    auto* feeder = Named<QCheckBox>(m_leftColumn, kFeeder, "F&eeder");
    auto* gear = Named<QCheckBox>(m_leftColumn, kGear, "&Gear");
    left->addWidget(feeder);
    left->addWidget(gear);
    feeder->hide();
    gear->hide();
    left->addWidget(Named<QLabel>(m_leftColumn, kStatic, "Static"));
    left->addWidget(Named<QCheckBox>(m_leftColumn, kRamping, "Ramping"));
    left->addStretch();
    AddButton(m_leftColumn, left, kExit, "E&xit");

    connect(Find<QPushButton>(this, kReverse), &QPushButton::clicked, this, [this] { OnReverse(); });
    connect(Find<QPushButton>(this, kForward), &QPushButton::clicked, this, [this] { OnForward(); });
    connect(Find<QPushButton>(this, kStop), &QPushButton::clicked, this, [this] { OnStop(); });
    connect(Find<QPushButton>(this, kMinimum), &QPushButton::clicked, this, [this] { OnMinimumSpeed(); });
    connect(Find<QPushButton>(this, kMaximum), &QPushButton::clicked, this, [this] { OnMaximumSpeed(); });
    connect(Find<QPushButton>(this, kExit), &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(feeder, &QCheckBox::clicked, this, [this] { OnFeeder(); });
    connect(gear, &QCheckBox::clicked, this, [this] { OnGear(); });
    connect(Find<QCheckBox>(this, kRamping), &QCheckBox::clicked, this, [this] { OnRamping(); });
    connect(m_box, &QLineEdit::textChanged, this, [this] { OnFrequencyChanged(); });
    // The spin control moves its buddy box, as the box's arrows would.
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int v) { m_box->setText(QString::number(v)); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
}

MotorDialogBase::~MotorDialogBase() { m_timer.stop(); }

int MotorDialogBase::DoModal()
{
    OnInitDialog();
    return exec();
}

QString MotorDialogBase::Text(int id) const
{
    if (id == kFrequencyBox) return m_box->text();
    if (auto* edit = Find<QLineEdit>(this, id)) return edit->text();
    return detail::TextOf(this, id);
}

void MotorDialogBase::TypeFrequency(const QString& text)
{
    if (m_box->text() == text) OnFrequencyChanged();
    else m_box->setText(text);
}

bool MotorDialogBase::Checked(int id) const
{
    auto* b = Find<QAbstractButton>(this, id);
    return b != nullptr && b->isChecked();
}

void MotorDialogBase::SetCheck(int id, bool checked)
{
    if (auto* b = Find<QAbstractButton>(this, id)) b->setChecked(checked);
}

void MotorDialogBase::Click(int id)
{
    if (auto* b = Find<QAbstractButton>(this, id)) b->click();
}

void MotorDialogBase::SetBoxText(int value) { TypeFrequency(QString::number(value)); }

std::string MotorDialogBase::BoxText(std::size_t max) const
{
    std::string text = m_box->text().toStdString();
    if (text.size() > max) text.resize(max);
    return text;
}

bool MotorDialogBase::SendBlock()
{
    const int sent = ScanFwd_SendDiagnostic(m_handle, m_block.bytes.data(), static_cast<int>(m_block.Length()));
    if (sent < 0) {
        ReportErrorCode(static_cast<QlnResult>(sent), m_handle);
        return false;
    }
    m_directionText = DirectionText(m_block.Direction());
    m_speedText = SpeedText(m_block.Frequency(), m_range);
    ShowTexts();
    return true;
}

void MotorDialogBase::ReadFrequencyReport()
{
    FrequencyReport report{};
    const int read = ScanFwd_ReceiveDiagnostic(m_handle, report.data(), static_cast<int>(report.size()));
    if (read < 0) {
        ReportErrorCode(static_cast<QlnResult>(read), m_handle);
        return;
    }
    m_range = DecodeFrequencyReport(report);
}

void MotorDialogBase::ShowTexts()
{
    if (!m_painted) return;
    detail::SetText(this, kDirectionText, m_directionText);
    detail::SetText(this, kSpeedText, m_speedText);
    detail::SetText(this, kMinText, HzText(m_range.min));
    detail::SetText(this, kMaxText, HzText(m_range.max));
    if (!m_spinRangeSet || m_spinMax != m_range.max) {
        const QSignalBlocker quiet(m_spin);
        m_spin->setRange(1, std::max(1, SpinMaximum()));
        if (!m_spinRangeSet) m_spin->setValue(m_range.max);
        m_spinRangeSet = true;
        m_spinMax = m_range.max;
    }
    OnTextsShown();
}

void MotorDialogBase::OnTimer(int timerId)
{
    if (timerId != kTimerId) return;
    MotorStateReport report{};
    if (ScanFwd_ReceiveDiagnostic(m_handle, report.data(), static_cast<int>(report.size())) < 0) return;
    const int direction = DecodeMotorState(report);
    if (direction == m_block.Direction()) return;
    m_directionText = DirectionText(direction);
    m_block.SetDirection(direction);
    ShowTexts();
}

void MotorDialogBase::OnMinimumSpeed()
{
    m_block.SetFrequency(kMinimumSpeedCode);
    SetBoxText(m_range.min);
}

void MotorDialogBase::OnMaximumSpeed()
{
    m_block.SetFrequency(kMaximumSpeedCode);
    SetBoxText(m_range.max);
}

void MotorDialogBase::OnForward()
{
    m_block.SetDirection(0);
    Send();
}

void MotorDialogBase::OnReverse()
{
    auto* feeder = Find<QCheckBox>(this, kFeeder);
    feeder->setEnabled(false);
    feeder->setChecked(false);
    m_block.SetFeeder(false);
    m_block.SetDirection(1);
    Send();
}

void MotorDialogBase::OnStop()
{
    auto* feeder = Find<QCheckBox>(this, kFeeder);
    feeder->setEnabled(true);
    feeder->setChecked(false);
    Find<QPushButton>(this, kReverse)->setEnabled(true);
    m_block.SetDirection(2);
    Send();
}

void MotorDialogBase::OnRamping() { m_block.SetRamping(Checked(kRamping)); }

void MotorDialogBase::OnFeeder()
{
    if (!m_painted) return;
    m_block.SetFeeder(Checked(kFeeder));
    Send();
}

void MotorDialogBase::OnGear()
{
    if (!m_painted) return;
    auto* feeder = Find<QCheckBox>(this, kFeeder);
    if (Checked(kGear)) {
        m_block.SetGear(true);
        feeder->setEnabled(true);
    } else {
        m_block.SetGear(false);
        if (feeder->isChecked()) {
            feeder->setChecked(false);
            feeder->setEnabled(false);
        }
        Find<QPushButton>(this, kReverse)->setEnabled(true);
    }
    Send();
}

void MotorDialogBase::OnFirstPaint()
{
    if (m_painted) return;
    m_painted = true;
    ShowTexts();
}

void MotorDialogBase::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    OnFirstPaint();
}

// --- The standard dialog.

CMotor_Test_Dialog::CMotor_Test_Dialog(int scannerHandle, QWidget* parent)
    : MotorDialogBase(scannerHandle, kDialogId, "Motor Test", parent)
{
    auto* outer = static_cast<QHBoxLayout*>(layout());
    auto* right = new QVBoxLayout;
    outer->addLayout(right);
    auto* current = new QGroupBox("Current", this);
    current->setObjectName(QString::number(kCurrentGroup));
    auto* currentLayout = new QVBoxLayout(current);
    for (int c = 0; c < 4; ++c) {
        auto* b = Named<QRadioButton>(current, kCurrent0 + c, QString("Current %1").arg(c));
        currentLayout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, c] { OnCurrent(c); });
    }
    right->addWidget(current);
    auto* steps = new QGroupBox("Steps", this);
    steps->setObjectName(QString::number(kStepsGroup));
    auto* stepsLayout = new QVBoxLayout(steps);
    for (int i = 0; i < 7; ++i) {
        const int s = kMicroSteps[i];
        auto* b = Named<QRadioButton>(steps, kSteps1 + i, QString("Steps %1").arg(s));
        stepsLayout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, s] { OnSteps(s); });
    }
    right->addWidget(steps);
    auto* decay = Named<QCheckBox>(this, kFastDecay, "Fast Current Decay");
    right->addWidget(decay);
    connect(decay, &QCheckBox::clicked, this, [this] { OnFastDecay(); });
}

CMotor_Test_Dialog::~CMotor_Test_Dialog()
{
    m_timer.stop();
    Send(1);
}

void CMotor_Test_Dialog::Send(int testState)
{
    if (m_testState != 1) m_scanner.Diagnostics().ExitTest();
    m_testState = testState;
    if (testState == 1) return;
    SendBlock();
}

void CMotor_Test_Dialog::OnInitDialog()
{
    Find<QWidget>(this, kStatic)->hide();
    const bool startMode = IsStartMode();
    m_block = MotorBlock{};
    m_block.SetDirection(1);
    m_block.SetFrequency(kMaximumSpeedCode);
    if (m_scanner.GetGeneration() >= 9 && m_scanner.InquiryPages().GetFlag(PageC1, 124, 0, false) &&
        !m_scanner.IsType7Or8())
        m_block.SetDirection(2);
    const bool ramping = RampingSupported();
    m_block.SetRamping(ramping);
    if (startMode) {
        m_block.SetParameterCount(ramping ? 7 : 10);
        Find<QWidget>(this, kReverse)->hide();
        detail::SetText(this, kForward, "Start");
        m_block.SetDirection(0);
        m_block.SetCurrent(3);
        m_block.SetMicroSteps(64);
        m_block.SetFastDecay(true);
        SetCheck(kCurrent0 + 3, true);
        SetCheck(kSteps1 + 6, true);
        SetCheck(kFastDecay, true);
    } else {
        // The dialog narrows to its left column: the current, steps and
        // decay groups are not offered.
        for (int id : {kCurrentGroup, kStepsGroup, kFastDecay}) Find<QWidget>(this, id)->hide();
    }
    if (ramping) SetCheck(kRamping, m_block.bytes[10] != 0);
    else Find<QWidget>(this, kRamping)->hide();
    adjustSize();
    Send(0);
    ReadFrequencyReport();
    Send(0);
    SetBoxText(m_range.max);
    detail::ApplyGlobalCaption(*this);
    m_timer.start(kPollMs);
}

void CMotor_Test_Dialog::OnCancel()
{
    m_timer.stop();
    if (IsStartMode()) {
        m_block.SetDirection(2);
        Send(0);
        plat::SleepMs(100);
    }
    QDialog::done(QDialog::Rejected);
}

void CMotor_Test_Dialog::OnFrequencyChanged()
{
    m_block.SetFrequency(StandardFrequencyFromBox(BoxText(kFrequencyBoxMax), m_range, m_block.Frequency()));
    if (m_painted) Send(0);
}

void CMotor_Test_Dialog::OnCurrent(int current)
{
    if (!Checked(kCurrent0 + current)) return;
    m_block.SetCurrent(current);
    Send(0);
}

void CMotor_Test_Dialog::OnSteps(int steps)
{
    for (int i = 0; i < 7; ++i)
        if (kMicroSteps[i] == steps && !Checked(kSteps1 + i)) return;
    m_block.SetMicroSteps(steps);
    Send(0);
}

void CMotor_Test_Dialog::OnFastDecay()
{
    m_block.SetFastDecay(Checked(kFastDecay));
    Send(0);
}

// --- The 593 dialog.

C593_Motor_Test_Dialog::C593_Motor_Test_Dialog(QWidget* parent)
    : MotorDialogBase(-1, kDialogId, "Motor test", parent)
{
    auto* group = new QGroupBox("Special Max Frequency", this);
    group->setObjectName(QString::number(kSpecialGroup));
    auto* groupLayout = new QVBoxLayout(group);
    auto* box = new QLineEdit(group);
    box->setObjectName(QString::number(kSpecialBox));
    groupLayout->addWidget(box);
    static_cast<QHBoxLayout*>(layout())->addWidget(group);
    connect(box, &QLineEdit::textChanged, this, [this] { OnSpecialFrequencyChanged(); });
}

void C593_Motor_Test_Dialog::SetScannerHandle(int handle)
{
    m_handle = handle;
    m_scanner.AttachHandle(handle);
}

void C593_Motor_Test_Dialog::ResetSpecialBoxForTesting() { g_specialBoxWritten = false; }

int C593_Motor_Test_Dialog::SpinRangeMaximum() const { return m_spin->maximum(); }

void C593_Motor_Test_Dialog::OnInitDialog()
{
    m_specialFrequency = ProgramFolderFileExists(kSpecialFrequencyFile);
    Find<QWidget>(this, kSpecialGroup)->setVisible(m_specialFrequency);
    Find<QWidget>(this, kStatic)->hide();
    m_scanner.AttachHandle(m_handle);
    m_block = MotorBlock{};
    m_block.SetDirection(1);
    m_block.SetFrequency(kMaximumSpeedCode);
    const bool ramping = RampingSupported();
    m_block.SetRamping(ramping);
    if (ramping) SetCheck(kRamping, true);
    else Find<QWidget>(this, kRamping)->hide();
    adjustSize();
    Send();
    ReadFrequencyReport();
    Send();
    SetBoxText(m_range.max);
    m_scanner.AttachHandle(m_handle);
    detail::ApplyGlobalCaption(*this);
    m_timer.start(kPollMs);
}

void C593_Motor_Test_Dialog::Send()
{
    if (RampingSupported() && !IsStartMode()) m_block.SetParameterCount(7);
    SendBlock();
}

void C593_Motor_Test_Dialog::OnCancel()
{
    m_timer.stop();
    m_block.SetDirection(2);
    Send();
    plat::SleepMs(100);
    QDialog::done(QDialog::Rejected);
}

void C593_Motor_Test_Dialog::OnFrequencyChanged()
{
    m_block.SetFrequency(Frequency593FromBox(BoxText(kFrequencyBoxMax), m_range, m_block.Frequency()));
    if (m_painted) Send();
}

void C593_Motor_Test_Dialog::OnTextsShown()
{
    if (!m_specialFrequency || g_specialBoxWritten.exchange(true)) return;
    Find<QLineEdit>(this, kSpecialBox)->setText(QString::number(m_range.max));
}

void C593_Motor_Test_Dialog::OnSpecialFrequencyChanged()
{
    if (!m_specialFrequency) return;
    const std::string text = Find<QLineEdit>(this, kSpecialBox)->text().left(100).toStdString();
    // atoi's reading, without its overflow.
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    const int value = static_cast<int>(std::clamp<long>(parsed, -0x7FFFFFFF, 0x7FFFFFFF));
    m_spin->setRange(1, std::max(value, m_range.min));
}

}  // namespace basic
