// The noise dialogs' side of the adjustment before the scan: the wait window
// (standard or 593 form, without a parent), the guide plate question owned
// by the noise dialog, its closing on Cancel, boxes and error reports, and
// the wait's event pumping and pacing. Both noise dialogs hand one of these
// to noise::AdjustQ8.
#pragma once
#include <memory>

#include "noise/Adjustment.h"

class QDialog;

namespace noise {

class CWait_Dialog;

class DialogAdjustOwner : public AdjustOwner {
public:
    DialogAdjustOwner(QDialog* noiseDialog, bool form593);
    ~DialogAdjustOwner() override;

    void OpenWait(const std::string& text) override;
    void SetWaitText(const std::string& text) override;
    void FocusWait() override;
    void CloseWait() override;
    bool AskLowerGuidePlate(const std::string& text) override;
    void CloseDialog() override;
    void ShowMessage(const std::string& text) override;
    void ReportError(int code, int handle, const char* step) override;
    void PumpMessages() override;
    void Sleep(int milliseconds) override;

    // The wait window while it is open (null otherwise).
    CWait_Dialog* WaitWindow() const { return m_wait.get(); }

private:
    QDialog* m_dialog;
    bool m_593;
    std::unique_ptr<CWait_Dialog> m_wait;
};

}  // namespace noise
