/*
 * Keeps the plug-in's strings and the ordered table of its items, and builds the host's list from
 * that table. MakeCheckbenchItems walks the rows and calls each maker, while RowTitle finds a
 * row's title either in the row itself or through CheckbenchString. Both tables are built on first
 * use and stay unchanged until the program ends, so references to them can be kept.
 */
#include "checkbench/plugin/ItemTable.h"

#include <new>
#include <utility>

#include "checkbench/checks/CheckLinearityDialog.h"
#include "checkbench/checks/CheckQrCodeDialog.h"
#include "checkbench/checks/CheckSoundDialog.h"
#include "checkbench/checks/CheckUSB3Dialog.h"
#include "checkbench/checks/CheckUserConfirm.h"
#include "checkbench/checks/CheckVisualDialog.h"
#include "checkbench/checks/SetModelDialog.h"
#include "checkbench/imagequality/VisualImageQualityDialog.h"
#include "checkbench/plugin/CleanScanner.h"
#include "checkbench/plugin/JigItems.h"
#include "checkbench/plugin/MatchItems.h"
#include "checkbench/plugin/MeasureWavelengthItem.h"

namespace qln::checkbench {

namespace {

struct StringEntry {
    int id;
    const char* text;
};

constexpr StringEntry kStrings[] = {
    {kCisFocusJigTitleString, "51. CIS Focus Jig Test"},
    {kCisMatchTitleString, "53. CIS Match Test"},
    {kIt8MatchTitleString, "54. IT8 Match Test"},
    {kCleanScannerTitleString, "52. Clean Scanner"},
    {kCancelLabelString, "&Cancel"},
    {kOkLabelString, "&OK"},
};

}  // namespace

const std::string& CheckbenchString(int id)
{
    static const std::string empty;
    // The array takes its size from kStrings, so a new entry there needs no change here. C++ runs
    // this initialiser once even when several threads make the first call.
    static const auto texts = [] {
        std::array<std::pair<int, std::string>, std::size(kStrings)> t;
        for (std::size_t i = 0; i < std::size(kStrings); ++i) t[i] = {kStrings[i].id, kStrings[i].text};
        return t;
    }();
    // The search is linear and the first match wins, so kStrings needs no sorting but its ids
    // should be unique. Id 10600 passes three entries and matches the fourth, "52. Clean Scanner";
    // 10503 matches none and gives the empty string.
    for (const auto& [key, text] : texts)
        if (key == id) return text;
    return empty;
}

const std::array<CheckbenchItemRow, kCheckbenchItemCount>& CheckbenchItemTable()
{
    // The array order alone decides the list order; position is not read when the list is built.
    // The number in a title is independent of it: row 1 is titled 72 and row 5 is titled 52. For
    // the wavelength row the ItemMaker type selects the overload without parameters.
    static const std::array<CheckbenchItemRow, kCheckbenchItemCount> table = {{
        {1, "CA2CISJigTest", "72. A2 CIS Jig Test", 0, &MakeA2CisJigItem},
        {2, "CCIS_FocusTestJig", nullptr, kCisFocusJigTitleString, &MakeCisFocusJigItem},
        {3, "CCIS_Match", nullptr, kCisMatchTitleString, &MakeCisMatchItem},
        {4, "CIT8_Match", nullptr, kIt8MatchTitleString, &MakeIt8MatchItem},
        {5, "CTestItemCleanScanner", nullptr, kCleanScannerTitleString, &MakeCleanScannerItem},
        {6, "CCheck_QR_Code", "56. Check QR Code", 0, &MakeCheckQrCodeItem},
        {7, "CCheckVisually_Test", "64. Check Visually", 0, &MakeCheckVisuallyItem},
        {8, "CCheckSound_Test", "65. Check Sound", 0, &MakeCheckSoundItem},
        {9, "CCheckUSB3_Test", "68. Check USB 3", 0, &MakeCheckUSB3Item},
        {10, "CCheckUserConfirm_Test", "70. Check User Confirm", 0, &MakeCheckUserConfirmItem},
        {11, "CVisualImageQuality_Test", "62. Visual image Quality", 0, &MakeVisualImageQualityItem},
        {12, "CSetModel_Test", "63. Set Model", 0, &MakeSetModelItem},
        {13, "CMeasureWavelength_TestItem", "66. Measure Wavelength", 0, &MakeMeasureWavelengthItem},
        {14, "CCIS_Element_MTF_Test_TestItem", "69. CIS Element", 0, &MakeCisElementItem},
        {15, "CCheckLinearity_Test", "81. Check Linearity", 0, &MakeCheckLinearityItem},
    }};
    return table;
}

std::string RowTitle(const CheckbenchItemRow& row)
{
    // Row 5 has a null title, so string 10600 is looked up; row 1 has its own text, and its id 0
    // is never used.
    return row.title != nullptr ? std::string(row.title) : CheckbenchString(row.titleString);
}

CTestItemList* MakeCheckbenchItems()
{
    auto* list = new CTestItemList;
    for (const CheckbenchItemRow& row : CheckbenchItemTable())
        if (row.make != nullptr) list->AddTail(row.make());
    return list;
}

}  // namespace qln::checkbench
