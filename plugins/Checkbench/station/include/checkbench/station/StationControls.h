// The station bookkeeping's controls in a Qt dialog: the serial edit, the
// Continue button and the status line. Attach wires them to the bookkeeping
// as the dialogs' message maps do: the edit's change notification runs
// OnEnChangeEditSerialNumber, a double click on the status line opens the
// Explorer path.
#pragma once
#include <QObject>

#include "checkbench/station/FilterEdit.h"
#include "checkbench/station/StationBookkeeping.h"

class QAbstractButton;
class QLabel;

namespace qln::checkbench {

class CStationControls final : public QObject, public IStationControls {
public:
    CStationControls(CFilterEdit& serial, QAbstractButton& continueButton, QLabel& statusLine);

    void Attach(CStationBookkeeping& station);

    void SetSerialPattern(const std::string& pattern) override;
    void SetSerialColours(uint32_t validBackground, uint32_t invalidBackground) override;
    bool UpdateSerialMatch() override;
    std::string SerialText() const override;
    void SetSerialText(const std::string& text) override;
    void EnableSerial(bool enable) override;
    void FocusSerial() override;
    void EnableContinue(bool enable) override;
    void FocusContinue() override;
    void PumpMessages() override;
    void ShowStatusLine(const std::string& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CFilterEdit& m_serial;
    QAbstractButton& m_continue;
    QLabel& m_status;
    CStationBookkeeping* m_station = nullptr;
};

}  // namespace qln::checkbench
