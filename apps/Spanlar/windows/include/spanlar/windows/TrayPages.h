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
