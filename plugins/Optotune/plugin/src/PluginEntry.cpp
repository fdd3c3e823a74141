// The plug-in's one export: a new list holding the one new item. It lives in
// the shared library's own unit; the static libraries' symbols stay hidden.
#include "optotune/plugin/CCD_Adjustment.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    auto* list = new CTestItemList;
    list->AddTail(qln::optotune::MakeCameraAdjustmentItem());
    return list;
}
