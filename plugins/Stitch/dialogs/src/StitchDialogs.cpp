// The stitching test's stitch value dialogs and wait dialogs.
#include "stitch/StitchDialogs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdint>
#include <cstdio>

#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTextClient.h"
#include "stitch/StitchStrings.h"

namespace stitch {
namespace {

constexpr int kStitchBuffer = 1;
constexpr int kStitchLimitsType = 255;
constexpr int kStitchLimitsQualifier = 1;
constexpr int kStitchLimitsBytes = 24;
constexpr int kCheckCondition = 2;
constexpr int kNoPaper = 0x3A00;
constexpr int kNoPaperOpen = 0x3A80;

QLabel* Label(const QString& text, int id, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (id)
        label->setObjectName(QString::number(id));
    return label;
}

QPushButton* Button(const QString& text, int id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    return button;
}

// The default range is that of a signed byte, the form in which stitch values travel in the
// scanner's buffer.
QSpinBox* Edit(int id, QWidget* parent) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(QString::number(id));
    edit->setRange(-128, 127);
    return edit;
}

// Every dialog of the plug-in shows the host's caption when it set one.
void UseGlobalCaption(QWidget* dialog) {
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption && *caption)
        dialog->setWindowTitle(QString::fromLocal8Bit(caption));
}

// Each byte is widened to unsigned before the shift, so a high first byte is not shifted into a
// sign bit. The bytes FF FF FF 9C give -100.
int32_t BigEndian32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

}  // namespace

// ---------------------------------------------------------------------------

CSelect_Stitch_Value_Dialog::CSelect_Stitch_Value_Dialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Select Stitch Value");
    auto* layout = new QGridLayout(this);
    m_range = Label("Stitch Value\nRange [-X,Y]", 1007, this);
    m_edit = Edit(1002, this);
    auto* ok = Button("&OK", 1, this);
    auto* cancel = Button("&Cancel", 2, this);
    ok->setDefault(true);
    layout->addWidget(m_range, 0, 0, 1, 2);
    layout->addWidget(m_edit, 1, 0, 1, 2);
    layout->addWidget(ok, 2, 0);
    layout->addWidget(cancel, 2, 1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    UseGlobalCaption(this);
}

void CSelect_Stitch_Value_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The range has to come before the value: a spin box clamps setValue to the range in force, so
    // a value set first could be cut to the old one.
    m_edit->setRange(m_minimum, m_maximum);
    m_edit->setValue(m_value);
    // The string is used as a printf format, so its text must take two ints, the minimum first.
    m_range->setText(QString::asprintf(strings::Text(strings::kStitchValueRange), m_minimum, m_maximum));
}

void CSelect_Stitch_Value_Dialog::accept() {
    // The spin box keeps the value within the range.
    m_value = m_edit->value();
    QDialog::accept();
}

// ---------------------------------------------------------------------------

CView_Stitch_Values_Dialog::CView_Stitch_Values_Dialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Stitch Values");
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label("Camera AB", 1033, this), 0, 1);
    grid->addWidget(Label("Camera BC", 1032, this), 0, 2);
    grid->addWidget(Label("Camera CD", 1031, this), 0, 3);
    const int rowLabels[3] = {1034, 1041, 1048};
    const char* rowTexts[3] = {"Normal:", "Fast:", "Ultra Fast:"};
    // Ids are laid out row by row, like m_edits and m_values: index is row * 3 + column. Row 1,
    // column 2 is index 5, the edit 1039.
    const int edits[9] = {1025, 1027, 1029, 1035, 1037, 1039, 1042, 1044, 1046};
    for (int row = 0; row < 3; ++row) {
        QLabel* label = Label(rowTexts[row], rowLabels[row], this);
        grid->addWidget(label, row + 1, 0);
        label->setVisible(false);
        for (int column = 0; column < 3; ++column) {
            QSpinBox* edit = Edit(edits[row * 3 + column], this);
            m_edits[static_cast<size_t>(row * 3 + column)] = edit;
            grid->addWidget(edit, row + 1, column + 1);
            // Edits outside the Normal row are hidden but still exist: they are loaded, reset and
            // written back with the others.
            edit->setVisible(row == kNormal);
        }
    }
    grid->addWidget(Label("Stitch Value Limits:", 0, this), 4, 0);
    m_limitsField = Label("", 1049, this);
    grid->addWidget(m_limitsField, 4, 1);
    auto* reset = Button("Reset Values", 1050, this);
    auto* ok = Button("OK", 1, this);
    auto* cancel = Button("Cancel", 2, this);
    ok->setDefault(true);
    grid->addWidget(reset, 5, 0);
    grid->addWidget(ok, 5, 2);
    grid->addWidget(cancel, 5, 3);
    connect(reset, &QPushButton::clicked, this, [this] { ResetValues(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_limits.fill(-100);
    // Has to follow the creation of the headings and edits, since it finds the headings by object
    // name and uses the result without a null check.
    SetCameraCount(m_cameras);
    UseGlobalCaption(this);
}

// Affects the Normal row and its headings only. Three cameras show AB and BC, four add CD, and AB
// stays visible for fewer.
void CView_Stitch_Values_Dialog::SetCameraCount(int cameras) {
    m_cameras = cameras;
    const bool cd = cameras >= 4;
    const bool bc = cameras >= 3;
    findChild<QLabel*>("1031")->setVisible(cd);
    m_edits[2]->setVisible(cd);
    findChild<QLabel*>("1032")->setVisible(bc);
    m_edits[1]->setVisible(bc);
}

bool CView_Stitch_Values_Dialog::ReadLimits() {
    // Refilled on every call, so limits from an earlier read do not survive a failed one.
    m_limits.fill(-100);
    uint8_t data[kStitchLimitsBytes] = {};
    int received = 0;
    const int result = ScanFwd_Read(m_handle, data, kStitchLimitsBytes, kStitchLimitsType, kStitchLimitsQualifier,
                                    &received);
    // Limits the scanner did not give are no limits to keep values in.
    if (result != 0 || received < kStitchLimitsBytes)
        return false;
    // The 24 bytes hold six big-endian numbers, so m_limits must not have more than six entries or
    // this would read past the buffer.
    for (size_t i = 0; i < m_limits.size(); ++i)
        m_limits[i] = BigEndian32(data + 4 * i);
    m_limitsField->setText(QString::asprintf("[%d:%d]", m_limits[0], m_limits[1]));
    return true;
}

void CView_Stitch_Values_Dialog::ReadValues() {
    // The Fast and Ultra Fast places are never read from the scanner: they
    // start at 0.
    uint8_t data[15] = {};
    // On failure m_values keeps what it held, and the caller is not told.
    if (ScanFwd_ReadBuffer(m_handle, data, 1, kStitchBuffer, 0, 3) != 0)
        return;
    // The buffer has three rows of five bytes, of which the first three are used: row 1, column 2
    // comes from data[7] and goes to m_values[5]. The signed cast turns 0xFB into -5.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m_values[static_cast<size_t>(row * 3 + column)] = static_cast<int8_t>(data[row * 5 + column]);
}

void CView_Stitch_Values_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            QSpinBox* edit = m_edits[static_cast<size_t>(row * 3 + column)];
            // Set before the value, as the spin box clamps to its current range. A stored value
            // outside the limits is shown as the nearest limit, and OK then keeps that limit.
            edit->setRange(Minimum(row), Maximum(row));
            edit->setValue(Value(row, column));
        }
}

// Changes only the dialog's own copy and the edits. Nothing reaches the scanner until the dialog
// is accepted and the caller runs WriteValues.
void CView_Stitch_Values_Dialog::ResetValues() {
    m_values.fill(0);
    for (QSpinBox* edit : m_edits)
        edit->setValue(0);
}

// Copies the edits before the dialog closes, because WriteValues sends m_values and does not look
// at the edits. Cancel skips this copy.
void CView_Stitch_Values_Dialog::accept() {
    for (size_t i = 0; i < m_values.size(); ++i)
        m_values[i] = m_edits[i]->value();
    QDialog::accept();
}

bool CView_Stitch_Values_Dialog::WriteValues() {
    auto* notice = new CAdjustingWaitDialog(this);
    notice->SetText(strings::Text(strings::kSavingStitchValues));
    notice->show();
    // The write below keeps this thread from returning to the event loop, so the notice is painted
    // at once instead of waiting for a paint event.
    notice->repaint();
    m_noticeShown = true;
    uint8_t data[15] = {};
    // Mirrors the layout in ReadValues: -5 goes out as 0xFB, and the last two bytes of each
    // five-byte row are sent as zero.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            data[row * 5 + column] = static_cast<uint8_t>(m_values[static_cast<size_t>(row * 3 + column)] & 0xFF);
    const int result = ScanFwd_WriteBuffer(m_handle, data, 1, kStitchBuffer, 0, 3);
    delete notice;
    return result == 0;
}

// ---------------------------------------------------------------------------

CStitch_Wait_Dialog::CStitch_Wait_Dialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kStitchCaption);
    auto* layout = new QVBoxLayout(this);
    m_text = Label("Please wait while scanning.", 1008, this);
    m_progress = Label(" ", 1017, this);
    m_text->setAlignment(Qt::AlignCenter);
    m_progress->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    UseGlobalCaption(this);
}

void CStitch_Wait_Dialog::SetText(const QString& text) { m_text->setText(text); }
void CStitch_Wait_Dialog::SetProgress(const QString& text) { m_progress->setText(text); }

// ---------------------------------------------------------------------------

CWait_For_Paper_Dialog::CWait_For_Paper_Dialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kStitchCaption);
    auto* layout = new QVBoxLayout(this);
    auto* text = Label("Insert Test Sheet.", 0, this);
    text->setAlignment(Qt::AlignCenter);
    auto* cancel = Button("&Cancel Stitching", 1006, this);
    layout->addWidget(text);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    UseGlobalCaption(this);
}

void CWait_For_Paper_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restarted on each show, so a dialog used again gets its full waiting time.
    m_ticks = 0;
    m_timer.start();
}

// Polls the scanner once per tick. Success accepts the dialog, a no-paper answer counts towards
// the limit, and any other answer is reported and rejects it.
void CWait_For_Paper_Dialog::OnTimer() {
    if (!isVisible())
        return;
    const int result = ScanFwd_ObjectPosition(m_handle, 1, 0);
    if (result == 0) {
        accept();
        return;
    }
    // A check condition only says that details are waiting, so the code is then fetched from the
    // scanner. Other results are compared as they are.
    const int code = result == kCheckCondition ? ScanFwd_GetLastAsc(m_handle) : result;
    if (code == kNoPaper || code == kNoPaperOpen) {
        ++m_ticks;
    } else {
        // Stopped before the report, so that no further poll can start should the report run an
        // event loop of its own.
        m_timer.stop();
        ReportErrorCode(static_cast<QlnResult>(result), m_handle, "OnTimer");
        reject();
        return;
    }
    // Running out of ticks ends the dialog with the same result as Cancel, so the caller cannot
    // tell the two apart by the result alone.
    if (m_ticks >= kMaxTicks)
        reject();
}

// accept() and reject() both end here, which makes it the one place where polling stops however
// the dialog is finished.
void CWait_For_Paper_Dialog::done(int result) {
    m_timer.stop();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

CWait_Dialog_Stitch::CWait_Dialog_Stitch(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Wait Dialog");
    auto* layout = new QVBoxLayout(this);
    m_text = Label("Please wait...", 1064, this);
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
    // An empty text keeps the default wording of the label.
    if (!text.isEmpty())
        m_text->setText(text);
    UseGlobalCaption(this);
}

void CWait_Dialog_Stitch::SetText(const QString& text) { m_text->setText(text); }

// ---------------------------------------------------------------------------

CAdjustingWaitDialog::CAdjustingWaitDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kStitchCaption);
    auto* layout = new QVBoxLayout(this);
    m_text = Label("Static", 1008, this);
    m_text->setAlignment(Qt::AlignCenter);
    auto* exit = Button("E&xit", 1014, this);
    exit->setVisible(false);
    layout->addWidget(m_text);
    layout->addWidget(exit);
    // The button is created hidden. Pressing it clears m_running before closing, and closeEvent
    // clears it too for a window closed in another way.
    connect(exit, &QPushButton::clicked, this, [this] {
        m_running = false;
        close();
    });
    UseGlobalCaption(this);
}

CAdjustingWaitDialog::~CAdjustingWaitDialog() { m_running = false; }

void CAdjustingWaitDialog::SetText(const QString& text) { m_text->setText(text); }

void CAdjustingWaitDialog::closeEvent(QCloseEvent* event) {
    m_running = false;
    QDialog::closeEvent(event);
}

}  // namespace stitch
