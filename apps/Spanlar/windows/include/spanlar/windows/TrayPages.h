// The five pages of the tray window. The operations the window calls on them
// are here; the pages' own content comes with their own builds.
#pragma once

#include "spanlar/windows/PropertyPage.h"

namespace qln::spanlar {

class CScannerDevice;
class CScannerList;

// The operations every scanner page shares.
class CTrayPageBase : public CPropertyPage {
    Q_OBJECT
public:
    using CPropertyPage::CPropertyPage;
    // The scanner the page shows (null: none).
    virtual void SetScanner(CScannerDevice* scanner) { m_scanner = scanner; }
    CScannerDevice* Scanner() const { return m_scanner; }
    // The page reads its scanner's data again.
    virtual void Refresh() {}

private:
    CScannerDevice* m_scanner = nullptr;
};

// Status.
class CTrayPage0 : public CTrayPageBase {
    Q_OBJECT
public:
    CTrayPage0();
    // Evaluates the scanner: its level and text.
    virtual void UpdateStatus(CScannerDevice* /*scanner*/) {}
    virtual void ClearStatus() {}
    virtual void CheckMaintenance() {}
    virtual void OnCalibrate() {}
};

// Timer.
class CTrayPage1 : public CTrayPageBase {
    Q_OBJECT
public:
    CTrayPage1();
    virtual void SyncScannerClock() {}
};

// One-Touch (OneTouchPage.h) and Info (InfoPage.h).
class CTrayPage3;
class CTrayPage4;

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

// The pages with their own headers (after the base they derive from).
#include "spanlar/windows/InfoPage.h"
#include "spanlar/windows/OneTouchPage.h"
