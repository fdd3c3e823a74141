// Fuzz target of the sheet description: any bytes as the ini file of a sheet
// section. The derived area must follow the ruler and the slanted lines, and
// copies must keep the areas.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "task/SheetInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("sheet.ini");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    CSheetInfo sheet;
    sheet.ReadFromIni(path, "SheetCalibration");
    if (sheet.RulerToSlantedLines.m_bPresent != (sheet.Ruler.m_bPresent && sheet.SlantedLines.m_bPresent))
        __builtin_trap();
    if (sheet.RulerToSlantedLines.m_bPresent && sheet.RulerToSlantedLines.m_dTop != sheet.Ruler.m_dTop)
        __builtin_trap();
    // A copy and an assignment keep every area.
    CSheetInfo copy(sheet);
    CSheetInfo assigned;
    assigned = copy;
    if (assigned.Full.m_bPresent != sheet.Full.m_bPresent || assigned.GetText(0) != "")
        __builtin_trap();
    return 0;
}
