#include "noise/NoiseWaitDialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"

namespace noise {

namespace {

constexpr int kCheckCondition = 2;
constexpr int kNoPaper = 0x3A00;
constexpr int kNoPaperOpen = 0x3A80;

void UseGlobalCaption(QWidget* dialog)
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption && *caption)
        dialog->setWindowTitle(QString::fromLocal8Bit(caption));
}

void SetFontPoints(QWidget* w, int points)
{
    QFont f = w->font();
    f.setPointSize(points);
    w->setFont(f);
}

}  // namespace

void ShowErrorTextOfCode(int code)
{
    switch (ErrorTextOutThroughLibrary(code)) {
    case LibraryTextOut::Shown: return;
    case LibraryTextOut::NoLibrary: qln::op::ShowOk(kNoiseCaption, kNoFaultlexText); return;
    case LibraryTextOut::NoEntry: qln::op::ShowOk(kNoiseCaption, kNoErrorEntryText); return;
    }
}

// ---------------------------------------------------------------- wait windows

CWait_Dialog::CWait_Dialog(QWidget* parent) : CWait_Dialog(8, parent) {}

CWait_Dialog::CWait_Dialog(int fontPoints, QWidget* parent) : QDialog(parent)
{
    SetFontPoints(this, fontPoints);
    setWindowTitle("Wait Dialog");
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName("1000");
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
    setWindowTitle(kNoiseCaption);
    UseGlobalCaption(this);
}

void CWait_Dialog::SetText(const QString& text) { m_text->setText(text); }
QString CWait_Dialog::Text() const { return m_text->text(); }

void CWait_Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen, its size kept.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

C593_Wait_Dialog::C593_Wait_Dialog(QWidget* parent) : CWait_Dialog(12, parent) {}

// ---------------------------------------------------------------- paper dialogs

CWait_For_Paper_Dialog::CWait_For_Paper_Dialog(QWidget* parent) : CWait_For_Paper_Dialog(8, parent) {}

CWait_For_Paper_Dialog::CWait_For_Paper_Dialog(int fontPoints, QWidget* parent) : QDialog(parent)
{
    SetFontPoints(this, fontPoints);
    setWindowTitle(kNoiseCaption);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel("Insert Test Sheet.", this);
    text->setAlignment(Qt::AlignCenter);
    auto* cancel = new QPushButton("&Cancel Test", this);
    cancel->setObjectName("1006");
    layout->addWidget(text);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_showErrorText = &ShowErrorTextOfCode;
    UseGlobalCaption(this);
}

void CWait_For_Paper_Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_ticks = 0;
    m_timer.start();
}

void CWait_For_Paper_Dialog::OnTimer()
{
    const int result = ScanFwd_ObjectPosition(m_handle, 1, 0);
    if (result == 0) {
        accept();
        return;
    }
    const int code = result == kCheckCondition ? ScanFwd_GetLastAsc(m_handle) : result;
    if (code == kNoPaper || code == kNoPaperOpen) {
        ++m_ticks;
    } else {
        m_timer.stop();
        if (m_showErrorText)
            m_showErrorText(code);
        reject();
        return;
    }
    if (m_ticks >= kMaxTicks)
        reject();
}

void CWait_For_Paper_Dialog::done(int result)
{
    m_timer.stop();
    QDialog::done(result);
}

C593_Wait_For_Paper_Dialog::C593_Wait_For_Paper_Dialog(QWidget* parent) : CWait_For_Paper_Dialog(12, parent)
{
    resize(202 * 2, 95 * 2);
}

}  // namespace noise
