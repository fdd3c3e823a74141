// The items Panelprobe offers its hosts, in the order of the list that
// MakeInstanceOfDerrivedClass hands over, and the plug-in's string table.
#pragma once
#include <string>

#include "plugins/BaseTestItem.h"

namespace panelprobe {

inline constexpr int kCameraStartStopTitleString = 10209;
inline constexpr int kFanSpeedTitleString = 10210;

// The text of a string of the table; empty for an id it does not hold.
const std::string& PanelprobeString(int id);

// A new list with a new item of each kind built, in the list's order.
CTestItemList* MakePanelprobeItems();

}  // namespace panelprobe
