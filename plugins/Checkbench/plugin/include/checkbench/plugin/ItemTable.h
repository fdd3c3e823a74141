// Checkbench's item table and the list that MakeInstanceOfDerrivedClass
// hands to the host. The table is fixed: its order is the order of the list,
// and hosts match an item by its whole title (numbers repeat across the
// suite's plug-ins). A row's item is added to the list by the change that
// builds it; until then the row has no maker and the list leaves it out, so
// no item ever runs a stand-in.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace qln::checkbench {

// The library's string table (string resources, compiled into the plug-in).
inline constexpr int kCisFocusJigTitleString = 10500;
inline constexpr int kCisMatchTitleString = 10501;
inline constexpr int kIt8MatchTitleString = 10502;
inline constexpr int kCleanScannerTitleString = 10600;
inline constexpr int kCancelLabelString = 10601;
inline constexpr int kOkLabelString = 10602;

// The text of a string of the table; empty for an id it does not hold.
const std::string& CheckbenchString(int id);

using ItemMaker = std::unique_ptr<BaseTestItem> (*)();

struct CheckbenchItemRow {
    int position;           // 1-based, the place in the list
    const char* className;  // the item's class
    const char* title;      // fixed title; null when it comes from the string table
    int titleString;        // string id of the title, 0 for a fixed one
    ItemMaker make;         // null while the row's item is not built
};

inline constexpr std::size_t kCheckbenchItemCount = 15;

const std::array<CheckbenchItemRow, kCheckbenchItemCount>& CheckbenchItemTable();

// The row's title (its fixed text or its string).
std::string RowTitle(const CheckbenchItemRow& row);

// A new list with one new item of every built row, in table order.
CTestItemList* MakeCheckbenchItems();

}  // namespace qln::checkbench
