// The five pages of the tray window. The operations the window calls on them
// are here; the pages' own content comes with their own builds.
#pragma once

#include <string>
#include <vector>

#include "spanlar/windows/BasePropertyPage.h"
#include "spanlar/windows/PropertyPage.h"
#include "spanlar/windows/StatusPage.h"
#include "spanlar/windows/TimerPage.h"

namespace qln::spanlar {

class CScannerDevice;
class CScannerList;

// The scanner pages' base (Timer, One-Touch, Info, Network).
using CTrayPageBase = CBasePropertyPage;

// One-Touch.
class CTrayPage3 : public CTrayPageBase {
    Q_OBJECT
public:
    CTrayPage3();
    // Reloads the applications of the registry through the window
    // (CTrayDlg::LoadVedEruruApplications) and the choices of the buttons.
    virtual void ReloadAssignments();
    // reset: the lists hold "<None>" alone; else the title is added.
    virtual void SetApplicationList(bool reset, const std::string& title);
    // The entries of the buttons' lists, "<None>" first.
    const std::vector<std::string>& ApplicationList() const { return m_applications; }
    // The chosen entry of a button (1 print, 2 scan, 3 e-mail, 4 start),
    // 0 for "<None>" or an entry that is not in the list.
    virtual int ChosenEntry(int buttonType) const;
    void SetChosenEntry(int buttonType, int entry);
    // The key whose assignment the page shows when it is next activated.
    void SetPendingButtonCode(int code) { m_pendingButton = code; }
    int PendingButtonCode() const { return m_pendingButton; }

private:
    int m_pendingButton = 0;
    std::vector<std::string> m_applications{"<None>"};
    int m_chosen[5] = {0, 0, 0, 0, 0};
};

// Info.
class CTrayPage4 : public CTrayPageBase {
    Q_OBJECT
public:
    CTrayPage4();
};

// Network.
class CTrayPage5 : public CTrayPageBase {
    Q_OBJECT
public:
    CTrayPage5();
    virtual void SetScannerList(CScannerList* list) { m_list = list; }
    // The add-scanner flow.
    virtual void OnAdd() {}
    virtual void RunInstallationWizard() {}
    virtual bool IsAutoInstallDisabled() const { return false; }

private:
    CScannerList* m_list = nullptr;
};

}  // namespace qln::spanlar
