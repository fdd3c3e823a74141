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

// Network (NetworkPage.h).
class CTrayPage5;

}  // namespace qln::spanlar

// The pages with their own headers (after the base they derive from).
#include "spanlar/windows/InfoPage.h"
#include "spanlar/windows/NetworkPage.h"
#include "spanlar/windows/OneTouchPage.h"
