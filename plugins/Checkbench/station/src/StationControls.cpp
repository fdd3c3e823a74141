/*
 * Joins the station bookkeeping to three widgets that it refers to but does not own. Orders from
 * the station go straight to the serial edit, the continue button or the status line. User input
 * takes the way back: once Attach has run, a changed serial text and a double click on the status
 * line each call the station. The station pointer is stored, so the station must stay alive while
 * the widgets can send events.
 */
#include "checkbench/station/StationControls.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

namespace qln::checkbench {

CStationControls::CStationControls(CFilterEdit& serial, QAbstractButton& continueButton, QLabel& statusLine)
    : m_serial(serial), m_continue(continueButton), m_status(statusLine)
{
}

void CStationControls::Attach(CStationBookkeeping& station)
{
    m_station = &station;
    // The signal comes for program-set text as well, so SetSerialText can call back into the
    // station before it returns. Attach once: a second connection would report each change twice.
    connect(&m_serial, &QLineEdit::textChanged, this, [this] {
        if (m_station != nullptr)
            m_station->OnEnChangeEditSerialNumber();
    });
    m_status.installEventFilter(this);
}

bool CStationControls::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_status && event->type() == QEvent::MouseButtonDblClick && m_station != nullptr) {
        m_station->OnStatusLineDoubleClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CStationControls::SetSerialPattern(const std::string& pattern) { m_serial.SetFilter(pattern); }

void CStationControls::SetSerialColours(uint32_t validBackground, uint32_t invalidBackground)
{
    m_serial.SetMatchBkColor(validBackground);
    m_serial.SetNoMatchBkColor(invalidBackground);
}

bool CStationControls::UpdateSerialMatch()
{
    // Text set by program keeps the old verdict until UpdateMatch, so it must run before IsValid
    // is asked.
    m_serial.UpdateMatch();
    return m_serial.IsValid();
}

std::string CStationControls::SerialText() const { return m_serial.text().toStdString(); }

void CStationControls::SetSerialText(const std::string& text) { m_serial.setText(QString::fromStdString(text)); }

void CStationControls::EnableSerial(bool enable) { m_serial.setEnabled(enable); }

void CStationControls::FocusSerial() { m_serial.setFocus(); }

void CStationControls::EnableContinue(bool enable) { m_continue.setEnabled(enable); }

void CStationControls::FocusContinue() { m_continue.setFocus(); }

void CStationControls::PumpMessages() { QCoreApplication::processEvents(); }

void CStationControls::ShowStatusLine(const std::string& text)
{
    m_status.setText(QString::fromStdString(text));
    m_status.show();
}

}  // namespace qln::checkbench
